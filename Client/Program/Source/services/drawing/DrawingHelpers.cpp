/*
 * Draws bitmaps, colour fills, button frames and hatched frames through device contexts. Bitmap
 * drawing goes through one routine that either copies pixels or masks out pure white, and the
 * button frame is built from nested edge strips, each shrinking the rectangle for the next. The
 * only shared state is the installed hover tracker, which decides whether a button looks raised or
 * flat. Temporary bitmaps and brushes are selected out of their context before they are deleted.
 */
#include "Client/Program/Source/services/drawing/DrawingHelpers.h"

#include <cstdint>
#include <cstring>
#include <vector>

#include "Client/Program/Source/services/drawing/ScreenUnits.h"
#include "Platform/ui/SystemMetrics.h"

namespace norvane {
namespace {

// Borrowed, never deleted here. While it is null no button counts as tracked, and buttons are
// drawn without the flat look.
const HoverTracker* g_hover = nullptr;

// The strips of a rectangle's edges, and the rectangle shrunk by them.
void fillEdges(DcHandle dc, Rect* r, int bx, int by, GdiHandle topLeft, GdiHandle bottomRight) {
  // The order settles the corners: the bottom and right strips come last, so the top-right and
  // bottom-left corners take the bottomRight brush.
  FillRect(dc, Rect{r->left, r->top, r->right, r->top + by}, topLeft);
  FillRect(dc, Rect{r->left, r->top, r->left + bx, r->bottom}, topLeft);
  FillRect(dc, Rect{r->left, r->bottom - by, r->right, r->bottom}, bottomRight);
  FillRect(dc, Rect{r->right - bx, r->top, r->right, r->bottom}, bottomRight);
  *r = Rect{r->left + bx, r->top + by, r->right - bx, r->bottom - by};
}

// Moves the pixels of area by (dx, dy), keeping what lands outside it off.
void scrollArea(DcHandle dc, const Rect& area, int dx, int dy) {
  const int w = area.width(), h = area.height();
  if (w <= 0 || h <= 0) return;
  const DcHandle memory = CreateCompatibleDC(dc);
  // Made compatible with dc rather than with the memory context, whose initial bitmap is
  // monochrome and would give a copy without colours.
  const GdiHandle copy = CreateCompatibleBitmap(dc, w, h);
  const GdiHandle old = SelectObject(memory, copy);
  BitBlt(memory, 0, 0, w, h, dc, area.left, area.top, kSrcCopy);
  const int saved = SaveDC(dc);
  IntersectClipRect(dc, area.left, area.top, area.right, area.bottom);
  // The pixels come from the copy, so the overlap of old and new place does no harm. The strip
  // uncovered by the move keeps its old pixels, and the caller draws the frame over it.
  BitBlt(dc, area.left + dx, area.top + dy, w, h, memory, 0, 0, kSrcCopy);
  RestoreDC(dc, saved);
  SelectObject(memory, old);
  DeleteObject(copy);
  DeleteDC(memory);
}

// A null size means the whole bitmap and a null origin its top-left corner. A null bitmap draws
// nothing.
void drawBitmapWith(DcHandle dc, int x, int y, GdiHandle bitmap, const Size* size,
                    const Point* origin, bool transparent) {
  if (bitmap == 0) return;
  const Size s = size != nullptr ? *size : BitmapSize(bitmap);
  const Point from = origin != nullptr ? *origin : Point{};
  const DcHandle source = CreateCompatibleDC(dc);
  const GdiHandle oldSource = SelectObject(source, bitmap);
  if (!transparent) {
    BitBlt(dc, x, y, s.cx, s.cy, source, from.x, from.y, kSrcCopy);
  } else {
    const int saved = SaveDC(dc);
    // The mask is white where the bitmap is pure white.
    const DcHandle maskDc = CreateCompatibleDC(dc);
    const GdiHandle mask = CreateBitmap(s.cx, s.cy, 1, 1, nullptr, 0);
    const GdiHandle oldMask = SelectObject(maskDc, mask);
    // In a blit from colour to monochrome, pixels equal to the source's background colour become 1
    // and the others 0; this makes white the transparent colour.
    SetBkColor(source, 0xFFFFFF);
    BitBlt(maskDc, 0, 0, s.cx, s.cy, source, from.x, from.y, kSrcCopy);
    // Whiten the destination under the other pixels, then AND the bitmap in.
    SetTextColor(dc, 0x000000);
    SetBkColor(dc, 0xFFFFFF);
    // The mask is inverted and ORed in, so white mask pixels keep the destination and black ones
    // turn it white. For a bitmap pixel 0x0000FF over 0x123456, the destination becomes 0xFFFFFF
    // and the AND then leaves 0x0000FF. Over a white bitmap pixel, 0x123456 survives both steps.
    BitBlt(dc, x, y, s.cx, s.cy, maskDc, 0, 0, kMergePaint);
    BitBlt(dc, x, y, s.cx, s.cy, source, from.x, from.y, kSrcAnd);
    SelectObject(maskDc, oldMask);
    DeleteObject(mask);
    DeleteDC(maskDc);
    RestoreDC(dc, saved);
  }
  SelectObject(source, oldSource);
  DeleteDC(source);
}

}  // namespace

// The tracker must outlive its installation, as only the pointer is kept; null removes it.
void InstallHoverTracker(const HoverTracker* tracker) { g_hover = tracker; }

// Reads an object's description into a buffer of any alignment. A buffer off a 4-byte boundary is
// filled by way of an aligned copy rounded up to whole words: size 10 takes (10 + 3) / 4 = 3
// words. When the query fails the buffer is zeroed, so callers may read their structure without
// testing the result.
int GetObjectSafe(GdiHandle object, int size, void* buffer) {
  if (buffer == nullptr || size <= 0) return GetObject(object, size, buffer);
  const bool aligned = reinterpret_cast<uintptr_t>(buffer) % 4 == 0;
  std::vector<std::uint32_t> copy(aligned ? 0 : (static_cast<size_t>(size) + 3) / 4);
  void* target = aligned ? buffer : copy.data();
  const int result = GetObject(object, size, target);
  if (result == 0) {
    std::memset(buffer, 0, static_cast<size_t>(size));
  } else if (!aligned) {
    std::memcpy(buffer, target, static_cast<size_t>(size));
  }
  return result;
}

// A failed query leaves the zeroed description, so the size is then 0 by 0.
Size BitmapSize(GdiHandle bitmap) {
  BitmapInfo info;
  GetObjectSafe(bitmap, sizeof info, &info);
  return Size{info.width, info.height};
}

void DrawBitmap(DcHandle dc, int x, int y, GdiHandle bitmap, const Size* size,
                const Point* origin) {
  drawBitmapWith(dc, x, y, bitmap, size, origin, false);
}

void DrawBitmapTransparent(DcHandle dc, int x, int y, GdiHandle bitmap, const Size* size,
                           const Point* origin) {
  drawBitmapWith(dc, x, y, bitmap, size, origin, true);
}

void FillRectWithColor(DcHandle dc, const Rect& rect, ColorRef color) {
  const GdiHandle brush = CreateColorBrush(dc, color);
  FillRectClipped(dc, rect, brush);
  // The brush may be a pattern brush with a bitmap of its own, which DeleteColorBrush deletes too;
  // a plain DeleteObject would leave that bitmap behind.
  DeleteColorBrush(brush);
}

// Here w and h are the total growth, not the growth per side, and an odd unit goes to the left or
// top. With w = 3 the left edge moves out by 2 and the right by 1.
void FillInflatedRect(DcHandle dc, int w, int h, GdiHandle brush, int left, int top, int right,
                      int bottom) {
  FillRectClipped(dc, Rect{left + w / 2 - w, top + h / 2 - h, right + w / 2, bottom + h / 2},
                  brush);
}

// Returns 1 only after a full redraw, when the caller still has to draw the content; 0 means it is
// already in place or nothing was drawn. The record's area is shrunk in place to what the frame
// leaves.
int DrawButtonFrame3D(DrawItemInfo* record, bool keepFace) {
  if (record == nullptr) return 0;
  const DcHandle dc = record->dc;
  const int bx = UiMetric(kSmCxBorder), by = UiMetric(kSmCyBorder);
  const bool tracked = g_hover != nullptr && g_hover->isTracked(record->item);
  uint32_t action = record->itemAction;
  if (action == 0) {
    // With no action given, an untracked button has nothing to do, but a tracked one is redrawn in
    // full, since hovering may have changed its look.
    if (!tracked) return 0;
    action = kOdaDrawEntire;
  }
  const bool flat = tracked && g_hover->hovered() != record->item;
  const bool selected = (record->itemState & kOdsSelected) != 0;
  const bool focused = (record->itemState & kOdsFocus) != 0;
  const bool entire = (action & kOdaDrawEntire) != 0;
  const GdiHandle face = GetButtonFaceBrush();
  Rect& r = record->area;
  // When only the selection changes, the content is moved by one border width, down and right when
  // pressed and back when released, instead of being drawn again.
  if ((action & kOdaSelect) != 0 && !entire) {
    scrollArea(dc, r, selected ? bx : -bx, selected ? by : -by);
  }
  const GdiHandle frame = flat ? face : GetWindowFrameBrush();
  fillEdges(dc, &r, focused ? 2 * bx : bx, focused ? 2 * by : by, frame, frame);
  if (selected) {
    const GdiHandle shadow = flat ? face : GetButtonShadowBrush();
    FillRect(dc, Rect{r.left, r.top, r.right, r.top + by}, shadow);
    FillRect(dc, Rect{r.left, r.top, r.left + bx, r.bottom}, shadow);
    r.left += bx;
    r.top += by;
  }
  const GdiHandle light = selected || flat ? face : GetButtonHighlightBrush();
  const GdiHandle dark = selected || flat ? face : GetButtonShadowBrush();
  // A pressed button needs one ring fewer because the shadow strips above already took a unit at
  // the left and top.
  for (int ring = selected ? 1 : 2; ring > 0; --ring) fillEdges(dc, &r, bx, by, light, dark);
  // Makes up for the narrower frame, so focus does not shift the content. With borders of 1, an
  // unpressed button is inset by 2 + 2 = 4 when focused and by 1 + 2 + 1 = 4 when not.
  if (!focused) fillEdges(dc, &r, bx, by, face, face);
  if (!entire) return 0;
  if (!keepFace) FillRect(dc, r, face);
  // The colour is left set in dc for the caller's text.
  if ((record->itemState & kOdsDisabled) != 0) SetTextColor(dc, GetSysColor(kColorBtnShadow));
  return 1;
}

void DrawHatchedFrame(const Rect& rect, DcHandle dc, int kind, int width) {
  static constexpr uint8_t kRows[8] = {0x11, 0x22, 0x44, 0x88, 0x11, 0x22, 0x44, 0x88};
  uint8_t bits[16] = {};
  // Rows of a bitmap passed to CreateBitmap are padded to 16 bits, so each 8-pixel row fills the
  // first byte of a pair.
  for (int y = 0; y < 8; ++y) bits[2 * y] = kRows[y];
  const GdiHandle pattern = CreateBitmap(8, 8, 1, 1, bits, sizeof bits);
  const GdiHandle brush = CreatePatternBrush(pattern);
  const GdiHandle oldBrush = SelectObject(dc, brush);
  // A monochrome pattern shows its 0 bits in the text colour and its 1 bits in the background
  // colour. ANDed with the destination, white keeps the pixel and black blackens it.
  const ColorRef oldText = SetTextColor(dc, 0xFFFFFF);
  const ColorRef oldBack = SetBkColor(dc, 0x000000);
  Rect r = rect;
  // Kind 3 grows the rectangle so that the frame lies outside it except for one pixel. With width
  // 4, a left edge at 10 moves to 7 and the strip covers 7 to 10.
  if (kind == 3)
    r = Rect{r.left - (width - 1), r.top - (width - 1), r.right + (width - 1),
             r.bottom + (width - 1)};
  if (kind == 1) {
    PatBlt(dc, r.left, r.top, r.width(), r.height(), kRopDPa);
  } else {
    PatBlt(dc, r.left, r.top, r.width(), width, kRopDPa);
    PatBlt(dc, r.left, r.bottom - width, r.width(), width, kRopDPa);
    // The side strips start below the top strip and end above the bottom one, so the corners are
    // not painted twice.
    PatBlt(dc, r.left, r.top + width, width, r.height() - 2 * width, kRopDPa);
    PatBlt(dc, r.right - width, r.top + width, width, r.height() - 2 * width, kRopDPa);
  }
  SetBkColor(dc, oldBack);
  SetTextColor(dc, oldText);
  SelectObject(dc, oldBrush);
  DeleteObject(brush);
  DeleteObject(pattern);
}

ColorRef BlendColors(ColorRef color1, ColorRef color2, int n, int d) {
  // The two early returns also protect the division: past them 1 <= n < d, so d is at least 2 and
  // both weights are positive. The masks drop the top byte.
  if (n < 1) return color1 & 0xFFFFFF;
  if (n >= d) return color2 & 0xFFFFFF;
  // Callers rely on this weighting between the ends: n parts of colour1
  // and d - n of colour2 (black and white at 1 of 4 give 191).
  auto mix = [n, d](int a, int b) { return (a * n + b * (d - n)) / d; };
  return Rgb(mix(RedOf(color1), RedOf(color2)), mix(GreenOf(color1), GreenOf(color2)),
             mix(BlueOf(color1), BlueOf(color2)));
}

}  // namespace norvane
