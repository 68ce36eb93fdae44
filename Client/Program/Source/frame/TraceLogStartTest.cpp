/*
 * Tests starting the trace log from the Log value in the private ini file: whether a log is made,
 * whether it replaces or extends an earlier one, and which option bits a value gives. The fixture
 * names a workspace below the test's root folder and puts the process-wide paths back afterwards.
 * Tests that go through the disk set the value, start the log, trace, and then read the log file
 * as text.
 */
#include "Client/Program/Source/frame/TraceLogStart.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "Client/Program/Source/frame/WorkspacePaths.h"
#include "Client/Program/Source/frame/WorkspaceSettingsTestSupport.h"
#include "Client/Program/Source/services/diagnostics/TraceLog.h"
#include "Client/Program/Source/services/localfiles/HandleTracker.h"
#include "Client/Program/Source/services/settings/PrivateIniFile.h"
#include "Platform/core/AtomicReplace.h"
#include "Platform/core/IniFile.h"

namespace norvane {
namespace {

using frame_test::ReadWholeFileText;

class TraceLogStartTest : public frame_test::WorkspaceSettingsTest {
 protected:
  void SetUp() override {
    WorkspaceSettingsTest::SetUp();
    saved_ = TheWorkspacePaths();
    // The log's name is the file name cut at its first dot, so Club.2024.qvw must give the
    // Club.log that logPath() expects.
    TheWorkspacePaths().setFileName((root_ + "/ws/Club.2024.qvw").c_str());
    const std::string ini = GetPrivateIniPath();
    ASSERT_EQ(MakeFolders(ini.substr(0, ini.rfind('/')), 0700), 0);
    ThingResetForTests();
  }
  void TearDown() override {
    StopTraceLog();
    WriteIniString("Norvane", "Log", nullptr, GetPrivateIniPath());
    ThingResetForTests();
    // There is one paths object for the whole process, so the copy taken in SetUp goes back before
    // the next test sees it.
    TheWorkspacePaths() = saved_;
    WorkspaceSettingsTest::TearDown();
  }
  void setLog(int value) {
    ASSERT_TRUE(
        WriteIniString("Norvane", "Log", std::to_string(value).c_str(), GetPrivateIniPath()));
  }
  std::string logPath() const { return documents() + "/Logs/Club.log"; }

  WorkspacePaths saved_;
};

TEST_F(TraceLogStartTest, ALogOfZeroWritesNoLog) {
  setLog(0);
  EXPECT_EQ(StartTraceLogFromIni(), "");
  TraceLog(1, 0, "a line");
  struct stat st;
  EXPECT_NE(::stat(logPath().c_str(), &st), 0);
}

TEST_F(TraceLogStartTest, WithoutASettingANewStampedLogStartsAtTheWorkspacesLogName) {
  ASSERT_EQ(MakeFolders(documents() + "/Logs", 0700), 0);
  { std::ofstream(logPath()) << "from before\r\n"; }
  EXPECT_EQ(StartTraceLogFromIni(), logPath());
  TraceLog(1, 0, "first line");
  const std::string text = ReadWholeFileText(logPath());
  EXPECT_EQ(text.find("from before"), std::string::npos);
  EXPECT_NE(text.find("first line"), std::string::npos);
  // "hh:mm:ss.mmm " before each line.
  EXPECT_EQ(text.find(':'), 2u);
}

TEST_F(TraceLogStartTest, ALogOfFiveAppendsAfterTheSeparatorLine) {
  ASSERT_EQ(MakeFolders(documents() + "/Logs", 0700), 0);
  { std::ofstream(logPath()) << "from before\r\n"; }
  setLog(5);
  EXPECT_EQ(StartTraceLogFromIni(), logPath());
  TraceLog(1, 0, "next line");
  const std::string text = ReadWholeFileText(logPath());
  // Searching backwards from position 0 can match only at the very start, so this shows that the
  // old text still leads the file.
  ASSERT_EQ(text.rfind("from before\r\n", 0), 0u);
  const std::size_t separator = text.find(kTraceLogSeparator);
  ASSERT_NE(separator, std::string::npos);
  EXPECT_GT(text.find("next line"), separator);
}

TEST_F(TraceLogStartTest, TheOptionsWordAddsFourTimesLogBitsOneAndTwo) {
  // The expected word is 39 plus four times (log & 6): 6 gives 39 + 24 = 63, 5 gives 39 + 16 = 55,
  // and 25 has neither bit and stays at 39.
  const std::pair<int, std::uint32_t> cases[] = {{1, 39}, {2, 47}, {4, 55},
                                                 {5, 55}, {6, 63}, {25, 39}};
  for (const auto& [log, options] : cases) EXPECT_EQ(TraceLogOptionsFor(log), options) << log;
  EXPECT_NE(TraceLogOptionsFor(4) & kTraceLogAppend, 0u);
  EXPECT_EQ(TraceLogOptionsFor(3) & kTraceLogAppend, 0u);
}

TEST_F(TraceLogStartTest, HandleTrackerTracesGoQuietUnlessLogBitEightIsSet) {
  // 1 and 9 differ only in bit eight, so that bit alone accounts for the list. Neither has the
  // append bit four, so the second round does not find the first round's text.
  for (int log : {1, 9}) {
    ThingResetForTests();
    setLog(log);
    ASSERT_EQ(StartTraceLogFromIni(), logPath());
    ThingDumpList();
    StopTraceLog();
    const bool traced = ReadWholeFileText(logPath()).find("THING LIST") != std::string::npos;
    EXPECT_EQ(traced, log == 9) << log;
  }
}

}  // namespace
}  // namespace norvane
