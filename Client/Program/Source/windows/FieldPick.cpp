/*
 * Runs one pick from start to finish on a single shared state, g_pick. BeginFieldPick notes how
 * the windows stood, then gives the frame the capture and the focus. Each mouse move sends the
 * window under the pointer the address of g_pick.data to fill, and the status window is told the
 * reason. EndFieldPick puts the windows back and, if the last answer was valid, sends it to the
 * source as a command. An answer is valid when status is 0 and value2 is not 0. The outline is
 * kept in the same state and is drawn by inverting pixels, so each drawing must be matched by one
 * erasing.
 */
#include "Client/Program/Source/windows/FieldPick.h"

#include "Client/Program/Source/frame/FrameWindow.h"
#include "Client/Program/Source/windows/PrivateMessages.h"
#include "Platform/core/MessageLoop.h"
#include "Platform/ui/DesktopQueries.h"
#include "Platform/ui/DrawingSurface.h"
#include "Platform/ui/MessageBox.h"
#include "Platform/ui/ShellOpen.h"
#include "Platform/ui/UiWindow.h"
#include "Platform/ui/WindowPlacement.h"

namespace norvane::windows {

namespace {

constexpr std::uint32_t kPickBeginText = 900;
constexpr std::uint32_t kPickBeginTextNegated = 960;
constexpr std::uint32_t kEnterKey = 13;
constexpr std::uint32_t kEscapeKey = 27;

// Besides the request and its answer, this holds what EndFieldPick needs to undo the changes of
// BeginFieldPick: focus, enabled state, minimized window, maximized source and the child sent to
// the back.
struct PickState {
  bool active = false;
  WindowHandle source = 0;
  std::uint32_t command = 0;
  std::uint32_t flags = 0;
  int kind = 0;
  WindowHandle focus = 0;
  bool frameEnabled = false;
  WindowHandle activeChild = 0;
  bool childSentBack = false;
  WindowHandle minimized = 0;
  bool sourceWasMaximized = false;
  WindowHandle lastTarget = 0;
  WindowHandle outlineWindow = 0;
  Rect outline{};
  int outlineItem = -1;
  LinkQuery data{};
};

PickState g_pick;

// DrawFocusRect inverts pixels, so a second call with the same rectangle removes the first. Both
// drawing and erasing go through here.
void drawPickFocus(WindowHandle window, const Rect& rect) {
  const DcHandle dc = GetDC(window);
  if (dc == 0) return;
  DrawFocusRect(dc, rect);
  ReleaseDC(window, dc);
}

void tellStatus(std::uint32_t message, WParam value) {
  const WindowHandle status = TheFrame().statusWindow;
  if (status != 0) SendMessage(status, message, value, 0);
}

// The window under the frame point that is asked what lies there.
WindowHandle pickTarget(Point point) {
  const WindowHandle frame = TheFrame().frameWindow;
  Point screen = point;
  MapWindowPoints(frame, 0, &screen, 1);
  WindowHandle target = WindowFromPoint(screen);
  const WindowHandle client = TheFrame().mdiClient;
  // WindowFromPoint passes over disabled windows, so a hit on the frame or the MDI client may
  // still have a child at that point. The search below skips only invisible children and so finds
  // disabled ones too.
  if (target == 0 || target == frame || target == client) {
    WindowHandle child = 0;
    if (client != 0) {
      Point inClient = screen;
      MapWindowPoints(0, client, &inClient, 1);
      child = ChildWindowFromPointEx(client, inClient, kCwpSkipInvisible);
      // ChildWindowFromPointEx answers the parent itself when the point is in none of its
      // children.
      if (child == client) child = 0;
    }
    target = child != 0 ? child : g_pick.activeChild;
  }
  return target;
}

// The answer is cleared before asking, so a target that does not reply cannot leave the previous
// window's answer standing. The source itself is not asked, and pointing at it counts as nothing
// there.
void pickMove(Point point) {
  g_pick.data.status = 0;
  g_pick.data.value1 = 0;
  g_pick.data.value2 = 0;
  const WindowHandle target = pickTarget(point);
  g_pick.lastTarget = target;
  if (target != 0 && target != g_pick.source) {
    // The cast through intptr_t keeps the sign at full width: kind 3 with the flag arrives as -3
    // when the target reads the WParam as signed.
    const WParam kind = static_cast<WParam>(static_cast<std::intptr_t>(
        (g_pick.flags & kPickNegatedKind) != 0 ? -g_pick.kind : g_pick.kind));
    // SendMessage returns only after the target has handled the message, so the data can be
    // examined right below.
    SendMessage(target, RegisterWindowMessage(kFetchMessageName), kind,
                reinterpret_cast<LParam>(&g_pick.data));
  }
  // A target that refuses with a status of its own keeps that reason; the general one is set only
  // when neither a status nor a value came back.
  if (g_pick.data.status == 0 && g_pick.data.value2 == 0) {
    g_pick.data.status = kPickNothingThere;
    SetPickOutline(0, -1, nullptr);
  }
  tellStatus(kStatusPickReason, static_cast<WParam>(g_pick.data.status));
}

}  // namespace

bool BeginFieldPick(WindowHandle source, std::uint32_t flags, int kind, const void* asking,
                    std::intptr_t data, std::uint32_t command) {
  if (g_pick.active) return false;
  const WindowHandle frame = TheFrame().frameWindow;
  g_pick = PickState{};
  g_pick.active = true;
  g_pick.source = source;
  g_pick.command = command;
  g_pick.flags = flags;
  g_pick.kind = kind;
  // Read before EnableWindow below changes it, so the end of the pick can restore the real state.
  g_pick.frameEnabled = IsWindowEnabled(frame);
  if ((flags & kPickMinimizeSource) != 0) {
    // Saved before the window is minimized, since minimizing can take the focus away from it.
    g_pick.focus = GetFocus();
    const WindowHandle top = GetTopLevel(source);
    if (top != 0 && top != frame) {
      g_pick.minimized = top;
      ShowWindow(top, kSwShowMinNoActive);
    }
  }
  WindowPlacement placement;
  if ((flags & kPickRestoreMaximized) != 0 && GetWindowPlacement(source, &placement) &&
      placement.showCommand == kSwShowMaximized) {
    g_pick.sourceWasMaximized = true;
    ShowWindow(source, kSwRestore);
  }
  SetCapture(frame);
  // A disabled window gets no mouse or keyboard input, so the frame must be enabled for the length
  // of the pick.
  EnableWindow(frame, true);
  SetFocus(frame);
  g_pick.data.asking = asking;
  g_pick.data.askingObject = reinterpret_cast<const void*>(data);
  g_pick.activeChild = TheFrame().activeChild;
  // Kind 2 gives text 902, or 962 with the negated flag.
  tellStatus(kStatusPickBegins,
             ((flags & kPickNegatedKind) != 0 ? kPickBeginTextNegated : kPickBeginText) +
                 static_cast<std::uint32_t>(kind));
  if ((flags & kPickSendChildBack) != 0 && g_pick.activeChild != 0) {
    SetWindowPos(g_pick.activeChild, kHwndBottom, 0, 0, 0, 0,
                 kSwpNoMove | kSwpNoSize | kSwpNoActivate);
    g_pick.childSentBack = true;
  }
  return true;
}

void PickModeMouse(std::uint32_t message, Point point) {
  if (!g_pick.active) return;
  switch (message) {
    case kMsgCancelMode:
    // The click does not ask again; the result is whatever the last move or right click left in
    // the data.
    case kMsgLButtonDown:
      EndFieldPick();
      return;
    case kMsgRButtonDown:
      // Windows behind the one last pointed at can be reached.
      if (g_pick.lastTarget != 0) {
        SetWindowPos(g_pick.lastTarget, kHwndBottom, 0, 0, 0, 0,
                     kSwpNoMove | kSwpNoSize | kSwpNoActivate);
      }
      // With the former target at the bottom, asking at the same point can reach the window that
      // was behind it.
      pickMove(point);
      return;
    case kMsgMouseMove:
      pickMove(point);
      return;
    default:
      return;
  }
}

bool PickModeKey(std::uint32_t character) {
  if (!g_pick.active) return false;
  if (character == kEnterKey) {
    // Enter accepts only a valid answer; otherwise it beeps, and the pick goes on.
    if (g_pick.data.status == 0 && g_pick.data.value2 != 0) {
      EndFieldPick();
    } else {
      MessageBeep(1);
    }
    return true;
  }
  if (character == kEscapeKey) {
    // A non-zero status keeps EndFieldPick from sending the command, which is how Escape cancels.
    g_pick.data.status = kPickNothingThere;
    g_pick.data.value1 = 0;
    g_pick.data.value2 = 0;
    EndFieldPick();
    return true;
  }
  return false;
}

void EndFieldPick() {
  if (!g_pick.active) return;
  // Cleared first, because the calls below send messages that can lead back here; a nested call
  // then returns at once.
  g_pick.active = false;
  const WindowHandle frame = TheFrame().frameWindow;
  ReleaseCapture();
  SetPickOutline(0, -1, nullptr);
  tellStatus(kStatusPickReason, 0);
  tellStatus(kStatusPickEnds, 0);
  // Windows may have been destroyed during the pick, so each remembered handle is tested before
  // use.
  if (g_pick.childSentBack && IsWindow(g_pick.activeChild)) {
    SetWindowPos(g_pick.activeChild, kHwndTop, 0, 0, 0, 0,
                 kSwpNoMove | kSwpNoSize | kSwpNoActivate);
  }
  if (g_pick.sourceWasMaximized && IsWindow(g_pick.source)) {
    ShowWindow(g_pick.source, kSwShowMaximized);
  }
  if ((g_pick.flags & kPickMinimizeSource) != 0) {
    if (IsWindow(g_pick.minimized)) ShowWindow(g_pick.minimized, kSwRestore);
    if (IsWindow(g_pick.focus)) SetFocus(g_pick.focus);
  } else {
    SetFocus(frame);
  }
  EnableWindow(frame, g_pick.frameEnabled);
  const bool picked = g_pick.data.status == 0 && g_pick.data.value2 != 0;
  if (picked && IsWindow(g_pick.source)) {
    // The receiver gets a pointer into g_pick, which the next BeginFieldPick resets; whatever it
    // wants to keep must be copied.
    SendMessage(g_pick.source, kMsgCommand, g_pick.command, reinterpret_cast<LParam>(&g_pick.data));
  }
}

bool FieldPickActive() { return g_pick.active; }

const LinkQuery& FieldPickData() { return g_pick.data; }

void SetPickOutline(WindowHandle window, int item, const Rect* rect) {
  const bool clear = window == 0 || rect == nullptr;
  // Drawing the same rectangle again would erase it, so only the item is updated.
  if (!clear && window == g_pick.outlineWindow && rect->left == g_pick.outline.left &&
      rect->top == g_pick.outline.top && rect->right == g_pick.outline.right &&
      rect->bottom == g_pick.outline.bottom) {
    g_pick.outlineItem = item;
    return;
  }
  if (g_pick.outlineWindow != 0 && IsWindow(g_pick.outlineWindow)) {
    drawPickFocus(g_pick.outlineWindow, g_pick.outline);
  }
  g_pick.outlineWindow = 0;
  g_pick.outline = Rect{};
  g_pick.outlineItem = -1;
  if (clear) return;
  g_pick.outlineWindow = window;
  g_pick.outline = *rect;
  g_pick.outlineItem = item;
  drawPickFocus(window, *rect);
}

void RedrawPickOutline(WindowHandle pane, DcHandle dc, int item) {
  if (pane == 0 || pane != g_pick.outlineWindow || dc == 0) return;
  // -1 on either side matches everything: with item 4 outlined, requests for 4 and -1 draw and one
  // for 5 does not.
  if (item != -1 && g_pick.outlineItem != -1 && item != g_pick.outlineItem) return;
  // This inverts as well, so it belongs after the pane has painted over the old outline; on an
  // intact one it would erase it.
  DrawFocusRect(dc, g_pick.outline);
}

WindowHandle PickOutlineWindow(Rect* rect) {
  if (rect != nullptr) *rect = g_pick.outline;
  return g_pick.outlineWindow;
}

}  // namespace norvane::windows
