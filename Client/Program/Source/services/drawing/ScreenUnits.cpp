/*
 * Converts sizes to pixels and spares the device fills that would have no effect. The resolution
 * sits in two process-wide values where 0 means not yet read, and the conversion falls back on
 * them when its DC has no usable resolution. The clip functions begin with GetClipBox, whose
 * result decides whether its box is used to cut the rectangle.
 */
#include "Client/Program/Source/services/drawing/ScreenUnits.h"

#include <algorithm>
#include <cstdint>

#include "Platform/core/MulDiv.h"
#include "Platform/ui/SystemMetrics.h"

namespace norvane {
namespace {

int g_dpiX = 0;
int g_dpiY = 0;

// Rectangles that do not meet give a result with its right edge left of its left one or its bottom
// above its top, which isEmpty counts as empty.
Rect intersection(const Rect& a, const Rect& b) {
  return Rect{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
              std::min(a.bottom, b.bottom)};
}
bool isEmpty(const Rect& r) { return r.right <= r.left || r.bottom <= r.top; }

}  // namespace

void ReadScreenDpi() {
  // Set before the DC is asked for, so that a failure leaves 75 instead of 0 and the next getter
  // does not try again.
  g_dpiX = g_dpiY = 75;
  const DcHandle screen = GetDC(0);
  if (screen == 0) return;
  g_dpiX = GetDeviceCaps(screen, kLogPixelsX);
  g_dpiY = GetDeviceCaps(screen, kLogPixelsY);
  ReleaseDC(0, screen);
}

void ForgetScreenDpi() { g_dpiX = g_dpiY = 0; }

int GetScreenDpiX() {
  if (g_dpiX == 0) ReadScreenDpi();
  return g_dpiX;
}

int GetScreenDpiY() {
  if (g_dpiY == 0) ReadScreenDpi();
  return g_dpiY;
}

void HimetricSizeToPixels(DcHandle dc, const Size& himetric, Size* pixels) {
  if (pixels == nullptr) return;
  int dpiX = 0, dpiY = 0;
  if (dc != 0 && GetDeviceCaps(dc, kTechnology) != kDtMetafile) {
    dpiX = GetDeviceCaps(dc, kLogPixelsX);
    dpiY = GetDeviceCaps(dc, kLogPixelsY);
  }
  // One missing value replaces both, so that the two axes never mix devices.
  if (dpiX == 0 || dpiY == 0) {
    dpiX = GetScreenDpiX();
    dpiY = GetScreenDpiY();
  }
  // At 96 pixels an inch, 1,000 units are 96,000 / 2,540 = 37.8, so 38 pixels.
  pixels->cx = MulDiv(himetric.cx, dpiX, kHimetricPerInch);
  pixels->cy = MulDiv(himetric.cy, dpiY, kHimetricPerInch);
}

int IsRectVisibleInDC(DcHandle dc, const Rect& rect) {
  Rect box;
  const int kind = GetClipBox(dc, &box);
  if (kind == kNullRegion) return 0;
  const Rect part = kind == kRegionError ? box : intersection(rect, box);
  if (isEmpty(part)) return 0;
  // The clip box may hold holes: look for a visible pixel along the part's
  // rows only when the region is not a plain rectangle.
  if (kind != kComplexRegion) return 1;
  for (int y = part.top; y < part.bottom; ++y) {
    for (int x = part.left; x < part.right; ++x) {
      if (PtVisible(dc, x, y)) return 1;
    }
  }
  return 0;
}

int FillRectClipped(DcHandle dc, const Rect& rect, GdiHandle brush) {
  Rect box;
  const int kind = GetClipBox(dc, &box);
  // Nothing to fill counts as success, hence 1 as from a FillRect that worked.
  if (kind == kNullRegion) return 1;
  if (kind == kRegionError) return FillRect(dc, rect, brush);
  const Rect part = intersection(rect, box);
  if (isEmpty(part)) return 1;
  return FillRect(dc, part, brush);
}

namespace {

// change with the rectangle cut to the clip box (as given when the region
// is empty or has no box).
int changeClipCut(DcHandle dc, Rect wanted, int (*change)(DcHandle, int, int, int, int)) {
  Rect box;
  const int kind = GetClipBox(dc, &box);
  if (kind != kNullRegion && kind != kRegionError) wanted = intersection(wanted, box);
  return change(dc, wanted.left, wanted.top, wanted.right, wanted.bottom);
}

}  // namespace

int IntersectClipRectClipped(DcHandle dc, int left, int top, int right, int bottom) {
  return changeClipCut(dc, Rect{left, top, right, bottom}, IntersectClipRect);
}

int ExcludeClipRectClipped(DcHandle dc, int left, int top, int right, int bottom) {
  return changeClipCut(dc, Rect{left, top, right, bottom}, ExcludeClipRect);
}

}  // namespace norvane
