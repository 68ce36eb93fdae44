// A new database or format file whose writer dies part-way, the way a
// crash test cuts a process's writes: a child process creates the file and
// saves two runs of items with a flush after each, and is killed before
// its (N+1)-th write, for every N from 0 to the end of the run. After each
// cut the file was either never named (the creation had not finished) or
// it opens; it is marked in use unless the cut fell where everything
// written had been flushed; every item flushed before the cut reads back
// whole, and no item reads back other than as it was saved.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "Engine/storage/DataFileTestSupport.h"
#include "Engine/storage/FmtFile.h"
#include "Engine/storage/shared/OsFileFaults.h"
#include "Engine/storage/shared/PageCache.h"
#include "Engine/storage/shared/SlotItems.h"
#include "Platform/testing/TestEnvironment.h"

namespace norvane {
namespace {

enum class Kind { kDatabase, kFormatFile };

constexpr int kFirstRun = 30;
// More sectors than the page cache holds: the cache writes some of these
// items before the flush does.
constexpr int kSecondRun = 420;
constexpr int kItems = kFirstRun + kSecondRun;
constexpr uint32_t kItemBytes = 200;
constexpr uint8_t kDatabaseVersion = 4;

std::vector<uint8_t> ItemOf(int i) {
  std::vector<uint8_t> item(kItemBytes, static_cast<uint8_t>(i * 7 + 1));
  std::memcpy(item.data(), &i, sizeof i);
  return item;
}

// What the reference run reports: the writes made when the name appeared,
// when the creation was complete, after each flush, and each item's slot.
struct WriterRun {
  int named = -1;
  int created = 0;
  int firstFlush = 0;
  int end = 0;
  int slots[kItems] = {};
};

// The child's write counter. cutAfter < 0: no cut.
int writesDone = 0;
int cutAfter = -1;
const char* watchedPath = nullptr;
int* namedAt = nullptr;

ssize_t cuttingWrite(int fd, const void* data, size_t count, off_t offset) {
  if (writesDone == cutAfter) raise(SIGKILL);
  struct stat st;
  if (namedAt != nullptr && *namedAt < 0 && stat(watchedPath, &st) == 0) *namedAt = writesDone;
  ++writesDone;
  return pwrite(fd, data, count, offset);
}

// A cut stands for a process that dies, whose writes the system keeps:
// syncs matter only to a machine that stops. The files live in memory
// where there is a memory file system, so that the hundreds of runs do not
// wait for the disk.
std::string crashFolder() {
  std::string pattern = "/dev/shm/norvane-crash-XXXXXX";
  if (::mkdtemp(pattern.data()) != nullptr) return pattern;
  return testing_env::makeTempFolder();
}

bool exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// Creates the file as the engine does for a client and saves the runs;
// never returns. Exit code 0 when everything succeeded.
[[noreturn]] void RunWriter(Kind kind, const std::string& path, int cut, int reportFd) {
  WriterRun run;
  cutAfter = cut;
  watchedPath = path.c_str();
  namedAt = reportFd >= 0 ? &run.named : nullptr;
  SetOsWriteFunction(cuttingWrite);
  DataFile* f = nullptr;
  FmtFile* format = nullptr;
  if (kind == Kind::kDatabase) {
    if (OpenDataFile(&f, path.c_str(), kRoleDatabase, kOpenCreate | (1u << kOpenLayoutShift),
                     nullptr, 0, nullptr, nullptr, kStatusOk) != kStatusOk) {
      _exit(10);
    }
    // What the conversation does with a database its opening created.
    f->deleteOnClose_ = false;
    f->fileFlags_ &= ~kFileCreatedByOpening;
    f->header_.version = kDatabaseVersion;
    f->header_.headerDirty = true;
    if (EnsureSlotEntries(*f, FirstRecordSlot(kDatabaseVersion) - 1) != kStatusOk) _exit(11);
    if (DataFile::writeThrough(f) != kStatusOk) _exit(12);
  } else {
    if (OpenFormatFile(&format, path.c_str(), kOpenCreate, false) != kStatusOk) _exit(10);
    f = format->file_;
  }
  run.created = writesDone;
  for (int i = 0; i < kItems; ++i) {
    uint32_t slot = 0;
    const std::vector<uint8_t> item = ItemOf(i);
    if (CreateSlotItem(*f, &slot, item.data(), kItemBytes) != kStatusOk) _exit(13);
    run.slots[i] = static_cast<int>(slot);
    if (i + 1 == kFirstRun) {
      if (DataFile::writeThrough(f) != kStatusOk) _exit(14);
      run.firstFlush = writesDone;
    }
  }
  if (DataFile::writeThrough(f) != kStatusOk) _exit(15);
  run.end = writesDone;
  if (reportFd >= 0 && write(reportFd, &run, sizeof run) != static_cast<ssize_t>(sizeof run))
    _exit(16);
  _exit(0);
}

// Runs the writer in a child; true when it ended as expected (killed at
// the cut, or done when the cut lay beyond its writes).
bool runChild(Kind kind, const std::string& path, int cut, WriterRun* report) {
  int fds[2] = {-1, -1};
  if (report != nullptr && pipe(fds) != 0) return false;
  const pid_t child = fork();
  if (child < 0) return false;
  if (child == 0) RunWriter(kind, path, cut, fds[1]);
  bool read = report == nullptr;
  if (report != nullptr) {
    close(fds[1]);
    read = ::read(fds[0], report, sizeof *report) == static_cast<ssize_t>(sizeof *report);
    close(fds[0]);
  }
  int status = 0;
  if (waitpid(child, &status, 0) != child) return false;
  const bool killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
  const bool done = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return read && (killed || done);
}

class CreationCrashTest : public ::testing::TestWithParam<Kind> {
 protected:
  // Cache protection is not what is tested, and makes every store cost two
  // system calls.
  void SetUp() override { PageCache::setMemoryProtection(false); }

  // Opens the file as it was left, through the object of its kind.
  Status open(const std::string& path) {
    if (GetParam() == Kind::kDatabase) return testing_support::OpenPlain(&file_, path);
    Status status = OpenFormatFile(&format_, path.c_str(), 0, false);
    if (status == kStatusOk) file_ = format_->file_;
    return status;
  }
  void close() {
    if (format_ != nullptr) {
      FmtFileRelease(format_);
    } else {
      DataFile::release(file_);
    }
    format_ = nullptr;
    file_ = nullptr;
  }

  DataFile* file_ = nullptr;
  FmtFile* format_ = nullptr;
};

TEST_P(CreationCrashTest, EveryCutLeavesAFileThatOpensWithEveryFlushedItemWhole) {
  const std::string folder = crashFolder();
  WriterRun run;
  ASSERT_TRUE(runChild(GetParam(), folder + "/reference.fil", -1, &run));
  ASSERT_GE(run.named, 0);
  ASSERT_LE(run.named, run.created);
  ASSERT_GT(run.end, run.firstFlush);
  SCOPED_TRACE("named " + std::to_string(run.named) + ", created " + std::to_string(run.created) +
               ", flushed " + std::to_string(run.firstFlush) + ", end " + std::to_string(run.end));

  for (int cut = 0; cut <= run.end; ++cut) {
    SCOPED_TRACE("cut after write " + std::to_string(cut));
    const std::string path = folder + "/cut" + std::to_string(cut) + ".fil";
    ASSERT_TRUE(runChild(GetParam(), path, cut, nullptr));
    if (cut < run.named) {
      EXPECT_FALSE(exists(path)) << "a name on a file still being created";
      continue;
    }
    ASSERT_EQ(open(path), kStatusOk);
    const bool clean =
        cut == run.named || cut == run.created || cut == run.firstFlush || cut == run.end;
    EXPECT_EQ((DataFile::warningBits(file_) & kWarningWasInUse) != 0, !clean);
    for (int i = 0; i < kItems; ++i) {
      const bool flushed = cut >= run.end || (i < kFirstRun && cut >= run.firstFlush);
      uint8_t* data = nullptr;
      uint32_t length = 0;
      const Status status =
          ReadSlotItem(*file_, static_cast<uint32_t>(run.slots[i]), &data, &length);
      // An empty slot entry reads as no item.
      if (status == kStatusOk && data != nullptr) {
        ASSERT_EQ(std::vector<uint8_t>(data, data + length), ItemOf(i))
            << "item " << i << " damaged";
      } else {
        ASSERT_FALSE(flushed) << "flushed item " << i << " lost: " << status;
      }
    }
    close();
    ::unlink(path.c_str());
  }
  ::unlink((folder + "/reference.fil").c_str());
  ::rmdir(folder.c_str());
}

INSTANTIATE_TEST_SUITE_P(Files, CreationCrashTest,
                         ::testing::Values(Kind::kDatabase, Kind::kFormatFile),
                         [](const ::testing::TestParamInfo<Kind>& info) {
                           return info.param == Kind::kDatabase ? "Database" : "FormatFile";
                         });

}  // namespace
}  // namespace norvane
