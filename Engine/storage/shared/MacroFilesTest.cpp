/*
 * Exercises macro file reading, enumeration and the write target against real files in a temporary
 * folder. The refusal case needs a second process, which holds the file while this one tries to
 * read and open it. The write cases read the result back through a plain stream, so they see what
 * lies under the path after the rename and not what the target's descriptor refers to.
 */
#include "Engine/storage/shared/MacroFiles.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Engine/storage/shared/HandlePoolTestSupport.h"
#include "Engine/storage/shared/OsFile.h"
#include "Engine/storage/shared/OsFileFaults.h"
#include "Platform/core/ForkedChildForTests.h"
#include "Platform/testing/TestEnvironment.h"

namespace norvane {
namespace {

using testing_support::WriteFileBytes;

std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

int collect(void* context, const char* name) {
  static_cast<std::vector<std::string>*>(context)->push_back(name);
  return 1;
}

int stopAtSub(void* context, const char* name) {
  collect(context, name);
  return std::strcmp(name, "sub/") != 0;
}

class MacroFilesTest : public ::testing::Test {
 protected:
  // Has to stay above path_, whose initialiser reads it; members are initialised in order of
  // declaration.
  std::string folder_ = testing_env::makeTempFolder("macros");
  std::string path_ = folder_ + "/mine.qvs";
};

TEST_F(MacroFilesTest, EnumerationReportsFilesFoldersAndTheirEnds) {
  WriteFileBytes(folder_ + "/b.qvs", "");
  WriteFileBytes(folder_ + "/a.qvs", "");
  WriteFileBytes(folder_ + "/notes.txt", "");
  ASSERT_EQ(mkdir((folder_ + "/sub.qvs").c_str(), 0700), 0);
  ASSERT_EQ(mkdir((folder_ + "/cards.fil.qvs").c_str(), 0700), 0);
  WriteFileBytes(folder_ + "/sub.qvs/x.qvs", "");
  WriteFileBytes(folder_ + "/cards.fil.qvs/own.qvs", "");
  std::string pattern = folder_ + "/*.qvs";
  // notes.txt misses the pattern and cards.fil.qvs is dropped for its stem "cards.fil" in every
  // row, while sub.qvs gives "sub/" with either flag; its contents and the closing "/" come only
  // with recurse.
  struct Case {
    const char* name;
    bool listFolders, recurse;
    std::vector<std::string> expected;
  } cases[] = {
      {"recursive", false, true, {"a", "b", "sub/", "x", "/"}},
      {"folders listed", true, false, {"a", "b", "sub/"}},
      {"files only", false, false, {"a", "b"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> got;
    EXPECT_EQ(EnumerateMacroFiles(pattern.c_str(), c.listFolders, c.recurse, collect, &got), 1);
    EXPECT_EQ(got, c.expected);
  }
  std::vector<std::string> got;
  // The 0 returned at "sub/" ends the whole run, so neither x nor the closing "/" follows.
  EXPECT_EQ(EnumerateMacroFiles(pattern.c_str(), false, true, stopAtSub, &got), 0);
  EXPECT_EQ(got, (std::vector<std::string>{"a", "b", "sub/"}));
}

TEST_F(MacroFilesTest, ReadSplitsTheTextAndAnEmptyFileGivesNoTexts) {
  // The description stops at its line end, which belongs to neither text, and the bare line feed
  // after MsgBox 1 comes back as CR LF.
  WriteFileBytes(path_, "' Description: what it does\r\nMsgBox 1\n");
  char* desc = nullptr;
  char* body = nullptr;
  ASSERT_EQ(ReadMacroFile(path_.c_str(), &desc, &body), kStatusOk);
  EXPECT_STREQ(desc, "what it does");
  EXPECT_STREQ(body, "MsgBox 1\r\n");
  std::free(desc);
  std::free(body);
  WriteFileBytes(path_, "");
  // desc and body still hold the freed pointers here, so the null checks prove that the read
  // resets them.
  EXPECT_EQ(ReadMacroFile(path_.c_str(), &desc, &body), kStatusOk);
  EXPECT_EQ(desc, nullptr);
  EXPECT_EQ(body, nullptr);
  EXPECT_EQ(ReadMacroFile((folder_ + "/none.qvs").c_str(), &desc, &body), kStatusAbsent);
  EXPECT_EQ(static_cast<uint32_t>(ReadMacroFileRaw((folder_ + "/none.qvs").c_str(), &desc, &body)),
            0x80070002u);
}

TEST_F(MacroFilesTest, ReadingAFileAnotherProcessHoldsGivesInUse) {
  WriteFileBytes(path_, "body");
  // The child holds the file without sharing until it is ended.
  platform::testing::ForkedChild child([this](platform::testing::ForkedChild& channel) {
    OsFile* file = OpenOsFileReadWrite(path_.c_str(), false);
    channel.send(file != nullptr ? 'y' : 'n');
    channel.receive();
    return 0;
  });
  // Waiting for the byte makes sure the child has its hold before the parent tries; the child then
  // blocks in receive.
  ASSERT_EQ(child.receive(), 'y');
  char* body = nullptr;
  EXPECT_EQ(ReadMacroFile(path_.c_str(), nullptr, &body), kStatusInUse);
  EXPECT_EQ(body, nullptr);
  MacroFileTarget target;
  EXPECT_EQ(target.open(path_.c_str(), true, false), kStatusInUse);
}

TEST_F(MacroFilesTest, TargetOpenStatuses) {
  MacroFileTarget target;
  EXPECT_EQ(target.open(path_.c_str(), true, false), kStatusAbsent);
  ASSERT_EQ(target.open(path_.c_str(), false, true), kStatusOk);
  EXPECT_TRUE(target.empty());
  MacroFileTarget second;
  // The second target is refused for sharing when it may open the existing file, but with the
  // exists status when it insists on a new one.
  EXPECT_EQ(second.open(path_.c_str(), false, false), kStatusInUse);
  EXPECT_EQ(second.open(path_.c_str(), false, true), kStatusExistsExclusive);
  char* body = nullptr;
  EXPECT_EQ(ReadMacroFile(path_.c_str(), nullptr, &body), kStatusOk)
      << "a reader is not refused by the writer";
}

TEST_F(MacroFilesTest, WriteAllReplacesTheWholeTextAndKeepsWritersOut) {
  WriteFileBytes(path_, "a long old text that is longer than the new one");
  MacroFileTarget target;
  ASSERT_EQ(target.open(path_.c_str(), true, false), kStatusOk);
  EXPECT_FALSE(target.empty());
  ASSERT_EQ(target.writeAll("new", 3), kStatusOk);
  EXPECT_EQ(readAll(path_), "new");
  // The rename put a new file under the path, so this shows that the replacement carries the share
  // mark too.
  MacroFileTarget second;
  EXPECT_EQ(second.open(path_.c_str(), false, false), kStatusInUse);
  // A second write works through the descriptor that the first one swapped in.
  ASSERT_EQ(target.writeAll("newer", 5), kStatusOk);
  EXPECT_EQ(readAll(path_), "newer");
  std::vector<std::string> left;
  EnumerateMacroFiles((folder_ + "/*").c_str(), true, false, collect, &left);
  EXPECT_EQ(left, (std::vector<std::string>{"mine"})) << "no temporary file stays behind";
}

TEST_F(MacroFilesTest, FailedWriteReportsDiskFullAndKeepsTheOldText) {
  WriteFileBytes(path_, "old text");
  MacroFileTarget target;
  ASSERT_EQ(target.open(path_.c_str(), true, false), kStatusOk);
  // Both rounds use the same target, as a failed write keeps its old descriptor and path.
  for (int64_t shortBytes : {int64_t{-1}, int64_t{2}}) {
    ScopedWriteFault fault(1, ENOSPC, shortBytes);
    EXPECT_EQ(target.writeAll("brand new text", 14), kStatusDiskFull);
  }
  EXPECT_EQ(readAll(path_), "old text");
  std::vector<std::string> left;
  EnumerateMacroFiles((folder_ + "/*").c_str(), true, false, collect, &left);
  EXPECT_EQ(left, (std::vector<std::string>{"mine"}));
}

}  // namespace
}  // namespace norvane
