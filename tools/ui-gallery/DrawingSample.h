#pragma once
// One sample of each kind the drawing layer draws, in a window of
// kSampleWidth x kSampleHeight pixels.

#include "Platform/ui/DrawingSurface.h"

namespace norvane {

inline constexpr int kSampleWidth = 480;
inline constexpr int kSampleHeight = 300;

void DrawSample(DcHandle dc);

}  // namespace norvane
