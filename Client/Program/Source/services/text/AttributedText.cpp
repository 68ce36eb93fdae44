/*
 * Keeps a text as cells of one character and one attribute each, with an optional parallel array
 * of misspelling marks. Cells and marks live in private heap blocks that grow by allocating,
 * copying and then freeing the old block. The edits, replaceRange and setRunMark, first let
 * startEdit clear an outdated note, then record the old cells in it before changing them.
 * Separator characters carry the marked state in their low bit as well, which lets normalize
 * rebuild the attributes after it has rewritten the text.
 */
#include "Client/Program/Source/services/text/AttributedText.h"

#include "Client/Program/Source/services/text/PrivateHeap.h"
#include "Client/Program/Source/services/text/WideTextBuffer.h"
#include "Engine/storage/shared/CodePageTables.h"
#include "Engine/storage/shared/TextConversion.h"
#include "Engine/storage/shared/TextNormalisation.h"
#include "Engine/storage/shared/Utf8Reading.h"
#include "Platform/com/HResult.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace norvane {

namespace {

// Extra room per growth, so that a run of small insertions does not copy the marks each time.
constexpr std::int32_t kMarkSlack = 128;
// Keeps the byte count 2 * n + 1 within 32 bits: the largest n is 1073741822, which gives
// 2147483645.
constexpr std::int64_t kMaxCells = std::numeric_limits<std::int32_t>::max() / 2 - 1;
using cell_marks::kMarked;
using cell_marks::kNotMarked;

// A cell block of n cells and one spare byte; the first `keep` cells are
// copied from old. Null when out of memory or n is out of range.
TextCell* newCellBlock(std::int64_t n, const TextCell* old, std::int32_t keep) {
  if (n < 0 || n > kMaxCells) return nullptr;
  // The spare byte means that even zero cells ask for one byte. The caller has to keep `keep` no
  // larger than n.
  auto* block = static_cast<TextCell*>(PrivateHeapAlloc(static_cast<size_t>(2 * n + 1)));
  if (block != nullptr && keep > 0)
    std::memcpy(block, old, sizeof(TextCell) * static_cast<size_t>(keep));
  return block;
}

}  // namespace

AttributedText::AttributedText(int utf8) : utf8_(utf8) {}

AttributedText::~AttributedText() {
  PrivateHeapFree(cells_);
  PrivateHeapFree(marks_);
}

// The object comes from the private heap and has to end through release, which hands it back
// there.
AttributedText* AttributedText::create(int utf8) { return PrivateHeapNew<AttributedText>(utf8); }

std::int32_t AttributedText::release() {
  // The count is kept in a local because the object may be gone by the time it is returned.
  const std::int32_t left = --references_;
  if (left == 0) PrivateHeapDelete(this);
  return left;
}

int AttributedText::setCells(const TextCell* cells, std::int32_t n) {
  if (n < 0 || (n > 0 && cells == nullptr)) return 0;
  // The copy is made before the old block is freed, so a failure leaves the text as it was and the
  // source may even lie inside the old block.
  TextCell* block = newCellBlock(n, cells, n);
  if (block == nullptr) return 0;
  PrivateHeapFree(cells_);
  cells_ = block;
  untouched_ = 0;
  length_ = capacity_ = n;
  // Reads the new first cell, so it has to follow the assignment of cells_ above.
  defaultMark_ = n > 0 && isMarked(0) ? 1 : 0;
  zeroMarks(0, markCapacity_);
  // Tells the next startEdit that an edit note describes text that has been replaced.
  changed_ = 1;
  return 1;
}

// Grows the room and leaves the length alone. A growth moves the cells, so pointers handed out
// earlier end here. The untouched flag falls even without growth, as the caller may write through
// the pointer it gets.
std::int32_t AttributedText::reserve(std::int32_t n, TextCell** out) {
  untouched_ = 0;
  if (n > capacity_) {
    // Marks first: a cell block that then failed would leave only a
    // larger mark array behind, which is harmless.
    TextCell* block = nullptr;
    // Marks are grown along only if an array already exists; a text without marks goes on without
    // one.
    if ((marks_ == nullptr || reserveMarks(n)) &&
        (block = newCellBlock(n, cells_, length_)) != nullptr) {
      PrivateHeapFree(cells_);
      cells_ = block;
      capacity_ = n;
    } else {
      if (out != nullptr) *out = nullptr;
      return E_OUTOFMEMORY;
    }
  }
  if (out != nullptr) *out = cells_;
  return 0;
}

std::int32_t AttributedText::setLength(std::int32_t n, TextCell** out) {
  if (n < 0) {
    if (out != nullptr) *out = nullptr;
    return E_OUTOFMEMORY;
  }
  // A longer length takes in cells that the caller has yet to fill through *out; a shorter one
  // keeps the block.
  const std::int32_t status = reserve(n, out);
  if (status == 0) length_ = n;
  return status;
}

int AttributedText::reserveForText(std::int32_t n) {
  // Half as much again plus a fixed reserve: 100 gives 150 + 679 = 829 cells. The sum is done in
  // 64 bits, so a large n is refused below instead of wrapping.
  const std::int64_t cells = static_cast<std::int64_t>(n > 0 ? n : 0) * 3 / 2 + 679;
  if (cells > kMaxCells) return 0;
  return reserve(static_cast<std::int32_t>(cells), nullptr) == 0 ? 1 : 0;
}

int AttributedText::reserveMarks(std::int32_t n) {
  if (n <= markCapacity_) return 1;
  // Asking for 1000 marks gives 1128, so later requests up to 1128 return at once.
  const std::int64_t size = static_cast<std::int64_t>(n) + kMarkSlack;
  if (size > kMaxCells) return 0;
  // The private heap's blocks come zero-filled: everything beyond the old
  // marks starts as "not misspelt".
  auto* block = static_cast<std::uint8_t*>(PrivateHeapAlloc(static_cast<size_t>(size)));
  if (block == nullptr) return 0;
  if (markCapacity_ > 0) std::memcpy(block, marks_, static_cast<size_t>(markCapacity_));
  PrivateHeapFree(marks_);
  marks_ = block;
  markCapacity_ = static_cast<std::int32_t>(size);
  return 1;
}

std::int32_t AttributedText::lengthWithoutTrailingSeparators() const {
  std::int32_t n = length_;
  while (n > 0 && isSeparator(n - 1)) --n;
  return n;
}

int AttributedText::hasMarkAt(std::int32_t position) const {
  if (length_ <= 0 || position < 0) return defaultMark_;
  // A position lies between cells and takes the mark of the cell before it; position 0 uses the
  // first cell. With 5 cells, positions 0 and 1 read cell 0, and 9 reads cell 4.
  const std::int32_t at = std::clamp(position, 1, length_);
  return isMarked(at - 1) ? 1 : 0;
}

void AttributedText::setAttribute(std::int32_t i, std::uint8_t attribute) {
  cells_[i] = MakeCell(CellChar(cells_[i]), attribute);
}

// A separator's low bit is clear when marked and set when not. The attribute is left to
// setAttribute, so callers change both to keep them in step.
void AttributedText::setSeparatorMarked(std::int32_t i, bool marked) {
  const std::uint8_t c = CellChar(cells_[i]);
  cells_[i] =
      MakeCell(marked ? std::uint8_t(c & ~1u) : std::uint8_t(c | 1u), CellAttribute(cells_[i]));
}

void AttributedText::startEdit(EditNote* note) {
  // Without a note the flag stays up, so the next edit that brings one still clears it.
  if (note != nullptr && changed_) {
    changed_ = 0;
    note->clear();
  }
}

// Callers may pass ranges beyond the array or turned around; both are cut down, and an empty range
// does nothing.
void AttributedText::zeroMarks(std::int32_t from, std::int32_t to) {
  if (marks_ == nullptr) return;
  from = std::max(from, 0);
  to = std::min(to, markCapacity_);
  if (from < to) std::memset(marks_ + from, 0, static_cast<size_t>(to - from));
}

void AttributedText::rebuildAttributesFromSeparators(std::uint8_t first) {
  std::uint8_t value = first;
  for (std::int32_t i = 0; i < length_; ++i) {
    const std::uint8_t c = CellChar(cells_[i]);
    // A separator sets the state for itself and the cells up to the next one. If the text began
    // with attribute 0, unmarked stretches get 0 again and not kNotMarked.
    if (IsSeparatorChar(c)) value = (c & 1) ? (first != 0 ? kNotMarked : 0) : kMarked;
    setAttribute(i, value);
  }
}

void AttributedText::normalize(int dropTrailingSeparators) {
  // This applies to 8-bit texts too; the composing below is for UTF-8 alone.
  if (dropTrailingSeparators) length_ = lengthWithoutTrailingSeparators();
  if (length_ <= 0 || !utf8_) return;

  // Decoded with the shared UTF-8 reading; text that does not decode
  // cleanly is not rewritten, so that no byte of it is lost.
  thread_local WideTextBuffer wide;
  wide.clear();
  size_t at = 0;
  char32_t c = 0;
  for (;;) {
    const Utf8Step step = ReadUtf8Units(cells_, static_cast<size_t>(length_), &at, &c);
    if (step == Utf8Step::kEnd) break;
    if (step != Utf8Step::kCharacter) return;
    if (!wide.appendCodePoint(c)) return;
  }
  // Spares the composing and the rewriting of the cells for text that is already composed.
  if (IsSurelyComposed(wide.text(), static_cast<size_t>(wide.length()))) return;

  const char16_t* composed = nullptr;
  const size_t units = ComposeText(&composed, wide.text(), static_cast<size_t>(wide.length()));
  if (composed == nullptr || units == 0) return;
  thread_local ByteBuffer encoded;
  const std::uint8_t* bytes = nullptr;
  const size_t n = ConvertFromUtf16(&bytes, composed, units, kCodePageKindUtf8, &encoded);
  if (bytes == nullptr || n == 0 || n > static_cast<size_t>(kMaxCells)) return;

  // Taken before the cells are overwritten: it is the one attribute the separators cannot give
  // back.
  const std::uint8_t first = CellAttribute(cells_[0]);
  if (reserve(static_cast<std::int32_t>(n), nullptr) != 0) return;
  // Composing changes the number of bytes, so the old marks would sit on the wrong cells.
  zeroMarks(0, markCapacity_);
  for (size_t i = 0; i < n; ++i) cells_[i] = MakeCell(bytes[i], 0);
  length_ = static_cast<std::int32_t>(n);
  rebuildAttributesFromSeparators(first);
}

// Opens a gap of insertedLength cells and returns its start for the caller to fill. Null means
// that cells and length are unchanged. Replacing cells 3 and 4 of 10 by four new ones gives length
// 12 and moves the tail of five from cell 5 to cell 7.
TextCell* AttributedText::replaceRange(EditNote* note, std::int32_t field, std::int32_t start,
                                       std::int32_t end, std::int32_t insertedLength) {
  startEdit(note);
  start = std::clamp(start, 0, length_);
  end = std::clamp(end, start, length_);
  if (insertedLength < 0) return nullptr;
  const std::int64_t newLength =
      static_cast<std::int64_t>(length_) - (end - start) + insertedLength;
  if (newLength > kMaxCells) return nullptr;
  // Everything that may fail comes before the first cell moves.
  if (newLength > capacity_ && reserve(static_cast<std::int32_t>(newLength), nullptr) != 0)
    return nullptr;
  // Marks that end before the replaced range does cannot be moved along; those from start on are
  // cleared instead.
  const bool moveMarks = marks_ != nullptr && end <= markCapacity_;
  // Room for the longer of both lengths, because the move also reads the old tail up to length_.
  if (moveMarks &&
      !reserveMarks(static_cast<std::int32_t>(std::max<std::int64_t>(newLength, length_)))) {
    return nullptr;
  }
  // The note needs the old cells, so it comes before the move that overwrites them.
  if (note != nullptr) note->noteReplacedText(cells_, field, start, end, insertedLength);
  // Every replacement is an edit, also one that needs no new room.
  untouched_ = 0;

  const std::int32_t tail = length_ - end;
  const std::int32_t gapEnd = start + insertedLength;
  if (tail > 0)
    std::memmove(cells_ + gapEnd, cells_ + end, sizeof(TextCell) * static_cast<size_t>(tail));
  if (moveMarks) {
    if (tail > 0) std::memmove(marks_ + gapEnd, marks_ + end, static_cast<size_t>(tail));
    zeroMarks(start, gapEnd);
    // After a shortening this clears the marks past the new end: from 10 to 8 cells, marks 8 and
    // 9. After a growth the range is empty.
    zeroMarks(static_cast<std::int32_t>(newLength), length_);
  } else {
    zeroMarks(start, markCapacity_);
  }
  length_ = static_cast<std::int32_t>(newLength);
  return cells_ + start;
}

void AttributedText::setRunMark(EditNote* note, std::int32_t fieldAndAttribute, std::int32_t anchor,
                                std::int32_t position, std::int32_t mode) {
  startEdit(note);
  // Brings negative modes into 0 to 7: -1 becomes 7 and so takes the attribute from the argument.
  mode = ((mode % 8) + 8) % 8;
  // An empty text has no cell to carry a mark, so the default keeps it; modes 3 to 7 change
  // nothing here.
  if (length_ <= 0) {
    if (mode == 0) defaultMark_ = 0;
    if (mode == 1) defaultMark_ = !defaultMark_;
    if (mode == 2) defaultMark_ = 1;
    return;
  }
  untouched_ = 0;
  anchor = std::clamp(anchor, 0, length_);
  position = std::clamp(position, 0, length_);
  std::uint8_t v = kNotMarked;
  switch (mode) {
    case 0:
      v = kNotMarked;
      break;
    case 1:
      // Toggles by the cell before the anchor, whereas mode 3 looks at the cell at the anchor
      // itself.
      v = hasMarkAt(anchor) ? kNotMarked : kMarked;
      break;
    case 2:
      v = kMarked;
      break;
    case 3:
      v = isMarked(std::min(anchor, length_ - 1)) ? kMarked : kNotMarked;
      break;
    case 4:
      v = hasMarkAt(position) ? kMarked : kNotMarked;
      break;
    default:
      // The top byte holds the attribute and the lower 24 bits the field, which the note gets
      // below.
      v = std::uint8_t(std::uint32_t(fieldAndAttribute) >> 24);
      break;
  }
  // The run: from the first separator at or before the anchor that the
  // backward walk meets (or the start) to the next separator at or after
  // the position.
  std::int32_t runStart = position - 1;
  while (runStart >= 0 && !(isSeparator(runStart) && runStart <= anchor)) --runStart;
  const bool reachedStart = runStart < 0;
  if (reachedStart) runStart = 0;
  std::int32_t runEnd = position;
  while (runEnd < length_ && !isSeparator(runEnd)) ++runEnd;
  // Old and new length are equal, since the run changes its attributes and not its size.
  if (note != nullptr && runStart < runEnd) {
    note->noteReplacedText(cells_, fieldAndAttribute & 0x00FFFFFF, runStart, runEnd,
                           runEnd - runStart);
  }
  // With separators at cells 0, 3 and 6, anchor 4 and position 5 cover cells 3 to 5; anchor 1
  // covers 0 to 5. Separators met on the way back also get their low bit changed, while the one
  // that ends the run keeps its state.
  for (std::int32_t i = position - 1; i >= runStart; --i) {
    setAttribute(i, v);
    if (isSeparator(i)) setSeparatorMarked(i, v == kMarked);
  }
  // No separator opens this run, so the default mark has to carry the state for the start of the
  // text.
  if (reachedStart) defaultMark_ = v == kMarked ? 1 : 0;
  for (std::int32_t i = position; i < runEnd; ++i) setAttribute(i, v);
}

}  // namespace norvane
