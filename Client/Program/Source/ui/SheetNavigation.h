#pragma once
// The own sheet's modal loop and the keyboard handling that makes the sheet
// and its page (a separate child dialog) behave as one dialog: Tab and
// Shift+Tab cross between the page's controls and the sheet's tab strip and
// buttons, Ctrl+Tab changes the tab, Enter and Esc reach OK and Cancel from
// inside a page, mnemonics work across page and sheet, and the default
// push button follows the focus. Also the small window classifications
// other parts use.
//
// REQUIRES: the UI thread.

#include <cstdint>

#include "Client/Program/Source/ui/NorvaneSheet.h"
#include "Platform/core/WindowMessages.h"

namespace norvane {

inline constexpr int kWindowOther = 0;
inline constexpr int kWindowComboBox = 1;
inline constexpr int kWindowFieldControl = 2;
inline constexpr int kWindowDialog = 3;

// 0 for a null window or one whose style lacks a bit of a nonzero mask;
// else by class name: "combobox" 1, "NorvanePlusField" 2, "#32770" 3.
int ClassifyWindow(WindowHandle window, std::uint32_t styleMask);
bool IsChildDialog(WindowHandle window);
// The window or its first ancestor without WS_CHILD.
WindowHandle TopLevelWindow(WindowHandle window);
// The control id notifications use: an editable combo box stands for its
// edit, and a field control for such a combo box.
int ControlIdForNotify(WindowHandle window);
// Selects all the text of an edit-like control, then gives it the focus.
void FocusControl(WindowHandle window);
bool IsEditControl(WindowHandle window);

inline constexpr int kSheetResultOk = 1;
inline constexpr int kSheetResultCancel = 2;
inline constexpr int kSheetNotCreated = 3;
inline constexpr std::uint32_t kMsgComboEnter = kMsgUser + 317;

// Runs a made sheet modally; 1 OK, 2 Cancel or a quit message (posted
// again), 3 when the window could not be made. Frees the sheet.
int RunSheetLoop(NorvaneSheet* sheet);
// True when the message was handled and must not be dispatched.
bool SheetPreTranslate(NorvaneSheet* sheet, Msg* message);

}  // namespace norvane
