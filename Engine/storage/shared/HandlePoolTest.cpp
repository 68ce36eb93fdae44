/*
 * Checks which OS file the pool gives up and that the file given up reopens on its next use. The
 * parameterized cases set lastUse_ by hand and watch which osFile_ becomes null, and another test
 * covers a database with an image file. The last two tests really run out of descriptors, so they
 * do it in a forked child, where the lowered limit and the filler descriptors end with that
 * process. PoolFiles supplies the files and, when destroyed, takes them out of the shared list, so
 * one test's files do not become candidates in the next.
 */
#include "Engine/storage/shared/HandlePool.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Engine/storage/shared/FileOpening.h"
#include "Engine/storage/shared/HandlePoolTestSupport.h"
#include "Engine/storage/shared/ImageFile.h"
#include "Engine/storage/shared/OsFile.h"
#include "Platform/core/ForkedChildForTests.h"
#include "Platform/testing/TestEnvironment.h"

namespace norvane {
namespace {

using platform::testing::ForkedChild;
using testing_support::LogCollector;
using testing_support::WriteFileBytes;

// Files 0..n-1 of one folder, each two sectors whose bytes are its number.
class PoolFiles {
 public:
  explicit PoolFiles(int n) : folder_(testing_env::makeTempFolder("pool")) {
    // Made last to first: file 0 is the newest, at the head of the list.
    files_.resize(n);
    for (int i = n - 1; i >= 0; --i) {
      // File 2 holds 512 times 'c', so the first byte read tells which file answered.
      WriteFileBytes(path(i), std::string(512, static_cast<char>('a' + i)));
      files_[i] = std::make_unique<PooledBlockFile>();
    }
  }
  std::string path(int i) const { return folder_ + "/f" + std::to_string(i) + ".fil"; }
  PooledBlockFile& operator[](int i) { return *files_[i]; }
  Status open(int i) { return OpenBlockFile(*files_[i], path(i), 0, 0); }

 private:
  std::string folder_;
  // The pool's list links these objects by address, so each is allocated on its own and stays put
  // whatever the vector does.
  std::vector<std::unique_ptr<PooledBlockFile>> files_;
};

// Reads sector 0 of the file; its first byte, or -1 on failure.
int firstByte(PooledBlockFile& file) {
  uint8_t sector[256];
  uint32_t remaining = 0;
  if (ReadSectors(file, 0, sector, 1, &remaining) != kStatusOk) return -1;
  return sector[0];
}

// Cannot be -1 or another small negative number, because a negative age is a real case: a stamp
// ahead of the clock.
constexpr int kClosed = INT32_MIN;

struct AgeCase {
  const char* name;
  std::vector<int> ages;  // per file in list order; kClosed: OS file closed
  int closed;             // the file whose OS file goes, -1 for none
};

class FreeOneHandleChoice : public ::testing::TestWithParam<AgeCase> {};

TEST_P(FreeOneHandleChoice, ClosesTheLeastRecentlyUsedOpenFile) {
  const AgeCase& c = GetParam();
  int n = static_cast<int>(c.ages.size());
  PoolFiles files(n);
  for (int i = 0; i < n; ++i) ASSERT_EQ(files.open(i), kStatusOk);
  // Taking a stamp advances the clock by one, so nothing between here and FreeOneHandle may take
  // another. One extra stamp would turn the ages {0, -5, 0} into {1, -4, 1}, and file 0 would be
  // closed where none should be.
  uint32_t now = UseClockStamp() + 1;  // the stamp FreeOneHandle takes
  for (int i = 0; i < n; ++i) {
    if (c.ages[i] == kClosed) {
      ASSERT_EQ(ReleaseOsFile(files[i]), kStatusOk);
    } else {
      // With now at 100, age 7 stores 93 and age -5 stores 105; FreeOneHandle subtracts these from
      // 100 and gets 7 and -5 back.
      files[i].lastUse_ = now - static_cast<uint32_t>(c.ages[i]);  // -5: 5 ahead
    }
  }
  LogCollector log;
  EXPECT_EQ(FreeOneHandle(), c.closed >= 0 ? 1 : 0);
  for (int i = 0; i < n; ++i) {
    bool open = files[i].osFile_ != nullptr;
    // Checks the files passed over too: those closed beforehand stay closed, and the rest stay
    // open. With c.closed at -1 the second condition holds for every file.
    EXPECT_EQ(open, c.ages[i] != kClosed && i != c.closed) << "file " << i;
  }
  if (c.closed >= 0) {
    EXPECT_EQ(log.count("FreeOneHandle: closing \"" + files.path(c.closed) + "\""), 1);
    EXPECT_EQ(firstByte(files[c.closed]), 'a' + c.closed) << "reopens on its next read";
  }
}

// List order equals index order because file 0 is made last. In {4, 6, 6} file 1 raises the oldest
// age to 6 and file 2 does not exceed it, so file 1 goes. In {0, -5, 0} no age is above 0, so
// nothing is closed.
INSTANTIATE_TEST_SUITE_P(HandlePool, FreeOneHandleChoice,
                         ::testing::Values(AgeCase{"OldestStamp", {7, 3, 5}, 0},
                                           AgeCase{"OldestIsLastInList", {3, 5, 7}, 2},
                                           AgeCase{"EqualAgesFirstInListWins", {4, 6, 6}, 1},
                                           AgeCase{"ClosedFilesAreSkipped", {kClosed, 2, 1}, 1},
                                           AgeCase{"StampAheadOfTheClockIsNoAge", {0, -5, 0}, -1},
                                           AgeCase{"NoneOpen", {kClosed, kClosed}, -1}),
                         [](const ::testing::TestParamInfo<AgeCase>& info) {
                           return info.param.name;
                         });

TEST(HandlePool, ClosesTheImageFileOfTheLeastRecentlyUsedDatabaseFirst) {
  PoolFiles files(2);
  ASSERT_EQ(files.open(0), kStatusOk);
  ASSERT_EQ(files.open(1), kStatusOk);
  // Takes one use of the image file, which the test must give back itself, since the
  // PooledBlockFile destructor does not.
  files[0].imageFile_ = ZorvOpenOrCreateFIM(files.path(0));
  ASSERT_NE(files[0].imageFile_, nullptr);
  ASSERT_NE(ImageFileOs(files[0].imageFile_), nullptr);
  (void)firstByte(files[1]);  // file 0 is now the least recently used
  LogCollector log;
  EXPECT_EQ(FreeOneHandle(), 1);
  EXPECT_EQ(log.count("FreeOneHandle: closing FIM of \"" + files.path(0) + "\""), 1);
  // Reads the field directly, because ImageFileOs would open the image's OS file again, as the
  // check near the end of this test shows.
  EXPECT_EQ(files[0].imageFile_->osFile_, nullptr);
  EXPECT_NE(files[0].osFile_, nullptr);
  // With the image file closed already, the database's own file goes next.
  EXPECT_EQ(FreeOneHandle(), 1);
  EXPECT_EQ(files[0].osFile_, nullptr);
  EXPECT_NE(ImageFileOs(files[0].imageFile_), nullptr);
  ReleaseImageFile(files[0].imageFile_);
  files[0].imageFile_ = nullptr;
}

// In a forked child: the checks below end the child with the failing line.
#define CHILD_CHECK(condition)                                                           \
  do {                                                                                   \
    if (!(condition)) {                                                                  \
      std::fprintf(stderr, "child check failed at line %d: %s\n", __LINE__, #condition); \
      return 1;                                                                          \
    }                                                                                    \
  } while (0)

// Lowers the descriptor limit and fills every free descriptor but `spare`.
// The filler descriptors stay open for the child's life.
bool leaveOnlySpareDescriptors(int spare) {
  int highest = 0;
  if (DIR* dir = opendir("/proc/self/fd")) {
    while (dirent* entry = readdir(dir)) highest = std::max(highest, std::atoi(entry->d_name));
    closedir(dir);
  }
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return false;
  // The limit is one above the highest descriptor number allowed. With 9 as the highest in use it
  // becomes 25, so 10 to 24 are free and the filling loop below stays short.
  limit.rlim_cur = static_cast<rlim_t>(highest) + 16;
  if (setrlimit(RLIMIT_NOFILE, &limit) != 0) return false;
  std::vector<int> fillers;
  for (int fd; (fd = open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) fillers.push_back(fd);
  // errno still comes from the open that ended the loop. Only EMFILE proves that the process limit
  // was reached; any other error would leave the number of free descriptors unknown.
  if (errno != EMFILE || static_cast<int>(fillers.size()) < spare) return false;
  for (int i = 0; i < spare; ++i) {
    close(fillers.back());
    fillers.pop_back();
  }
  return true;
}

TEST(HandlePool, OneMoreFileThanTheLimitClosesTheLeastRecentlyUsedAndItReopens) {
  PoolFiles files(4);
  // A gtest failure inside the child would not reach the parent's results, so the child reports
  // through its return value, which the parent compares with 0.
  ForkedChild child([&files](ForkedChild&) {
    CHILD_CHECK(leaveOnlySpareDescriptors(3));
    for (int i = 0; i < 3; ++i) CHILD_CHECK(files.open(i) == kStatusOk);
    // Opening took all three spare descriptors. These reads give files 1 and 2 newer stamps,
    // leaving file 0 unused for longest.
    CHILD_CHECK(firstByte(files[1]) == 'b' && firstByte(files[2]) == 'c');
    LogCollector log;
    // File 0 is the least recently used: it gives up its descriptor.
    CHILD_CHECK(files.open(3) == kStatusOk);
    CHILD_CHECK(log.count("Cannot open \"" + files.path(3) + "\": too many handles") == 1);
    CHILD_CHECK(log.count("FreeOneHandle: closing \"" + files.path(0) + "\"") == 1);
    CHILD_CHECK(log.count("Trying to open again.") == 1);
    CHILD_CHECK(files[0].osFile_ == nullptr && files[3].osFile_ != nullptr);
    // Its next read reopens it, and now file 1 is the one to go.
    CHILD_CHECK(firstByte(files[0]) == 'a');
    // File 1 was last used before file 2 and file 3, so it makes room for file 0. The retry count
    // is a running total for this log, hence 2 below.
    CHILD_CHECK(log.count("FreeOneHandle: closing \"" + files.path(1) + "\"") == 1);
    CHILD_CHECK(log.count("Trying to open again.") == 2);
    CHILD_CHECK(files[1].osFile_ == nullptr);
    // File 3 is still open and needs no descriptor. File 1 has to reopen, and file 2, not used
    // since its first read, is now the oldest and makes room.
    CHILD_CHECK(firstByte(files[3]) == 'd' && firstByte(files[1]) == 'b');

    // A new file takes a descriptor the same way.
    PooledBlockFile created;
    std::string path = files.path(0) + ".new";
    CHILD_CHECK(CreateBlockFile(created, path, true) == kStatusOk);
    // Creating has its own refusal and retry messages, so these counts start from zero despite the
    // earlier opens.
    CHILD_CHECK(log.count("Cannot create \"" + path + "\": too many handles") == 1);
    CHILD_CHECK(log.count("Trying to create again.") == 1);
    CHILD_CHECK(CloseBlockFile(created) == kStatusOk);
    return 0;
  });
  EXPECT_EQ(child.waitForExit(), 0);
}

TEST(HandlePool, WithNoOpenFileToCloseTheOpenFailsWith11) {
  PoolFiles files(2);
  ForkedChild child([&files](ForkedChild&) {
    CHILD_CHECK(files.open(0) == kStatusOk);
    // File 0 stays in the list without an OS file, so FreeOneHandle passes over it and returns 0.
    // Releasing it before the descriptors are filled matters, as its descriptor would otherwise be
    // left over for file 1.
    CHILD_CHECK(ReleaseOsFile(files[0]) == kStatusOk);
    CHILD_CHECK(leaveOnlySpareDescriptors(0));
    LogCollector log;
    CHILD_CHECK(files.open(1) == kStatusCannotOpen);
    CHILD_CHECK(log.count("Cannot open \"" + files.path(1) + "\": too many handles") == 1);
    CHILD_CHECK(log.count("CFixOpenP(\"" + files.path(1) + "\"): error EMFILE") == 1);
    // No retry is logged because no descriptor was freed, so the first EMFILE is final.
    CHILD_CHECK(log.count("Trying to open again.") == 0);
    // A file opened earlier fails the same way: its read must reopen the OS file, and there is
    // still nothing to close.
    CHILD_CHECK(firstByte(files[0]) == -1);
    PooledBlockFile created;
    CHILD_CHECK(CreateBlockFile(created, files.path(0) + ".new", false) == kStatusCannotOpen);
    return 0;
  });
  EXPECT_EQ(child.waitForExit(), 0);
}

}  // namespace
}  // namespace norvane
