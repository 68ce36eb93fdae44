/*
 * Shows a paused macro's message in one small modeless dialog and turns its two buttons into
 * commands for the frame. The first show creates the dialog; each show sets its text and caption
 * and makes it visible, while hide only conceals it, so a later show reuses the same window. In
 * between, dialogProc turns mouse presses, moves and releases into a drag, with dragging_ and the
 * grab offset as the state shared between messages. The frame and its status bar are reached
 * through FrameHooks, whose entries may be null.
 */
#include "Client/Program/Source/scripting/PauseWindow.h"

#include <algorithm>

#include "Client/Program/Source/scripting/RealMacroCommand.h"
#include "Client/Program/Source/ui/CommandTimeWindows.h"
#include "Client/Program/Source/ui/DialogCreation.h"
#include "Client/Program/Source/ui/HelpContext.h"
#include "Client/Program/Source/ui/ProgressDialog.h"
#include "Platform/core/MessageLoop.h"
#include "Platform/core/Window.h"
#include "Platform/ui/DesktopQueries.h"
#include "Platform/ui/Mdi.h"
#include "Platform/ui/UiMessages.h"
#include "Platform/ui/UiWindow.h"

namespace norvane::scripting {

namespace {

constexpr std::uint32_t kPausedCaptionText = 30437;

// Without the hook the result is 0: show then creates the dialog with no parent, place does
// nothing and a button press posts nothing.
WindowHandle FrameWindowOf() {
  return FrameHooks().frameWindow != nullptr ? FrameHooks().frameWindow() : 0;
}

// The message text passes the pointer to the window beneath, so that a
// press on it drags the window too.
WindowProc g_textProc = nullptr;
LResult TransparentTextProc(WindowHandle window, std::uint32_t message, WParam wParam,
                            LParam lParam) {
  if (message == kMsgNcHitTest) return kHtTransparent;
  return g_textProc != nullptr ? g_textProc(window, message, wParam, lParam) : 0;
}

// The name is put in by replacement, not by formatting, so a percent sign in it stays as it is.
// With the built-in text, "%s" is found at 15 and the name "Tidy" gives "Macro Paused - Tidy". A
// loaded text without "%s" is used unchanged.
std::u16string CaptionFor(const std::u16string& name) {
  SimpleWString format;
  LoadUiWideString(&format, kPausedCaptionText);
  std::u16string caption = format.text() != nullptr ? format.text() : u"Macro Paused - %s";
  const std::size_t at = caption.find(u"%s");
  if (at != std::u16string::npos) caption.replace(at, 2, name);
  return caption;
}

}  // namespace

PauseWindow::~PauseWindow() {
  if (window == 0) return;
  // This comes before DestroyWindow, because GetDlgItem finds the buttons only while the dialog
  // exists.
  for (const WindowHandle usable :
       {window, GetDlgItem(window, kPauseContinueButton), GetDlgItem(window, kPauseStopButton)}) {
    RemoveCommandTimeWindow(usable);
  }
  DestroyWindow(window);
}

void PauseWindow::show(const std::u16string& message, const std::u16string& macroName) {
  const WindowHandle frame = FrameWindowOf();
  bool created = false;
  if (window == 0) {
    if (CreateDialogObjectW(kPauseDialog, frame, this) == 0) return;
    created = true;
    // Its buttons and its drag work while a command runs.
    for (const WindowHandle usable :
         {window, GetDlgItem(window, kPauseContinueButton), GetDlgItem(window, kPauseStopButton)}) {
      AddCommandTimeWindow(usable);
    }
  }
  SetDlgItemText(window, kPauseMessageControl, message);
  SetWindowText(window, CaptionFor(macroName));
  const bool minimised =
      frame != 0 &&
      (static_cast<std::uint32_t>(GetWindowLongPtr(frame, kGwlStyle)) & kWsMinimize) != 0;
  // Only a new dialog is placed, so that later calls leave it where the user dragged it. A
  // minimised frame offers no useful corner to place it against.
  if (created && !minimised) place();
  ShowWindow(window, kSwShowNoActivate);
}

void PauseWindow::hide() {
  // Hiding in the middle of a drag ends the drag; otherwise the next mouse move would go on moving
  // the window.
  dragging_ = false;
  if (window != 0 && IsWindowVisible(window)) ShowWindow(window, kSwHide);
}

bool PauseWindow::visible() const { return window != 0 && IsWindowVisible(window); }

// At the bottom right of the frame's client area, above its status bar.
void PauseWindow::place() {
  const WindowHandle frame = FrameWindowOf();
  if (frame == 0) return;
  Rect client;
  if (!GetClientRect(frame, &client)) return;
  Point corners[2] = {{client.left, client.top}, {client.right, client.bottom}};
  // The client corners become screen coordinates here, the same ones in which the status bar's
  // rectangle is given.
  MapWindowPoints(frame, 0, corners, 2);
  int bottom = corners[1].y;
  const WindowHandle status = FrameHooks().statusBar != nullptr ? FrameHooks().statusBar() : 0;
  Rect bar;
  if (status != 0 && IsWindowVisible(status) && GetWindowRect(status, &bar)) {
    bottom = std::min(bottom, bar.top);
  }
  // The window's frame, title bar and borders counted, ends there.
  Rect own;
  if (!GetWindowFrameRect(window, &own)) return;
  // With the client corner at (1000, 700), the status bar's top at 680 and a window of 300 by 120,
  // the window goes to (700, 560).
  SetWindowPos(window, kHwndTop, corners[1].x - own.width(), bottom - own.height(), 0, 0,
               kSwpNoSize | kSwpNoZOrder | kSwpNoActivate);
}

intptr_t PauseWindow::dialogProc(WindowHandle dialog, std::uint32_t message, WParam wParam,
                                 LParam lParam) {
  switch (message) {
    case kMsgInitDialog: {
      const WindowHandle text = GetDlgItem(dialog, kPauseMessageControl);
      if (text != 0) {
        // The control's former procedure is kept, since TransparentTextProc hands it everything
        // but the hit test.
        g_textProc = reinterpret_cast<WindowProc>(
            SetWindowLongPtr(text, kGwlpWndProc, reinterpret_cast<intptr_t>(&TransparentTextProc)));
      }
      return 0;  // the focus stays where it is
    }
    case kMsgCommand: {
      const std::uint32_t id = LowWord(static_cast<uintptr_t>(wParam));
      const std::uint32_t command = id == kPauseContinueButton ? kPauseMacroCommand
                                    : id == kPauseStopButton   ? kStopMacroCommand
                                                               : 0;
      if (command == 0) return 0;
      const WindowHandle frame = FrameWindowOf();
      // The command is posted, not sent, so this handler has returned before the frame acts on it
      // and perhaps hides this very window.
      if (frame != 0) (void)PostMessage(frame, kMsgCommand, command, 0);
      return 1;
    }
    case kMsgActivate: {
      const bool active = LowWord(static_cast<uintptr_t>(wParam)) != 0;
      if (active) SetHelpContext(kPauseDialog);
      NoteModelessDialogActivation(dialog, active);
      return 0;
    }
    // The whole window drags like a caption.
    case kMsgLButtonDown: {
      Rect own;
      if (!GetWindowRect(dialog, &own)) return 0;
      const Point at = GetCursorPos();
      // The grab point is kept relative to the window's corner, in screen coordinates. A press at
      // (710, 575) on a window at (700, 560) stores 10 and 15; with the pointer at (750, 600),
      // followCursor then moves the window to (740, 585).
      grabX_ = at.x - own.left;
      grabY_ = at.y - own.top;
      dragging_ = true;
      SetCapture(dialog);
      return 1;
    }
    case kMsgMouseMove:
      if (dragging_) {
        followCursor(dialog);
        return 1;
      }
      return 0;
    case kMsgLButtonUp:
      if (dragging_) {
        // The drag ends where the button came up, also when the pointer's
        // last moves were taken together before it.
        followCursor(dialog);
        dragging_ = false;
        ReleaseCapture();
        return 1;
      }
      return 0;
    default:
      return DialogObject::dialogProc(dialog, message, wParam, lParam);
  }
}

void PauseWindow::followCursor(WindowHandle dialog) {
  const Point at = GetCursorPos();
  SetWindowPos(dialog, kHwndTop, at.x - grabX_, at.y - grabY_, 0, 0,
               kSwpNoSize | kSwpNoZOrder | kSwpNoActivate);
}

PauseWindow& ThePauseWindow() {
  // The object is created at the first call and not deleted, so its destructor does not run among
  // the static destructors at process exit.
  static PauseWindow* window = new PauseWindow();
  return *window;
}

}  // namespace norvane::scripting
