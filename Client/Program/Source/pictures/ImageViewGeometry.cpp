/*
 * Works out how a zoomed picture sits in a view, and then the arithmetic of scrolling, dragging
 * and wheel turns over it. The layout's ranges serve as the maxima that scroll targets and drag
 * bounds keep to. The functions hold no state of their own: the wheel's remainder lives in the
 * caller's WheelSum.
 */
#include "Client/Program/Source/pictures/ImageViewGeometry.h"

#include <algorithm>

namespace norvane {

ImageViewLayout LayOutImageView(const ImageZoom& zoom, const PictureMeasure* picture, int dpiX,
                                int dpiY, Size area, int barWidth, int barHeight) {
  ImageViewLayout layout;
  int width = std::max(area.cx, 0);
  int height = std::max(area.cy, 0);
  auto displayAt = [&](int w, int h) {
    // A missing or empty picture counts as 1 x 1, so ScaleOfPicture is not asked about it.
    if (picture == nullptr || picture->width <= 0 || picture->height <= 0) return Size{1, 1};
    return DisplaySize(*picture, ScaleOfPicture(zoom, *picture, dpiX, dpiY, w, h));
  };
  Size display = displayAt(width, height);
  if (zoom.denominator >= zoom.numerator) {
    // A fit that overflows the other way makes room for that bar.
    if (zoom.fitMode == kFitWidth && display.cy > height) {
      // Fitted to the full width, the picture would be wider than the space beside the vertical
      // bar and would need a horizontal bar as well.
      display = displayAt(width - barWidth, height);
    } else if (zoom.fitMode == kFitHeight && display.cx > width) {
      display = displayAt(width, height - barHeight);
    }
  }
  if (display.cx > width) {
    layout.horizontal = true;
    height -= barHeight;
  }
  if (display.cy > height) {
    layout.vertical = true;
    width -= barWidth;
  }
  // The vertical bar may have taken the width the picture needed. With 17-pixel bars, a 790 x 700
  // display in 800 x 600 gets the vertical bar, leaving 783, and so the horizontal one too.
  if (!layout.horizontal && display.cx > width) {
    layout.horizontal = true;
    height -= barHeight;
  }
  layout.display = display;
  layout.client = Size{std::max(width, 0), std::max(height, 0)};
  if (layout.horizontal) {
    layout.rangeX = std::max(display.cx - layout.client.cx, 0);
  } else {
    layout.offsetX = (layout.client.cx - display.cx) / 2;
  }
  if (layout.vertical) {
    layout.rangeY = std::max(display.cy - layout.client.cy, 0);
  } else {
    layout.offsetY = (layout.client.cy - display.cy) / 2;
  }
  return layout;
}

int HorizontalLineStep(int verticalBarWidth) { return (2 * verticalBarWidth + 7) & ~7; }

int VerticalLineStep(int horizontalBarHeight) { return 2 * horizontalBarHeight; }

// Two thirds of the client size, rounded up, then up to a multiple of 8: 500 gives 334, then 336.
int PageStep(int clientSize) { return ((2 * clientSize + 2) / 3 + 7) & ~7; }

int ScrollTarget(int request, int position, int maximum, int lineStep, int pageStep, int thumb,
                 int count) {
  int target = position;
  switch (request) {
    case kScrollLineBack:
      target = position - lineStep * count;
      break;
    case kScrollLineForward:
      target = position + lineStep * count;
      break;
    case kScrollPageBack:
      target = position - pageStep;
      break;
    case kScrollPageForward:
      target = position + pageStep;
      break;
    case kScrollThumbTrack:
    case kScrollThumbPosition:
      target = thumb;
      break;
    case kScrollToStart:
      target = 0;
      break;
    case kScrollToEnd:
      target = maximum;
      break;
    default:
      break;
  }
  // kScrollEnd and unknown codes keep the position, yet it is still clamped, which pulls it back
  // after the maximum has shrunk.
  return std::clamp(target, 0, std::max(maximum, 0));
}

// With anchor 300, position 50 and maximum 217, x runs from 133 (scrolled to 217) to 350 (scrolled
// to 0).
Rect DragBounds(Point anchor, Point position, Point maximum) {
  // Moving the point by d scrolls the picture to position - d, which must
  // stay within 0..maximum.
  return Rect{anchor.x + position.x - maximum.x, anchor.y + position.y - maximum.y,
              anchor.x + position.x + 1, anchor.y + position.y + 1};
}

// An empty rectangle yields its left or top edge, as std::clamp needs ordered bounds.
Point ClampToRect(Point point, const Rect& rect) {
  return Point{std::clamp(point.x, rect.left, std::max(rect.right - 1, rect.left)),
               std::clamp(point.y, rect.top, std::max(rect.bottom - 1, rect.top))};
}

WheelAction AddWheelDelta(WheelSum* sum, int delta, std::uint32_t keys, bool canScrollVertically) {
  // Other key bits are masked out so that they cannot restart the sum.
  keys &= kWheelControl | kWheelShift;
  if (keys != sum->keys) {
    sum->sum = 0;
    sum->keys = keys;
  }
  sum->sum += delta;
  WheelAction action;
  if ((keys & kWheelControl) != 0) {
    while (sum->sum >= 120) {
      ++action.zoomOut;
      sum->sum -= 120;
    }
    while (sum->sum <= -120) {
      ++action.zoomIn;
      sum->sum += 120;
    }
    return action;
  }
  action.lines = sum->sum / 120;
  // The remainder keeps its sign: -150 gives -1 line and leaves -30 for the next call.
  sum->sum %= 120;
  action.horizontal = (keys & kWheelShift) != 0 || !canScrollVertically;
  return action;
}

}  // namespace norvane
