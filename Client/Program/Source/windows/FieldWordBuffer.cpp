/*
 * Keeps one field's text as packed bytes and moves a position through it word by word. Loading
 * packs cells or converted code points into packed_, navigation works out offsets from the
 * separators, edits change the bytes there and set changed_, and cells() turns the result back
 * into attributed cells. Reading a word writes a temporary 0 into the shared bytes, so a caller
 * must call restoreCut before reading or stepping on; the editing methods and cells() do that
 * themselves. nextIsHere_ tells the next step forward that an edit removed the current word.
 */
#include "Client/Program/Source/windows/FieldWordBuffer.h"

#include <cstring>
#include <new>

#include "Client/Program/Source/seams/FormatObjects.h"
#include "Client/Program/Source/serverlink/RecordConversation.h"
#include "Engine/storage/shared/TextConversion.h"

namespace norvane::windows {
namespace {

constexpr std::uint8_t kFieldStartNotIndexed = 5;
constexpr std::uint8_t kFieldStartIndexed = 4;
constexpr std::uint8_t kPlainSpace = 32;

bool isWordByte(std::uint8_t byte) { return byte != 0 && !IsSeparatorChar(byte); }
bool isLineBreak(std::uint8_t byte) { return byte == 4 || byte == 5; }

}  // namespace

FieldWordBuffer::~FieldWordBuffer() {
  if (formatFile_ != nullptr) formatFile_->release();
}

void FieldWordBuffer::setFormatFile(FormatFile* file) {
  // The new reference is taken before the old one is dropped, so setting the file already held
  // cannot bring its count to zero in between.
  if (file != nullptr) file->addRef();
  if (formatFile_ != nullptr) formatFile_->release();
  formatFile_ = file;
}

void FieldWordBuffer::makeEmpty() {
  packed_.clear();
  cut_ = -1;
  resetPosition();
  field_ = -1;
}

void FieldWordBuffer::load(RRecord* record, int field) {
  if (field >= 0 && field == field_) {
    resetPosition();
    return;
  }
  AttributedText* text = nullptr;
  if (record != nullptr && field >= 0 &&
      record->getFieldValue(&text, static_cast<std::uint16_t>(field)) != kStatusOk) {
    text = nullptr;
  }
  loadText(text, record != nullptr && record->isUnicode(), record != nullptr ? field : -1);
  // A field whose text cannot be had stays held, with nothing in it.
  if (text == nullptr && record != nullptr && field >= 0) {
    packed_.clear();
    field_ = field;
  }
}

void FieldWordBuffer::loadText(const AttributedText* text, bool unicode, int field) {
  if (field >= 0 && field == field_) {
    resetPosition();
    return;
  }
  makeEmpty();
  if (field < 0) return;
  field_ = field;
  unicode_ = unicode;
  const bool multiValued = formatFile_ != nullptr && formatFile_->isFieldMultiValued(field);
  if (text != nullptr && setPacked(text->cells(), text->length(), multiValued) == 0) {
    packed_.clear();
  } else if (text == nullptr) {
    setPacked(nullptr, 0, multiValued);
  }
}

void FieldWordBuffer::forget(int field) {
  // Only the number goes and the packed bytes stay, but the next load of this field no longer
  // takes the shortcut and packs it anew.
  if (field == field_ && !held_) field_ = -1;
}

int FieldWordBuffer::setPacked(const TextCell* cells, std::int32_t count, bool multiValued) {
  if (count < 0 || (count > 0 && cells == nullptr)) count = 0;
  // Packing goes into a local vector that is swapped in at the end, so running out of memory
  // leaves the old text and position as they were. The two extra bytes are the field's start and
  // the closing 0: the three cells of "a|b" take five bytes, and length() then gives 4.
  std::vector<std::uint8_t> packed;
  try {
    packed.resize(static_cast<std::size_t>(count) + 2);
  } catch (const std::bad_alloc&) {
    return 0;
  }
  const std::uint8_t first = count > 0 ? (CellAttribute(cells[0]) & 3) : 0;
  // The first cell decides when it carries either mark; an empty field, or a first cell with
  // neither mark, follows multiValued.
  packed[0] = first == cell_marks::kNotMarked || (first != cell_marks::kMarked && !multiValued)
                  ? kFieldStartNotIndexed
                  : kFieldStartIndexed;
  for (std::int32_t i = 0; i < count; ++i) {
    std::uint8_t byte = CellChar(cells[i]);
    if (IsSeparatorChar(byte)) {
      const bool indexed = (CellAttribute(cells[i]) & 3) == cell_marks::kMarked;
      // The cell's mark, not the byte's own low bit, settles the stored separator: a 2 whose cell
      // is not marked as indexed becomes 3.
      byte = indexed ? (byte & ~1u) : (byte | 1u);
    }
    packed[static_cast<std::size_t>(i) + 1] = byte;
  }
  packed_.swap(packed);
  multiValued_ = multiValued;
  cut_ = -1;
  resetPosition();
  changed_ = false;
  return 1;
}

int FieldWordBuffer::setFromCodePoints(const char32_t* points, std::int32_t count) {
  if (count < 0 || points == nullptr) count = 0;
  const char16_t* units = nullptr;
  const std::size_t unitCount =
      count > 0 ? Utf32ToUtf16(&units, points, static_cast<std::size_t>(count)) : 0;
  ByteBuffer buffer;
  const std::uint8_t* bytes = nullptr;
  const std::size_t length =
      unitCount > 0 ? ConvertFromUtf16(&bytes, units, unitCount,
                                       unicode_ ? kRecordTextUtf8 : kRecordTextAnsi, &buffer)
                    : 0;
  if (unitCount > 0 && bytes == nullptr) return 0;
  try {
    // No start byte is put in front, so the first word sits at offset 0. With no points only the 0
    // is stored and length() is 0.
    std::vector<std::uint8_t> packed(bytes, bytes + length);
    packed.push_back(0);
    packed_.swap(packed);
  } catch (const std::bad_alloc&) {
    return 0;
  }
  cut_ = -1;
  resetPosition();
  changed_ = true;
  return 1;
}

std::int32_t FieldWordBuffer::length() const {
  return packed_.empty() ? 0 : static_cast<std::int32_t>(packed_.size() - 1);
}

// Offsets outside the text answer false, which lets the scans probe one byte too far on either
// side.
bool FieldWordBuffer::isSeparatorAt(std::int32_t offset) const {
  return offset >= 0 && offset < length() && IsSeparatorChar(packed_[offset]);
}

// The separators from a position on stand in front of its word.
std::int32_t FieldWordBuffer::wordStart(std::int32_t position) const {
  std::int32_t at = position;
  while (isSeparatorAt(at)) ++at;
  return at;
}

std::int32_t FieldWordBuffer::wordEnd(std::int32_t start) const {
  std::int32_t at = start;
  while (at < length() && isWordByte(packed_[at])) ++at;
  return at;
}

// The last separator of the run that starts at `from` when a word follows
// it; -1 otherwise.
std::int32_t FieldWordBuffer::separatorBeforeWordAfter(std::int32_t from) const {
  std::int32_t at = from;
  if (!isSeparatorAt(at)) return -1;
  while (isSeparatorAt(at + 1)) ++at;
  return at + 1 < length() && isWordByte(packed_[at + 1]) ? at : -1;
}

int FieldWordBuffer::setPositionAt(std::int32_t offset) {
  if (offset < 0 || length() == 0) return 0;
  nextIsHere_ = false;
  // An offset past the end counts as the last byte. The walk back finds a separator and the walk
  // forward goes to the last one of its run: with separators at 4 and 5 and a word at 6 to 10,
  // offsets 7 and 4 both give 5.
  std::int32_t at = offset < length() ? offset : length() - 1;
  while (at >= 0 && !isSeparatorAt(at)) --at;
  if (at < 0) {
    position_ = 0;
    return 1;
  }
  while (isSeparatorAt(at + 1)) ++at;
  position_ = at;
  return 1;
}

std::int32_t FieldWordBuffer::nextWordPosition() const {
  if (length() == 0) return -1;
  if (position_ < 0) {
    if (isWordByte(packed_[0])) return 0;
    return separatorBeforeWordAfter(0);
  }
  // After a removal the position already stands in front of the word that followed, so it is
  // itself the answer; going on from wordEnd would skip that word.
  if (nextIsHere_) {
    return wordEnd(wordStart(position_)) > wordStart(position_) ? position_ : -1;
  }
  return separatorBeforeWordAfter(wordEnd(wordStart(position_)));
}

std::int32_t FieldWordBuffer::previousWordPosition() const {
  if (position_ <= 0 || length() == 0) return -1;
  // The first walk crosses the separators in front of the current word, the second the word before
  // them. Running off the front means that word begins the text, which is position 0.
  std::int32_t at = position_ - 1;
  while (at >= 0 && isSeparatorAt(at)) --at;
  if (at < 0) return -1;
  while (at >= 0 && !isSeparatorAt(at)) --at;
  return at < 0 ? 0 : at;
}

int FieldWordBuffer::nextWord() {
  const std::int32_t next = nextWordPosition();
  if (next < 0) return 0;
  position_ = next;
  nextIsHere_ = false;
  return 1;
}

int FieldWordBuffer::previousWord() {
  const std::int32_t previous = previousWordPosition();
  if (previous < 0) return 0;
  position_ = previous;
  nextIsHere_ = false;
  return 1;
}

void FieldWordBuffer::wordRange(std::int32_t* start, std::int32_t* end) const {
  *start = 0;
  *end = 0;
  if (position_ < 0 || length() == 0) return;
  const std::int32_t first = wordStart(position_);
  std::int32_t after = wordEnd(first);
  while (isSeparatorAt(after)) ++after;
  // Byte k + 1 is cell k; a text without the leading separator counts
  // from its first byte.
  const std::int32_t lead = IsSeparatorChar(packed_[0]) ? 1 : 0;
  *start = first > lead ? first - lead : 0;
  *end = after > lead ? after - lead : 0;
}

const char* FieldWordBuffer::word() {
  // savedByte_ has room for one byte, so a second cut is refused until restoreCut.
  if (cut_ >= 0 || position_ < 0 || length() == 0) return nullptr;
  const std::int32_t first = wordStart(position_);
  const std::int32_t end = wordEnd(first);
  savedByte_ = packed_[end];
  packed_[end] = 0;
  cut_ = end;
  return reinterpret_cast<const char*>(packed_.data() + first);
}

const char* FieldWordBuffer::wordWithSeparator() {
  const char* text = word();
  if (text == nullptr) return nullptr;
  const std::int32_t first =
      static_cast<std::int32_t>(reinterpret_cast<const std::uint8_t*>(text) - packed_.data());
  return *text != 0 && isSeparatorAt(first - 1) ? text - 1 : text;
}

void FieldWordBuffer::restoreCut() {
  if (cut_ < 0) return;
  packed_[cut_] = savedByte_;
  cut_ = -1;
}

void FieldWordBuffer::setSeparator(std::uint8_t separator) {
  restoreCut();
  if (position_ < 0) return;
  const std::int32_t first = wordStart(position_);
  const std::int32_t at = first > 0 ? first - 1 : -1;
  if (!isSeparatorAt(at) || packed_[at] == separator) return;
  packed_[at] = separator;
  changed_ = true;
}

void FieldWordBuffer::toggleIndex() {
  restoreCut();
  if (position_ < 0) return;
  const std::int32_t first = wordStart(position_);
  const std::int32_t at = first > 0 ? first - 1 : -1;
  if (!isSeparatorAt(at)) return;
  // The low bit is the index state, so 2 and 3 swap, as do 4 and 5, and the kind of separator
  // stays.
  packed_[at] ^= 1;
  changed_ = true;
}

std::int32_t FieldWordBuffer::replaceWord(const char* text) {
  restoreCut();
  if (position_ < 0 || length() == 0) return -1;
  const std::size_t newLength = text != nullptr ? std::strlen(text) : 0;
  const std::int32_t first = wordStart(position_);
  const std::int32_t end = wordEnd(first);
  try {
    packed_.erase(packed_.begin() + first, packed_.begin() + end);
    packed_.insert(packed_.begin() + first, text, text + newLength);
  } catch (const std::bad_alloc&) {
    return -1;
  }
  changed_ = true;
  // The separators on both sides now touch, so wordStart from the old position reaches the
  // following word, and the flag makes nextWord stop there.
  if (newLength == 0) nextIsHere_ = true;
  return static_cast<std::int32_t>(newLength);
}

int FieldWordBuffer::deleteWord() {
  restoreCut();
  if (position_ < 0 || length() == 0) return 0;
  const std::int32_t first = wordStart(position_);
  const std::int32_t end = wordEnd(first);
  if (end == first) return 0;
  const std::int32_t from = first > 0 ? first - 1 : first;
  const bool wholeText = from == 0 && end == length();
  // The separator that starts the field is kept when its only word goes; a text that had none gets
  // one chosen by multiValued_.
  if (wholeText) {
    const std::uint8_t start = IsSeparatorChar(packed_[0]) ? packed_[0]
                               : multiValued_              ? kFieldStartIndexed
                                                           : kFieldStartNotIndexed;
    packed_.assign({start, 0});
    position_ = 0;
  } else {
    // The separator before the word is erased with it. When that is a line break, the separator
    // after the word becomes one in its place and keeps its own index bit: a 4 before and a 3
    // after leave 5.
    if (first > 0 && isLineBreak(packed_[from]) && isSeparatorAt(end)) {
      packed_[end] = static_cast<std::uint8_t>(4 | (packed_[end] & 1));
    }
    packed_.erase(packed_.begin() + from, packed_.begin() + end);
    position_ = from;
  }
  changed_ = true;
  nextIsHere_ = true;
  return 1;
}

int FieldWordBuffer::takeChanged(int field) {
  if (!changed_ || field != field_) return 0;
  changed_ = false;
  return 1;
}

int FieldWordBuffer::cells(const TextCell** out, std::int32_t* count) {
  restoreCut();
  *out = nullptr;
  *count = 0;
  const std::int32_t total = length();
  std::int32_t at = 0;
  // The attribute carries over from a separator to the characters behind it. The leading separator
  // only sets the first value and makes no cell; a text without one starts as not marked.
  std::uint8_t attribute = cell_marks::kNotMarked;
  if (total > 0 && IsSeparatorChar(packed_[0])) {
    attribute = (packed_[0] & 1) != 0 ? cell_marks::kNotMarked : cell_marks::kMarked;
    at = 1;
  }
  try {
    cells_.resize(static_cast<std::size_t>(total - at));
  } catch (const std::bad_alloc&) {
    return 0;
  }
  std::size_t made = 0;
  for (; at < total; ++at) {
    std::uint8_t byte = packed_[at];
    if (IsSeparatorChar(byte)) {
      attribute = (byte & 1) != 0 ? cell_marks::kNotMarked : cell_marks::kMarked;
    } else if (byte == kPlainSpace) {
      // A space inside a word is an ordinary byte of that word in packed_ and becomes a separator
      // only in the cells.
      byte = attribute == cell_marks::kMarked ? 2 : 3;
    }
    cells_[made++] = MakeCell(byte, attribute);
  }
  *out = cells_.data();
  *count = static_cast<std::int32_t>(made);
  return 1;
}

}  // namespace norvane::windows
