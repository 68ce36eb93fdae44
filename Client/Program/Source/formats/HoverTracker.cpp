/*
 * Follows which window the mouse is over and repaints registered windows when it enters or leaves
 * them. A hook on fetched messages sees the mouse moves, and a thread timer notices when the
 * cursor has left without a further move. Both change the one shared state, which the button
 * drawing reads through two callbacks that start() installs. The list of registered windows is
 * separate from running and stopping, so it outlives stop().
 */
#include "Client/Program/Source/formats/HoverTracker.h"

#include <algorithm>

#include "Client/Program/Source/services/drawing/DrawingHelpers.h"
#include "Platform/core/MessageLoop.h"
#include "Platform/core/Window.h"
#include "Platform/ui/DesktopQueries.h"
#include "Platform/ui/MessageHooks.h"
#include "Platform/ui/UiMessages.h"
#include "Platform/ui/UiWindow.h"

namespace norvane::formats {
namespace {

constexpr std::size_t kHoverListGrowth = 10;
constexpr std::uint32_t kFirstMouseMessage = 0x0200;
constexpr std::uint32_t kLastMouseMessage = 0x020A;

struct HoverState {
  HookHandle hook = 0;
  TimerId timer = 0;
  WindowHandle hover = 0;
  std::vector<WindowHandle> windows;  // free entries are 0
};

HoverState& Hover() {
  static HoverState state;
  return state;
}

void RepaintIfRegistered(WindowHandle window) {
  // The hover window may be unregistered or already destroyed by now, so both are tested before it
  // is touched.
  if (window != 0 && HoverTracker::isRegistered(window) && IsWindow(window)) {
    InvalidateRect(window, nullptr, true);
  }
}

void MouseMovedOver(WindowHandle window) {
  HoverState& state = Hover();
  if (window == state.hover) return;
  RepaintIfRegistered(state.hover);
  RepaintIfRegistered(window);
  state.hover = window;
}

// The hover window is dropped when it is gone or the cursor has left its
// window rectangle.
void CheckHoverWindow() {
  HoverState& state = Hover();
  if (state.hover == 0) return;
  Rect bounds{};
  const bool exists = IsWindow(state.hover);
  if (exists && GetWindowRect(state.hover, &bounds)) {
    const Point cursor = GetCursorPos();
    // The right and bottom edges lie outside: with left 10 and right 20, x = 19 is still inside
    // and 20 is not.
    if (cursor.x >= bounds.left && cursor.x < bounds.right && cursor.y >= bounds.top &&
        cursor.y < bounds.bottom) {
      return;
    }
  }
  const WindowHandle left = state.hover;
  // Cleared before the repaint is asked for, so that drawing finds no hover window.
  state.hover = 0;
  if (exists) RepaintIfRegistered(left);
}

LResult HoverHook(int code, WParam wParam, LParam lParam) {
  HoverState& state = Hover();
  const Msg* msg = reinterpret_cast<const Msg*>(lParam);
  // A message that is only peeked at stays in the queue and comes by again, so it counts when it
  // is removed.
  if (code >= 0 && msg != nullptr && wParam == kHookRemoved) {
    if (msg->message == kMsgMouseMove) {
      MouseMovedOver(msg->window);
    } else if (msg->message == kMsgTimer && msg->window == 0 && msg->wParam == state.timer) {
      CheckHoverWindow();
    }
  }
  return CallNextHook(state.hook, code, wParam, lParam);
}

bool TrackedByHover(WindowHandle window) { return HoverTracker::isRegistered(window); }
WindowHandle WindowUnderMouse() { return HoverTracker::hoverWindow(); }

// What the button drawing asks of the tracker.
const ::norvane::HoverTracker kDrawingHover = {&TrackedByHover, &WindowUnderMouse};

}  // namespace

bool HoverTracker::start() {
  HoverState& state = Hover();
  if (state.hook != 0) return true;
  state.hook = SetWindowsHook(kWhGetMessage, &HoverHook);
  if (state.hook == 0) return false;
  // A timer that cannot be set does not fail the start; hover then changes on mouse moves alone,
  // and stop() has no timer to end.
  state.timer = SetTimer(0, 0, kHoverCheckMs);
  InstallHoverTracker(&kDrawingHover);
  return true;
}

void HoverTracker::stop() {
  HoverState& state = Hover();
  if (state.hook == 0) return;
  // The drawing is cut off first, so it cannot ask a tracker that is being taken down.
  InstallHoverTracker(nullptr);
  UnhookWindowsHook(state.hook);
  if (state.timer != 0) KillTimer(0, state.timer);
  state.hook = 0;
  state.timer = 0;
  state.hover = 0;
}

bool HoverTracker::running() { return Hover().hook != 0; }

void HoverTracker::registerWindow(WindowHandle window) {
  if (window == 0) return;
  std::vector<WindowHandle>& windows = Hover().windows;
  // An existing entry is looked for before a free one, which keeps each window in the list once.
  // With 10 entries in use the list grows to 20 and the window takes index 10, found anew because
  // resizing invalidates iterators.
  auto entry = std::find(windows.begin(), windows.end(), window);
  if (entry == windows.end()) entry = std::find(windows.begin(), windows.end(), WindowHandle{0});
  if (entry == windows.end()) {
    const std::size_t used = windows.size();
    windows.resize(used + kHoverListGrowth, 0);
    entry = windows.begin() + static_cast<std::ptrdiff_t>(used);
  }
  *entry = window;
}

void HoverTracker::unregisterWindow(WindowHandle window) {
  if (window == 0) return;
  std::vector<WindowHandle>& windows = Hover().windows;
  // The entry is freed in place and the list keeps its length, ready for the next registration.
  std::replace(windows.begin(), windows.end(), window, WindowHandle{0});
}

bool HoverTracker::isRegistered(WindowHandle window) {
  const std::vector<WindowHandle>& windows = Hover().windows;
  // Free entries are 0, so without the first test window 0 would count as registered.
  return window != 0 && std::find(windows.begin(), windows.end(), window) != windows.end();
}

bool HoverTracker::isHoverWindow(WindowHandle window) {
  return window != 0 && window == Hover().hover;
}

WindowHandle HoverTracker::hoverWindow() { return Hover().hover; }

bool HoverTracker::peekMouseMessage(Msg* message, bool remove) {
  for (const WindowHandle window : Hover().windows) {
    // Windows are asked in list order, not by the age of their messages. Free entries must be
    // skipped, since a peek with window 0 is not limited to one window.
    if (window != 0 && PeekMessage(message, window, kFirstMouseMessage, kLastMouseMessage,
                                   remove ? kPeekRemove : kPeekNoRemove)) {
      return true;
    }
  }
  return false;
}

}  // namespace norvane::formats
