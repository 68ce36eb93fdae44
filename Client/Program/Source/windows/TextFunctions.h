#pragma once
// The field handler of plain text fields: keys move the caret and extend
// the selection by characters, words, lines, paragraphs and pages, delete
// back and forward; characters are typed into the field (typing over in
// overwrite mode); Undo, Undo All, Select All and the index state of words
// are its commands; a click places the caret and a link under it opens.
// Everything it changes lives in the window's edit state; the object keeps
// nothing of its own. Cut, Copy, Paste and drops need the clipboard's text
// formats, which are not built yet: their states are greyed and they beep.
// The field's context menu offers the text commands; the picklist and
// spelling parts add their items to it.
//
// REQUIRES: the frame thread.

#include <cstdint>

#include "Client/Program/Source/windows/FieldFunctions.h"

namespace norvane::windows {

class TextFunctions final : public FieldFunctions {
 public:
  int closeCaret(PerWindow* window, int field) override;
  int copySelection(PerWindow* window, bool toClipboard, bool cut) override;
  int endSelection(PerWindow* window) override;
  int showSelection(PerWindow* window, bool show) override;
  std::uint32_t queryPaste(PerWindow* window) override;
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
  int hasSelection(PerWindow* window) override;
  int placeCaretAt(PerWindow* window, int x, int y) override;
  int resetSelectionToCaret(PerWindow* window) override;
  int leaveField(PerWindow* window, formats::TextGenerator* generator) override;
};

// The one text handler, installed for text fields by InstallTextFunctions.
TextFunctions& TheTextFunctions();
void InstallTextFunctions();

// Commands of the text handler.
inline constexpr std::uint32_t kCommandUndoAll = 442;
inline constexpr std::uint32_t kCommandSelectAll = 443;
inline constexpr std::uint32_t kCommandForgetUndo = 445;
inline constexpr std::uint32_t kCommandCopy = 804;
inline constexpr std::uint32_t kCommandCut = 807;
inline constexpr std::uint32_t kCommandPaste = 808;
inline constexpr std::uint32_t kCommandIndexOn = 821;

}  // namespace norvane::windows
