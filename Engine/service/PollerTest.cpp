#include "Engine/service/Poller.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "Engine/service/Pollable.h"
#include "Engine/service/PollableItem.h"
#include "Engine/service/shared/LinkLayout.h"
#include "Engine/storage/shared/OsFile.h"
#include "Platform/core/ForkedChildForTests.h"
#include "Platform/core/MessageLoop.h"
#include "Platform/core/SharedMemory.h"
#include "Platform/testing/TestEnvironment.h"

namespace norvane::engine {
namespace {

// Counts what the poller calls.
class CountingOwner : public Pollable {
 public:
  void destroy() override {
    ++destroyed;
    delete item;
    item = nullptr;
  }
  void onReadable() override {
    ++reads;
    item->clearReadable();
  }
  void onWritable() override { ++writes; }
  void onTimeout() override { ++timeouts; }

  PollableItem* item = nullptr;
  int reads = 0, writes = 0, timeouts = 0, destroyed = 0;
};

// A poller with its window on this thread and a clock the test moves.
class PollerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(poller_.create(&error)) << error;
  }
  void TearDown() override {
    if (owner_.item != nullptr) owner_.destroy();
  }

  void pump() {
    Msg msg;
    while (PeekMessage(&msg, 0, 0, 0, kPeekRemove)) DispatchMessage(&msg);
  }

  ActualPollableItem& addItem() {
    owner_.item = poller_.createItem(&owner_);
    std::string error;
    EXPECT_TRUE(owner_.item->create(nullptr, &error));
    return static_cast<ActualPollableItem&>(*owner_.item);
  }

  uint32_t now_ = 1000;
  Poller poller_{[this] { return now_; }};
  CountingOwner owner_;
};

TEST_F(PollerTest, WakeUpsAreCoalescedAndActedOnOnlyWhenWanted) {
  ActualPollableItem& item = addItem();
  // Clear to send with nothing queued does nothing.
  PostLocalMessage(item.window(), link::kMsgClearToSend, 0, 0);
  pump();
  EXPECT_EQ(owner_.writes, 0);
  // Two in a row while something is queued: one send attempt.
  item.clearWritable();
  item.markWantsWrite();
  PostLocalMessage(item.window(), link::kMsgClearToSend, 1, 0);
  PostLocalMessage(item.window(), link::kMsgClearToSend, 2, 0);
  item.clearWantsWrite();
  item.markWantsWrite();
  pump();
  EXPECT_EQ(owner_.writes, 1);
}

TEST_F(PollerTest, SuspendedItemIsReadOnlyOnceReadingResumes) {
  ActualPollableItem& item = addItem();
  item.suspend();
  PostLocalMessage(item.window(), link::kMsgClearToRead, 0, 0);
  pump();
  EXPECT_TRUE(item.readable());
  EXPECT_EQ(owner_.reads, 0);
  item.resumeReading();
  pump();
  EXPECT_EQ(owner_.reads, 1);
}

TEST_F(PollerTest, DeadItemIsDestroyedWithItsOwnerAtTheNextPass) {
  addItem().markDead();
  EXPECT_EQ(poller_.itemCount(), 1u);
  pump();
  EXPECT_EQ(owner_.destroyed, 1);
  EXPECT_EQ(poller_.itemCount(), 0u);
}

TEST_F(PollerTest, DueItemTimerPollsAtOnceOnTheTick) {
  ActualPollableItem& item = addItem();
  item.setTimer(5000);
  now_ += 4999;
  poller_.tick();
  EXPECT_EQ(owner_.timeouts, 0);
  now_ += 1;
  poller_.tick();  // sent, not posted: no pump needed
  EXPECT_EQ(owner_.timeouts, 1);
  EXPECT_FALSE(item.timerArmed());
  // A timer across the wrap of the clock.
  now_ = 0xFFFFFF00u;
  item.setTimer(0x200);
  now_ = 0x100;
  poller_.tick();
  EXPECT_EQ(owner_.timeouts, 2);
}

TEST_F(PollerTest, IdleStepsStartOnTheSecondQuietTickAndYieldToActivity) {
  int left = 6;
  int steps = 0;
  poller_.setIdleWork({[&] { return left > 0; },
                       [&] {
                         --left;
                         if (++steps == 3) poller_.requestPoll(true);  // a client wakes up
                       }});
  poller_.tick();
  pump();
  EXPECT_TRUE(poller_.idle());
  EXPECT_EQ(steps, 0);  // the first quiet tick only marks idle
  poller_.tick();
  pump();
  EXPECT_EQ(steps, 3);  // back to back until the activity
  EXPECT_FALSE(poller_.idle());
  poller_.tick();
  pump();
  EXPECT_EQ(steps, 3);
  poller_.tick();
  pump();
  EXPECT_EQ(steps, 6);  // then until none remain
  EXPECT_FALSE(poller_.pollPosted());
}

// A tick can come a moment after a command was served, and the engine is
// still serving: the polls that come before its next command (a read that
// resumes after the clients caught up, a wake-up for room to write, a
// posted poll of its own) are no idle time. Idle steps wait for a whole
// tick without activity, and then start as they always do.
TEST_F(PollerTest, IdleStepsWaitForAWholeQuietTickWhateverPollFollowsTheTick) {
  struct Case {
    const char* what;
    std::function<void(ActualPollableItem&)> before;          // with the command, before the tick
    std::function<void(Poller&, ActualPollableItem&)> after;  // between the tick and the next
    int served;                                               // reads and writes in it
    int ticksToStart;  // quiet ticks after it until the steps start
  };
  const Case cases[] = {
      {"commands read as reading resumes (not urgent)",
       [](ActualPollableItem& item) {
         item.suspend();  // the clients are behind: the ring waits
         item.markReadable(true);
       },
       [](Poller&, ActualPollableItem& item) { item.resumeReading(); }, 1, 2},
      {"replies written on a wake-up for room",
       [](ActualPollableItem& item) {
         item.clearWritable();
         item.markWantsWrite();
       },
       [](Poller&, ActualPollableItem& item) {
         PostLocalMessage(item.window(), link::kMsgClearToSend, 0, 0);
       },
       1, 2},
      {"a poll of the engine's own, with no client in it", [](ActualPollableItem&) {},
       [](Poller& poller, ActualPollableItem&) { poller.poll(); }, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Poller poller{[this] { return now_; }};
    std::string error;
    ASSERT_TRUE(poller.create(&error)) << error;
    // Steps that go on and on: only an urgent poll ends a run of them.
    int steps = 0;
    poller.setIdleWork({[] { return true; },
                        [&] {
                          if (++steps % 2 == 0) poller.requestPoll(true);
                        }});
    CountingOwner owner;
    owner.item = poller.createItem(&owner);
    ASSERT_TRUE(owner.item->create(nullptr, &error)) << error;
    auto& item = static_cast<ActualPollableItem&>(*owner.item);
    // Busy: a client wakes the engine up, then the tick comes.
    poller.requestPoll(true);
    c.before(item);
    pump();
    now_ += kPollerTimerMs;
    poller.tick();
    pump();
    const int servedBefore = owner.reads + owner.writes;
    c.after(poller, item);
    pump();
    EXPECT_EQ(owner.reads + owner.writes - servedBefore, c.served);
    EXPECT_EQ(steps, 0) << "an idle step ran while the engine served a client";
    for (int tick = 1; tick < c.ticksToStart; ++tick) {
      now_ += kPollerTimerMs;
      poller.tick();
      pump();
      EXPECT_EQ(steps, 0) << "tick " << tick;
    }
    now_ += kPollerTimerMs;
    poller.tick();
    pump();
    EXPECT_EQ(steps, 2) << "the idle steps did not start on time";
    owner.destroy();
  }
}

// Under steady work the engine never idles: written files are still
// flushed, in slices on consecutive polls, once their writes are
// kBusyFlushMs old, and the clock starts again from the next write.
TEST_F(PollerTest, WrittenFilesAreFlushedInSlicesWhileWorkGoesOn) {
  bool written = false;
  int slices = 0;
  poller_.setBusyFlush({[&] { return written; },
                        [&] {
                          if (++slices % 3 != 0) return false;  // three slices a round
                          written = false;
                          return true;
                        }});
  auto busyPoll = [&](uint32_t ms) {
    now_ += ms;
    poller_.requestPoll(true);  // a client's message keeps the engine busy
    pump();
  };
  busyPoll(10);
  EXPECT_EQ(slices, 0);
  written = true;
  busyPoll(10);  // the write is seen
  busyPoll(kBusyFlushMs - 1);
  EXPECT_EQ(slices, 0);
  EXPECT_FALSE(poller_.idle());
  busyPoll(1);
  EXPECT_EQ(slices, 3) << "the slices follow each other through posted polls";
  EXPECT_FALSE(written);
  // The next round's clock starts at its first write, also on a tick.
  busyPoll(kBusyFlushMs);
  written = true;
  busyPoll(10);
  now_ += kBusyFlushMs - 10;
  poller_.tick();
  pump();
  EXPECT_EQ(slices, 3);
  now_ += 10;
  poller_.tick();
  pump();
  EXPECT_EQ(slices, 6);
}

class CountingClients : public ClientRunner {
 public:
  bool empty() const override { return false; }
  void runRound() override {
    ++rounds;
    // A nested loop inside a client run asks for a run and polls.
    if (rounds == 1) {
      poller->requestClientRun();
      poller->poll();
    }
  }
  void removeDead() override { ++cleanups; }
  Poller* poller = nullptr;
  int rounds = 0, cleanups = 0;
};

TEST_F(PollerTest, ClientRunRequestedWhileRunningGoesOnceMore) {
  CountingClients clients;
  clients.poller = &poller_;
  poller_.setClientRunner(&clients);
  poller_.requestClientRun();
  poller_.requestClientRun();
  pump();
  EXPECT_EQ(clients.rounds, 2);
  EXPECT_EQ(clients.cleanups, 2);
}

// A clients' round that queues a reply for a link, as a command's run does.
class ReplyingClients : public ClientRunner {
 public:
  bool empty() const override { return false; }
  void runRound() override { item->markWantsWrite(); }
  void removeDead() override {}
  PollableItem* item = nullptr;
};

TEST_F(PollerTest, ReplyQueuedByTheClientsRoundIsWrittenInTheSamePoll) {
  ActualPollableItem& item = addItem();
  PostLocalMessage(item.window(), link::kMsgClearToSend, 0, 0);  // the ring has room
  pump();
  ReplyingClients clients;
  clients.item = &item;
  poller_.setClientRunner(&clients);
  poller_.requestClientRun();
  poller_.poll();  // the one poll that the request's kMsgPoll brings
  EXPECT_EQ(owner_.writes, 1);
  // The reply asked for a pass while the poll ran: the poll's own second
  // pass wrote it, so no further poll is posted for it.
  EXPECT_FALSE(poller_.pollPosted());
  poller_.setClientRunner(nullptr);
}

// A clients' round that runs for a while and then has bytes for a link.
class SlowClients : public ClientRunner {
 public:
  bool empty() const override { return false; }
  void runRound() override {
    *now += 700;
    timeInRound = poller->now();
    item->markReadable(false);
  }
  void removeDead() override {}
  uint32_t* now = nullptr;
  Poller* poller = nullptr;
  PollableItem* item = nullptr;
  uint32_t timeInRound = 0;
};

TEST_F(PollerTest, APollSharesOneLookAtTheClockUntilItsClientsRoundEnds) {
  ActualPollableItem& item = addItem();
  item.setTimer(500);  // due at 1500
  SlowClients clients;
  clients.now = &now_;
  clients.poller = &poller_;
  clients.item = &item;
  poller_.setClientRunner(&clients);
  poller_.requestClientRun();
  poller_.poll();
  // Within the poll the time is the one it took as it began ...
  EXPECT_EQ(clients.timeInRound, 1000u);
  // ... until the round has run: the pass after it met the timer due.
  EXPECT_EQ(owner_.reads, 1);
  EXPECT_EQ(owner_.timeouts, 1);
  // Outside a poll the clock answers.
  now_ += 5;
  EXPECT_EQ(poller_.now(), 1705u);
  poller_.setClientRunner(nullptr);
}

// A clients' round during which the link's spin finds more bytes.
class WakingClients : public ClientRunner {
 public:
  bool empty() const override { return false; }
  void runRound() override {
    item->wakeNow(true, false);
    readsInRound = owner->reads;
  }
  void removeDead() override {}
  PollableItem* item = nullptr;
  CountingOwner* owner = nullptr;
  int readsInRound = -1;
};

TEST_F(PollerTest, AWakeUpFoundInTheSpinIsReadAtOnceOrByThePollThatRuns) {
  ActualPollableItem& item = addItem();
  item.wakeNow(true, false);
  EXPECT_EQ(owner_.reads, 1) << "not read at once";
  EXPECT_FALSE(poller_.pollPosted());
  // Inside a poll the pass is not entered again: the running poll's next
  // pass reads it, and nothing is left posted.
  WakingClients clients;
  clients.item = &item;
  clients.owner = &owner_;
  poller_.setClientRunner(&clients);
  poller_.requestClientRun();
  pump();
  EXPECT_EQ(clients.readsInRound, 1);
  EXPECT_EQ(owner_.reads, 2);
  EXPECT_FALSE(poller_.pollPosted());
  poller_.setClientRunner(nullptr);
}

TEST_F(PollerTest, LogSettingsAreReadAgainAtMostEveryThirtySeconds) {
  int refreshes = 0;
  poller_.setLogRefresh([&] { ++refreshes; });
  addItem();
  for (uint32_t step : {10000u, 10000u, 10001u, 1000u, 30001u}) {
    now_ += step;
    poller_.requestPoll(false);
    pump();
  }
  EXPECT_EQ(refreshes, 2);
}

TEST_F(PollerTest, FlushRoundFlushesFilesWrittenAndNotUsedSinceTheirLastLook) {
  const std::string folder = testing_env::makeTempFolder("flush");
  OsFile* older = OpenOsFileReadWrite((folder + "/a").c_str(), true);
  OsFile* newer = OpenOsFileReadWrite((folder + "/b").c_str(), true);
  ASSERT_NE(older, nullptr);
  ASSERT_NE(newer, nullptr);
  ASSERT_EQ(OsFile::listHead(), newer);  // number 0; older is number 1
  newer->dirty_ = newer->used_ = true;
  older->dirty_ = true;
  older->used_ = false;
  // Tick 1 is round 1: it looks at number 1 only.
  poller_.tick();
  EXPECT_FALSE(older->dirty_);
  EXPECT_TRUE(newer->dirty_ && newer->used_);
  // A round every fourth tick: round r is tick 4(r - 1) + 1. Number 0 is
  // looked at in round 15, where its use is forgotten, and in round 30,
  // where it is flushed.
  uint32_t ticks = 1;
  const auto tickTo = [&](uint32_t last) {
    while (ticks < last) {
      poller_.tick();
      ++ticks;
    }
  };
  tickTo(56);
  EXPECT_TRUE(newer->used_);
  tickTo(57);
  EXPECT_FALSE(newer->used_);
  EXPECT_TRUE(newer->dirty_);
  tickTo(116);
  EXPECT_TRUE(newer->dirty_);
  tickTo(117);
  EXPECT_FALSE(newer->dirty_);
  EXPECT_EQ(poller_.tickCount(), 117u);
  OsFile::close(newer);
  OsFile::close(older);
}

TEST_F(PollerTest, SessionMayEndOnlyWhileNoClientMappingExists) {
  // The real name is this user's: a client running, or this test in a
  // second process, would make it seem taken.
  const std::string name = platform::testing::uniqueObjectName("PollerClient");
  poller_.setClientMappingName(name);
  EXPECT_EQ(SendMessage(poller_.window(), kMsgQueryEndSession, 0, 0), 1);
  platform::SharedMemory client;
  ASSERT_EQ(client.create(name.c_str(), 64), platform::kErrorSuccess);
  EXPECT_EQ(SendMessage(poller_.window(), kMsgQueryEndSession, 0, 0), 0);
  client.close();
  EXPECT_EQ(SendMessage(poller_.window(), kMsgQueryEndSession, 0, 0), 1);
}

// The engine's end in a child process: SIGTERM ends the loop only after the
// messages already posted, then the shutdown steps run in order and the
// open files are flushed.
TEST(PollerShutdown, SessionEndDeliversPostedMessagesThenRunsTheStepsInOrder) {
  const std::string folder = testing_env::makeTempFolder("end");
  platform::testing::ForkedChild child([&](platform::testing::ForkedChild& channel) {
    Poller poller;
    std::string error;
    if (!poller.create(&error) || MessageLoop::watchSessionEnd() != kPlatformOk) return 1;
    OsFile* file = OpenOsFileReadWrite((folder + "/f").c_str(), true);
    if (file == nullptr) return 2;
    file->dirty_ = true;
    poller.addShutdownStep([&] { channel.send('1'); });
    poller.addShutdownStep([&] { channel.send(file->dirty_ ? '2' : 'x'); });
    static platform::testing::ForkedChild* out = &channel;
    RegisterClassOnce(
        {"PollerShutdownGoodbye", [](WindowHandle w, uint32_t m, WParam p, LParam l) -> LResult {
           if (m == kMsgUser + 7) out->send('g');
           return DefWindowProc(w, m, p, l);
         }});
    const WindowHandle goodbye = CreateWindow("PollerShutdownGoodbye", "", nullptr);
    ::kill(::getpid(), SIGTERM);
    // Posted after the signal was raised, but before the loop has read it.
    PostLocalMessage(goodbye, kMsgUser + 7, 0, 0);
    Msg msg;
    while (GetMessage(&msg, 0, 0, 0) > 0) DispatchMessage(&msg);
    channel.send('q');
    poller.destroy();
    poller.runShutdown();
    poller.runShutdown();  // a second call does nothing
    channel.send(file->dirty_ ? 'x' : 'F');
    OsFile::close(file);
    return 0;
  });
  std::string order;
  for (char c; order.size() < 5 && (c = child.receive()) != 0;) order += c;
  EXPECT_EQ(order, "gq12F");
}

}  // namespace
}  // namespace norvane::engine
