// The frame's commands: the filter that refuses changes while a database
// is rebuilt or uploaded, the hand-over of a command object to the right
// command list, and the frame-level command ids.

#include <sys/stat.h>

#include <algorithm>
#include <cstring>

#include "Client/Program/Source/frame/FrameApplication.h"
#include "Client/Program/Source/frame/FrameParts.h"
#include "Client/Program/Source/frame/FrameWindow.h"
#include "Client/Program/Source/frame/menus/FrameMenus.h"
#include "Client/Program/Source/seams/AutomationServices.h"
#include "Client/Program/Source/seams/RecordWindowServices.h"
#include "Client/Program/Source/seams/ScriptingServices.h"
#include "Client/Program/Source/services/commands/Command.h"
#include "Client/Program/Source/services/commands/CommandList.h"
#include "Client/Program/Source/services/commands/ResourceTexts.h"
#include "Client/Program/Source/services/diagnostics/TraceLog.h"
#include "Client/Program/Source/services/settings/UserInterfaceSettings.h"
#include "Client/Program/Source/ui/Help.h"
#include "Client/Program/Source/ui/HelpContext.h"
#include "Platform/core/Utf16Text.h"
#include "Platform/ui/Keyboard.h"
#include "Platform/ui/Mdi.h"
#include "Platform/ui/MenuBar.h"
#include "Platform/ui/MessageBox.h"
#include "Platform/ui/ShellOpen.h"
#include "Platform/ui/UiMessages.h"

namespace norvane {
namespace {

// FrameCommand replaces this id with one of the next two, depending on whether a macro is current,
// so the filter and the later steps see only the replacement.
constexpr std::uint32_t kPlayMacro = 40136;
constexpr std::uint32_t kPlayMacroIdle = 8912;
constexpr std::uint32_t kPlayMacroRunning = 9014;
constexpr std::uint32_t kRecordingMenu = 9013;
constexpr std::uint32_t kStartRecording = 9002;
constexpr std::uint32_t kSaveRecording = 9023;
constexpr std::uint32_t kMacrosHelpContext = 28000;
// A record window answers 1 in window word 4.
constexpr std::uint32_t kFirstRecentCommand = 1330;
// Nine ids in all, 1330 to 1338, which stand for the recent entries 0 to 8.
constexpr std::uint32_t kLastRecentCommand = 1338;
constexpr std::size_t kRecentPathLimit = 260;
// The high word of kMsgCommand's wParam for a command from a key.
constexpr std::uint32_t kFromAccelerator = 1;

// The command ids that change a database (after the aliases of Save).
constexpr std::uint32_t kChangingIds[] = {819,  817,  813, 802,   1317, 811,  815,
                                          816,  865,  812, 110,   128,  8915, 8924,
                                          8921, 8918, 127, 40053, 887,  8903, 8902};

// The two aliases are mapped only for this lookup, 40005 to 819 and 40008 to 817; the caller goes
// on with the id it had.
bool isChanging(std::uint32_t id) {
  if (id == 40005) id = 819;
  if (id == 40008) id = 817;
  return std::find(std::begin(kChangingIds), std::end(kChangingIds), id) != std::end(kChangingIds);
}

// None of these ids is in kChangingIds, so FilterCommand can treat searches and changes as
// separate groups.
bool isSearch(std::uint32_t id) {
  return (id >= 1701 && id <= 1770) || id == 763 || id == 530 || id == 531 || id == 40002;
}

bool isRecordWindow(WindowHandle window) { return window != 0 && GetPerWindow(window) != nullptr; }

WindowHandle frameWindow() { return TheFrame().frameWindow; }

// The active child gets the command first and its answer is dropped; the result is that of
// DefFrameProc, which needs to see the command as well for the MDI window menu to work.
LResult forward(WindowHandle frame, WParam wParam, LParam lParam) {
  if (TheFrame().activeChild != 0) SendMessage(TheFrame().activeChild, kMsgCommand, wParam, lParam);
  return DefFrameProc(frame, TheFrame().mdiClient, kMsgCommand, wParam, lParam);
}

// Only an active recording raises the question. Yes sends the save command and returns that result
// without sending a close from here, No goes on to the close, and Cancel leaves everything as it
// was.
LResult exitCommand(WindowHandle frame) {
  if (!TheMacroRecorder().notRecording()) {
    const int answer =
        MessageBoxRes(frame, kTextRecordingAskSave, kTextProductCaption, kMbYesNoCancel);
    if (answer == kIdYes) {
      // Recorded before the save command is sent, so that the statement is part of the script when
      // it is saved.
      TheMacroRecorder().recordStatement(
          "Application.Visible=False ' This will close Norvane if no other program is using it.");
      return SendMessage(frame, kMsgCommand, kSaveRecording, 0);
    }
    if (answer == kIdCancel) return 0;
  }
  return SendMessage(frame, kMsgClose, 0, 0);
}

// The database's help location: "#n" is Help Points page n; anything else
// goes to the desktop's opener only when it is safe to hand over.
void openHelpLocation(WindowHandle frame) {
  const std::string location = Utf16ToUtf8(Automation().activeHelpLocation());
  if (location.empty()) return;
  if (location[0] == '#') {
    // "#12" shows page 12; a "#" with no digits after it gives page 0.
    TheFrameParts().showHelpPointsPage(std::atoi(location.c_str() + 1));
    return;
  }
  if (!IsSafeHelpLocation(location)) {
    TraceLog(1, 0,
             "The database's help location is neither a web address nor a document; not opened");
    return;
  }
  ShellExecute(frame, nullptr, location.c_str(), nullptr, ".", kSwRestore);
}

// Id 1334 opens entry 4. An empty path means there is nothing to open and is passed over silently,
// while a failed open is shown to the user.
void openRecent(std::uint32_t id) {
  std::string path = TheFrameParts().recentUnopened(static_cast<int>(id - kFirstRecentCommand));
  if (path.empty()) return;
  // The limit counts bytes of the string, not characters.
  if (path.size() > kRecentPathLimit) path.resize(kRecentPathLimit);
  const std::int32_t status = OpenFileAsDropped(path, false);
  if (FAILED(status)) ShowOpenFailure(frameWindow(), status);
}

// True means that the command is dealt with and *result is the answer. False means that no case
// took it, and FrameCommand forwards it. Some cases do the frame's part and then forward it
// themselves, so the active child sees the command too.
bool frameLevelCommand(WindowHandle frame, std::uint32_t id, WParam wParam, LParam lParam,
                       LResult* result) {
  FrameParts& parts = TheFrameParts();
  MacroRecorder& recorder = TheMacroRecorder();
  *result = 0;
  switch (id) {
    case 2:
      // The command goes on to the active child only when there was nothing to cancel.
      if (Automation().cancelRunningCommand() != 0) return true;
      *result = forward(frame, wParam, lParam);
      return true;
    case 101:
    case 112:
    case 126:
      parts.openDialog(frame, 2);
      return true;
    case 103:
    case 124:
    case 1302:
    case 1304:
      parts.openDialog(frame, 0);
      return true;
    case 40058:
      parts.openDialog(frame, 1);
      return true;
    case 106:
      *result = exitCommand(frame);
      return true;
    case 118:
      parts.showOptions(frame);
      CheckToolbarHeight();
      return true;
    case 155:
      recorder.recordStatement("Windows.Tile");
      SendMessage(TheFrame().mdiClient, kMsgMdiTile, kMdiTileHorizontal, 0);
      return true;
    // Records its statement and then shares the arranging with 163, which cascades without
    // recording anything.
    case 40096:
      recorder.recordStatement("Windows.Cascade");
      [[fallthrough]];
    case 163:
      SendMessage(TheFrame().mdiClient, kMsgMdiCascade, 0, 0);
      return true;
    case 406:
      ShowHelpContents();
      return true;
    case 407:
      ShowHelpSearch();
      return true;
    case 408:
      ShowHelpIndex();
      return true;
    case 413:
      parts.showAbout(frame);
      return true;
    case 756:
    case 764:
    case 766:
    case 767:
    case 773: {
      // 766, 756, 773, 764 and 767 stand for slots 0 to 4 in that order; 773 is the one left over
      // at the end of the chain.
      const int slot = id == 756 ? 1 : id == 764 ? 3 : id == 766 ? 0 : id == 767 ? 4 : 2;
      TogglePromotionSlot(TheFrame().menuDatabase, slot);
      DrawMenuBar(frame);
      *result = forward(frame, wParam, lParam);
      return true;
    }
    case 774:
    case 775:
    case 776:
    case 777:
      // The four ids map to consecutive topics: 774 gives 486 and 777 gives 489.
      ShowHelpTopic(486 + (id - 774));
      return true;
    case 893:
      ShowContextHelp();
      return true;
    case 1198:
      if (ShowWelcome(frame) == 1) OpenWelcomeInfo();
      return true;
    case 9012:
      // The macro is asked to stop only if no command was cancelled, so one press ends the command
      // and leaves the macro around it to a second press.
      if (Automation().cancelRunningCommand() != 0 || Scripting().stopCurrentMacro() != 0)
        return true;
      *result = forward(frame, wParam, lParam);
      return true;
    case kRecordingMenu:
      // While recording or paused the key opens the recorder's menu; a
      // fresh start would throw the script recorded so far away.
      if (recorder.state() != 0) {
        recorder.showMenu();
        return true;
      }
      [[fallthrough]];
    case kStartRecording:
      recorder.startRecording();
      return true;
    case 9021:
      recorder.togglePause();
      return true;
    case kSaveRecording:
      recorder.saveRecording(frame);
      return true;
    case 9025:
      recorder.stopRecording();
      return true;
    case 9031:
    case 9033:
    case 9035:
    case 9036:
      // The dialog runs only in recorder state 1, but the command is forwarded in every state.
      if (recorder.state() == 1) recorder.runInsertionDialog(frame, id);
      *result = forward(frame, wParam, lParam);
      return true;
    case 40001:
      ShowHelpTopic(kMacrosHelpContext);
      return true;
    case 40004:
      OpenSamplesFolder();
      return true;
    case 40084:
    case 40089:
    case 40099:
      // An active child handles these three itself; the frame opens its own editors only when no
      // child is active.
      if (TheFrame().activeChild != 0) {
        *result = forward(frame, wParam, lParam);
      } else if (id == 40084) {
        parts.editKeyboardShortcuts();
      } else if (id == 40089) {
        parts.customiseToolbar();
      } else {
        parts.customiseSpecialMenu();
      }
      return true;
    case 40137:
      parts.showHelpPointDialog(frame);
      return true;
    case 40139:
      openHelpLocation(frame);
      return true;
    case 40143:
      OpenGettingStarted(frame);
      return true;
    default:
      break;
  }
  // Ids 11000 to 11999 play the macros 0 to 999, on the active child if there is one and otherwise
  // on the frame.
  if (id >= 11000 && id <= 11999) {
    parts.playKeyboardMacro(static_cast<int>(id - 11000),
                            TheFrame().activeChild != 0 ? TheFrame().activeChild : frame);
    return true;
  }
  if (id >= kFirstRecentCommand && id <= kLastRecentCommand) {
    openRecent(id);
    return true;
  }
  return false;
}

}  // namespace

// Returns 1 when the command is used up, either refused with a message or given to a registered
// handler, and 0 when the caller should go on with it. A handler counts as using the command up
// even if it fails or makes no command object.
int FilterCommand(WindowHandle window, std::uint32_t commandId) {
  const int state = Automation().activeMaintenanceState();
  if (state != 0) {
    const bool search = isSearch(commandId);
    // In state 1 a change such as 819 is refused while a search such as 1701 passes; from state 2
    // on, this test refuses the change and the next one refuses the search.
    if ((state == 1 || !search) && isChanging(commandId)) {
      MessageBoxRes(frameWindow(), kTextRebuildRefusesChange, kTextProductCaption, kMbIconHand);
      return 1;
    }
    if (state >= 2 && search) {
      MessageBoxRes(frameWindow(), kTextRebuildLimitsUse, kTextProductCaption, kMbIconHand);
      return 1;
    }
  }
  CommandHandler* handler = FindCommandHandler(commandId);
  if (handler == nullptr) return 0;
  Command* command = nullptr;
  const HRESULT status = handler->execute(window, commandId, &command);
  // Status 1 is a success code that means not to run the command. ExecuteCommand takes over the
  // reference to a command that is run; one that is not run has to be released here, or it would
  // leak.
  if (SUCCEEDED(status) && status != 1 && command != nullptr) {
    ExecuteCommand(command);
  } else if (command != nullptr) {
    command->Release();
  }
  return 1;
}

// Takes over the caller's reference and releases it at the end, so the caller must not use the
// command afterwards unless it holds another one.
void ExecuteCommand(Command* command) {
  if (command == nullptr) return;
  MacroRecorder& recorder = TheMacroRecorder();
  // Recording comes before prerun, so a command whose prerun fails is still in the recorded
  // script.
  if (!recorder.notRecording()) command->record(&recorder);
  HRESULT status = command->prerun();
  CommandList* list = nullptr;
  if (status >= 0) {
    const WindowHandle child = TheFrame().activeChild;
    // A prerun status of 1 sends the command to the frame's list even when a record window is
    // active; so does an active child that is no record window or has no list.
    PerWindow* window = status != 1 && isRecordWindow(child) ? GetPerWindow(child) : nullptr;
    list = window != nullptr && window->getCommandList() != nullptr ? window->getCommandList()
                                                                    : &FrameCommandList();
    // The command must be in its list before it runs, since FrameRunningCommand looks there to
    // find what to cancel.
    list->add(command);
    // Escape cancels the running command when pressed while it runs. An
    // earlier press (the one that closed a dialog, say) is forgotten here,
    // or the command would cancel itself at its first look at the keys.
    (void)GetAsyncKeyState(kVkEscape);
    status = command->run();
  }
  // A failed command has finished by now, so the running command is the one
  // it was: the head of the list it went to.
  const bool wasRunning = list != nullptr && list->front() == command;
  // The message needs a failure in run: after a failed prerun the list is null and wasRunning is
  // false. With an active child no message is shown from here.
  if (status < 0 && wasRunning && TheFrame().activeChild == 0) {
    MessageBoxRes(frameWindow(), kTextCommandFailed, kTextProductCaption,
                  kMbIconHand | kMbTaskModal, static_cast<unsigned>(status));
  }
  // Comes last because the test above still compares the command's address with the head of the
  // list.
  command->Release();
}

// The order matters: the macro id is settled first, then keys are checked for availability, then
// the filter and registered handlers have their turn, then the frame's own ids, and only what is
// left is forwarded.
LResult FrameCommand(WindowHandle frame, WParam wParam, LParam lParam) {
  std::uint32_t id = LowWord(wParam);
  if (id == kPlayMacro) {
    id = Scripting().currentMacroContext() != nullptr ? kPlayMacroRunning : kPlayMacroIdle;
    // The high word is kept, because the test for a key below reads it and forwarding passes it
    // on.
    wParam = MakeWParam(id, HighWord(wParam));
  }
  const WindowHandle target = TheFrame().activeChild != 0 ? TheFrame().activeChild : frame;
  // A key runs only a command that is available; a menu shows the others
  // greyed, and programs may send what they like.
  if (HighWord(wParam) == kFromAccelerator &&
      (RecordWindows().getCommandState(id, TheFrame().activeChild) & kCommandUnavailable) != 0) {
    return 0;
  }
  // Runs before the frame's own ids, so a registered handler takes precedence over a case in
  // frameLevelCommand with the same id.
  if (FilterCommand(target, id) == 1) return 0;
  LResult result = 0;
  if (frameLevelCommand(frame, id, wParam, lParam, &result)) return result;
  return forward(frame, wParam, lParam);
}

// Accepts a web address without blanks, line breaks or quotes, or an existing regular file that
// nobody may execute. An empty location fails at stat and is refused.
bool IsSafeHelpLocation(const std::string& location) {
  std::string lowered = location;
  std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (lowered.rfind("http://", 0) == 0 || lowered.rfind("https://", 0) == 0) {
    return location.find_first_of(" \t\r\n\"'") == std::string::npos;
  }
  if (location.find(':') != std::string::npos && location[0] != '/')
    return false;  // another scheme
  struct stat info {};
  // Directories and devices are refused as well as missing files. Because stat follows symbolic
  // links, it is the link's target that is judged.
  if (::stat(location.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  // One execute bit for owner, group or others is enough to refuse: mode 0644 passes, 0744 does
  // not.
  return (info.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) == 0;
}

}  // namespace norvane
