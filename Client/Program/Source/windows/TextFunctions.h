#pragma once
// The field handler of plain text fields: keys move the caret and extend
// the selection by characters, words, lines, paragraphs and pages, delete
// back and forward; characters are typed into the field (typing over in
// overwrite mode); Undo, Undo All, Select All and the index state of words
// are its commands; a click places the caret and a link under it opens.
// Everything it changes lives in the window's edit state; the object keeps
// nothing of its own. Copy and Cut put the selection on the clipboard
// (RecordClipboard.h), Paste inserts the clipboard's text; drops from
// outside the window wait for the data objects of the drag.
// The field's context menu offers the text commands; the picklist and
// spelling parts add their items to it.
//
// REQUIRES: the frame thread.

#include <cstdint>

#include "Client/Program/Source/services/text/AttributedText.h"
#include "Client/Program/Source/windows/FieldFunctions.h"
#include "Platform/ui/UiMessages.h"

namespace norvane::windows {

class TextFunctions final : public FieldFunctions {
 public:
  int closeCaret(PerWindow* window, int field) override;
  int copySelection(PerWindow* window, bool toClipboard, bool cut) override;
  int endSelection(PerWindow* window) override;
  // A selection begun at a point of the edited field, by the unit of the
  // flags (0x10 word, 0x20 display line, 0x40 paragraph; none: a point).
  int selectAt(PerWindow* window, int slot, int field, int x, int y, bool extend) override;
  // The selection runs from the anchor's unit to the point's.
  int extendSelectionTo(PerWindow* window, int x, int y) override;
  int showSelection(PerWindow* window, bool show) override;
  // A drag from a text field of this window: move, or copy with Ctrl.
  int queryDrop(PerWindow* window, int sourceKind, std::uint32_t keyState) override;
  // The selection dropped at the caret: moved (a copy out of another
  // field that is protected), then selected there.
  int dropHere(PerWindow* window, int effect) override;
  std::uint32_t queryPaste(PerWindow* window) override;
  // With flag set, the data's text over the selection, as Paste does; 0
  // for a read-only field or when nothing could be read.
  int dropData(PerWindow* window, IDataObject* data, int flag) override;
  // The selection's field data and plain text.
  IDataObject* makeDataObject(PerWindow* window) override;
  int showCaret(PerWindow* window, bool scroll, bool fieldChanged) override;
  int keyDown(PerWindow* window, std::uint32_t key, LParam lParam) override;
  int charInput(PerWindow* window, std::uint32_t character, LParam lParam) override;
  int unicodeCharInput(PerWindow* window, std::uint32_t character, LParam lParam) override;
  int fieldDoubleClick(PerWindow* window, int slot, int field, int x, int y) override;
  int click(PerWindow* window, int x, int y, int fieldX, int fieldY, bool dataPending) override;
  // In edit mode the caret goes to the point unless it lies in the
  // selection, and the field's menu shows there; the command chosen goes
  // to the frame.
  int contextMenuAt(PerWindow* window, int slot, int field, int x, int y, int screenX,
                    int screenY) override;
  int contextMenuAtCaret(PerWindow* window) override;
  int setCursor(PerWindow* window, int slot, int field, int x, int y) override;
  int command(PerWindow* window, std::uint32_t id) override;
  std::uint32_t commandState(PerWindow* window, std::uint32_t id) override;
  int shiftClick(PerWindow* window, int x, int y, int fieldX, int fieldY) override;
  int doubleClick(PerWindow* window, std::uint32_t keyState, int x, int y) override;
  int ctrlClick(PerWindow* window, int x, int y, int fieldX, int fieldY,
                bool middleButton) override;
  int ctrlDoubleClick(PerWindow* window, int x, int y, bool middleButton) override;
  int isInSelection(PerWindow* window, int x, int y) override;
  int hasSelection(PerWindow* window) override;
  int placeCaretAt(PerWindow* window, int x, int y) override;
  int resetSelectionToCaret(PerWindow* window) override;
  int leaveField(PerWindow* window, formats::TextGenerator* generator) override;

 private:
  int selectUnitsAt(PerWindow* window, int field, int x, int y, std::uint32_t units);
};

// Unit flags of a selection (selectAt's and the selection flags).
inline constexpr std::uint32_t kSelectWords = 0x10;
inline constexpr std::uint32_t kSelectLines = 0x20;
inline constexpr std::uint32_t kSelectParagraphs = 0x40;

// The one text handler, installed for text fields by InstallTextFunctions.
TextFunctions& TheTextFunctions();
void InstallTextFunctions();

// Replaces [start, end) of a field of the edited record by the cells
// with the window's replace flags; with append, after the field's text
// and a space before them when it has text. A caret or selection end of
// the edited field beyond the new cells comes back to their end. The
// change is counted and the caret shown. The cells inserted, or -1.
std::int32_t ReplaceFieldCells(PerWindow* window, int field, const TextCell* cells,
                               std::int32_t count, std::int32_t start, std::int32_t end,
                               bool append);

// The screen point below the caret's line in the edited field.
Point CaretScreenPoint(PerWindow* window);

// Commands of the text handler.
inline constexpr std::uint32_t kCommandUndoAll = 442;
inline constexpr std::uint32_t kCommandSelectAll = 443;
inline constexpr std::uint32_t kCommandForgetUndo = 445;
inline constexpr std::uint32_t kCommandCopy = 804;
inline constexpr std::uint32_t kCommandCut = 807;
inline constexpr std::uint32_t kCommandPaste = 808;
inline constexpr std::uint32_t kCommandIndexOn = 821;

}  // namespace norvane::windows
