#pragma once
// The screen's resolution, sizes of embedded objects (hundredths of a
// millimetre, 2,540 an inch) in pixels, and fills and clips that first ask
// whether the device context's clip region leaves anything to do.
//
// REQUIRES: the UI thread (the resolution cache is unguarded).

#include "Platform/ui/DrawingSurface.h"

namespace norvane {

inline constexpr int kHimetricPerInch = 2540;
// GetDeviceCaps(kTechnology) of a metafile DC.
inline constexpr int kDtMetafile = 5;

// Pixels per logical inch of the screen, read together on first use and
// kept; 75 when no screen DC can be had.
int GetScreenDpiX();
int GetScreenDpiY();
void ReadScreenDpi();
// Tests: forget the kept resolution so the next call reads it again.
void ForgetScreenDpi();

// size in hundredths of a millimetre to pixels of dc (the screen's for a
// null or metafile DC, or one that reports no resolution), rounded.
void HimetricSizeToPixels(DcHandle dc, const Size& himetric, Size* pixels);

// 0 when the clip region is empty, else whether any of rect inside the
// clip box is visible.
int IsRectVisibleInDC(DcHandle dc, const Rect& rect);
// 1 without drawing when nothing of rect is inside the clip region; else
// FillRect of the part inside the clip box.
int FillRectClipped(DcHandle dc, const Rect& rect, GdiHandle brush);
// IntersectClipRect / ExcludeClipRect with the rectangle cut to the clip
// box first (as given when the region is empty or has no box).
int IntersectClipRectClipped(DcHandle dc, int left, int top, int right, int bottom);
int ExcludeClipRectClipped(DcHandle dc, int left, int top, int right, int bottom);

}  // namespace norvane
