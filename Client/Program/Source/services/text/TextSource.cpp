/*
 * Reads text through reference-counted sources that share one set of range and conversion helpers.
 * AttributedTextSource and CellBlockTextSource pass their cells to those helpers, while
 * LeadTextSource serves its own lead text first and asks an inner source for the remainder. Cell
 * reads are cut to the text by ClampCellRange, but wide reads of UTF-8 count decoded units and
 * leave the range to the decoder. Output arrays may be null, in which case the delivered count is
 * still worked out. A source is created with one reference, and the last release runs the
 * destructor that drops what it holds.
 */
#include "Client/Program/Source/services/text/TextSource.h"

#include <algorithm>
#include <cstring>

#include "Client/Program/Source/services/text/PrivateHeap.h"
#include "Client/Program/Source/services/text/StoredText.h"
#include "Client/Program/Source/services/text/Utf8Decoding.h"

namespace norvane {

void* TextSource::operator new(std::size_t size) noexcept { return PrivateHeapAlloc(size); }
void TextSource::operator delete(void* block) noexcept { PrivateHeapFree(block); }

std::int32_t TextSource::wideLength() {
  std::int32_t units = 0;
  // Null buffers and the largest 32-bit count make readWide count the whole text without writing
  // anything.
  if (readWide(nullptr, nullptr, 0, 0x7FFFFFFF, &units) != kStatusOk) {
    return 0;
  }
  return units;
}

std::int32_t CountedTextSource::release() {
  // The count is kept in a local because the member no longer exists once the object has deleted
  // itself. The decrement is not atomic, so references must not be changed from several threads at
  // once.
  const std::int32_t left = --references_;
  if (left == 0) {
    delete this;
  }
  return left;
}

// A range that starts outside the text or has no positive count gives 0. Otherwise the count is
// cut to what follows start: length 5, start 3 and count 10 give min(10, 2) = 2. Comparing with
// length - start avoids the overflow that start + count could have with a very large count.
std::int32_t ClampCellRange(std::int32_t length, std::int32_t start, std::int32_t count) {
  if (start < 0 || count <= 0 || start >= length) {
    return 0;
  }
  return std::min(count, length - start);
}

void SplitCells(const TextCell* cells, std::int32_t count, std::uint8_t* chars,
                std::uint8_t* attributes) {
  for (std::int32_t i = 0; i < count; ++i) {
    if (chars != nullptr) {
      chars[i] = CellChar(cells[i]);
    }
    if (attributes != nullptr) {
      attributes[i] = CellAttribute(cells[i]);
    }
  }
}

Status ReadCellArray(const TextCell* cells, std::int32_t length, TextCell* out, std::int32_t start,
                     std::int32_t count, std::int32_t* delivered) {
  const std::int32_t n = ClampCellRange(length, start, count);
  // A null out skips the copy but still reports the clamped count, so a caller can measure first.
  if (n > 0 && out != nullptr) {
    std::memcpy(out, cells + start, std::size_t(n) * sizeof(TextCell));
  }
  *delivered = n;
  return kStatusOk;
}

Status ReadCellArrayChars(const TextCell* cells, std::int32_t length, const std::uint8_t* marks,
                          std::int32_t markCount, std::uint8_t* chars, std::uint8_t* attributes,
                          std::int32_t start, std::int32_t count, std::int32_t* delivered,
                          int foldMarks) {
  const std::int32_t n = ClampCellRange(length, start, count);
  if (n > 0) {
    SplitCells(cells + start, n, chars, attributes);
  }
  if (n > 0 && foldMarks != 0 && attributes != nullptr && marks != nullptr) {
    // Marks may cover fewer cells than the text has. With markCount 4, start 2 and n 8, only the
    // first 2 delivered cells are checked; when start lies past the marks, reach is zero or
    // negative and the loop does not run.
    const std::int32_t reach = std::min(n, markCount - start);
    for (std::int32_t i = 0; i < reach; ++i) {
      if (marks[start + i] == 2) {
        // Only the top bit is added, so attribute 0x02 becomes 0x82 and the lower bits survive.
        // The change is made in the caller's array, not in the text's cells.
        attributes[i] |= 0x80;
      }
    }
  }
  *delivered = n;
  return kStatusOk;
}

Status ReadCellsWide(const TextCell* cells, std::int32_t length, bool utf8, char16_t* wide,
                     std::uint8_t* attributes, std::int32_t start, std::int32_t count,
                     std::int32_t* delivered) {
  *delivered = 0;
  if (start < 0 || count <= 0) {
    return kStatusOk;
  }
  // Here start and count are UTF-16 units while length is in cells, so ClampCellRange would
  // compare unlike things. Three cells holding the euro sign, for example, make one unit. The
  // reported number is capped at count.
  if (utf8) {
    std::int32_t produced = 0;
    Utf8UnitsToWide(cells, length, wide, attributes, start, count, &produced);
    *delivered = std::min(produced, count);
    return kStatusOk;
  }
  const std::int32_t n = ClampCellRange(length, start, count);
  for (std::int32_t i = 0; i < n; ++i) {
    const std::uint8_t byte = CellChar(cells[start + i]);
    if (wide != nullptr) {
      // Characters and attributes alternate in the cells, so there is no plain byte run to convert
      // and each character goes through on its own. One byte fills one unit, which keeps wide[i]
      // and attributes[i] on the same cell.
      AnsiBytesToWide(&byte, wide + i, 1);
    }
    if (attributes != nullptr) {
      attributes[i] = CellAttribute(cells[start + i]);
    }
  }
  *delivered = n;
  return kStatusOk;
}

// ---- AttributedTextSource

AttributedTextSource::AttributedTextSource(AttributedText* text)
    : text_(text), utf8_(text->utf8() != 0) {
  // The source's own reference, given back in the destructor, lets the creator release the text
  // while the source is still in use.
  text_->addRef();
}

AttributedTextSource::~AttributedTextSource() { text_->release(); }

// The class's operator new is noexcept, so a failed allocation gives null without running the
// constructor, and the text's reference count stays unchanged. A null text is reported with the
// same out-of-memory status.
Status AttributedTextSource::create(AttributedText* text, TextSource** out) {
  *out = text != nullptr ? new AttributedTextSource(text) : nullptr;
  return *out != nullptr ? kStatusOk : kStatusOutOfMemory;
}

Status AttributedTextSource::readChars(std::uint8_t* chars, std::uint8_t* attributes,
                                       std::int32_t start, std::int32_t count,
                                       std::int32_t* delivered, int foldMarks) {
  // Cells, length and marks are fetched from the text on every call rather than kept, so a read
  // works on what the text holds at that moment.
  return ReadCellArrayChars(text_->cells(), text_->length(), text_->marks(), text_->markCapacity(),
                            chars, attributes, start, count, delivered, foldMarks);
}

Status AttributedTextSource::readCells(TextCell* cells, std::int32_t start, std::int32_t count,
                                       std::int32_t* delivered) {
  return ReadCellArray(text_->cells(), text_->length(), cells, start, count, delivered);
}

Status AttributedTextSource::readWide(char16_t* wide, std::uint8_t* attributes, std::int32_t start,
                                      std::int32_t count, std::int32_t* delivered) {
  return ReadCellsWide(text_->cells(), text_->length(), utf8_, wide, attributes, start, count,
                       delivered);
}

// ---- CellBlockTextSource

CellBlockTextSource* CellBlockTextSource::create(TextCell* cells, std::int32_t count,
                                                 bool ownsCells, bool utf8) {
  return new CellBlockTextSource(cells, count, ownsCells, utf8);
}

CellBlockTextSource::~CellBlockTextSource() {
  // Cells that are not owned are left alone here, so their holder must keep them alive as long as
  // the source.
  if (ownsCells_) {
    PrivateHeapFree(cells_);
  }
}

Status CellBlockTextSource::readChars(std::uint8_t* chars, std::uint8_t* attributes,
                                      std::int32_t start, std::int32_t count,
                                      std::int32_t* delivered, int) {
  // A plain block of cells has no spelling marks, so the caller's fold flag is ignored and
  // attributes come out as stored.
  return ReadCellArrayChars(cells_, count_, nullptr, 0, chars, attributes, start, count, delivered,
                            0);
}

Status CellBlockTextSource::readCells(TextCell* cells, std::int32_t start, std::int32_t count,
                                      std::int32_t* delivered) {
  return ReadCellArray(cells_, count_, cells, start, count, delivered);
}

Status CellBlockTextSource::readWide(char16_t* wide, std::uint8_t* attributes, std::int32_t start,
                                     std::int32_t count, std::int32_t* delivered) {
  return ReadCellsWide(cells_, count_, utf8_, wide, attributes, start, count, delivered);
}

// ---- LeadTextSource

LeadTextSource* LeadTextSource::create(std::int32_t field, TextSource* inner,
                                       const std::uint8_t* leadBytes, std::int32_t leadByteLength,
                                       const char16_t* leadWide, std::int32_t leadWideLength) {
  // The field number is only checked against its range; it is not kept in the source.
  if (field < 0 || field > 0x3FFF || inner == nullptr) {
    return nullptr;
  }
  auto* source = new LeadTextSource();
  if (source == nullptr) {
    return nullptr;
  }
  // The inner source is stored and referenced before the lead texts are allocated. If an
  // allocation fails, release() then runs the destructor, which gives back exactly this reference
  // and whatever was already allocated; the caller's own reference to inner is untouched.
  source->inner_ = inner;
  inner->addRef();
  if (leadBytes != nullptr && leadByteLength > 0) {
    source->leadBytes_ = static_cast<std::uint8_t*>(PrivateHeapAlloc(std::size_t(leadByteLength)));
    if (source->leadBytes_ == nullptr) {
      source->release();
      return nullptr;
    }
    std::memcpy(source->leadBytes_, leadBytes, std::size_t(leadByteLength));
    // The length is set only once the bytes are in place, so a nonzero length goes with a filled
    // buffer.
    source->leadByteLength_ = leadByteLength;
  }
  if (leadWide != nullptr && leadWideLength > 0) {
    source->leadWide_ =
        static_cast<char16_t*>(PrivateHeapAlloc(std::size_t(leadWideLength) * sizeof(char16_t)));
    if (source->leadWide_ == nullptr) {
      source->release();
      return nullptr;
    }
    std::memcpy(source->leadWide_, leadWide, std::size_t(leadWideLength) * sizeof(char16_t));
    source->leadWideLength_ = leadWideLength;
  }
  return source;
}

LeadTextSource::~LeadTextSource() {
  if (inner_ != nullptr) {
    inner_->release();
  }
  // Either pointer is null when that lead text was absent or its allocation failed, so
  // PrivateHeapFree has to accept null.
  PrivateHeapFree(leadBytes_);
  PrivateHeapFree(leadWide_);
}

Status LeadTextSource::readChars(std::uint8_t* chars, std::uint8_t* attributes, std::int32_t start,
                                 std::int32_t count, std::int32_t* delivered, int foldMarks) {
  *delivered = 0;
  if (start < 0 || count <= 0) {
    return kStatusOk;
  }
  // Splits the range at the end of the lead text. With 3 lead bytes, start 2 and count 3, lead is
  // 1 and the inner source is asked for 2 cells from position 0. With start 5, lead is 0 and the
  // inner read begins at position 2.
  const std::int32_t lead = ClampCellRange(leadByteLength_, start, count);
  for (std::int32_t i = 0; i < lead; ++i) {
    if (chars != nullptr) {
      chars[i] = leadBytes_[start + i];
    }
    if (attributes != nullptr) {
      attributes[i] = 0;
    }
  }
  // The inner source is called even when the lead text fills the whole range; it then gets a count
  // of 0. If it fails, its status is returned, but the lead cells remain counted in *delivered.
  std::int32_t rest = 0;
  const Status status =
      inner_->readChars(chars != nullptr ? chars + lead : nullptr,
                        attributes != nullptr ? attributes + lead : nullptr,
                        std::max(0, start - leadByteLength_), count - lead, &rest, foldMarks);
  *delivered = lead + rest;
  return status;
}

Status LeadTextSource::readCells(TextCell* cells, std::int32_t start, std::int32_t count,
                                 std::int32_t* delivered) {
  *delivered = 0;
  if (start < 0 || count <= 0) {
    return kStatusOk;
  }
  const std::int32_t lead = ClampCellRange(leadByteLength_, start, count);
  // Null cells skip the writing only; lead still counts towards *delivered and the inner position.
  for (std::int32_t i = 0; i < lead && cells != nullptr; ++i) {
    cells[i] = MakeCell(leadBytes_[start + i], 0);
  }
  std::int32_t rest = 0;
  const Status status =
      inner_->readCells(cells != nullptr ? cells + lead : nullptr,
                        std::max(0, start - leadByteLength_), count - lead, &rest);
  *delivered = lead + rest;
  return status;
}

Status LeadTextSource::readWide(char16_t* wide, std::uint8_t* attributes, std::int32_t start,
                                std::int32_t count, std::int32_t* delivered) {
  *delivered = 0;
  if (start < 0 || count <= 0) {
    return kStatusOk;
  }
  // The boundary is the wide lead length, which can differ from the byte length: an accented
  // letter may take two UTF-8 bytes but one unit. Positions from readChars therefore cannot be
  // used here unchanged.
  const std::int32_t lead = ClampCellRange(leadWideLength_, start, count);
  for (std::int32_t i = 0; i < lead; ++i) {
    if (wide != nullptr) {
      wide[i] = leadWide_[start + i];
    }
    if (attributes != nullptr) {
      attributes[i] = 0;
    }
  }
  std::int32_t rest = 0;
  const Status status = inner_->readWide(wide != nullptr ? wide + lead : nullptr,
                                         attributes != nullptr ? attributes + lead : nullptr,
                                         std::max(0, start - leadWideLength_), count - lead, &rest);
  *delivered = lead + rest;
  return status;
}

}  // namespace norvane
