#pragma once
// The Help Point dialog: the user types the number of a help point and OK
// opens that page of the help file. OK is enabled only while the edit holds
// the number of a page the help file has.
//
// REQUIRES: the UI thread.
#include <cstdint>

#include "Platform/ui/Dialog.h"

namespace norvane {

inline constexpr std::uint32_t kHelpPointDialog = 28929;
inline constexpr int kHelpPointEdit = 1010;

// The dialog's procedure; exposed for the tests, which create it modeless.
std::intptr_t HelpPointDialogProc(WindowHandle dialog, std::uint32_t message, WParam wParam,
                                  LParam lParam);
// Runs the dialog owned by the window: 1 when a page was opened, else 0.
std::intptr_t ShowHelpPointDialog(WindowHandle owner);

}  // namespace norvane
