#pragma once
// The field handler of fields shown by a field control (option buttons,
// check boxes, drop-down lists): the control is a child of the front pane
// whose id is the field number, made when the field is entered and hidden
// when it is left. The control edits the field's value itself; the handler
// passes keys, characters and clicks on to it and tells it when it has the
// caret (message 1098, wParam 1) and when not (0). Text commands do not
// apply to such a field.
//
// REQUIRES: the frame thread.

#include "Client/Program/Source/windows/FieldFunctions.h"

namespace norvane::windows {

// The control shows (wParam 1) or hides (0) its focus mark.
inline constexpr std::uint32_t kMsgControlFocusShown = 1098;
// Posted to a control just made or shown: it takes the focus when it may.
inline constexpr std::uint32_t kCommandControlTakeFocus = 1684;

class ControlFunctions final : public FieldFunctions {
 public:
  int closeCaret(PerWindow* window, int field) override;
  int selectAt(PerWindow* window, int slot, int field, int x, int y, bool extend) override;
  int showCaret(PerWindow* window, bool scroll, bool fieldChanged) override;
  int keyDown(PerWindow* window, std::uint32_t key, LParam lParam) override;
  int charInput(PerWindow* window, std::uint32_t character, LParam lParam) override;
  int click(PerWindow* window, int x, int y, int fieldX, int fieldY, bool dataPending) override;
  int rightButtonDown(PerWindow* window, int x, int y, int fieldX, int fieldY) override;
  int contextMenuAt(PerWindow* window, int slot, int field, int x, int y, int screenX,
                    int screenY) override;
  int contextMenuAtCaret(PerWindow* window) override;
  std::uint32_t commandState(PerWindow* window, std::uint32_t id) override;
  int resetSelectionToCaret(PerWindow* window) override;
  int enterField(PerWindow* window) override;
  int leaveField(PerWindow* window, formats::TextGenerator* generator) override;
};

ControlFunctions& TheControlFunctions();
void InstallControlFunctions();

}  // namespace norvane::windows
