// Placement and moving of windows, the thread's windows and the input that
// waits for them.

#include <algorithm>
#include <vector>

#include "Client/Program/Source/services/text/PrivateHeap.h"
#include "Client/Program/Source/services/windows/WindowHelpers.h"
#include "Platform/core/MessageLoop.h"
#include "Platform/ui/DesktopQueries.h"
#include "Platform/ui/Keyboard.h"
#include "Platform/ui/SystemMetrics.h"
#include "Platform/ui/UiWindow.h"

namespace norvane {
namespace {

// 0 until the frame sets it. The handle is only remembered here, not owned.
WindowHandle g_frameMainWindow = 0;

// The common area of two rectangles in square pixels. Rectangles that merely touch have a width or
// height of 0 and count as not overlapping.
int overlap(const Rect& a, const Rect& b) {
  const int w = std::min(a.right, b.right) - std::max(a.left, b.left);
  const int h = std::min(a.bottom, b.bottom) - std::max(a.top, b.top);
  return w > 0 && h > 0 ? w * h : 0;
}

// Falls back to the whole screen, from (0, 0), when the work area cannot be read, so the placement
// code has a rectangle to work with in either case.
Rect workArea() {
  Rect area;
  if (GetWorkArea(&area)) return area;
  return Rect{0, 0, GetSystemMetrics(kSmCxScreen), GetSystemMetrics(kSmCyScreen)};
}

// Beside the anchor: bottom edges aligned when the anchor reaches down far
// enough, else from its top (or up from the work area's bottom).
int besideY(const Rect& a, const Rect& r, int h) {
  if (a.bottom < h) return r.bottom >= a.top + h ? a.top : r.bottom - h;
  return a.bottom - h;
}

// Above or below the anchor: right edges aligned when the anchor reaches
// right far enough, else from its left (or left of the work area's right).
int stackedX(const Rect& a, const Rect& r, int w) {
  if (a.right < w) return a.left + w > r.right ? r.right - w : a.left;
  return a.right - w;
}

// Packs x into the low and y into the high 16 bits, the form mouse messages use: (3, 2) gives
// 0x20003. Without the mask on x, the sign bits of a negative x would overwrite y.
LParam pointLParam(const Point& p) {
  return static_cast<LParam>((p.x & 0xFFFF) | ((p.y & 0xFFFF) << 16));
}

// Looks without removing, so the message stays queued for the loop that will handle it.
bool peekRange(uint32_t first, uint32_t last) {
  Msg msg;
  return PeekMessage(&msg, 0, first, last, kPeekNoRemove);
}

}  // namespace

// The size comes from the pop-up's present rectangle, so it has to have its final size before this
// call. The sides are tried in a fixed order and the first that passes its test is taken.
void PositionNearRect(WindowHandle popup, const Rect* anchor, bool repaint) {
  Rect own;
  if (anchor == nullptr || !GetWindowRect(popup, &own)) return;
  const Rect& a = *anchor;
  const Rect r = workArea();
  const int w = own.width(), h = own.height();
  int x = 0, y = 0;
  if (r.right >= a.right + r.left + w) {
    x = a.right;
    y = besideY(a, r, h);
  } else if (r.bottom >= a.bottom + r.top + h) {
    y = a.bottom;
    x = stackedX(a, r, w);
  } else if (a.top >= h) {
    y = a.top - h;
    x = stackedX(a, r, w);
  } else if (a.left >= w) {
    x = a.left - w;
    y = besideY(a, r, h);
  } else {
    // The corner that covers the anchor least; the first of equals wins.
    const Point corners[] = {
        {r.right - w, r.bottom - h}, {0, r.bottom - h}, {r.right - w, 0}, {0, 0}};
    // -1 means that no corner has been tried, which no real area can equal. When the anchor covers
    // all four corners, a 100 by 50 pop-up scores 5000 at each, and the strict comparison keeps
    // the first, bottom right.
    int least = -1;
    for (const Point& c : corners) {
      const int covered = overlap(Rect{c.x, c.y, c.x + w, c.y + h}, a);
      if (least < 0 || covered < least) {
        least = covered;
        x = c.x;
        y = c.y;
      }
    }
  }
  MoveWindow(popup, x, y, w, h, repaint);
}

void PositionNearWindow(WindowHandle popup, WindowHandle anchor, bool repaint) {
  Rect rect;
  if (anchor == 0 || !GetWindowRect(anchor, &rect)) return;
  PositionNearRect(popup, &rect, repaint);
}

// Each strip lies between one pair of matching edges and spans the union of both rectangles in the
// other direction. For {0, 0, 100, 50} and {10, 0, 110, 50} the strips are x 0 to 10 and 100 to
// 110, both 50 high; the top and bottom ones are empty. The order of the two rectangles does not
// matter.
void InvalidateRectDifference(WindowHandle window, const Rect& first, const Rect& second) {
  const int top = std::min(first.top, second.top), bottom = std::max(first.bottom, second.bottom);
  const int left = std::min(first.left, second.left), right = std::max(first.right, second.right);
  const Rect strips[] = {
      {std::min(first.left, second.left), top, std::max(first.left, second.left), bottom},
      {std::min(first.right, second.right), top, std::max(first.right, second.right), bottom},
      {left, std::min(first.top, second.top), right, std::max(first.top, second.top)},
      {left, std::min(first.bottom, second.bottom), right, std::max(first.bottom, second.bottom)}};
  for (const Rect& strip : strips) {
    if (strip.right > strip.left && strip.bottom > strip.top) InvalidateRect(window, &strip, true);
  }
}

void InvalidateChangedFrame(WindowHandle window) {
  Rect outer, client;
  if (!GetWindowRect(window, &outer) || !GetClientRect(window, &client)) return;
  // The window rectangle is in screen coordinates and the client rectangle is not, so the corners
  // are mapped into the window's client coordinates before the two are compared.
  Point corners[2] = {{outer.left, outer.top}, {outer.right, outer.bottom}};
  MapWindowPoints(0, window, corners, 2);
  InvalidateRectDifference(window, Rect{corners[0].x, corners[0].y, corners[1].x, corners[1].y},
                           client);
}

void MoveWindowKeepContents(WindowHandle child, int x, int y, int width, int height) {
  Rect old;
  if (!GetChildRect(child, &old)) return;
  const Rect fresh{x, y, x + width, y + height};
  // An unchanged rectangle ends here, so layout code can call this repeatedly without causing any
  // painting.
  if (old == fresh) return;
  // The window keeps its picture (its backing image moves with it), so only
  // the strips the move uncovers in the parent and the frame need painting.
  MoveWindow(child, x, y, width, height, false);
  // Has to follow the move, because it reads the window's current rectangles.
  InvalidateChangedFrame(child);
  const WindowHandle parent = GetParent(child);
  // Both rectangles are in the parent's client coordinates, as is the invalidated area. The growth
  // below is measured in the child's own, from (0, 0).
  if (parent != 0) InvalidateRectDifference(parent, old, fresh);
  // Only growth exposes new area inside the child. From 100 by 50 to 120 by 50, the strip x 100 to
  // 120 is invalidated.
  if (width > old.width() || height > old.height()) {
    const Rect grown{0, 0, width, height};
    InvalidateRectDifference(child, Rect{0, 0, old.width(), old.height()}, grown);
  }
  // The frame paint is normally queued; when it cannot be posted it is sent at once, so that it is
  // not lost.
  if (PostMessage(child, kMsgNcPaint, 1, 0) != kPlatformOk) SendMessage(child, kMsgNcPaint, 1, 0);
}

WindowHandle FindTopThreadWindow() {
  for (WindowHandle window : GetThreadWindows()) {
    if (IsWindowEnabled(window) && IsWindowVisible(window)) return window;
  }
  // Not null, so a caller cannot detect the empty case by testing for 0.
  return 1;
}

void PlaceAboveThreadWindows(WindowHandle window) {
  // The search skips hidden and disabled windows, so such a window is raised even if it is on top
  // already.
  if (window == FindTopThreadWindow()) return;
  RaiseWindowNoActivate(window);
}

// Taken before a modal step, the list holds just the windows that were enabled then. Enabling the
// same list afterwards therefore leaves alone those that were disabled beforehand.
WindowHandle* CollectThreadWindows() {
  std::vector<WindowHandle> windows;
  for (WindowHandle window : GetThreadWindows()) {
    if (IsWindowEnabled(window) && IsWindowVisible(window)) windows.push_back(window);
  }
  // One entry more than there are windows, for the end mark: three windows take four entries. With
  // no windows the block still has one entry, so null means that memory ran out.
  auto* list =
      static_cast<WindowHandle*>(PrivateHeapAlloc((windows.size() + 1) * sizeof(WindowHandle)));
  if (list == nullptr) return nullptr;
  std::copy(windows.begin(), windows.end(), list);  // the block is zero-filled: the last entry is 0
  return list;
}

// Pass the same except when disabling and enabling again, so that both calls act on the same
// windows.
void EnableWindowList(WindowHandle* list, bool enable, WindowHandle except) {
  if (list == nullptr) return;
  for (WindowHandle* w = list; *w != 0; ++w) {
    if (*w != except) EnableWindow(*w, enable);
  }
}

void FreeWindowList(WindowHandle* list) { PrivateHeapFree(list); }

int UserInputPending() {
  if (peekRange(kMsgKeyFirst, kMsgKeyLast)) return 1;
  // A first look over the whole mouse ranges, moves included; if they are empty, the narrower
  // button ranges need no look.
  const bool mouse = peekRange(kMsgMouseFirst, kMsgMouseLast) ||
                     peekRange(kMsgNcMouseMove, kMsgNcMButtonDoubleClick);
  if (!mouse) return 0;
  return peekRange(kMsgLButtonDown, kMsgMButtonDoubleClick) ||
                 peekRange(kMsgNcLButtonDown, kMsgNcMButtonDoubleClick)
             ? 1
             : 0;
}

int NoModifierKeysDown() {
  // A key that is down makes the state negative; the toggle bit does not affect the sign. This
  // state follows the messages the thread has taken from its queue, while the Async variant asks
  // for the state at the moment of the call.
  return GetKeyState(kVkShift) >= 0 && GetKeyState(kVkMenu) >= 0 && GetKeyState(kVkControl) >= 0
             ? 1
             : 0;
}

int NoModifierKeysDownAsync() {
  return GetAsyncKeyState(kVkShift) >= 0 && GetAsyncKeyState(kVkMenu) >= 0 &&
                 GetAsyncKeyState(kVkControl) >= 0
             ? 1
             : 0;
}

void SetFrameMainWindow(WindowHandle window) { g_frameMainWindow = window; }

WindowHandle GetFrameMainWindow() { return g_frameMainWindow; }

int IsFrameWindowForeground() {
  // The check against 0 matters before the frame is set: with no active window either, two zeros
  // would otherwise compare equal.
  return g_frameMainWindow != 0 && GetActiveWindow() == g_frameMainWindow ? 1 : 0;
}

void GetMessagePoint(Point* point) {
  if (point != nullptr) *point = GetMessagePos();
}

void RefreshCursor() {
  const Point at = GetCursorPos();
  const WindowHandle window = WindowFromPoint(at);
  if (window == 0) return;  // no window of ours under the pointer
  // The window itself decides which part of it lies at the point, and its answer selects the
  // client or non-client mouse message reported below.
  const LResult hit = SendMessage(window, kMsgNcHitTest, 0, pointLParam(at));
  const uint32_t mouse = hit == kHtClient ? kMsgMouseMove : kMsgNcMouseMove;
  // The low word carries the hit-test code and the high word the mouse message, as after a real
  // move. The mask keeps a negative code from spilling into the high word.
  SendMessage(window, kMsgSetCursor, static_cast<WParam>(window),
              static_cast<LParam>((hit & 0xFFFF) | (static_cast<LParam>(mouse) << 16)));
}

bool CallTranslateMessage(const Msg* message) { return TranslateMessage(message); }

}  // namespace norvane
