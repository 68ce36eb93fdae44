/*
 * Checks the engine log by writing through it and reading the files back: line format and length,
 * masks, settings, rotation, switching paths, file modes and the process-wide log. The fixture
 * gives each test a fresh folder and a clean settings key, and points the log path setting into
 * that folder. Tests read the files with Lines, or with Texts when the time stamps do not matter.
 * Open failures are injected with ScopedCallFault, and tests that install a log sink remove it
 * again before they end.
 */
#include "Engine/service/EngineLog.h"
#include "Engine/storage/shared/FileDescriptors.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Engine/service/EngineSettings.h"
#include "Engine/storage/shared/EngineLogSink.h"
#include "Engine/storage/shared/OsFileFaults.h"
#include "Platform/core/Registry.h"
#include "Platform/testing/TestEnvironment.h"

namespace norvane {
namespace {

using ::testing::ElementsAre;
using ::testing::MatchesRegex;

// The stamp is 18 characters long: 6 for the date, a hyphen and 11 for the time. What follows is a
// blank, or a hyphen before a client tag.
constexpr const char* kStamp = "[0-9]{6}-[0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{2}";

// getline strips the line feed and also accepts a last line without one, so a missing final line
// feed does not show here.
std::vector<std::string> Lines(const std::string& path) {
  std::ifstream file(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(file, line);) lines.push_back(line);
  return lines;
}

std::string ReadAll(const std::string& path) {
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// The line texts after their time stamps.
std::vector<std::string> Texts(const std::string& path) {
  std::vector<std::string> texts;
  // Cutting 19 characters removes the 18 of the stamp and the blank or hyphen after it, so a
  // client line keeps its tag, as in "QRS client line". Shorter lines, such as a planted "old
  // line", stay whole.
  for (const std::string& line : Lines(path))
    texts.push_back(line.size() > 19 ? line.substr(19) : line);
  return texts;
}

class EngineLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The settings are in the registry and outlive a test, so they are deleted both before and
    // after it; a leftover mask or limit would change the next result.
    registry::DeleteTree(registry::kCurrentUser, kEngineSettingsKey);
    folder_ = testing_env::makeTempFolder("log");
    // The Logs folder is not created here, so a test that just opens path_ also proves that the
    // log makes missing folders.
    path_ = folder_ + "/Logs/engine.log";
    put("Files", "engine.log", path_);
  }
  void TearDown() override { registry::DeleteTree(registry::kCurrentUser, kEngineSettingsKey); }

  // ASSERT_EQ needs a function that returns void, and a failure leaves only this function, not the
  // test that called it.
  static void put(const char* section, const char* name, const std::string& text) {
    ASSERT_EQ(registry::WriteString(registry::kCurrentUser,
                                    std::string(kEngineSettingsKey) + "\\" + section, name, text),
              registry::kSuccess);
  }

  std::string folder_;
  std::string path_;
};

TEST_F(EngineLogTest, LinesCarryDateTimeAndClientTagAndAreCutAt500Bytes) {
  EngineLog log;
  ASSERT_TRUE(log.open(path_, kLogTimeStamps | kLogDatePrefix, 0));
  log.setMasks(1, 0);
  log.printf(1, 0, "hello %d", 5);
  // print takes a va_list, so this variadic lambda stands in for a client's logging call.
  auto client = [&log](const char* tag, const char* format, ...) {
    va_list args;
    va_start(args, format);
    log.print(1, 0, tag, format, args);
    va_end(args);
  };
  client("ABC", "opened %s", "x.fil");
  const std::string longText(700, 'x');
  log.printf(1, 0, "%s", longText.c_str());
  client("DEF", "%s", longText.c_str());

  const std::string all = ReadAll(path_);
  // Checked on the raw text, because Lines hides whether the last line ended with a line feed.
  ASSERT_EQ(all.back(), '\n');
  const std::vector<std::string> lines = Lines(path_);
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_THAT(lines[0], MatchesRegex(std::string(kStamp) + " Logging: 0"));
  EXPECT_THAT(lines[1], MatchesRegex(std::string(kStamp) + " hello 5"));
  EXPECT_THAT(lines[2], MatchesRegex(std::string(kStamp) + "-ABC opened x\\.fil"));
  EXPECT_THAT(lines[3], MatchesRegex(std::string(kStamp) + " x+"));
  EXPECT_THAT(lines[4], MatchesRegex(std::string(kStamp) + "-DEF x+"));
  // The 1 is the line feed that getline removed. The 700 characters are cut to 480 after the
  // 19-byte prefix here, and to 476 after the 23-byte prefix with a tag below.
  EXPECT_EQ(lines[3].size() + 1, kLogLineBytes);
  EXPECT_EQ(lines[4].size() + 1, kLogLineBytes);

  const time_t now = ::time(nullptr);
  tm local{};
  ::localtime_r(&now, &local);
  char today[16];
  std::strftime(today, sizeof today, "%y%m%d", &local);
  EXPECT_EQ(lines[1].substr(0, 6), today);
}

TEST_F(EngineLogTest, MasksFilterAndAreReReadWithMainCategoryForcedOn) {
  EngineSettings settings;
  EngineLog log;
  // With no "Log" value set, the default of 1 opens the file, and the masks start with just
  // category 0.
  log.start(settings);
  log.printf(1, 0, "main");
  log.printf(8, 0, "category 3");
  log.printf(0, 0x8000000, "category 59");
  log.refresh(settings);  // unchanged: no new "Logging:" line
  // 9 is bits 1 and 8, so categories 0 and 3.
  put("Debug", "LogMask0", "9");
  log.refresh(settings);
  log.printf(8, 0, "category 3 now");
  // 134217728 is 0x8000000, bit 27 of the high mask, so category 32 + 27 = 59.
  put("Debug", "LogMask1", "134217728");
  log.refresh(settings);
  log.printf(0, 0x8000000, "category 59 now");
  log.close();
  log.printf(1, 0, "after close");
  EXPECT_THAT(Texts(path_), ElementsAre("Logging: 0", "main", "Logging: 0 3", "category 3 now",
                                        "Logging: 0 3 59", "category 59 now"));
}

TEST_F(EngineLogTest, LogSettingChoosesNoLogAppendAndSeparator) {
  struct Case {
    const char* log;
    bool fileExpected;
    std::vector<std::string> texts;
  };
  const std::string separator(44, '=');
  // 0 makes no file, and 1 empties the old one. 5 and 7 both contain bit 4, so they append and
  // write the separator; the commit bit in 7 leaves the text unchanged.
  const Case cases[] = {
      {"0", false, {}},
      {"1", true, {"Logging: 0", "second"}},
      {"5", true, {"old line", "Logging: 0", separator, "second"}},
      {"7", true, {"old line", "Logging: 0", separator, "second"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.log);
    // Each case starts without the file the one before it left behind.
    std::filesystem::remove(path_);
    put("Server", "Log", c.log);
    if (c.fileExpected) {
      std::filesystem::create_directories(folder_ + "/Logs");
      std::ofstream(path_) << "old line\n";
    }
    EngineSettings settings;
    EngineLog log;
    log.start(settings);
    EXPECT_EQ(log.isOpen(), c.fileExpected);
    log.printf(1, 0, "second");
    log.close();
    if (c.fileExpected) {
      EXPECT_EQ(Texts(path_), c.texts);
    } else {
      EXPECT_FALSE(std::filesystem::exists(path_));
    }
  }
}

TEST_F(EngineLogTest, LimitRotatesToBackupReplacingTheOldOne) {
  // The mask line takes 19 + 10 + 1 = 30 bytes and the next 19 + 60 + 1 = 80. That makes 110, over
  // the limit, so the third line is the one that rotates.
  put("Server", "Log limit", "100");
  std::filesystem::create_directories(folder_ + "/Logs");
  const std::string backup = folder_ + "/Logs/engine.bak";
  std::ofstream(backup) << "older backup\n";
  EngineSettings settings;
  EngineLog log;
  log.start(settings);
  log.printf(1, 0, "%s", std::string(60, 'a').c_str());  // now past 100 bytes
  log.printf(1, 0, "first of the new file");
  log.close();
  EXPECT_THAT(Texts(backup), ElementsAre("Logging: 0", std::string(60, 'a')));
  EXPECT_THAT(Texts(path_), ElementsAre("first of the new file"));
}

TEST_F(EngineLogTest, FailedRotationKeepsWritingToTheSameFile) {
  EngineLog log;
  // The mask line is exactly 30 bytes, which already reaches the limit, so the next line tries to
  // rotate.
  ASSERT_TRUE(log.open(path_, kLogTimeStamps | kLogDatePrefix, 30));
  log.setMasks(1, 0);
  // A backup that can be neither deleted nor replaced: a folder with a file.
  std::filesystem::create_directories(folder_ + "/Logs/engine.bak");
  std::ofstream(folder_ + "/Logs/engine.bak/keep") << "x";
  log.printf(1, 0, "second");
  log.close();
  // Both lines in one file show that the failed rename led to an append and not to an emptied
  // file.
  EXPECT_THAT(Texts(path_), ElementsAre("Logging: 0", "second"));
}

TEST_F(EngineLogTest, RotationThatFindsNoNewFileGoesOnOnceOneOpens) {
  EngineLog log;
  ASSERT_TRUE(log.open(path_, kLogTimeStamps | kLogDatePrefix, 30));
  log.setMasks(1, 0);
  {
    // The log's opens go through the OS routines' open: too many open files
    // at the rotation.
    ScopedCallFault fault(OsCall::kOpen, 1, EMFILE, 1);
    log.printf(1, 0, "lost with the rotation");
    // One open seen means the rotation tried the new file once and then gave up, losing its line.
    EXPECT_EQ(fault.callsSeen(), 1);
    EXPECT_FALSE(log.isOpen());
    // The fault is used up, so this line reopens the path and is written, although the one before
    // was lost.
    log.printf(1, 0, "in the new file");
  }
  EXPECT_TRUE(log.isOpen());
  log.close();
  // A closed log must stay closed, even though an earlier rotation had made the log reopen its
  // path by itself.
  log.printf(1, 0, "dropped after close");
  EXPECT_THAT(Texts(folder_ + "/Logs/engine.bak"), ElementsAre("Logging: 0"));
  EXPECT_THAT(Texts(path_), ElementsAre("in the new file"));
}

// The sink is a plain function and cannot capture the log under test, so it reaches it through
// this pointer.
EngineLog* sinkLog = nullptr;
void WriteToSinkLog(uint32_t low, uint32_t high, const char* format, va_list args) {
  sinkLog->print(low, high, nullptr, format, args);
}

// The log opens through a door that logs nothing: the OS file opens log
// their failures into this log, so a failed switch must not write a line
// about itself into the old file.
TEST_F(EngineLogTest, FailedSwitchWritesNoLineAboutItsOwnOpen) {
  EngineLog log;
  ASSERT_TRUE(log.open(path_, kLogTimeStamps | kLogDatePrefix, 0));
  // With every category enabled, no stray line about the failed open could be filtered out and go
  // unnoticed.
  log.setMasks(0xFFFFFFFF, 0xFFFFFFFF);
  sinkLog = &log;
  SetEngineLogSink(&WriteToSinkLog);
  {
    ScopedCallFault fault(OsCall::kOpen, 1, EACCES);
    EXPECT_FALSE(log.open(folder_ + "/other.log", kLogTimeStamps | kLogDatePrefix, 0));
    // Proves that the open was refused by the injected fault and did not fail earlier for another
    // reason.
    EXPECT_GT(fault.callsSeen(), 0);
  }
  EngineLogPrintf(1, 0, "still in the first file");
  // The sink must be removed while the local log still exists, since sinkLog would otherwise point
  // to a destroyed object.
  SetEngineLogSink(nullptr);
  log.close();
  const std::vector<std::string> texts = Texts(path_);
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[1], "still in the first file");
}

TEST_F(EngineLogTest, OpeningAnotherPathSwitchesAfterANoteInTheOldFile) {
  EngineLog log;
  ASSERT_TRUE(log.open(path_, kLogTimeStamps | kLogDatePrefix, 0));
  log.setMasks(1, 0);
  // No file can be created under this path. The failed switch must leave the old log open, with
  // its path unchanged and no note in it.
  EXPECT_FALSE(log.open("/proc/no/such/place.log", kLogTimeStamps | kLogDatePrefix, 0));
  EXPECT_EQ(log.path(), path_);
  const std::string other = folder_ + "/other.log";
  ASSERT_TRUE(log.open(other, kLogTimeStamps | kLogDatePrefix, 0));
  log.printf(1, 0, "in the new file");
  log.close();
  EXPECT_THAT(Texts(path_), ElementsAre("Logging: 0", "Switching to new log file: " + other));
  // There is no "Logging:" line in the new file, because the masks carry over and are not
  // announced again.
  EXPECT_THAT(Texts(other), ElementsAre("in the new file"));
  // A log extension in either case is replaced, while another extension is kept and gets ".bak"
  // added.
  EXPECT_EQ(LogBackupPath("/a/engine.LOG"), "/a/engine.bak");
  EXPECT_EQ(LogBackupPath("/a/engine.txt"), "/a/engine.txt.bak");
}

TEST_F(EngineLogTest, SecondWriterOfTheSameFileGetsNoLogAndLeavesItWhole) {
  EngineLog first;
  ASSERT_TRUE(first.open(path_, kLogTimeStamps | kLogDatePrefix, 0));
  first.setMasks(1, 0);
  EngineLog second;
  // Opened without kLogAppend, so a refusal that came after the emptying would cost the first log
  // its "Logging: 0" line.
  EXPECT_FALSE(second.open(path_, kLogTimeStamps | kLogDatePrefix, 0));
  EXPECT_FALSE(second.isOpen());
  first.printf(1, 0, "still here");
  first.close();
  EXPECT_THAT(Texts(path_), ElementsAre("Logging: 0", "still here"));
}

TEST_F(EngineLogTest, LogIsOwnerOnlyInOwnerOnlyFolders) {
  std::filesystem::create_directories(folder_ + "/Logs");
  std::ofstream(path_) << "left by an older run\n";
  ::chmod(path_.c_str(), 0644);
  const std::string nested = folder_ + "/a/b/engine.log";
  EngineLog log;
  // Appending to a file left with mode 0644 must tighten it to 0600.
  ASSERT_TRUE(log.open(path_, kLogTimeStamps | kLogDatePrefix | kLogAppend, 0));
  EngineLog second;
  ASSERT_TRUE(second.open(nested, kLogTimeStamps | kLogDatePrefix, 0));
  for (const std::string& file : {path_, nested}) {
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u) << file;
  }
  // Only folders the log made itself are checked; the test created Logs on its own.
  for (const std::string& dir : {folder_ + "/a", folder_ + "/a/b"}) {
    struct stat info {};
    ASSERT_EQ(::stat(dir.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u) << dir;
  }
}

TEST_F(EngineLogTest, ProcessLogTakesStorageLinesAndClientLinesUntilClosed) {
  StartEngineLog();
  EngineLogPrintf(1, 0, "from storage %d", 7);
  EngineLogPrintf(8, 0, "filtered");
  ClientLog("QRS", 1, 0, "client %s", "line");
  SetLogMasks(1 | 8, 0);
  EngineLogPrintf(8, 0, "category 3");
  EngineLogPrintf(1, 0, nullptr);  // commits only
  CloseEngineLog();
  // The sink is still installed here, so it is the closed log that drops the line.
  EngineLogPrintf(1, 0, "dropped");
  SetEngineLogSink(nullptr);
  const std::vector<std::string> lines = Lines(EngineLogPath());
  ASSERT_EQ(lines.size(), 5u);
  // The full line is matched because Texts cuts off the hyphen before the tag.
  EXPECT_THAT(lines[2], MatchesRegex(std::string(kStamp) + "-QRS client line"));
  EXPECT_THAT(Texts(EngineLogPath()), ElementsAre("Logging: 0", "from storage 7", "QRS client line",
                                                  "Logging: 0 3", "category 3"));
}

}  // namespace
}  // namespace norvane
