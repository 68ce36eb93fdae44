#pragma once
// The built-in toolbar items of modes 1 to 4, each list enabled and under
// it disabled, then a colour item and a picture item the same two ways, at
// twice their size, in a window of kToolbarSampleWidth x
// kToolbarSampleHeight pixels.

#include "Platform/ui/DrawingSurface.h"

namespace norvane {

inline constexpr int kToolbarSampleWidth = 1020;
inline constexpr int kToolbarSampleHeight = 460;
// Where the colour item's enabled image starts (the tests look there).
inline constexpr int kToolbarSampleColourLeft = 130;
inline constexpr int kToolbarSampleColourTop = 380;

void DrawToolbarItemsSample(DcHandle dc);

}  // namespace norvane
