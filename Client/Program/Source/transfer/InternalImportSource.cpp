/*
 * Turns a file of field entries into new records, one readRecord call for each record. readRecord
 * takes a field code, asks contentOf how the form file defines that field, and lets readText or
 * readBlocks consume the content up to its zero byte; content that is not wanted is still walked,
 * since the next code starts right after it. Text is collected in work_, converted and appended as
 * cells, while picture and object data is handed over to the record's slot. All of them share one
 * forward-only reader, so open must have succeeded first and a failure ends the record where it
 * stands.
 */
#include "Client/Program/Source/transfer/InternalImportSource.h"

#include <memory>
#include <new>

#include "Client/Program/Source/seams/FormatObjects.h"
#include "Client/Program/Source/serverlink/DataFileConversation.h"
#include "Client/Program/Source/transfer/ImportText.h"
#include "Client/Program/Source/transfer/NewlyLoadedItem.h"

namespace norvane {
namespace {

// Field attribute tests.
constexpr std::uint16_t kDefinedMask = 0x98;
constexpr std::uint16_t kDefined = 0x80;
// The bits contentOf still looks at once the field is known to be defined: 0x400, 0x80, 0x40, 0x20
// and the two low bits that SeparatorAttribute and readText use.
constexpr std::uint16_t kKeptBits = 0x4e3;
constexpr std::uint16_t kTextFieldMask = 0xc0;
constexpr std::uint16_t kPictureBits = 0x480;
constexpr std::uint16_t kObjectBits = 0xa0;
constexpr int kUtf8Kind = 0;

constexpr std::uint8_t kCarriageReturn = '\r';
constexpr std::uint8_t kLineFeed = '\n';

// The cell attribute a separator code gives the text after it, by the
// field's attribute bits 0-1.
std::uint8_t SeparatorAttribute(std::uint8_t code, std::uint16_t attribute) {
  // With bits 0 or 3 the field fixes the attribute and the code has no say. With 1 or 2 the lowest
  // bit of the code decides: 5 gives kNotMarked, 4 gives kMarked.
  switch (attribute & 3) {
    case 0:
      return cell_marks::kNotMarked;
    case 3:
      return cell_marks::kMarked;
    default:
      return (code & 1) != 0 ? cell_marks::kNotMarked : cell_marks::kMarked;
  }
}

int TextKindOfOption(int option) {
  if (option == TransferFileReader::kOptionDos437) return 1;
  if (option == TransferFileReader::kOptionDos850) return 2;
  return 3;
}

}  // namespace

InternalImportSource::InternalImportSource(FormatFile* formatFile, selection::LFCB* database)
    : ImportSource(formatFile, database) {}

HRESULT InternalImportSource::open(const char* path, int option) {
  sourceTextKind_ = TextKindOfOption(option);
  // The option chooses only the character set; the file is read as Internal whichever one is
  // given.
  return reader_.open(path, TransferFileReader::kOptionInternal);
}

HRESULT InternalImportSource::readFieldCode(int* code, bool* atEnd) {
  *atEnd = false;
  const std::uint8_t first = reader_.readByte();
  // The end is tested after the read, because it shows only when a read finds no byte; the last
  // byte of the file still counts as read.
  if (reader_.atEnd()) {
    *atEnd = true;
    return kHresultImportTruncated;
  }
  if (first < 0x80) {
    *code = first;
    return S_OK;
  }
  const std::uint8_t second = reader_.readByte();
  if (reader_.atEnd()) return kHresultImportTruncated;
  // A zero here is refused, so a multiple of 128 is spelled with 0x80 as its second byte: 0x80
  // 0x80 is 0 x 128 + 128 = 128, which is field 127.
  if (second == 0) return kHresultImportInvalid;
  *code = (first - 0x80) * 0x80 + second;
  return S_OK;
}

InternalImportSource::Content InternalImportSource::contentOf(int field, std::uint16_t* attribute) {
  FormatFile* file = formatFile();
  if (field < 0 || field >= file->getFieldCount()) return Content::kSkip;
  std::uint16_t bits = file->fieldAttributes(field);
  // Bits 0x10 and 0x08 must be clear as well as 0x80 set. A value of 0xc0 passes this test and is
  // turned away by the next one, for its 0x40 bit.
  if ((bits & kDefinedMask) != kDefined) return Content::kSkip;
  bits &= kKeptBits;
  if ((bits & kTextFieldMask) != kDefined) return Content::kSkip;
  *attribute = bits;
  // Pictures are tested before objects, so a field that carries both 0x400 and 0x20 is read as a
  // picture.
  if (field == file->pictureField() || (bits & kPictureBits) == kPictureBits) {
    return Content::kPicture;
  }
  if ((bits & kObjectBits) == kObjectBits) return Content::kObject;
  return Content::kText;
}

HRESULT InternalImportSource::skipBlock() {
  (void)reader_.readByte();  // the type
  std::uint64_t length = 0;
  for (int i = 0; i < 8; ++i) length |= std::uint64_t{reader_.readByte()} << (8 * i);
  // One test after the loop covers a header cut at any byte. The length is compared with what is
  // left, not added to a position, so even 2^64 - 1 cannot wrap round.
  if (reader_.atEnd() || length > reader_.remaining()) return kHresultImportTruncated;
  reader_.skip(length);
  return S_OK;
}

HRESULT InternalImportSource::readRecord(selection::RECHDR* record, ImportRecordSlot* slot) {
  bool anyEntry = false;
  for (;;) {
    int code = 0;
    bool atEnd = false;
    const HRESULT read = readFieldCode(&code, &atEnd);
    // Must come before the test of read, which is a failure here too: the end of the data is a
    // normal finish before the first entry and a truncation after it. An end inside a two-byte
    // code leaves atEnd false and is always a truncation.
    if (atEnd) return anyEntry ? kHresultImportTruncated : kImportNoMoreRecords;
    if (FAILED(read)) return read;
    if (code == 0) return anyEntry ? FinishRecord(slot) : kImportNoMoreRecords;
    anyEntry = true;
    const int field = FieldOfCode(code);
    std::uint16_t attribute = 0;
    HRESULT result = S_OK;
    switch (contentOf(field, &attribute)) {
      case Content::kSkip:
        // A null record makes readText walk the content without storing it.
        result = readText(0, 0, nullptr);
        break;
      case Content::kText:
        result = readText(static_cast<std::uint16_t>(field), attribute, record);
        break;
      case Content::kPicture:
        result = readBlocks(static_cast<std::uint16_t>(field), true, slot);
        break;
      case Content::kObject:
        result = readBlocks(static_cast<std::uint16_t>(field), false, slot);
        break;
    }
    if (FAILED(result)) return result;
  }
}

HRESULT InternalImportSource::readText(std::uint16_t field, std::uint16_t attribute,
                                       selection::RECHDR* record) {
  AttributedText* text = nullptr;
  if (record != nullptr && ImportFieldText(record, field, &text) != kStatusOk) {
    return E_OUTOFMEMORY;
  }
  work_.clear();
  bool afterReturn = false;
  for (;;) {
    const std::uint8_t c = reader_.readByte();
    if (reader_.atEnd()) return kHresultImportTruncated;
    if (c == 0) break;
    // Blocks are stepped over even when the text is being skipped, since their data may hold zero
    // bytes that would otherwise pass for the end of the entry.
    if (c == kBlockStart) {
      const HRESULT skipped = skipBlock();
      if (FAILED(skipped)) return skipped;
      afterReturn = false;
      continue;
    }
    if (text == nullptr) continue;
    if (c == kLineFeed && afterReturn) {
      afterReturn = false;
      continue;
    }
    afterReturn = c == kCarriageReturn;
    work_.push_back(afterReturn ? kLineFeed : c);
  }
  if (text == nullptr) return S_OK;
  // Conversion comes before the loop below because it removes a UTF-8 mark, which leaves the
  // leading separator code at index 0, where the loop expects it.
  if (!convert(&work_)) return E_OUTOFMEMORY;
  const bool wasEmpty = text->length() == 0;
  std::uint8_t cellAttribute = (attribute & 3) >= 2 ? cell_marks::kMarked : cell_marks::kNotMarked;
  std::vector<TextCell> cells;
  cells.reserve(work_.size());
  for (std::size_t i = 0; i < work_.size(); ++i) {
    const std::uint8_t c = work_[i];
    if (IsSeparatorChar(c)) cellAttribute = SeparatorAttribute(c, attribute);
    // The leading code has already set the attribute above; it becomes a cell only when the field
    // held text before, where it parts the two values.
    if (i == 0 && wasEmpty) continue;
    cells.push_back(MakeCell(c, cellAttribute));
  }
  return AppendCells(text, cells.data(), static_cast<std::int32_t>(cells.size())) ? S_OK
                                                                                  : E_OUTOFMEMORY;
}

bool InternalImportSource::convert(std::vector<std::uint8_t>* text) const {
  int kind = sourceTextKind_;
  // The mark overrides the character set remembered by open, for this one text only.
  if (text->size() >= 3 && (*text)[0] == 0xEF && (*text)[1] == 0xBB && (*text)[2] == 0xBF) {
    text->erase(text->begin(), text->begin() + 3);
    kind = kUtf8Kind;
  }
  return ConvertImportText(text, kind, targetTextKind());
}

HRESULT InternalImportSource::readBlocks(std::uint16_t field, bool pictures,
                                         ImportRecordSlot* slot) {
  const std::uint8_t wanted = pictures ? kPictureBlock : kObjectBlock;
  IRConv* database = this->database() != nullptr ? this->database()->conversation : nullptr;
  for (;;) {
    const std::uint8_t c = reader_.readByte();
    if (reader_.atEnd()) return kHresultImportTruncated;
    if (c == 0) return S_OK;
    if (c != kBlockStart) continue;
    const std::uint8_t type = reader_.readByte();
    std::uint64_t length = 0;
    for (int i = 0; i < 8; ++i) length |= std::uint64_t{reader_.readByte()} << (8 * i);
    // The length is checked before anything is allocated for it.
    if (reader_.atEnd() || length > reader_.remaining()) return kHresultImportTruncated;
    if (type != wanted) {
      reader_.skip(length);
      continue;
    }
    // Matters where size_t is narrower than 64 bits: the cast below would otherwise allocate a
    // shortened length.
    if (length > SIZE_MAX) return E_OUTOFMEMORY;
    std::unique_ptr<std::uint8_t[]> data(new (std::nothrow)
                                             std::uint8_t[static_cast<std::size_t>(length)]);
    if (data == nullptr) return E_OUTOFMEMORY;
    if (reader_.read(data.get(), length) != length) return kHresultImportTruncated;
    const auto size = static_cast<std::size_t>(length);
    // Each wanted block starts an item of its own, so one entry can start several. Ownership of
    // the data moves into the call.
    const HRESULT started = pictures
                                ? StartImageFromBlock(slot, database, field, std::move(data), size)
                                : StartObject(slot, database, field, std::move(data), size);
    if (FAILED(started)) return started;
  }
}

}  // namespace norvane
