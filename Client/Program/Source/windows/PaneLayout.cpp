/*
 * Arranges the panes inside a record window: it works out how many record faces go on a page and
 * where the split line runs, then positions the page scroll bar, the back pane and the front pane.
 * LayoutPanes drives the private helpers in a fixed order: slot count and split decide whether the
 * page scroll bar exists, its width narrows the front pane, and the pane's resulting client size
 * sets the scroll ranges. The results are kept in PerWindow, while a pane's scroll origin lives in
 * its window's extra bytes, horizontal at 0 and vertical at 4.
 */
#include "Client/Program/Source/windows/PaneLayout.h"

#include <algorithm>
#include <cstdlib>

#include "Client/Program/Source/formats/FontSet.h"
#include "Client/Program/Source/formats/Format.h"
#include "Client/Program/Source/windows/MessagePane.h"
#include "Client/Program/Source/windows/PageGeometry.h"
#include "Client/Program/Source/windows/RecordWindowUpdates.h"
#include "Platform/core/Window.h"
#include "Platform/ui/Mdi.h"
#include "Platform/ui/SystemMetrics.h"
#include "Platform/ui/UiWindow.h"
#include "Platform/ui/WindowScrollBars.h"

namespace norvane::windows {
namespace {

constexpr std::uint32_t kRequestSlotsChanged = 0xF40;
constexpr std::uint32_t kRequestFrontRepaint = 0x4;
constexpr std::uint32_t kRequestNcAnd1049 = 0x80002;

bool IsListFormat(const PerWindow* window) {
  return (formats::Format::getStyleFlags(static_cast<const formats::Format*>(window->format)) &
          formats::Format::kListLayoutStyle) != 0;
}

// Sets a pane's position in one direction: clamped into [minimum, maximum],
// the pane's contents moved by the change and its extra bytes updated.
void SetPanePosition(PerWindow* window, WindowHandle pane, int bar, int minimum, int maximum) {
  const int offset = bar == kSbHorz ? 0 : 4;
  const int old = GetWindowLong(pane, offset);
  const int position = std::clamp(old, minimum, maximum);
  SetScrollRange(pane, bar, minimum, maximum, false);
  if (position != old) {
    // The contents move against the origin: going from 50 back to 30 shifts them by +20, to the
    // right or down.
    ScrollWindow(pane, bar == kSbHorz ? old - position : 0, bar == kSbVert ? old - position : 0);
    FontSet::unrealize(window->fontSet());
    SetWindowLong(pane, offset, position);
  }
  SetScrollPos(pane, bar, position, true);
}

// Step 11: the front pane's scroll bars and ranges.
void LayoutFrontScrolling(PerWindow* window, int kind) {
  const WindowHandle pane = window->hFront;
  Rect client;
  GetClientRect(pane, &client);
  const int n = window->slotCount();
  int hMax = 0;
  int vMax = 0;
  if (window->faceWidth > client.width()) {
    // A face 500 wide in a client of 400 gives a maximum of 101 with one slot and 102 with
    // several.
    hMax = window->faceWidth + (n > 1 ? 2 : 1) - client.width();
  }
  // With several slots the page was chosen to fit the height, so the vertical range stays 0 to 0;
  // an unknown face height gives 0 as well.
  if (n == 1 || window->faceHeight == 0) vMax = std::max(0, window->faceHeight - client.height());
  int hMin = 0;
  int vMin = 0;
  window->hOverflow = false;
  window->vOverflow = false;
  // A rescroll must not move the page, so the range is stretched to take in the present origin and
  // the clamp in SetPanePosition leaves it alone. With a maximum of 70 and an origin of 90 the
  // range becomes 0 to 90 and vOverflow is set; the other kinds pull the origin back to 70.
  if (kind == kLayoutRescroll) {
    const Point origin = ScrollOrigin(pane);
    const int x = origin.x;
    const int y = origin.y;
    if (x < hMin || x > hMax) window->hOverflow = true;
    if (y < vMin || y > vMax) window->vOverflow = true;
    hMin = std::min(hMin, x);
    hMax = std::max(hMax, x);
    vMin = std::min(vMin, y);
    vMax = std::max(vMax, y);
  }
  SetPanePosition(window, pane, kSbHorz, hMin, hMax);
  SetPanePosition(window, pane, kSbVert, vMin, vMax);
  window->hMin = hMin;
  window->hMax = hMax;
  window->vMin = vMin;
  window->vMax = vMax;
}

// Step 9: back pane and front pane rectangles.
void PlacePanes(PerWindow* window, const Rect& area) {
  const int frameWidth = 1;
  const int border = GetSystemMetrics(kSmCyBorder);
  if (window->extraTextOnly) {
    MoveWindow(window->hBack, area.left - frameWidth, area.top - border,
               area.width() + 2 * frameWidth, area.height() + 2 * border, true);
    ShowWindow(window->hBack, kSwShowNa);
    ShowWindow(window->hFront, kSwHide);
    return;
  }
  int frontBottom = area.bottom;
  if (window->splitY > 0) {
    frontBottom = area.top + window->splitY;
    MoveWindow(window->hBack, area.left - frameWidth, frontBottom, area.width() + 2 * frameWidth,
               area.bottom - frontBottom + border, true);
    ShowWindow(window->hBack, kSwShowNa);
  } else {
    ShowWindow(window->hBack, kSwHide);
  }
  MoveWindow(window->hFront, area.left, area.top, area.width(), frontBottom - area.top, false);
  ShowWindow(window->hFront, kSwShowNa);
}

// Step 10: the page scroll bar exists only for a page of several records
// in the whole client area. Returns its width.
int LayoutPageScrollBar(PerWindow* window, const Rect& client) {
  WindowHandle bar = GetDlgItem(window->window, kPageScrollBarId);
  const bool wanted = window->slotCount() > 1 && window->splitY == 0 && !window->extraTextOnly;
  if (!wanted) {
    if (bar != 0) DestroyWindow(bar);
    return 0;
  }
  const int width = GetSystemMetrics(kSmCxVScroll);
  if (bar == 0) {
    constexpr std::uint32_t kSbsVert = 0x0001;
    bar = CreateWindowEx(0, "ScrollBar", "", kWsChild | kWsVisible | kSbsVert, client.right - width,
                         0, width, client.height(), window->window, kPageScrollBarId, nullptr);
    if (bar == 0) return 0;
    // The range is set once at creation; a later layout goes through MoveWindow and keeps the
    // thumb where it is.
    SendMessage(bar, kSbmSetRange, 0, kPageScrollRange);
  } else {
    MoveWindow(bar, client.right - width, 0, width, client.height(), true);
  }
  return width;
}

// The margins as they stand in a maximised window: the frame's borders
// added, the top margin not below 0.
Rect MaximisedMargins(const Rect& margins) {
  const int x = GetSystemMetrics(kSmCxFrame);
  const int y = GetSystemMetrics(kSmCyFrame);
  return Rect{margins.left + x, std::max(0, margins.top + y), margins.right + x,
              margins.bottom + y};
}

// The client area (into client) less the automation margins.
Rect RecordArea(const PerWindow* window, Rect* client) {
  GetClientRect(window->window, client);
  const Rect& m = window->areaMargins;
  return Rect{client->left + m.left, client->top + m.top, client->right - m.right,
              client->bottom - m.bottom};
}

// Step 5: a window too small for its face is moved and sized to hold it
// around its old centre, kept inside the MDI client, when the face fits
// there at all. Not while maximised (or minimised), before the front pane
// was laid out or while the back pane fills the window.
void FitWindowToFace(PerWindow* window) {
  const bool sized =
      (GetWindowLongPtr(window->window, kGwlStyle) & (kWsMaximize | kWsMinimize)) != 0;
  if (sized || !window->frontReady || window->extraTextOnly) return;
  Rect placed;
  Rect client;
  Rect parent;
  if (!GetChildRect(window->window, &placed) || !GetClientRect(window->window, &client) ||
      !GetClientRect(GetParent(window->window), &parent)) {
    return;
  }
  const Rect& margins = window->areaMargins;
  // The part below the split line counts as needed height, so the back pane is not squeezed: a
  // client of 400 split at 300 adds 100.
  const int backHeight = window->splitY > 0 ? std::max(0, client.height() - window->splitY) : 0;
  const int neededWidth = window->faceWidth + margins.left + margins.right;
  const int neededHeight = window->faceHeight + margins.top + margins.bottom + backHeight;
  if (client.width() >= neededWidth && client.height() >= neededHeight) return;
  // placed less client is the window's own frame. A client 600 wide in a window of 616 that needs
  // 700 gives a width of 716.
  const int width = std::max(client.width(), neededWidth) + placed.width() - client.width();
  const int height = std::max(client.height(), neededHeight) + placed.height() - client.height();
  // This check also keeps the upper bounds of the clamps below at 0 or more, which std::clamp
  // needs.
  if (width > parent.width() || height > parent.height()) return;
  const int centreX = placed.left + placed.width() / 2;
  const int centreY = placed.top + placed.height() / 2;
  const int left = std::clamp(centreX - width / 2, 0, parent.width() - width);
  const int top = std::clamp(centreY - height / 2, 0, parent.height() - height);
  MoveWindow(window->window, left, top, width, height, true);
}

}  // namespace

bool SetAreaMargins(PerWindow* window, int mode, const Rect& margins) {
  if (window == nullptr) return false;
  if (margins.left < 0 || margins.top < 0 || margins.right < 0 || margins.bottom < 0) return false;
  Rect client;
  GetClientRect(window->window, &client);
  if (margins.left + margins.right >= client.width() ||
      margins.top + margins.bottom >= client.height()) {
    return false;
  }
  if (mode == 1) return true;
  window->areaMargins = margins;
  // The rescroll kind keeps the origin the pane is scrolled to, even where the new range would not
  // reach it.
  LayoutPanes(window, kLayoutRescroll);
  return true;
}

bool GetAreaMargins(PerWindow* window, int mode, Rect* margins) {
  if (window == nullptr) return false;
  *margins = mode == 1 ? MaximisedMargins(window->areaMargins) : window->areaMargins;
  return true;
}

// Zero is handled apart because calloc(1, 0) may return a non-null pointer. The caller releases
// the block with std::free.
void* AllocZeroed(std::size_t n) { return n != 0 ? std::calloc(1, n) : nullptr; }

std::uint32_t PageScrollMessage(std::uint32_t code) {
  switch (code) {
    // In Windows the left and right codes have the same values as up and down, so these cases
    // serve the vertical bar.
    case kSbLineLeft:
      return 1064;
    case kSbPageLeft:
      return 1065;
    case kSbThumbPosition:
      return 1066;
    case kSbPageRight:
      return 1067;
    case kSbLineRight:
      return 1068;
    default:
      return 0;
  }
}

int RecordsPerPage(int room, int faceHeight, int topMarginPixels, bool listFormat, bool split) {
  if (split || listFormat || faceHeight <= 0) return 1;
  // n faces need n times this pitch plus one top margin. A face of 100 without a margin has a
  // pitch of 101: 303 pixels hold three, while 302 hold two, which counts as 1.
  const int each = faceHeight + 1 - topMarginPixels;
  if (each <= 0) return 1;
  const int count = (room - topMarginPixels) / each;
  return count < 3 ? 1 : count;
}

int FitSplit(int splitY, int faceHeight, int clientHeight, int lineHeight, int pageHeight) {
  // A client of 400 with a line of 16 caps the split at 384, or at the page height when that is
  // known and smaller. The outer max keeps the cap positive in a tiny client.
  const int limit =
      std::max(1, std::min(clientHeight - lineHeight, pageHeight > 0 ? pageHeight : clientHeight));
  const int shift = GetSystemMetrics(kSmCyHScroll) - GetSystemMetrics(kSmCyBorder);
  // The first candidate that holds the face wins. With a shift of 16, a split of 100 and a face of
  // 110, 100 fails and 116 is returned.
  for (int candidate : {splitY, splitY + shift, splitY - shift}) {
    const int y = std::min(candidate, limit);
    if (y > 0 && faceHeight <= y) return y;
  }
  return 0;
}

void FollowFaceHeight(PerWindow* window, WindowHandle pane, int faceHeight) {
  Rect client;
  GetClientRect(pane, &client);
  const intptr_t style = GetWindowLongPtr(pane, kGwlStyle);
  int max = faceHeight - client.height();
  if ((style & kWsHScroll) != 0) {
    max += GetSystemMetrics(kSmCyHScroll) - GetSystemMetrics(kSmCyBorder);
  }
  max = std::max(0, max);
  int currentMin = 0;
  int current = 0;
  if ((style & kWsVScroll) != 0) GetScrollRange(pane, kSbVert, &currentMin, &current);
  if (max != current) {
    // A range of 0 to 0 would make Windows hide the bar; -1 to 0 keeps it in place to be shown
    // disabled.
    SetScrollRange(pane, kSbVert, max == 0 ? -1 : 0, max, true);
    if (max == 0) {
      EnableScrollBar(pane, kSbVert, false);
      PostLocalMessage(pane, kMsgNcPaint, 0, 0);
    } else if (current == 0) {
      EnableScrollBar(pane, kSbVert, true);
      SetWindowLong(pane, 4, 0);
      window->repaintAll = true;
    }
  }
  // Checked even when the range did not change. An origin of 150 with a new maximum of 0 moves the
  // contents down by 150.
  const int origin = GetWindowLong(pane, 4);
  if (origin > max) {
    SetWindowLong(pane, 4, max);
    SetScrollPos(pane, kSbVert, max, true);
    window->repaintAll = true;
    ScrollWindow(pane, 0, origin - max);
    FontSet::unrealize(window->fontSet());
  }
}

void LayoutPanes(PerWindow* window, int kind) {
  if (window == nullptr) return;
  window->repaintAll = true;
  if (window->faceWidth == 0) return;
  // Above 0 while this function moves windows, and nested calls add up. A return placed before the
  // matching decrement would leave it raised.
  ++window->layoutDepth;
  Rect client;
  Rect area = RecordArea(window, &client);
  // A resize that moved the top edge keeps the split line where it was on
  // the screen.
  if (kind == kLayoutTopMoved && window->splitY > 0) {
    Rect placed;
    if (GetChildRect(window->window, &placed)) {
      // With splitY 200 and a top edge moved from 100 to 80 the split becomes 220, as the client
      // now starts 20 higher.
      window->splitY = std::max(1, window->splitY + window->frameRect.top - placed.top);
    }
  }
  if (kind == kLayoutSizeChanged && !window->frontReady) kind = kLayoutComplete;
  const int line = FontSet::metric(window->fontSet(), 0);
  // -1 asks for the lowest split, one line above the client's bottom. It is resolved before
  // FitWindowToFace, which counts a split just when it is positive.
  if (window->splitY == -1) window->splitY = std::max(1, client.height() - line);
  if (kind == kLayoutComplete) {
    for (int i = 0; i < window->slotCount(); ++i) window->slot(i)->displayState.clear();
    FitWindowToFace(window);
    area = RecordArea(window, &client);
  }
  // Records per page.
  const bool wide = window->faceWidth > area.width();
  const int room = area.height() - (wide ? GetSystemMetrics(kSmCyHScroll) : 0);
  // Uses the split before FitSplit changes it. The count still holds, because a split that drops
  // to 0 there turns extraTextOnly on, which also means one record per page.
  const int perPage = RecordsPerPage(room, window->faceHeight, 0, IsListFormat(window),
                                     window->splitY != 0 || window->extraTextOnly);
  // The split line.
  if (window->splitY > 0 && !window->extraTextOnly) {
    window->splitY =
        FitSplit(window->splitY, window->faceHeight, area.height(), line, window->pageHeight);
    if (window->splitY == 0) window->extraTextOnly = true;
  }
  if (perPage != window->slotCount()) {
    // Worked out before setSlotCount replaces the old count. Going from 3 to 5 slots is not
    // single; going from 3 to 1 or back is.
    const bool single = perPage == 1 || window->slotCount() == 1;
    window->setSlotCount(perPage);
    window->pageFirst = -1;
    RequestUpdate(window, kRequestSlotsChanged);
    if (single) {
      InvalidateRect(window->hFront, nullptr, true);
      window->pageState = -1;
    }
  }
  Rect before;
  GetClientRect(window->hFront, &before);
  const bool wasHidden = !IsWindowVisible(window->hFront);
  // The bar lies at the client's right edge, so margin and bar overlap and the larger one counts:
  // in a client of 400 a margin of 10 and a bar of 17 give 383, a margin of 30 gives 370.
  area.right = std::min(area.right, client.right - LayoutPageScrollBar(window, client));
  PlacePanes(window, area);
  LayoutFrontScrolling(window, kind);
  window->frontReady = true;
  window->backReady = true;
  UpdateMessagePane(window);
  --window->layoutDepth;
  RequestUpdate(window, kRequestNcAnd1049);
  Rect after;
  GetClientRect(window->hFront, &after);
  if (after.width() != before.width() || wasHidden || kind == kLayoutComplete) {
    InvalidateRect(window->hFront, nullptr, true);
    RequestUpdate(window, kRequestFrontRepaint);
  }
}

}  // namespace norvane::windows
