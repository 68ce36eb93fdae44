/*
 * Takes messages from the queue, routes each one and does idle work when none is left. RunMainLoop
 * fetches through PeekMessageFiltered and hands over to DispatchAppMessage; on an empty queue it
 * runs the pending interaction and the record windows' updates, then peeks again before it blocks.
 * The start-up state supplies the frame window and the ready and quit flags. The running command,
 * asked for anew at each peek and wait, switches both to their restricted form.
 */
#include "Client/Program/Source/frame/MainLoop.h"

#include <string>

#include "Client/Program/Source/frame/FrameApplication.h"
#include "Client/Program/Source/frame/FrameParts.h"
#include "Client/Program/Source/frame/FrameWindow.h"
#include "Client/Program/Source/frame/StartupState.h"
#include "Client/Program/Source/seams/AutomationServices.h"
#include "Client/Program/Source/seams/PictureServices.h"
#include "Client/Program/Source/seams/RecordWindowRings.h"
#include "Client/Program/Source/seams/RecordWindowServices.h"
#include "Client/Program/Source/seams/RelationalUpdateServices.h"
#include "Client/Program/Source/seams/StatusLinkServices.h"
#include "Client/Program/Source/services/commands/CommandList.h"
#include "Client/Program/Source/services/commands/MessageDispatch.h"
#include "Client/Program/Source/services/diagnostics/TraceLog.h"
#include "Client/Program/Source/ui/CommandTimeWindows.h"
#include "Client/Program/Source/ui/KeyboardMap.h"
#include "Client/Program/Source/ui/ProgressDialog.h"
#include "Platform/core/MessageLoop.h"
#include "Platform/core/Window.h"
#include "Platform/ui/Accelerators.h"
#include "Platform/ui/Dialog.h"
#include "Platform/ui/Keyboard.h"
#include "Platform/ui/Mdi.h"
#include "Platform/ui/UiMessages.h"
#include "Platform/ui/UiWindow.h"

namespace norvane {
namespace {

// isIdleTarget compares class names with this one exactly; a child window of another class gets no
// deferred updates from here.
constexpr const char* kRecordWindowClass = "QorvMDIChild";
// The record windows' deferred-update messages.
constexpr std::uint32_t kRecordUpdate1103 = 1103;
constexpr std::uint32_t kRecordUpdate1051 = 1051;
constexpr std::uint32_t kRecordUpdate1049 = 1049;

bool isKeyboard(std::uint32_t message) {
  return message >= kQueuedKeyboardFirst && message <= kQueuedKeyboardLast;
}

// Bit 0x8000 says the key is down at this moment. Reading a key also uses up its pressed-since
// bit, 0x0001, so for Escape escapePressed must ask first.
bool heldNow(std::uint32_t key) { return (GetAsyncKeyState(key) & 0x8000) != 0; }

// Escape down now or pressed since the last look: the key state is noted
// as Qt delivers the key, even while the key's messages stay queued.
bool escapePressed() { return (GetAsyncKeyState(kVkEscape) & 0x8001) != 0; }

bool peek(Msg* message, WindowHandle window, std::uint32_t first, std::uint32_t last, bool remove) {
  return PeekMessage(message, window, first, last, remove ? kPeekRemove : kPeekNoRemove);
}

// Each window is asked for by its own handle and with no range, so mouse input comes through too.
// A toolbar button that is not asked for here keeps its click queued until the command ends.
bool peekToolbar(Msg* message, bool remove) {
  const WindowHandle frame = Startup().frameWindow;
  const WindowHandle toolbar = frame != 0 ? GetDlgItem(frame, kToolbarControlId) : 0;
  if (toolbar != 0 && peek(message, toolbar, 0, 0, remove)) return true;
  for (WindowHandle more : TheFrameParts().toolbarMoreButtons())
    if (peek(message, more, 0, 0, remove)) return true;
  for (std::uint32_t command : {kToolbarCancelCommand, kToolbarMacroCommand}) {
    const WindowHandle button = TheFrameParts().toolbarButton(command);
    if (button != 0 && peek(message, button, 0, 0, remove)) return true;
  }
  return false;
}

bool translateAndDispatch(const Msg& message) {
  // Queues the character that belongs to a key press. DispatchAppMessage tries the accelerators
  // first, so a key they use up yields no character.
  TranslateMessage(&message);
  DispatchMessage(&message);
  return true;
}

void clearCtrlTap(const Msg& message) {
  AppDispatchState& state = TheAppDispatchState();
  if (!state.ctrlTapArmed) return;
  // Ctrl's own repeated key-down leaves the tap armed; another key, a system key or mouse movement
  // over a window ends it.
  const bool otherKey = message.message == kMsgKeyDown && message.wParam != kVkControl;
  if (otherKey || message.message == kMsgSysKeyDown || message.message == kMsgSysKeyUp ||
      message.message == kMsgNcHitTest) {
    state.ctrlTapArmed = false;
  }
}

// The dialogs, the MDI client's system keys and the frame's accelerators.
bool translatedByFrame(const Msg& original) {
  // The calls below take a pointer to a message they could change, while the caller still
  // dispatches the original.
  Msg message = original;
  const WindowHandle dialog = ActiveModelessDialog();
  if (dialog != 0 && IsWindow(dialog) && IsDialogMessage(dialog, &message)) return true;
  const FrameState& frame = TheFrame();
  if (frame.mdiClient != 0 && IsWindow(frame.mdiClient) &&
      TranslateMDISysAccel(frame.mdiClient, &message)) {
    return true;
  }
  const AcceleratorHandle accelerators = CurrentAcceleratorTable();
  const WindowHandle frameWindow = Startup().frameWindow;
  if (accelerators == nullptr || frameWindow == 0 || !IsWindow(frameWindow)) return false;
  if (!TranslateAccelerator(frameWindow, accelerators, message)) return false;
  if (frame.menuHelpLine != 0 && IsWindow(frame.menuHelpLine)) {
    SendMessage(frame.menuHelpLine, kMenuHelpAfterAccelerator, 0, 0);
  }
  return true;
}

// Asking takes the pending realisation. A caller that gets true must send kFrameRealisePalette, or
// the realisation is lost.
bool paletteRealisationDue() { return Pictures().takePendingPaletteRealisation() != 0; }

void sendToFrame(std::uint32_t message) {
  if (Startup().frameWindow != 0) SendMessage(Startup().frameWindow, message, 0, 0);
}

// A minimised window is passed over and its flags stay pending until it is restored.
bool isIdleTarget(WindowHandle child) {
  std::string name;
  if (!GetWindowClassName(child, &name) || name != kRecordWindowClass) return false;
  return (GetWindowLongPtr(child, kGwlStyle) & kWsMinimize) == 0;
}

void repaintFrameOf(WindowHandle child) {
  // A wParam of 1 asks for the whole frame to be painted, not just a region.
  SendMessage(child, kMsgNcPaint, 1, 0);
  for (int pane : {kRecordPaneId, kRecordSecondPaneId}) {
    const WindowHandle paneWindow = GetDlgItem(child, pane);
    if (paneWindow != 0) SendMessage(paneWindow, kMsgNcPaint, 1, 0);
  }
}

// Applies a window's deferred updates; true when it was redisplayed. The
// flags are taken first, so that an update asked for meanwhile is kept.
bool applyDeferredUpdates(PerWindow* window) {
  const std::uint32_t flags = window->takeDeferredUpdates();
  const WindowHandle child = window->getWindow();
  if ((flags & kDeferStatusLink) != 0) StatusLinks().refresh(window);
  if ((flags & kDeferMessage1103) != 0) SendMessage(child, kRecordUpdate1103, 0, 0);
  if ((flags & kDeferMessage1051) != 0) SendMessage(child, kRecordUpdate1051, 0, 0);
  if ((flags & kDeferMessage1049) != 0) SendMessage(child, kRecordUpdate1049, 1, 0);
  if ((flags & kDeferFrameRepaint) != 0) repaintFrameOf(child);
  // Only a redisplay is reported; after smaller updates the caller goes on without looking for
  // input.
  if ((flags & kDeferRedisplay) == 0) return false;
  SendMessage(child, kMsgUser, 0, 0);
  return true;
}

// Peeks without the command filter, so input held back by a running command counts as waiting too.
bool inputWaiting() {
  Msg message;
  return peek(&message, 0, kQueuedKeyboardFirst, kQueuedKeyboardLast, false) ||
         peek(&message, 0, kQueuedMouseFirst, kQueuedMouseLast, false);
}

// Blocks until there may be something to do. While a command runs the
// queued input is no reason to wake: only posts, timers and new input.
void waitForWork() {
  if (Automation().runningCommand() != nullptr) {
    MessageLoop::waitForMessages(UINT32_MAX, false);
  } else {
    WaitMessage();
  }
}

}  // namespace

AppDispatchState& TheAppDispatchState() {
  static AppDispatchState state;
  return state;
}

void DispatchAppMessage(const Msg& message) {
  const WindowHandle frame = Startup().frameWindow;
  // A frame that does not exist yet counts as hidden.
  if (isKeyboard(message.message) && (frame == 0 || !IsWindowVisible(frame))) {
    DefWindowProc(message.window, message.message, message.wParam, message.lParam);
    return;
  }
  // Must come before the translation steps, since a key they use up returns early and would leave
  // the tap armed.
  clearCtrlTap(message);
  // While the viewer owns the keyboard, the dialogs, the MDI client and the frame's accelerators
  // do not see the message.
  if (Pictures().viewerOwnsKeyboard()) {
    if (Pictures().pictureViewerTranslateAccelerator(message) != 0) return;
    translateAndDispatch(message);
    return;
  }
  if (translatedByFrame(message)) return;
  translateAndDispatch(message);
}

bool FrameIsInFront() {
  const WindowHandle frame = Startup().frameWindow;
  return frame != 0 && GetActiveWindow() == frame;
}

bool PeekMessageFiltered(Msg* message, WindowHandle window, std::uint32_t first, std::uint32_t last,
                         bool remove) {
  // A caller that names a range gets exactly that range, even while a command runs.
  if (Automation().runningCommand() == nullptr || first != 0 || last != 0) {
    return peek(message, window, first, last, remove);
  }
  for (WindowHandle usable : CommandTimeWindows()) {
    if (peek(message, usable, kQueuedMouseFirst, kQueuedMouseLast, remove)) return true;
  }
  // escapePressed stands first and uses up the pressed bit on each look. An Escape tapped while
  // Shift is down is thus spent and does not cancel at a later peek.
  if (escapePressed() && !heldNow(kVkShift) && !heldNow(kVkMenu) && !heldNow(kVkControl) &&
      FrameIsInFront()) {
    TraceLog(1, 0, "Escape (%s) cancels the running command",
             heldNow(kVkEscape) ? "held" : "pressed");
    Automation().cancelRunningCommand();
  }
  // The three ranges leave out just the keyboard and mouse messages, which stay queued. Lower
  // ranges are asked first, so a message may overtake an earlier one from a higher range.
  if (peek(message, window, 0, kQueuedKeyboardFirst - 1, remove) ||
      peek(message, window, kQueuedKeyboardLast + 1, kQueuedMouseFirst - 1, remove) ||
      peek(message, window, kQueuedMouseLast + 1, 0xFFFFFFFFu, remove)) {
    return true;
  }
  return window == 0 && peekToolbar(message, remove);
}

void RunPendingInteraction() {
  const WindowHandle frame = Startup().frameWindow;
  // The frame's own commands go first, and at most one interaction runs or activates a window in
  // each call.
  if (FrameCommandList().needsInteraction()) {
    FrameCommandList().runInteraction(frame);
    return;
  }
  const WindowHandle active = TheFrame().activeChild;
  PerWindow* start = active != 0 ? GetPerWindow(active) : nullptr;
  if (start == nullptr) start = FirstWindow();
  PerWindow* window = start;
  while (window != nullptr) {
    if (window->getCommandList() != nullptr && window->getCommandList()->needsInteraction()) {
      if (window->getWindow() == active) {
        window->getCommandList()->runInteraction(window->getWindow());
      } else {
        // The interaction runs at a later idle pass, in the window the
        // user then sees.
        SendMessage(TheFrame().mdiClient, kMsgMdiActivate, window->getWindow(), 0);
      }
      return;
    }
    window = window->nextWindow();
    // The walk ends at null or back at its start, so it looks at each linked window once,
    // beginning with the active one.
    if (window == start) break;
  }
}

void RunRecordWindowIdleUpdates() {
  const WindowHandle frame = Startup().frameWindow;
  if (!Startup().readyFlag || frame == 0 || !IsWindowVisible(frame)) return;
  // The record windows run their own pass once they are installed.
  if (RecordWindows().runIdleUpdates()) return;
  RelationalUpdates().runPending();
  for (WindowHandle child : TopLevelMdiChildren()) {
    if (!isIdleTarget(child)) continue;
    PerWindow* window = GetPerWindow(child);
    if (window == nullptr || window->pendingDeferredUpdates() == 0) continue;
    // After a redisplay, waiting input ends the pass; the windows not reached keep their flags for
    // the next one.
    if (applyDeferredUpdates(window) && inputWaiting()) break;
  }
}

int RunMainLoop() {
  StartupState& state = Startup();
  Msg message;
  // The quit flag is looked at before each turn: a nested loop may have
  // taken the quit message itself, and nothing else may come to wake us.
  while (!state.quitFlag) {
    if (PeekMessageFiltered(&message, 0, 0, 0, true)) {
      // A quit message met here carries the exit code itself; when the flag ends the loop, the
      // code comes from the start-up state.
      if (message.message == kMsgQuit) return static_cast<int>(message.wParam);
      // Peeking can run other code that raises the flag; the message just taken is then dropped.
      if (state.quitFlag) break;
      // The ready flag and the message are tested first because the last test takes the pending
      // realisation. The paint is not dispatched; the frame's message takes its place.
      if (state.readyFlag && message.message == kMsgPaint && paletteRealisationDue()) {
        sendToFrame(kFrameRealisePalette);
        continue;
      }
      DispatchAppMessage(message);
      continue;
    }
    if (!state.readyFlag) {
      waitForWork();
      continue;
    }
    if (paletteRealisationDue()) {
      sendToFrame(kFrameRealisePalette);
      continue;
    }
    // A disabled frame means a modal dialog is up: interactions wait, but the updates below still
    // run.
    if (state.frameWindow != 0 && IsWindowEnabled(state.frameWindow)) RunPendingInteraction();
    RunRecordWindowIdleUpdates();
    // Idle work may have queued messages. The filtered peek ignores input held back for a command,
    // which would otherwise keep the loop from ever blocking.
    if (!PeekMessageFiltered(&message, 0, 0, 0, false)) waitForWork();
  }
  return state.quitCode;
}

}  // namespace norvane
