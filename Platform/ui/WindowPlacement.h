#pragma once
// A window's placement: its normal rectangle (the place it has when
// neither minimised nor maximised, in screen coordinates for a top-level
// window and in its parent's client coordinates for a child), how it is
// shown, and the minimised and maximised positions, which are carried as
// given. Top-level windows and MDI children alike.
//
// REQUIRES: the UI thread.

#include <cstdint>

#include "Platform/ui/UiMessages.h"

namespace norvane {

inline constexpr int kSwShowMinimized = 2;
inline constexpr int kSwMinimize = 6;
inline constexpr int kSwShowMinNoActive = 7;
// kSwShowMaximized (3) and kSwRestore (9) are in ShellOpen.h.
inline constexpr std::uint32_t kWpfSetMinPosition = 0x0001;

struct WindowPlacement {
  std::uint32_t flags = 0;
  std::uint32_t showCommand = 1;
  Point minimisedPosition{-1, -1};
  Point maximisedPosition{-1, -1};
  Rect normalPosition;
};

// False for an unknown window.
bool GetWindowPlacement(WindowHandle window, WindowPlacement* placement);
// Puts the window at its normal rectangle and shows it by the show
// command: hidden (0), normal (1, 9, and 4 or 8 without activation),
// minimised (2, and 6 or 7 without activation), maximised (3), as it is
// (5). False for an unknown window.
bool SetWindowPlacement(WindowHandle window, const WindowPlacement& placement);

}  // namespace norvane
