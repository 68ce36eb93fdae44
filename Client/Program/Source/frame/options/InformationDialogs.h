#pragma once
// The Window Properties dialog and the About box, both owned by the frame.
// While one runs, the window it is about is kept where the dialog's
// procedure finds it (InformationDialogWindow). Until their own procedures
// land, the dialogs show their templates and close with OK or Cancel.
//
// REQUIRES: the UI thread.
#include <cstdint>

#include "Platform/core/WindowMessages.h"

namespace norvane {

inline constexpr std::uint32_t kWindowPropertiesDialog = 10001;
inline constexpr std::uint32_t kAboutBoxDialog = 10012;

// The window the running information dialog is about; 0 when none runs.
WindowHandle InformationDialogWindow();

// Each returns the dialog's result.
std::intptr_t ShowWindowProperties(WindowHandle window);
std::intptr_t ShowAboutBox(WindowHandle window);

}  // namespace norvane
