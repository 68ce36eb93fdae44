/*
 * Turns scroll codes and mouse wheel deltas into movement of a pane, or of the text in one field
 * of it. HandleMouseWheel saves up deltas until they make whole notches, finds the slot under the
 * pointer and offers the notches to the installed field scroller; if that answers -1, the pane
 * itself scrolls by lines. Both axes end in ScrollPane, which reads the old offset from the pane's
 * extra bytes, limits the new one to the scroll bar's range, shifts the picture and stores the
 * result. The wheel remainder and the installed scroller are shared by all panes.
 */
#include "Client/Program/Source/windows/PaneScrolling.h"

#include <algorithm>

#include "Client/Program/Source/formats/FontSet.h"
#include "Client/Program/Source/services/diagnostics/TraceLog.h"
#include "Client/Program/Source/windows/PageGeometry.h"
#include "Client/Program/Source/windows/PrivateMessages.h"
#include "Platform/core/Window.h"
#include "Platform/ui/UiWindow.h"
#include "Platform/ui/WindowScrollBars.h"

namespace norvane::windows {
namespace {

// The system font's average character width and line height.
constexpr int kSystemCharWidth = 8;
constexpr int kSystemLineHeight = 16;
constexpr std::uint32_t kPaneRescroll = 1084;
constexpr std::uint32_t kMsgPaneScrolled = 1049;

int ScrollFieldUnderPoint(PerWindow* window, int notches, int slot, int x, int y, bool horizontal) {
  const int field = WheelFieldAt(window, slot, x, y);
  if (field < 0) return -1;
  return horizontal ? ScrollFieldH(window, notches, slot, field)
                    : ScrollFieldV(window, notches, slot, field);
}
FieldWheelScroller g_fieldScroller = &ScrollFieldUnderPoint;

// False means that nothing was touched: either the code is not one handled here, or the limited
// position equals the old one.
bool ScrollPane(WindowHandle pane, int bar, std::uint32_t code, int position, PerWindow* window,
                int count) {
  Rect client;
  GetClientRect(pane, &client);
  const int size = bar == kSbHorz ? client.width() : client.height();
  const int offset = bar == kSbHorz ? 0 : 4;
  const int old = GetWindowLong(pane, offset);
  int wanted = old;
  switch (code) {
    case kSbLineLeft:
      wanted -= (bar == kSbHorz ? kSystemCharWidth : kSystemLineHeight) * count;
      break;
    case kSbLineRight:
      wanted += (bar == kSbHorz ? kSystemCharWidth : kSystemLineHeight) * count;
      break;
    case kSbPageLeft:
      // A page is two thirds of the client size, rounded up, so part of the old view stays
      // visible: a height of 100 gives 202 / 3 = 67 pixels.
      wanted -= (size * 2 + 2) / 3;
      break;
    case kSbPageRight:
      wanted += (size * 2 + 2) / 3;
      break;
    case kSbThumbPosition:
    case kScrollToPosition:
      wanted = position;
      break;
    default:
      return false;
  }
  int minimum = 0;
  int maximum = 0;
  const std::uint32_t styleBit = bar == kSbHorz ? kWsHScroll : kWsVScroll;
  // Without the bar's style bit the maximum stays 0, so the only position such a pane can move to
  // is 0.
  if ((GetWindowLongPtr(pane, kGwlStyle) & styleBit) != 0) {
    GetScrollRange(pane, bar, &minimum, &maximum);
  }
  // The inner max keeps the upper bound from falling below 0, since std::clamp needs ordered
  // bounds.
  const int next = std::clamp(wanted, 0, std::max(0, maximum));
  if (next == old) return false;
  // The picture moves against the position: going down from 32 to 48 shifts it by 32 - 48 = -16,
  // which is upwards.
  ScrollWindow(pane, bar == kSbHorz ? old - next : 0, bar == kSbVert ? old - next : 0);
  if (window != nullptr) FontSet::unrealize(window->fontSet());
  SetWindowLong(pane, offset, next);
  SetScrollPos(pane, bar, next, true);
  // The bar's range and the window's computed maximum are separate values, so the new position is
  // checked against the latter before the front pane is told. The message is posted, not sent, so
  // it is handled after this scroll has finished.
  if (window != nullptr && pane == window->hFront) {
    const int computedMax = bar == kSbHorz ? window->hMax : window->vMax;
    const bool overflowed = bar == kSbHorz ? window->hOverflow : window->vOverflow;
    if (overflowed && next >= 0 && next <= computedMax) {
      PostLocalMessage(pane, kPaneRescroll, 0, 0);
    }
  }
  return true;
}

}  // namespace

bool ScrollPaneH(WindowHandle pane, std::uint32_t code, int position, PerWindow* window,
                 int count) {
  return ScrollPane(pane, kSbHorz, code, position, window, count);
}

bool ScrollPaneV(WindowHandle pane, std::uint32_t code, int position, PerWindow* window,
                 int count) {
  return ScrollPane(pane, kSbVert, code, position, window, count);
}

int FieldScrollTargetV(int visible, int total, int top, int notches) {
  if (visible <= 1 || visible >= total) return -1;
  const int step = std::clamp(visible / 3, 1, 3);
  return std::clamp(top + notches * step, 0, total - visible);
}

// The cap of 20 is applied last, so it also wins over a wider charWidth. A field 45 wide with
// charWidth 8 steps 15 pixels; with text 100 wide, going from 50 gives 65, cut to 100 - 45 = 55.
int FieldScrollTargetH(int fieldWidth, int textWidth, int left, int notches, int charWidth) {
  if (fieldWidth <= 0 || textWidth <= fieldWidth) return -1;
  const int step = std::min(20, std::max(charWidth, fieldWidth / 3));
  return std::clamp(left + notches * step, 0, textWidth - fieldWidth);
}

int WheelAccumulator::add(std::uint32_t keys, int delta) {
  // Other key bits are masked out, so pressing a mouse button between two deltas does not lose the
  // remainder.
  keys &= kMkShift | kMkControl;
  if (keys != keys_) remainder_ = 0;
  keys_ = keys;
  remainder_ += delta;
  // Division rounds towards zero and the remainder keeps its sign: two deltas of 80 give 0 and
  // then 1 notch with 40 left, while -180 gives -1 with -60 left.
  const int notches = remainder_ / kWheelDelta;
  remainder_ -= notches * kWheelDelta;
  return notches;
}

// Null puts the default scroller back, so the pointer can always be called. The returned one lets
// the caller restore what was there before.
FieldWheelScroller InstallFieldWheelScroller(FieldWheelScroller scroller) {
  FieldWheelScroller old = g_fieldScroller;
  g_fieldScroller = scroller != nullptr ? scroller : &ScrollFieldUnderPoint;
  return old;
}

void HandleMouseWheel(WindowHandle pane, PerWindow* window, std::uint32_t keys, int delta, int x,
                      int y) {
  static WheelAccumulator accumulator;
  const int notches = accumulator.add(keys, delta);
  if (notches == 0 || window == nullptr) return;
  // The wheel turned away from the user (positive) scrolls up.
  const int steps = -notches;
  // The left and right line codes serve both axes; ScrollPane takes the direction from the bar it
  // is given.
  const std::uint32_t code = steps < 0 ? kSbLineLeft : kSbLineRight;
  const int count = steps < 0 ? -steps : steps;
  // The field under the pointer.
  int slot = -1;
  const Point origin = ScrollOrigin(pane);
  int inSlot = y + origin.y;
  // Slots are looked up in the front pane only; over another pane slot stays -1 and the wheel goes
  // straight to the pane.
  if (pane == window->hFront) {
    const PageGeometry page = PageGeometryOf(window);
    // The page's first record is the browse position less its place on the page: position 7 in
    // slot 1 gives 6.
    const std::int32_t pageStart = window->browsePosition - window->currentSlotIndex();
    slot = PageSlotAt(page, pageStart, SelectionRecordCount(window), &inSlot);
  }
  const bool horizontal = (keys & kMkShift) != 0;
  const int moved =
      slot >= 0 ? g_fieldScroller(window, steps, slot, x + origin.x, inSlot, horizontal) : -1;
  // Only -1 passes the wheel on to the pane; a position of 0 or more counts as handled by the
  // field.
  if (moved == -1) {
    const bool hasVertical = (GetWindowLongPtr(pane, kGwlStyle) & kWsVScroll) != 0;
    if (horizontal || !hasVertical) {
      ScrollPaneH(pane, code, 0, window, count);
    } else {
      ScrollPaneV(pane, code, 0, window, count);
    }
  }
  if (pane == window->hBack) PostLocalMessage(window->window, kMsgPaneScrolled, 2, 0);
}

}  // namespace norvane::windows
