/*
 * Runs the trace log against real files: the tests start a log in a scratch folder, write lines
 * and compare the bytes that reach the disk. Settings go into the registry before StartTraceLog,
 * which reads the limit and masks and applies them. The masks, the limit and the current log
 * belong to the whole process, so the fixture puts them back around each test. Lines written after
 * StopTraceLog are dropped.
 */
#include "Client/Program/Source/services/diagnostics/TraceLog.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "Engine/storage/shared/EngineLogSink.h"
#include "Platform/core/Registry.h"
#include "Platform/core/SoftAssert.h"
#include "Platform/testing/SoftAssertCapture.h"
#include "Platform/testing/TestEnvironment.h"

namespace norvane {
namespace {

// Binary mode keeps CR LF as two bytes, which the exact comparisons depend on. A file that cannot
// be opened reads as an empty string.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  return content.str();
}

class TraceLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fresh parent per run: the folder below it does not exist yet, as
    // the tests that make it themselves expect, also on a repeated run.
    scratch_ = testing_env::makeTempFolder("trace");
    folder_ = scratch_ + "/" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    path_ = folder_ + "/sub/Work.log";
    // With the key gone, StartTraceLog falls back to the defaults: masks 1 and 0 and the limit
    // kDefaultTraceLogLimit.
    registry::DeleteTree(registry::kCurrentUser, kTraceLogSettingsKey);
    // Stored directly, since SetTraceLogMasks could write a "Logging:" line. Because they equal
    // the default settings, a plain start finds no difference and leaves the file empty.
    LogMask0 = 1;
    LogMask1 = 0;
  }
  void TearDown() override {
    // Closes the file before its folder is removed. A test that has already stopped its log loses
    // nothing, as a second close finds the descriptor at -1 and returns.
    StopTraceLog();
    LogMask0 = 1;
    LogMask1 = 0;
    SetTraceLogLimit(kDefaultTraceLogLimit);
    std::error_code ignored;
    std::filesystem::remove_all(scratch_, ignored);
  }
  // Takes effect at the next StartTraceLog, so it has to be called before the start.
  void setting(const char* name, std::uint32_t value) {
    registry::WriteDword(registry::kCurrentUser, kTraceLogSettingsKey, name, value);
  }
  std::string log() const { return readFile(path_); }

  std::string scratch_;
  std::string folder_;
  std::string path_;
};

TEST_F(TraceLogTest, DefaultMasksWriteOnlyCategoryZero) {
  TraceLog(1, 0, "before start");
  ASSERT_NE(StartTraceLog(path_.c_str(), 0), nullptr);  // creates the missing folder
  TraceLog(1, 0, "zero");
  TraceLog(2, 0, "one");
  // Bit 1 of the second mask is category 32 + 1 = 33, which the default masks leave off.
  TraceLog(0, 2, "thirty-three");
  TraceLogText(0, 2, "text thirty-three");
  StopTraceLog();
  TraceLog(1, 0, "after stop");
  EXPECT_EQ(log(), "zero\r\n");
}

TEST_F(TraceLogTest, LinesAreCutAtThousandBytesWithStampAndEndInCrLf) {
  ASSERT_NE(StartTraceLog(path_.c_str(), kTraceLogStamp), nullptr);
  const std::string longText(2000, 'x');
  TraceLog(1, 0, "%s", longText.c_str());
  StopTraceLog();
  const std::string content = log();
  // The stamp takes 13 bytes and the text is cut to 987, together 1000; CR LF adds the last 2.
  ASSERT_EQ(content.size(), 1002u);
  EXPECT_EQ(content.substr(1000), "\r\n");
  EXPECT_EQ(content[2], ':');
  EXPECT_EQ(content[8], '.');
  EXPECT_EQ(content[12], ' ');
  EXPECT_EQ(content.substr(13, 987), std::string(987, 'x'));
}

TEST_F(TraceLogTest, LineEndsOfEmptyAndLineFeedTexts) {
  ASSERT_NE(StartTraceLog(path_.c_str(), 0), nullptr);
  // An empty text still gets CR LF, while a format ending in a line feed is left as it is.
  // TraceLogText appends CR LF itself.
  TraceLog(1, 0, "%s", "");
  TraceLog(1, 0, "ends in lf\n");
  TraceLogText(1, 0, "ready");
  StopTraceLog();
  EXPECT_EQ(log(), "\r\nends in lf\nready\r\n");
}

TEST_F(TraceLogTest, LoggingLineOnlyWhenMasksReadDiffer) {
  setting("LogMask0", 1);
  setting("LogMask1", 0);
  ASSERT_NE(StartTraceLog(path_.c_str(), 0), nullptr);
  StopTraceLog();
  EXPECT_EQ(log(), "");

  // 0x5 sets bits 0 and 2. 0x80000001 sets bits 0 and 31 of the second mask, categories 32 and 63.
  // The "Logging:" line is itself in category 0, so bit 0 must be on for it to appear.
  setting("LogMask0", 0x5);
  setting("LogMask1", 0x80000001);
  ASSERT_NE(StartTraceLog(path_.c_str(), 0), nullptr);
  TraceLog(0, 0x80000000, "sixty-three");
  StopTraceLog();
  EXPECT_EQ(log(), "Logging: 0 2 32 63\r\nsixty-three\r\n");
}

TEST_F(TraceLogTest, AppendModeKeepsEarlierContent) {
  ASSERT_NE(StartTraceLog(path_.c_str(), 0), nullptr);
  TraceLog(1, 0, "first");
  StopTraceLog();
  ASSERT_NE(StartTraceLog(path_.c_str(), kTraceLogAppend), nullptr);
  TraceLog(1, 0, "second");
  StopTraceLog();
  EXPECT_EQ(log(), "first\r\nsecond\r\n");
  // Without the append flag the start truncates the file, so both earlier lines go.
  ASSERT_NE(StartTraceLog(path_.c_str(), 0), nullptr);
  StopTraceLog();
  EXPECT_EQ(log(), "");
}

// A second start without a stop closes the first log: its lines end there.
TEST_F(TraceLogTest, StartingAnotherLogClosesTheFirst) {
  const std::string other = folder_ + "/sub/Other.log";
  TraceLogState* first = StartTraceLog(path_.c_str(), 0);
  ASSERT_NE(first, nullptr);
  TraceLog(1, 0, "one");
  ASSERT_NE(StartTraceLog(other.c_str(), 0), nullptr);
  TraceLog(1, 0, "two");
  StopTraceLog();
  TraceLog(1, 0, "dropped");
  EXPECT_EQ(log(), "one\r\n");
  EXPECT_EQ(readFile(other), "two\r\n");
}

TEST_F(TraceLogTest, RotatesAtTheLimitAndReplacesTheBackup) {
  setting("Log Limit", 10);
  ASSERT_NE(StartTraceLog(path_.c_str(), 0), nullptr);
  const std::string backup = folder_ + "/sub/Work.bak";
  TraceLog(1, 0, "aaaaaaaa");  // 10 bytes: the limit is reached
  // The limit is tested before a line is written: the count stands at 10, so the file moves to the
  // backup first and this line opens a new one with the count back at 0.
  TraceLog(1, 0, "bbbbbbbb");  // first line of the new file
  EXPECT_EQ(readFile(backup), "aaaaaaaa\r\n");
  EXPECT_EQ(log(), "bbbbbbbb\r\n");
  // The second line brought the new file to 10 bytes as well, so this one rotates again and the
  // older backup is deleted.
  TraceLog(1, 0, "cccccccc");
  StopTraceLog();
  EXPECT_EQ(readFile(backup), "bbbbbbbb\r\n");
  EXPECT_EQ(log(), "cccccccc\r\n");
}

// The log takes the crash report, which may hold key bytes: it is
// owner-only whatever the folder's mode, also when an older run left it
// readable by others, and so is the file a rotation starts.
TEST_F(TraceLogTest, TheLogIsOwnerOnlyInAFolderOthersMayRead) {
  ASSERT_EQ(::mkdir(folder_.c_str(), 0755), 0);
  ASSERT_EQ(::mkdir((folder_ + "/sub").c_str(), 0755), 0);
  // The umask may have narrowed the mode given to mkdir; chmod sets it exactly.
  ASSERT_EQ(::chmod((folder_ + "/sub").c_str(), 0755), 0);
  std::ofstream(path_) << "left by an older run\r\n";
  // The mode passed when a file is created does not alter one that exists, so this case needs the
  // log to restrict the descriptor after opening.
  ASSERT_EQ(::chmod(path_.c_str(), 0644), 0);
  setting("Log Limit", 10);
  ASSERT_NE(StartTraceLog(path_.c_str(), kTraceLogAppend), nullptr);
  struct stat info {};
  ASSERT_EQ(::stat(path_.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  TraceLog(1, 0, "aaaaaaaa");  // reaches the limit: the next line rotates
  TraceLog(1, 0, "bbbbbbbb");
  StopTraceLog();
  // The path now names the file made by the rotation, so this checks a different file from the
  // first stat.
  ASSERT_EQ(::stat(path_.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_EQ(log(), "bbbbbbbb\r\n");
}

TEST_F(TraceLogTest, LimitZeroNeverRotates) {
  setting("Log Limit", 0);
  ASSERT_NE(StartTraceLog(path_.c_str(), 0), nullptr);
  for (int i = 0; i < 3; ++i) TraceLog(1, 0, "line %d", i);
  StopTraceLog();
  EXPECT_EQ(log(), "line 0\r\nline 1\r\nline 2\r\n");
  EXPECT_NE(access((folder_ + "/sub/Work.bak").c_str(), F_OK), 0);
}

TEST_F(TraceLogTest, BackupThatCannotBeDeletedKeepsTheLogWriting) {
  setting("Log Limit", 10);
  ASSERT_NE(StartTraceLog(path_.c_str(), 0), nullptr);
  // A non-empty folder under the backup's name cannot be deleted.
  const std::string backup = folder_ + "/sub/Work.bak";
  ASSERT_EQ(mkdir(backup.c_str(), 0700), 0);
  std::ofstream(backup + "/keep") << "x";
  // From the second line on, each write tries to rotate, finds the backup name still taken and
  // returns before closing the file. All three lines therefore stay in the one log.
  TraceLog(1, 0, "aaaaaaaa");
  TraceLog(1, 0, "bbbbbbbb");
  TraceLogText(1, 0, "cccccccc");
  StopTraceLog();
  EXPECT_EQ(log(), "aaaaaaaa\r\nbbbbbbbb\r\ncccccccc\r\n");
}

TEST_F(TraceLogTest, EngineLogLinesGoToTheTraceLog) {
  ASSERT_NE(StartTraceLog(path_.c_str(), 0), nullptr);
  EngineLogPrintf(1, 0, "link %d", 7);
  EngineLogPrintf(2, 0, "off");
  StopTraceLog();
  EXPECT_EQ(log(), "link 7\r\n");
}

TEST_F(TraceLogTest, SoftAssertLinesGoToTheTraceLogWhateverTheMasks) {
  ASSERT_NE(StartTraceLog(path_.c_str(), 0), nullptr);
  // Switched off after the start by a direct store, so no "Logging:" line gets in front of the
  // assertion's line.
  LogMask0 = 0;
  testing_env::SoftAssertCapture capture;
  int recovered = 0;
  // The condition is false, so the recovery expression runs and sets the value to 2.
  NORVANE_ASSERT(recovered == 1, recovered = 2);
  StopTraceLog();
  EXPECT_EQ(recovered, 2);
  const std::string written = log();
  // Searching backwards from position 0 can match only at the start, which makes this a prefix
  // test.
  EXPECT_EQ(written.rfind("SOFT ASSERT: \"recovered == 1\" in ", 0), 0u) << written;
  EXPECT_NE(written.find("TraceLogTest.cpp:"), std::string::npos) << written;
  EXPECT_EQ(capture.lines().size(), 1u);
}

TEST_F(TraceLogTest, UnopenableLogDropsLinesSilently) {
  // A folder stands where the file should be.
  ASSERT_EQ(mkdir(folder_.c_str(), 0700), 0);
  // A folder cannot be opened for writing, yet a state is returned with its file at -1; null is
  // kept for running out of memory.
  TraceLogState* state = StartTraceLog(folder_.c_str(), 0);
  ASSERT_NE(state, nullptr);
  EXPECT_EQ(state->file, -1);
  TraceLog(1, 0, "dropped");
  // A null format asks for a flush, but the check for a missing file comes first and returns.
  TraceLog(1, 0, nullptr);
}

}  // namespace
}  // namespace norvane
