// The client program opens a database named on its command line into a
// maximised record window, brings it back from the workspace saved at its
// close when started again, and a second start while it runs hands its
// command line to it (the real engine, offscreen).

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Client/Program/Source/frame/FrameWindow.h"
#include "Client/Program/Source/frame/ProgramTestSupport.h"
#include "Client/Program/Source/frame/RecentLists.h"
#include "Client/Program/Source/frame/WorkspacePaths.h"
#include "Client/Program/Source/frame/registration/RegistrationTestSupport.h"
#include "Client/Program/Source/services/settings/RegistrySettings.h"
#include "Platform/core/Dde.h"
#include "Platform/core/MessageLoop.h"
#include "Platform/core/Window.h"
#include "Platform/testing/TestEnvironment.h"
#include "Platform/ui/UiMessages.h"

namespace norvane {
namespace {

bool logHolds(const std::string& path, const std::string& text) {
  std::ifstream file(path);
  for (std::string line; std::getline(file, line);)
    if (line.find(text) != std::string::npos) return true;
  return false;
}

// The engine registered and a database of five rows loaded; its path.
std::string LoadedDatabase() {
  const std::string engine = testing_env::builtProgram("Engine/service/qorv3eng");
  EXPECT_EQ(std::system(("'" + engine + "' -regserver 2>/dev/null").c_str()), 0);
  const std::string folder = testing_env::makeTempFolder();
  const std::string csv = folder + "/rows.csv";
  std::ofstream(csv) << "Title,Author\nOne,A\nTwo,B\nThree,C\nFour,D\nFive,E\n";
  const std::string probe = testing_env::builtProgram("tools/engine-probe/engine-probe");
  EXPECT_EQ(
      std::system(("'" + probe + "' load '" + folder + "/rows' '" + csv + "' >/dev/null").c_str()),
      0);
  return folder + "/rows.fil";
}

// What each test here starts from and leaves behind, however it ends: no
// workspace saved at an earlier client's close (it would bring that
// client's windows back into this test's clients), and the stored log
// mask that the clients of the other tests read.
class FreshClients {
 public:
  FreshClients() {
    MessageLoop::attachCurrentThread();
    forgetSavedWorkspace();
  }
  ~FreshClients() {
    forgetSavedWorkspace();
    (void)SetRegistryDword("Debug", "LogMask0", 1, 1);
  }
  FreshClients(const FreshClients&) = delete;
  FreshClients& operator=(const FreshClients&) = delete;

 private:
  static void forgetSavedWorkspace() {
    std::error_code ignored;
    std::filesystem::remove(WorkspacePaths::defaultWorkspace(), ignored);
  }
};

using program_test::ClientProcess;
using program_test::EndedWithZero;
using program_test::WaitFor;

// norvane3 offscreen with the arguments given. A fresh log unless another
// client of the test still writes to it.
std::unique_ptr<ClientProcess> StartClient(const std::vector<std::string>& arguments,
                                           bool freshLog = true) {
  registration_test::DeclineShortcutOffer();
  // The log is the client's, shared by every client of the test's home:
  // an earlier client's lines would answer the waits for this one's.
  if (freshLog) (void)::unlink(TheWorkspacePaths().logFileName().c_str());
  return std::make_unique<ClientProcess>(arguments);
}

// Waits until the client's log holds every text (fails when it ends first
// or never does).
::testing::AssertionResult WaitForLog(ClientProcess& client, const std::string& log,
                                      const std::vector<std::string>& texts) {
  std::string what = "the log " + log + " to hold";
  for (const std::string& text : texts) what += " \"" + text + "\"";
  return client.waitFor(what, [&] {
    for (const std::string& text : texts)
      if (!logHolds(log, text)) return false;
    return true;
  });
}

// The lines of the log that hold the text.
int logCount(const std::string& path, const std::string& text) {
  std::ifstream file(path);
  int count = 0;
  for (std::string line; std::getline(file, line);)
    if (line.find(text) != std::string::npos) ++count;
  return count;
}

// Closes the client's frame and waits for its end; its wait status, or -1
// when it had no frame to close or did not end (it is then killed).
int CloseClient(ClientProcess& client) {
  const WindowHandle frame = FindWindow(kFrameClass, nullptr);
  EXPECT_NE(frame, 0u);
  // Without a frame to close the client would never end.
  if (frame == 0 || PostMessage(frame, kMsgClose, 0, 0) != kPlatformOk) {
    client.stop();
    return -1;
  }
  return client.waitForEnd();
}

TEST(Program, OpensADatabaseNamedOnItsCommandLineAndHandsItsBasesetToTheRecordWindow) {
  const FreshClients fresh;
  const std::string database = LoadedDatabase();
  const auto client = StartClient({database});
  // The same folders and settings as the client's: the same log.
  const std::string log = TheWorkspacePaths().logFileName();
  EXPECT_TRUE(WaitForLog(*client, log, {"baseset of 5 records"}));
  EXPECT_TRUE(logHolds(log, "InternalOpenFile(" + database + ") = 0"));
  EXPECT_TRUE(EndedWithZero(CloseClient(*client)));
}

// The log line that holds the text, without its line end; empty when none.
std::string logLine(const std::string& path, const std::string& text) {
  std::ifstream file(path);
  for (std::string line; std::getline(file, line);) {
    if (line.find(text) == std::string::npos) continue;
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
    return line;
  }
  return {};
}

// A macro file named with -m plays through the macro command once the
// client has started, and its run ends with 0.
TEST(Program, PlaysTheMacroFileNamedWithMAndTheRunEndsWithZero) {
  const FreshClients fresh;
  ASSERT_EQ(SetRegistryDword("Debug", "LogMask0", 0x5, 1), registry::kSuccess);
  const std::string folder = testing_env::makeTempFolder("macro");
  std::ofstream(folder + "/test.qvs") << "StatusText=\"x\" : CommandLine\r\n";
  const auto client = StartClient({"-m:\"" + folder + "/test.qvs\""});
  const std::string log = TheWorkspacePaths().logFileName();
  const std::string completion = "test.qvs]RealMacroCommand::StatusAdvise::signalScriptCompletion(";
  EXPECT_TRUE(WaitForLog(*client, log, {completion}));
  const std::string line = logLine(log, completion);
  EXPECT_EQ(line.substr(line.size() >= 2 ? line.size() - 2 : 0), "=0") << line;
  EXPECT_TRUE(EndedWithZero(CloseClient(*client)));
}

TEST(Program, TheWorkspaceSavedAtTheCloseBringsTheWindowBackAtTheNextStart) {
  const FreshClients fresh;
  const std::string database = LoadedDatabase();
  const std::string log = TheWorkspacePaths().logFileName();
  auto client = StartClient({database});
  ASSERT_TRUE(WaitForLog(*client, log, {"baseset of 5 records"}));
  ASSERT_TRUE(EndedWithZero(CloseClient(*client)));
  EXPECT_TRUE(logHolds(log, "FreezeWindow as ")) << "no window was saved";
  (void)::unlink(log.c_str());

  // Started again without a database: the workspace opens it.
  client = StartClient({});
  EXPECT_TRUE(
      WaitForLog(*client, log, {"ThawChildWindows2: hWndToActivate=rows", "baseset of 5 records"}));
  EXPECT_TRUE(EndedWithZero(CloseClient(*client)));
}

// A second start while a client runs gives that client its command line
// and ends: without arguments it only brings the running client forward;
// a database the running client shows is activated there; another one is
// opened there and joins the recent files. The running client is reached
// through its automation members, never through a message that carries a
// pointer.
TEST(Program, ASecondStartHandsItsDatabasesToTheRunningClientAndEnds) {
  const FreshClients fresh;
  const std::string database = LoadedDatabase();
  const std::string other = LoadedDatabase();
  const std::string log = TheWorkspacePaths().logFileName();
  // The lines are counted: those of clients that earlier tests of this
  // process started are not this test's.
  std::remove(log.c_str());
  const auto first = StartClient({database});
  ASSERT_TRUE(WaitForLog(*first, log, {"baseset of 5 records"}));
  const WindowHandle frame = FindWindow(kFrameClass, nullptr);

  const struct {
    const char* what;
    std::vector<std::string> arguments;
    int windows;
  } cases[] = {
      {"no arguments", {}, 1},
      {"the database the running client shows", {database}, 1},
      {"another database", {other}, 2},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.what);
    EXPECT_TRUE(EndedWithZero(StartClient(row.arguments, false)->waitForEnd()));
    EXPECT_TRUE(first->running()) << "the running client goes on";
    EXPECT_EQ(FindWindow(kFrameClass, nullptr), frame) << "no second frame was made";
    // A window opened where none should be shows at the next row's count.
    EXPECT_TRUE(first->waitFor(std::to_string(row.windows) + " windows' basesets in " + log, [&] {
      return logCount(log, "baseset of 5 records") >= row.windows;
    }));
    EXPECT_EQ(logCount(log, "baseset of 5 records"), row.windows) << log;
  }
  // The recent list is written once the open has finished.
  auto newest = [] {
    const std::string order = RecentFiles().order();
    return order.empty() ? std::string() : RecentFiles().value(order[0]);
  };
  EXPECT_TRUE(first->waitFor("the database opened there to be the newest recent file",
                             [&] { return newest() == other; }));
  EXPECT_TRUE(EndedWithZero(CloseClient(*first)));
}

// With a workspace named, the second start finds the client that runs that
// workspace and opens its databases there.
TEST(Program, ASecondStartOnTheSameWorkspaceOpensItsDatabaseInTheClientThatRunsIt) {
  const FreshClients fresh;
  const std::string database = LoadedDatabase();
  const std::string other = LoadedDatabase();
  const std::string workspace = testing_env::makeTempFolder() + "/Team.qvw";
  // The log is named after the workspace.
  const std::string log =
      std::filesystem::path(TheWorkspacePaths().logFileName()).parent_path().string() + "/Team.log";
  (void)::unlink(log.c_str());
  const auto first = StartClient({workspace, database});
  ASSERT_TRUE(WaitForLog(*first, log, {"baseset of 5 records"}));
  const WindowHandle frame = FindWindow(kFrameClass, nullptr);
  EXPECT_TRUE(EndedWithZero(StartClient({"-s" + workspace, other}, false)->waitForEnd()));
  EXPECT_EQ(FindWindow(kFrameClass, nullptr), frame) << "no second frame was made";
  EXPECT_TRUE(first->waitFor("the second window's baseset in " + log,
                             [&] { return logCount(log, "baseset of 5 records") >= 2; }));
  EXPECT_EQ(logCount(log, "baseset of 5 records"), 2) << log;
  EXPECT_TRUE(EndedWithZero(CloseClient(*first)));
}

// The frames of running clients other than the one given.
std::vector<WindowInfo> OtherFrames(WindowHandle known) {
  std::vector<WindowInfo> frames;
  EnumWindows([&](const WindowInfo& w) {
    if (w.className == kFrameClass && w.handle != known) frames.push_back(w);
    return true;
  });
  return frames;
}

// A running client that has a dialog up cannot open a database: a second
// start with that database starts on its own and opens it itself. (The
// running client holds the default workspace, so the second start is
// given a workspace of its own as the default.)
TEST(Program, WhenTheRunningClientCannotOpenTheDatabaseTheSecondStartOpensItItself) {
  const FreshClients fresh;
  const std::string database = LoadedDatabase();
  const std::string own = testing_env::makeTempFolder("second") + "/Second.qvw";
  // The default workspace is the process's again however the test ends.
  const program_test::AtEnd restore([&] {
    WorkspacePaths::setDefaultWorkspace(nullptr);
    std::error_code ignored;
    std::filesystem::remove(own, ignored);
  });
  // The hand-over's calls are logged.
  ASSERT_EQ(SetRegistryDword("Debug", "LogMask0", 0x3, 1), registry::kSuccess);
  const std::string log = TheWorkspacePaths().logFileName();
  std::remove(log.c_str());
  const auto first = StartClient({});
  WindowHandle frame = 0;
  ASSERT_TRUE(first->waitFor("the first client's frame",
                             [&] { return (frame = FindWindow(kFrameClass, nullptr)) != 0; }));
  // Tools > Toolbar... with no database open: a modal dialog.
  ASSERT_EQ(PostMessage(frame, kMsgCommand, 40089, 0), kPlatformOk);
  WindowHandle dialog = 0;
  ASSERT_TRUE(first->waitFor("the first client's Toolbar dialog",
                             [&] { return (dialog = FindWindow("#32770", "Toolbar")) != 0; }));

  EXPECT_FALSE(logHolds(log, "SWindows::InternalOpenFile")) << log;

  WorkspacePaths::setDefaultWorkspace(own.c_str());
  const std::string secondLog = std::filesystem::path(log).parent_path().string() + "/Second.log";
  (void)::unlink(secondLog.c_str());
  const auto second = StartClient({database}, false);
  EXPECT_TRUE(WaitForLog(*second, secondLog, {"baseset of 5 records"}));
  EXPECT_TRUE(logHolds(secondLog, "InternalOpenFile(" + database + ") = 0"));
  // It asked the running client first, which refused while its dialog was
  // up.
  EXPECT_TRUE(logHolds(log, "SWindows::InternalOpenFile")) << log;
  EXPECT_TRUE(second->running()) << "the second client runs on its own";
  EXPECT_EQ(logCount(log, "baseset of 5 records"), 0) << "nothing was opened in the first";
  WorkspacePaths::setDefaultWorkspace(nullptr);

  const std::vector<WindowInfo> others = OtherFrames(frame);
  ASSERT_EQ(others.size(), 1u);
  EXPECT_EQ(others[0].pid, second->pid());
  (void)PostMessage(others[0].handle, kMsgClose, 0, 0);
  EXPECT_TRUE(EndedWithZero(second->waitForEnd()));
  (void)PostMessage(dialog, kMsgCommand, kIdCancel, 0);
  (void)PostMessage(frame, kMsgClose, 0, 0);
  EXPECT_TRUE(EndedWithZero(first->waitForEnd()));
}

// The engines of this test's own home folder (the client starts them with
// its environment), by process id.
std::vector<pid_t> OwnEngines() {
  const std::string engine = testing_env::builtProgram("Engine/service/qorv3eng");
  const std::string home = std::string("HOME=") + std::getenv("HOME");
  std::vector<pid_t> found;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::error_code error;
    if (std::filesystem::read_symlink(entry.path() / "exe", error) !=
        std::filesystem::weakly_canonical(engine, error))
      continue;
    std::ifstream environ(entry.path() / "environ", std::ios::binary);
    for (std::string word; std::getline(environ, word, '\0');) {
      if (word == home) found.push_back(static_cast<pid_t>(std::stol(name)));
    }
  }
  return found;
}

// Gone, or a zombie nobody has reaped yet.
bool ProcessEnded(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string pidText, command, state;
  return !(stat >> pidText >> command >> state) || state == "Z" || state == "X";
}

// A test that ends while its client runs (a failed assertion returns at
// once) leaves neither the client nor the engine it started behind.
TEST(Program, AClientLeftRunningEndsWithItsEngineWhenItsTestLetsItGo) {
  const FreshClients fresh;
  const std::string database = LoadedDatabase();
  const std::string log = TheWorkspacePaths().logFileName();
  pid_t pid = 0;
  std::vector<pid_t> engines;
  {
    const auto client = StartClient({database});
    ASSERT_TRUE(WaitForLog(*client, log, {"baseset of 5 records"}));
    pid = client->pid();
    engines = OwnEngines();
    ASSERT_EQ(engines.size(), 1u);
  }
  EXPECT_TRUE(ProcessEnded(pid)) << "the client " << pid;
  EXPECT_TRUE(WaitFor("the engine " + std::to_string(engines[0]) + " to end",
                      [&] { return ProcessEnded(engines[0]); }));
}

// Closing the frame destroys its window before the databases let go of the
// local engine; the link then closes on its own, and the engine started
// for the client ends.
TEST(Program, ClosedAfterItsFrameWindowIsDestroyedTheClientLeavesNoLinkToTheEngine) {
  const FreshClients fresh;
  const std::string database = LoadedDatabase();
  ASSERT_EQ(SetRegistryDword("Debug", "LogMask0", 0x11, 1), registry::kSuccess);
  const auto client = StartClient({database});
  const std::string log = TheWorkspacePaths().logFileName();
  ASSERT_TRUE(WaitForLog(*client, log, {"baseset of 5 records"}));
  const std::vector<pid_t> engines = OwnEngines();
  ASSERT_EQ(engines.size(), 1u);
  EXPECT_TRUE(EndedWithZero(CloseClient(*client)));
  EXPECT_TRUE(logHolds(log, "LSERVER::~LSERVER() ends")) << log;
  EXPECT_TRUE(WaitFor("the engine " + std::to_string(engines[0]) + " to end",
                      [&] { return ProcessEnded(engines[0]); }));
}

// What a DDE client of the test heard.
struct DdeHeard {
  WindowHandle server = 0;
  std::vector<std::string> data;
  int refusals = 0;
};
DdeHeard* g_ddeHeard = nullptr;

LResult ddeClientProc(WindowHandle window, std::uint32_t message, WParam wParam, LParam lParam) {
  if (g_ddeHeard == nullptr) return DefWindowProc(window, message, wParam, lParam);
  if (message == WM_DDE_ACK) {
    std::uint32_t status = 0;
    UnpackDDElParam(message, lParam, &status, nullptr);
    if (g_ddeHeard->server == 0) {
      g_ddeHeard->server = static_cast<WindowHandle>(wParam);
    } else if ((status & 0x8000) == 0) {
      ++g_ddeHeard->refusals;
    }
    return 0;
  }
  if (message == WM_DDE_DATA) {
    std::uint32_t value = 0;
    UnpackDDElParam(message, lParam, &value, nullptr);
    HGLOBAL block = GlobalFromHandleValue(value);
    if (block != nullptr && GlobalSize(block) > 4) {
      g_ddeHeard->data.emplace_back(static_cast<const char*>(GlobalLock(block)) + 4);
      GlobalUnlock(block);
    }
    GlobalFree(block);
    return 0;
  }
  return DefWindowProc(window, message, wParam, lParam);
}

// Dispatches until done() or the waits' bound.
template <typename Done>
bool DispatchUntil(Done done) {
  const TimerId tick = SetTimer(0, 0, 20);
  const auto deadline = std::chrono::steady_clock::now() + program_test::kWaitBound;
  Msg msg;
  while (!done() && std::chrono::steady_clock::now() < deadline && GetMessage(&msg, 0, 0, 0) > 0) {
    DispatchMessage(&msg);
  }
  KillTimer(0, tick);
  return done();
}

// Another process of the user reads the shown record through DDE: any
// topic reaches the record window, whose current record's fields come back.
TEST(Program, ADdeClientReadsTheFieldsOfTheShownRecord) {
  const FreshClients fresh;
  const std::string database = LoadedDatabase();
  const auto running = StartClient({database});
  const std::string log = TheWorkspacePaths().logFileName();
  ASSERT_TRUE(WaitForLog(*running, log, {"baseset of 5 records"}));

  DdeHeard heard;
  g_ddeHeard = &heard;
  WindowHandle client = 0;
  const program_test::AtEnd forget([&] {
    if (client != 0) DestroyWindow(client);
    g_ddeHeard = nullptr;
  });
  const PlatformStatus registered = RegisterClass(WindowClass{"DdeTestClient", ddeClientProc, 0});
  ASSERT_TRUE(registered == kPlatformOk || registered == kPlatformExists);
  client = CreateWindow("DdeTestClient", "", nullptr);
  DdeInitiate(client, GlobalAddAtom("Norvane"), 0,
              std::chrono::milliseconds(program_test::kWaitBound).count(),
              [&] { return heard.server != 0; });
  ASSERT_NE(heard.server, 0u) << "the record window answered";
  // The record may still be on its way: asked again after each refusal.
  const Atom item = GlobalAddAtom("Title Author");
  int asked = 0;
  while (heard.data.empty() && asked < 50) {
    ASSERT_EQ(PostMessage(heard.server, WM_DDE_REQUEST, client,
                          static_cast<LParam>(1 | (static_cast<std::uint32_t>(item) << 16))),
              kPlatformOk);
    const int refusals = heard.refusals;
    ++asked;
    DispatchUntil([&] { return !heard.data.empty() || heard.refusals > refusals; });
  }
  ASSERT_FALSE(heard.data.empty()) << asked;
  EXPECT_EQ(heard.data[0], "One\r\nA");

  // An advise link on the title hears of the record saved by another
  // client of the database. (Failures are expectations, so that the client
  // is always closed.)
  const std::uint8_t options[4] = {0, 0, 1, 0};
  HGLOBAL block = GlobalFromBytes(options, sizeof options);
  const Atom title = GlobalAddAtom("Title");
  EXPECT_EQ(PostMessage(heard.server, WM_DDE_ADVISE, client,
                        PackDDElParam(WM_DDE_ADVISE, GlobalHandleValue(block), title)),
            kPlatformOk);
  const bool advised = DispatchUntil([&] { return heard.data.size() >= 2; });
  EXPECT_TRUE(advised) << "the first advise";
  if (advised) {
    EXPECT_EQ(heard.data[1], "One");
    // The first record of the sample: the first number the probe can save.
    const std::string probe = testing_env::builtProgram("tools/client-probe/client-probe");
    bool saved = false;
    for (int number = 0; number < 64 && !saved; ++number) {
      saved = std::system(("'" + probe + "' save-record '" + database + "' " +
                           std::to_string(number) + " Title=Uno >/dev/null 2>&1")
                              .c_str()) == 0;
    }
    EXPECT_TRUE(saved);
    EXPECT_TRUE(DispatchUntil([&] { return heard.data.back() == "Uno"; })) << heard.data.back();
  }
  PostLocalMessage(heard.server, WM_DDE_TERMINATE, client, 0);
  EXPECT_TRUE(EndedWithZero(CloseClient(*running)));
}

}  // namespace
}  // namespace norvane
