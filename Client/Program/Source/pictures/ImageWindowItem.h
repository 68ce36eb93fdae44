#pragma once
// What the full-screen image window keeps across runs, in the workspace
// file (item 1003, 32 bytes, little-endian): the zoom's fit mode and
// pixel-count flag, its ratio, the thumbnail size, whether the image strip
// shows, and the window's rectangle on the screen. The settings live here
// for the process; the window, once it exists, names itself so that a
// save reads its rectangle and a restore moves it.
//
// REQUIRES: the UI thread.

#include <array>
#include <cstdint>

#include "Client/Program/Source/pictures/ImageZoom.h"
#include "Platform/core/WindowMessages.h"
#include "Platform/ui/GdiObjects.h"

namespace norvane {

class WorkspaceItemWriter;

inline constexpr std::uint32_t kItemImageWindow = 1003;
inline constexpr std::uint32_t kImageWindowItemBytes = 32;

struct ImageWindowSettings {
  ImageZoom zoom;
  int thumbnailSize = 2;  // 2 small, 3 medium, 4 large
  bool stripShown = true;
  // Empty until the window or a workspace gives it one.
  Rect rect;
};

// The process's settings.
ImageWindowSettings& TheImageWindowSettings();
// The image window, 0 while there is none.
void SetImageWindow(WindowHandle window);
WindowHandle GetImageWindow();

std::array<std::uint8_t, kImageWindowItemBytes> BuildImageWindowItem(
    const ImageWindowSettings& settings);
// Takes as much of an item as its length holds: 4 bytes the fit mode (at
// 1/1), 12 the pixel-count flag and the ratio too, 16 the thumbnail size
// and the strip, 32 the rectangle, fitted into the work area. False when
// the rectangle was not among them.
bool ApplyImageWindowItem(const std::uint8_t* data, std::uint32_t length, const Rect& workArea,
                          ImageWindowSettings* settings);
// The rectangle moved back inside the area (left or up when it reaches
// past the right or bottom, right or down when it starts before the left
// or top), then cut at the area's right and bottom.
Rect FitIntoArea(Rect rect, const Rect& area);

// The save: the item of the settings, with the window's rectangle when
// there is a window; its id, or -1 when none was written.
std::int32_t FreezeImageWindow(WorkspaceItemWriter* writer);
// The restore: the item taken into the settings, and the window moved to
// the rectangle without taking activation.
void ThawImageWindow(const std::uint8_t* data, std::uint32_t length);

}  // namespace norvane
