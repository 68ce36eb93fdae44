/*
 * Writes exported records either to a disk file or to a text block in memory. open() prepares the
 * target, writeRecord() is then called for each record, and finish() writes out what is still
 * buffered and closes the file. Output collects in buffer_ and leaves through putOut, the one
 * place that knows both targets. The first failure is kept in status_; from then on writes do
 * nothing, so the code in between need not check each call. FilterFieldText turns field text with
 * its separator codes into plain bytes of the output's encoding.
 */
#include "Client/Program/Source/transfer/RecordWriter.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "Client/Program/Source/pictures/FieldObjects.h"
#include "Client/Program/Source/pictures/RImage.h"
#include "Client/Program/Source/seams/FormatObjects.h"
#include "Client/Program/Source/search/RECHDR.h"
#include "Client/Program/Source/serverlink/DataFileConversation.h"
#include "Client/Program/Source/serverlink/MLockBytes.h"
#include "Client/Program/Source/services/files/FileUtilities.h"
#include "Client/Program/Source/services/text/ErrorCodes.h"
#include "Client/Program/Source/services/text/TextSource.h"
#include "Client/Program/Source/transfer/SourceRecordFetch.h"
#include "Engine/storage/shared/FileDescriptors.h"
#include "Engine/storage/shared/OsError.h"
#include "Engine/storage/shared/TextConversion.h"

namespace norvane {
namespace {

// The filter reads its source in pieces of this many cells.
constexpr std::int32_t kFilterPiece = 500;
constexpr int kWriterUtf8Kind = 0;
constexpr int kWriterWindowsKind = 3;
// Ctrl-Z is the old end-of-text mark of DOS files; appending continues from it and not after it.
constexpr std::uint8_t kAppendCtrlZ = 26;
// Appending looks for a Ctrl-Z among this many bytes at the end.
constexpr std::int64_t kAppendTail = 256;
constexpr std::uint8_t kByteOrderMark[3] = {0xEF, 0xBB, 0xBF};
// Field attribute bits of picture and object fields.
constexpr std::uint16_t kPictureFieldBits = 0x480;
constexpr std::uint16_t kObjectFieldBits = 0xa0;

// Reads the system's last error, so it must be called directly after the call that failed, before
// another system call can replace it.
HRESULT WriterSystemError() { return SystemErrorToHResult(OsLastError()); }

// One byte of field text as the filter gives it, appended to out.
void FilterByte(std::uint8_t c, FilterMode mode, std::vector<std::uint8_t>* out) {
  switch (c) {
    case 2:
    case 3:
      out->push_back(' ');
      return;
    case 4:
    case 5:
      // Without keepBreaks the codes 4 and 5 stay in the output, so a caller can still find the
      // breaks and write them its own way.
      if (mode.keepBreaks) {
        out->push_back('\r');
        out->push_back('\n');
      } else {
        out->push_back(c);
      }
      return;
    case 6:
    case 7:
      out->push_back('\t');
      return;
    case '"':
      out->push_back('"');
      // With doubleQuotes the text a"b becomes a""b, so a quote inside a quoted column does not
      // end it.
      if (mode.doubleQuotes) out->push_back('"');
      return;
    case '_':
      out->push_back(mode.translateUnderlines ? ' ' : '_');
      return;
    default:
      out->push_back(c);
  }
}

// Whether FilterByte gives the byte as it is.
bool PassesUnchanged(std::uint8_t c) { return (c >= 8 || c < 2) && c != '"' && c != '_'; }

}  // namespace

// Collects the whole text first and converts it afterwards. Replacing single bytes is sound in
// UTF-8 text, since the bytes of a multi-byte character are all 0x80 or above and cannot equal a
// separator code, a quote or an underline. A null source or a length of zero gives empty output
// and S_OK.
HRESULT FilterFieldText(TextSource* source, std::int32_t length, FilterMode mode, bool textIsUtf8,
                        bool outputUtf8, std::vector<std::uint8_t>* out) {
  out->clear();
  if (source == nullptr || length <= 0) return S_OK;
  std::uint8_t piece[kFilterPiece];
  for (std::int32_t at = 0; at < length;) {
    std::int32_t delivered = 0;
    // A text of 1,200 bytes is asked for as 500, 500 and 200.
    const std::int32_t want = std::min(kFilterPiece, length - at);
    if (source->readChars(piece, nullptr, at, want, &delivered, 0) != kStatusOk) return E_FAIL;
    // A source that delivers nothing more before the stated length ends the loop, which would
    // otherwise never advance.
    if (delivered <= 0) break;
    // Runs of bytes that pass unchanged are appended whole.
    const std::uint8_t* end = piece + delivered;
    for (const std::uint8_t* p = piece; p < end;) {
      const std::uint8_t* run = p;
      while (p < end && PassesUnchanged(*p)) ++p;
      out->insert(out->end(), run, p);
      // The run above stops at a byte that needs treatment or at the end of the piece.
      // PassesUnchanged must therefore name every byte that FilterByte may change.
      if (p < end) FilterByte(*p++, mode, out);
    }
    at += delivered;
  }
  // The conversion goes through UTF-16 and runs only when the encodings differ. Since all pieces
  // are joined by now, a character split between two of them is whole again.
  if (textIsUtf8 != outputUtf8 && !out->empty()) {
    std::size_t bytes = out->size();
    const char16_t* units = nullptr;
    const std::size_t count = BytesToUtf16(
        &units, out->data(), &bytes, textIsUtf8 ? kWriterUtf8Kind : kWriterWindowsKind, nullptr);
    if (units == nullptr) return E_OUTOFMEMORY;
    const std::uint8_t* converted = nullptr;
    const std::size_t n = ConvertFromUtf16(
        &converted, units, count, outputUtf8 ? kWriterUtf8Kind : kWriterWindowsKind, nullptr);
    if (converted == nullptr) return E_OUTOFMEMORY;
    out->assign(converted, converted + n);
  }
  // Bytes 0 and 1 pass the filter unchanged and are replaced only here, after the conversion, so
  // neither can be in the result.
  for (std::uint8_t& c : *out) {
    if (c == 0 || c == 1) c = '?';
  }
  return S_OK;
}

// The encoding and append choices are copied because open() may override them for text in memory
// without touching the caller's settings. The settings and the text are held by pointer and must
// outlive the writer.
RecordWriter::RecordWriter(const ExportSettings* settings, ExportText* text, bool byteOrderMark)
    : settings_(settings),
      text_(text),
      utf8_(settings->utf8),
      byteOrderMark_(byteOrderMark),
      append_(settings->append) {}

// Closes a file that finish() did not close. Bytes still in buffer_ are not written here, so a
// complete export needs finish().
RecordWriter::~RecordWriter() {
  if (file_ >= 0) (void)CloseDescriptor(file_);
}

HRESULT RecordWriter::open() {
  buffer_.reserve(kBufferBytes);
  if (!settings_->toFile) {
    if (text_ == nullptr) {
      fail(E_UNEXPECTED);
      return status_;
    }
    text_->used = 0;
    // Text in memory is always UTF-8, has no byte order mark and replaces what was there, whatever
    // the settings say.
    utf8_ = true, byteOrderMark_ = false, append_ = false;
    return status_;
  }
  // Appending needs read access as well, because seekAppendPosition looks at the end of the
  // existing data. It also accepts a file that does not exist yet, while a plain export empties an
  // existing one.
  const std::uint32_t access = append_ ? kOsAccessReadWrite : kOsAccessWrite;
  const OsCreation creation = append_ ? OsCreation::kOpenAlways : OsCreation::kCreateAlways;
  file_ = CreateDiskFile(settings_->fileName.c_str(), access, kOsShareNone, creation,
                         kOsFlagSequentialScan);
  if (file_ < 0) {
    fail(WriterSystemError());
    return status_;
  }
  std::int64_t length = 0;
  if (append_) seekAppendPosition(&length);
  // The mark belongs only at the very start, so it is written to a new or empty file and left out
  // when text is appended to existing bytes.
  if (!FAILED(status_) && utf8_ && byteOrderMark_ && length == 0) {
    write(kByteOrderMark, sizeof kByteOrderMark);
  }
  return status_;
}

// Finds where appended data has to begin, and reports the file's length as it was before any cut.
void RecordWriter::seekAppendPosition(std::int64_t* length) {
  *length = GetFileLength(file_);
  if (*length < 0) {
    fail(WriterSystemError());
    return;
  }
  if (*length == 0) return;
  // For a file of 1,000 bytes the tail is 256 bytes long and starts at 744; a file shorter than
  // that is read whole.
  const std::int64_t tail = std::min(*length, kAppendTail);
  std::uint8_t bytes[kAppendTail];
  int readStatus = 0;
  std::uint32_t got = 0;
  // If the position cannot be set, got stays 0, no Ctrl-Z is found, and the new data goes to the
  // end of the file.
  if (SetFilePosition(file_, static_cast<std::uint64_t>(*length - tail))) {
    got = ReadFileBytes(file_, bytes, static_cast<std::uint32_t>(tail), &readStatus);
  }
  const auto* ctrlZ = std::find(bytes, bytes + got, kAppendCtrlZ);
  if (ctrlZ == bytes + got) {
    if (!SetFilePosition(file_, static_cast<std::uint64_t>(*length))) fail(WriterSystemError());
    return;
  }
  // The data ends at the Ctrl-Z; what follows it is cut off, or it would
  // become part of the data after a shorter append.
  const std::int64_t start = *length - tail + (ctrlZ - bytes);
  // With a length of 1,000 and a Ctrl-Z at index 250 of the tail, the file is cut to 1000 - 256 +
  // 250 = 994 bytes.
  if (!SetFileLength(file_, static_cast<std::uint64_t>(start))) fail(WriterSystemError());
}

HRESULT RecordWriter::finish() {
  flush();
  if (file_ >= 0) {
    (void)CloseDescriptor(file_);
    // Marks the file as closed, so that the destructor does not close it a second time.
    file_ = -1;
  }
  return status_;
}

// Small pieces gather in the buffer. A piece that no longer fits is sent straight to the target,
// whatever its size.
void RecordWriter::write(const void* bytes, std::size_t n) {
  if (FAILED(status_) || n == 0) return;
  if (buffer_.size() + n <= kBufferBytes) {
    const auto* first = static_cast<const std::uint8_t*>(bytes);
    buffer_.insert(buffer_.end(), first, first + n);
    return;
  }
  // The buffered bytes come before this piece and must leave first to keep the order of the
  // output.
  flush();
  putOut(bytes, n);
}

void RecordWriter::writeWide(const char16_t* text, std::size_t n) {
  // Empty text returns early, because a null result from the converter is taken as lack of memory
  // below.
  if (n == 0) return;
  const std::uint8_t* bytes = nullptr;
  const std::size_t count =
      ConvertFromUtf16(&bytes, text, n, utf8_ ? kWriterUtf8Kind : kWriterWindowsKind, nullptr);
  if (bytes == nullptr) {
    fail(E_OUTOFMEMORY);
    return;
  }
  // The converter's buffer is reused by the next conversion.
  const std::vector<std::uint8_t> copy(bytes, bytes + count);
  write(copy);
}

void RecordWriter::flush() {
  if (buffer_.empty()) return;
  putOut(buffer_.data(), buffer_.size());
  // The buffer is emptied even if the write failed; the failure is in status_ by then and nothing
  // more would be written.
  buffer_.clear();
}

void RecordWriter::putOut(const void* bytes, std::size_t n) {
  if (FAILED(status_) || n == 0) return;
  if (!settings_->toFile) {
    // The text in memory may not grow beyond INT32_MAX bytes; a larger export ends as out of
    // memory.
    if (text_->used + n > static_cast<std::size_t>(INT32_MAX)) {
      fail(E_OUTOFMEMORY);
      return;
    }
    // The size asked for is the total, not the increase. Growing may move the block, so the copy
    // below uses the pointer returned here.
    std::uint8_t* block = text_->bytes.reserve(static_cast<std::int64_t>(text_->used + n));
    if (block == nullptr) {
      // The text counts as empty after a failed growth, so no half export is announced as its
      // content.
      text_->used = 0;
      fail(E_OUTOFMEMORY);
      return;
    }
    std::memcpy(block + text_->used, bytes, n);
    text_->used += n;
    return;
  }
  const auto* at = static_cast<const std::uint8_t*>(bytes);
  for (std::size_t left = n; left > 0;) {
    // A write takes a 32-bit count, so large output goes in pieces of at most 1 GiB: 3 GiB takes
    // three writes.
    const auto piece = static_cast<std::uint32_t>(std::min<std::size_t>(left, 0x40000000));
    int writeStatus = 0;
    const std::uint32_t put = WriteFileBytes(file_, at, piece, &writeStatus);
    if (put < piece) {
      // A write that stopped part of the way is a full disk (or a file
      // at its size limit); one that wrote nothing gives its own error.
      fail(put > 0 || writeStatus == kFileStatusOk ? kHresultDiskFull : WriterSystemError());
      return;
    }
    at += put, left -= put;
  }
}

// Puts out nothing in this class, though writePictures calls it for each usable picture.
void RecordWriter::writeImage(const std::uint8_t*, std::uint32_t, std::uint32_t, bool) {}

void RecordWriter::writeObject(selection::RECHDR*, std::uint16_t) {}

// Goes through the fields in the order of the settings. Picture and object fields are sorted out
// first, and the rest are written as text. A record without a copy of its data adds nothing and is
// no error.
HRESULT RecordWriter::writeRecord(selection::RECHDR* record) {
  RRecord* copy = record != nullptr ? record->recordCopy : nullptr;
  if (copy == nullptr) return status_;
  // Either flag is enough for the field text to be read as UTF-8.
  const bool textIsUtf8 = record->unicode || copy->isUnicode();
  beginRecord();
  fieldWritten_ = false;
  for (const std::uint32_t entry : settings_->fields) {
    if (FAILED(status_)) break;
    const std::uint16_t field = EntryField(entry);
    if (isPictureField(field)) {
      if (wantsImages()) writePictures(record, field);
      continue;
    }
    if (isObjectField(field)) {
      // An object that cannot be read is left out.
      if (wantsObjects()) writeObject(record, field);
      continue;
    }
    const std::int32_t length = copy->fieldDataLength(field);
    TextSource* source = nullptr;
    // Text that cannot be fetched is treated like an empty field and does not fail the export.
    if (length != 0 && copy->fieldTextSource(&source, field) != kStatusOk) source = nullptr;
    // Formats that depend on a field's position need empty fields as well; for the others such a
    // field leaves no trace.
    if (source == nullptr && !writesEmptyFields()) continue;
    beginField(field);
    writeText(source, source != nullptr ? length : 0, EntryLines(entry), textIsUtf8);
    endField();
    if (source != nullptr) source->release();
  }
  // Runs even when the loop stopped on a failure; whatever it writes is dropped then.
  endRecord();
  return status_;
}

bool RecordWriter::isPictureField(std::uint16_t field) {
  FormatFile* file = settings_->formatFile;
  if (file == nullptr) return false;
  // Both bits of 0x480 must be set: a field with only 0x80 is not a picture field by its
  // attributes.
  return field == file->pictureField() ||
         (file->fieldAttributes(field) & kPictureFieldBits) == kPictureFieldBits;
}

bool RecordWriter::isObjectField(std::uint16_t field) {
  FormatFile* file = settings_->formatFile;
  // The two bit patterns share 0x80, so a field with 0x4a0 would match both. Asking isPictureField
  // first makes it a picture field only.
  return file != nullptr && !isPictureField(field) &&
         (file->fieldAttributes(field) & kObjectFieldBits) == kObjectFieldBits;
}

// Reads a stored object piece by piece. opened is called once with the total size and then piece
// for each part in order; if the object has no name or cannot be opened, neither is called.
void RecordWriter::readFieldObject(
    selection::RECHDR* record, std::uint16_t field, std::uint32_t pieceBytes,
    const std::function<void(std::uint64_t size)>& opened,
    const std::function<void(const std::uint8_t*, std::uint32_t)>& piece) {
  ROpenDataFile* database =
      record != nullptr && record->database != nullptr ? record->database->conversation : nullptr;
  if (database == nullptr || pieceBytes == 0) return;
  const std::string name = FieldObjectName(record, field);
  if (name.empty()) return;
  auto* object = new MLockBytes(database->server());
  if (object == nullptr) return;
  STATSTG stat{};
  std::unique_ptr<std::uint8_t[]> bytes(new (std::nothrow) std::uint8_t[pieceBytes]);
  if (bytes == nullptr || object->open(database->convId(), name.c_str()) != S_OK ||
      object->Stat(&stat, STATFLAG_NONAME) != S_OK) {
    object->Release();
    return;
  }
  opened(stat.cbSize);
  // An object of 5,000 bytes read with pieceBytes 2048 arrives as 2048, 2048 and 904. A failed
  // write in a callback stops the loop.
  for (std::uint64_t at = 0; at < stat.cbSize && !FAILED(status_);) {
    const auto want = static_cast<ULONG>(std::min<std::uint64_t>(pieceBytes, stat.cbSize - at));
    ULONG read = 0;
    if (object->ReadAt(at, bytes.get(), want, &read) != S_OK) read = 0;
    // A read that fails or comes up short is filled with zero bytes, so
    // the object keeps the length it announced.
    std::memset(bytes.get() + read, 0, want - std::min(read, want));
    // The same buffer serves every piece, so the callback has to use or copy the bytes before it
    // returns.
    piece(bytes.get(), want);
    at += want;
  }
  object->Release();
}

// Puts one finished block in place of everything written so far, going past buffer_. The file has
// to be closed by finish() before this, since file_ is set anew and the file is created empty
// again.
HRESULT RecordWriter::replaceOutput(const void* bytes, std::size_t n) {
  if (FAILED(status_)) return status_;
  if (settings_->toFile) {
    file_ = CreateDiskFile(settings_->fileName.c_str(), kOsAccessWrite, kOsShareNone,
                           OsCreation::kCreateAlways, kOsFlagSequentialScan);
    if (file_ < 0) {
      fail(WriterSystemError());
      return status_;
    }
  } else if (text_ != nullptr) {
    text_->used = 0;
  }
  putOut(bytes, n);
  if (file_ >= 0) {
    (void)CloseDescriptor(file_);
    file_ = -1;
  }
  return status_;
}

void RecordWriter::writePictures(selection::RECHDR* record, std::uint16_t field) {
  // A picture whose header never came (its fetch failed) is left out: its
  // block would be a picture no reader accepts.
  std::vector<RIMAGE*> pictures;
  const std::int32_t count = fieldobjects::CountFieldObjects(record, field);
  for (std::int32_t j = 0; j < count; ++j) {
    RIMAGE* picture = fieldobjects::GetFieldImage(record, field, j);
    if (picture != nullptr && picture->headerKnown()) pictures.push_back(picture);
  }
  // Usable pictures are collected before beginField, so a field without one is skipped entirely.
  if (pictures.empty()) return;
  beginField(field);
  for (std::size_t j = 0; j < pictures.size() && !FAILED(status_); ++j) {
    RIMAGE* picture = pictures[j];
    // The block is the digest followed by the header blob with its tiles, the same form
    // NewlyLoadedImageQvx::start builds for a copy.
    const std::size_t size = picture->headerBlobSize(true) + RIMAGE::kDigestBytes;
    std::unique_ptr<std::uint8_t[]> bytes(new (std::nothrow) std::uint8_t[size]);
    if (bytes == nullptr) {
      fail(E_OUTOFMEMORY);
      break;
    }
    picture->writeHeaderBlob(bytes.get(), bytes.get() + RIMAGE::kDigestBytes, true);
    // The last argument marks the first picture written. It counts after the selection above: if
    // the field's first picture has no header, the second one is marked.
    writeImage(bytes.get(), static_cast<std::uint32_t>(size), 0, j == 0);
  }
  endField();
}

}  // namespace norvane
