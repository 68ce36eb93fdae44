/*
 * Exercises the client's start-up and shut-down, first inside the test process and then by running
 * the whole program. The in-process tests build frame_test::Installed before calling RunClient,
 * InitFrame or ShutDownClient; its steps object takes the outcomes a test wants, such as a refused
 * version, and afterwards tells which named steps ran. Startup() carries the state the client code
 * and the tests share, so a test reads the window, the work file and the OLE state there.
 * RunClient leaves the frame and its services standing, so a test that gets a frame destroys the
 * window and then calls TermFrameServices. The Program tests at the end see the process from
 * outside, through its exit status, its window and its log.
 */
#include "Client/Program/Source/frame/Yarv.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "Client/Program/Source/frame/FrameTestSupport.h"
#include "Client/Program/Source/frame/FrameWindow.h"
#include "Client/Program/Source/frame/ProgramTestSupport.h"
#include "Client/Program/Source/frame/WorkspacePaths.h"
#include "Client/Program/Source/frame/registration/RegistrationTestSupport.h"
#include "Client/Program/Source/services/diagnostics/TraceLog.h"
#include "Client/Program/Source/services/text/UiTestSupport.h"
#include "Platform/com/Com.h"
#include "Platform/core/MessageLoop.h"
#include "Platform/core/Window.h"
#include "Platform/testing/TestEnvironment.h"
#include "Platform/ui/UiTestSupport.h"

namespace norvane {
namespace {

// One command line that must end start-up at once: line is the text given to RunClient, and step
// is the recorded step that must have run exactly once.
struct EarlyExitCase {
  const char* name;
  const char* line;
  const char* step;
};

class EarlyExit : public ::testing::TestWithParam<EarlyExitCase> {};

TEST_P(EarlyExit, ExitsWithoutOleSplashOrFrame) {
  frame_test::Installed installed;
  EXPECT_EQ(RunClient(GetParam().line, 1), 0);
  EXPECT_EQ(installed.steps.count(GetParam().step), 1);
  // A count of 1 for the expected step does not show that the run stopped there, so the later
  // steps are checked for absence too.
  for (const char* step :
       {"StartOle", "ShowSplash", "CreateFrameWindow", "RunMessageLoop", "RegisterAtStart"}) {
    EXPECT_EQ(installed.steps.count(step), 0) << step;
  }
}

// The first line holds both switches and expects Register, so registration wins over
// unregistration. The second shows that '/' works as well as '-' and that case does not matter;
// the third has a quoted path with a space in it.
INSTANTIATE_TEST_SUITE_P(
    Switches, EarlyExit,
    ::testing::Values(EarlyExitCase{"Register", "-regserver -unregserver", "Register"},
                      EarlyExitCase{"Unregister", "/UnRegServer", "Unregister"},
                      EarlyExitCase{"Dump", "-qvw \"/w/a b.qvw\"", "DumpWorkspace"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Startup, TheShortcutsAreOfferedAfterTheFullRegistrationAndWithTheFrameOnly) {
  {
    frame_test::Installed installed;
    EXPECT_EQ(RunClient("-regserver", 1), 0);
    // Comparing the full call list, not counts, fixes the order and also fails when any further
    // step is recorded.
    EXPECT_EQ(installed.steps.calls(), (std::vector<std::string>{"Register", "OfferShortcuts"}));
  }
  {
    frame_test::Installed installed;
    EXPECT_EQ(RunClient("-automation", 1), 0);
    EXPECT_EQ(installed.steps.count("OfferShortcuts"), 0);
  }
  // Needed from here on because the remaining cases create a real frame window; the two runs above
  // end without one.
  ui_test::EnsureUiThread();
  {
    frame_test::Installed installed;
    EXPECT_EQ(RunClient("/data/cards", 1), 0);
    EXPECT_EQ(installed.steps.count("RegisterAtStart"), 1);
    EXPECT_EQ(installed.steps.count("OfferShortcuts"), 1);
    DestroyWindow(Startup().frameWindow);
    TermFrameServices();
  }
  // The frame of a client that a program started and then showed asks nothing.
  frame_test::Installed installed;
  // Stands for a client started by another program. InitFrame is called directly, since an
  // automation run of RunClient creates no frame, and the flag is put back at the end because
  // Startup() is shared state.
  Startup().startedByCom = true;
  ASSERT_EQ(InitFrame(), 1);
  EXPECT_EQ(installed.steps.count("OfferShortcuts"), 0);
  DestroyWindow(Startup().frameWindow);
  TermFrameServices();
  Startup().startedByCom = false;
}

// Runs the same automation line twice, with only the temporary flag changed, so the count of
// UnregisterAtExit (0, then 1) can depend on nothing else.
TEST(Startup, ATemporaryRegistrationIsUndoneWhenTheLoopEnds) {
  for (const bool temporary : {false, true}) {
    frame_test::Installed installed;
    installed.steps.temporaryRegistration = temporary;
    EXPECT_EQ(RunClient("-automation", 1), 0);
    EXPECT_EQ(installed.steps.count("UnregisterAtExit"), temporary ? 1 : 0);
  }
}

TEST(Startup, AutomationServesTheApplicationSingleUseWithoutFrameOrVersionCheck) {
  frame_test::Installed installed;
  EXPECT_EQ(RunClient("-automation", 1), 0);
  EXPECT_EQ(installed.steps.count("CheckInstalledVersion"), 0);
  EXPECT_EQ(installed.steps.count("ShowSplash"), 0);
  EXPECT_EQ(installed.steps.count("CreateFrameWindow"), 0);
  EXPECT_EQ(installed.steps.count("RunMessageLoop"), 1);
  // An ASSERT, because the lines below index both entries. The order counts as well: the
  // application's class object is registered before the record window's.
  ASSERT_EQ(installed.steps.registrations.size(), 2u);
  EXPECT_EQ(installed.steps.registrations[0].clsid, CLSID_NorvaneApplication);
  // With COM's single-use flag a class object serves one activation, and the next one needs
  // another server process; a multiple-use object goes on serving from this process.
  EXPECT_EQ(installed.steps.registrations[0].flags, REGCLS_SINGLEUSE);
  EXPECT_EQ(installed.steps.registrations[1].clsid, CLSID_NorvaneRecordWindow);
  EXPECT_EQ(installed.steps.registrations[1].flags, REGCLS_MULTIPLEUSE);
  EXPECT_TRUE(Startup().readyFlag);
  EXPECT_EQ(installed.scripting.count("StartScriptObjectThread"), 1);
}

// Both refusals still give exit code 0, so the missing steps are what tells them from a full run.
// A refused version stops before StartOle; a failed StartOle stops before the splash and before
// the hand-over to a running client.
TEST(Startup, ARefusedVersionOrOleEndsTheClientEarly) {
  {
    frame_test::Installed installed;
    installed.steps.versionResult = 1;
    EXPECT_EQ(RunClient("cards", 1), 0);
    EXPECT_EQ(installed.steps.count("StartOle"), 0);
  }
  {
    frame_test::Installed installed;
    installed.steps.startOleSucceeds = false;
    EXPECT_EQ(RunClient("cards", 1), 0);
    EXPECT_EQ(installed.steps.count("ShowSplash"), 0);
    EXPECT_EQ(installed.steps.count("HandOverToRunningClient"), 0);
  }
}

TEST(Startup, AWorkspaceArgumentKeepsTheWindowClassObjectUnregistered) {
  ui_test::EnsureUiThread();
  for (const char* line : {"-s/w/desk.qvw", "/data/cards"}) {
    frame_test::Installed installed;
    EXPECT_EQ(RunClient(line, 1), 0) << line;
    EXPECT_EQ(installed.steps.count("CreateFrameWindow"), 1);
    EXPECT_EQ(installed.steps.count("ShowSplash"), 1);
    EXPECT_EQ(installed.steps.count("HideSplash"), 1);
    EXPECT_NE(Startup().frameWindow, 0u);
    EXPECT_NE(Startup().workFile, nullptr);
    // The leading '-' tells the two lines apart. "-s/w/desk.qvw" gives the workspace name
    // "/w/desk.qvw", no registration and no opened database; "/data/cards" gives an empty name,
    // one registration and one opened database.
    const bool workspace = line[0] == '-';
    EXPECT_EQ(installed.steps.workspaceFileName(), workspace ? "/w/desk.qvw" : "");
    EXPECT_EQ(installed.steps.registrations.size(), workspace ? 0u : 1u) << line;
    // The command line's database is opened once the workspace is restored.
    EXPECT_EQ(installed.automation.opened.size(), workspace ? 0u : 1u);
    // The loop's next pass creates a frame again, so this one and its services must be gone first.
    DestroyWindow(Startup().frameWindow);
    TermFrameServices();
  }
}

std::vector<std::string> logLines(const std::string& path) {
  std::ifstream file(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(file, line);) {
    // getline cuts at '\n' alone, so a line ended by "\r\n" would keep its '\r' and fail the exact
    // comparisons. A file that cannot be opened yields an empty list.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

std::vector<std::string> shutDownLines(const std::vector<std::string>& lines) {
  std::vector<std::string> out;
  for (const std::string& line : lines) {
    // rfind with position 0 is a prefix test. Other trace lines are dropped and the order is kept,
    // so the result can be compared as a sequence.
    if (line.rfind("yarv#", 0) == 0 || line == "Norvane has shut down.") out.push_back(line);
  }
  return out;
}

// The five common lines appear in both runs. The registration run ends before OLE is started and
// goes from 4810 straight to 4832; the automation run has 4815 and 4818 in between.
TEST(ShutDown, WritesTheNumberedLinesThatApply) {
  struct Case {
    const char* line;
    std::vector<std::string> expected;
  };
  const std::vector<std::string> always = {"yarv#4806", "yarv#4807", "yarv#4808", "yarv#4809",
                                           "yarv#4810"};
  std::vector<std::string> early = always;
  early.insert(early.end(), {"yarv#4832", "Norvane has shut down."});
  std::vector<std::string> withOle = always;
  withOle.insert(withOle.end(), {"yarv#4815", "yarv#4818", "yarv#4832", "Norvane has shut down."});
  for (const Case& c : {Case{"-regserver", early}, Case{"-automation", withOle}}) {
    frame_test::Installed installed;
    const std::string path = testing_env::makeTempFolder() + "/trace.log";
    StartTraceLog(path.c_str(), 0);
    SetTraceLogMasks(0xFFFFFFFFu, 0xFFFFFFFFu);
    RunClient(c.line, 1);
    // RunClient does not shut the client down itself, so the test makes this call, with the same
    // OLE state that start-up filled or left alone.
    ShutDownClient(&Startup().ole);
    EXPECT_EQ(shutDownLines(logLines(path)), c.expected) << c.line;
    // The second character separates the cases: 'a' of "-automation" expects one EndOle, 'r' of
    // "-regserver" none.
    EXPECT_EQ(installed.steps.count("EndOle"), c.line[1] == 'a' ? 1 : 0);
    EXPECT_FALSE(Startup().applicationClassObject.registered);
  }
}

// norvane3 with the arguments, to its end; its wait status.
int runProgram(const std::vector<std::string>& arguments) {
  // Set before the process starts, since a registration run goes on to the shortcut offer by
  // itself.
  registration_test::DeclineShortcutOffer();
  return program_test::ClientProcess(arguments).waitForEnd();
}

TEST(Program, RegistrationAndDumpRunsExitWithZero) {
  // The first element is written out as a vector because it fixes the list's element type; the
  // other two are converted to it.
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"-regserver"}, {"/unregserver"}, {"-qvw", "/w/none.qvw"}}) {
    EXPECT_TRUE(program_test::EndedWithZero(runProgram(arguments))) << arguments[0];
  }
}

TEST(Program, RunsItsLoopUntilTheFrameIsClosedAndEndsWithZero) {
  registration_test::DeclineShortcutOffer();
  program_test::ClientProcess client({});
  // The frame appears in the user's window table once the client is up.
  WindowHandle frame = 0;
  ASSERT_TRUE(client.waitFor("the client's frame",
                             [&] { return (frame = FindWindow(kFrameClass, nullptr)) != 0; }));
  // The message is posted, not sent, so the client's own loop has to fetch it; a clean end
  // therefore shows that the loop was running.
  EXPECT_EQ(PostMessage(frame, kMsgClose, 0, 0), kPlatformOk);
  EXPECT_TRUE(program_test::EndedWithZero(client.waitForEnd()));

  // Same folders and settings as the client's: the same log name.
  const std::vector<std::string> lines = logLines(TheWorkspacePaths().logFileName());
  // back() on an empty vector is undefined, so the test must stop here when the log is missing or
  // empty.
  ASSERT_FALSE(lines.empty());
  EXPECT_NE(lines.back().find("Norvane has shut down."), std::string::npos) << lines.back();
}

}  // namespace
}  // namespace norvane
