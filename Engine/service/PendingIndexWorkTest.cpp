/*
 * Checks that index changes queued on a data file reach the index writer, both when the engine
 * shuts down and when it sits idle. The fixture opens a fresh database and installs a writer that
 * only counts the keys added. Each test registers the work with a poller of its own and drives it
 * by hand; the count then shows how much was applied and in what portions.
 */
#include "Engine/service/PendingIndexWork.h"

#include <gtest/gtest.h>

#include <string>

#include "Engine/service/Poller.h"
#include "Engine/storage/DataFileTestSupport.h"
#include "Engine/storage/PendingIndexChanges.h"
#include "Platform/core/MessageLoop.h"
#include "Platform/testing/TestEnvironment.h"

namespace norvane::engine {
namespace {

// Global because the factory's writers are made out of the tests' reach; SetUp resets it.
int added = 0;

class CountingWriter : public IndexChangeWriter {
 public:
  Status beginTerm(const uint8_t*, uint32_t, uint32_t) override { return kStatusOk; }
  Status addRecordKey(const uint8_t*) override {
    ++added;
    return kStatusOk;
  }
  Status deleteRecordKey(const uint8_t*) override { return kStatusOk; }
  Status finishTerm() override { return kStatusOk; }
};

class PendingIndexWorkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    added = 0;
    SetIndexChangeWriterFactory([](DataFile&) { return std::make_unique<CountingWriter>(); });
    ASSERT_EQ(testing_support::CreateDatabase(path_, 1, 4), kStatusOk);
    ASSERT_EQ(testing_support::OpenPlain(&file_, path_), kStatusOk);
  }
  void TearDown() override {
    // Comes first: changes a failed test left queued still need the open file and the counting
    // writer.
    ApplyAllPendingChanges();
    DataFile::release(file_);
    SetIndexChangeWriterFactory({});
  }
  // count terms of 25 changes, 20 bytes each.
  void queue(int terms) {
    PendingIndexChanges* changes = PendingIndexChanges::of(file_);
    const uint8_t data[3] = {1, 0, 7};
    for (int t = 0; t < terms; ++t) {
      const std::string key = "term" + std::to_string(1000 + t);
      for (int r = 0; r < 25; ++r) {
        ASSERT_EQ(AddPendingChange(changes, reinterpret_cast<const uint8_t*>(key.data()), 8, data,
                                   3, kChangeAdd),
                  1);
      }
    }
  }

  std::string path_ = testing_env::makeTempFolder() + "/w.fil";
  DataFile* file_ = nullptr;
};

TEST_F(PendingIndexWorkTest, EndingTheEngineAppliesEverythingQueued) {
  Poller poller;
  RegisterPendingIndexWork(poller);
  queue(10);
  poller.runShutdown();
  EXPECT_EQ(added, 250);
  EXPECT_EQ(HasPendingIndexWork(), 0);
}

TEST_F(PendingIndexWorkTest, IdlePollsApplyTheQueueInBoundedSteps) {
  // This clock stands still, so writes never reach the age at which a busy flush starts.
  uint32_t now = 1000;
  Poller poller([&now] { return now; });
  std::string error;
  ASSERT_TRUE(poller.create(&error)) << error;
  RegisterPendingIndexWork(poller);
  queue(240);  // 120,000 bytes: three steps
  ASSERT_EQ(ChangeEntrySize(8, 3), 20u);
  poller.tick();
  poller.tick();  // the second quiet tick starts the idle steps
  Msg msg;
  int polls = 0;
  while (PeekMessage(&msg, 0, 0, 0, kPeekRemove)) {
    const int before = added;
    DispatchMessage(&msg);
    if (added != before) {
      ++polls;
      EXPECT_LE(added - before, 2500 + 25);  // 50,000 bytes, completing the term in hand
    }
  }
  // A term is 500 bytes, so a step of 50,000 takes 100 terms: 2,500, 2,500 and 1,000 keys.
  EXPECT_EQ(added, 6000);
  EXPECT_EQ(polls, 3);
  EXPECT_EQ(HasPendingIndexWork(), 0);
  poller.destroy();
}

}  // namespace
}  // namespace norvane::engine
