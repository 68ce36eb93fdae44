#pragma once
// The text of one field while the client shows, edits, searches or checks
// it: a run of cells, each a character byte (low byte: UTF-8 when utf8()
// is set, else Windows-1252) and an attribute byte (high byte: bits 0-1
// the mark state of the cell's run, 2 marked, 1 not marked, 0 and 3 not
// yet settled; 0x04 italic, 0x08 bold, 0x10 underline), with a parallel
// array of spelling marks (2 on the cells of a misspelt word).
//
// Characters 2 to 7 are separators between runs (4 and 5 break lines, 2,
// 3, 6 and 7 separate items on a line); a separator's low bit gives the
// mark state of the run after it, even marked, odd not. The run before the
// first separator takes defaultMark().
//
// Reference-counted; release() of the last reference deletes the text,
// which therefore lives on the private heap (create()). Every growth that
// fails returns failure and leaves the old cells, length and marks as they
// were. UI thread only.

#include <cstdint>

namespace norvane {

using TextCell = std::uint16_t;

// The mark states in a cell's attribute (its low two bits).
namespace cell_marks {
inline constexpr std::uint8_t kMarked = 2;
inline constexpr std::uint8_t kNotMarked = 1;
}  // namespace cell_marks

inline constexpr std::uint8_t CellChar(TextCell cell) { return std::uint8_t(cell); }
inline constexpr std::uint8_t CellAttribute(TextCell cell) { return std::uint8_t(cell >> 8); }
inline constexpr TextCell MakeCell(std::uint8_t character, std::uint8_t attribute) {
  return TextCell(character | (attribute << 8));
}
inline constexpr bool IsSeparatorChar(std::uint8_t character) {
  return character >= 2 && character <= 7;
}

// The record editor's note of replaced text: before an edit changes cells
// it is handed the cells, the field, the range [start, end) about to be
// replaced and the length of what replaces it.
class EditNote {
 public:
  virtual void noteReplacedText(const TextCell* cells, std::int32_t field, std::int32_t start,
                                std::int32_t end, std::int32_t insertedLength) = 0;
  // Forgets what was noted (the whole text was replaced since).
  virtual void clear() = 0;

 protected:
  ~EditNote() = default;
};

class AttributedText {
 public:
  explicit AttributedText(int utf8);
  ~AttributedText();
  AttributedText(const AttributedText&) = delete;
  AttributedText& operator=(const AttributedText&) = delete;

  // A new text on the private heap with one reference; null when out of memory.
  static AttributedText* create(int utf8);
  void addRef() { ++references_; }
  // Deletes the text when the last reference goes; returns the references left.
  std::int32_t release();

  // Replaces the whole text by a copy of n cells; the default mark from
  // the first cell, marks zeroed, changed set. 1, or 0 when out of memory.
  int setCells(const TextCell* cells, std::int32_t n);
  // Room for at least n cells; *out receives the cells (null on failure).
  // 0, or E_OUTOFMEMORY.
  std::int32_t reserve(std::int32_t n, TextCell** out);
  // reserve, then the length n.
  std::int32_t setLength(std::int32_t n, TextCell** out);
  // Room for the cells of n bytes of stored text in one step. 1 or 0.
  int reserveForText(std::int32_t n);
  // The mark array covers at least n cells (grown to n + 128, zeroed
  // beyond the old size). 1 or 0.
  int reserveMarks(std::int32_t n);

  std::int32_t lengthWithoutTrailingSeparators() const;
  // The mark state at a 1-based position, clamped to the text; the
  // default mark for an empty text or a negative position.
  int hasMarkAt(std::int32_t position) const;

  // Drops trailing separators when asked; then brings UTF-8 text into
  // composed form (NFC), which zeroes the marks and rebuilds the
  // attributes from the separators. Text that is already composed, or
  // that does not decode cleanly, is left as it is.
  void normalize(int dropTrailingSeparators);

  // Replaces cells [start, end) (clamped to the text) by a gap of
  // insertedLength cells that the caller fills; returns the gap, or null
  // when out of memory (nothing changed).
  TextCell* replaceRange(EditNote* note, std::int32_t field, std::int32_t start, std::int32_t end,
                         std::int32_t insertedLength);
  // Sets the mark state of the run around position (modes 0 clear, 1
  // toggle, 2 set, 3 and 4 copy from the anchor or position, 5-7 the top
  // byte of fieldAndAttribute).
  void setRunMark(EditNote* note, std::int32_t fieldAndAttribute, std::int32_t anchor,
                  std::int32_t position, std::int32_t mode);
  // Gives the cells just inserted at [start, start + insertedLength)
  // their mark state and clears the spelling marks around them; kind is
  // the field's settle kind (0 to 3).
  void settleInsertedCells(EditNote* note, std::int32_t field, std::int32_t kind,
                           std::int32_t start, std::int32_t insertedLength);

  const TextCell* cells() const { return cells_; }
  TextCell* cells() { return cells_; }
  std::int32_t length() const { return length_; }
  std::int32_t capacity() const { return capacity_; }
  const std::uint8_t* marks() const { return marks_; }
  std::uint8_t* marks() { return marks_; }
  std::int32_t markCapacity() const { return markCapacity_; }
  int defaultMark() const { return defaultMark_; }
  // The mark state of the run before the first separator (1 marked).
  void setDefaultMark(int mark) { defaultMark_ = mark != 0 ? 1 : 0; }
  int changed() const { return changed_; }
  int untouched() const { return untouched_; }
  // Marks the text as not edited since it was filled (a record's value
  // made from the stored field is saved only once it was edited).
  void markUntouched() { untouched_ = 1; }
  // The default mark follows the first cell again (after cells were put
  // back at the start of the text).
  void takeDefaultMarkFromFirstCell() {
    if (length_ > 0) defaultMark_ = isMarked(0) ? 1 : 0;
  }
  int utf8() const { return utf8_; }
  std::int32_t references() const { return references_; }

 private:
  class Settler;

  bool isSeparator(std::int32_t i) const { return IsSeparatorChar(CellChar(cells_[i])); }
  bool isMarked(std::int32_t i) const { return (CellAttribute(cells_[i]) & 3) == 2; }
  void setAttribute(std::int32_t i, std::uint8_t attribute);
  void setSeparatorMarked(std::int32_t i, bool marked);
  // Empties the note when the whole text was replaced since it began.
  void startEdit(EditNote* note);
  void zeroMarks(std::int32_t from, std::int32_t to);
  void rebuildAttributesFromSeparators(std::uint8_t first);

  std::int32_t untouched_ = 1;
  std::int32_t unused_ = 0;
  std::int32_t references_ = 1;
  std::int32_t length_ = 0;
  std::int32_t capacity_ = 0;
  TextCell* cells_ = nullptr;
  std::int32_t markCapacity_ = 0;
  std::uint8_t* marks_ = nullptr;
  std::int32_t defaultMark_ = 0;
  std::int32_t changed_ = 0;
  std::int32_t utf8_ = 0;
};

}  // namespace norvane
