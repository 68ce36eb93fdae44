#pragma once
// Notes of replaced field text, from which the last edits of a record
// window are undone and redone. A record window keeps two: the first for
// ordinary edits, the second for the deleting half of a move.
//
// A note holds the field, the range [start, oldEnd) that the saved cells
// filled before the change, and the end newEnd of what the change left in
// their place. An open note takes in the next change of its field that
// touches its range (so typing builds one note); a caret move closes it.
// Undoing a note puts the saved cells back and keeps what it took out, so
// the same note then redoes the change. The saved cells live on the
// private heap; when they cannot grow the note empties itself (that change
// cannot be undone) and the change goes ahead.
//
// REQUIRES: the UI thread.

#include <cstdint>

#include "Client/Program/Source/services/text/AttributedText.h"
#include "Client/Program/Source/windows/FieldTextCells.h"
#include "Platform/com/ComInterfaces.h"

namespace norvane::windows {

class ReplacedTextNote final : public EditNote {
 public:
  // States; an undone note holds the negative of its state.
  static constexpr std::int32_t kEmpty = 0;
  static constexpr std::int32_t kOpen = 1;
  static constexpr std::int32_t kClosed = 2;

  ReplacedTextNote() = default;
  ~ReplacedTextNote();
  ReplacedTextNote(const ReplacedTextNote&) = delete;
  ReplacedTextNote& operator=(const ReplacedTextNote&) = delete;

  // Called by the text just before cells [start, end) of the field are
  // overwritten or removed, insertedLength cells taking their place.
  void noteReplacedText(const TextCell* cells, std::int32_t field, std::int32_t start,
                        std::int32_t end, std::int32_t insertedLength) override;
  // The text was replaced as a whole since the note began.
  void clear() override { reset(); }
  // Frees the saved cells, releases the removed object, state 0.
  void reset();
  // A caret move: an open note takes in no further edit.
  void close() {
    if (state_ == kOpen) state_ = kClosed;
  }
  // Undo is no longer offered (the saved cells stay until the next edit).
  void forget() { state_ = kEmpty; }

  std::int32_t state() const { return state_; }
  std::int32_t caret() const { return caret_; }
  std::int16_t field() const { return field_; }
  std::int32_t start() const { return start_; }
  std::int32_t oldEnd() const { return oldEnd_; }
  std::int32_t newEnd() const { return newEnd_; }
  const TextCell* savedCells() const { return cells_; }
  // Trades the caret that undo puts back for the window's caret.
  void swapCaret(std::int32_t* caret);
  // A field object that Delete took out of an object field (the note
  // holds one reference, released when it is reset).
  void holdObject(IUnknown* object);
  IUnknown* object() const { return object_; }

 private:
  friend int UndoReplacedText(ReplacedTextNote* note, const FieldEditorGeometry* editor,
                              std::uint32_t flags);
  // Room for `count` saved cells, the old ones kept; false (and the note
  // emptied) when memory runs out.
  bool reserve(std::int32_t count);
  void startNew(const TextCell* cells, std::int32_t field, std::int32_t start, std::int32_t end,
                std::int32_t insertedLength);

  std::int32_t state_ = kEmpty;
  std::int32_t caret_ = 0;
  std::int16_t field_ = 0;
  std::int32_t start_ = 0;
  std::int32_t oldEnd_ = 0;
  std::int32_t newEnd_ = 0;
  TextCell* cells_ = nullptr;
  std::int32_t capacity_ = 0;  // cells
  IUnknown* object_ = nullptr;
};

// The two notes of a record window.
struct ReplacedTextNotes {
  ReplacedTextNote first;
  ReplacedTextNote second;
  void reset() {
    first.reset();
    second.reset();
  }
};

// Frees the block and the object reference; state 0.
inline void ResetReplacedTextNote(ReplacedTextNote* note) { note->reset(); }

// Applies the note to the edited field: its saved cells go back in place of
// what the change left, and the note keeps those instead, negated, so that
// applying it again redoes the change. Flag 0x8000: no repaint. 1 when
// applied; 0 (the note emptied where it no longer fits) without editor,
// generator or text, for an empty note, or when the field's text was
// replaced as a whole since.
int UndoReplacedText(ReplacedTextNote* note, const FieldEditorGeometry* editor,
                     std::uint32_t flags);

// The Undo command over both notes: the second then the first, or, when
// both were undone, the first then the second (redo). Every note applied to
// the edited field trades its caret with *caret. 1 when a note was applied.
int UndoEdits(ReplacedTextNotes* notes, const FieldEditorGeometry* editor, std::uint32_t flags,
              std::int32_t* caret);

}  // namespace norvane::windows
