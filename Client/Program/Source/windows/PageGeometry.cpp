/*
 * Turns the size and layout flags of a record window into slot positions on its page, and maps
 * points and rectangles between the screen, the panes and the slots. PageGeometryOf takes a
 * snapshot of the window, and PageSlotAt and PageSlotRect work on that snapshot alone, in page
 * coordinates that ignore scrolling. The PerWindow methods add or take off the scroll origin
 * around them, and the functions that start from a window handle look up the PerWindow and pass
 * the work on. A returned handle names the window in whose client coordinates the rectangle is
 * given.
 */
#include "Client/Program/Source/windows/PageGeometry.h"

#include <algorithm>

#include "Client/Program/Source/formats/FaceHitTesting.h"
#include "Client/Program/Source/formats/FontSet.h"
#include "Client/Program/Source/formats/Format.h"
#include "Client/Program/Source/search/Levels.h"
#include "Client/Program/Source/search/Scan.h"
#include "Client/Program/Source/windows/RecordPanes.h"
#include "Platform/core/Window.h"
#include "Platform/ui/SystemMetrics.h"
#include "Platform/ui/UiWindow.h"

namespace norvane::windows {

Point ScrollOrigin(WindowHandle pane) {
  return Point{GetWindowLong(pane, 0), GetWindowLong(pane, 4)};
}

namespace {

// The right and bottom edges count as outside, so an empty client area contains no point.
bool InClient(WindowHandle window, Point point) {
  Rect client;
  if (!GetClientRect(window, &client)) return false;
  return point.x >= client.left && point.x < client.right && point.y >= client.top &&
         point.y < client.bottom;
}

// The screen point in window's client coordinates plus its scroll origin;
// inside tells whether it lies in the client area.
Point ToScrolledClient(WindowHandle window, Point screen, bool* inside) {
  Point point = screen;
  MapWindowPoints(0, window, &point, 1);
  *inside = InClient(window, point);
  // The client test comes before the scroll origin is added, because the client rectangle knows
  // nothing of scrolling. In a pane scrolled down by 300, client y 50 is inside and comes back as
  // 350.
  const Point origin = ScrollOrigin(window);
  return Point{point.x + origin.x, point.y + origin.y};
}

}  // namespace

PageGeometry PageGeometryOf(const PerWindow* window) {
  PageGeometry page;
  // A window without slots counts as a page of one face, so slotCount can be used as a divisor.
  page.slotCount = std::max(1, window->slotCount());
  page.lineHeight = FontSet::metric(window->fontSet(), 0);
  const int barHeight = GetSystemMetrics(kSmCyHScroll);
  page.faceWidth = window->faceWidth != 0 ? window->faceWidth : 132 * barHeight;
  page.faceHeight = window->faceHeight != 0 ? window->faceHeight : 80 * barHeight;
  if (page.slotCount >= 2) {
    // The style says how many text lines neighbouring faces share. With a face height of 100 and a
    // line height of 16 the pitch is 101 for style 0, 84 for style 1 and 69 for style 2.
    const int style = LayoutStyle(window->layoutFlags);
    page.gap = page.lineHeight * style;
    page.separator = style == 1 ? 0 : 1;
    page.headingTop = window->pageHeight != 0
                          ? window->pageHeight - page.lineHeight * HeadingLines(window->layoutFlags)
                          : 0;
  }
  return page;
}

int PageSlotAt(const PageGeometry& page, std::int32_t pageStart, std::int32_t recordCount, int* y) {
  int slot = 0;
  if (page.slotCount >= 2) {
    *y -= page.headingTop;
    const int pitch = page.pitch();
    // Half the gap is taken off so that the border between two slots falls in the middle of the
    // rows they share. With gap 16 and pitch 84, y 180 gives slot 2 and becomes 12, while y 175
    // gives slot 1 and becomes 91. A point in the heading gives slot 0 and a negative y.
    if (pitch != 0) slot = std::max(0, (*y - page.gap / 2) / pitch);
    *y -= pitch * slot;
  }
  // By now y has been changed, also when the answer is -1.
  if (slot >= page.slotCount || pageStart + slot >= recordCount) return -1;
  return slot;
}

Rect PageSlotRect(const PageGeometry& page, int slot) {
  if (page.slotCount < 2) return Rect{0, 0, page.faceWidth, page.faceHeight};
  // With a gap the pitch is smaller than the face height, so the rectangles of neighbouring slots
  // overlap.
  const int top = page.headingTop + page.separator + slot * page.pitch();
  return Rect{1, top, page.faceWidth + 1, top + page.faceHeight + page.separator};
}

std::int32_t SelectionRecordCount(const PerWindow* window) {
  Scan* scan = window->currentLevel != nullptr ? window->currentLevel->records : nullptr;
  return static_cast<std::int32_t>(Scan::count(scan)) + (window->newRecord != nullptr ? 1 : 0);
}

// The point comes in as a screen point. Past the early exits it is overwritten with scrolled
// client coordinates of the window it was tested against, so a caller that still needs the screen
// point must keep a copy.
int PerWindow::slotAtPoint(PerWindow* window, Point* point, bool* inside) {
  *inside = false;
  if (window == nullptr || (window->viewFlags & kViewNotInitialised) != 0) return -1;
  const std::int32_t count = SelectionRecordCount(window);
  if (count <= 0) return -1;
  const WindowHandle record = window->window;
  if (window->extraTextOnly) {
    *point = ToScrolledClient(record, *point, inside);
    return *inside ? window->currentSlotIndex() : -1;
  }
  if (window->splitY == 0) {
    *point = ToScrolledClient(window->hFront, *point, inside);
    // browsePosition belongs to the current slot, so position 7 shown in slot 2 means that the
    // page starts at 5.
    const std::int32_t pageStart = window->browsePosition - window->currentSlotIndex();
    const int slot = PageSlotAt(PageGeometryOf(window), pageStart, count, &point->y);
    return *inside ? slot : -1;
  }
  Rect front;
  GetWindowRect(window->hFront, &front);
  // Both values are still screen coordinates, so this comparison has to come before the point is
  // converted.
  if (point->y < front.top) {
    *point = ToScrolledClient(window->hFront, *point, inside);
    return window->currentSlotIndex();
  }
  *point = ToScrolledClient(record, *point, inside);
  return *inside ? window->currentSlotIndex() : -1;
}

// With whole set, the slot number is not looked at and the rectangle is that of the record window
// itself.
WindowHandle PerWindow::slotRect(PerWindow* window, int slot, bool whole, Rect* rect) {
  if (whole) {
    GetClientRect(window->window, rect);
    return window->window;
  }
  *rect = PageSlotRect(PageGeometryOf(window), slot);
  const Point origin = ScrollOrigin(window->hFront);
  rect->left -= origin.x;
  rect->right -= origin.x;
  rect->top -= origin.y;
  rect->bottom -= origin.y;
  return window->hFront;
}

WindowHandle PerWindow::getFieldRect(PerWindow* window, int slot, int field, Rect* rect) {
  const WindowHandle pane = slotRect(window, slot, false, rect);
  if (field <= 0) return pane;
  const auto* format = LayoutOf(window);
  Rect inFace;
  // The slot's width is read from rect before rect is overwritten. When no field rectangle is
  // found, the result is empty but the pane is still returned.
  if (!formats::FieldRectOnFace(window->fontSet(), format, field, &inFace, rect->width())) {
    *rect = Rect{};
    return pane;
  }
  *rect = Rect{rect->left + inFace.left, rect->top + inFace.top, rect->left + inFace.right,
               rect->top + inFace.bottom};
  return pane;
}

WindowHandle RecordWindowGetFieldRect(WindowHandle window, int slot, int field, Rect* rect) {
  PerWindow* data = PerWindow::fromWindow(window);
  if (data == nullptr) {
    *rect = Rect{};
    return 0;
  }
  return PerWindow::getFieldRect(data, slot, field, rect);
}

WindowHandle RecordWindowGetButtonRect(WindowHandle window, int slot, int button, Rect* rect) {
  PerWindow* data = PerWindow::fromWindow(window);
  *rect = Rect{};
  if (data == nullptr) return 0;
  Rect slotArea;
  // The slot goes into a rectangle of its own, so that rect stays empty when the button is not
  // found.
  const WindowHandle pane = PerWindow::slotRect(data, slot, false, &slotArea);
  const auto* format = LayoutOf(data);
  Rect inFace;
  if (formats::PictureItemRect(data->fontSet(), PerWindow::layoutListItem(data), format, button,
                               &inFace)) {
    *rect = Rect{slotArea.left + inFace.left, slotArea.top + inFace.top,
                 slotArea.left + inFace.right, slotArea.top + inFace.bottom};
  }
  return pane;
}

int RecordWindowHitTest(WindowHandle window, Point* point, bool* inside) {
  *inside = false;
  PerWindow* data = PerWindow::fromWindow(window);
  return data != nullptr ? PerWindow::slotAtPoint(data, point, inside) : -1;
}

WindowHandle RecordWindowGetSlotRect(WindowHandle window, int slot, bool whole, Rect* rect) {
  PerWindow* data = PerWindow::fromWindow(window);
  if (data == nullptr) {
    *rect = Rect{};
    return 0;
  }
  return PerWindow::slotRect(data, slot, whole, rect);
}

namespace {

// What a slot point is measured from: the back pane's origin less its
// scroll origin, or the slot rectangle's top left in the front pane; both
// on the screen.
bool SlotOrigin(WindowHandle window, int slot, bool backPane, Point* origin) {
  PerWindow* data = PerWindow::fromWindow(window);
  if (data == nullptr) return false;
  if (backPane) {
    // Scrolling moves the content's origin up and left of the client corner. A back pane at screen
    // y 100, scrolled down by 40, has its origin at 60, so screen y 110 becomes 50.
    const Point scroll = ScrollOrigin(data->hBack);
    *origin = Point{-scroll.x, -scroll.y};
    MapWindowPoints(data->hBack, 0, origin, 1);
    return true;
  }
  Rect rect;
  const WindowHandle pane = PerWindow::slotRect(data, slot, false, &rect);
  *origin = Point{rect.left, rect.top};
  MapWindowPoints(pane, 0, origin, 1);
  return true;
}

}  // namespace

bool ScreenToSlotPoint(WindowHandle window, int slot, bool backPane, Point* point) {
  Point origin;
  if (!SlotOrigin(window, slot, backPane, &origin)) return false;
  point->x -= origin.x;
  point->y -= origin.y;
  return true;
}

// The result is a screen point, because SlotOrigin gives the origin on the screen.
bool SlotToWindowPoint(WindowHandle window, int slot, bool backPane, Point* point) {
  Point origin;
  if (!SlotOrigin(window, slot, backPane, &origin)) return false;
  point->x += origin.x;
  point->y += origin.y;
  return true;
}

}  // namespace norvane::windows
