/*
 * Exercises the path routines, and the log file routines built around them, on real files. Each
 * test gets a temporary folder from the fixture and builds the files it needs there, so the
 * expected results depend on the order of steps within a test but not on other tests. Statuses are
 * checked together with what is then found on disk.
 */
#include "Engine/storage/shared/PathRoutines.h"

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "Engine/storage/shared/FileDescriptors.h"
#include "Engine/storage/shared/HandlePoolTestSupport.h"
#include "Engine/storage/shared/OsFile.h"
#include "Platform/testing/TestEnvironment.h"

namespace norvane {
namespace {

bool pathExists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

using testing_support::WriteFileBytes;

class PathRoutinesTest : public ::testing::Test {
 protected:
  std::string folder_ = testing_env::makeTempFolder("paths");
};

TEST_F(PathRoutinesTest, MakeFolderPathCreatesEveryMissingLevel) {
  std::string deep = folder_ + "/a/b/c";
  EXPECT_EQ(MakeFolderPath(deep.c_str()), 0);
  EXPECT_TRUE(pathExists(folder_ + "/a/b/c"));
  // The last level now exists, so a single MakeFolder must report that rather than succeed again.
  EXPECT_EQ(MakeFolder(deep.c_str()), kStatusExistsExclusive);
  // MakeFolder makes one level only: "x" is missing, so "y" cannot be made, while "d" below has
  // its parent already.
  EXPECT_EQ(MakeFolder((folder_ + "/x/y").c_str()), kStatusAbsent);
  EXPECT_EQ(MakeFolder((folder_ + "/a/d").c_str()), kStatusOk);
}

TEST_F(PathRoutinesTest, DeleteIfUnusedLeavesAFileThatIsOpen) {
  std::string path = folder_ + "/old.qvs";
  WriteFileBytes(path, "x");
  OsFile* holder = OpenOsFileReadOnly(path.c_str());
  ASSERT_NE(holder, nullptr);
  EXPECT_EQ(DeleteIfUnused(path.c_str()), kStatusInUse);
  EXPECT_TRUE(pathExists(path));
  // The holder must be closed first; the same call that was refused above then deletes the file.
  OsFile::close(holder);
  EXPECT_EQ(DeleteIfUnused(path.c_str()), kStatusOk);
  EXPECT_FALSE(pathExists(path));
  // A file that is already gone counts as success.
  EXPECT_EQ(DeleteIfUnused(path.c_str()), kStatusOk);
}

TEST_F(PathRoutinesTest, FileExistsSearchesByPattern) {
  WriteFileBytes(folder_ + "/card.fil", "");
  EXPECT_EQ(FileExists((folder_ + "/*.fil").c_str(), false), 1);
  EXPECT_EQ(FileExists((folder_ + "/card.fil").c_str(), true), 1);
  EXPECT_EQ(FileExists((folder_ + "/*.fmt").c_str(), true), 0);
  // Here the folder itself is missing, so SearchFolder returns false instead of an empty list;
  // both give 0.
  EXPECT_EQ(FileExists((folder_ + "/none/*").c_str(), false), 0);
}

TEST_F(PathRoutinesTest, NormalisePathGivesTheFullFormOfAnExistingFile) {
  WriteFileBytes(folder_ + "/card.fil", "");
  ASSERT_EQ(MakeFolderPath((folder_ + "/sub").c_str()), 0);
  std::string path = folder_ + "/sub/../././card.fil";
  NormalisePath(path);
  EXPECT_EQ(path, folder_ + "/card.fil");
  // The ".." would resolve, but the file does not exist, so the text must come back unchanged.
  std::string missing = folder_ + "/sub/../none";
  NormalisePath(missing);
  EXPECT_EQ(missing, folder_ + "/sub/../none");
}

TEST_F(PathRoutinesTest, RotateLogFileNamesTheBackup) {
  struct Case {
    const char* name;
    // A log extension is replaced, in capitals too, while another extension is kept and the
    // backup's is added after it.
    const char* backup;
  } cases[] = {{"engine.LOG", "engine.bak"}, {"engine.txt", "engine.txt.bak"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = folder_ + "/" + c.name;
    WriteFileBytes(path, "new");
    // A backup already in place must give way to the new one, which the content read back below
    // proves.
    WriteFileBytes(folder_ + "/" + c.backup, "older backup");
    EXPECT_EQ(RotateLogFile(path.c_str()), 1);
    EXPECT_FALSE(pathExists(path));
    std::ifstream in(folder_ + "/" + c.backup);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "new");
  }
  EXPECT_EQ(RotateLogFile((folder_ + "/none.log").c_str()), 0);
}

TEST_F(PathRoutinesTest, LogFileOpensCreateFoldersAndRefuseSecondWriters) {
  std::string path = folder_ + "/logs/deep/engine.log";
  int fd = OpenLogFileNew(path.c_str());
  ASSERT_GE(fd, 0);
  EXPECT_EQ(write(fd, "line\n", 5), 5);
  // The first writer is still open, so a second one is refused, yet a shared reader gets in.
  EXPECT_LT(OpenLogFileExisting(path.c_str()), 0);
  int reader = OpenFileShared(path.c_str());
  EXPECT_GE(reader, 0);
  CloseDescriptor(reader);
  EXPECT_EQ(CloseDescriptor(fd), 0);
  fd = OpenLogFileExisting(path.c_str());
  ASSERT_GE(fd, 0);
  // An end position of 5 shows that reopening kept the five bytes of "line\n".
  EXPECT_EQ(SeekDescriptor(fd, 0, SEEK_END), 5);
  CloseDescriptor(fd);
}

}  // namespace
}  // namespace norvane
