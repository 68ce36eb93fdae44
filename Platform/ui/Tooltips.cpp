/*
 * Implements the tooltip control as a window class whose procedure handles its messages. The owner
 * relays mouse messages; relay finds the tool under the pointer and starts the delay timer, whose
 * message leads to showTip, and hideTip ends the tip after a second timer, a click or a change of
 * tool. The state hangs on the window's data slot 0 from kMsgNcCreate to kMsgNcDestroy.
 * Notifications run the owner's code in the middle of these steps, so the order of state changes
 * around them matters. InitCommonControls has to register the class before a tooltip is created.
 */
#include "Platform/ui/Tooltips.h"

#include <QWidget>
#include <algorithm>
#include <string>
#include <vector>

#include "Platform/core/MessageLoop.h"
#include "Platform/ui/DesktopQueries.h"
#include "Platform/ui/Fonts.h"
#include "Platform/ui/ScopedGdi.h"
#include "Platform/ui/SystemMetrics.h"
#include "Platform/ui/UiWidgets.h"
#include "Platform/ui/UiWindow.h"

namespace norvane {
namespace {

constexpr TimerId kInitialTimer = 1;
constexpr TimerId kAutoPopTimer = 2;
constexpr uint32_t kInitialDelayMs = 500;
constexpr uint32_t kAutoPopDelayMs = 5000;
constexpr int kPaddingX = 4;
constexpr int kPaddingY = 2;

// The pair of window and id names a tool. With idIsWindow the id is itself a window handle, and
// the rectangle plays no part in finding the tool.
struct Tool {
  WindowHandle window = 0;
  uintptr_t id = 0;
  Rect rect;
  bool callback = false;
  bool idIsWindow = false;
  std::u16string text;
  LParam data = 0;
};

struct TooltipState {
  std::vector<Tool> tools;
  bool active = true;
  // The tool the mouse is on; a click keeps its tip away until the mouse
  // goes to another tool.
  bool hasCurrent = false;
  // The current tool is kept by name and not by pointer, because adding or deleting tools can move
  // the elements of the vector.
  WindowHandle currentWindow = 0;
  uintptr_t currentId = 0;
  bool clicked = false;
  bool shown = false;
};

TooltipState* stateOf(WindowHandle tooltip) {
  return reinterpret_cast<TooltipState*>(GetWindowData(tooltip, 0));
}

Tool* findTool(TooltipState& state, WindowHandle window, uintptr_t id) {
  for (Tool& tool : state.tools) {
    if (tool.window == window && tool.id == id) return &tool;
  }
  return nullptr;
}

bool contains(const Rect& rect, int x, int y) {
  // Right and bottom lie outside, so two tools that share an edge never both match, and an empty
  // rectangle matches nothing.
  return x >= rect.left && x < rect.right && y >= rect.top && y < rect.bottom;
}

void notifyTool(WindowHandle tooltip, WindowHandle window, uintptr_t id, uint32_t code) {
  // The header lives on this stack frame, so the receiver may read it only while it handles the
  // message.
  NotifyHeader header{tooltip, id, code};
  if (window != 0)
    SendMessage(window, kMsgNotify, static_cast<WParam>(id), reinterpret_cast<LParam>(&header));
}

// Also cancels a tip that is still waiting for its delay. Callers run it before they change the
// current tool, since the pop notification goes to the tool that was shown.
void hideTip(WindowHandle tooltip, TooltipState& state) {
  KillTimer(tooltip, kInitialTimer);
  KillTimer(tooltip, kAutoPopTimer);
  const bool wasShown = state.shown;
  if (state.shown) ShowWindow(tooltip, kSwHide);
  // Cleared before the notification, so a handler that hides the tip again causes no second one.
  state.shown = false;
  if (wasShown && state.hasCurrent)
    notifyTool(tooltip, state.currentWindow, state.currentId, kTtnPop);
}

// The text of a tool: stored, or asked of its window. The request may
// change the tools, so nothing of them is held across it.
std::u16string textOf(WindowHandle tooltip, const Tool& tool) {
  if (!tool.callback) return tool.text;
  ToolTipDispInfoW info;
  info.header = NotifyHeader{tooltip, tool.id, kTtnGetDispInfoW};
  info.data = tool.data;
  const WindowHandle window = tool.window;
  SendMessage(window, kMsgNotify, static_cast<WParam>(tool.id), reinterpret_cast<LParam>(&info));
  // The window may answer with a string of its own, which is copied at once, or fill the buffer.
  if (info.text != nullptr && info.text != info.buffer) return std::u16string(info.text);
  // A handler may fill the buffer to its last character; this keeps the read below inside it.
  info.buffer[kToolTipBufferSize - 1] = 0;
  return std::u16string(info.buffer);
}

uint32_t drawFormat(WindowHandle tooltip) {
  const bool noPrefix = (GetWindowLongPtr(tooltip, kGwlStyle) & kTtsNoPrefix) != 0;
  // Measuring and painting both use this format, so an ampersand counts the same in each and the
  // text fits the window.
  return kDtSingleLine | (noPrefix ? kDtNoPrefix : 0);
}

void showTip(WindowHandle tooltip) {
  TooltipState* state = stateOf(tooltip);
  if (state == nullptr || !state->active || !state->hasCurrent) return;
  Tool* tool = findTool(*state, state->currentWindow, state->currentId);
  if (tool == nullptr) return;
  // A copy of the tool is passed because the window's handler may add or delete tools and leave
  // the pointer dangling.
  const std::u16string text = textOf(tooltip, Tool(*tool));
  // The handler may also have destroyed the tooltip, so the state is fetched again before it is
  // used.
  state = stateOf(tooltip);
  if (state == nullptr) return;
  // The timer would fire again after each interval, so it is stopped once it has done its work.
  KillTimer(tooltip, kInitialTimer);
  if (text.empty()) {
    hideTip(tooltip, *state);
    return;
  }
  SetWindowText(tooltip, std::u16string_view(text));
  Rect measure;
  DrawText(ScopedDc(CreateScreenDc()).get(), text, &measure, drawFormat(tooltip) | kDtCalcRect);
  // The 2 extra pixels are the frame, one on each side: a text of 60 x 13 needs a window of 70 x
  // 19.
  const int width = measure.width() + 2 * kPaddingX + 2;
  const int height = measure.height() + 2 * kPaddingY + 2;
  // Below the pointer, kept inside the work area.
  const Point at = GetCursorPos();
  int x = at.x;
  // Half the cursor's height of 32 puts the tip 16 pixels below the pointer.
  int y = at.y + GetSystemMetrics(kSmCyCursor) / 2;
  Rect area;
  if (GetWorkArea(&area)) {
    // The left edge wins when the tip is wider than the area. With an area of 0 to 1024 and a
    // width of 70, a pointer at 1000 gives 954.
    x = std::max(area.left, std::min(x, area.right - width));
    // A tip that would cross the bottom goes above the pointer, so it never covers it.
    if (y + height > area.bottom) y = at.y - height;
  }
  MoveWindow(tooltip, x, y, width, height, false);
  ShowWindow(tooltip, kSwShowNa);
  // A tip that is already visible may have a new text, which needs a repaint.
  InvalidateRect(tooltip, nullptr, true);
  state->shown = true;
  SetTimer(tooltip, kAutoPopTimer, kAutoPopDelayMs);
  // Sent last, since the handler may change or destroy the tooltip and nothing is read from the
  // state afterwards.
  notifyTool(tooltip, state->currentWindow, state->currentId, kTtnShow);
}

void relay(WindowHandle tooltip, TooltipState& state, const Msg& msg) {
  switch (msg.message) {
    case kMsgMouseMove: {
      // The words are signed: 0xFFFB is -5, a point left of the window, and not 65531.
      const int x = static_cast<int16_t>(LowWord(static_cast<uintptr_t>(msg.lParam)));
      const int y = static_cast<int16_t>(HighWord(static_cast<uintptr_t>(msg.lParam)));
      Point screen = GetMessagePos();
      // Asking by message lets a window procedure placed over this one decide which window counts
      // as being under the pointer.
      const auto pointed = static_cast<WindowHandle>(
          SendMessage(tooltip, kTtmWindowFromPoint, 0, reinterpret_cast<LParam>(&screen)));
      const Tool* hit = nullptr;
      for (const Tool& tool : state.tools) {
        // A window tool matches when its window is under the pointer or received the message. The
        // first match in the list wins.
        const bool on = tool.idIsWindow ? static_cast<WindowHandle>(tool.id) == pointed ||
                                              static_cast<WindowHandle>(tool.id) == msg.window
                                        : tool.window == msg.window && contains(tool.rect, x, y);
        if (on) {
          hit = &tool;
          break;
        }
      }
      const bool same = hit != nullptr && state.hasCurrent && hit->window == state.currentWindow &&
                        hit->id == state.currentId;
      // Moves within one tool must not restart the delay, hide the tip or forget a click.
      if (same) return;
      hideTip(tooltip, state);
      state.clicked = false;
      state.hasCurrent = hit != nullptr;
      state.currentWindow = hit != nullptr ? hit->window : 0;
      state.currentId = hit != nullptr ? hit->id : 0;
      // While inactive no timer starts, and activating later starts none either until the pointer
      // changes tools.
      if (hit != nullptr && state.active) SetTimer(tooltip, kInitialTimer, kInitialDelayMs);
      return;
    }
    case kMsgLButtonDown:
    case kMsgRButtonDown:
    case kMsgMButtonDown:
    case kMsgLButtonUp:
    case kMsgRButtonUp:
    case kMsgMButtonUp:
      hideTip(tooltip, state);
      state.clicked = true;
      return;
    default:
      return;
  }
}

void paintTip(WindowHandle tooltip) {
  PaintInfo paint;
  const DcHandle dc = BeginPaint(tooltip, &paint);
  Rect client;
  GetClientRect(tooltip, &client);
  FillRect(dc, client, GetSysColorBrush(kColorInfoBk));
  FrameRect(dc, client, GetSysColorBrush(kColorInfoText));
  SetTextColor(dc, GetSysColor(kColorInfoText));
  SetBkMode(dc, kTransparent);
  // The inset is the padding plus the frame, the same amounts showTip added, so a window 70 wide
  // leaves 60 for the text.
  Rect text{client.left + kPaddingX + 1, client.top + kPaddingY + 1, client.right - kPaddingX - 1,
            client.bottom - kPaddingY - 1};
  DrawText(dc, GetWindowText(tooltip), &text, drawFormat(tooltip));
  EndPaint(tooltip, &paint);
}

LResult addTool(TooltipState& state, const ToolInfo* info) {
  if (info == nullptr || info->window == 0) return 0;
  Tool tool;
  tool.window = info->window;
  tool.id = info->id;
  tool.rect = info->rect;
  // kTextCallback is a marker compared by address. It has to be recognised before the text is
  // copied, as it is not a string to read.
  tool.callback = info->text == kTextCallback;
  tool.idIsWindow = (info->flags & kTtfIdIsHwnd) != 0;
  if (!tool.callback && info->text != nullptr) tool.text = info->text;
  tool.data = info->data;
  // A tool added again replaces the one it names.
  if (Tool* existing = findTool(state, tool.window, tool.id)) {
    *existing = std::move(tool);
  } else {
    state.tools.push_back(std::move(tool));
  }
  return 1;
}

LResult tooltipProc(WindowHandle tooltip, uint32_t message, WParam wParam, LParam lParam) {
  TooltipState* state = stateOf(tooltip);
  switch (message) {
    case kMsgNcCreate:
      SetWindowData(tooltip, 0, reinterpret_cast<intptr_t>(new TooltipState()));
      return DefWindowProc(tooltip, message, wParam, lParam);
    case kMsgCreate:
      // A tip takes no focus, has no frame and stays above other windows.
      if (QWidget* widget = WidgetOfWindow(tooltip)) {
        // Qt hides a widget when its flags change, so this is done at creation, before showTip
        // shows it.
        widget->setWindowFlags(Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                               Qt::WindowDoesNotAcceptFocus);
      }
      return 0;
    case kMsgNcDestroy:
      delete state;
      // The cleared slot makes stateOf return null, so a message that comes later finds no freed
      // state.
      SetWindowData(tooltip, 0, 0);
      return DefWindowProc(tooltip, message, wParam, lParam);
    case kMsgPaint:
      paintTip(tooltip);
      return 0;
    case kMsgTimer:
      if (state == nullptr) return 0;
      if (wParam == kInitialTimer) {
        // The click already stopped the timer, but a timer message that was on its way can still
        // arrive.
        if (!state->clicked)
          showTip(tooltip);
        else
          KillTimer(tooltip, kInitialTimer);
      } else if (wParam == kAutoPopTimer) {
        hideTip(tooltip, *state);
      }
      return 0;
    default:
      break;
  }
  if (state == nullptr) return DefWindowProc(tooltip, message, wParam, lParam);
  // The cast is made for all messages, but only those that carry a ToolInfo may read through it.
  const auto* info = reinterpret_cast<const ToolInfo*>(lParam);
  switch (message) {
    case kTtmActivate:
      state->active = wParam != 0;
      if (!state->active) hideTip(tooltip, *state);
      return 0;
    case kTtmAddTool:
      return addTool(*state, info);
    case kTtmDelTool: {
      if (info == nullptr) return 0;
      if (state->hasCurrent && state->currentWindow == info->window &&
          state->currentId == info->id) {
        // The tip goes while the tool is still current, so its window gets the pop notification;
        // after that the state no longer names a deleted tool.
        hideTip(tooltip, *state);
        state->hasCurrent = false;
      }
      std::erase_if(state->tools, [info](const Tool& tool) {
        return tool.window == info->window && tool.id == info->id;
      });
      return 0;
    }
    case kTtmRelayEvent:
      if (lParam != 0) relay(tooltip, *state, *reinterpret_cast<const Msg*>(lParam));
      return 0;
    case kTtmGetToolCount:
      return static_cast<LResult>(state->tools.size());
    case kTtmGetCurrentTool: {
      const Tool* tool =
          state->hasCurrent ? findTool(*state, state->currentWindow, state->currentId) : nullptr;
      if (tool == nullptr) return 0;
      // With no structure given, the result only says whether there is a current tool.
      if (auto* out = reinterpret_cast<ToolInfo*>(lParam)) {
        out->window = tool->window;
        out->id = tool->id;
        out->rect = tool->rect;
        out->data = tool->data;
      }
      return 1;
    }
    case kTtmPopup:
      // Skips both the delay and the check for a click, but still needs an active tooltip and a
      // current tool.
      showTip(tooltip);
      return 0;
    case kTtmWindowFromPoint:
      return lParam != 0 ? static_cast<LResult>(WindowFromPoint(*reinterpret_cast<Point*>(lParam)))
                         : 0;
    default:
      return DefWindowProc(tooltip, message, wParam, lParam);
  }
}

}  // namespace

void InitCommonControls() {
  // A class that is already registered is left alone, so repeated calls do no harm.
  if (GetClassWindowProc(kTooltipClass) == nullptr) {
    RegisterClassOnce(WindowClass{kTooltipClass, tooltipProc, 1});
  }
}

}  // namespace norvane
