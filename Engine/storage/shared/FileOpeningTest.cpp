/*
 * Runs the opening, creating and naming of block files on real files in a temporary folder. The
 * fixture gives each test a fresh two-sector data.fil with its in-use byte at 0. Conflicts with
 * another process come from a forked child that holds the file open, and failing status reads from
 * ScopedCallFault. Results are checked in the fields of PooledBlockFile and also on disk, since a
 * file wrongly created, deleted or marked may not show in the returned status.
 */
#include "Engine/storage/shared/FileOpening.h"

#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Engine/storage/shared/BlockFileTestSupport.h"
#include "Engine/storage/shared/HandlePoolTestSupport.h"
#include "Engine/storage/shared/OsFile.h"
#include "Engine/storage/shared/OsFileFaults.h"
#include "Engine/storage/shared/PathRoutines.h"
#include "Platform/core/ForkedChildForTests.h"
#include "Platform/testing/TestEnvironment.h"

namespace norvane {
namespace {

using platform::testing::ForkedChild;
using testing_support::LogCollector;
using testing_support::WriteFileBytes;

bool exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

int inUseByteOnDisk(const std::string& path) {
  std::vector<uint8_t> bytes = testing_support::FileBytes(path);
  // Offset 508 is 256 + 252, byte 252 of sector 1. A file too short to have it gives -1, which no
  // byte value can equal.
  return bytes.size() > 508 ? bytes[508] : -1;
}

// Two sectors; header byte 252 (file offset 508) carries inUse.
std::string twoSectors(bool inUse) {
  std::string bytes(512, '\0');
  // The opening code tests this byte against kHeaderStatusInUse, so the value must have that bit
  // set.
  bytes[508] = inUse ? 2 : 0;
  return bytes;
}

class FileOpeningTest : public ::testing::Test {
 protected:
  std::string folder_ = testing_env::makeTempFolder("opening");
  // Built from folder_, which therefore has to be declared first.
  std::string path_ = folder_ + "/data.fil";
  void SetUp() override { WriteFileBytes(path_, twoSectors(false)); }

  // A child that holds path_ open until it is ended; null when it could
  // not open it.
  std::unique_ptr<ForkedChild> holdInChild(OsFile* (*open)(const char*)) {
    // A local copy, so that the lambda captures the string itself and not the fixture.
    std::string path = path_;
    auto child = std::make_unique<ForkedChild>([path, open](ForkedChild& channel) {
      OsFile* held = open(path.c_str());
      // The answer is sent after the open, so the parent goes on only when the file is really
      // held. The child then waits in receive, and the file stays open for as long as it does.
      channel.send(held != nullptr ? 'y' : 'n');
      channel.receive(60000);
      return 0;
    });
    if (child->receive() != 'y') return nullptr;
    return child;
  }
};

TEST_F(FileOpeningTest, OpensForWritingAndKeepsRoleAndPath) {
  PooledBlockFile file;
  ASSERT_EQ(OpenBlockFile(file, path_, 1, 0), kStatusOk);
  ASSERT_NE(file.osFile_, nullptr);
  EXPECT_TRUE(file.osFile_->writable_);
  EXPECT_FALSE(file.readOnly());
  EXPECT_EQ(file.role_, 1);
  EXPECT_EQ(file.path_, path_);
  uint64_t length = 0;
  EXPECT_EQ(FileLength(file, &length), kStatusOk);
  EXPECT_EQ(length, 512u);
}

TEST_F(FileOpeningTest, MissingFileGives10AndReadOnlyRequestOpensForReading) {
  PooledBlockFile missing;
  EXPECT_EQ(OpenBlockFile(missing, folder_ + "/none.fil", 0, 0), kStatusFileNotFound);
  EXPECT_EQ(missing.osFile_, nullptr);
  // Opening a missing file must not create it.
  EXPECT_FALSE(exists(folder_ + "/none.fil"));

  PooledBlockFile file;
  ASSERT_EQ(OpenBlockFile(file, path_, 0, kOpenFlagReadOnly), kStatusOk);
  EXPECT_FALSE(file.osFile_->writable_);
  // Read-only by request leaves this flag false; it is set when the OS refuses access for writing.
  EXPECT_FALSE(file.actuallyReadOnly_);
  uint8_t sector[256] = {};
  EXPECT_EQ(WriteSectors(file, 0, sector, 1, nullptr, 0), kStatusReadOnly);
}

TEST_F(FileOpeningTest, FileAnotherProcessReadsOpensReadOnlyWithoutError) {
  std::unique_ptr<ForkedChild> owner = holdInChild(OpenOsFileReadOnly);
  ASSERT_NE(owner, nullptr);
  LogCollector log;
  PooledBlockFile file;
  ASSERT_EQ(OpenBlockFile(file, path_, 0, 0), kStatusOk);
  // The child reads the file, so the first attempt, for reading and writing, is refused. CFixOpenP
  // then sets this flag and goes round its loop once more, and two readers can share the file.
  EXPECT_TRUE(file.actuallyReadOnly_);
  EXPECT_FALSE(file.osFile_->writable_);
  uint8_t sector[256] = {};
  uint32_t remaining = 0;
  EXPECT_EQ(ReadSectors(file, 1, sector, 1, &remaining), kStatusOk);
  EXPECT_EQ(WriteSectors(file, 0, sector, 1, nullptr, 0), kStatusReadOnly);
  // It stays read-only when its OS file is closed and reopened.
  owner.reset();
  EXPECT_EQ(ReleaseOsFile(file), kStatusOk);
  // The child has ended, so opening for writing would work by now. The flag outlives the release,
  // and the reopening done by this read asks for reading alone.
  EXPECT_EQ(ReadSectors(file, 1, sector, 1, &remaining), kStatusOk);
  EXPECT_FALSE(file.osFile_->writable_);
}

TEST_F(FileOpeningTest, FileAnotherProcessWritesFallsBackOnceThenGives11) {
  std::unique_ptr<ForkedChild> owner = holdInChild(OpenOsFileExisting);
  ASSERT_NE(owner, nullptr);
  LogCollector log;
  PooledBlockFile file;
  EXPECT_EQ(OpenBlockFile(file, path_, 0, 0), kStatusCannotOpen);
  EXPECT_EQ(file.osFile_, nullptr);
  EXPECT_TRUE(file.actuallyReadOnly_);
  // The first refusal sets actuallyReadOnly_ without a log line. The second finds it set, logs
  // errno 13 (EACCES) and gives up, hence exactly one line.
  EXPECT_EQ(log.count("CFixOpenP(\"" + path_ + "\"): errno=13"), 1);
}

TEST_F(FileOpeningTest, InUseMarkFoundAtOpenSurvivesReopeningAfterOwnMark) {
  WriteFileBytes(path_, twoSectors(true));
  PooledBlockFile crashed;
  ASSERT_EQ(OpenBlockFile(crashed, path_, 0, 0), kStatusOk);
  EXPECT_EQ(crashed.inUseAtOpen_, 1u);
  ASSERT_EQ(CloseBlockFile(crashed), kStatusOk);

  // Puts the unmarked state back, so the second half starts from a file found not in use.
  WriteFileBytes(path_, twoSectors(false));
  PooledBlockFile file;
  ASSERT_EQ(OpenBlockFile(file, path_, 0, 0), kStatusOk);
  EXPECT_EQ(file.inUseAtOpen_, 0u);
  ASSERT_EQ(SetInUseMark(file, 1), 1);
  // The mark on disk is this process's own; a reopen must not take it for
  // the state the file was found in, or the file would stay marked.
  ASSERT_EQ(ReleaseOsFile(file), kStatusOk);
  OsFile* os = nullptr;
  // The reopening goes through readInUseByte, which returns early while inUseMark_ is set. Without
  // that, the 1 set by this process would be read back as the state found at opening.
  ASSERT_EQ(GetOsFile(file, &os), kStatusOk);
  EXPECT_EQ(file.inUseAtOpen_, 0u);
  EXPECT_EQ(SetInUseMark(file, 0), 0);
  EXPECT_EQ(inUseByteOnDisk(path_), 0);
}

TEST_F(FileOpeningTest, CreatedFileIsMarkedForDeletionAndGoesOnClose) {
  std::string path = folder_ + "/new.fil";
  PooledBlockFile file;
  ASSERT_EQ(CreateBlockFile(file, path, true), kStatusOk);
  EXPECT_TRUE(exists(path));
  EXPECT_EQ(file.role_, -1);
  EXPECT_EQ(file.openFlags_, 0u);
  EXPECT_TRUE(file.osFile_->writable_);
  // Set after the creation has succeeded, so a failed creation leaves it false.
  EXPECT_TRUE(file.deleteOnClose_);
  EXPECT_EQ(CloseBlockFile(file), kStatusOk);
  EXPECT_FALSE(exists(path));
}

TEST_F(FileOpeningTest, UnnamedCreationLeavesNothingUntilNamedAndThenGoesOnClose) {
  const std::string path = folder_ + "/new.fil";
  PooledBlockFile dropped;
  ASSERT_EQ(CreateUnnamedBlockFile(dropped, path), kStatusOk);
  // Holds where the temporary folder's file system can make files without a name. The fallback
  // creates the file by name, and this would then be false.
  EXPECT_TRUE(dropped.nameless_);
  EXPECT_FALSE(exists(path));
  EXPECT_EQ(CloseBlockFile(dropped), kStatusOk);
  EXPECT_FALSE(exists(path));

  PooledBlockFile file;
  ASSERT_EQ(CreateUnnamedBlockFile(file, path), kStatusOk);
  // Its OS file is never given up for another open: no name reopens it.
  EXPECT_EQ(ReleaseOsFile(file), kStatusOk);
  OsFile* os = nullptr;
  // The path is not tried: CFixOpenP refuses a file that is still nameless, since whatever the
  // path leads to would be a different file.
  EXPECT_EQ(GetOsFile(file, &os), kStatusCannotOpen);
  // The same object can be used again, because a creation first drops the old OS file and resets
  // the block state.
  ASSERT_EQ(CreateUnnamedBlockFile(file, path), kStatusOk);
  ASSERT_EQ(NameCreatedBlockFile(file, true), kStatusOk);
  EXPECT_FALSE(file.nameless_);
  EXPECT_TRUE(exists(path));
  EXPECT_TRUE(file.deleteOnClose_);

  // A file that took the name meanwhile is kept, and the creation fails.
  PooledBlockFile late;
  // The path exists now, yet this file is still nameless: its inode differs from that of the file
  // under the name.
  ASSERT_EQ(CreateUnnamedBlockFile(late, path), kStatusOk);
  EXPECT_EQ(NameCreatedBlockFile(late, true), kStatusExistsExclusive);
  // The naming failed before the flag was set, so closing late cannot delete the file that owns
  // the name.
  EXPECT_FALSE(late.deleteOnClose_);
  EXPECT_EQ(CloseBlockFile(late), kStatusOk);
  EXPECT_TRUE(exists(path));
  EXPECT_EQ(CloseBlockFile(file), kStatusOk);
  EXPECT_FALSE(exists(path));
}

TEST_F(FileOpeningTest, CreatedFilesAndFoldersAreOwnerOnlyWhateverTheUmask) {
  // With a mask of 0 the modes on disk are exactly those the code asked for. The mask belongs to
  // the whole process, so it is restored before the first ASSERT, which could leave the test
  // early; until then the results wait in made and created.
  const mode_t previous = umask(0);
  const std::string folder = folder_ + "/made/deeper";
  const int made = MakeFolderPath(folder.c_str());
  PooledBlockFile file;
  const Status created = CreateBlockFile(file, folder + "/new.fil", false);
  umask(previous);
  ASSERT_EQ(made, 0);
  ASSERT_EQ(created, kStatusOk);
  struct stat st;
  // Both levels were missing, so MakeFolderPath made both and both must be 0700.
  for (const std::string& f : {folder_ + "/made", folder}) {
    ASSERT_EQ(stat(f.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u) << f;
  }
  ASSERT_EQ(stat((folder + "/new.fil").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(CloseBlockFile(file), kStatusOk);

  // A file made without a name first gets the same mode once it is named.
  const mode_t again = umask(0);
  PooledBlockFile unnamed;
  const Status createdUnnamed = CreateUnnamedBlockFile(unnamed, folder + "/unnamed.fil");
  const Status named =
      createdUnnamed == kStatusOk ? NameCreatedBlockFile(unnamed, false) : createdUnnamed;
  umask(again);
  ASSERT_EQ(named, kStatusOk);
  ASSERT_EQ(stat((folder + "/unnamed.fil").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(CloseBlockFile(unnamed), kStatusOk);
}

TEST_F(FileOpeningTest, FailedCreationGives13AndClosingDeletesNothing) {
  PooledBlockFile inMissingFolder;
  // A missing folder counts as a failure to create (13) and not as a file that was not found (10).
  EXPECT_EQ(CreateBlockFile(inMissingFolder, folder_ + "/no/new.fil", true), kStatusCannotCreate);

  std::unique_ptr<ForkedChild> owner = holdInChild(OpenOsFileExisting);
  ASSERT_NE(owner, nullptr);
  PooledBlockFile file;
  // path_ exists already and creation would open it as it is; the child's hold makes that fail.
  // The request to delete on close must then have no effect, or the close below would remove the
  // child's file.
  EXPECT_EQ(CreateBlockFile(file, path_, true), kStatusCannotCreate);
  EXPECT_FALSE(file.deleteOnClose_);
  (void)CloseBlockFile(file);
  EXPECT_TRUE(exists(path_)) << "another process's file was deleted";
}

TEST_F(FileOpeningTest, OpenFilesAreFoundByTheFileTheyAreNotByName) {
  PooledBlockFile file;
  ASSERT_EQ(OpenBlockFile(file, path_, 0, 0), kStatusOk);
  std::string linkedFolder = folder_ + "/alias";
  // The link lies in folder_ and points back to it, so alias/data.fil leads to the same inode as
  // data.fil.
  ASSERT_EQ(symlink(folder_.c_str(), linkedFolder.c_str()), 0);
  EXPECT_EQ(FindOpenBlockFile(linkedFolder + "/data.fil"), &file);
  EXPECT_EQ(FindOpenBlockFile(folder_ + "/./alias/./data.fil"), &file);
  // Names are case-sensitive: DATA.fil is another file, open or missing.
  EXPECT_EQ(FindOpenBlockFile(folder_ + "/DATA.fil"), nullptr);
  // Before this line the other name led to no file; now it leads to one with an inode of its own.
  // Both cases must miss.
  WriteFileBytes(folder_ + "/DATA.fil", twoSectors(false));
  EXPECT_EQ(FindOpenBlockFile(folder_ + "/DATA.fil"), nullptr);
  // A closed OS file is found by its name.
  ASSERT_EQ(ReleaseOsFile(file), kStatusOk);
  EXPECT_EQ(FindOpenBlockFile(linkedFolder + "/data.fil"), &file);
}

// A status read that fails for another reason than a missing file (EIO)
// leaves the open file findable by its name; another name stays another file.
TEST_F(FileOpeningTest, OpenFilesAreFoundWhenTheirStatusCannotBeRead) {
  // One combination of failing status reads, the name looked up, and whether the open file must be
  // found under it.
  struct Row {
    const char* label;
    bool openFileFails;  // fstat of the open file
    bool nameFails;      // stat of the names
    const char* name;
    bool found;
  };
  const Row rows[] = {
      {"open file unreadable, found by its name", true, false, "/data.fil", true},
      {"name unreadable, found by its path", false, true, "/data.fil", true},
      {"name unreadable through a linked folder", false, true, "/alias/data.fil", true},
      {"both unreadable", true, true, "/./data.fil", true},
      {"another name unreadable", false, true, "/other.fil", false},
      {"another name, open file unreadable", true, false, "/other.fil", false},
  };
  // It has to exist, so that the rows with another name test a real second file and not a missing
  // one.
  WriteFileBytes(folder_ + "/other.fil", twoSectors(false));
  ASSERT_EQ(symlink(folder_.c_str(), (folder_ + "/alias").c_str()), 0);
  PooledBlockFile file;
  ASSERT_EQ(OpenBlockFile(file, path_, 0, 0), kStatusOk);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    // Declared inside the loop, so the faults of one row are lifted before the next row starts.
    std::unique_ptr<ScopedCallFault> fileFault, nameFault;
    if (row.openFileFails) fileFault = std::make_unique<ScopedCallFault>(OsCall::kFileStat, 1);
    if (row.nameFails) nameFault = std::make_unique<ScopedCallFault>(OsCall::kStat, 1);
    EXPECT_EQ(FindOpenBlockFile(folder_ + row.name), row.found ? &file : nullptr);
    if (fileFault) {
      // Shows that the lookup did run into the failing call; otherwise the row could pass without
      // testing the failure.
      EXPECT_GT(fileFault->callsSeen(), 0);
    }
    if (nameFault) {
      EXPECT_GT(nameFault->callsSeen(), 0);
    }
  }
}

}  // namespace
}  // namespace norvane
