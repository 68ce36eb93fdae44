#pragma once
// The splash window "NorvaneLogo" that start-up shows, centred on the
// screen, from before the trace log starts until the frame has been shown
// for the first time: the logo bitmap at its natural size, which is the
// window's client size. PaintLogo draws the same bitmap scaled into any
// window (empty record windows use it).
//
// REQUIRES: the UI thread.

#include <cstdint>

#include "Platform/core/ResourceData.h"
#include "Platform/core/Window.h"
#include "Platform/ui/Bitmaps.h"
#include "Platform/ui/DeviceContext.h"

namespace norvane {

inline constexpr char kSplashClassName[] = "NorvaneLogo";
inline constexpr std::uint16_t kLogoBitmap = 1;
// The program's icon: the frame's and every record window's.
inline constexpr std::uint16_t kProgramIcon = 1;

// The frame's own resources (resources/Logo.rc).
ModuleHandle FrameResources();
// The program's icon (kProgramIcon), loaded once: the window classes that
// show it keep it for the life of the process.
IconHandle ProgramIcon();

// Shows the splash; nothing when its class or the bitmap cannot be had,
// or when one is already shown.
void ShowSplash();
// Destroys the splash, deletes its bitmap and unregisters its class.
void HideSplash();
// Frame creation failed: quits the loop and takes the messages up to the
// quit message (so the exit code stays 0), then hides the splash.
void AbortSplash();
// The splash window shown now, 0 when none.
WindowHandle SplashWindow();

// Fills the window's client area with the button face and draws the logo
// as large as fits, centred, keeping its shape in inches on the device.
void PaintLogo(DcHandle dc, WindowHandle window);

}  // namespace norvane
