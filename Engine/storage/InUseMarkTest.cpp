// A database whose writer died without closing it: a child process opens
// it, writes and flushes records, writes a few more and ends without
// closing (by _exit or SIGKILL). The reopened database must open, say
// whether it was left in use, and give back every record flushed before
// the end intact.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <ostream>
#include <string>
#include <vector>

#include "Engine/storage/DataFileTestSupport.h"
#include "Engine/storage/RecordTestBytes.h"
#include "Engine/storage/shared/PageCache.h"
#include "Engine/storage/shared/SlotItems.h"
#include "Platform/testing/TestEnvironment.h"

namespace norvane {
namespace {

using testing_support::CreateDatabase;
using testing_support::Filled;
using testing_support::OpenPlain;

constexpr int kFlushed = 30;
// More sectors than the page cache holds: some unflushed items reach the
// file as the cache makes room.
constexpr int kUnflushed = 450;
constexpr uint32_t kMarkItemBytes = 200;

std::vector<uint8_t> MarkItemOf(int i) {
  return Filled(kMarkItemBytes, static_cast<uint8_t>(i * 7 + 1));
}

enum class Ending { kExit, kKill };

struct Case {
  const char* name;
  Ending ending;
  bool idleFlush;    // the last flush also cleared the in-use mark
  bool writesAfter;  // items written after that flush
  bool expectMarked;
};

// The child's work; it never returns. Exit code 0 when all went as planned
// up to the end chosen.
[[noreturn]] void RunWriter(const std::string& path, const Case& c) {
  DataFile* f = nullptr;
  if (OpenPlain(&f, path) != kStatusOk) _exit(10);
  for (int i = 0; i < kFlushed; ++i) {
    uint32_t slot = 0;
    const std::vector<uint8_t> item = MarkItemOf(i);
    if (CreateSlotItem(*f, &slot, item.data(), kMarkItemBytes) != kStatusOk) _exit(11);
  }
  if (DataFile::flush(f) != kStatusOk) _exit(12);
  if (c.idleFlush) FlushIdle(*f);
  if (c.writesAfter) {
    for (int i = kFlushed; i < kFlushed + kUnflushed; ++i) {
      uint32_t slot = 0;
      const std::vector<uint8_t> item = MarkItemOf(i);
      if (CreateSlotItem(*f, &slot, item.data(), kMarkItemBytes) != kStatusOk) _exit(13);
    }
  }
  if (c.ending == Ending::kKill) raise(SIGKILL);
  _exit(0);
}

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

class InUseMarkTest : public ::testing::TestWithParam<Case> {
 protected:
  // Cache protection is not what is tested, and makes every store cost two
  // system calls.
  void SetUp() override { PageCache::setMemoryProtection(false); }
};

TEST_P(InUseMarkTest, ReopensWarnsAsMarkedAndKeepsEveryFlushedRecord) {
  const Case& c = GetParam();
  const std::string path = testing_env::makeTempFolder() + "/w.fil";
  ASSERT_EQ(CreateDatabase(path, 1, 4), kStatusOk);

  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) RunWriter(path, c);
  int wstatus = 0;
  ASSERT_EQ(waitpid(child, &wstatus, 0), child);
  if (c.ending == Ending::kKill) {
    ASSERT_TRUE(WIFSIGNALED(wstatus) && WTERMSIG(wstatus) == SIGKILL);
  } else {
    ASSERT_TRUE(WIFEXITED(wstatus));
    ASSERT_EQ(WEXITSTATUS(wstatus), 0);
  }

  DataFile* f = nullptr;
  ASSERT_EQ(OpenPlain(&f, path), kStatusOk);
  EXPECT_EQ((DataFile::warningBits(f) & kWarningWasInUse) != 0, c.expectMarked);
  const uint32_t first = FirstRecordSlot(4);
  for (int i = 0; i < kFlushed; ++i) {
    uint8_t* data = nullptr;
    uint32_t length = 0;
    ASSERT_EQ(ReadSlotItem(*f, first + static_cast<uint32_t>(i), &data, &length), kStatusOk) << i;
    EXPECT_EQ(std::vector<uint8_t>(data, data + length), MarkItemOf(i)) << i;
  }
  // A database found marked stays marked, even through a writer's clean
  // close, until a rebuild replaces it.
  uint32_t slot = 0;
  const std::vector<uint8_t> item = MarkItemOf(99);
  ASSERT_EQ(CreateSlotItem(*f, &slot, item.data(), kMarkItemBytes), kStatusOk);
  DataFile::release(f);
  ASSERT_EQ(OpenPlain(&f, path), kStatusOk);
  EXPECT_EQ((DataFile::warningBits(f) & kWarningWasInUse) != 0, c.expectMarked);
  DataFile::release(f);
}

INSTANTIATE_TEST_SUITE_P(
    Endings, InUseMarkTest,
    ::testing::Values(Case{"ExitAfterFlushAndMoreWrites", Ending::kExit, false, true, true},
                      Case{"KillAfterFlushAndMoreWrites", Ending::kKill, false, true, true},
                      Case{"KillRightAfterAFlush", Ending::kKill, false, false, true},
                      Case{"KillAfterTheMarkWasClearedWhenIdle", Ending::kKill, true, false,
                           false}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace norvane
