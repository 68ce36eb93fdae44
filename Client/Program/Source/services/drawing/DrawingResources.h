#pragma once
// The program's own bitmaps, icons and cursors that the shared drawing objects
// load (DrawingResources.rc), and the module they are found in.

#include <cstdint>

#include "Platform/core/ResourceData.h"

namespace norvane {

inline constexpr std::uint16_t kBitmapPattern = 103;       // 8 x 8 monochrome pattern
inline constexpr std::uint16_t kBitmapSharedCells = 105;   // two cells stacked
inline constexpr std::uint16_t kBitmapTickBoxes = 127;     // three tick-box cells stacked
inline constexpr std::uint16_t kIconCaretIndicator = 136;  // 32 x 32, the caret indicator
// The designer's canvas: placing an item, moving items.
inline constexpr std::uint16_t kCursorPlacing = 113;
inline constexpr std::uint16_t kCursorMoving = 114;
inline constexpr std::uint16_t kCursorIBeamBox = 116;
inline constexpr std::uint16_t kCursorPointingHand = 128;
inline constexpr std::uint16_t kCursorOpenHand = 129;
inline constexpr std::uint16_t kCursorGrab = 130;
inline constexpr std::uint16_t kCursorIBeamWave = 131;

ModuleHandle DrawingResourceModule();

}  // namespace norvane
