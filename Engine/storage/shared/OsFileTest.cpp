/*
 * Exercises the OS file routines against real files in a temporary folder and checks results three
 * ways: the object's fields, errno with the OS error, and the file as seen by path through stat
 * and a plain stream. Disk failures are produced by a ScopedWriteFault, whose scope bounds the
 * writes it hits. The log sink and the write recorder are plain functions, so what they collect
 * lives in file-level vectors that a test clears before use. Closing frees the object, so fields
 * are read before the close and the disk after it.
 */
#include "Engine/storage/shared/OsFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Engine/storage/shared/EngineLogSink.h"
#include "Engine/storage/shared/FileShare.h"
#include "Engine/storage/shared/HandlePoolTestSupport.h"
#include "Engine/storage/shared/OsError.h"
#include "Engine/storage/shared/OsFileFaults.h"
#include "Platform/core/ForkedChildForTests.h"
#include "Platform/testing/TestEnvironment.h"

namespace norvane {
namespace {

// A file that cannot be examined gives UINT64_MAX, which keeps a missing file apart from an empty
// one, whose size is 0.
uint64_t sizeOnDisk(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? static_cast<uint64_t>(st.st_size) : UINT64_MAX;
}

// A file that cannot be opened reads as an empty string.
std::string readOsFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

using testing_support::WriteFileBytes;

// path_ is built from folder_, so folder_ must stay declared first: members are initialised in
// declaration order.
class OsFileTest : public ::testing::Test {
 protected:
  std::string folder_ = testing_env::makeTempFolder("osfile");
  std::string path_ = folder_ + "/data.fil";
};

TEST_F(OsFileTest, CloseCutsThePhysicalLengthBackToTheLogicalOne) {
  OsFile* file = OpenOsFileReadWrite(path_.c_str(), true);
  ASSERT_NE(file, nullptr);
  ASSERT_EQ(OsFile::setLength(file, 4096), 1);
  EXPECT_EQ(file->physicalLength_, 4096u);
  EXPECT_EQ(sizeOnDisk(path_), 4096u);
  // Lowered directly, without setLength, so the disk still holds 4096 bytes and the cut to 1000
  // can only come from close.
  file->logicalLength_ = 1000;
  EXPECT_EQ(OsFile::close(file), 0);
  EXPECT_EQ(sizeOnDisk(path_), 1000u);
}

TEST_F(OsFileTest, PositionedTransfersMoveThePositionAndReadStopsAtTheEnd) {
  OsFile* file = OpenOsFileReadWrite(path_.c_str(), true);
  ASSERT_NE(file, nullptr);
  // A 32-bit offset ends at 4294967295, so a position cut to 32 bits would land the write near the
  // start of the file and the read-back would differ.
  file->position_ = 5000000000ull;  // beyond 32 bits
  ASSERT_EQ(FileWriteAt(file, "abcdef", 6), 6);
  EXPECT_EQ(file->position_, 5000000006ull);
  EXPECT_EQ(file->physicalLength_, 5000000006ull);
  file->position_ = 5000000002ull;
  char got[16] = {};
  // The read starts 2 bytes into the 6 written, so 4 of the 16 bytes asked for are there. The
  // zeroed array supplies the terminator that the string comparison needs.
  EXPECT_EQ(FileReadAt(file, got, sizeof got), 4);
  EXPECT_STREQ(got, "cdef");
  EXPECT_EQ(file->position_, 5000000006ull);
  // With a logical length of 0 the close cuts away everything, including the 5 GB gap before the
  // written bytes.
  file->logicalLength_ = 0;
  EXPECT_EQ(OsFile::close(file), 0);
  EXPECT_EQ(sizeOnDisk(path_), 0u);
}

TEST_F(OsFileTest, LengthsAreReadAtOpenAndTheFileIsListedWhileOpen) {
  WriteFileBytes(path_, std::string(300, 'x'));
  OsFile* file = OpenOsFileExisting(path_.c_str());
  ASSERT_NE(file, nullptr);
  EXPECT_TRUE(file->writable_);
  EXPECT_EQ(file->logicalLength_, 300u);
  EXPECT_EQ(file->physicalLength_, 300u);
  EXPECT_EQ(OsFile::listHead(), file);
  OsFile* second = OpenOsFileReadWrite((folder_ + "/other").c_str(), false);
  ASSERT_NE(second, nullptr);
  // The list is newest first: the second file becomes the head and points to the first, and
  // closing it makes the first the head again.
  EXPECT_EQ(OsFile::listHead(), second);
  EXPECT_EQ(second->next_, file);
  EXPECT_EQ(OsFile::close(second), 0);
  EXPECT_EQ(OsFile::listHead(), file);
  EXPECT_EQ(OsFile::close(file), 0);
  EXPECT_EQ(OsFile::close(nullptr), -1);
  EXPECT_EQ(errno, EBADF);
  EXPECT_EQ(OsFile::check(nullptr), -1);
}

TEST_F(OsFileTest, MissingFilesAndFoldersAreNotOpened) {
  EXPECT_EQ(OpenOsFileExisting(path_.c_str()), nullptr);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_EQ(OsLastError(), kOsErrorFileNotFound);
  // Opening a folder for reading succeeds at the level of open(2), so the EACCES expected here has
  // to come from the check for a regular file.
  EXPECT_EQ(OpenOsFileReadOnly(folder_.c_str()), nullptr);
  EXPECT_EQ(errno, EACCES);
  WriteFileBytes(path_, "x");
  EXPECT_EQ(OpenOsFileReadWrite(path_.c_str(), true), nullptr);
  EXPECT_EQ(errno, EEXIST);
}

TEST_F(OsFileTest, UtfMarkedNameOpensTheFileItSpells) {
  // The two escaped bytes are one UTF-8 letter. The r that follows is no hex digit, so it ends the
  // escape.
  std::string name = folder_ + "/K\xC3\xA4rtchen.fil";
  WriteFileBytes(name, "card");
  // The file was created under the name without the mark, so this open succeeds only if the three
  // mark bytes are dropped.
  OsFile* file = OpenOsFileReadOnly(("\xEF\xBB\xBF" + name).c_str());
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->logicalLength_, 4u);
  EXPECT_FALSE(file->writable_);
  EXPECT_EQ(OsFile::close(file), 0);
}

TEST_F(OsFileTest, WriterWithoutSharingRefusesWritersAndReaders) {
  OsFile* writer = OpenOsFileReadWrite(path_.c_str(), false);
  ASSERT_NE(writer, nullptr);
  EXPECT_EQ(OpenOsFileReadWrite(path_.c_str(), false), nullptr);
  EXPECT_EQ(errno, EACCES);
  EXPECT_EQ(OsLastError(), kOsErrorSharingViolation);
  EXPECT_EQ(OpenOsFileReadOnly(path_.c_str()), nullptr);
  EXPECT_EQ(OsLastError(), kOsErrorSharingViolation);
  EXPECT_EQ(OsFile::close(writer), 0);
  OsFile* again = OpenOsFileExisting(path_.c_str());
  ASSERT_NE(again, nullptr) << "the marks went with the first close";
  EXPECT_EQ(OsFile::close(again), 0);
}

// Sharing is judged in both directions: the new open must be allowed by the holder, and must
// itself allow what the holder does. The two readers pass because the writer shares reading and
// they share writing.
TEST_F(OsFileTest, WriterSharingReadsRefusesWritersButNotReaders) {
  OsFile* writer =
      OpenOsFile(path_.c_str(), kOsAccessReadWrite, kOsShareRead, OsCreation::kOpenAlways, 0);
  ASSERT_NE(writer, nullptr);
  OsFile* reader =
      OpenOsFile(path_.c_str(), kOsAccessRead, kOsShareReadWrite, OsCreation::kOpenExisting, 0);
  EXPECT_NE(reader, nullptr);
  OsFile* secondReader =
      OpenOsFile(path_.c_str(), kOsAccessRead, kOsShareReadWrite, OsCreation::kOpenExisting, 0);
  EXPECT_NE(secondReader, nullptr);
  // A reader that will not share writing cannot join a writer.
  EXPECT_EQ(OpenOsFileReadOnly(path_.c_str()), nullptr);
  // This one offers to share reading only, and the holder does not share writing either, so it is
  // refused on both counts.
  EXPECT_EQ(OpenOsFile(path_.c_str(), kOsAccessReadWrite, kOsShareRead, OsCreation::kOpenAlways, 0),
            nullptr);
  EXPECT_EQ(errno, EACCES);
  OsFile::close(secondReader);
  OsFile::close(reader);
  OsFile::close(writer);
}

TEST_F(OsFileTest, ReaderRefusingWritersKeepsWritersOut) {
  WriteFileBytes(path_, "x");
  OsFile* reader = OpenOsFileReadOnly(path_.c_str());
  ASSERT_NE(reader, nullptr);
  EXPECT_EQ(OpenOsFileExisting(path_.c_str()), nullptr);
  EXPECT_EQ(OsLastError(), kOsErrorSharingViolation);
  OsFile::close(reader);
}

TEST_F(OsFileTest, RefusedOpenLeavesTheContentsAlone) {
  WriteFileBytes(path_, "keep me");
  OsFile* holder = OpenOsFileExisting(path_.c_str());
  ASSERT_NE(holder, nullptr);
  // kCreateAlways empties an existing file, so emptying before the share mode is granted would
  // lose the contents even though the open is refused.
  EXPECT_EQ(
      OpenOsFile(path_.c_str(), kOsAccessReadWrite, kOsShareNone, OsCreation::kCreateAlways, 0),
      nullptr);
  OsFile::close(holder);
  EXPECT_EQ(readOsFile(path_), "keep me");
}

TEST_F(OsFileTest, AnotherProcessIsRefusedWhileTheFileIsHeld) {
  OsFile* writer = OpenOsFileReadWrite(path_.c_str(), false);
  ASSERT_NE(writer, nullptr);
  // A fresh open in another process is another open file description.
  platform::testing::ForkedChild child([this](platform::testing::ForkedChild&) {
    OsFile* second = OpenOsFileExisting(path_.c_str());
    return second == nullptr && errno == EACCES ? 0 : 1;
  });
  EXPECT_EQ(child.waitForExit(), 0);
  OsFile::close(writer);
}

TEST_F(OsFileTest, FullDiskFailsTheWriteAndMovesNothing) {
  OsFile* file = OpenOsFileReadWrite(path_.c_str(), true);
  ASSERT_NE(file, nullptr);
  struct Case {
    const char* name;
    int64_t shortBytes;
  } cases[] = {{"refused outright", -1}, {"written in part", 3}};
  // Each round builds a new fault, which restarts the count, so the first write of the round is
  // the one that fails. In the second case 3 of the 10 bytes reach the disk, yet the answer must
  // be -1 and the position must stay at 0.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    file->position_ = 0;
    ScopedWriteFault fault(1, ENOSPC, c.shortBytes);
    EXPECT_EQ(FileWriteAt(file, "0123456789", 10), -1);
    EXPECT_EQ(errno, ENOSPC);
    EXPECT_EQ(OsLastError(), kOsErrorDiskFull);
    EXPECT_EQ(file->position_, 0u);
  }
  {
    // The first write passes and the second fails. A count of 2 also shows that the failed write
    // was not tried again.
    ScopedWriteFault fault(2);
    EXPECT_EQ(FileWriteAt(file, "ab", 2), 2);
    EXPECT_EQ(FileWriteAt(file, "cd", 2), -1);
    EXPECT_EQ(fault.writesSeen(), 2);
  }
  // The fault ended with its block, so the same write now succeeds from the position that the
  // failure left unchanged.
  EXPECT_EQ(FileWriteAt(file, "cd", 2), 2);
  OsFile::close(file);
}

TEST_F(OsFileTest, TempFileHasNoNameAndIsWritable) {
  OsFile* file = CreateTempOsFile();
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(FileWriteAt(file, "tmp", 3), 3);
  struct stat st;
  ASSERT_EQ(fstat(file->handle_, &st), 0);
  // No links means that no folder entry names the file, so its space is freed once the last
  // descriptor closes.
  EXPECT_EQ(st.st_nlink, 0u);
  EXPECT_EQ(OsFile::close(file), 0);
}

TEST_F(OsFileTest, UnnamedFileGetsItsNameWithItsContentsAndNeverReplacesAFile) {
  OsFile* file = CreateUnnamedOsFile(path_.c_str());
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(FileWriteAt(file, "new", 3), 3);
  file->logicalLength_ = 3;  // what the block layer keeps at the close
  EXPECT_EQ(sizeOnDisk(path_), UINT64_MAX) << "named before its contents were written";
  ASSERT_EQ(NameOsFile(file, path_.c_str()), 0);
  EXPECT_EQ(readOsFile(path_), "new");
  // Held without sharing under its name.
  EXPECT_EQ(OpenOsFileExisting(path_.c_str()), nullptr);
  EXPECT_EQ(OsFile::close(file), 0);

  OsFile* second = CreateUnnamedOsFile(path_.c_str());
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(FileWriteAt(second, "other", 5), 5);
  // The name is taken by the first file, so naming must fail with EEXIST and leave that file's
  // contents as they were; the second file then closes without ever having a name.
  EXPECT_EQ(NameOsFile(second, path_.c_str()), -1);
  EXPECT_EQ(errno, EEXIST);
  EXPECT_EQ(OsFile::close(second), 0);
  EXPECT_EQ(readOsFile(path_), "new");

  EXPECT_EQ(CreateUnnamedOsFile((folder_ + "/missing/x.fil").c_str()), nullptr);
  EXPECT_EQ(errno, ENOENT);
}

TEST_F(OsFileTest, TimesAreSetAndRead) {
  OsFile* file = OpenOsFileReadWrite(path_.c_str(), true);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(OsFile::setTimes(file, 1234567890), 0);
  EXPECT_EQ(OsFile::modifiedTime(file), 1234567890);
  EXPECT_EQ(OsFile::flush(file), 0);
  OsFile::close(file);
  EXPECT_EQ(SetFileTimesByPath(path_.c_str(), 987654321), 0);
  EXPECT_EQ(FileTimeOfPath(path_.c_str()), 987654321);
  EXPECT_EQ(FileTimeOfPath((folder_ + "/missing").c_str()), 0);
}

std::vector<std::string> logLines;
// The sink receives a format and its arguments rather than a finished line, so the text is built
// here and prefixed with the low mask, as in "128 CreateFile(...)".
void collectOsFileLine(uint32_t lowMask, uint32_t, const char* format, va_list args) {
  char line[512];
  std::vsnprintf(line, sizeof line, format, args);
  logLines.push_back(std::to_string(lowMask) + " " + line);
}

TEST_F(OsFileTest, FlushesAndFailedOpensAreLogged) {
  logLines.clear();
  SetEngineLogSink(collectOsFileLine);
  OsFile* file = OpenOsFileReadWrite(path_.c_str(), true);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(OsFile::flush(file), 0);
  OsFile::close(file);
  EXPECT_EQ(OpenOsFileExisting((folder_ + "/none").c_str()), nullptr);
  SetEngineLogSink(nullptr);
  // The flush gives two lines and the failed open one, so the successful open and the close must
  // log nothing.
  ASSERT_EQ(logLines.size(), 3u);
  EXPECT_EQ(logLines[0].rfind("1 Flushing ", 0), 0u) << logLines[0];
  EXPECT_EQ(logLines[1].rfind("1 Flushed ", 0), 0u) << logLines[1];
  // The numbers after the path follow the argument order of OpenOsFile, so the second 3 is
  // OsCreation::kOpenExisting.
  EXPECT_EQ(logLines[2], "128 CreateFile(" + folder_ + "/none,3,0,3,1)=2");
}

TEST_F(OsFileTest, GrowthThatCannotBeReservedFailsAndChangesNothing) {
  OsFile* file = OpenOsFileReadWrite(path_.c_str(), true);
  ASSERT_NE(file, nullptr);
  ASSERT_EQ(OsFile::setLength(file, 4096), 1);
  // 2^60 bytes is far more than the disk can reserve. The answer is 0, and both lengths and the
  // file must keep the 4096 set before.
  EXPECT_EQ(OsFile::setLength(file, uint64_t{1} << 60), 0);
  EXPECT_EQ(file->physicalLength_, 4096u);
  EXPECT_EQ(file->logicalLength_, 4096u);
  EXPECT_EQ(sizeOnDisk(path_), 4096u);
  OsFile::close(file);
}

std::vector<size_t> pieces;
// Notes the size of each write and still performs it, so the pieces and the resulting contents can
// both be checked.
ssize_t recordingWrite(int fd, const void* data, size_t count, off_t offset) {
  pieces.push_back(count);
  return pwrite(fd, data, count, offset);
}

TEST_F(OsFileTest, WipeWritesWholeBuffersAndACutLastPieceThenCloses) {
  WriteFileBytes(path_, std::string(100000, 'd'));
  OsFile* file = OpenOsFileExisting(path_.c_str());
  ASSERT_NE(file, nullptr);
  std::vector<char> buffer(65536);
  pieces.clear();
  OsWriteFunction previous = SetOsWriteFunction(recordingWrite);
  int rc = OsFile::wipe(file, buffer.data(), static_cast<uint32_t>(buffer.size()));
  SetOsWriteFunction(previous);
  EXPECT_EQ(rc, 0);
  // 100000 bytes in pieces of 65536 leave 100000 - 65536 = 34464 for the last one.
  EXPECT_EQ(pieces, (std::vector<size_t>{65536, 34464}));
  EXPECT_EQ(readOsFile(path_), std::string(100000, 'w'));
  EXPECT_NE(OsFile::listHead(), file);
}

TEST_F(OsFileTest, WipeGoesOnAfterAFailedPiece) {
  WriteFileBytes(path_, std::string(10, 'd'));
  OsFile* file = OpenOsFileExisting(path_.c_str());
  ASSERT_NE(file, nullptr);
  char buffer[4];
  {
    ScopedWriteFault fault(1, EIO);
    // Ten bytes in pieces of 4 make writes of 4, 4 and 2. All three fail, yet the answer is 0,
    // because it reports the close and not the writes.
    EXPECT_EQ(OsFile::wipe(file, buffer, sizeof buffer), 0);
    EXPECT_EQ(fault.writesSeen(), 3);
  }
  WriteFileBytes(path_, "");
  file = OpenOsFileExisting(path_.c_str());
  ASSERT_NE(file, nullptr);
  // An empty file has no piece to write, so the wipe comes down to the close.
  EXPECT_EQ(OsFile::wipe(file, buffer, sizeof buffer), 0);
}

}  // namespace
}  // namespace norvane
