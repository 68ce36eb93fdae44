/*
 * Shows one reusable popup with an icon over the text caret and fades it by repainting on a timer.
 * CaretIndicator::show picks the icon, finds or creates the window, places it and stamps the start
 * time; indicatorProc then repaints or hides it on each tick. The message about showing or hiding
 * leads to noteShown, which starts and stops the timer and the input hook together. The hook
 * watches for keys, clicks and larger mouse moves and posts a close. All of this shares the single
 * IndicatorState, so there is one indicator at a time.
 */
#include "Client/Program/Source/services/windows/CaretIndicator.h"

#include <QImage>
#include <algorithm>
#include <cstdlib>

#include "Client/Program/Source/services/drawing/DrawingResources.h"
#include "Client/Program/Source/services/windows/WindowHelpers.h"
#include "Components/qorv3msg/NorvaneMessageInstance.h"
#include "Platform/core/MulDiv.h"
#include "Platform/core/TickCount.h"
#include "Platform/ui/Caret.h"
#include "Platform/ui/DesktopQueries.h"
#include "Platform/ui/DeviceContext.h"
#include "Platform/ui/MessageHooks.h"
#include "Platform/ui/SystemMetrics.h"
#include "Platform/ui/UiWindow.h"

namespace norvane {
namespace {

constexpr TimerId kFadeTimer = 1;

struct IndicatorState {
  WindowHandle window = 0;
  // True exactly while the timer and the hook are meant to be in place.
  bool shown = false;
  TimerId timer = 0;
  Point mouse;  // where the pointer was when the indicator showed up
  IconHandle icon = 0;
  std::uint32_t shownAt = 0;
  HookHandle hook = 0;
  IconHandle icons[2] = {};
  FadingIcon fading;
  std::uint32_t (*clock)() = nullptr;
};

IndicatorState& state() {
  // Never deleted, so window messages that arrive late in shutdown still find it.
  static IndicatorState* s = new IndicatorState();
  return *s;
}

std::uint32_t now() { return state().clock != nullptr ? state().clock() : GetTickCount(); }

std::int32_t remainingMs() {
  // Unsigned arithmetic survives the tick counter's wrap: shown at 0xFFFFFF00 and read at 0x100,
  // 512 ms have passed and 1488 remain. Past the end the result is negative, and FadingIcon::draw
  // clamps it to 0.
  return static_cast<std::int32_t>(state().shownAt + kIndicatorFadeMs - now());
}

IconHandle iconOfKind(int kind) {
  // This check also guards the array, as the two kinds 0 and 1 are its indexes.
  if (kind != kIndicatorNotFound && kind != kIndicatorNoMistakes) return 0;
  // A reference, so loading fills the slot; a failed load leaves 0 and is tried again next time.
  IconHandle& cached = state().icons[kind];
  if (cached == 0) {
    cached = kind == kIndicatorNoMistakes ? LoadIcon(NorvaneMessageInstance(), kNoMistakesIcon)
                                          : LoadIcon(DrawingResourceModule(), kIconCaretIndicator);
  }
  return cached;
}

bool movedBeyondDoubleClick(const Msg& msg) {
  // The words are signed: 0xFFFB means -5, not 65531, as happens left of or above the window.
  Point at{static_cast<int16_t>(LowWord(static_cast<uintptr_t>(msg.lParam))),
           static_cast<int16_t>(HighWord(static_cast<uintptr_t>(msg.lParam)))};
  // The message holds client coordinates, while the remembered position is on the screen.
  MapWindowPoints(msg.window, 0, &at, 1);
  const Point& shown = state().mouse;
  return std::abs(at.x - shown.x) >= GetSystemMetrics(kSmCxDoubleClk) ||
         std::abs(at.y - shown.y) >= GetSystemMetrics(kSmCyDoubleClk);
}

// Every message the thread takes from its queue while the indicator shows:
// input that means the user goes on closes it.
LResult indicatorHook(int code, WParam wParam, LParam lParam) {
  const auto* msg = reinterpret_cast<const Msg*>(lParam);
  if (msg != nullptr) {
    switch (msg->message) {
      case kMsgKeyDown:
      case kMsgChar:
      case kMsgSysKeyDown:
      case kMsgSysChar:
      case kMsgLButtonDown:
      case kMsgRButtonDown:
      case kMsgMButtonDown:
        // Posting lets the current input go on to its own window first; the hiding happens when
        // the close is handled.
        PostLocalMessage(state().window, kMsgClose, 0, 0);
        break;
      case kMsgMouseMove:
        if (movedBeyondDoubleClick(*msg)) PostLocalMessage(state().window, kMsgClose, 0, 0);
        break;
      default:
        break;
    }
  }
  return CallNextHook(state().hook, code, wParam, lParam);
}

void noteShown(WindowHandle window, bool shown) {
  // Testing s.shown makes repeated notices harmless; otherwise a second show would overwrite the
  // hook handle and the first hook could not be removed.
  IndicatorState& s = state();
  if (shown && !s.shown) {
    s.shown = true;
    s.timer = SetTimer(window, kFadeTimer, kIndicatorTimerMs);
    s.mouse = GetMessagePos();
    s.hook = SetWindowsHook(kWhGetMessage, indicatorHook);
  } else if (!shown && s.shown) {
    s.shown = false;
    KillTimer(window, kFadeTimer);
    s.timer = 0;
    UnhookWindowsHook(s.hook);
    s.hook = 0;
  }
}

void paint(WindowHandle window) {
  PaintInfo info;
  const DcHandle dc = BeginPaint(window, &info);
  // When the faded drawing returns 0, the icon is drawn plainly instead.
  if (state().fading.draw(dc, 0, 0, remainingMs(), kIndicatorFadeMs) == 0) {
    DrawIcon(dc, 0, 0, state().icon);
  }
  EndPaint(window, &info);
}

LResult indicatorProc(WindowHandle window, uint32_t message, WParam wParam, LParam lParam) {
  switch (message) {
    case kMsgShowWindow:
      noteShown(window, wParam != 0);
      break;
    case kMsgTimer:
      if (wParam != kFadeTimer) break;
      // Elapsed time is an unsigned difference, so it also holds across a counter wrap. At one
      // tick per 200 ms, the 2000 ms fade has about ten steps.
      if (static_cast<std::uint32_t>(now() - state().shownAt) < kIndicatorFadeMs) {
        InvalidateRect(window, nullptr, true);
      } else {
        ShowWindow(window, kSwHide);
      }
      return 0;
    case kMsgPaint:
      paint(window);
      return 0;
    case kMsgClose:
      // The window is kept for the next show.
      ShowWindow(window, kSwHide);
      return 0;
    case kMsgNcHitTest:
      return kHtTransparent;
    case kMsgDestroy:
      // Clearing the handle makes the next show create a new window, and noteShown removes a timer
      // and hook still in place.
      if (window == state().window) {
        noteShown(window, false);
        state().window = 0;
      }
      break;
    default:
      break;
  }
  return DefWindowProc(window, message, wParam, lParam);
}

WindowHandle indicatorWindow() {
  IndicatorState& s = state();
  if (s.window != 0 && IsWindow(s.window)) return s.window;
  // The class outlives a destroyed window, so it is registered only when it is not known yet.
  if (GetClassWindowProc(kIndicatorClass) == nullptr) {
    if (RegisterClass(WindowClass{kIndicatorClass, indicatorProc, 1}) != kPlatformOk) return 0;
  }
  s.window =
      CreateWindowEx(kWsExToolWindow | kWsExTopmost | kWsExLayered | kWsExTransparent,
                     kIndicatorClass, "", kWsPopup, 0, 0, 0, 0, GetFrameMainWindow(), 0, nullptr);
  return s.window;
}

}  // namespace

int FadingIcon::setIcon(IconHandle icon) {
  const QImage* image = IconImage(icon);
  // On failure the previous icon and size stay as they were.
  if (icon == 0 || image == nullptr) return 0;
  icon_ = icon;
  size_ = Size{image->width(), image->height()};
  return 1;
}

int FadingIcon::draw(DcHandle dc, int x, int y, std::int32_t remaining, std::int32_t duration) {
  // A duration of 0 would be a division by zero in the opacity below.
  if (icon_ == 0 || duration <= 0) return 0;
  remaining = std::clamp(remaining, 0, duration);
  // With 1500 of 2000 ms left, 255 * 1500 / 2000 gives an opacity of 191.
  const int alpha = MulDiv(255, remaining, duration);
  return DrawIconAlpha(dc, x, y, icon_, size_.cx, size_.cy, alpha) ? 1 : 0;
}

int CaretIndicator::show(WindowHandle window, int kind) {
  IndicatorState& s = state();
  const IconHandle icon = iconOfKind(kind);
  if (icon == 0 || s.fading.setIcon(icon) == 0) return 0;
  s.icon = icon;
  const WindowHandle indicator = indicatorWindow();
  if (indicator == 0) return 0;
  Point caret;
  if (!GetCaretPos(&caret)) return 0;
  // The caret position is relative to window, but the popup is placed in screen coordinates.
  MapWindowPoints(window, 0, &caret, 1);
  const int width = GetSystemMetrics(kSmCxIcon);
  const int height = GetSystemMetrics(kSmCyIcon);
  // Half the icon size is taken off to centre it: a caret at x 100 with a 32-pixel icon puts the
  // left edge at 84.
  MoveWindow(indicator, caret.x - width / 2, caret.y - height / 2, width, height, false);
  // Set before the window is shown, because painting and the timer both measure from it.
  s.shownAt = now();
  // Showing without activation leaves the focus, and with it the caret, in the user's window.
  ShowWindow(indicator, kSwShowNa);
  // Shown again while it fades: back to full strength at once.
  InvalidateRect(indicator, nullptr, true);
  return 1;
}

WindowHandle CaretIndicator::window() { return IsWindow(state().window) ? state().window : 0; }

void CaretIndicator::setClockForTests(std::uint32_t (*clock)()) { state().clock = clock; }

}  // namespace norvane
