/*
 * Measures, titles, widens, paints and messages the windows around an MDI frame. Titling and
 * sibling messages can start from the frame's MDI client, found through GetFrameMainWindow, so the
 * main window has to be set before they run. RetitleLike builds on StripWindowNumber and
 * SetUniqueWindowTitle, and the frame drawing forms differ just in colours and rectangle. Two
 * globals carry state between calls, the retitling depth and the saved window procedure, and
 * neither has a lock.
 */
#include "Client/Program/Source/frame/FrameWindowUtilities.h"

#include <cstdio>
#include <vector>

#include "Client/Program/Source/services/windows/WindowHelpers.h"
#include "Client/Program/Source/ui/DialogCreation.h"
#include "Components/qorv3msg/StringIds.h"
#include "Platform/core/AsciiCase.h"
#include "Platform/ui/Bitmaps.h"
#include "Platform/ui/DeviceContext.h"
#include "Platform/ui/Fonts.h"
#include "Platform/ui/Mdi.h"
#include "Platform/ui/MessageBox.h"
#include "Platform/ui/SystemMetrics.h"
#include "Platform/ui/UiWindow.h"

namespace norvane {
namespace {

constexpr std::uint32_t kCbsTypeMask = 0x3;
constexpr std::uint32_t kWillNotOverwriteText = IDS_WILL_NOT_OVERWRITE;
constexpr std::uint32_t kWillNotOverwriteHelp = 20038;

int g_retitling = 0;
WindowProc g_focusReturnSaved = nullptr;

// Goes depth first, a window before its children. The excepted window itself is passed over, but
// its own children still get the message.
void SendToDescendants(WindowHandle parent, WindowHandle except, std::uint32_t message,
                       WParam wParam, LParam lParam) {
  for (WindowHandle child : GetChildWindows(parent)) {
    if (child != except) SendMessage(child, message, wParam, lParam);
    // The handler may have destroyed the child, so the handle is tested again before its children
    // are listed.
    if (IsWindow(child)) SendToDescendants(child, except, message, wParam, lParam);
  }
}

bool SameTextIgnoringCase(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    const char16_t x =
        a[i] < 0x80 ? static_cast<char16_t>(ToLowerAscii(static_cast<char>(a[i]))) : a[i];
    const char16_t y =
        b[i] < 0x80 ? static_cast<char16_t>(ToLowerAscii(static_cast<char>(b[i]))) : b[i];
    if (x != y) return false;
  }
  return true;
}

bool IsRecordWindow(WindowHandle window) {
  std::string name;
  return GetWindowClassName(window, &name) && EqualsIgnoringAsciiCase(name, kRecordWindowClass);
}

// Whether another record window of the MDI client has the title.
bool TitleTaken(WindowHandle client, WindowHandle window, std::u16string_view title) {
  for (WindowHandle other : GetChildWindows(client)) {
    if (other != window && IsRecordWindow(other) &&
        SameTextIgnoringCase(GetWindowText(other), title))
      return true;
  }
  return false;
}

void FillRectWithColour(DcHandle dc, int left, int top, int right, int bottom, int colour) {
  if (right > left && bottom > top)
    FillRect(dc, Rect{left, top, right, bottom}, GetSysColorBrush(colour));
}

LResult FocusReturnProc(WindowHandle window, std::uint32_t message, WParam wParam, LParam lParam) {
  // Posted and not sent: the parent gets it when the queue is next read, so the saved procedure
  // below can deal with the release first.
  if (message == kMsgLButtonUp) PostLocalMessage(GetParent(window), kMsgReturnFocus, 0, 0);
  if (message == kMsgEraseBackground) {
    FillWithButtonFace(window, static_cast<DcHandle>(wParam));
    return 1;
  }
  return CallWindowProc(g_focusReturnSaved, window, message, wParam, lParam);
}

}  // namespace

void GetClientSize(WindowHandle window, Size* size) {
  Rect client;
  GetClientRect(window, &client);
  *size = Size{client.width(), client.height()};
}

void GetClientSizeWithScrollBars(WindowHandle window, Size* size) {
  GetClientSize(window, size);
  // Goes by the style bits alone. A horizontal bar adds height and a vertical one adds width.
  const auto style = static_cast<std::uint32_t>(GetWindowLongPtr(window, kGwlStyle));
  if ((style & kWsHScroll) != 0)
    size->cy += GetSystemMetrics(kSmCyHScroll) - GetSystemMetrics(kSmCyBorder);
  if ((style & kWsVScroll) != 0)
    size->cx += GetSystemMetrics(kSmCxVScroll) - GetSystemMetrics(kSmCxBorder);
}

void SendToSiblingWindows(WindowHandle window, WindowHandle except, std::uint32_t message,
                          WParam wParam, LParam lParam) {
  const WindowHandle parent = window != 0 ? GetParent(window) : FindMdiClient(GetFrameMainWindow());
  if (parent != 0) SendToDescendants(parent, except, message, wParam, lParam);
}

unsigned StripWindowNumber(std::u16string* title) {
  const size_t length = title->size();
  // The search covers the last 8 characters, so at most 7 digits follow the '#' and number cannot
  // overflow.
  const size_t from = length > 8 ? length - 8 : 0;
  for (size_t at = length; at > from; --at) {
    if ((*title)[at - 1] != u'#') continue;
    unsigned number = 0;
    for (size_t i = at; i < length && (*title)[i] >= u'0' && (*title)[i] <= u'9'; ++i) {
      number = number * 10 + static_cast<unsigned>((*title)[i] - u'0');
    }
    // Here at is one past the '#', so at - 2 drops the character before it as well: in "Cards #12"
    // at is 7 and 5 characters stay. With the '#' in front, as in "#5", the title becomes empty.
    title->resize(at >= 2 ? at - 2 : 0);
    return number;
  }
  return 0;
}

void SetUniqueWindowTitle(WindowHandle window, std::u16string_view title) {
  const WindowHandle client = FindMdiClient(GetFrameMainWindow());
  const WindowHandle parent = client != 0 ? client : GetParent(window);
  std::u16string candidate(title);
  // The window's own title is not compared, so a window can keep its number. With "T" and "T #2"
  // held by others, both candidates are refused and "T #3" is set.
  for (unsigned n = 2; TitleTaken(parent, window, candidate); ++n) {
    char number[16];
    std::snprintf(number, sizeof number, " #%u", n);
    // Starts again from the bare title, or the numbers would pile up as "T #2 #3".
    candidate.assign(title);
    for (const char* c = number; *c != '\0'; ++c) candidate.push_back(static_cast<char16_t>(*c));
  }
  SetWindowText(window, std::u16string_view(candidate));
}

void RetitleLike(WindowHandle window, WindowHandle source) {
  ++g_retitling;
  std::u16string title = GetWindowText(source);
  StripWindowNumber(&title);
  // SetWindowText runs the window's handlers before it returns, so they see the raised depth.
  SetUniqueWindowTitle(window, title);
  --g_retitling;
}

int RetitlingDepth() { return g_retitling; }

int ControlTextWidth(WindowHandle control, std::u16string_view text) {
  const DcHandle dc = GetDC(control);
  if (dc == 0) return 0;
  const auto font = static_cast<GdiHandle>(SendMessage(control, kMsgGetFont, 0, 0));
  const GdiHandle old = font != 0 ? SelectObject(dc, font) : 0;
  Size size;
  const bool measured = GetTextExtentPoint32(dc, text, &size);
  if (old != 0) SelectObject(dc, old);
  ReleaseDC(control, dc);
  return measured ? size.cx : 0;
}

void WidenComboList(WindowHandle combo, int factor, int extra) {
  const WindowHandle list = FindComboListBox(combo);
  if (list == 0) return;
  Rect shown;
  GetWindowRect(list, &shown);
  // A list 100 wide with factor 2 and extra 10 becomes 210.
  const int wider = extra + factor * shown.width();
  Point corner{shown.left, shown.top};
  if (WindowHandle owner = GetParent(list);
      owner != 0 && (GetWindowLongPtr(list, kGwlStyle) & kWsChild) != 0) {
    // MoveWindow takes a child's position in its parent's client coordinates, but shown is in
    // screen coordinates. A list that is no child keeps the screen position.
    MapWindowPoints(0, owner, &corner, 1);
  }
  MoveWindow(list, corner.x, corner.y, wider, shown.height(), true);
  // The box grows by what the list gained, 110 in the example above, and not to the list's width.
  if ((GetWindowLongPtr(combo, kGwlStyle) & kCbsTypeMask) == kCbsSimple) {
    Rect box;
    GetChildRect(combo, &box);
    MoveWindow(combo, box.left, box.top, box.width() + wider - shown.width(), box.height(), true);
  }
}

char* FormatThousands(char* buffer, std::uint64_t value) {
  char digits[24];
  const int count =
      std::snprintf(digits, sizeof digits, "%llu", static_cast<unsigned long long>(value));
  char* out = buffer;
  for (int i = 0; i < count; ++i) {
    // A comma goes in where the digits still to come are a multiple of three: for 1234567 at i =
    // 1, with 6 left, and at i = 4, with 3 left. Testing i keeps 999 from starting with one.
    if (i != 0 && (count - i) % 3 == 0) *out++ = ',';
    *out++ = digits[i];
  }
  *out = '\0';
  return buffer;
}

namespace {

// One border around the rectangle: topLeft above and to the left, the
// other colour below and to the right, which covers the corners.
void DrawFrameAround(DcHandle dc, const Rect& rect, int topLeft, int bottomRight) {
  if (rect.width() <= 0 || rect.height() <= 0) return;
  const int bx = GetSystemMetrics(kSmCxBorder);
  const int by = GetSystemMetrics(kSmCyBorder);
  // The strips lie just outside the rectangle: for 10 to 20 and a border of 1 they take columns 9
  // and 20. The top and left strips stop short of the other two, so no pixel gets both colours.
  FillRectWithColour(dc, rect.left - bx, rect.top - by, rect.right, rect.top, topLeft);
  FillRectWithColour(dc, rect.left - bx, rect.top - by, rect.left, rect.bottom, topLeft);
  FillRectWithColour(dc, rect.left - bx, rect.bottom, rect.right + bx, rect.bottom + by,
                     bottomRight);
  FillRectWithColour(dc, rect.right, rect.top - by, rect.right + bx, rect.bottom + by, bottomRight);
}

}  // namespace

void DrawSunkenFrame(DcHandle dc, const Rect& rect) {
  DrawFrameAround(dc, rect, kColorBtnShadow, kColorBtnHighlight);
}

void DrawRaisedFrame(DcHandle dc, const Rect& rect) {
  DrawFrameAround(dc, rect, kColorBtnHighlight, kColorBtnShadow);
}

void DrawSunkenFrameInside(DcHandle dc, const Rect& rect) {
  const int bx = GetSystemMetrics(kSmCxBorder);
  const int by = GetSystemMetrics(kSmCyBorder);
  // Shrinking first puts the frame on the rectangle's own outermost pixels. A rectangle no wider
  // or higher than two borders ends up empty and is not framed.
  DrawSunkenFrame(dc, Rect{rect.left + bx, rect.top + by, rect.right - bx, rect.bottom - by});
}

void FillWithButtonFace(WindowHandle window, DcHandle dc) {
  Rect client;
  GetClientRect(window, &client);
  FillRect(dc, client, GetSysColorBrush(kColorBtnFace));
}

void SubclassForFocusReturn(WindowHandle window) {
  const WindowProc previous = SetWindowProc(window, FocusReturnProc);
  // Subclassing a window twice hands back FocusReturnProc itself; saving that would make it call
  // itself without end.
  if (previous != nullptr && previous != FocusReturnProc) g_focusReturnSaved = previous;
}

int ShowWillNotOverwriteMessage(std::uint32_t captionId, const char* name) {
  return UiMessageBox(0, kWillNotOverwriteHelp, kWillNotOverwriteText, captionId,
                      kMbIconHand | kMbTaskModal | kMbHelp, name);
}

int CloseFromMenuBarIcon(WindowHandle frame, int hitTest, Point point) {
  if (hitTest != kHtMenu) return 0;
  const WindowHandle active = GetActiveMDIChild(FindMdiClient(frame));
  if (active == 0) return 0;
  const GdiHandle bitmap = LoadSystemBitmap(kObmClose);
  BitmapInfo info;
  const bool known = bitmap != 0 && GetObject(bitmap, sizeof info, &info) != 0;
  // The bitmap serves just for its measurements, now in info, so it is deleted before the returns
  // that follow.
  if (bitmap != 0) DeleteObject(bitmap);
  if (!known) return 0;
  Rect window;
  GetWindowRect(frame, &window);
  const int top = window.top + GetSystemMetrics(kSmCyCaption) + GetSystemMetrics(kSmCyFrame);
  const int left = window.left + GetSystemMetrics(kSmCxFrame);
  // The zone starts inside the frame's border and below its caption. A bitmap of 36 by 18 gives a
  // zone of 18 by 18 pixels, far edges excluded.
  if (point.x < left || point.x >= left + info.width / 2 || point.y < top ||
      point.y >= top + info.height)
    return 0;
  // Sent, so the child deals with the close before this returns. The result is 1 even if the child
  // stays open.
  SendMessage(active, kMsgSysCommand, kScClose, 0);
  return 1;
}

}  // namespace norvane
