/*
 * Keeps replaced cells so that a field edit can be taken back and made again. The text reports
 * each change through noteReplacedText, which either widens the open note at its front or back or
 * hands over to startNew. Both get room from reserve, whose failure empties the note but lets the
 * edit go on. UndoReplacedText then exchanges the saved cells with those in the text and negates
 * the state, so undo and redo are one operation. UndoEdits picks the order of the two notes and
 * trades the caret.
 */
#include "Client/Program/Source/windows/ReplacedTextNote.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "Client/Program/Source/services/text/PrivateHeap.h"

namespace norvane::windows {

namespace {

// A new note's first block holds 100 bytes.
constexpr std::int32_t kFirstBlockCells = 50;

// Overlap is allowed, since a note growing at its front moves its cells within one block; a count
// of 0 may come with null pointers.
void copyCells(TextCell* to, const TextCell* from, std::int32_t count) {
  if (count > 0) std::memmove(to, from, sizeof(TextCell) * std::size_t(count));
}

}  // namespace

ReplacedTextNote::~ReplacedTextNote() { reset(); }

void ReplacedTextNote::reset() {
  PrivateHeapFree(cells_);
  cells_ = nullptr;
  capacity_ = 0;
  if (object_ != nullptr) object_->Release();
  object_ = nullptr;
  state_ = kEmpty;
}

// The new reference is taken first, so passing the object already held does not destroy it.
void ReplacedTextNote::holdObject(IUnknown* object) {
  if (object != nullptr) object->AddRef();
  if (object_ != nullptr) object_->Release();
  object_ = object;
}

void ReplacedTextNote::swapCaret(std::int32_t* caret) { std::swap(caret_, *caret); }

bool ReplacedTextNote::reserve(std::int32_t count) {
  if (count <= capacity_) return true;
  // Growth at least doubles the block: with 50 cells held, asking for 51 gives 100 and asking for
  // 250 gives 250.
  const std::int64_t cells =
      std::max<std::int64_t>({count, std::int64_t(capacity_) * 2, kFirstBlockCells});
  auto* block = static_cast<TextCell*>(PrivateHeapAlloc(sizeof(TextCell) * std::size_t(cells)));
  if (block == nullptr) {
    reset();
    return false;
  }
  copyCells(block, cells_, std::min(capacity_, count));
  PrivateHeapFree(cells_);
  cells_ = block;
  capacity_ = std::int32_t(cells);
  return true;
}

void ReplacedTextNote::startNew(const TextCell* cells, std::int32_t field, std::int32_t start,
                                std::int32_t end, std::int32_t insertedLength) {
  if (object_ != nullptr) object_->Release();
  object_ = nullptr;
  state_ = kEmpty;
  if (!reserve(end - start)) return;
  field_ = std::int16_t(field);
  caret_ = start;
  start_ = start;
  oldEnd_ = end;
  newEnd_ = start + insertedLength;
  copyCells(cells_, cells + start, end - start);
  state_ = kOpen;
}

void ReplacedTextNote::noteReplacedText(const TextCell* cells, std::int32_t field,
                                        std::int32_t start, std::int32_t end,
                                        std::int32_t insertedLength) {
  // Touching is enough to join. An undone note has a negative state, so the next edit starts
  // afresh.
  if (state_ != kOpen || field_ != field || end < start_ || start > newEnd_) {
    startNew(cells, field, start, end, insertedLength);
    return;
  }
  if (start < start_) {
    // The cells in front of the note join its saved cells at their front.
    const std::int32_t saved = oldEnd_ - start_;
    const std::int32_t grown = start_ - start;
    if (!reserve(saved + grown)) return;
    // The saved cells move back first, or the new front would overwrite them.
    copyCells(cells_ + grown, cells_, saved);
    copyCells(cells_, cells + start, grown);
    start_ = start;
  }
  if (end > newEnd_) {
    // Cells beyond what the note's change left join at its back.
    const std::int32_t saved = oldEnd_ - start_;
    const std::int32_t grown = end - newEnd_;
    if (!reserve(saved + grown)) return;
    // These cells lay behind the change untouched, so they belong to the old text too and both
    // ends move. With XY typed at 4 in abcdef (oldEnd 4, newEnd 6), replacing up to 7 saves e and
    // makes oldEnd 5.
    copyCells(cells_ + saved, cells + newEnd_, grown);
    oldEnd_ += grown;
    newEnd_ = end;
  }
  // The range now covers the edit, so only its length difference counts: typing one cell at 7
  // makes 7 into 8, a backspace makes it 6.
  newEnd_ += start + insertedLength - end;
}

int UndoReplacedText(ReplacedTextNote* note, const FieldEditorGeometry* editor,
                     std::uint32_t flags) {
  if (note == nullptr || note->state_ == ReplacedTextNote::kEmpty) return 0;
  if (editor == nullptr || editor->generator == nullptr) return 0;
  // The note may belong to another field of the record (the source of a move).
  const bool editedField = editor->field == note->field_;
  AttributedText* text = RecordFieldText(EditedRecord(editor), note->field_);
  if (text == nullptr) return 0;
  if (text->changed()) {
    // The whole text was replaced since the note was taken.
    note->reset();
    return 0;
  }
  const std::int32_t start = note->start_;
  if (text->length() < note->newEnd_ || start > note->newEnd_) {
    note->reset();
    return 0;
  }
  if ((flags & 0x8000) == 0 && editedField) {
    const TextCell* cells = text->cells();
    const bool afterSeparator = start > 0 && IsSeparatorChar(CellChar(cells[start - 1]));
    InvalidateFieldFrom(editor, editor->positionToPoint(afterSeparator ? start - 1 : start, 0));
  }
  if (text->marks() != nullptr) std::memset(text->marks(), 0, std::size_t(text->markCapacity()));

  // What the change left, kept so that the note can redo it.
  const std::int32_t taken = note->newEnd_ - start;
  // Allocated before any cell changes, so running out of memory leaves the text's cells and the
  // note intact.
  auto* kept = static_cast<TextCell*>(
      PrivateHeapAlloc(sizeof(TextCell) * std::size_t(std::max(taken, kFirstBlockCells))));
  if (kept == nullptr) return 0;
  copyCells(kept, text->cells() + start, taken);
  const std::int32_t restored = note->oldEnd_ - start;
  TextCell* room = text->replaceRange(nullptr, note->field_, start, note->newEnd_, restored);
  if (room == nullptr) {
    PrivateHeapFree(kept);
    return 0;
  }
  copyCells(room, note->cells_, restored);

  TextCell* cells = text->cells();
  const std::int32_t length = text->length();
  if (start > 0 && start + 1 < length && IsSeparatorChar(CellChar(cells[start - 1])) &&
      !IsSeparatorChar(CellChar(cells[start]))) {
    // The separator before the restored cells carries their index state.
    const std::uint8_t attribute = CellAttribute(cells[start]);
    const std::uint8_t c = CellChar(cells[start - 1]);
    const bool boundary = (attribute & 3) != cell_marks::kMarked;
    // The low bit is set unless the first restored cell is marked: a separator 3 stays 3, or
    // becomes 2 before a marked cell.
    cells[start - 1] = MakeCell(boundary ? std::uint8_t(c | 1) : std::uint8_t(c & ~1), attribute);
  }

  PrivateHeapFree(note->cells_);
  note->cells_ = kept;
  // Must equal the size allocated above, as reserve trusts it.
  note->capacity_ = std::max(taken, kFirstBlockCells);
  // After undoing three cells typed at 6, oldEnd 6 and newEnd 9 become 9 and 6, so the next call
  // replaces nothing with three cells.
  std::swap(note->oldEnd_, note->newEnd_);
  note->state_ = -note->state_;
  if (editedField) SnapLinesFrom(editor, start);
  if (start == 0 && length > 0) text->takeDefaultMarkFromFirstCell();
  return 1;
}

int UndoEdits(ReplacedTextNotes* notes, const FieldEditorGeometry* editor, std::uint32_t flags,
              std::int32_t* caret) {
  if (notes == nullptr) return 0;
  const bool redo = notes->first.state() < 0 && notes->second.state() < 0;
  ReplacedTextNote* order[2] = {&notes->second, &notes->first};
  if (redo) std::swap(order[0], order[1]);
  int applied = 0;
  for (ReplacedTextNote* note : order) {
    if (UndoReplacedText(note, editor, flags) == 0) continue;
    applied = 1;
    // A caret from another field would mean nothing in this editor.
    if (caret != nullptr && editor != nullptr && note->field() == editor->field)
      note->swapCaret(caret);
  }
  return applied;
}

}  // namespace norvane::windows
