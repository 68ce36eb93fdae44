#pragma once
// The drawing objects the client's own painting shares (cursors, bitmaps,
// brushes and pens made once and kept for the process; the caller never
// deletes them), the cache of system metrics the drawing code reads, and
// small drawing operations on them: bitmaps with and without their white
// parts, colour brushes that mix what a display of few colours lacks from
// the colours it has, 3-D button frames, hatched frames and blends.
//
// REQUIRES: the UI thread; nothing here is guarded.

#include <cstdint>

#include "Platform/ui/Bitmaps.h"
#include "Platform/ui/Cursors.h"
#include "Platform/ui/DrawingSurface.h"
#include "Platform/ui/UiMessages.h"

namespace norvane {

// The system metrics table: GetSystemMetrics(i) for i = 0 .. 85, filled on
// first use and again by RefreshUiMetrics.
int UiMetric(int index);
// Deletes the split-bar bitmaps and brushes, the pattern brushes and the
// pens (they are made again with the current colours) and reads the
// metrics again. Called when the system colours or metrics change.
void RefreshUiMetrics();
// Deletes every shared object made so far (the library's end).
void DeleteSharedDrawingObjects();

// Cursors.
CursorHandle GetArrowCursor();
CursorHandle GetWaitCursor();
// Shows the wait cursor for its time.
class WaitCursorScope {
 public:
  WaitCursorScope() : previous_(SetCursor(GetWaitCursor())) {}
  ~WaitCursorScope() { SetCursor(previous_); }
  WaitCursorScope(const WaitCursorScope&) = delete;
  WaitCursorScope& operator=(const WaitCursorScope&) = delete;

 private:
  CursorHandle previous_;
};
CursorHandle GetIBeamCursor();
CursorHandle GetPointingHandCursor();  // a hand with raised index finger
CursorHandle GetOpenHandCursor();
CursorHandle GetGrabCursor();       // a closed, grabbing hand
CursorHandle GetIBeamBoxCursor();   // an I-beam with a small square above its right
CursorHandle GetIBeamWaveCursor();  // an I-beam with a wavy line across its foot

// Bitmaps. The cell of kind k of the system's check boxes: kind 1 the set
// box, kind 2 the set three-state box, other kinds the clear box.
GdiHandle GetCheckMarkBitmap(Size* size);
GdiHandle GetCheckBoxesBitmap(int kind, Point* origin, Size* cell);
// The program's tick boxes, three cells stacked: kind 1 the second, kind 2
// the third, other kinds the first.
GdiHandle GetTickBoxBitmap(int kind, Point* origin, Size* cell);
GdiHandle GetUiBitmap101();
GdiHandle GetUiBitmap102();
GdiHandle GetUiBitmap117();
GdiHandle GetUiBitmap123();
GdiHandle GetUiBitmap126();
GdiHandle GetUiBitmap134();
// Program bitmap 105, two cells stacked, with its width and cell height.
GdiHandle GetSharedCellBitmap(Size* cell);
void DeleteSharedCellBitmap();

// Brushes and pens.
GdiHandle GetWindowFrameBrush();
GdiHandle GetButtonHighlightBrush();
GdiHandle GetButtonShadowBrush();
GdiHandle GetButtonFaceBrush();
GdiHandle GetScrollBarColorBrush();
GdiHandle GetYellowBrush();
GdiHandle GetHatchBrushCross();
GdiHandle GetHatchBrushDiagCross();
GdiHandle GetPatternBrush();   // program bitmap 103
GdiHandle GetPatternBrushA();  // diagonal bands four pixels wide
GdiHandle GetPatternBrushB();  // a vertical band
GdiHandle GetPatternBrushC();  // a horizontal band
GdiHandle GetSplitBarBrushVertical();
GdiHandle GetSplitBarBrushHorizontal();
GdiHandle GetSplitBarBrushHorizontalShadow();
GdiHandle GetSplitBarBrushVerticalDashed();
GdiHandle GetShadowPen();
GdiHandle GetHighlightPen();
GdiHandle GetButtonTextPen();

// GetObject into a buffer of any alignment; a failed GetObject leaves the
// buffer zero-filled. Returns GetObject's result.
int GetObjectSafe(GdiHandle object, int size, void* buffer);
// A bitmap's width and height; 0 x 0 for what is not a bitmap.
Size BitmapSize(GdiHandle bitmap);

// Copies bitmap (whole without a size; from origin, (0, 0) without one) to
// (x, y); the transparent form leaves out the bitmap's pure white pixels.
void DrawBitmap(DcHandle dc, int x, int y, GdiHandle bitmap, const Size* size, const Point* origin);
void DrawBitmapTransparent(DcHandle dc, int x, int y, GdiHandle bitmap, const Size* size,
                           const Point* origin);

// A brush of color for dc (the screen for 0): solid where the device shows
// the colour, else an 8 x 8 pattern of four colours it has that averages
// to it. DeleteColorBrush also deletes the pattern's bitmap; null is fine.
GdiHandle CreateColorBrush(DcHandle dc, ColorRef color);
void DeleteColorBrush(GdiHandle brush);
void FillRectWithColor(DcHandle dc, const Rect& rect, ColorRef color);
// Fills (left + w/2 - w, top + h/2 - h, right + w/2, bottom + h/2), clipped.
void FillInflatedRect(DcHandle dc, int w, int h, GdiHandle brush, int left, int top, int right,
                      int bottom);

// Draws the 3-D frame of an owner-drawn button (focus ring, pressed or
// raised bevels, flat for a hover-tracked button not under the mouse) and
// shrinks record->area to the face left inside. 1 when the face was
// prepared for the caller to draw the content (kOdaDrawEntire), else 0.
int DrawButtonFrame3D(DrawItemInfo* record, bool keepFace);

// Darkens with a diagonal black dot pattern: kind 1 the whole rectangle,
// other kinds a border of width inside it, kind 3 after growing it by
// width - 1.
void DrawHatchedFrame(const Rect& rect, DcHandle dc, int kind, int width);

// n < 1 gives colour1, n >= d colour2; in between each channel is
// (c1 x n + c2 x (d - n)) / d.
ColorRef BlendColors(ColorRef color1, ColorRef color2, int n, int d);

// The mouse-hover tracker of the rendering code: which buttons it tracks
// and which window is under the mouse. Installed by the rendering code;
// until then no button is tracked.
struct HoverTracker {
  bool (*isTracked)(WindowHandle button);
  WindowHandle (*hovered)();
};
void InstallHoverTracker(const HoverTracker* tracker);

}  // namespace norvane
