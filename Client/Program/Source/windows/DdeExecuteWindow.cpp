/*
 * Runs one DDE command through a hidden window whose state lives in g_executes from RunDdeCommand
 * until the window is destroyed. The command looks for a server first; when one answers, the
 * command is posted at once, otherwise the application is started and a timer repeats the search.
 * Acknowledgements, terminates and timers then drive the window through its phases in executeProc.
 * Destroying the window is the common end of every path and releases the command block. Since
 * waiting can let the window be destroyed, code that has waited must look up its state again.
 */
#include "Client/Program/Source/windows/DdeExecuteWindow.h"

#include <cerrno>
#include <cstring>
#include <unordered_map>

#include "Client/Program/Source/frame/FrameWindow.h"
#include "Client/Program/Source/services/text/UiMessageBoxes.h"
#include "Client/Program/Source/services/text/UiStringLoaders.h"
#include "Components/qorv3msg/StringIds.h"
#include "Platform/core/Dde.h"
#include "Platform/core/MessageLoop.h"
#include "Platform/core/ProgramStart.h"
#include "Platform/core/Window.h"

namespace norvane::windows {
namespace {

constexpr char kExecuteClassName[] = "DDEExecuteClass";
constexpr TimerId kCloseTimer = 1;
constexpr TimerId kRetryTimer = 2;
constexpr std::uint32_t kSecond = 1000;
// The reason a program that is not there gives, as the start reports it.
constexpr int kReasonFileNotFound = 2;
// The texts of the reasons a start fails, by reason.
constexpr std::uint32_t kFirstStartReasonText = 6161;

// The reason code a failed start reports for the system's error, in the
// numbering the reason texts follow.
int StartFailureReason(int error) {
  // The result is added to kFirstStartReasonText to find the message: ENOENT gives 6161 + 2 =
  // 6163. A number returned here must therefore fit that series of texts.
  switch (error) {
    case ENOENT:
      return kReasonFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return 3;  // path not found
    case EACCES:
    case EPERM:
      return 5;  // access denied
    case ENOMEM:
    case E2BIG:
      return 8;  // not enough memory
    case ENOEXEC:
      return 11;  // not a program
    default:
      return 31;  // a general failure
  }
}

// Phases only move forward, and the phase decides what an incoming acknowledgement means.
enum class Phase { kLooking, kServerKnown, kExecuting, kDone };

struct ExecuteState {
  Atom application = 0;
  Atom topic = 0;
  // Held by this state until the server hands the same handle back or the window is destroyed.
  HGLOBAL command = nullptr;
  // Zero means that no server has answered yet.
  WindowHandle server = 0;
  Phase phase = Phase::kLooking;
  int triesLeft = 0;
};

// An entry is erased while its window is being destroyed, so a reference into the map must not be
// used after DestroyWindow.
std::unordered_map<WindowHandle, ExecuteState> g_executes;
DdeProgramStarter g_starter = nullptr;

int startProgram(const std::vector<std::string>& words) {
  return g_starter != nullptr ? g_starter(words) : static_cast<int>(StartProgram(words));
}

// The resource text with %s and %d replaced in turn.
std::string formatted(std::uint32_t id, const std::string& name, int number) {
  char text[512] = {};
  // An empty result tells the caller that there is no such text; startApplication uses this to
  // fall back to a general message.
  if (LoadInstalledUiString(id, text, sizeof text) <= 0) return {};
  std::string out;
  // Inserted text is not scanned again, so a program name that itself contains %d appears
  // unchanged.
  for (const char* c = text; *c != '\0'; ++c) {
    if (c[0] == '%' && c[1] == 's') {
      out += name;
      ++c;
    } else if (c[0] == '%' && c[1] == 'd') {
      out += std::to_string(number);
      ++c;
    } else {
      out.push_back(*c);
    }
  }
  return out;
}

void tell(const std::string& text) {
  const std::string caption = formatted(IDS_PUSH_BUTTON_ACTION, "", 0);
  ShowInstalledMessageBox(TheFrame().frameWindow, 0, text.c_str(), caption.c_str(),
                          kBoxIconHand | kBoxTaskModal);
}

void initiate(WindowHandle window) {
  auto it = g_executes.find(window);
  if (it == g_executes.end()) return;
  // The atoms are copied out because the entry can be erased while DdeInitiate waits.
  const Atom application = it->second.application;
  const Atom topic = it->second.topic;
  // The wait ends early once a server has been noted by executeProc, or once the window's entry is
  // gone.
  DdeInitiate(window, application, topic, kSecond, [window] {
    auto found = g_executes.find(window);
    return found == g_executes.end() || found->second.server != 0;
  });
}

void execute(WindowHandle window, ExecuteState& state) {
  // The phase changes before the post, so the next acknowledgement from the server is read as the
  // answer to the command.
  state.phase = Phase::kExecuting;
  if (PostMessage(state.server, WM_DDE_EXECUTE, window,
                  static_cast<LParam>(GlobalHandleValue(state.command))) != kPlatformOk) {
    DestroyWindow(window);
  }
}

LResult executeProc(WindowHandle window, std::uint32_t message, WParam wParam, LParam lParam) {
  auto it = g_executes.find(window);
  // Messages that arrive during creation, before RunDdeCommand has added the entry, get the
  // default handling.
  if (it == g_executes.end()) return DefWindowProc(window, message, wParam, lParam);
  ExecuteState& state = it->second;
  const auto from = static_cast<WindowHandle>(wParam);
  switch (message) {
    case WM_DDE_ACK:
      // The first window to acknowledge becomes the server; a different one that answers before
      // the command is sent is told to terminate.
      if (state.phase == Phase::kLooking) {
        state.server = from;
        state.phase = Phase::kServerKnown;
      } else if (state.phase == Phase::kServerKnown && from != state.server) {
        (void)PostMessage(from, WM_DDE_TERMINATE, window, 0);  // a second server
      } else if (state.phase == Phase::kExecuting && from == state.server) {
        std::uint32_t handed = 0;
        UnpackDDElParam(WM_DDE_ACK, lParam, nullptr, &handed);
        // The block is freed only when the acknowledgement carries its handle. GlobalFree returns
        // null on success, so the state no longer names it when the window is destroyed.
        if (handed == GlobalHandleValue(state.command)) state.command = GlobalFree(state.command);
        state.phase = Phase::kDone;
        (void)PostMessage(state.server, WM_DDE_TERMINATE, window, 0);
        // Without the timer the window could wait forever for a server that never sends its own
        // terminate, so it closes at once.
        if (SetTimer(window, kCloseTimer, kSecond) == 0) DestroyWindow(window);
      }
      return 0;
    case WM_DDE_TERMINATE:
      // A terminate from another window, such as a second server that was turned away, must not
      // end this conversation.
      if (from != state.server) return 0;
      // In the last phase our terminate went out with the acknowledgement, so it is not sent
      // twice.
      if (state.phase != Phase::kDone) (void)PostMessage(from, WM_DDE_TERMINATE, window, 0);
      DestroyWindow(window);
      return 0;
    case kMsgTimer:
      if (wParam == kCloseTimer && state.phase == Phase::kDone) {
        DestroyWindow(window);
      } else if (wParam == kRetryTimer && state.phase == Phase::kLooking) {
        initiate(window);
        // The search may have handled messages that destroyed the window, so the earlier iterator
        // and reference are not used again.
        auto again = g_executes.find(window);
        if (again == g_executes.end()) return 0;
        if (again->second.server != 0) {
          KillTimer(window, kRetryTimer);
          execute(window, again->second);
        } else if (--again->second.triesLeft <= 0) {
          // The timer stops before the box is shown, so no further search starts while the user
          // reads it.
          KillTimer(window, kRetryTimer);
          tell(formatted(IDS_DDE_COMMAND_FAILED, "", 0));
          DestroyWindow(window);
        }
      }
      return 0;
    case kMsgDestroy:
      KillTimer(window, kCloseTimer);
      KillTimer(window, kRetryTimer);
      // The state is a reference into the entry, so the block is freed before the entry is erased.
      GlobalFree(state.command);
      g_executes.erase(it);
      return 0;
    default:
      return DefWindowProc(window, message, wParam, lParam);
  }
}

// With no server: the application started, then looked for again each
// second for a bounded time.
void startApplication(WindowHandle window, const char* application, int trustLevel) {
  // The level must match exactly; with any other the user is told and nothing is started.
  if (trustLevel != kDdeStartTrustLevel) {
    tell(formatted(IDS_DDE_COMMAND_FAILED, "", 0));
    DestroyWindow(window);
    return;
  }
  const std::vector<std::string> words = DdeApplicationWords(application);
  // Cleared first, so a start that fails without setting an error gives the general reason 31 and
  // not one left from an earlier call.
  errno = 0;
  if (words.empty() || startProgram(words) <= 0) {
    const std::string name = words.empty() ? std::string(application) : words[0];
    const int reason = words.empty() ? kReasonFileNotFound : StartFailureReason(errno);
    std::string text =
        formatted(kFirstStartReasonText + static_cast<std::uint32_t>(reason), name, 0);
    // For EACCES the text sought is 6161 + 5 = 6166; if there is none, the general message shows
    // the name and the number 5.
    if (text.empty()) text = formatted(IDS_DDE_PROGRAM_FAILED, name, reason);
    tell(text);
    DestroyWindow(window);
    return;
  }
  g_executes[window].triesLeft = kDdeStartedServerTries;
  if (SetTimer(window, kRetryTimer, kSecond) == 0) DestroyWindow(window);
}

}  // namespace

// Only the first word may be quoted; quotes further on stay part of their words. An unclosed quote
// or an empty quoted name gives no words, which the caller reports as a file not found.
std::vector<std::string> DdeApplicationWords(const std::string& text) {
  std::vector<std::string> words;
  std::size_t at = 0;
  auto skipBlanks = [&] {
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
  };
  skipBlanks();
  if (at < text.size() && text[at] == '"') {
    const std::size_t end = text.find('"', at + 1);
    if (end == std::string::npos) return {};
    words.push_back(text.substr(at + 1, end - at - 1));
    at = end + 1;
  }
  while (true) {
    skipBlanks();
    if (at >= text.size()) break;
    std::size_t end = at;
    while (end < text.size() && text[end] != ' ' && text[end] != '\t') ++end;
    words.push_back(text.substr(at, end - at));
    at = end;
  }
  if (!words.empty() && words[0].empty()) return {};
  return words;
}

void SetDdeProgramStarter(DdeProgramStarter starter) { g_starter = starter; }

std::size_t DdeExecuteWindowCount() { return g_executes.size(); }

int RunDdeCommand(const char* application, const char* topic, const char* command, int trustLevel) {
  const PlatformStatus status = RegisterClass(WindowClass{kExecuteClassName, executeProc, 4});
  WindowHandle window = 0;
  if (status == kPlatformOk || status == kPlatformExists) {
    window = CreateWindow(kExecuteClassName, "", nullptr);
  }
  const std::string text = command != nullptr ? command : "";
  // The size includes the closing zero, so the server can read the command as a C string.
  HGLOBAL block = window != 0 ? GlobalFromBytes(text.c_str(), text.size() + 1) : nullptr;
  if (block == nullptr) {
    if (window != 0) DestroyWindow(window);
    tell(formatted(IDS_DDE_COMMAND_FAILED, "", 0));
    return 1;
  }
  ExecuteState& state = g_executes[window];
  state.command = block;
  state.application = GlobalAddAtom(application != nullptr ? application : "");
  state.topic = GlobalAddAtom(topic != nullptr ? topic : "");
  initiate(window);
  // The reference taken above may be stale after the search, so the entry is looked up anew.
  auto it = g_executes.find(window);
  if (it == g_executes.end()) return 1;
  if (it->second.server != 0) {
    execute(window, it->second);
  } else {
    startApplication(window, application != nullptr ? application : "", trustLevel);
  }
  return 1;
}

}  // namespace norvane::windows
