#pragma once
// What the text handler keeps in a record window's edit state beside the
// caret and the selection: the notes that undo the last edits, the x that
// vertical caret moves keep, the flags every replacement takes, the
// selection's anchor end, and a high surrogate waiting for its low half.
//
// REQUIRES: the frame thread.

#include <cstdint>

#include "Client/Program/Source/windows/ReplacedTextNote.h"

namespace norvane::windows {

// Field-editor flags.
inline constexpr std::uint32_t kEditorHeld = 0x04;            // a replay or dialog holds the editor
inline constexpr std::uint32_t kEditorCaretSuspended = 0x08;  // the caret is not shown

struct TextEditState {
  void reset() {
    notes.reset();
    desiredX = 0;
    replaceFlags = 0;
    editorFlags = 0;
    anchorEnd = 0;
    highSurrogate = 0;
  }

  ReplacedTextNotes notes;
  int desiredX = 0;  // valid while edit flag kEditTextOperations is set
  std::uint32_t replaceFlags = 0;
  std::uint32_t editorFlags = 0;
  std::int32_t anchorEnd = 0;
  char16_t highSurrogate = 0;
};

// The Undo command's count: 1 when the last edit can be undone, -1 when it
// was undone and can be redone, 0 when there is nothing.
inline int TextUndoCount(const TextEditState& text) {
  const std::int32_t state = text.notes.first.state();
  return state == ReplacedTextNote::kEmpty ? 0 : state < 0 ? -1 : 1;
}

}  // namespace norvane::windows
