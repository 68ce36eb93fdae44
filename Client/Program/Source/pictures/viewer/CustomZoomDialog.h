#pragma once
// Zoom > Custom...: the dialog that sets the zoom to a percentage and says
// what 100 % shows, the picture's physical size or one screen pixel per
// picture pixel.
//
// REQUIRES: the UI thread.

#include <cstdint>

#include "Client/Program/Source/pictures/ImageZoom.h"
#include "Platform/core/Window.h"

namespace norvane {

inline constexpr std::uint32_t kCustomZoomDialog = 28824;
inline constexpr std::uint32_t kZoomCustomCommand = 40038;

// Runs the dialog with its bottom-left corner at bottomLeft (a point of the
// screen: the zoom button's top-left). OK sets the zoom: the pixel-count
// flag from the radios, no fit, and the ratio p/100 for a percentage p
// typed with 9 < p <= 10000 (another leaves the ratio). Cancel changes
// nothing. True on OK.
bool AskCustomZoom(WindowHandle owner, ImageZoom* zoom, Point bottomLeft);
// The dialog while it is up, else 0.
WindowHandle RunningCustomZoomDialog();

}  // namespace norvane
