/*
 * Lists index terms, one per line, into memory or a file. start hands the search to RunSelection,
 * which reports each term to onTerm; addTerm builds the line and sends it to text_ when no file is
 * open, otherwise through buffer_ to the file. An output file must therefore be opened before
 * start. The first output error stays in writeError_, stops further output and becomes the
 * command's status in onFinished, once the file is closed.
 */
#include "Client/Program/Source/frame/requests/ListIndexCommand.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <string>

#include "Client/Program/Source/seams/FormatObjects.h"
#include "Client/Program/Source/search/BMCB.h"
#include "Client/Program/Source/search/ClientLocalFile.h"
#include "Client/Program/Source/search/LFCB.h"
#include "Client/Program/Source/search/SelectionEvaluation.h"
#include "Client/Program/Source/services/files/FileUtilities.h"
#include "Client/Program/Source/services/text/AnsiText.h"
#include "Engine/storage/shared/OsError.h"
#include "Engine/storage/shared/TermRules.h"
#include "Platform/core/Utf16Text.h"

namespace norvane {
namespace {

constexpr char kByteOrderMark[] = "\xEF\xBB\xBF";

// The error of the write that failed or came out short.
HRESULT WriteFailure() {
  // writeOut clears the last error before writing, so none here means that the write was merely
  // short, which is reported as a full disk.
  const OsError error = OsLastError();
  return error != kOsErrorNone ? SystemErrorToHResult(error) : kHresultDiskFull;
}

}  // namespace

// Counting and printing counts are separate: kListIndexWithCounts selects the counted mode, and
// kListIndexSuppressCounts only keeps the numbers out of the lines. The byte order mark needs
// UTF-8 output as well as writeBom_.
ListIndexCommand::ListIndexCommand(std::uint32_t outputOptions, std::uint32_t listOptions)
    : mode_((listOptions & kListIndexWithCounts) != 0 ? selection::kListTermsCounted
                                                      : selection::kListTerms),
      utf8_((outputOptions & kListWriteUtf8) != 0),
      writeBom_((outputOptions & kListWriteUtf8NoPrefix) == 0),
      underlinesToBlanks_((outputOptions & kListWriteTranslateUnderlines) != 0),
      withCounts_((listOptions & kListIndexWithCounts) != 0),
      suppressCounts_((listOptions & kListIndexSuppressCounts) != 0) {}

ListIndexCommand::~ListIndexCommand() {
  // Writes out what is still buffered if the command ends without onFinished.
  closeFile();
  selection::BMCB::release(countBitmap_);
  selection::BMCB::release(selection_);
  selection::LFCB::safeRelease(database_);
  if (formatFile_ != nullptr) formatFile_->release();
  if (format_ != nullptr) format_->release();
}

bool ListIndexCommand::setSpec(const SearchSpec& spec) { return SearchSpec::assign(&spec_, &spec); }

void ListIndexCommand::setFormat(Format* format) {
  // The new format is taken before the old one is released, so setting the same format again can't
  // destroy it in between. The setters below keep this order too.
  if (format != nullptr) format->addRef();
  if (format_ != nullptr) format_->release();
  format_ = format;
  FormatFile* file = Format::getFormatFile(format);
  if (file != nullptr) file->addRef();
  if (formatFile_ != nullptr) formatFile_->release();
  formatFile_ = file;
  // The format's rules live as long as the format, which the command holds.
  termRules_ = format != nullptr ? const_cast<TermRules*>(format->termRules()) : nullptr;
}

void ListIndexCommand::setDatabase(selection::LFCB* database) {
  selection::LFCB::safeAddRef(database);
  selection::LFCB::safeRelease(database_);
  database_ = database;
}

void ListIndexCommand::setSelection(selection::BMCB* bitmap) {
  selection::BMCB::addRef(bitmap);
  selection::BMCB::release(selection_);
  selection_ = bitmap;
}

HRESULT ListIndexCommand::openOutputFile(const char16_t* path) {
  // An earlier file gets its buffered bytes before buffer_ is used for the new one.
  closeFile();
  const std::string name =
      Utf16ToUtf8(path != nullptr ? std::u16string_view(path) : std::u16string_view());
  file_ = CreateDiskFile(name.c_str(), kOsAccessWrite, kOsShareNone, OsCreation::kCreateAlways,
                         kOsFlagSequentialScan);
  if (file_ < 0) {
    const OsError error = OsLastError();
    // The fallback keeps a failed open from being reported with the no-error code.
    writeError_ = SystemErrorToHResult(error != kOsErrorNone ? error : kOsErrorAccessDenied);
    return writeError_;
  }
  writeError_ = S_OK;
  filled_ = 0;
  // Only buffered here; it reaches the file with the first flush, ahead of the terms.
  if (utf8_ && writeBom_) bufferBytes(kByteOrderMark, 3);
  return S_OK;
}

HRESULT ListIndexCommand::start() {
  // A failed open ends the command before any search is begun.
  if (FAILED(writeError_)) return writeError_;
  // A selection forces the counted mode even if counts were not asked for; withCounts_ still
  // decides whether they are printed.
  if (selection_ != nullptr) mode_ = selection::kListTermsCounted;
  if (mode_ == selection::kListTermsCounted && countBitmap_ == nullptr) {
    countBitmap_ = selection::BMCB::create();
    if (countBitmap_ == nullptr) return E_OUTOFMEMORY;
  }
  IRConv* conversation = nullptr;
  const Status started = selection::RunSelection(
      &conversation, mode_, &spec_, nullptr, database_, selection::ClientLocalDataFile(), format_,
      selection_, countBitmap_, &ListIndexCommand::onTerm, this, nullptr);
  return follow(started, conversation);
}

int ListIndexCommand::onTerm(std::uint16_t kind, const std::uint8_t* bytes, std::size_t length,
                             std::uint32_t count, void* user) {
  return static_cast<ListIndexCommand*>(user)->addTerm(kind, bytes, length, count);
}

bool ListIndexCommand::withFieldName() const {
  const SearchCondition& first = spec_.conditions[0];
  if (listKind_ == kListAllFields) {
    // All the bits of the mask must be set; one of them is not enough.
    return (first.flags & kConditionKeptKinds) == kConditionKeptKinds;
  }
  // A negative field means that the condition names no single field.
  return first.field < 0;
}

std::u16string ListIndexCommand::termText(std::uint16_t field, const std::uint8_t* key,
                                          std::size_t length, bool* marked) {
  *marked = listKind_ == kListAllFields && withFieldName() && field != 0;
  const char* prefix = nullptr;
  // The name needs a format file. Without one the term is listed without its field.
  if (listKind_ == kListOneField && withFieldName() && formatFile_ != nullptr) {
    prefix = formatFile_->getFieldName(field);
  }
  // Without rules the key's bytes are taken as UTF-8 text, and no field name is added.
  if (termRules_ == nullptr) {
    return Utf8ToUtf16(std::string_view(reinterpret_cast<const char*>(key), length));
  }
  const char16_t* text = nullptr;
  const std::size_t count = termRules_->keyToTextUtf16(&text, key, length, prefix, nullptr);
  return text != nullptr ? std::u16string(text, count) : std::u16string();
}

// Gives 1 while output works and 0 once writeError_ is set, whether before this term or by it.
int ListIndexCommand::addTerm(std::uint16_t field, const std::uint8_t* key, std::size_t length,
                              std::uint32_t count) {
  if (FAILED(writeError_)) return 0;
  std::u16string countText;
  if (withCounts_ && !suppressCounts_) {
    // A count of 17 becomes ",17". The characters are all ASCII, so widening them one by one is
    // enough.
    const std::string digits = "," + std::to_string(count);
    countText.assign(digits.begin(), digits.end());
  }
  bool marked = false;
  std::u16string line = termText(field, key, length, &marked);
  if (file_ < 0) {
    appendToText(line, marked, countText);
  } else {
    appendToFile(std::move(line), marked, countText);
  }
  return FAILED(writeError_) ? 0 : 1;
}

void ListIndexCommand::appendToText(const std::u16string& line, bool marked,
                                    const std::u16string& count) {
  // Running out of memory becomes writeError_, so the exception does not pass through the search
  // that called onTerm.
  try {
    text_ += line;
    if (marked) text_ += u'*';
    text_ += count;
    text_ += u"\r\n";
  } catch (const std::bad_alloc&) {
    writeError_ = E_OUTOFMEMORY;
  }
}

void ListIndexCommand::appendToFile(std::u16string line, bool marked, const std::u16string& count) {
  // Applies to file output only, and to the term alone: new_york is written as new york, while
  // text_ keeps the underline.
  if (underlinesToBlanks_) {
    for (char16_t& c : line) {
      if (c == u'_') c = u' ';
    }
  }
  appendPiece(line);
  if (marked) appendPiece(u"*");
  appendPiece(count);
  bufferBytes("\r\n", 2);
}

void ListIndexCommand::appendPiece(const std::u16string& piece) {
  if (piece.empty() || FAILED(writeError_)) return;
  const std::string bytes = utf8_ ? Utf16ToUtf8(piece) : Utf16ToAnsiText(piece);
  // filled_ never exceeds the buffer's size, so the subtraction can't wrap. With 10 bytes left, a
  // piece of 10 is buffered and one of 11 is not.
  if (bytes.size() <= kListIndexBufferBytes - filled_) {
    std::memcpy(buffer_ + filled_, bytes.data(), bytes.size());
    filled_ += bytes.size();
    return;
  }
  // Too long for the room left: the buffer goes first, then the piece
  // itself, unbuffered.
  flushBuffer();
  writeOut(bytes.data(), bytes.size());
}

// For short runs only: count must fit in an empty buffer, as the 2 and 3 bytes passed here do.
void ListIndexCommand::bufferBytes(const char* bytes, std::size_t count) {
  if (FAILED(writeError_)) return;
  if (count > kListIndexBufferBytes - filled_) flushBuffer();
  // Checked again because the flush may just have failed.
  if (FAILED(writeError_)) return;
  std::memcpy(buffer_ + filled_, bytes, count);
  filled_ += count;
}

void ListIndexCommand::writeOut(const char* bytes, std::size_t count) {
  if (count == 0 || FAILED(writeError_) || file_ < 0) return;
  // Cleared so that WriteFailure can't pick up an older error after a short write.
  SetOsLastError(kOsErrorNone);
  int status = kFileStatusOk;
  const std::uint32_t written =
      WriteFileBytes(file_, bytes, static_cast<std::uint32_t>(count), &status);
  if (status != kFileStatusOk || written != count) writeError_ = WriteFailure();
}

void ListIndexCommand::flushBuffer() {
  const std::size_t count = filled_;
  // Emptied before the write, so bytes that failed to go out are not tried again by a later flush.
  filled_ = 0;
  writeOut(buffer_, count);
}

void ListIndexCommand::closeFile() {
  if (file_ < 0) return;
  flushBuffer();
  const int closed = ::close(file_);
  // Marks the file as closed whatever close returned, so a second call, such as the destructor's,
  // does nothing.
  file_ = -1;
  // An earlier write error is kept in preference to the one from close.
  if (closed != 0 && SUCCEEDED(writeError_)) {
    writeError_ = SystemErrorToHResult(OsErrorFromErrno(errno));
  }
}

void ListIndexCommand::onFinished() {
  // Closing comes first because the last flush can still fail, and that error has to be in
  // writeError_ when the status is set. A search that failed by itself keeps its own status.
  closeFile();
  if (SUCCEEDED(storedStatus())) setStatus(writeError_);
}

HRESULT ListIndexCommand::getResult(BSTR* out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  // An empty list is a success with a null string, and so is a list that went to a file.
  if (text_.empty()) return S_OK;
  *out = SysAllocStringLen(text_.data(), static_cast<UINT>(text_.size()));
  return *out != nullptr ? S_OK : E_OUTOFMEMORY;
}

}  // namespace norvane
