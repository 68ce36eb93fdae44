/*
 * Runs the two child windows of the status bar that step through records and through images, with
 * a tooltip for the parts of their scroll bars. Both share one window procedure, which finds the
 * tool object behind the window and hands it the message; the common handler does painting, focus
 * and teardown and leaves the rest to the tool's own handler. User actions go out as messages to
 * the notify window or the parent, and new positions and counts come back as messages that change
 * the tool's state and invalidate it. A shared count tells painting that a thumb is being dragged,
 * so that it leaves the thumb alone.
 */
#include "Client/Program/Source/frame/status/StatusTools.h"

#include <algorithm>

#include "Client/Program/Source/frame/FrameWindowUtilities.h"
#include "Client/Program/Source/frame/status/StatusText.h"
#include "Client/Program/Source/frame/status/StatusWindow.h"
#include "Client/Program/Source/seams/AutomationServices.h"
#include "Client/Program/Source/seams/ScriptingServices.h"
#include "Client/Program/Source/services/commands/ProgressDisplay.h"
#include "Client/Program/Source/services/commands/ResourceTexts.h"
#include "Client/Program/Source/services/diagnostics/TraceLog.h"
#include "Client/Program/Source/services/drawing/DrawingHelpers.h"
#include "Client/Program/Source/services/text/UiStringLoaders.h"
#include "Client/Program/Source/services/windows/UiLibrary.h"
#include "Client/Program/Source/ui/DialogCreation.h"
#include "Platform/core/MessageLoop.h"
#include "Platform/core/MulDiv.h"
#include "Platform/core/Utf16Text.h"
#include "Platform/core/WindowObject.h"
#include "Platform/ui/DesktopQueries.h"
#include "Platform/ui/DeviceContext.h"
#include "Platform/ui/DrawingSurface.h"
#include "Platform/ui/Fonts.h"
#include "Platform/ui/GdiObjects.h"
#include "Platform/ui/Keyboard.h"
#include "Platform/ui/SystemMetrics.h"
#include "Platform/ui/Tooltips.h"
#include "Platform/ui/UiWindow.h"

namespace norvane {
namespace {

constexpr std::uint32_t kToolClipSiblings = 0x04000000;
constexpr std::uint32_t kToolCancelText = 6295;
constexpr std::uint32_t kBrowseTipStrings[5] = {1064, 1066, 1068, 1067, 1065};
// Arrow and page share a string on either side because ImageTool::onScroll moves one image for
// both; the browse tool has five different strings.
constexpr std::uint32_t kImageTipStrings[5] = {1069, 1069, 1071, 1070, 1070};
// Metrics the platform's table has no names for.
constexpr int kMetricCxHScroll = 21;
constexpr int kMetricCxHThumb = 10;
constexpr std::uint32_t kMsgWinIniChanged = 0x001A;
constexpr std::uint32_t kCtlColorMsgBox = 0x0132;
constexpr std::uint32_t kCtlColorScrollBar = 0x0137;
// The 16-bit systems' single colour message.
constexpr std::uint32_t kCtlColorLegacy = 0x0019;
constexpr std::uint32_t kPressFirst = 513;
constexpr std::uint32_t kPressLast = 521;
constexpr std::uint32_t kKeyPageUp = 33;
constexpr std::uint32_t kKeyPageDown = 34;
constexpr std::uint32_t kKeyEnd = 35;
constexpr std::uint32_t kKeyHome = 36;
constexpr std::uint32_t kKeyDown = 40;

// Head of a chain through the next fields of the attached entries. The entries belong to the
// tools, so one must be unlinked before its tool clears or reuses it.
ScrollTips* g_tipsList = nullptr;

// The object comes in as the creation parameter and is tied to the window at the first
// kMsgNcCreate, with its window field set at once, because create() runs before CreateWindowEx has
// returned the handle. Messages that arrive before that have no object and get the default
// handling.
LResult toolProc(WindowHandle window, std::uint32_t message, WParam wParam, LParam lParam) {
  if (message == kMsgNcCreate) {
    KeepCreationObject(window, lParam);
    auto* tool = CreationObject<StatusTool>(window);
    if (tool != nullptr) tool->window = window;
  }
  auto* tool = CreationObject<StatusTool>(window);
  if (tool == nullptr) return DefWindowProc(window, message, wParam, lParam);
  return tool->handle(message, wParam, lParam);
}

// A subclassed scroll bar's procedure is given only the window handle, so the entry is looked up
// by it.
ScrollTips* tipsOf(WindowHandle bar) {
  for (ScrollTips* tips = g_tipsList; tips != nullptr; tips = tips->next) {
    if (tips->bar == bar) return tips;
  }
  return nullptr;
}

// Walks the links rather than the entries, so removing the head needs no case of its own. An entry
// that is not in the chain is left untouched, which lets DetachScrollTips run twice.
void forgetTips(ScrollTips* gone) {
  for (ScrollTips** link = &g_tipsList; *link != nullptr; link = &(*link)->next) {
    if (*link == gone) {
      *link = gone->next;
      gone->next = nullptr;
      return;
    }
  }
}

LResult scrollTipsProc(WindowHandle bar, std::uint32_t message, WParam wParam, LParam lParam) {
  ScrollTips* tips = tipsOf(bar);
  if (tips == nullptr) return DefWindowProc(bar, message, wParam, lParam);
  // Read before the switch, since kMsgDestroy unlinks the entry while the message must still reach
  // the bar's former procedure.
  const WindowProc previous = tips->previous;
  switch (message) {
    case kMsgSize:
      UpdateScrollTipRects(tips);
      break;
    case kMsgMouseMove:
    case kMsgLButtonDown:
    case kMsgLButtonUp:
    case kMsgRButtonDown:
    case kMsgRButtonUp:
    case kMsgMButtonDown:
    case kMsgMButtonUp: {
      // The tooltip is a separate window and sees no mouse traffic of the bar; it is told of it
      // here, and the bar still gets the message below.
      if (tips->tooltip != 0) {
        Msg relayed{bar, message, wParam, lParam, GetTickCount(), false};
        SendMessage(tips->tooltip, kTtmRelayEvent, 0, reinterpret_cast<LParam>(&relayed));
      }
      break;
    }
    case kMsgDestroy:
      DetachScrollTips(tips);
      break;
    default:
      break;
  }
  return previous != nullptr ? previous(bar, message, wParam, lParam)
                             : DefWindowProc(bar, message, wParam, lParam);
}

void fillFace(DcHandle dc, const Rect& area) {
  FillRect(dc, area, GetSysColorBrush(kColorBtnFace));
}

int averageCharWidth(DcHandle dc) {
  TextMetrics metrics;
  GetTextMetrics(dc, &metrics);
  // At least 1, so the margins built from it never vanish.
  return std::max(metrics.aveCharWidth, 1);
}

int textWidth(DcHandle dc, const std::u16string& text) {
  Size size;
  GetTextExtentPoint32(dc, text, &size);
  return size.cx;
}

// A DC of the screen with the status font, for measuring.
class MeasuringDc {
 public:
  // Measures with the same font that StatusTool::handle selects for painting, so the computed
  // columns fit the drawn text. The former font goes back in before the DC is released.
  MeasuringDc() : dc_(GetDC(0)) { old_ = SelectObject(dc_, GetLibraryNormalFont()); }
  ~MeasuringDc() {
    SelectObject(dc_, old_);
    ReleaseDC(0, dc_);
  }
  MeasuringDc(const MeasuringDc&) = delete;
  MeasuringDc& operator=(const MeasuringDc&) = delete;
  DcHandle dc() const { return dc_; }

 private:
  DcHandle dc_;
  GdiHandle old_ = 0;
};

// The browse tool's texts go to the trace log when they change.
void traceShown(const std::u16string& text) {
  // Kept between calls, so repaints with the same text write nothing to the log.
  static std::u16string last;
  if (text == last) return;
  last = text;
  TraceLog(1, 0, "Browse tool: %s", Utf16ToUtf8(text).c_str());
}

}  // namespace

std::u16string StatusListText(int item) { return TextListItem(6257, item); }

// Fills the areas in the order left arrow, right arrow, left page, thumb, right page. A bar from 0
// to 200 with arrow 16, thumb 10, range 0 to 100 and position 50 has 168 between the arrows and
// 158 of thumb travel; the offset is 50 * 158 / 100 = 79, so the thumb spans 95 to 105, the left
// page 16 to 95 and the right page 105 to 184.
void SplitScrollTipAreas(const Rect& bar, int arrow, int thumb, int minimum, int maximum,
                         int position, Rect areas[5]) {
  const int width = bar.width();
  // On a bar narrower than two arrows each arrow gets half, so the two do not overlap.
  arrow = std::clamp(arrow, 0, width / 2);
  areas[0] = Rect{bar.left, bar.top, bar.left + arrow, bar.bottom};
  areas[1] = Rect{bar.right - arrow, bar.top, bar.right, bar.bottom};
  const int trackLeft = bar.left + arrow;
  const int trackRight = bar.right - arrow;
  const int track = std::max(trackRight - trackLeft - thumb, 0);
  const int range = maximum - minimum + 1;
  // With nothing to scroll or no room for the thumb, left page and thumb become empty and the
  // right page takes the whole track; this also keeps the division below from dividing by zero.
  if (maximum - minimum <= 0 || track <= 0) {
    areas[2] = Rect{trackLeft, bar.top, trackLeft, bar.bottom};
    areas[3] = areas[2];
    areas[4] = Rect{trackLeft, bar.top, trackRight, bar.bottom};
    return;
  }
  // The product is formed in 64 bits because range times track can exceed an int; the position is
  // cut to the range first, so the thumb stays on the track.
  const int offset =
      static_cast<int>(static_cast<std::int64_t>(std::clamp(position, minimum, maximum) - minimum) *
                       track / (range - 1));
  const int thumbLeft = trackLeft + offset;
  const int thumbRight = std::min(thumbLeft + thumb, trackRight);
  areas[2] = Rect{trackLeft, bar.top, thumbLeft, bar.bottom};
  areas[3] = Rect{thumbLeft, bar.top, thumbRight, bar.bottom};
  areas[4] = Rect{thumbRight, bar.top, trackRight, bar.bottom};
}

// Creates the tooltip, links the entry and then puts scrollTipsProc in front of the bar's
// procedure. If the tooltip cannot be made, the bar keeps its own procedure and works without
// tips.
bool AttachScrollTips(ScrollTips* tips, WindowHandle bar, const std::uint32_t strings[5]) {
  tips->bar = bar;
  tips->tooltip = CreateWindowEx(0, kTooltipClass, "", kWsPopup | kTtsAlwaysTip | kTtsNoPrefix, 0,
                                 0, 0, 0, bar, 0, nullptr);
  if (tips->tooltip == 0) return false;
  SendMessage(tips->tooltip, kTtmActivate, 1, 0);
  // Tool ids 1 left arrow, 2 right arrow, 3 left page, 4 thumb, 5 right
  // page; the strings come as left arrow, left page, thumb, right page,
  // right arrow.
  const std::uint32_t byTool[5] = {strings[0], strings[4], strings[1], strings[2], strings[3]};
  std::copy(byTool, byTool + 5, tips->strings);
  // Linked before the procedure is exchanged, so scrollTipsProc finds the entry from its first
  // message on.
  tips->next = g_tipsList;
  g_tipsList = tips;
  tips->previous = reinterpret_cast<WindowProc>(
      SetWindowLongPtr(bar, kGwlpWndProc, reinterpret_cast<intptr_t>(&scrollTipsProc)));
  UpdateScrollTipRects(tips);
  return true;
}

// Can run twice for one entry: first from the bar's own kMsgDestroy, then from the tool's
// kMsgNcDestroy. By the second time the tooltip is 0 and the entry is out of the chain, so nothing
// is left to do.
void DetachScrollTips(ScrollTips* tips) {
  if (tips->bar != 0 && tips->previous != nullptr && IsWindow(tips->bar)) {
    SetWindowLongPtr(tips->bar, kGwlpWndProc, reinterpret_cast<intptr_t>(tips->previous));
  }
  if (tips->tooltip != 0) DestroyWindow(tips->tooltip);
  tips->tooltip = 0;
  forgetTips(tips);
}

// Computes the five areas from the bar's current size and the stored range and position, so it has
// to run after a change to one of these. Without a tooltip or a bar it does nothing.
void UpdateScrollTipRects(ScrollTips* tips) {
  if (tips == nullptr || tips->tooltip == 0 || tips->bar == 0) return;
  Rect bar;
  GetClientRect(tips->bar, &bar);
  Rect areas[5];
  SplitScrollTipAreas(bar, GetSystemMetrics(kMetricCxHScroll), GetSystemMetrics(kMetricCxHThumb),
                      tips->minimum, tips->maximum, tips->position, areas);
  // A tool moves by being added again over its new area.
  for (int id = 1; id <= 5; ++id) {
    char16_t text[kToolTipBufferSize] = {};
    LoadInstalledUiStringW(tips->strings[id - 1], text, kToolTipBufferSize);
    ToolInfo info;
    info.window = tips->bar;
    info.id = static_cast<uintptr_t>(id);
    info.rect = areas[id - 1];
    info.text = text;
    SendMessage(tips->tooltip, kTtmDelTool, 0, reinterpret_cast<LParam>(&info));
    SendMessage(tips->tooltip, kTtmAddTool, 0, reinterpret_cast<LParam>(&info));
  }
}

// Range and position are kept in the entry as well as sent to the bar, because the tip areas are
// computed from the entry's copy.
void SetTipsRange(ScrollTips* tips, int minimum, int maximum) {
  tips->minimum = minimum;
  tips->maximum = maximum;
  if (tips->bar != 0) SendMessage(tips->bar, kSbmSetRange, minimum, maximum);
  UpdateScrollTipRects(tips);
}

void SetTipsPosition(ScrollTips* tips, int position) {
  tips->position = position;
  if (tips->bar != 0) SendMessage(tips->bar, kSbmSetPos, position, 0);
  UpdateScrollTipRects(tips);
}

BrowseTool& TheBrowseTool() {
  static BrowseTool tool;
  return tool;
}

ImageTool& TheImageTool() {
  static ImageTool tool;
  return tool;
}

// Raised around the handling of a thumb drag and lowered after it. It is a count, not a flag, so
// nested handling cannot end the state too early.
int& ScrollTrackingCount() {
  static int count = 0;
  return count;
}

bool StatusProgressRunning() {
  ProgressDisplay* strip = CurrentStatusProgress();
  return strip != nullptr && strip->isActive() != 0;
}

// Registers the window class on first use. The window starts hidden and with no size; the tool
// travels as the creation parameter that toolProc reads, and a tool whose create() fails yields no
// window.
WindowHandle CreateToolWindow(StatusTool* tool, WindowHandle parent, int id) {
  if (!GetClassWindowProc(kStatusToolClass)) {
    WindowClass toolClass{kStatusToolClass, toolProc, 1};
    toolClass.cursor = static_cast<std::uint32_t>(0);
    toolClass.background = GetSysColorBrush(kColorBtnFace);
    RegisterClassOnce(toolClass);
  }
  const WindowHandle window = CreateWindowEx(0, kStatusToolClass, "", kWsChild, 0, 0, 0, 0, parent,
                                             static_cast<uintptr_t>(id), tool);
  return window;
}

// Packs message and area into one value: the messages end at 521, below 4096, so the low 12 bits
// hold the message and the area sits above. Message 513 in area 2 gives 513 + 8192 = 8705. The
// point goes out in screen coordinates, 16 bits each.
void StatusTool::pressInArea(std::uint32_t message, LParam lParam, int area) {
  Point point{static_cast<std::int16_t>(LowWord(lParam)),
              static_cast<std::int16_t>(HighWord(lParam))};
  MapWindowPoints(window, 0, &point, 1);
  SendMessage(notify, kFrameAreaPress, message | static_cast<std::uint32_t>(area) << 12,
              static_cast<LParam>(MakeWParam(static_cast<std::uint32_t>(point.x),
                                             static_cast<std::uint32_t>(point.y))));
}

// Messages handled in the switch never reach the tool's own handler. What is left goes to
// handleOwn first, then possibly out as a press in a text area, and at last to the default
// handling.
LResult StatusTool::handle(std::uint32_t message, WParam wParam, LParam lParam) {
  switch (message) {
    case kMsgNcCreate:
      return 1;
    case kMsgCreate:
      // An answer of -1 to kMsgCreate makes the creation of the window fail.
      return create() ? 0 : -1;
    case kMsgSize:
      layout();
      return 0;
    case kMsgPaint: {
      // Button face, button text, the status font and a sunken frame, then
      // the tool's own content.
      PaintInfo info;
      const DcHandle dc = BeginPaint(window, &info);
      Rect client;
      GetClientRect(window, &client);
      fillFace(dc, client);
      SetBkMode(dc, kTransparent);
      SetTextColor(dc, GetSysColor(kColorBtnText));
      const GdiHandle oldFont = SelectObject(dc, GetLibraryNormalFont());
      DrawSunkenFrame(dc, client);
      paint(dc);
      SelectObject(dc, oldFont);
      EndPaint(window, &info);
      return 0;
    }
    case kToolPreferredSize:
      return preferredSize();
    case kMsgSetFocus:
    case kToolFocusParent:
      // A tool does not keep the keyboard focus; it passes it on to its parent.
      SetFocus(GetParent(window));
      return 0;
    case kMsgEraseBackground: {
      Rect client;
      GetClientRect(window, &client);
      fillFace(static_cast<DcHandle>(wParam), client);
      return 1;
    }
    case kMsgWinIniChanged:
      InvalidateRect(window, nullptr, true);
      return 0;
    case kCtlColorMsgBox:
    case kMsgCtlColorEdit:
    case kMsgCtlColorListBox:
    case kMsgCtlColorButton:
    case kMsgCtlColorDialog:
    case kCtlColorScrollBar:
    case kMsgCtlColorStatic:
    case kCtlColorLegacy:
      return static_cast<LResult>(GetSysColorBrush(kColorBtnFace));
    case kMsgNcDestroy: {
      // The handle is saved because the field is cleared before the default handling needs it.
      const WindowHandle self = window;
      forgetControls();
      DetachScrollTips(&tips);
      // Must follow the detach: clearing an entry that is still linked would cut off the entries
      // after it. The tool objects are static, so the reset leaves them ready for a new window.
      tips = ScrollTips{};
      window = 0;
      return DefWindowProc(self, message, wParam, lParam);
    }
    default:
      break;
  }
  // A separate flag is needed because 0 is also a valid answer.
  bool handled = false;
  const LResult result = handleOwn(message, wParam, lParam, &handled);
  if (handled) return result;
  if (message >= kPressFirst && message <= kPressLast) {
    const int area = hitTest(static_cast<std::int16_t>(LowWord(lParam)),
                             static_cast<std::int16_t>(HighWord(lParam)));
    // hitTest gives -1 outside the text areas, so such presses are not reported. A reported press
    // still gets the default handling.
    if (area > 0) pressInArea(message, lParam, area);
  }
  return DefWindowProc(window, message, wParam, lParam);
}

// The browse tool.

bool BrowseTool::create() {
  char16_t cancelText[64] = {};
  LoadInstalledUiStringW(kToolCancelText, cancelText, 64);
  cancelButton = CreateWindowEx(0, "Button", "", kWsChild, 0, 0, 0, 0, window,
                                static_cast<uintptr_t>(kBrowseCancelId), nullptr);
  scrollBar = CreateWindowEx(0, "ScrollBar", "", kWsChild | kWsVisible | kToolClipSiblings, 0, 0, 0,
                             0, window, static_cast<uintptr_t>(kToolScrollBarId), nullptr);
  if (cancelButton == 0 || scrollBar == 0) {
    // Either control may exist when the other failed; both go, so the tool holds no half-made set.
    if (cancelButton != 0) DestroyWindow(cancelButton);
    if (scrollBar != 0) DestroyWindow(scrollBar);
    cancelButton = scrollBar = 0;
    return false;
  }
  ShowWindow(cancelButton, kSwShowNa);
  // The button stays hidden until a kToolCancelState message asks for it.
  ShowWindow(cancelButton, kSwHide);
  SetWindowText(cancelButton, std::u16string_view(cancelText));
  SendMessage(cancelButton, kMsgSetFont, static_cast<WParam>(GetLibraryNormalFont()), 0);
  // Registers the common control classes, the tooltip's among them, so it comes before
  // AttachScrollTips.
  InitCommonControls();
  tips.bar = scrollBar;
  AttachScrollTips(&tips, scrollBar, kBrowseTipStrings);
  // Works even when attaching failed, since the bar is stored in the entry before the tooltip is
  // made.
  SetTipsRange(&tips, 0, kScrollRange);
  return true;
}

// Takes the wider of the labelled text with 9999 and six bare digits, because recordText drops the
// label above 9999. The column then keeps its width while the number grows.
int BrowseTool::counterWidth(int averageWidth) const {
  const MeasuringDc measure;
  const int record = textWidth(measure.dc(), FillNumbers(StatusListText(1), {9999}));
  const int digits = textWidth(measure.dc(), u"999999");
  return std::max(record, digits) + averageWidth;
}

int BrowseTool::totalWidth(int averageWidth) const {
  const MeasuringDc measure;
  return textWidth(measure.dc(), FillNumbers(StatusListText(2), {999999})) + averageWidth;
}

// Counter at the left, total at the right and the scroll bar in what remains, which is 0 in a
// narrow window. The cancel button lies over the track between the arrows: a bar of 200 with
// arrows of 16 gets a button of 168 that starts 16 in. The bar clips its siblings so as not to
// draw over it.
void BrowseTool::layout() {
  Rect client;
  GetClientRect(window, &client);
  const int cx = GetSystemMetrics(kSmCxBorder);
  const int cy = GetSystemMetrics(kSmCyBorder);
  inner = Rect{client.left + cx, client.top + cy, client.right - cx, client.bottom - cy};
  const MeasuringDc measure;
  const int average = averageCharWidth(measure.dc());
  counterRect = Rect{inner.left, inner.top, inner.left + counterWidth(average), inner.bottom};
  totalRect = Rect{inner.right - totalWidth(average), inner.top, inner.right, inner.bottom};
  const int barLeft = counterRect.right;
  const int barWidth = std::max(totalRect.left - barLeft, 0);
  MoveWindow(scrollBar, barLeft, inner.top, barWidth, inner.height(), true);
  const int arrow = GetSystemMetrics(kMetricCxHScroll);
  MoveWindow(cancelButton, barLeft + arrow, inner.top, std::max(barWidth - 2 * arrow, 0),
             inner.height(), true);
}

std::u16string BrowseTool::recordText(std::int32_t position) {
  // Widened before adding 1, so the largest position does not overflow. Position 9998 still shows
  // with its label as 9999; position 9999 shows as the bare number 10000.
  const std::int64_t shown = static_cast<std::int64_t>(position) + 1;
  if (shown > 9999) return FillNumbers(u"%u", {shown});
  return FillNumbers(StatusListText(1), {shown});
}

std::u16string BrowseTool::totalText(std::int32_t count) {
  return FillNumbers(StatusListText(2), {count});
}

// Maps first to last record onto 0 to kScrollRange: record index 2 of 5 lies at 2/4, half the
// range. A single record or none gives 0, which also avoids a zero divisor; a position of -1
// counts as the first.
int BrowseTool::thumbPosition(std::int32_t position, std::int32_t count) {
  if (count <= 1) return 0;
  return std::clamp(MulDiv(kScrollRange, std::clamp(position, 0, count - 1), count - 1), 0,
                    kScrollRange);
}

void BrowseTool::paint(DcHandle dc) {
  const int average = averageCharWidth(dc);
  // Asked anew at each paint, so the texts follow the selection without a count stored here. A
  // position of -1 reads as record 0.
  const std::int32_t count = Automation().activeRecordCount();
  if (count > 0) {
    // A position from the record window beyond the selection is shown at
    // its last record.
    const std::int32_t shown = std::clamp(position, -1, count - 1);
    Rect first = counterRect;
    first.right -= average;
    const std::u16string record = recordText(shown);
    const std::u16string total = totalText(count);
    DrawText(dc, record, &first, kDtRight | kDtVCenter | kDtSingleLine | kDtNoPrefix);
    Rect second = totalRect;
    second.left += average;
    DrawText(dc, total, &second, kDtLeft | kDtVCenter | kDtSingleLine | kDtNoPrefix);
    traceShown(record + u" " + total);
    // The paint also moves the thumb to the shown record, except during a drag, when that would
    // pull it from under the mouse.
    if (ScrollTrackingCount() == 0) SetTipsPosition(&tips, thumbPosition(shown, count));
  } else {
    Rect area = inner;
    const std::u16string none = StatusListText(3);
    DrawText(dc, none, &area, kDtLeft | kDtTop | kDtSingleLine | kDtNoPrefix);
    traceShown(none);
  }
  // Remembered so that the next kToolShowPosition repaints even for an unchanged position, as the
  // thumb was not set by this paint.
  trackingAtPaint = ScrollTrackingCount() != 0;
}

// Right and bottom edges are outside, so a point on the border between two areas belongs to one of
// them only.
int BrowseTool::hitTest(int x, int y) const {
  const auto inside = [x, y](const Rect& r) {
    return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
  };
  if (inside(counterRect)) return kAreaRecordText;
  if (inside(totalRect)) return kAreaTotalText;
  return -1;
}

// The bar is given as much room as the wider text column: with a border of 1, a counter of 62 and
// a total of 52 make 62 + 52 + 62 + 2 = 178. The height follows from the parent's and is at least
// 0; width goes in the low word, height in the high one.
LParam BrowseTool::preferredSize() const {
  const int cx = GetSystemMetrics(kSmCxBorder);
  Rect parent;
  GetClientRect(GetParent(window), &parent);
  const int height = std::max(
      parent.height() + 4 * GetSystemMetrics(kSmCyBorder) - 2 * GetSystemMetrics(kSmCyFrame), 0);
  const MeasuringDc measure;
  const int average = averageCharWidth(measure.dc());
  const int counter = counterWidth(average) + 2 * cx;
  const int total = totalWidth(average) + 2 * cx;
  const int width = counter + total + std::max(counter, total) + 2 * cx;
  return static_cast<LParam>(
      MakeWParam(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height)));
}

// Without records the bar is hidden, since paint then writes one text across the whole inner area.
// Before creation and after destruction there is no window and nothing happens.
void BrowseTool::updateScrollBarVisibility() {
  if (window == 0) return;
  InvalidateRect(window, &counterRect, true);
  ShowWindow(scrollBar, Automation().activeRecordCount() > 0 ? kSwShowNoActivate : kSwHide);
  InvalidateRect(window, nullptr, true);
}

// Only the handles are dropped; the child windows are destroyed along with their parent.
void BrowseTool::forgetControls() { cancelButton = scrollBar = 0; }

LResult BrowseTool::handleOwn(std::uint32_t message, WParam wParam, LParam lParam, bool* handled) {
  *handled = true;
  switch (message) {
    case kToolShowPosition: {
      const auto wanted = static_cast<std::int32_t>(lParam);
      if (wanted != position || trackingAtPaint) {
        position = wanted;
        InvalidateRect(window, &counterRect, true);
        // A nonzero wParam asks for the paint now instead of when the queue is next empty.
        if (wParam != 0) UpdateWindow(window);
      }
      return 0;
    }
    case kToolCancelState: {
      // The low byte is read as signed, so 0xFF means -1, hidden. Other states all show the
      // button, and ShowWindow is called only when it was hidden before.
      const auto state = static_cast<std::int8_t>(wParam & 0xFF);
      const bool wasHidden = cancelState == -1;
      cancelState = state;
      if (state == -1) {
        ShowWindow(cancelButton, kSwHide);
      } else if (wasHidden) {
        ShowWindow(cancelButton, kSwShowNoActivate);
      }
      return 0;
    }
    case kMsgHScroll: {
      const bool tracking = LowWord(wParam) == kSbThumbTrack;
      if (tracking) ++ScrollTrackingCount();
      // Sent, not posted, so the count stays raised for the whole time the receiver handles the
      // drag.
      const LResult answer = SendMessage(notify, kFrameBrowseScroll, wParam, lParam);
      if (tracking) --ScrollTrackingCount();
      return answer;
    }
    case kMsgCommand:
      if (LowWord(wParam) != static_cast<std::uint32_t>(kBrowseCancelId)) break;
      // While a status progress is active the click is swallowed; otherwise the parent receives
      // the command.
      return StatusProgressRunning() ? 0 : SendMessage(GetParent(window), message, wParam, lParam);
    default:
      break;
  }
  *handled = false;
  return 0;
}

// The image tool.

bool ImageTool::create() {
  button = CreateWindowEx(0, "Button", "", kWsChild | kWsVisible | kBsOwnerDraw, 0, 0, 0, 0, window,
                          static_cast<uintptr_t>(kImageButtonId), nullptr);
  scrollBar = CreateWindowEx(0, "ScrollBar", "", kWsChild | kWsVisible | kToolClipSiblings, 0, 0, 0,
                             0, window, static_cast<uintptr_t>(kToolScrollBarId), nullptr);
  if (button == 0 || scrollBar == 0) {
    if (button != 0) DestroyWindow(button);
    if (scrollBar != 0) DestroyWindow(scrollBar);
    button = scrollBar = 0;
    return false;
  }
  tips.bar = scrollBar;
  AttachScrollTips(&tips, scrollBar, kImageTipStrings);
  // The image count lives in the tool object, not in the window, so it may already be set when the
  // window is made. One image or none needs no bar.
  ShowWindow(scrollBar, count >= 2 ? kSwShowNoActivate : kSwHide);
  return true;
}

// Lays out button, text and bar from left to right. The button's face keeps 15 to 13: with borders
// of 1 a client height of 32 gives 26 * 15 / 13 + 2 = 32 in width. The text column is sized for
// "99/99", and the bar gets two arrows and two and a half thumbs.
void ImageTool::layout() {
  Rect client;
  GetClientRect(window, &client);
  const int cx = GetSystemMetrics(kSmCxBorder);
  const int cy = GetSystemMetrics(kSmCyBorder);
  const int frame = GetSystemMetrics(kSmCxFrame);
  const int buttonWidth = MulDiv(std::max(client.height() - 6 * cy, 0), 15, 13) + 2 * cx;
  const int buttonX = cx + frame / 2;
  MoveWindow(button, buttonX, 2 * cy, buttonWidth, std::max(client.height() - 4 * cy, 0), true);
  const MeasuringDc measure;
  const int textLeft = buttonX + buttonWidth;
  const int textRight =
      textLeft + textWidth(measure.dc(), u"99/99") + averageCharWidth(measure.dc());
  textRect = Rect{textLeft + frame, client.top + cy, textRight - frame, client.bottom - cy};
  const int barWidth =
      (5 * GetSystemMetrics(kMetricCxHThumb)) / 2 + 2 * GetSystemMetrics(kMetricCxHScroll);
  MoveWindow(scrollBar, textRight, cy, barWidth, std::max(client.height() - 2 * cy, 0), true);
}

void ImageTool::paint(DcHandle dc) {
  const std::u16string text =
      count > 0 ? FillNumbers(u"%d/%d", {static_cast<std::int64_t>(current) + 1, count})
                : std::u16string(u"0/0");
  Rect area = textRect;
  DrawText(dc, text, &area, kDtCenter | kDtVCenter | kDtSingleLine | kDtNoPrefix);
  // The index serves directly as the thumb position because the bar's range is 0 to count - 1,
  // unlike the scaled range of the browse tool.
  if (count > 0 && ScrollTrackingCount() == 0) SetTipsPosition(&tips, current);
}

void ImageTool::drawButton(const DrawItemInfo* item) {
  // The frame is drawn from a copy, so the button can look pressed while images are shown; held
  // comes from the original state and shifts the picture only during a real press.
  DrawItemInfo record = *item;
  const bool held = (item->itemState & kOdsSelected) != 0;
  if (imagesShown) record.itemState |= kOdsSelected;
  if (DrawButtonFrame3D(&record, false) == 0) return;
  const auto dc = static_cast<DcHandle>(item->dc);
  const int cx = GetSystemMetrics(kSmCxBorder);
  Rect face{record.area.left + cx, record.area.top + cx, record.area.right - cx,
            record.area.bottom - cx};
  if (face.width() <= 0 || face.height() <= 0) return;
  // A small picture: a sky, a sun and a hill, a pixel lower while held.
  const int shift = held ? 1 : 0;
  face.left += shift;
  face.top += shift;
  GdiHandle sky = CreateSolidBrush(Rgb(96, 160, 224));
  FillRect(dc, face, sky);
  DeleteObject(sky);
  GdiHandle hill = CreateSolidBrush(Rgb(40, 140, 40));
  GdiHandle oldBrush = SelectObject(dc, hill);
  GdiHandle pen = CreatePen(kPsSolid, 1, Rgb(40, 140, 40));
  GdiHandle oldPen = SelectObject(dc, pen);
  // A triangle with its peak two fifths across and a third down: on a face of 30 by 18 that is 12
  // right and 6 below the corner.
  const Point hillPoints[3] = {{face.left, face.bottom},
                               {face.left + face.width() * 2 / 5, face.top + face.height() / 3},
                               {face.right, face.bottom}};
  Polygon(dc, hillPoints, 3);
  // Pen and brush have to be out of the DC before they are deleted.
  SelectObject(dc, oldPen);
  SelectObject(dc, oldBrush);
  DeleteObject(pen);
  DeleteObject(hill);
}

int ImageTool::hitTest(int x, int y) const {
  return x >= textRect.left && x < textRect.right && y >= textRect.top && y < textRect.bottom
             ? kAreaImageText
             : -1;
}

// Sizes the button from the full height, while layout takes 6 borders off first, so the wanted
// width leaves a little slack.
LParam ImageTool::preferredSize() const {
  Rect parent;
  GetClientRect(GetParent(window), &parent);
  const int height = std::max(
      parent.height() + 4 * GetSystemMetrics(kSmCyBorder) - 2 * GetSystemMetrics(kSmCyFrame), 0);
  const int cx = GetSystemMetrics(kSmCxBorder);
  const MeasuringDc measure;
  const int buttonWidth = MulDiv(height, 15, 13) + 2 * cx;
  const int text = textWidth(measure.dc(), u"99/99") + averageCharWidth(measure.dc());
  const int bar =
      (5 * GetSystemMetrics(kMetricCxHThumb)) / 2 + 2 * GetSystemMetrics(kMetricCxHScroll);
  const int width = cx + GetSystemMetrics(kSmCxFrame) / 2 + buttonWidth + text + bar + 2 * cx;
  return static_cast<LParam>(
      MakeWParam(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height)));
}

// The upper limit is applied first and 0 last, so an empty list gives 0 and not -1. With 5 images,
// 32767 becomes 4 and -1 becomes 0.
std::int32_t ImageTool::clampImage(std::int64_t wanted) const {
  return static_cast<std::int32_t>(std::max<std::int64_t>(
      std::min<std::int64_t>(wanted, static_cast<std::int64_t>(count) - 1), 0));
}

// A drag changes only this window's number; another choice goes to the notify window. The current
// image is not set here, but when kToolImagePosition arrives at this window.
void ImageTool::select(std::int32_t image, bool dragging) {
  if (dragging) {
    SendMessage(window, kToolImagePosition, static_cast<WParam>(image), 0);
  } else {
    SendMessage(notify, kToolImagePosition, static_cast<WParam>(image), 0);
  }
}

void ImageTool::onScroll(std::uint32_t code, int thumb) {
  // Images cannot be changed while a status progress is active.
  if (StatusProgressRunning()) return;
  std::int64_t wanted = current;
  switch (code) {
    case kSbLineLeft:
    case kSbPageLeft:
      wanted = static_cast<std::int64_t>(current) - 1;
      break;
    case kSbLineRight:
    case kSbPageRight:
      wanted = static_cast<std::int64_t>(current) + 1;
      break;
    case kSbLeft:
      wanted = 0;
      break;
    case kSbRight:
      // Larger than the bar's 16-bit positions need; clampImage brings it down to the last image.
      wanted = 32767;
      break;
    case kSbThumbPosition:
    case kSbThumbTrack:
      wanted = thumb;
      break;
    default:
      return;
  }
  const bool dragging = code == kSbThumbTrack;
  if (dragging) ++ScrollTrackingCount();
  select(clampImage(wanted), dragging);
  if (dragging) --ScrollTrackingCount();
}

bool ImageTool::onSysKey(std::uint32_t key, int repeat) {
  // The accepted keys are the codes 33 to 40, from Page Up to Down, so the default case below can
  // only be Page Up, Left or Up.
  if (StatusProgressRunning() || key < kKeyPageUp || key > kKeyDown) return false;
  std::int64_t wanted = current;
  switch (key) {
    case kKeyPageDown:
    case kVkRight:
    case kVkDown:
      // A held key moves by its repeat count: from image index 2 with a repeat of 3 to index 5,
      // cut to the last image.
      wanted = static_cast<std::int64_t>(current) + repeat;
      break;
    case kKeyEnd:
      wanted = static_cast<std::int64_t>(count) - 1;
      break;
    case kKeyHome:
      wanted = 0;
      break;
    default:  // Page Up, Left, Up
      wanted = static_cast<std::int64_t>(current) - repeat;
      break;
  }
  select(clampImage(wanted), false);
  return true;
}

// Can be called before the window exists or after it is gone; the handle is 0 then.
void ImageTool::enableButton(bool enable) {
  if (button != 0) EnableWindow(button, enable);
}

void ImageTool::forgetControls() { button = scrollBar = 0; }

LResult ImageTool::handleOwn(std::uint32_t message, WParam wParam, LParam lParam, bool* handled) {
  *handled = true;
  switch (message) {
    case kToolImagePosition:
      if (static_cast<std::int32_t>(wParam) != current) {
        current = static_cast<std::int32_t>(wParam);
        InvalidateRect(window, &textRect, true);
        if (lParam != 0) UpdateWindow(window);
      }
      return 0;
    case kToolImageCount:
      if (static_cast<std::int32_t>(wParam) != count) {
        // Stored before the calls below, so code that they reach reads the new count.
        count = static_cast<std::int32_t>(wParam);
        UpdateStatusTools();
        ShowWindow(scrollBar, count >= 2 ? kSwShowNoActivate : kSwHide);
        // With no images the range is 0 to 0, not 0 to -1.
        SetTipsRange(&tips, 0, std::max(count - 1, 0));
        InvalidateRect(window, &textRect, true);
      }
      return 0;
    case kMsgHScroll:
      onScroll(LowWord(wParam), static_cast<int>(HighWord(wParam)));
      return 0;
    case kMsgSysKeyDown:
      // A repeat count of 0 is taken as 1, so a key press moves at least one image. The message
      // ends here even when the key is not used, and the answer tells the sender which it was.
      return onSysKey(static_cast<std::uint32_t>(wParam), std::max<int>(LowWord(lParam), 1)) ? 1
                                                                                             : 0;
    case kMsgCommand:
      if (StatusProgressRunning()) return 0;
      if (LowWord(wParam) == static_cast<std::uint32_t>(kImageButtonId)) {
        // Posted, so the button's click handling has returned before the command runs.
        PostLocalMessage(notify, kMsgCommand, kImagesCommand, 0);
        return 0;
      }
      if (LowWord(wParam) == static_cast<std::uint32_t>(kBrowseCancelId))
        return SendMessage(GetParent(window), message, wParam, lParam);
      break;
    case kMsgDrawItem:
      drawButton(reinterpret_cast<const DrawItemInfo*>(lParam));
      return 1;
    default:
      break;
  }
  *handled = false;
  return 0;
}

}  // namespace norvane
