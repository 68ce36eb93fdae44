/*
 * Shows tips for the frame toolbar's buttons and, when a disabled button's command gives a reason,
 * a second window that explains it. Mouse messages reach the tooltip control in two ways: enabled
 * buttons relay them from their replaced window procedure, and the toolbar relays those for the
 * child under the pointer. The control then notifies the toolbar, and OnToolbarNotify supplies the
 * tip's text or opens and closes the help window. The tooltip handle and the replaced procedures
 * are shared by the whole module, so CreateToolbarTooltips has to run before buttons are added;
 * until then adding and relaying do nothing.
 */
#include "Client/Program/Source/frame/toolbar/ToolbarTooltips.h"

#include <algorithm>

#include "Client/Program/Source/frame/toolbar/Toolbar.h"
#include "Client/Program/Source/frame/toolbar/ToolbarItemDisplay.h"
#include "Client/Program/Source/seams/RecordWindowServices.h"
#include "Client/Program/Source/services/windows/UiLibrary.h"
#include "Client/Program/Source/ui/UiLanguage.h"
#include "Platform/core/MulDiv.h"
#include "Platform/core/Window.h"
#include "Platform/ui/DesktopQueries.h"
#include "Platform/ui/DeviceContext.h"
#include "Platform/ui/Dialog.h"
#include "Platform/ui/DrawingSurface.h"
#include "Platform/ui/Fonts.h"
#include "Platform/ui/SystemMetrics.h"
#include "Platform/ui/Tooltips.h"
#include "Platform/ui/UiWindow.h"

namespace norvane {
namespace {

// Byte offset of the reason number in the help window's extra bytes. The 32-bit value fills bytes
// 4 to 7, so the class needs at least 8 extra bytes.
constexpr int kReasonSlot = 4;
constexpr int kReasonChars = 520;
// Counts the closing zero, so a tip holds at most 79 characters of item text.
constexpr int kTipTextBytes = 80;

WindowHandle g_tooltip = 0;
WindowProc g_tooltipOwnProc = nullptr;
// One procedure is kept for all buttons, so every window given to AddButtonTool must have had the
// same one before.
WindowProc g_buttonOwnProc = nullptr;

}  // namespace

bool IsRelayedMouseMessage(std::uint32_t message) {
  switch (message) {
    case kMsgMouseMove:
    case kMsgLButtonDown:
    case kMsgLButtonUp:
    case kMsgRButtonDown:
    case kMsgRButtonUp:
    case kMsgMButtonDown:
    case kMsgMButtonUp:
      return true;
    default:
      return false;
  }
}

namespace {

// The message is rebuilt on the stack and passed by address. That works because SendMessage
// returns only after the control has handled it; a posted message would outlive the structure.
void relay(WindowHandle window, std::uint32_t message, WParam wParam, LParam lParam) {
  if (g_tooltip == 0) return;
  Msg msg;
  msg.window = window;
  msg.message = message;
  msg.wParam = wParam;
  msg.lParam = lParam;
  SendMessage(g_tooltip, kTtmRelayEvent, 0, reinterpret_cast<LParam>(&msg));
}

// The button's own procedure runs first and its result is what the caller gets, so relaying never
// changes how the button behaves.
LResult buttonRelayProc(WindowHandle button, std::uint32_t message, WParam wParam, LParam lParam) {
  const LResult result = g_buttonOwnProc != nullptr
                             ? g_buttonOwnProc(button, message, wParam, lParam)
                             : DefWindowProc(button, message, wParam, lParam);
  if (message == kMsgLButtonUp) {
    // The focus goes back to the toolbar's parent after a click.
    const WindowHandle toolbar = GetParent(button);
    // Posted rather than sent, so the toolbar handles it only after this button message is
    // finished.
    if (toolbar != 0) PostLocalMessage(toolbar, kMsgUser + 74, 0, 0);
  }
  if (IsRelayedMouseMessage(message)) relay(button, message, wParam, lParam);
  return result;
}

// The child of the frame toolbar at a screen point; 0 for the toolbar
// itself or nothing.
WindowHandle toolbarChildAt(Point screen) {
  const WindowHandle toolbar = FrameToolbar().window();
  if (toolbar == 0) return 0;
  Point point = screen;
  MapWindowPoints(0, toolbar, &point, 1);
  // Disabled children are not skipped here. The system's usual search by point passes over
  // disabled windows, and those are the buttons that need the help window.
  const WindowHandle child = ChildWindowFromPointEx(toolbar, point, kCwpSkipInvisible);
  return child == toolbar ? 0 : child;
}

// Answers the control's question of which window lies under a point, so that a disabled button
// counts as the tool there. Everything else goes to the control's own procedure.
LResult tooltipSubclassProc(WindowHandle tooltip, std::uint32_t message, WParam wParam,
                            LParam lParam) {
  if (message == kTtmWindowFromPoint && lParam != 0)
    return static_cast<LResult>(toolbarChildAt(*reinterpret_cast<Point*>(lParam)));
  return g_tooltipOwnProc != nullptr ? g_tooltipOwnProc(tooltip, message, wParam, lParam)
                                     : DefWindowProc(tooltip, message, wParam, lParam);
}

// Each paint loads the string again from the number stored in the window, so showFor only has to
// store a number and invalidate.
LResult helpWindowProc(WindowHandle window, std::uint32_t message, WParam wParam, LParam lParam) {
  if (message != kMsgPaint) return DefWindowProc(window, message, wParam, lParam);
  PaintInfo paint;
  const DcHandle dc = BeginPaint(window, &paint);
  char16_t reason[kReasonChars + 1] = {};
  LoadUiStringW(static_cast<std::uint32_t>(GetWindowLong(window, kReasonSlot)), reason,
                kReasonChars);
  // DrawHelpWindowFace leaves its font, colour and background mode selected, so the device context
  // is saved before it and restored after.
  const int saved = SaveDC(dc);
  Rect client;
  GetClientRect(window, &client);
  DrawHelpWindowFace(dc, client, reason);
  RestoreDC(dc, saved);
  EndPaint(window, &paint);
  return 0;
}

// Always gives an area. When the system has none to report, the screen is inset by scroll bar
// sizes: with 17-pixel bars on an 800 by 600 screen the result is 34, 17, 766, 583.
bool workArea(Rect* area) {
  if (GetWorkArea(area)) return true;
  const int scrollX = GetSystemMetrics(kSmCxVScroll), scrollY = GetSystemMetrics(kSmCyHScroll);
  *area = Rect{2 * scrollX, scrollY, GetSystemMetrics(kSmCxScreen) - 2 * scrollX,
               GetSystemMetrics(kSmCyScreen) - scrollY};
  return true;
}

}  // namespace

std::u16string HelpWindowText(std::u16string_view reason) {
  // The bar wins even when tabs are present, and only the first one counts. With neither, the
  // whole string is used.
  std::size_t start = reason.find(u'|');
  if (start == std::u16string_view::npos) {
    start = reason.rfind(u'\t');
    start = start == std::u16string_view::npos ? 0 : start + 1;
  } else {
    ++start;
  }
  if (start < reason.size() && reason[start] == u' ') ++start;
  // A reason that ends in its bar leaves start equal to the size, which gives an empty text.
  return std::u16string(reason.substr(std::min(start, reason.size())));
}

void DrawHelpWindowFace(DcHandle dc, const Rect& client, std::u16string_view reason) {
  // A system brush, which is shared and must not be deleted.
  const GdiHandle frame = GetSysColorBrush(kColorWindowFrame);
  FrameRect(dc, client, frame);
  SelectObject(dc, GetLibraryNormalFont());
  SetBkMode(dc, kTransparent);
  SetTextColor(dc, GetSysColor(kColorInfoText));
  Rect text = client;
  text.left += GetSystemMetrics(kSmCxFrame);
  text.right -= GetSystemMetrics(kSmCxFrame);
  text.top += GetSystemMetrics(kSmCyFrame);
  text.bottom -= GetSystemMetrics(kSmCyFrame);
  // Without the no-prefix flag an ampersand in the text would be taken as an underline mark.
  DrawText(dc, HelpWindowText(reason), &text, kDtLeft | kDtTop | kDtWordBreak | kDtNoPrefix);
}

Rect PlaceHelpWindow(const Rect& button, const Rect& tip, Size size, const Rect& area) {
  const Rect u{std::min(button.left, tip.left), std::min(button.top, tip.top),
               std::max(button.right, tip.right), std::max(button.bottom, tip.bottom)};
  Rect placed{u.left, u.bottom, u.left + size.cx, u.bottom + size.cy};
  // With a union starting at 700, a width of 200 and an area ending at 800, the right edge would
  // be 900, so both sides move left by 100 to 600 and 800.
  if (placed.right > area.right) {
    const int shift = placed.right - area.right;
    placed.left -= shift;
    placed.right -= shift;
  }
  // Flips above the union instead of sliding up, so the button and its tip stay uncovered. A union
  // from 520 to 560 with a height of 60 would end at 620 in an area of 600, so the window goes
  // from 460 to 520.
  if (placed.bottom > area.bottom) {
    placed.bottom = u.top;
    placed.top = u.top - size.cy;
  }
  return placed;
}

HelpWindow& TheHelpWindow() {
  static HelpWindow help;
  return help;
}

WindowHandle CreateHelpPopup(const char* className, WindowProc proc, int extraBytes) {
  // The first call for a class name fixes its procedure and extra bytes; later calls with the same
  // name reuse them and their own values are ignored.
  if (!GetClassWindowProc(className)) {
    WindowClass windowClass;
    windowClass.name = className;
    windowClass.proc = proc;
    windowClass.extraBytes = extraBytes;
    windowClass.background = GetSysColorBrush(kColorInfoBk);
    RegisterClassOnce(windowClass);
  }
  int baseX = 0, baseY = 0;
  // A horizontal dialog unit is a quarter of the base width and a vertical one an eighth of the
  // base height. Base units of 6 by 13 give 150 by 65 pixels.
  DialogBaseUnits(DialogTemplate{}, &baseX, &baseY);
  return CreateWindowEx(kWsExToolWindow | kWsExTopmost, className, "", kWsPopup | kWsBorder, 0, 0,
                        MulDiv(100, baseX, 4), MulDiv(40, baseY, 8), 0, 0, nullptr);
}

void HelpWindow::create() {
  if (window_ != 0) return;
  window_ = CreateHelpPopup(kHelpWindowClass, helpWindowProc, 8);
}

// The window is placed and its reason stored before it is shown, so it does not appear first at an
// old position.
void HelpWindow::showFor(WindowHandle button, WindowHandle tooltip, std::uint32_t reason) {
  if (window_ == 0) return;
  SetWindowLong(window_, kReasonSlot, static_cast<std::int32_t>(reason));
  Rect buttonRect, tipRect, own, area;
  GetWindowRect(button, &buttonRect);
  // Without a usable tip the button's rectangle stands in for it, and the union is then just the
  // button.
  if (tooltip == 0 || !GetWindowRect(tooltip, &tipRect)) tipRect = buttonRect;
  GetWindowRect(window_, &own);
  workArea(&area);
  const Rect placed = PlaceHelpWindow(buttonRect, tipRect, Size{own.width(), own.height()}, area);
  SetWindowPos(window_, kHwndTop, placed.left, placed.top, 0, 0,
               kSwpNoActivate | kSwpNoSize | kSwpNoZOrder);
  // A repeated reason needs no repaint, as the text would be the same.
  if (reason != reason_) {
    reason_ = reason;
    InvalidateRect(window_, nullptr, true);
  }
  // Shown without activation, so the keyboard focus stays where it was.
  ShowWindow(window_, kSwShowNa);
}

void HelpWindow::hide() {
  if (window_ != 0) ShowWindow(window_, kSwHide);
}

// May be called again: both windows are made only when their handle is 0. The help window comes
// first, so it exists even when the tooltip control cannot be created.
void CreateToolbarTooltips() {
  InitCommonControls();
  TheHelpWindow().create();
  if (g_tooltip != 0) return;
  g_tooltip =
      CreateWindowEx(0, kTooltipClass, "", kWsPopup | kTtsAlwaysTip | kTtsNoPrefix, kCwUseDefault,
                     kCwUseDefault, kCwUseDefault, kCwUseDefault, 0, 0, nullptr);
  if (g_tooltip == 0) return;
  g_tooltipOwnProc = SetWindowProc(g_tooltip, tooltipSubclassProc);
  SendMessage(g_tooltip, kTtmActivate, 1, 0);
}

// The help window is only hidden and keeps its handle, ready for a later CreateToolbarTooltips.
// Clearing the tooltip handle turns relaying and AddButtonTool into no-ops.
void DestroyToolbarTooltips() {
  if (g_tooltip != 0 && IsWindow(g_tooltip)) DestroyWindow(g_tooltip);
  g_tooltip = 0;
  TheHelpWindow().hide();
}

WindowHandle ToolbarTooltip() { return g_tooltip; }
WindowHandle ToolbarHelpWindow() { return TheHelpWindow().window(); }

void AddButtonTool(WindowHandle button) {
  if (g_tooltip == 0 || button == 0) return;
  WindowProc own = SetWindowProc(button, buttonRelayProc);
  // A button added a second time already has the relay procedure. Storing that as the original
  // would make buttonRelayProc call itself without end.
  if (own != buttonRelayProc) g_buttonOwnProc = own;
  ToolInfo info;
  info.flags = kTtfIdIsHwnd;
  info.window = GetParent(button);
  info.id = static_cast<uintptr_t>(button);
  info.text = kTextCallback;
  SendMessage(g_tooltip, kTtmAddTool, 0, reinterpret_cast<LParam>(&info));
}

// The system sends the mouse messages of a disabled child to its parent, so this path is what lets
// disabled buttons show tips.
void RelayToolbarMouse(WindowHandle toolbar, std::uint32_t message, WParam wParam, LParam lParam) {
  if (g_tooltip == 0) return;
  Point point = GetMessagePos();
  MapWindowPoints(0, toolbar, &point, 1);
  const WindowHandle child = ChildWindowFromPointEx(toolbar, point, kCwpAll);
  if (child != 0 && child != toolbar) relay(child, message, wParam, lParam);
}

LResult OnToolbarNotify(Toolbar* toolbar, NotifyHeader* header) {
  if (header == nullptr) return 0;
  // The tools were added by window handle, so the notification's id is the button's handle and not
  // its control id.
  const auto button = static_cast<WindowHandle>(header->id);
  switch (header->code) {
    case kTtnGetDispInfoW: {
      auto* info = reinterpret_cast<ToolTipDispInfoW*>(header);
      const int id = GetDlgCtrlID(button);
      if (id >= kMoreButtonId) {
        LoadUiStringW(kTextMoreButtons, info->buffer, kToolTipBufferSize);
        return 0;
      }
      const ToolbarItem* item = toolbar->buttonItem(id);
      char text[kTipTextBytes] = {};
      if (item != nullptr) ItemDisplayText(*item, text, sizeof text);
      int at = 0;
      // Stops at the text's end or one short of the buffer, leaving room for the zero. Going
      // through unsigned char keeps a byte such as 0xE9 at 0x00E9; a signed char would become
      // 0xFFE9.
      for (; text[at] != 0 && at < kToolTipBufferSize - 1; ++at)
        info->buffer[at] = static_cast<char16_t>(static_cast<unsigned char>(text[at]));
      info->buffer[at] = 0;
      return 0;
    }
    case kTtnShow:
      ShowHelpForButton(toolbar, button, true);
      // Returning 0 leaves the placing of the tip to the control.
      return 0;
    case kTtnPop:
      TheHelpWindow().hide();
      return 0;
    default:
      return 0;
  }
}

// Every path that does not show a reason ends in hide, so help left from another button cannot
// stay open.
void ShowHelpForButton(Toolbar* toolbar, WindowHandle button, bool show) {
  HelpWindow& help = TheHelpWindow();
  const int id = button != 0 ? GetDlgCtrlID(button) : -1;
  if (show && id >= 0 && id < kMoreButtonId && !IsWindowEnabled(button)) {
    const ToolbarItem* item = toolbar->buttonItem(id);
    if (item != nullptr) {
      const std::uint32_t state =
          RecordWindows().getCommandState(item->command(), ToolbarActiveChild(toolbar->parent()));
      // The low byte of the state is the reason's string number; 0 means there is nothing to
      // explain, even for an unavailable command.
      const std::uint32_t reason = state & 0xFF;
      if ((state & kCommandUnavailable) != 0 && reason != 0) {
        help.showFor(button, g_tooltip, reason);
        return;
      }
    }
  }
  help.hide();
}

}  // namespace norvane
