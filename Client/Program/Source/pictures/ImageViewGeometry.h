#pragma once
// The image view's geometry without a window: where the picture lies in
// the client area, which scroll bars it needs and their ranges, the line
// and page steps, where a scroll request lands, the rectangle a drag's
// point stays in, and the mouse wheel's running sum.

#include <cstdint>

#include "Client/Program/Source/pictures/ImageZoom.h"
#include "Platform/ui/UiMessages.h"

namespace norvane {

struct ImageViewLayout {
  Size display;             // the picture on screen
  Size client;              // the area left beside the bars
  bool horizontal = false;  // a horizontal scroll bar is shown
  bool vertical = false;
  int rangeX = 0;  // the bars' maxima (0 without a bar)
  int rangeY = 0;
  int offsetX = 0;  // the picture's place in a direction without a bar
  int offsetY = 0;
};

// The layout for an area (the client area with any bars shown now) and
// the scroll bars' sizes (vertical bar's width, horizontal bar's height).
ImageViewLayout LayOutImageView(const ImageZoom& zoom, const PictureMeasure* picture, int dpiX,
                                int dpiY, Size area, int barWidth, int barHeight);

// The line steps from the scroll-bar metrics and the page step of a
// client size.
int HorizontalLineStep(int verticalBarWidth);
int VerticalLineStep(int horizontalBarHeight);
int PageStep(int clientSize);

// Scroll requests (the scroll bars' codes).
inline constexpr int kScrollLineBack = 0;
inline constexpr int kScrollLineForward = 1;
inline constexpr int kScrollPageBack = 2;
inline constexpr int kScrollPageForward = 3;
inline constexpr int kScrollThumbTrack = 4;
inline constexpr int kScrollThumbPosition = 5;
inline constexpr int kScrollToStart = 6;
inline constexpr int kScrollToEnd = 7;
inline constexpr int kScrollEnd = 8;

// The position a request moves to from position, clamped into
// 0..maximum; count repeats a line step, thumb is the thumb's position.
int ScrollTarget(int request, int position, int maximum, int lineStep, int pageStep, int thumb,
                 int count = 1);

// The rectangle a drag that starts at anchor may move in, with the scroll
// positions and maxima given: the picture can follow it no further
// (right and bottom exclusive).
Rect DragBounds(Point anchor, Point position, Point maximum);
Point ClampToRect(Point point, const Rect& rect);

// The mouse wheel's running sum: restarted when Ctrl or Shift change.
struct WheelSum {
  int sum = 0;
  std::uint32_t keys = 0;  // kWheelControl and kWheelShift at the last notch
};
struct WheelAction {
  int zoomOut = 0;  // steps (Ctrl and the wheel forward)
  int zoomIn = 0;
  int lines = 0;  // lines back (negative: forward)
  bool horizontal = false;
};
inline constexpr std::uint32_t kWheelControl = 0x0008;
inline constexpr std::uint32_t kWheelShift = 0x0004;
WheelAction AddWheelDelta(WheelSum* sum, int delta, std::uint32_t keys, bool canScrollVertically);

}  // namespace norvane
