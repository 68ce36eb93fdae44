// The drop-down list of a combo box, the notification window and the strips
// under scroll bars.

#include <string>

#include "Client/Program/Source/services/drawing/DrawingHelpers.h"
#include "Client/Program/Source/services/text/AnsiText.h"
#include "Client/Program/Source/services/windows/WindowHelpers.h"
#include "Platform/core/AsciiCase.h"
#include "Platform/ui/DesktopQueries.h"
#include "Platform/ui/SystemMetrics.h"
#include "Platform/ui/UiWindow.h"

namespace norvane {
namespace {

constexpr const char* kNotifyClass = "Nq+Notify";
constexpr int kComboSimple = 1;

bool isComboList(WindowHandle window) {
  std::string name;
  return GetWindowClassName(window, &name) && EqualsIgnoringAsciiCase(name, "ComboLBox");
}

// Shared edges count as inside.
bool inside(const Rect& inner, const Rect& outer) {
  return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
         inner.bottom <= outer.bottom;
}

}  // namespace

// Moves the combo box sideways, opens its list, looks for a list window lying where the combo says
// its list is, then closes the list and moves the combo back. The combo is therefore moved and
// sent messages even when 0 comes back, except when its place cannot be read.
WindowHandle FindComboListBox(WindowHandle combo) {
  Rect place;
  if (combo == 0 || !GetChildRect(combo, &place)) return 0;
  // Opened a screen width away, the list is never seen; it is found by
  // where it lies.
  const int away = GetSystemMetrics(kSmCxScreen);
  MoveWindow(combo, place.left + away, place.top, place.width(), place.height(), false);
  SendMessage(combo, kCbShowDropDown, 1, 0);
  Rect dropped;
  SendMessage(combo, kCbGetDroppedControlRect, 0, reinterpret_cast<LParam>(&dropped));
  // Ten pixels of tolerance on each side: a reported span of 100 to 300 accepts a list lying
  // anywhere within 90 to 310.
  const Rect near{dropped.left - 10, dropped.top - 10, dropped.right + 10, dropped.bottom + 10};
  // The low two bits of the style are one number, not two flags: the simple type is 1 and the
  // drop-down list type is 3, so both bits must be compared. A simple combo's list is its child,
  // the other types' list is a popup and is sought among the thread's windows.
  const bool simple = (GetWindowLongPtr(combo, kGwlStyle) & 3) == kComboSimple;
  WindowHandle found = 0;
  for (WindowHandle candidate : simple ? GetChildWindows(combo) : GetThreadWindows()) {
    Rect rect;
    if (isComboList(candidate) && GetWindowRect(candidate, &rect) && inside(rect, near)) {
      found = candidate;
      break;
    }
  }
  // The list is closed while still off to the side, otherwise it would show for a moment at the
  // combo's real place.
  SendMessage(combo, kCbShowDropDown, 0, 0);
  MoveWindow(combo, place.left, place.top, place.width(), place.height(), false);
  return found;
}

WindowHandle ShowNotifyWindow(std::uint32_t id, ...) {
  // The initializer of a static local runs once, so later calls skip the registration.
  static const bool registered = [] {
    RegisterWindowClass(WindowClass{kNotifyClass, DefWindowProc, 1});
    return true;
  }();
  (void)registered;
  char caption[300] = {};
  va_list args;
  va_start(args, id);
  FormatUiStringV(id, caption, sizeof caption, args);
  va_end(args);
  const int width = GetSystemMetrics(kSmCxScreen), height = GetSystemMetrics(kSmCyScreen);
  // Created hidden, because the caption is set afterwards. On a 1920 x 1080 screen it starts at
  // (480, 540) and is 960 wide, just high enough for the caption and its borders.
  const WindowHandle window = CreateWindowEx(
      0, kNotifyClass, "", kWsPopup | kWsDisabled | kWsCaption, width / 4, height / 2, width / 2,
      GetSystemMetrics(kSmCyCaption) + 4 * GetSystemMetrics(kSmCyBorder), 0, 0, nullptr);
  if (window == 0) return 0;
  SetWindowText(window, std::u16string_view(AnsiToUtf16Text(caption)));
  ShowWindow(window, kSwShowNa);
  // The window stays until the caller destroys it.
  return window;
}

void PaintScrollBarStrips(WindowHandle window, bool useParent, bool horizontal, bool vertical) {
  const WindowHandle target = useParent ? GetParent(window) : window;
  Rect client;
  if (target == 0 || !GetClientRect(target, &client)) return;
  const int cx = UiMetric(kSmCxVScroll), cy = UiMetric(kSmCyHScroll);
  const DcHandle dc = GetDC(target);
  // The brush origin is tied to the client corner, so that a patterned brush lines up between the
  // strips.
  SetBrushOrgEx(dc, 0, 0, nullptr);
  const GdiHandle brush = GetScrollBarColorBrush();
  // With both strips the corner belongs to the vertical one. In a 200 x 100 client area with bars
  // of 17, the horizontal strip covers x 0 to 183 and the vertical one x 183 to 200 over the full
  // height.
  if (horizontal) {
    FillRect(
        dc,
        Rect{client.left, client.bottom - cy, client.right - (vertical ? cx : 0), client.bottom},
        brush);
  }
  if (vertical) {
    FillRect(dc, Rect{client.right - cx, client.top, client.right, client.bottom}, brush);
  }
  ReleaseDC(target, dc);
}

}  // namespace norvane
