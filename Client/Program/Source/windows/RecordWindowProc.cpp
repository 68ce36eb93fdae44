#include "Client/Program/Source/windows/RecordWindowProc.h"
#include "Client/Program/Source/windows/RecordWindowInput.h"

#include <vector>

#include "Client/Program/Source/frame/FrameWindow.h"
#include "Client/Program/Source/frame/Splash.h"
#include "Client/Program/Source/seams/HistoryServices.h"
#include "Client/Program/Source/seams/RelationalUpdateServices.h"
#include "Client/Program/Source/seams/ScriptingServices.h"
#include "Client/Program/Source/services/commands/Command.h"
#include "Client/Program/Source/services/commands/ProgressDisplay.h"
#include "Client/Program/Source/services/diagnostics/TraceLog.h"
#include "Client/Program/Source/services/drawing/DrawingHelpers.h"
#include "Client/Program/Source/services/text/UiMessageBoxes.h"
#include "Client/Program/Source/services/text/UiStringLoaders.h"
#include "Client/Program/Source/ui/DialogCreation.h"
#include "Client/Program/Source/windows/BrowseMode.h"
#include "Client/Program/Source/windows/EditMode.h"
#include "Client/Program/Source/windows/PaneLayout.h"
#include "Client/Program/Source/windows/PrivateMessages.h"
#include "Client/Program/Source/windows/RecordDdeServer.h"
#include "Client/Program/Source/windows/RecordDropTarget.h"
#include "Client/Program/Source/windows/RecordPanes.h"
#include "Client/Program/Source/windows/RecordWindowCommands.h"
#include "Client/Program/Source/windows/RecordWindowUpdates.h"
#include "Platform/core/Dde.h"
#include "Platform/core/Window.h"
#include "Platform/ui/Cursors.h"
#include "Platform/ui/DesktopQueries.h"
#include "Platform/ui/DeviceContext.h"
#include "Platform/ui/GdiObjects.h"
#include "Platform/ui/Keyboard.h"
#include "Platform/ui/Mdi.h"
#include "Platform/ui/Menus.h"
#include "Platform/ui/MessageBox.h"
#include "Platform/ui/UiWindow.h"

namespace norvane::windows {
namespace {

constexpr std::uint32_t kMsgMenuSelect = 0x011F;
constexpr std::uint32_t kScCommandMask = 0xFFF0;

constexpr int kRecordWindowPositionKind = 0x1000B;
// The background of the record window's class: red 0xE0, green and blue 0xFF.
constexpr ColorRef kRecordWindowBackground = 0xFFFFE0;

// Guards against recursion: of the wheel's re-send, of the resize pass and
// of the frame's notice of a restored window.
bool g_wheelResending = false;
bool g_resizePassRunning = false;
bool g_frameNoticeRunning = false;

WindowHandle mdiClientOf(WindowHandle window) { return GetParent(window); }
WindowHandle frameOf(WindowHandle window) { return GetParent(GetParent(window)); }

// kMsgNcCreate: the creator's PerWindow goes into long 0; the mark in word
// 4 comes last, so the window counts as a record window only once its data
// is in place.
void storePerWindow(WindowHandle window, LParam lParam) {
  const auto* info = reinterpret_cast<const CreateInfo*>(lParam);
  const auto* mdi =
      info != nullptr ? static_cast<const MdiCreateStruct*>(info->createParam) : nullptr;
  auto* data = mdi != nullptr ? reinterpret_cast<PerWindow*>(mdi->lParam) : nullptr;
  if (data == nullptr) return;
  SetWindowLong(window, kPerWindowLong, static_cast<std::int32_t>(data->serialNumber));
  SetWindowWord(window, kRecordMarkWord, kRecordWindowMark);
}

LResult onNcCreate(PerWindow* data, WindowHandle window, WParam wParam, LParam lParam) {
  data->window = window;
  TraceLog(4, 0, "POINTER PerWindow(%08X) -> hWnd(%08lX)", TraceAddress(data),
           static_cast<unsigned long>(window));
  data->layoutFlags |= kLayoutCreating;
  const bool made = CreatePanes(data, window);
  data->layoutFlags &= ~kLayoutCreating;
  if (!made) return 0;
  const LResult result = DefMDIChildProc(window, kMsgNcCreate, wParam, lParam);
  if (result == 0) DestroyPanes(data);
  return result;
}

// The record window's paint while it is not yet initialised: the logo on
// the button face, as large as fits and centred.
LResult paintNotInitialised(WindowHandle window) {
  PaintInfo paint;
  const DcHandle dc = BeginPaint(window, &paint);
  if (dc != 0) {
    PaintLogo(dc, window);
    EndPaint(window, &paint);
  }
  return 1;
}

LResult onMouseActivate(PerWindow* data, WindowHandle window, WParam wParam, LParam lParam) {
  if (GetActiveWindow() != 0) return kMaActivate;
  const bool leftOnClient =
      LowWord(static_cast<std::uintptr_t>(lParam)) == static_cast<std::uint32_t>(kHtClient) &&
      HighWord(static_cast<std::uintptr_t>(lParam)) == kMsgLButtonDown;
  if (leftOnClient &&
      ((data->updateFlags & kUpdateNotLastActivated) != 0 || !TheFrame().applicationActive)) {
    // Another program was active: this click only brings the program up.
    data->updateFlags |= kUpdateClickActivated;
    return kMaActivateAndEat;
  }
  return DefMDIChildProc(window, kMsgMouseActivate, wParam, lParam);
}

// Ctrl+Page Up and Ctrl+Page Down scroll the pane that shows the records
// one page up or down, with Shift one page left or right.
bool scrollByPageKey(PerWindow* data, WParam key) {
  if ((key != kVkPrior && key != kVkNext) || GetKeyState(kVkControl) >= 0) return false;
  const WindowHandle pane = data->extraTextOnly ? data->hBack : data->hFront;
  const bool across = GetKeyState(kVkShift) < 0;
  const std::uint32_t code = key == kVkPrior ? kSbPageLeft : kSbPageRight;
  if (pane != 0) SendMessage(pane, across ? kMsgHScroll : kMsgVScroll, code, 0);
  return true;
}

void recordActivate(WindowHandle window) {
  MacroRecorder& recorder = TheMacroRecorder();
  if (recorder.notRecording()) return;
  const std::u16string title = GetWindowText(window);
  recorder.appendText("Activate ");
  recorder.appendQuoted(title.c_str());
  recorder.endStatement(0);
}

void onMdiActivate(PerWindow* data, WindowHandle window, LParam lParam) {
  const bool activated = static_cast<WindowHandle>(lParam) == window;
  PostLocalMessage(window, kRecordActivated, activated ? 1 : 0, 0);
  const WindowHandle frame = frameOf(window);
  if (activated) {
    data->updateFlags |= kUpdateActive;
    PerWindow::setLastActive(data);
    if (frame != 0)
      SendMessage(frame, kFrameStatusUsers, kActiveChildChanged, static_cast<LParam>(window));
    if ((data->viewFlags & kViewNotInitialised) == 0) {
      data->refresh();
      ShowEditModeInStatus(data);
      RequestUpdate(data, kUpdateCurrentField);
      recordActivate(window);
      SetFocus(window);
    }
  } else {
    data->updateFlags &= ~kUpdateActive;
    if (frame != 0) SendMessage(frame, kFrameStatusUsers, kActiveChildChanged, 0);
  }
  data->fire(1);
}

void onSysCommand(PerWindow* data, WParam wParam) {
  switch (static_cast<std::uint32_t>(wParam) & kScCommandMask) {
    case kScSize:
      data->placementAction = kPlacementResize;
      break;
    case kScMove:
      // A Ctrl+move opens a copy of the window where it was dropped.
      data->placementAction = GetKeyState(kVkControl) < 0 ? kPlacementCtrlMove : kPlacementMove;
      break;
    case kScMinimize:
      TheMacroRecorder().recordStatement("WindowState=qvxWindowStateMinimize");
      break;
    case kScMaximize:
      TheMacroRecorder().recordStatement("WindowState=qvxWindowStateMaximize");
      break;
    case kScRestore:
      TheMacroRecorder().recordStatement("WindowState=qvxWindowStateNormal");
      break;
    default:
      break;
  }
  GetChildRect(data->window, &data->frameRect);
}

WindowRect asWindowRect(const Rect& rect) {
  return WindowRect{rect.left, rect.top, rect.right, rect.bottom};
}

// A move or resize through the system menu or the border is recorded as a
// macro statement, from the rectangle before the system command.
void onMove(PerWindow* data, WindowHandle window) {
  if (data->layoutDepth > 0) return;
  Rect now;
  if (!GetChildRect(window, &now)) return;
  if (data->placementAction == kPlacementCtrlMove) {
    // The window goes back where it was; the copy opens where it was put.
    const Rect old = data->frameRect;
    data->frameRect = now;
    data->placementAction = kPlacementCtrlMoveBack;
    MoveWindow(window, old.left, old.top, old.width(), old.height(), true);
    if (data->placementAction != kPlacementCtrlMoveBack) return;
  }
  if (data->placementAction == kPlacementCtrlMoveBack) {
    data->placementAction = kPlacementNone;
    const Rect dropped = data->frameRect;
    GetChildRect(window, &data->frameRect);
    OpenNewWindow(data, &dropped);
    return;
  }
  if (data->placementAction == kPlacementResize && now.top != data->frameRect.top) {
    data->placementAction = kPlacementResizeTop;
  }
  if (data->placementAction >= kPlacementResize) {
    TheMacroRecorder().recordWindowPosition(kRecordWindowPositionKind,
                                            asWindowRect(data->frameRect), asWindowRect(now));
  }
}

// The wait cursor shows over the whole window while a sort order is
// built for it, and over its client area while a command runs in it.
bool showsWaitCursor(PerWindow* data, LParam lParam) {
  if ((data->updateFlags & kUpdateSortBuilding) != 0) return true;
  const auto hit = static_cast<std::int16_t>(LowWord(static_cast<std::uintptr_t>(lParam)));
  return hit == kHtClient && data->runningCommand() != nullptr;
}

// Escape cancels, in this order, the command running in the window, the
// program-wide operation when it can be cancelled and step-browse mode;
// false when there was nothing to cancel.
bool cancelOnEscape(PerWindow* data) {
  if (Command* running = data->runningCommand(); running != nullptr) {
    running->cancel();
    return true;
  }
  if (ProgressDisplay* busy = BusyOperation(); busy != nullptr && busy->canCancel() != 0) {
    busy->cancel();
    return true;
  }
  // Leaving step-browse mode lets the step records go too: with them
  // kept, the keys would go on stepping.
  return EndStepBrowseMode(data);
}

LResult onMouseWheel(WindowHandle window, WParam wParam, LParam lParam) {
  if (g_wheelResending) return 0;
  Point at{static_cast<std::int16_t>(LowWord(static_cast<std::uintptr_t>(lParam))),
           static_cast<std::int16_t>(HighWord(static_cast<std::uintptr_t>(lParam)))};
  MapWindowPoints(0, window, &at, 1);
  const WindowHandle child = ChildWindowFromPointEx(window, at, kCwpSkipInvisible);
  if (child != 0 && child != window) {
    g_wheelResending = true;
    SendMessage(child, kMsgMouseWheel, wParam, lParam);
    g_wheelResending = false;
  }
  return 0;
}

// A restored window sends the resizes that waited for it to every other
// record window; false when this one must wait itself (another window is
// active and maximised).
bool runResizePass(WindowHandle window) {
  if (g_resizePassRunning) return true;
  if (IsActiveChild(window)) {
    g_resizePassRunning = true;
    for (PerWindow* other = PerWindow::first(); other != nullptr; other = other->nextPerWindow()) {
      if (other->window == window || other->window == 0 ||
          (other->viewFlags & kViewResizePending) == 0 ||
          (other->updateFlags & kUpdateMinimised) != 0) {
        continue;
      }
      Rect client;
      GetClientRect(other->window, &client);
      SendMessage(other->window, kMsgSize, 0, MakeWParam(client.width(), client.height()));
    }
    g_resizePassRunning = false;
    return true;
  }
  const auto active =
      static_cast<WindowHandle>(SendMessage(mdiClientOf(window), kMsgMdiGetActive, 0, 0));
  return !WindowHasStyle(active, kWsMaximize);
}

void onSize(PerWindow* data, WindowHandle window, WParam sizeType) {
  if ((data->viewFlags & kViewNotInitialised) != 0) {
    InvalidateRect(window, nullptr, true);
    return;
  }
  data->viewFlags &= ~kViewResizePending;
  if (sizeType == kSizeRestored && !runResizePass(window)) {
    data->viewFlags |= kViewResizePending;
    return;
  }
  if (WindowHasStyle(frameOf(window), kWsMinimize)) sizeType = kSizeMinimized;
  if (sizeType == kSizeMinimized) {
    data->updateFlags |= kUpdateMinimised;
    return;
  }
  if (sizeType == kSizeRestored || sizeType == kSizeMaximized) {
    if (!g_frameNoticeRunning && frameOf(window) != 0) {
      g_frameNoticeRunning = true;
      SendMessage(frameOf(window), kFrameStatusUsers, kFrameStatusRelayout, 0);
      g_frameNoticeRunning = false;
    }
    if ((data->updateFlags & kUpdateMinimised) != 0) {
      data->updateFlags &= ~kUpdateMinimised;
      data->relationalUpdatePending = true;
      RelationalUpdates().runPending();
    }
  }
  // The panes follow the new size; a change that waited while the window
  // was minimised is now taken in.
  if (data->layoutDepth == 0) {
    LayoutPanes(data, kLayoutResized);
    data->updateFlags &= ~kUpdateChangedWhileMinimised;
  }
}

// The other record windows on the same database, in ring order.
std::vector<WindowHandle> otherWindowsOnDatabase(PerWindow* data) {
  std::vector<WindowHandle> others;
  if (data->database == nullptr) return others;
  for (norvane::PerWindow* p = data->nextWindow(); p != nullptr && p != data; p = p->nextWindow()) {
    if (p->getDatabase() == data->database && p->getWindow() != 0) others.push_back(p->getWindow());
  }
  return others;
}

// File > Close: with other windows on the same database the user chooses
// whether they close too; Cancel ends the command and closes nothing.
void onFileClose(PerWindow* data, WindowHandle window) {
  const std::vector<WindowHandle> others = otherWindowsOnDatabase(data);
  if (!others.empty()) {
    const std::string text = LoadUiText(kTextCloseAllWindows);
    const std::string caption = LoadUiText(kTextCloseAllWindowsCaption);
    const int answer = ShowInstalledMessageBox(window, 0, text.c_str(), caption.c_str(),
                                               kMbYesNoCancel | kMbIconQuestion);
    if (answer == kIdCancel) return;
    if (answer == kIdYes) {
      bool allAgree = true;
      for (WindowHandle other : others) {
        if (IsWindow(other) && SendMessage(other, kMsgQueryEndSession, 0, 0) == 0) {
          allAgree = false;
          break;
        }
      }
      for (WindowHandle other : others) {
        if (allAgree && IsWindow(other)) SendMessage(other, kMsgClose, 0, 0);
      }
    }
  }
  SendMessage(window, kMsgClose, 0, 0);
}

// After creation: the page asked for, the face metrics, the format
// reloaded when needed, the panes laid out, the window refreshed, recorded
// and made known to the toolbar and the history window.
void onOpeningDone(PerWindow* data, WindowHandle window) {
  BrowseModeParts& parts = TheBrowseModeParts();
  RequestUpdate(data, kUpdateAfterMove);
  parts.recomputeFaceMetrics(data);
  parts.reloadFormat(data);
  parts.layOutPanes(data, kLayoutSizeChanged);
  InvalidateRect(window, nullptr, false);
  recordActivate(window);
  parts.refreshToolbarGroup(0);
  History().followActive(window);
}

}  // namespace

LResult BrowseModeWindowProc(PerWindow* data, WindowHandle window, std::uint32_t message,
                             WParam wParam, LParam lParam) {
  switch (message) {
    case kMsgNcCreate:
      return onNcCreate(data, window, wParam, lParam);
    case WM_DDE_INITIATE:
      AnswerDdeInitiate(window, static_cast<WindowHandle>(wParam),
                        static_cast<Atom>((lParam >> 16) & 0xFFFF));
      return 0;
    case WM_DDE_TERMINATE:
      if (static_cast<WindowHandle>(wParam) == window) EndDdeConversations(window);
      return 0;
    case kMsgCreate:
      if (frameOf(window) != 0)
        PostLocalMessage(frameOf(window), kFrameStatusUsers, kStatusUserAdded, 0);
      (void)RegisterRecordDropTarget(data);
      break;
    case kMsgShowWindow:
      data->setVisibleUse(wParam != 0);
      if (wParam == 0 && IsActiveChild(window)) SendMessage(window, kMsgMdiActivate, window, 0);
      break;
    case kMsgDestroy:
      RevokeRecordDropTarget(data);
      // Destruction has started: the data's last release must not close
      // the window again.
      data->window = 0;
      data->setVisibleUse(false);
      break;
    case kMsgSetCursor:
      if (showsWaitCursor(data, lParam)) {
        SetCursor(GetWaitCursor());
        return 1;
      }
      break;
    case kMsgClose:
      // Closing only hides: the hidden window loses its visible use, and
      // the last release of its data destroys it.
      if (BusyOperation() != nullptr) return 0;
      TheMacroRecorder().recordStatement("Close");
      ShowWindow(window, kSwHide);
      // Still the active child when the MDI client chose no other one: its
      // deactivation runs now (after another was activated it already ran,
      // and the frame must not be told that none is active).
      if (IsActiveChild(window)) SendMessage(window, kMsgMdiActivate, 0, 0);
      return 0;
    case kMsgCommand:
      if (LowWord(wParam) == kCommandFileClose || LowWord(wParam) == kCommandFileCloseMacro) {
        onFileClose(data, window);
        return 0;
      }
      if (!data->inEditMode() && RecordWindowCommand(data, wParam, lParam)) return 0;
      break;
    case kMsgPaint:
      if ((data->viewFlags & kViewNotInitialised) != 0) return paintNotInitialised(window);
      break;
    case kMsgSize:
      onSize(data, window, wParam);
      break;
    case kMsgMouseActivate:
      return onMouseActivate(data, window, wParam, lParam);
    case kMsgMdiActivate:
      onMdiActivate(data, window, lParam);
      break;
    case kRecordActivated:
      if (wParam != 0) {
        data->updateFlags &= ~kUpdateNotLastActivated;
      } else {
        data->updateFlags |= kUpdateNotLastActivated;
      }
      return 0;
    case kMsgSysCommand: {
      onSysCommand(data, wParam);
      const LResult result = DefMDIChildProc(window, message, wParam, lParam);
      if (data->placementAction >= kPlacementResize ||
          data->placementAction == kPlacementCtrlMove) {
        data->placementAction = kPlacementNone;
      }
      return result;
    }
    case kMsgMove:
      onMove(data, window);
      break;
    case kMsgKeyDown:
      if (wParam == kVkEscape && GetKeyState(kVkShift) >= 0 && GetKeyState(kVkControl) >= 0 &&
          GetKeyState(kVkMenu) >= 0 && cancelOnEscape(data)) {
        return 0;
      }
      if (GetKeyState(kVkMenu) >= 0 && scrollByPageKey(data, wParam)) return 0;
      // Browse keys move the position until edit mode takes the keys.
      if (GetKeyState(kVkMenu) >= 0 && !data->inEditMode() &&
          data->windowObject().moveBrowsePosition(static_cast<std::int32_t>(wParam), 1,
                                                  GetKeyState(kVkControl) < 0)) {
        // A step-browse move only sets the position.
        if (data->stepBrowseSet != nullptr) data->afterMove();
        return 0;
      }
      [[fallthrough]];
    case kMsgSysKeyDown:
      // A key with Alt held belongs to the frame's menu; one the frame
      // passed down is not sent back up.
      if (GetKeyState(kVkMenu) < 0 && (data->viewFlags & kViewNotInitialised) == 0 &&
          BusyOperation() == nullptr &&
          ForwardMessage(frameOf(window), kMsgSysKeyDown, wParam, lParam)) {
        return 0;
      }
      break;
    case kMsgMenuSelect:
      return frameOf(window) != 0 ? SendMessage(frameOf(window), kRecordMenuSelect, wParam, lParam)
                                  : 0;
    case kMsgMouseWheel:
      return onMouseWheel(window, wParam, lParam);
    case kMsgVScroll:
      // The page scroll bar's actions become the window's page messages.
      if (lParam != 0 && GetDlgCtrlID(static_cast<WindowHandle>(lParam)) == kPageScrollBarId) {
        const std::uint32_t mapped = PageScrollMessage(LowWord(wParam));
        if (mapped != 0) SendMessage(window, mapped, HighWord(wParam), 0);
        return 0;
      }
      break;
    case kMsgUser:
      RunIdleRepaint(data);
      return 0;
    case kRecordOpeningDone:
      onOpeningDone(data, window);
      break;
    default: {
      LResult result = 0;
      bool passOn = false;
      if (HandleBrowseMessage(data, message, wParam, lParam, &result, &passOn)) {
        if (passOn) DefMDIChildProc(window, message, wParam, lParam);
        return result;
      }
      break;
    }
  }
  return DefMDIChildProc(window, message, wParam, lParam);
}

bool RegisterRecordWindowClasses() {
  WindowClass windowClass =
      RecordWindowClass(kRecordWindowClassName, MdiChildProc, kRecordWindowExtraBytes);
  static const GdiHandle background = CreateSolidBrush(kRecordWindowBackground);
  windowClass.background = background;
  const PlatformStatus status = RegisterClass(windowClass);
  if (status != kPlatformOk && status != kPlatformExists) return false;
  return RegisterPaneClasses();
}

LResult MdiChildProc(WindowHandle window, std::uint32_t message, WParam wParam, LParam lParam) {
  if (message == kMsgNcCreate) storePerWindow(window, lParam);
  PerWindow* data = PerWindow::fromWindow(window);
  if (data == nullptr) return DefMDIChildProc(window, message, wParam, lParam);
  if (!MayTakeMessage(window, message, wParam)) return 0;
  if (IsFetchMessage(message)) message = kRecordFetch;
  // The use keeps the data alive while handlers send messages that may
  // close the window; its release may destroy the window, after the handler.
  data->addRef();
  // The input procedure sees every message first and hands edit mode's on.
  LResult result = 0;
  if (RecordWindowInputProc(data, window, message, wParam, lParam, &result) == 0) {
    result = BrowseModeWindowProc(data, window, message, wParam, lParam);
  }
  data->release();
  return result;
}

}  // namespace norvane::windows
