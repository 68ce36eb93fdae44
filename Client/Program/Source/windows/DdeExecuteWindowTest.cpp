/*
 * Drives the push button command end to end with a server window in the same process and
 * replacements for the string loader, the message box and the program starter. What these see is
 * gathered in one Seen record that the fixture publishes through g_seen. The tests cover a server
 * that answers, an application that cannot be started and a database without enough trust; a
 * separate table checks how application texts are split.
 */
#include "Client/Program/Source/windows/DdeExecuteWindow.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "Client/Program/Source/services/text/UiMessageBoxes.h"
#include "Client/Program/Source/services/text/UiStringLoaders.h"
#include "Platform/core/Dde.h"
#include "Platform/core/MessageLoop.h"
#include "Platform/core/Window.h"

namespace norvane::windows {
namespace {

struct Seen {
  std::vector<std::string> boxes;  // caption: text
  std::vector<std::vector<std::string>> started;
  std::vector<std::string> commands;
  int terminates = 0;
  bool serving = false;
};
// Points into the running fixture and is null between tests, since plain callbacks cannot reach
// the fixture's members.
Seen* g_seen = nullptr;

int loadString(std::uint32_t id, char* buffer, int size) {
  static const std::map<std::uint32_t, std::string> texts = {
      {6163, "%s\r\n\r\nFile not found."},
      {6193, "%s\r\n\r\nError running program: the Windows return code was %d."},
      {6450, "Push button action"},
      {6452, "Unable to execute DDE command."}};
  auto it = texts.find(id);
  // A result of 0 stands for a missing text. The table has no 6166 or 6172, so reasons 5 and 11
  // take the message that shows the number.
  if (it == texts.end() || size <= 0) return 0;
  std::snprintf(buffer, static_cast<std::size_t>(size), "%s", it->second.c_str());
  return static_cast<int>(it->second.size());
}

int recordBox(WindowHandle, std::uint32_t, const char* text, const char* caption, std::uint32_t) {
  g_seen->boxes.push_back(std::string(caption) + ": " + text);
  return 1;
}

int g_startError = ENOENT;

int failingStart(const std::vector<std::string>& words) {
  g_seen->started.push_back(words);
  // Set just before the failure is returned, because startApplication reads errno straight after
  // the start.
  errno = g_startError;
  return 0;
}

// A server of "ExecTestApp": acknowledges the initiate at once (as a server
// of this process does), records the command and acknowledges it with its
// handle.
LResult serverProc(WindowHandle window, std::uint32_t message, WParam wParam, LParam lParam) {
  const auto client = static_cast<WindowHandle>(wParam);
  switch (message) {
    case WM_DDE_INITIATE:
      // Adding a name that exists gives the same atom again, so the comparison matches the
      // application in the low word of the request.
      if (g_seen != nullptr && g_seen->serving &&
          static_cast<Atom>(lParam & 0xFFFF) == GlobalAddAtom("ExecTestApp")) {
        // Sent and not posted, so the client knows its server before the initiate returns and no
        // program is started.
        SendMessage(client, WM_DDE_ACK, window, lParam);
      }
      return 0;
    case WM_DDE_EXECUTE: {
      HGLOBAL commands = GlobalFromHandleValue(static_cast<std::uint32_t>(lParam));
      // The command is copied before the acknowledgement goes out, since the client frees the
      // block when its handle comes back.
      g_seen->commands.push_back(static_cast<const char*>(GlobalLock(commands)));
      GlobalUnlock(commands);
      PostLocalMessage(client, WM_DDE_ACK, window,
                       PackDDElParam(WM_DDE_ACK, 0x8000, static_cast<std::uint32_t>(lParam)));
      return 0;
    }
    case WM_DDE_TERMINATE:
      // No terminate is sent in reply, so the execute window has to close through its own timer.
      ++g_seen->terminates;
      return 0;
    default:
      return DefWindowProc(window, message, wParam, lParam);
  }
}

class DdeExecute : public ::testing::Test {
 protected:
  // The callbacks and the starter are replaced before any command runs, so a test opens no real
  // box and starts no real program.
  void SetUp() override {
    g_seen = &seen;
    InstallUiStringLoaders(loadString, nullptr);
    InstallUiMessageBoxes(recordBox, nullptr);
    SetDdeProgramStarter(failingStart);
    const PlatformStatus status = RegisterClass(WindowClass{"ExecTestServer", serverProc, 0});
    ASSERT_TRUE(status == kPlatformOk || status == kPlatformExists);
    server = CreateWindow("ExecTestServer", "", nullptr);
    ASSERT_NE(server, 0u);
  }
  void TearDown() override {
    // The server goes while g_seen is still set, as its window procedure may use it.
    DestroyWindow(server);
    SetDdeProgramStarter(nullptr);
    InstallUiMessageBoxes(nullptr, nullptr);
    InstallUiStringLoaders(nullptr, nullptr);
    g_seen = nullptr;
  }

  // Dispatches until every execute window has closed; false when the
  // watchdog fires first.
  static bool runUntilClosed() {
    // A timer without a window is told apart by the id returned here. Twenty seconds is far beyond
    // the one second that a finished window waits to close.
    const TimerId watchdog = SetTimer(0, 0, 20000);
    Msg msg;
    while (DdeExecuteWindowCount() > 0 && GetMessage(&msg, 0, 0, 0) > 0) {
      if (msg.window == 0 && msg.message == kMsgTimer && msg.wParam == watchdog) break;
      DispatchMessage(&msg);
    }
    KillTimer(0, watchdog);
    return DdeExecuteWindowCount() == 0;
  }

  Seen seen;
  WindowHandle server = 0;
};

// Trust level 1 is enough here, because the level is consulted only when no server answers.
TEST_F(DdeExecute, TheCommandGoesToTheServerWhichIsThenLeft) {
  seen.serving = true;
  EXPECT_EQ(RunDdeCommand("ExecTestApp", "System", "[Open(\"a.txt\")]", 1), 1);
  // The command has only been posted at this point, so the window is still waiting for its
  // acknowledgement.
  EXPECT_EQ(DdeExecuteWindowCount(), 1u);
  ASSERT_TRUE(runUntilClosed());
  EXPECT_EQ(seen.commands, std::vector<std::string>{"[Open(\"a.txt\")]"});
  EXPECT_EQ(seen.terminates, 1) << "terminated after the acknowledgement";
  EXPECT_TRUE(seen.started.empty()) << "a server answered: nothing is started";
  EXPECT_TRUE(seen.boxes.empty());
}

TEST_F(DdeExecute, WithoutAServerTheApplicationStartsOnlyForATrustedDatabase) {
  RunDdeCommand("\"/opt/no such/app\" -s 1", "System", "[x]", kDdeStartTrustLevel);
  // A failed start destroys the window before RunDdeCommand returns, so no messages need to be
  // dispatched.
  EXPECT_EQ(DdeExecuteWindowCount(), 0u);
  ASSERT_EQ(seen.started.size(), 1u);
  // The quoted path keeps its blank as one word, and the quotes themselves are removed.
  EXPECT_EQ(seen.started[0], (std::vector<std::string>{"/opt/no such/app", "-s", "1"}));
  ASSERT_EQ(seen.boxes.size(), 1u);
  EXPECT_EQ(seen.boxes[0], "Push button action: /opt/no such/app\r\n\r\nFile not found.");

  // A reason without a text of its own is shown by its number.
  struct Row {
    int error;
    const char* box;
  } rows[] = {
      {EACCES,
       "Push button action: app\r\n\r\nError running program: the Windows return code was 5."},
      {ENOEXEC,
       "Push button action: app\r\n\r\nError running program: the Windows return code was 11."},
      {ENOENT, "Push button action: app\r\n\r\nFile not found."},
  };
  // Each error runs through the whole command: EACCES becomes reason 5 and ENOEXEC reason 11,
  // while ENOENT has a text of its own.
  for (const Row& row : rows) {
    seen.boxes.clear();
    g_startError = row.error;
    RunDdeCommand("app", "System", "[x]", kDdeStartTrustLevel);
    EXPECT_EQ(seen.boxes, std::vector<std::string>{row.box}) << row.error;
  }
  g_startError = ENOENT;

  seen.boxes.clear();
  seen.started.clear();
  // One level below the required one is already refused: the starter is not called and the general
  // failure is shown.
  RunDdeCommand("app -s", "System", "[x]", kDdeStartTrustLevel - 1);
  EXPECT_TRUE(seen.started.empty());
  EXPECT_EQ(seen.boxes,
            std::vector<std::string>{"Push button action: Unable to execute DDE command."});
  EXPECT_EQ(DdeExecuteWindowCount(), 0u);
  EXPECT_TRUE(seen.commands.empty());
}

// Shell signs have no meaning to the splitter: "app;" keeps its semicolon and "~" stays a plain
// argument. The last three rows are the texts that give no program.
TEST(DdeApplicationWords, SplitAtBlanksAfterAQuotedOrFirstName) {
  struct Row {
    const char* text;
    std::vector<std::string> words;
  } rows[] = {
      {"app", {"app"}},
      {"  app -a  b\tc", {"app", "-a", "b", "c"}},
      {"\"/my apps/run\" x", {"/my apps/run", "x"}},
      {"\"/my apps/run\"", {"/my apps/run"}},
      {"app; rm -rf ~", {"app;", "rm", "-rf", "~"}},
      {"\"unclosed x", {}},
      {"\"\" x", {}},
      {"", {}},
  };
  for (const Row& row : rows) EXPECT_EQ(DdeApplicationWords(row.text), row.words) << row.text;
}

}  // namespace
}  // namespace norvane::windows
