/*
 * Creates the front and back panes of a record window and answers their messages, with the parent
 * window's PerWindow as the shared state. Both pane procedures go through takePaneMessage, which
 * holds that data for the message, tries the handling common to both panes and then calls the
 * pane's own handler. Painting goes to the installed record display, while focus and record
 * fetches go on to the parent. A depth counter ties the resizes of a frame drag to the split line.
 */
#include "Client/Program/Source/windows/RecordPanes.h"

#include "Client/Program/Source/frame/Splash.h"
#include "Client/Program/Source/services/diagnostics/CrashHandler.h"
#include "Client/Program/Source/services/diagnostics/TraceLog.h"
#include "Client/Program/Source/services/drawing/DrawingHelpers.h"
#include "Client/Program/Source/windows/FieldPick.h"
#include "Client/Program/Source/windows/PaneLayout.h"
#include "Client/Program/Source/windows/PaneScrolling.h"
#include "Client/Program/Source/windows/PrivateMessages.h"
#include "Client/Program/Source/windows/RecordDdeServer.h"
#include "Client/Program/Source/windows/RecordDisplay.h"
#include "Platform/core/Window.h"
#include "Platform/ui/Bitmaps.h"
#include "Platform/ui/Cursors.h"
#include "Platform/ui/DeviceContext.h"
#include "Platform/ui/GdiObjects.h"
#include "Platform/ui/Menus.h"
#include "Platform/ui/UiWindow.h"

namespace norvane::windows {
namespace {

constexpr std::uint32_t kWsClipChildren = 0x02000000;
constexpr std::uint32_t kPaneStyle = kWsChild | kWsClipChildren | kWsVScroll;
constexpr std::uint32_t kWsThickFrame = 0x00040000;
constexpr std::uint32_t kMsgRescroll = 1084;  // WMC_RESCROLL

// A pane's record window's data for the length of one message: a use held
// (handlers may close the window) and the data on the crash report's stack.
class PaneMessage {
 public:
  // The data is looked up from the parent for each message. When it is null nothing is held or
  // pushed, and the destructor skips its half too.
  explicit PaneMessage(WindowHandle pane) : data_(PerWindow::fromWindow(GetParent(pane))) {
    if (data_ == nullptr) return;
    data_->addRef();
    PushCrashContext(&frame_, data_, kPerWindowDumpSize);
  }
  ~PaneMessage() {
    if (data_ == nullptr) return;
    // The crash frame points at the data, so it is popped before the release that may free the
    // data.
    PopCrashContext(&frame_);
    data_->release();
  }
  PaneMessage(const PaneMessage&) = delete;
  PaneMessage& operator=(const PaneMessage&) = delete;
  PerWindow* data() const { return data_; }

 private:
  PerWindow* data_;
  CrashContextFrame frame_{};
};

// kMsgPaint and kMsgUser of the front pane.
void paintFront(PerWindow* data, WindowHandle pane, std::uint32_t message) {
  PaintInfo paint;
  // BeginPaint and EndPaint bracket the work even when the page may not be painted yet, since a
  // paint request left unanswered would come again.
  const DcHandle dc = BeginPaint(pane, &paint);
  if (data->frontReady && data->placementAction != kPlacementUnplacedCopy) {
    PrepareForPaint(data);
    const char* kind = message == kMsgPaint ? "" : "MY";
    TraceLog(1, 0, "%X: WM_%sPAINT", static_cast<unsigned>(pane), kind);
    const bool painted = dc != 0 && TheRecordDisplay().paintFront(data, dc, message == kMsgPaint);
    TraceLog(1, 0, "%X: WM_%sPAINT=%d", static_cast<unsigned>(pane), kind, painted ? 1 : 0);
    // The style flags are read after a page was really painted; a failed paint leaves the bit set,
    // so that a later one does it.
    if (painted && (data->updateFlags & kUpdateStyleFlags) != 0) {
      TheRecordDisplay().readStyleFlags(data);
      data->updateFlags &= ~kUpdateStyleFlags;
    }
  }
  // Drawn after the page so that it lies on top, and also when the page itself was not painted.
  if (dc != 0) RedrawPickOutline(pane, dc, -1);
  if (dc != 0) EndPaint(pane, &paint);
}

void paintBack(PerWindow* data, WindowHandle pane, std::uint32_t message) {
  PaintInfo paint;
  const DcHandle dc = BeginPaint(pane, &paint);
  if (data->backReady && data->placementAction != kPlacementUnplacedCopy) {
    PrepareForPaint(data);
    // The bit is cleared on success alone, so a back pane that could not be painted stays due.
    if (dc != 0 && TheRecordDisplay().paintBack(data, dc, message == kMsgPaint))
      data->updateFlags &= ~kUpdateBackPane;
  }
  if (dc != 0) RedrawPickOutline(pane, dc, -1);
  if (dc != 0) EndPaint(pane, &paint);
}

// What both panes do alike; true when the message was handled.
bool commonPaneMessage(PerWindow* data, WindowHandle pane, std::uint32_t message, WParam wParam,
                       LParam lParam, LResult* result) {
  *result = 0;
  // The fetch messages reach the record window as kRecordFetch, whichever number they came with,
  // and its answer becomes the pane's.
  if (message == kRecordFetch || IsFetchMessage(message)) {
    *result = SendMessage(data->window, kRecordFetch, wParam, lParam);
    return true;
  }
  switch (message) {
    case kMsgSetFocus:
      SetFocus(data->window);
      return true;
    case kMsgNcHitTest:
      *result = DefWindowProc(pane, message, wParam, lParam);
      // Only hits on the client area are passed through. Scroll bars and the back pane's sizing
      // frame keep their codes, so they still answer the mouse.
      if (*result == kHtClient) *result = kHtTransparent;
      return true;
    case kMsgSetCursor:
      // With no command running, false lets the default handling choose the cursor; otherwise the
      // result 1 stops any further choice.
      if (data->runningCommand() == nullptr) return false;
      SetCursor(GetWaitCursor());
      *result = 1;
      return true;
    case kMsgHScroll:
    case kMsgVScroll: {
      const std::uint32_t code = LowWord(wParam);
      const int position = static_cast<std::int16_t>(HighWord(wParam));
      if (message == kMsgHScroll) {
        ScrollPaneH(pane, code, position, data, 1);
      } else {
        ScrollPaneV(pane, code, position, data, 1);
      }
      return true;
    }
    case kMsgMouseWheel: {
      // The wheel's point is on the screen.
      Point at{static_cast<std::int16_t>(LowWord(static_cast<std::uintptr_t>(lParam))),
               static_cast<std::int16_t>(HighWord(static_cast<std::uintptr_t>(lParam)))};
      MapWindowPoints(0, pane, &at, 1);
      // The wheel's turn is signed: a high word of 0xFF88 is -120, one notch towards the user.
      HandleMouseWheel(pane, data, LowWord(wParam), static_cast<std::int16_t>(HighWord(wParam)),
                       at.x, at.y);
      return true;
    }
    default:
      return false;
  }
}

// The back pane's resize while the user drags its frame in a split
// window: its new top is the split line. Nothing while a layout runs, the
// window is being made or minimised, or the pane has no width.
void takeSplitFromBackPane(PerWindow* data, WindowHandle pane, LParam size) {
  if (data->layoutDepth > 0 || (data->layoutFlags & kLayoutCreating) != 0 ||
      LowWord(static_cast<std::uintptr_t>(size)) == 0 ||
      (data->updateFlags & kUpdateMinimised) != 0) {
    return;
  }
  // The depth is above zero just while backPaneMessage runs a sizing command, so a resize made by
  // the program leaves the split line alone.
  if (data->splitY == 0 || data->extraTextOnly || data->backSysCommandDepth == 0) return;
  Rect placed;
  if (!GetChildRect(pane, &placed)) return;
  // Kept at 1 or more because a splitY of 0 means no split: a pane dragged to top 240 gives 240,
  // one dragged to -5 gives 1.
  data->splitY = placed.top > 1 ? placed.top : 1;
}

}  // namespace

bool WindowHasStyle(WindowHandle window, std::uint32_t style) {
  return window != 0 && (GetWindowLongPtr(window, kGwlStyle) & style) != 0;
}

WindowClass RecordWindowClass(const char* name, WindowProc proc, int extraBytes) {
  WindowClass windowClass{name, proc, 0, extraBytes};
  windowClass.icon = ProgramIcon();
  windowClass.cursor = GetArrowCursor();
  return windowClass;
}

bool RegisterPaneClasses() {
  for (const WindowClass& paneClass :
       {RecordWindowClass(kFrontPaneClassName, FrontPaneProc, kPaneExtraBytes),
        RecordWindowClass(kBackPaneClassName, BackPaneProc, kPaneExtraBytes),
        RecordWindowClass(kDdeClassName, DdeConversationProc, kPaneExtraBytes)}) {
    const PlatformStatus status = RegisterClass(paneClass);
    // A class that exists already counts as registered, so a second call succeeds.
    if (status != kPlatformOk && status != kPlatformExists) return false;
  }
  return true;
}

bool CreatePanes(PerWindow* data, WindowHandle window) {
  data->hFront = CreateWindowEx(0, kFrontPaneClassName, "", kPaneStyle | kWsVisible | kWsHScroll, 0,
                                0, 0, 0, window, kFrontPaneId, nullptr);
  if (data->hFront == 0) return false;
  data->hBack = CreateWindowEx(0, kBackPaneClassName, "", kPaneStyle | kWsBorder | kWsThickFrame, 0,
                               0, 0, 0, window, kBackPaneId, nullptr);
  if (data->hBack != 0) return true;
  // Takes the front pane away again; hBack is 0 here and is passed over.
  DestroyPanes(data);
  return false;
}

void DestroyPanes(PerWindow* data) {
  for (WindowHandle* pane : {&data->hFront, &data->hBack}) {
    // A pane may have gone with its parent already, so the handle is tested before use.
    if (*pane != 0 && IsWindow(*pane)) DestroyWindow(*pane);
    *pane = 0;
  }
}

namespace {

using PaneHandler = LResult (*)(PerWindow* data, WindowHandle pane, std::uint32_t message,
                                WParam wParam, LParam lParam);

// What both panes do before their own handling: the message guard, the held
// window data (on the crash report's object stack) and the common messages.
LResult takePaneMessage(WindowHandle pane, std::uint32_t message, WParam wParam, LParam lParam,
                        PaneHandler own) {
  // A message turned away here gets 0 without even the default handling, and no data is held for
  // it.
  if (!MayTakeMessage(pane, message)) return 0;
  // Has to stay a local of this function: its destructor runs after the handler has returned, so
  // the data outlives a handler that closes the window.
  const PaneMessage held(pane);
  PerWindow* data = held.data();
  if (data == nullptr) return DefWindowProc(pane, message, wParam, lParam);
  LResult result = 0;
  if (commonPaneMessage(data, pane, message, wParam, lParam, &result)) return result;
  return own(data, pane, message, wParam, lParam);
}

LResult frontPaneMessage(PerWindow* data, WindowHandle pane, std::uint32_t message, WParam wParam,
                         LParam lParam) {
  switch (message) {
    case kMsgPaint:
    case kMsgUser:
      paintFront(data, pane, message);
      return 0;
    case kMsgRescroll:
      TraceLog(1, 0, "WMC_RESCROLL received.");
      LayoutPanes(data, kLayoutRescroll);
      return 0;
    case kRecordRegionInvalid:
      // The whole pane is invalidated, without erasing. A non-zero wParam is a handle this handler
      // now owns and must delete.
      InvalidateRect(pane, nullptr, false);
      if (wParam != 0) DeleteObject(static_cast<GdiHandle>(wParam));
      return 0;
    default:
      return DefWindowProc(pane, message, wParam, lParam);
  }
}

LResult backPaneMessage(PerWindow* data, WindowHandle pane, std::uint32_t message, WParam wParam,
                        LParam lParam) {
  LResult result = 0;
  switch (message) {
    case kMsgPaint:
    case kMsgUser:
      paintBack(data, pane, message);
      return 0;
    case kMsgSize:
      // Set for each resize, also for those that takeSplitFromBackPane ignores.
      data->updateFlags |= kUpdateBackResized;
      takeSplitFromBackPane(data, pane, lParam);
      return DefWindowProc(pane, message, wParam, lParam);
    case kMsgSysCommand:
      // The low four bits are masked off as Windows keeps them for its own use: 0xF008 compares as
      // 0xF000.
      if ((static_cast<std::uint32_t>(wParam) & 0xFFF0) != kScSize) break;
      // Dragging the back pane's frame moves the split line.
      ++data->backSysCommandDepth;
      // The default handling runs the whole sizing loop before it returns, so the resizes it
      // causes arrive while the depth is raised. A counter, not a flag, lets such calls nest.
      result = DefWindowProc(pane, message, wParam, lParam);
      --data->backSysCommandDepth;
      return result;
    default:
      break;
  }
  return DefWindowProc(pane, message, wParam, lParam);
}

}  // namespace

LResult FrontPaneProc(WindowHandle pane, std::uint32_t message, WParam wParam, LParam lParam) {
  return takePaneMessage(pane, message, wParam, lParam, frontPaneMessage);
}

LResult BackPaneProc(WindowHandle pane, std::uint32_t message, WParam wParam, LParam lParam) {
  return takePaneMessage(pane, message, wParam, lParam, backPaneMessage);
}

LResult DdeConversationProc(WindowHandle window, std::uint32_t message, WParam wParam,
                            LParam lParam) {
  return DdeConversationMessage(window, message, wParam, lParam);
}

}  // namespace norvane::windows
