#pragma once
// The dialog manager: dialogs built from binary dialog templates (see
// DialogTemplate.h), modal and modeless, child pages, dialog units from the
// template's font, the predefined and registered control classes, and the
// keyboard interface of dialogs (tab order, groups, mnemonics, default
// button, Esc).

#include <cstddef>
#include <cstdint>
#include <string>

#include "Platform/core/DialogTemplate.h"
#include "Platform/core/ResourceData.h"
#include "Platform/ui/UiMessages.h"

namespace norvane {

// A dialog procedure: nonzero when it handled the message (for
// kMsgInitDialog: nonzero to let the manager set the focus). Results of
// messages that have one go through kDwlpMsgResult.
using DialogProc = intptr_t (*)(WindowHandle dialog, uint32_t message, WParam wParam,
                                LParam lParam);

// Dialog slots of GetWindowLongPtr / SetWindowLongPtr.
inline constexpr int kDwlpMsgResult = 0;
inline constexpr int kDwlpDlgProc = 8;
inline constexpr int kDwlpUser = 16;

// Creates a modeless dialog from template bytes; null when the template is
// damaged (a count or string past its size) or a control cannot be made.
// An icon static (kSsIcon) shows the icon its title names in module, the
// one the template came from.
WindowHandle CreateDialogIndirect(const void* templateBytes, size_t size, WindowHandle owner,
                                  DialogProc proc, LParam initParam, ModuleHandle module = nullptr);
WindowHandle CreateDialogFromTemplate(const DialogTemplate& dialogTemplate, WindowHandle owner,
                                      DialogProc proc, LParam initParam,
                                      ModuleHandle module = nullptr);

// Runs a modal dialog: the owner is disabled, the dialog's own loop runs
// (nested in whatever loop is running) until EndDialog, and the value given
// to EndDialog is returned; -1 when the dialog cannot be made.
intptr_t DialogBoxIndirect(const void* templateBytes, size_t size, WindowHandle owner,
                           DialogProc proc, LParam initParam, ModuleHandle module = nullptr);
intptr_t DialogBoxFromTemplate(const DialogTemplate& dialogTemplate, WindowHandle owner,
                               DialogProc proc, LParam initParam, ModuleHandle module = nullptr);

// Ends a modal dialog's loop with result (a modeless dialog is hidden).
bool EndDialog(WindowHandle dialog, intptr_t result);

// The keyboard interface of a dialog for a message of the dialog or one of
// its controls: Tab and Shift+Tab, arrows within a group, Enter for the
// default button, Esc for IDCANCEL, mnemonics; other messages are
// translated and dispatched here. False for a message of another window.
bool IsDialogMessage(WindowHandle dialog, Msg* msg);

// The default handling of the dialog class.
LResult DefDlgProc(WindowHandle dialog, uint32_t message, WParam wParam, LParam lParam);

// Navigation.
WindowHandle GetNextDlgTabItem(WindowHandle dialog, WindowHandle control, bool previous);
WindowHandle GetNextDlgGroupItem(WindowHandle dialog, WindowHandle control, bool previous);

// Dialog units of a dialog to pixels.
bool MapDialogRect(WindowHandle dialog, Rect* rect);
// The base units of a template's font (or of the system font without one).
void DialogBaseUnits(const DialogTemplate& dialogTemplate, int* baseX, int* baseY);

// The mnemonic of a control's text, lower-cased: the character after the
// first single '&' ("&&" is a literal ampersand); 0 when there is none.
char16_t MnemonicOfText(const std::u16string& text);

// Sends kMsgCommand to the dialog as if the button were clicked.
LResult SendDlgItemMessage(WindowHandle dialog, int id, uint32_t message, WParam wParam,
                           LParam lParam);

}  // namespace norvane
