// The frame window's creation, layout and message procedure: standard and
// private messages, closing and destruction. Commands are in
// FrameCommands.cpp, files in FrameFiles.cpp.

#include "Client/Program/Source/frame/FrameWindow.h"

#include <deque>
#include <mutex>

#include "Client/Program/Source/formats/TextGenerator.h"
#include "Client/Program/Source/frame/FrameApplication.h"
#include "Client/Program/Source/frame/FrameParts.h"
#include "Client/Program/Source/frame/FrameWindowUtilities.h"
#include "Client/Program/Source/frame/MainLoop.h"
#include "Client/Program/Source/frame/Splash.h"
#include "Client/Program/Source/frame/StartupState.h"
#include "Client/Program/Source/frame/Yarv.h"
#include "Client/Program/Source/frame/customise/CommandMenuText.h"
#include "Client/Program/Source/frame/menus/FrameMenus.h"
#include "Client/Program/Source/frame/menus/MenuHelp.h"
#include "Client/Program/Source/frame/status/StatusWindow.h"
#include "Client/Program/Source/scripting/MScripting.h"
#include "Client/Program/Source/seams/AutomationServices.h"
#include "Client/Program/Source/seams/DdeServices.h"
#include "Client/Program/Source/seams/DesignerServices.h"
#include "Client/Program/Source/seams/HistoryServices.h"
#include "Client/Program/Source/seams/PictureServices.h"
#include "Client/Program/Source/seams/RecordWindowServices.h"
#include "Client/Program/Source/seams/ScriptingServices.h"
#include "Client/Program/Source/serverlink/Conversation.h"
#include "Client/Program/Source/services/commands/CommandList.h"
#include "Client/Program/Source/services/commands/ResourceTexts.h"
#include "Client/Program/Source/services/diagnostics/TraceLog.h"
#include "Client/Program/Source/services/drawing/DrawingHelpers.h"
#include "Client/Program/Source/services/files/FileUtilities.h"
#include "Client/Program/Source/services/settings/OptionSetting.h"
#include "Client/Program/Source/services/settings/UserInterfaceSettings.h"
#include "Client/Program/Source/services/windows/WindowHelpers.h"
#include "Client/Program/Source/ui/DialogCreation.h"
#include "Client/Program/Source/ui/Help.h"
#include "Client/Program/Source/ui/HelpContext.h"
#include "Client/Program/Source/ui/LanguageMenu.h"
#include "Client/Program/Source/ui/UiMenus.h"
#include "Platform/core/GlobalAtoms.h"
#include "Platform/core/MessageLoop.h"
#include "Platform/ui/Bitmaps.h"
#include "Platform/ui/ClipboardViewer.h"
#include "Platform/ui/DesktopQueries.h"
#include "Platform/ui/Keyboard.h"
#include "Platform/ui/Mdi.h"
#include "Platform/ui/MenuBar.h"
#include "Platform/ui/MessageBox.h"
#include "Platform/ui/MessageHooks.h"
#include "Platform/ui/ShellOpen.h"
#include "Platform/ui/SystemMetrics.h"
#include "Platform/ui/UiWindow.h"
#include "Platform/ui/WindowPlacement.h"

namespace norvane {
namespace {

// Builds the frame window with its menus, MDI client and bars, lays them out and answers its
// messages. CreateFrameWindow resets the shared FrameState and loads the menus before it creates
// the window; messages then enter FrameWindowProc, which settles the standard ones, hands the
// others to onPrivateMessage and leaves what remains to defaultHandling. The handlers share the
// one FrameState from TheFrame() without a lock, so they belong on the frame's thread; other
// threads come in through PostToFrameThread, whose queue has its own mutex. Closing goes in steps:
// onClose asks the children, onShutDown saves and destroys, and onDestroy and afterNcDestroy undo
// what onCreate set up.
constexpr std::uint32_t kWsOverlappedWindow = 0x00CF0000;
constexpr std::uint32_t kWsClipSiblings = 0x04000000;
constexpr std::uint32_t kWsClipChildren = 0x02000000;
constexpr std::uint32_t kClipTraceLevel = 0x10000000;
// Messages of the standard table that have no name in the layer yet.
constexpr std::uint32_t kMsgQueryEndSessionReply = kMsgQueryEndSession;
constexpr std::uint32_t kMsgWinIniChange = 0x001A;
constexpr std::uint32_t kMsgSysColorChange = 0x0015;
constexpr std::uint32_t kMsgParentNotify = 0x0210;
constexpr std::uint32_t kMsgMenuHelpSend1 = 1044;
constexpr std::uint32_t kMsgMenuHelpSend2 = 1045;
constexpr std::uint32_t kMsgMenuHelpSend3 = 1230;
constexpr std::uint32_t kMsgSystemMenuHelp = 1047;
constexpr std::uint32_t kMsgPictureChanged = 1093;
constexpr std::uint32_t kMsgFrameActivate = 1038;
constexpr std::uint32_t kMsgRunIdleUpdates = 1109;
constexpr std::uint32_t kMsgSharedField = 1122;
constexpr std::uint32_t kMsgFetchAlias = 1043;
constexpr std::uint32_t kMsgHelpAlias = 1077;
constexpr std::uint32_t kMsgStatusProgress = 1104;
constexpr std::uint32_t kMsgPaletteChanged = 0x0311;
constexpr std::uint32_t kMsgTimeChange = 0x001E;

// The queue of tasks for the UI thread (message 1354): any thread adds,
// the frame runs them in order.
std::mutex g_tasksMutex;
// Each task with its number, so that one whose nudge could not be posted
// is taken back out: its caller is told false and deals with it itself.
struct QueuedTask {
  std::uint64_t number;
  std::function<void()> run;
};
// Guarded by g_tasksMutex together with g_lastTaskNumber; touch neither without holding it.
std::deque<QueuedTask> g_tasks;
std::uint64_t g_lastTaskNumber = 0;

// Runs tasks until the queue is empty, so one nudge may serve several. If three tasks are queued
// before the first nudge arrives, that one runs all three and the other two nudges return at once.
// A task added by a running task is run in the same pass.
void runQueuedTasks() {
  for (;;) {
    std::function<void()> task;
    {
      // The lock covers only the taking of one task and is gone before the task runs. A task may
      // therefore call PostToFrameThread itself; under a held std::mutex that would deadlock.
      std::lock_guard<std::mutex> lock(g_tasksMutex);
      if (g_tasks.empty()) return;
      // The task leaves the queue before it runs, so a task that pumps messages and meets another
      // nudge does not get started a second time.
      task = std::move(g_tasks.front().run);
      g_tasks.pop_front();
    }
    if (task) task();
  }
}

// DefFrameProc needs the MDI client as well as the frame. Until onCreate has made that client the
// handle passed is still 0, as it is for kMsgNcCreate.
LResult defaultFrameProc(WindowHandle window, std::uint32_t message, WParam wParam, LParam lParam) {
  return DefFrameProc(window, TheFrame().mdiClient, message, wParam, lParam);
}

// "Default handling": the registered help and options messages first.
LResult defaultHandling(WindowHandle window, std::uint32_t message, WParam wParam, LParam lParam) {
  FrameState& frame = TheFrame();
  // The test against 0 matters because a registered message's field may still hold 0, and message
  // 0 would otherwise match it.
  if (message != 0 && (message == frame.commdlgHelpMessage || message == frame.oleUiHelpMessage)) {
    ShowContextHelp();
    return 0;
  }
  if (message != 0 && message == frame.optionsMessage) {
    OnOptionsChanged(wParam, lParam);
    return 0;
  }
  return defaultFrameProc(window, message, wParam, lParam);
}

// A message the active child passed up (a key with Alt held) is not sent
// back down to it: each window handles it once.
LResult forwardToActiveChild(WindowHandle window, std::uint32_t message, WParam wParam,
                             LParam lParam) {
  // The child sees the message first and its answer is dropped; the caller gets the result of the
  // frame's default handling.
  ForwardMessage(TheFrame().activeChild, message, wParam, lParam);
  return defaultFrameProc(window, message, wParam, lParam);
}

// The private messages other programs send: a DDE client's initiate (a
// window handle and two global atoms) and the request to come to the front
// (no parameters that matter). Every other one may carry a pointer.
bool meansTheSameInEveryProcess(std::uint32_t message) {
  return message == kMsgDdeInitiate || message == kMsgFrameActivate;
}

// The numbers that onPrivateMessage sends to the record windows and then also gives to default
// handling. 1233 and kMsgPictureChanged are broadcast too but end there, so they have cases of
// their own and must stay out of this list.
bool isRecordWindowMessage(std::uint32_t message) {
  switch (message) {
    case 1028:
    case 1035:
    case 1036:
    case 1053:
    case 1103:
    case 1115:
    case 1120:
    case 1332:
    case 1333:
      return true;
    default:
      return false;
  }
}

// Works on a copied list of children, and looks each one up just before its send, so a window
// without a PerWindow at that moment is passed over.
void broadcastToRecordWindows(std::uint32_t message, WParam wParam, LParam lParam) {
  for (WindowHandle child : TopLevelMdiChildren()) {
    if (GetPerWindow(child) != nullptr) SendMessage(child, message, wParam, lParam);
  }
}

// Whether a window belongs to this thread: its top-level ancestor is one
// of the thread's windows.
bool isThisThreadsWindow(WindowHandle window) {
  if (window == 0 || !IsWindow(window)) return false;
  // The thread's list is searched for a top-level window, so a control inside a dialog is first
  // followed upwards until GetParent gives nothing more.
  for (WindowHandle parent = GetParent(window); parent != 0; parent = GetParent(parent))
    window = parent;
  const std::vector<WindowHandle> own = GetThreadWindows();
  return std::find(own.begin(), own.end(), window) != own.end();
}

// The thread's first enabled, visible top-level window (a modal dialog
// over the frame, else the frame) comes to the top.
void raiseFirstUsableWindow() {
  // A modal dialog disables its owner, so a frame under one fails the enabled test and the dialog
  // is raised in its place. If no window qualifies, nothing moves.
  for (WindowHandle top : GetThreadWindows()) {
    if (IsWindowEnabled(top) && IsWindowVisible(top)) {
      SetWindowPos(top, kHwndTop, 0, 0, 0, 0, kSwpNoMove | kSwpNoSize);
      return;
    }
  }
}

// Message 1038: the frame comes to the front (another client handed over,
// the options sheet closed); the focus stays where it was when that was a
// window of ours.
void comeToFront(WindowHandle window) {
  // Read before SetFocus below replaces it.
  const WindowHandle focused = GetFocus();
  WindowPlacement placement;
  // Only a minimised frame is restored; kSwRestore on a maximised one would shrink it to its
  // normal size.
  if (GetWindowPlacement(window, &placement) && placement.showCommand == kSwShowMinimized)
    ShowWindow(window, kSwRestore);
  SetFocus(window);
  raiseFirstUsableWindow();
  // The focus goes back only to a window of this thread that still exists. If there was none, or
  // it has gone since, the frame keeps the focus.
  if (focused != 0 && focused != window && isThisThreadsWindow(focused)) SetFocus(focused);
}

// The help message (1077): a menu's help key closes the menu first.
void showHelpFromMessage(WindowHandle window, WParam wParam, LParam lParam) {
  const WindowHandle line = TheFrame().menuHelpLine;
  // The value 2 marks the help key pressed in an open menu; the topic is in lParam in either case.
  // Cancelling goes to the frame and also to the active window when that is another one, since the
  // menu may be open there.
  if (wParam == 2 && line != 0) {
    UpdateWindow(line);
    SendMessage(window, kMsgCancelMode, 0, 0);
    if (const WindowHandle active = GetActiveWindow(); active != 0 && active != window)
      SendMessage(active, kMsgCancelMode, 0, 0);
  }
  ShowHelpTopic(static_cast<std::uint32_t>(lParam));
}

// Every top-level MDI child realises its palette (message 1088) while the
// picture code knows it is a broadcast; no realisation is left pending.
void broadcastPaletteRealisation() {
  Pictures().setPaletteBroadcasting(1);
  // Sent and not posted: each child has finished when the call returns, so the broadcasting flag
  // is still set while the children work and can be cleared right after the loop.
  for (WindowHandle child : TopLevelMdiChildren()) SendMessage(child, kFrameRealisePalette, 0, 0);
  Pictures().setPaletteBroadcasting(0);
  Pictures().clearPendingPaletteRealisation();
}

// kMsgEnterIdle: a dialog's modal loop waits; a menu's loop waits.
void onEnterIdle(WParam wParam, LParam lParam) {
  FrameState& frame = TheFrame();
  if (wParam == kMsgfDialogBox) {
    const auto dialog = static_cast<WindowHandle>(lParam);
    // The handle comes in lParam, so it is checked to be a living window of this thread before the
    // registered idle message goes to it.
    if (frame.idleMessage != 0 && isThisThreadsWindow(dialog))
      SendMessage(dialog, frame.idleMessage, wParam, static_cast<LParam>(wParam));
    // A modal dialog runs its own message loop, so the record windows' idle updates are driven
    // from here while it waits.
    RunRecordWindowIdleUpdates();
  } else if (frame.menuHelpLine != 0) {
    UpdateWindow(frame.menuHelpLine);
  }
}

// Message 1350: the sender's reference to a conversation comes back to
// this thread; a conversation that still lives tells its callbacks its
// status.
void releaseHandedConversation(LParam lParam) {
  // The message owns one reference, which is given up exactly once here. A result of 0 means the
  // conversation is gone and must not be touched again; anything else means another holder keeps
  // it alive, and setting its own status again makes it report to its callbacks.
  auto* conversation = reinterpret_cast<IRConv*>(lParam);
  if (conversation == nullptr) return;
  if (conversation->Release() != 0) conversation->setStatus(conversation->status());
}

// Runs inside CreateWindowEx, before CreateFrameWindow has the handle in hand; kMsgNcCreate has
// already stored it in the state. The child windows are made first with provisional places, and
// LayoutFrame at the end gives them their real ones.
void onCreate(WindowHandle window) {
  FrameState& frame = TheFrame();
  AddLanguageMenu(window);
  // Without the entry, other programs start a client of their own.
  (void)Automation().registerActiveObject();
  Automation().registerFrame(window);
  // The MDI client appends its list of open children to this submenu and numbers their entries
  // upwards from kFirstMdiChildId, so command numbers of the frame must not fall in that range.
  ClientCreateStruct client{GetSubMenu(frame.menuNoDatabase, 0), kFirstMdiChildId};
  Rect area;
  GetClientRect(window, &area);
  frame.mdiClient =
      CreateWindowEx(0, kMdiClientClass, "",
                     kWsChild | kWsVisible | kWsClipSiblings | kWsClipChildren | kWsVScroll, 0, 0,
                     area.width(), area.height(), window, kMdiClientId, &client);
  // The help line lies above the status window, which it covers while a
  // menu is open.
  frame.menuHelpLine = TheFrameParts().createMenuHelpLine(window, StatusWindowHeight());
  frame.statusWindow = TheFrameParts().createStatusWindow(window, StatusWindowHeight());
  if (frame.statusWindow != 0)
    SetWindowPos(frame.statusWindow, kHwndBottom, 0, 0, 0, 0, kSwpNoMove | kSwpNoSize);
  Automation().registerDropTarget(window);
  DragAcceptFiles(window, true);
  ApplyMenuPromotion(frame.menuDatabase, frame.menuEditing, GetPromoteMenus());
  // The returned handle is this window's link to the next clipboard viewer. It must be kept:
  // kMsgDrawClipboard passes the news along it, kMsgChangeCbChain repairs it, and onDestroy needs
  // it to leave the chain.
  frame.nextClipboardViewer = SetClipboardViewer(window);
  TraceLog(kClipTraceLevel, 0, "CLIP - Clipboard viewer := %X (old = %X)", window,
           frame.nextClipboardViewer);
  // Posted, so that the command reaches FrameCommand only after the creation has finished and the
  // window is complete.
  PostLocalMessage(window, kMsgCommand, 1198, 0);
  // The metrics are refreshed before the layout because the status window's height and place are
  // computed from them.
  RefreshUiMetrics();
  LayoutFrame();
}

// Takes back the registrations of onCreate while the window handle is still valid.
void onDestroy(WindowHandle window) {
  FrameState& frame = TheFrame();
  TraceLog(kClipTraceLevel, 0, "CLIP - Terminating: revert to old %X from %X",
           frame.nextClipboardViewer, window);
  // Leaving the chain joins the neighbours on both sides. Without it the viewers behind this
  // window would no longer hear of clipboard changes.
  ChangeClipboardChain(window, frame.nextClipboardViewer);
  Automation().revokeDropTarget(window);
  Automation().revokeActiveObject();
  Automation().registerFrame(0);
}

// Serves both kMsgNcDestroy and a CreateFrameWindow that failed. Each pointer is cleared after its
// menu is dealt with, so a second run finds nothing left to destroy.
void destroyFrameMenus() {
  FrameState& frame = TheFrame();
  // The menu the bar shows goes with the window.
  const MenuHandle current = GetMenu(frame.frameWindow);
  // The command texts let go of the three menus first, so they hold no pointer to a menu that the
  // loop below destroys.
  SetCommandTextMenus(nullptr, nullptr, nullptr);
  for (MenuHandle* menu : {&frame.menuNoDatabase, &frame.menuDatabase, &frame.menuEditing}) {
    if (*menu != nullptr && *menu != current) DestroyUiMenu(*menu);
    *menu = nullptr;
  }
  ResetMenuPromotion();
  DestroyFrameKeyboardMaps();
}

// The last step of the window's life. The order counts: the date object is released while the
// state still holds its pointer, then the state is emptied, and the quit is posted at the end.
void afterNcDestroy() {
  // Finished commands leave the frame's list at its next look, which the
  // idle work of a frame no longer running never takes: one that finished
  // just before the frame went would keep what it holds (its window's
  // database, the engine's link) for the rest of the process.
  (void)FrameCommandList().current();
  formats::ReleaseExpandedTextRef(TheFrame().dateObject);
  TermFrameServices();
  History().destroyWindow();
  CloseHelp();
  TheFrameParts().destroyToolbarTooltips();
  TheMenuHelpWindow().destroy();
  TheFrame() = FrameState{};
  // From here on PostToFrameThread answers false, as there is no window left to nudge.
  Startup().frameWindow = 0;
  SetFrameMainWindow(0);
  // A menu update still queued went with the window: left pending, it
  // would keep every later frame of the process from posting its own.
  FrameClearFrameMenuUpdate();
  PostQuit(0);
}

// Closing is refused while a progress strip is active or when a child answers 0. The message is
// not passed to default handling, so this handler does not itself destroy the window:
// perhapsShutDown decides what follows, and the destruction comes with kFrameShutDown in
// onShutDown.
LResult onClose(WindowHandle window) {
  FrameState& frame = TheFrame();
  ProgressDisplay* strip = CurrentStatusProgress();
  if (strip != nullptr && strip->isActive()) return 0;
  if (QueryChildrenMayClose() == 0) return 0;
  TraceLog(16, 0, "Frame: WM_CLOSE");
  History().destroyWindow();
  CloseHelp();
  Automation().notifyUserClosed();
  // Cleared by hand, without waiting for a kMsgShowWindow, which otherwise keeps this flag.
  frame.frameVisible = false;
  Automation().perhapsShutDown();
  (void)window;
  return 0;
}

// An answer of 0 holds up the end of the session. Running progress or a held command refuses
// silently; a disabled frame, which means a modal dialog is open over it, refuses with a message
// and then raises that dialog so the user can find it.
LResult onQueryEndSession(WindowHandle window) {
  ProgressDisplay* strip = CurrentStatusProgress();
  if ((strip != nullptr && strip->isActive()) || FrameCommandList().holdsCommand()) return 0;
  if (IsWindowEnabled(window)) return QueryChildrenMayClose();
  MessageBoxRes(window, kTextBusyCannotClose, kTextProductCaption, kMbIconHand | kMbSystemModal);
  raiseFirstUsableWindow();
  return 0;
}

LResult onShutDown(WindowHandle window) {
  for (WindowHandle child : TopLevelMdiChildren()) {
    // A child that answers 0 ends this round, so the children after it are not told, but the
    // shut-down itself goes on.
    if (SendMessage(child, kFrameChildEnding, 0, 0) == 0) break;
  }
  SaveMenuPromotion();
  TheFrameParts().saveOnExit();
  Pictures().releasePictureViewer();
  Dde().waitForConversations();
  // Goes straight to the default procedure, whose answer to kMsgClose is to destroy the window.
  // Sending kMsgClose to the frame would land in onClose, which asks the children again and does
  // not destroy.
  return defaultFrameProc(window, kMsgClose, 0, 0);
}

// Counts the windows that need the status window, so each kStatusUserAdded must be matched by one
// kStatusUserGone. With two users the count goes 0, 1, 2 and only the first step shows the window;
// on the way back 2, 1, 0 only the last step hides it.
void onStatusUsers(WindowHandle window, WParam code, LParam lParam) {
  FrameState& frame = TheFrame();
  switch (code) {
    case kStatusUserAdded:
      // Compares the count from before the increment, while the case below compares the one after
      // the decrement: both act at the border between 0 and 1.
      if (frame.statusUsers++ == 0 && frame.statusWindow != 0) {
        ShowWindow(frame.statusWindow, kSwShowNa);
        SetFocus(window);
      }
      break;
    case kStatusUserGone:
      if (--frame.statusUsers == 0) {
        if (frame.statusWindow != 0) ShowWindow(frame.statusWindow, kSwHide);
        TheFrameParts().toolbarPostUpdate(0);
        if (Startup().readyFlag) Automation().postFrameMenuUpdate();
      }
      // Done for each window that leaves and not just for the last, because lParam names the one
      // the history has to drop.
      History().forget(static_cast<WindowHandle>(lParam));
      break;
    case kFrameStatusRelayout:
      LayoutFrame();
      break;
    case kActiveChildChanged: {
      const WindowHandle now = static_cast<WindowHandle>(lParam);
      if (frame.activeChild == 0 && now != 0) TraceLog(16, 0, "hWndActiveChild:=%X", now);
      if (frame.activeChild != 0 && now == 0) TraceLog(16, 0, "hWndActiveChild:=NULL");
      // The macros' Scripting objects ask for the active window again.
      if (frame.activeChild != now) scripting::BumpWindowGeneration();
      frame.activeChild = now;
      TheFrameParts().toolbarPostUpdate(0);
      ShowActiveWindowInStatus();
      // Until the start-up has set the ready flag, the change is stored and shown, but neither the
      // history nor the menus follow it.
      if (Startup().readyFlag) {
        PerWindow* perWindow = now != 0 ? GetPerWindow(now) : nullptr;
        if (perWindow != nullptr && !perWindow->isExcludedFromHistory())
          History().followActive(now);
        Automation().postFrameMenuUpdate();
      }
      break;
    }
    default:
      break;
  }
}

// Answers 0 both for a question it does not know and for a missing window, so callers cannot tell
// the two apart. Question 2 is passed on to the active child, whose answer is returned.
LResult onFrameQuery(WParam what) {
  FrameState& frame = TheFrame();
  switch (what) {
    case 0:
      return frame.frameWindow;
    case 1:
      return frame.activeChild;
    case 2:
      return frame.activeChild != 0 ? SendMessage(frame.activeChild, kFrameQuery, 2, 0) : 0;
    default:
      return 0;
  }
}

LResult onSystemCommand(WindowHandle window, WParam wParam, LParam lParam) {
  // Windows uses the low four bits of a system command for itself, so they are masked off before
  // comparing. Dragging by the caption arrives as 0xF012, which becomes 0xF010, the move command.
  const std::uint32_t command = static_cast<std::uint32_t>(wParam) & 0xFFF0u;
  if (command == kScSize || command == kScMove) {
    Rect before;
    Rect after;
    GetWindowRect(window, &before);
    // The default procedure runs the whole drag before it returns, so the rectangles read before
    // and after it are the start and the end of the movement.
    const LResult result = defaultFrameProc(window, kMsgSysCommand, wParam, lParam);
    GetWindowRect(window, &after);
    if (!TheMacroRecorder().notRecording()) {
      TheMacroRecorder().recordWindowPosition(
          65548, WindowRect{before.left, before.top, before.right, before.bottom},
          WindowRect{after.left, after.top, after.right, after.bottom});
    }
    return result;
  }
  const char* statement = command == kScMinimize ? "Application.WindowState=qvxWindowStateMinimize"
                          : command == kScMaximize
                              ? "Application.WindowState=qvxWindowStateMaximize"
                          : command == kScRestore ? "Application.WindowState=qvxWindowStateNormal"
                                                  : nullptr;
  if (statement != nullptr) TheMacroRecorder().recordStatement(statement);
  // Gets the unmasked value, and for every system command except sizing and moving, ahead of the
  // default handling.
  SelectLanguage(static_cast<std::uint32_t>(wParam));
  return defaultFrameProc(window, kMsgSysCommand, wParam, lParam);
}

LResult onPrivateMessage(WindowHandle window, std::uint32_t message, WParam wParam, LParam lParam,
                         bool* handled);

}  // namespace

// Made at the first call and kept for the life of the process. CreateFrameWindow and
// afterNcDestroy assign a fresh FrameState into it, so a reference stays valid across them but its
// fields start over.
FrameState& TheFrame() {
  static FrameState frame;
  return frame;
}

void RenewFrameDateObject() {
  FrameState& frame = TheFrame();
  // The new one is made first: it never takes the old one's place unseen.
  ExpandedTextRef* renewed =
      formats::CreateExpandedTextRef(static_cast<std::int32_t>(GetCachedDate()),
                                     static_cast<std::int32_t>(GetCachedTime()), nullptr);
  // Until this line both objects exist, so their addresses differ and a comparison of pointers
  // shows the change. Released first, the old one could hand its address to the new one.
  formats::ReleaseExpandedTextRef(frame.dateObject);
  frame.dateObject = renewed;
}

// With a frame of 4, a border of 1 and a scroll bar of 17 pixels this gives 4 + 4 + 17 = 25.
int StatusWindowHeight() {
  return UiMetric(kSmCyFrame) + 4 * UiMetric(kSmCyBorder) + UiMetric(kSmCyHScroll);
}

// Puts the bar one border beyond the client area at the left, right and bottom, so that its outer
// edges are cut off. With the same metrics and a client of 800 by 600, the top is 600 - 3 - 4 - 17
// = 576, the bottom 576 + 25 = 601, and the sides run from -1 to 801.
Rect StatusWindowRect(const Rect& client) {
  const int top =
      client.bottom - 3 * UiMetric(kSmCyBorder) - UiMetric(kSmCyFrame) - UiMetric(kSmCyHScroll);
  const int width = client.width() + 2 * UiMetric(kSmCxBorder);
  return Rect{-UiMetric(kSmCxBorder), top, -UiMetric(kSmCxBorder) + width,
              top + StatusWindowHeight()};
}

// Can be called at any moment of the window's life: without a frame it does nothing, and parts not
// yet created are skipped, which matters for a kMsgSize that comes during creation.
void LayoutFrame() {
  FrameState& frame = TheFrame();
  if (frame.frameWindow == 0) return;
  Rect client;
  GetClientRect(frame.frameWindow, &client);
  const Rect status = StatusWindowRect(client);
  // Both bars get the same rectangle, since the help line covers the status window.
  for (WindowHandle bar : {frame.statusWindow, frame.menuHelpLine}) {
    if (bar != 0) MoveWindow(bar, status.left, status.top, status.width(), status.height(), true);
  }
  // This stored height is what CheckToolbarHeight compares with later, so it must be renewed by
  // each layout.
  frame.toolbarHeight = TheFrameParts().toolbarHeight();
  TheFrameParts().toolbarShown(frame.toolbarHeight > 0);
  if (frame.mdiClient == 0) return;
  const bool maximised =
      frame.activeChild != 0 && (GetWindowLongPtr(frame.activeChild, kGwlStyle) & kWsMaximize) != 0;
  // A maximised child takes the full space between toolbar and status window, so the reserved area
  // is ignored, but not forgotten, while one is active.
  if (frame.mdiAreaReserved && !maximised) {
    const Rect& area = frame.mdiAreaOverride;
    // In a reserved area right and bottom hold a width and a height, not coordinates, so they go
    // to MoveWindow as they are.
    MoveWindow(frame.mdiClient, area.left, area.top, area.right, area.bottom, true);
    return;
  }
  const int top = frame.toolbarHeight;
  // With a toolbar of 30 and a status window starting at 576 the client gets 546 pixels. In a very
  // low frame, where the status window starts at 16, the difference would be -14, and the limit
  // makes it 0.
  MoveWindow(frame.mdiClient, 0, top, client.width(), std::max(0, status.top - top), true);
}

void CheckToolbarHeight() {
  if (TheFrameParts().toolbarHeight() != TheFrame().toolbarHeight) LayoutFrame();
}

// Kind 0 reports the space above the status window, 1 tests whether an area fits in it, 2 reserves
// an area or, with a null rectangle, gives it up, and 3 only repeats the layout. The answer is 1
// for success and 0 for an area that does not fit or an unknown kind.
int SetMdiArea(int kind, Rect* rectangle) {
  FrameState& frame = TheFrame();
  Rect client;
  GetClientRect(frame.frameWindow, &client);
  Rect available = client;
  available.bottom = StatusWindowRect(client).top;
  // Reads right and bottom as width and height. In a space of 800 by 576, an area of 100, 50, 600,
  // 400 ends at 700 and 450 and fits; with a left of 300 it would end at 900 and be refused. Null
  // fits, as it asks for nothing.
  const auto fits = [&](const Rect* r) {
    return r == nullptr ||
           (r->left >= available.left && r->top >= available.top &&
            r->left + r->right <= available.right && r->top + r->bottom <= available.bottom);
  };
  switch (kind) {
    case 0:
      if (rectangle != nullptr) *rectangle = available;
      return 1;
    case 1:
      return fits(rectangle) ? 1 : 0;
    case 2: {
      const bool same = rectangle == nullptr
                            ? !frame.mdiAreaReserved
                            : frame.mdiAreaReserved && frame.mdiAreaOverride == *rectangle;
      // Asking for what is already in force succeeds without a new layout. This comes before the
      // fit test, so a repeated request is accepted even if the frame has become smaller since.
      if (same) return 1;
      if (!fits(rectangle)) return 0;
      frame.mdiAreaReserved = rectangle != nullptr;
      if (rectangle != nullptr) frame.mdiAreaOverride = *rectangle;
      LayoutFrame();
      return 1;
    }
    case 3:
      LayoutFrame();
      return 1;
    default:
      return 0;
  }
}

// Returns a list of its own, so callers may send messages that close children while they walk
// through it; a handle further on may then be stale. Without an MDI client the list is empty.
std::vector<WindowHandle> TopLevelMdiChildren() {
  std::vector<WindowHandle> children;
  const WindowHandle client = TheFrame().mdiClient;
  if (client == 0) return children;
  for (WindowHandle child : GetChildWindows(client)) {
    // The listing can reach deeper than one level, so controls inside a record window are sorted
    // out by their parent.
    if (GetParent(child) == client) children.push_back(child);
  }
  return children;
}

// Asks one child after another and stops at the first 0, so later children are not asked once one
// refuses. Without children the answer is 1.
LResult QueryChildrenMayClose() {
  LResult answer = 1;
  for (WindowHandle child : TopLevelMdiChildren()) {
    answer = SendMessage(child, kMsgQueryEndSession, 0, 0);
    if (answer == 0) break;
  }
  return answer;
}

// The low word of lParam is the atom of the application asked for, and 0 stands for any
// application. Adding a name that already exists returns the same atom, so comparing atoms
// compares names.
void ForwardDdeInitiate(WParam wParam, LParam lParam) {
  const Atom application = static_cast<Atom>(LowWord(static_cast<uintptr_t>(lParam)));
  const Atom ours = GlobalAddAtom("Norvane");
  const Atom dde = GlobalAddAtom("QorvDDE");
  if (application == 0 || application == ours || application == dde) {
    for (WindowHandle child : TopLevelMdiChildren())
      SendMessage(child, kMsgDdeInitiate, wParam, lParam);
  }
  // Gives back only the two references added above; the sender's own atoms are left alone.
  GlobalDeleteAtom(ours);
  GlobalDeleteAtom(dde);
}

// May be called from any thread. An empty function or a missing frame is refused before anything
// is queued.
bool PostToFrameThread(std::function<void()> task) {
  const WindowHandle frame = Startup().frameWindow;
  if (frame == 0 || !task) return false;
  std::uint64_t number = 0;
  {
    std::lock_guard<std::mutex> lock(g_tasksMutex);
    number = ++g_lastTaskNumber;
    // Queued before the message is posted, because the frame may take the nudge at once and must
    // then find the task.
    g_tasks.push_back(QueuedTask{number, std::move(task)});
  }
  if (PostMessage(frame, kFrameRunOnFrameThread, 1, 0) == kPlatformOk) return true;
  std::lock_guard<std::mutex> lock(g_tasksMutex);
  // Searched by number, because functions cannot be compared and another thread may have queued
  // its own task behind this one in the meantime, so the last entry need not be ours.
  std::erase_if(g_tasks, [number](const QueuedTask& queued) { return queued.number == number; });
  return false;
}

WindowHandle CreateFrameWindow() {
  WindowClass frameClass;
  frameClass.name = kFrameClass;
  frameClass.proc = FrameWindowProc;
  // The class outlives the window, so a second frame in the same process finds it registered and
  // skips this.
  if (!GetClassWindowProc(frameClass.name)) {
    frameClass.icon = ProgramIcon();
    RegisterClassOnce(frameClass);
  }
  FrameState& frame = TheFrame();
  // Everything below is stored in this state, so the reset has to come first. The menus in turn
  // must be loaded before CreateWindowEx, because onCreate runs inside it and already uses them.
  frame = FrameState{};
  RenewFrameDateObject();
  frame.menuNoDatabase = LoadUiMenu(ResourceId(1), 4);
  frame.menuDatabase = LoadUiMenu(ResourceId(2), 1);
  frame.menuEditing = LoadUiMenu(ResourceId(3), 2);
  for (MenuHandle menu : {frame.menuDatabase, frame.menuNoDatabase, frame.menuEditing})
    if (menu != nullptr) PruneMenu(menu);
  // The customisation dialogs name commands by their paths in these.
  SetCommandTextMenus(frame.menuNoDatabase, frame.menuDatabase, frame.menuEditing);
  CreateFrameKeyboardMaps();
  Designer().registerFormatDesignerClasses();
  // Programs that register the same name get the same number, which is known only at run time.
  // FrameWindowProc therefore compares against these fields instead of using case labels.
  frame.fetchMessage = RegisterWindowMessage("NorvaneFetch");
  frame.idleMessage = RegisterWindowMessage("QorvIdle");
  frame.helpMessage = RegisterWindowMessage("NorvaneHelp");
  const WindowHandle window =
      CreateWindowEx(0, kFrameClass, "Norvane", kWsOverlappedWindow | kWsClipChildren,
                     kCwUseDefault, kCwUseDefault, kCwUseDefault, kCwUseDefault, 0, 0, nullptr);
  // No window came about, so the menus and the date object made above are released here.
  if (window == 0) {
    destroyFrameMenus();
    formats::ReleaseExpandedTextRef(frame.dateObject);
    frame.dateObject = nullptr;
    return 0;
  }
  // The layer's CreateWindowEx takes no menu: the bar comes once the frame
  // is made.
  SetMenu(window, frame.menuNoDatabase);
  // The menu bar takes its height from the client area that onCreate laid out, so the layout is
  // done again.
  LayoutFrame();
  return window;
}

// A message passes several stages: foreign private messages are dropped, registered numbers are
// replaced by local aliases, a running field pick may take the mouse, and then the standard switch
// and onPrivateMessage have their turn. A new private message belongs in the latter.
LResult FrameWindowProc(WindowHandle window, std::uint32_t message, WParam wParam, LParam lParam) {
  FrameState& frame = TheFrame();
  // Private messages carry this process's pointers and handles: a post of
  // another process that names one is not taken.
  if (message >= kFramePrivateFirst && message <= kFramePrivateLast &&
      InMessageFromOtherProcess() && !meansTheSameInEveryProcess(message)) {
    TraceLog(1, 0, "Frame: message %u from another process dropped", message);
    return 0;
  }
  // Swapped only after the check above, which thus sees the registered number and not the alias.
  // Everything below, default handling included, sees the alias.
  if (message != 0 && message == frame.fetchMessage) message = kMsgFetchAlias;
  if (message != 0 && message == frame.helpMessage) message = kMsgHelpAlias;
  // A field pick holds the mouse on the frame.
  if ((message == kMsgCancelMode ||
       (message >= kMsgMouseFirst && message <= kMsgMouseLast && GetCapture() == window)) &&
      RecordWindows().pickModeMouse(message, static_cast<std::int16_t>(LowWord(lParam)),
                                    static_cast<std::int16_t>(HighWord(lParam)))) {
    return 0;
  }
  switch (message) {
    case kMsgNcCreate:
      // Stored this early because onCreate and its layout run before CreateWindowEx returns the
      // handle.
      frame.frameWindow = window;
      Startup().frameWindow = window;
      // The window lists, dialogs' default owner and the services' messages
      // to the frame find it here.
      SetFrameMainWindow(window);
      return defaultHandling(window, message, wParam, lParam);
    case kMsgCreate:
      onCreate(window);
      return 0;
    case kMsgDestroy:
      onDestroy(window);
      return defaultHandling(window, message, wParam, lParam);
    case kMsgNcDestroy: {
      Designer().freeFormatDesignerMenus(window);
      // Comes while the window can still be asked for its current menu, which must be left out of
      // the destruction.
      destroyFrameMenus();
      // Default handling reads the MDI client from the state, so it has to run before
      // afterNcDestroy empties that state; its result is kept across the call.
      const LResult result = defaultHandling(window, message, wParam, lParam);
      afterNcDestroy();
      return result;
    }
    case kMsgSize:
      LayoutFrame();
      return 0;
    case kMsgActivate:
      Pictures().setPaletteFrameActive(LowWord(wParam) != 0);
      // Posted, so frameActive changes only when the frame gets back to its queue and not in the
      // middle of the activation.
      PostLocalMessage(window, kFrameActivated, LowWord(wParam), 0);
      if (frame.activeChild != 0) SendMessage(frame.activeChild, kMsgFrameActivate, wParam, lParam);
      return defaultHandling(window, message, wParam, lParam);
    case kMsgClose:
      return onClose(window);
    case kMsgQueryEndSessionReply:
      return onQueryEndSession(window);
    case kMsgEndSession:
      TraceLog(1, 0, "WM_ENDSESSION(%u,%u)", static_cast<unsigned>(wParam),
               static_cast<unsigned>(lParam));
      // A zero wParam means that the session goes on after all. Otherwise the saving is done right
      // here, since Windows may end the process once this message has been answered.
      if (wParam != 0) {
        SaveMenuPromotion();
        TheFrameParts().saveOnExit();
        DestroyWindow(window);
      }
      return 1;
    case kMsgSysColorChange:
      RefreshUiMetrics();
      return defaultHandling(window, message, wParam, lParam);
    case kMsgWinIniChange:
      if (frame.statusWindow != 0) SendMessage(frame.statusWindow, message, wParam, lParam);
      return defaultHandling(window, message, wParam, lParam);
    case kMsgActivateApp:
      frame.applicationActive = wParam != 0;
      if (wParam == 0) TheFrameParts().cancelFieldHint();
      return defaultHandling(window, message, wParam, lParam);
    case kMsgEnable:
      if (wParam == 0) TheFrameParts().cancelFieldHint();
      return defaultHandling(window, message, wParam, lParam);
    case kMsgEnterIdle:
      onEnterIdle(wParam, lParam);
      return defaultHandling(window, message, wParam, lParam);
    case kMsgTimeChange:
      RenewFrameDateObject();
      return defaultHandling(window, message, wParam, lParam);
    // The two words are screen coordinates and are read as signed numbers: on a monitor left of
    // the main one 0xFFF6 means -10, not 65526.
    case kMsgNcLButtonDoubleClick: {
      // A double-click on the maximised record window's icon in the bar
      // closes that window.
      const Point point{static_cast<std::int16_t>(LowWord(static_cast<WParam>(lParam))),
                        static_cast<std::int16_t>(HighWord(static_cast<WParam>(lParam)))};
      if (CloseFromMenuBarIcon(window, static_cast<int>(wParam), point) != 0) return 0;
      return defaultHandling(window, message, wParam, lParam);
    }
    // The window that changed the palette is in wParam. Changes made by this thread's own windows
    // are passed over, or each realisation would set off the next.
    case kMsgPaletteChanged:
      // Another program's palette: every window may realise its own again.
      if (!isThisThreadsWindow(static_cast<WindowHandle>(wParam))) {
        Pictures().setPaletteRealisationAllowed(true);
        broadcastPaletteRealisation();
      }
      return defaultHandling(window, message, wParam, lParam);
    case kMsgSetCursor:
    case 1118:
      TheFrameParts().cancelFieldHint();
      return defaultHandling(window, message, wParam, lParam);
    case kMsgKeyDown: {
      // The high bit of a key state is set while the key is down, so one mask over the three
      // combined states tells whether any modifier is held.
      const bool modifiers =
          (GetKeyState(kVkShift) | GetKeyState(kVkControl) | GetKeyState(kVkMenu)) & 0x8000;
      // Escape goes first to a running command, then to an active progress strip that allows
      // cancelling. Only when neither takes it does the active child get the key.
      if (wParam == kVkEscape && !modifiers) {
        if (Automation().cancelRunningCommand() != 0) return 0;
        ProgressDisplay* strip = CurrentStatusProgress();
        if (strip != nullptr && strip->isActive() && strip->canCancel()) {
          strip->cancel();
          return 0;
        }
      }
      return forwardToActiveChild(window, message, wParam, lParam);
    }
    case kMsgKeyUp:
      if (wParam == kVkControl) return forwardToActiveChild(window, message, wParam, lParam);
      return defaultHandling(window, message, wParam, lParam);
    case kMsgSysKeyDown:
      return forwardToActiveChild(window, message, wParam, lParam);
    case kMsgCommand:
      return FrameCommand(window, wParam, lParam);
    case kMsgMeasureItem:
    case kMsgDrawItem:
      if (TheFrameParts().menuEntryMessage(message, lParam, frame.activeChild)) return 1;
      return defaultHandling(window, message, wParam, lParam);
    case kMsgInitMenuPopup: {
      auto* popup = reinterpret_cast<MenuHandle>(wParam);
      if (MenuHelpModeForPopup(popup)) return 0;
      if (popup != nullptr && popup == GetSystemMenu(window, false)) UpdateLanguageMenu();
      // The recorder's items first, so that the shortcut column and the
      // states below cover them too.
      TheMacroRecorder().adjustMacroMenu(popup);
      // The shortcut column follows the current keyboard map; every item
      // shows its command's state for the active window.
      RefreshPopupShortcuts(popup);
      RecordWindows().updateMenuStates(frame.activeChild, popup, 0, false);
      return 0;
    }
    case kMsgMenuSelect:
      OnFrameMenuSelect(window, wParam, lParam);
      return defaultHandling(window, message, wParam, lParam);
    case kMsgMenuChar:
      if (const LResult answer = OnFrameMenuChar(window, wParam, lParam); answer != 0)
        return answer;
      return defaultHandling(window, message, wParam, lParam);
    case kMsgEnterMenuLoop:
    case kMsgExitMenuLoop:
      // InMenuLoop() (Platform/ui) is the running loop's flag.
      return defaultHandling(window, message, wParam, lParam);
    case kMsgSysCommand:
      return onSystemCommand(window, wParam, lParam);
    case kMsgParentNotify:
      // A new direct child of the frame is kept above the MDI client by moving the client to the
      // bottom. The notice also comes for windows created deeper down, which the parent test
      // leaves out.
      if (LowWord(wParam) == kMsgCreate && static_cast<WindowHandle>(lParam) != frame.mdiClient &&
          GetParent(static_cast<WindowHandle>(lParam)) == window) {
        SetWindowPos(frame.mdiClient, kHwndBottom, 0, 0, 0, 0,
                     kSwpNoMove | kSwpNoSize | kSwpNoActivate);
      }
      return defaultHandling(window, message, wParam, lParam);
    case kMsgDropFiles:
      OpenDroppedFiles(static_cast<DropHandle>(wParam));
      return defaultHandling(window, message, wParam, lParam);
    case kMsgDrawClipboard: {
      TraceLog(kClipTraceLevel, 0, "CLIP - WM_DRAWCLIPBOARD indicates the clipboard has changed.");
      if (frame.activeChild != 0) PostLocalMessage(frame.activeChild, kMsgDrawClipboard, 0, 0);
      frame.clipboardChanged = true;
      // Each viewer must hand the message to the next one, or the rest of the chain would miss the
      // change.
      return frame.nextClipboardViewer != 0
                 ? SendMessage(frame.nextClipboardViewer, message, wParam, lParam)
                 : 0;
    }
    case kMsgChangeCbChain:
      TraceLog(kClipTraceLevel, 0, "CLIP - WM_CHANGECBCHAIN from %X to %X",
               static_cast<unsigned>(wParam), static_cast<unsigned>(lParam));
      // wParam is the viewer that leaves and lParam the one behind it. If our neighbour leaves,
      // our link skips over it; otherwise the notice travels on until it reaches the viewer
      // concerned.
      if (static_cast<WindowHandle>(wParam) == frame.nextClipboardViewer) {
        frame.nextClipboardViewer = static_cast<WindowHandle>(lParam);
      } else if (frame.nextClipboardViewer != 0) {
        return SendMessage(frame.nextClipboardViewer, message, wParam, lParam);
      }
      return 0;
    case kMsgShowWindow: {
      const LResult result = defaultHandling(window, message, wParam, lParam);
      TraceLog(16, 0, "Frame: WM_SHOWWINDOW(%d)", static_cast<int>(wParam));
      frame.frameVisible = wParam != 0;
      if (wParam != 0) {
        Automation().postFrameMenuUpdate();
      } else {
        // Hiding the frame ends the running macros first and then drops the references held to
        // script objects.
        Scripting().stopAllMacros();
        Scripting().releaseScriptObjectReferences();
      }
      return result;
    }
    default:
      break;
  }
  bool handled = false;
  const LResult result = onPrivateMessage(window, message, wParam, lParam, &handled);
  return handled ? result : defaultHandling(window, message, wParam, lParam);
}

namespace {

// Sets handled to false only for a number it does not know; FrameWindowProc then ignores the
// result and uses default handling. Cases that want default handling as well call it themselves.
LResult onPrivateMessage(WindowHandle window, std::uint32_t message, WParam wParam, LParam lParam,
                         bool* handled) {
  FrameState& frame = TheFrame();
  *handled = true;
  if (isRecordWindowMessage(message)) {
    broadcastToRecordWindows(message, wParam, lParam);
    return defaultHandling(window, message, wParam, lParam);
  }
  switch (message) {
    case kMsgDdeInitiate:
      ForwardDdeInitiate(wParam, lParam);
      return 0;
    case 1233:
      broadcastToRecordWindows(message, wParam, lParam);
      return 0;
    case kMsgPictureChanged:
      // The record windows first, then the full-screen viewer's strip.
      broadcastToRecordWindows(message, wParam, lParam);
      Pictures().pictureViewerStripUpdate(lParam);
      return 0;
    case kFrameMenuUpdate:
      // The pending mark is cleared before the update, so a change that comes up during the update
      // can queue another one.
      Automation().clearFrameMenuUpdate();
      UpdateFrameMenus();
      return defaultHandling(window, message, wParam, lParam);
    case kMsgFrameActivate:
      comeToFront(window);
      return 0;
    case 1039:
    case 1042:
    case 1082:
    case 1090:
    case 1092:
    case 1095:
    case 1096:
      return forwardToActiveChild(window, message, wParam, lParam);
    // Unlike the group above, this one returns the active child's own answer and skips default
    // handling.
    case 1025:
      return frame.activeChild != 0 ? SendMessage(frame.activeChild, message, wParam, lParam) : 0;
    case kMsgFetchAlias:
      return defaultHandling(window, message, wParam, lParam);
    case kMsgMenuHelpSend1:
    case kMsgMenuHelpSend2:
    case kMsgMenuHelpSend3:
      return frame.menuHelpLine != 0 ? SendMessage(frame.menuHelpLine, message, wParam, lParam) : 0;
    case kMsgSystemMenuHelp:
      ShowSystemMenuItemHelp(wParam, lParam);
      return 0;
    case kFrameStatusUsers:
      onStatusUsers(window, wParam, lParam);
      return 0;
    case kMsgHelpAlias:
      showHelpFromMessage(window, wParam, lParam);
      return 0;
    case kFrameActivated:
      frame.frameActive = static_cast<std::uint32_t>(wParam);
      return 0;
    case kMsgStatusProgress:
      // The status strip starts (1) or stops (0): the status area is laid
      // out around it again.
      LayoutFrame();
      if (wParam == 1) TheFrameParts().toolbarPostUpdate(0);
      return 0;
    case kMsgRunIdleUpdates:
      RunRecordWindowIdleUpdates();
      return 0;
    case kFrameRealisePalette:
      // No further realisation until another program changes the palette.
      Pictures().setPaletteRealisationAllowed(false);
      Pictures().realiseFramePalette();
      broadcastPaletteRealisation();
      return 0;
    case kMsgSharedField:
      frame.sharedFieldValue = static_cast<std::int16_t>(LowWord(wParam));
      frame.sharedFieldSet = lParam != 0;
      // The sender adds 1 to the index so that 0 can mean none: an lParam of 4 gives index 3, and
      // 0 gives -1.
      frame.sharedFieldIndex = lParam != 0 ? static_cast<std::int32_t>(lParam - 1) : -1;
      return 0;
    case kFrameQuery:
      return onFrameQuery(wParam);
    case kFrameMenuParts: {
      // The record lives until the next question.
      static MenuPartsRecord parts;
      parts = LocateMenuParts(frame.menuEditing);
      return reinterpret_cast<LResult>(&parts);
    }
    case kFrameReleaseConversation:
      releaseHandedConversation(lParam);
      return defaultHandling(window, message, wParam, lParam);
    case kFrameReplaceMenu:
      // The same menu sent again causes no rebuild.
      if (reinterpret_cast<MenuHandle>(wParam) != frame.replacementMenu) {
        frame.replacementMenu = reinterpret_cast<MenuHandle>(wParam);
        UpdateFrameMenus();
      }
      return 0;
    case kFrameSetMdiArea:
      // For kind 0 the result is written through the pointer in lParam, so the sender has to send
      // this message and keep the rectangle alive until the answer is back.
      return SetMdiArea(static_cast<int>(wParam), reinterpret_cast<Rect*>(lParam));
    case kFrameOpenFileHandle:
      OpenFileHandle(window, reinterpret_cast<OpenFileRequest*>(lParam));
      return 0;
    case kFrameShutDown:
      return onShutDown(window);
    case kFrameScriptShutDown:
      Automation().perhapsShutDown();
      return 0;
    case kFrameRunOnFrameThread:
      // The tasks themselves are in the frame's queue: the message only
      // carries the nudge, never code.
      if (wParam != 0) runQueuedTasks();
      return 0;
    default:
      *handled = false;
      return 0;
  }
}

}  // namespace

}  // namespace norvane
