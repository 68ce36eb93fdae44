// The loop's wake-up rule: a thread's wake descriptor is written only while
// the thread sleeps in its poll (or a host loop may wait), and a post that
// lands anywhere between the thread's last look at its queue and its poll is
// never slept on, also while the wait spins before sleeping. The posts are
// landed at each point of the wait through the loop's test hook, so no test
// depends on timing.

#include <gtest/gtest.h>

#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <latch>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "Platform/core/LoopState.h"
#include "Platform/core/MessageLoop.h"
#include "Platform/core/TickCount.h"
#include "Platform/core/Window.h"

namespace norvane {
namespace {

using loop_internal::CurrentQueue;
using loop_internal::SetSwitchCountForTests;
using loop_internal::SetWaitHookForTests;
using loop_internal::ThreadQueue;
using loop_internal::WaitPoint;

constexpr uint32_t kExpected = kMsgUser + 7;
constexpr uint32_t kOther = kMsgUser + 8;
constexpr int kSpinLimit = 1000;

LResult plainProc(WindowHandle window, uint32_t message, WParam wParam, LParam lParam) {
  return DefWindowProc(window, message, wParam, lParam);
}

bool wakeReadable(const ThreadQueue& queue) {
  pollfd fd{queue.wakeFd, POLLIN, 0};
  return ::poll(&fd, 1, 0) == 1;
}

// What the hook does in the running test; one test at a time installs it.
struct HookState {
  ThreadQueue* queue = nullptr;  // the test thread's; other threads' waits are left alone
  bool checkAfterLanding = true;
  WaitPoint landAt = WaitPoint::kBeforeDecision;
  std::function<void()> land;  // queues the post
  bool landed = false;
  bool sleptOnAPost = false;  // a poll that could block with the post unseen
  int sleepingPolls = 0;      // polls that could block
  int zeroPolls = 0;
  bool spinRanOutAfterLanding = false;   // the spin went on to its end with the post queued
  std::function<void()> onSleepingPoll;  // once per poll that could block
};
// Other threads' loops may still be in the hook while a test ends.
std::atomic<HookState*> g_state{nullptr};

void testHook(ThreadQueue& queue, WaitPoint point, int timeoutMs) {
  HookState* state = g_state.load();
  if (state == nullptr || &queue != state->queue) return;
  HookState& s = *state;
  if (point == WaitPoint::kBeforePoll) {
    if (timeoutMs != 0) {
      ++s.sleepingPolls;
      if (s.onSleepingPoll) s.onSleepingPoll();
    } else if (++s.zeroPolls > kSpinLimit && s.onSleepingPoll) {
      // The wait never sleeps: fail rather than spin for ever.
      s.onSleepingPoll();
      s.onSleepingPoll = nullptr;
    }
  }
  if (s.landed && point == WaitPoint::kSpinEnded) s.spinRanOutAfterLanding = true;
  if (!s.landed && point == s.landAt) {
    s.land();
    s.landed = true;
  }
  if (point == WaitPoint::kBeforePoll && s.checkAfterLanding && s.landed && timeoutMs != 0 &&
      !wakeReadable(queue)) {
    s.sleptOnAPost = true;
    queue.wake();  // the test fails on the flag instead of hanging
  }
}

class LoopWakeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    spinBefore_ = MessageLoop::spinMicroseconds();
    MessageLoop::setSpinMicroseconds(50);  // also on a machine with one processor
    PlatformStatus status = RegisterClass(WindowClass{"WakeTestWindow", plainProc, 1});
    ASSERT_TRUE(status == kPlatformOk || status == kPlatformExists);
    window_ = CreateWindow("WakeTestWindow", "", nullptr);
    ASSERT_NE(window_, 0u);
    drain();
    state_.queue = &CurrentQueue();
    g_state = &state_;
    SetWaitHookForTests(testHook);
  }
  void TearDown() override {
    SetWaitHookForTests(nullptr);
    g_state = nullptr;
    drain();
    DestroyWindow(window_);
    MessageLoop::setSpinMicroseconds(spinBefore_);
  }
  static void drain() {
    Msg msg;
    while (PeekMessage(&msg, 0, 0, 0, kPeekRemove)) {
    }
  }
  // A fresh hook for a wait that must not sleep: one that sleeps all the
  // same is woken by a post, failing the test instead of hanging it.
  void expectNoSleep() {
    state_ = HookState{};
    state_.queue = &CurrentQueue();
    state_.landed = true;
    state_.checkAfterLanding = false;
    state_.onSleepingPoll = [this] { PostLocalMessage(window_, kOther, 0, 0); };
  }
  // From a thread of its own, as the other side of a wake-up posts.
  static void fromAnotherThread(const std::function<void()>& post) {
    std::thread poster(post);
    poster.join();
  }
  // A fresh hook that counts the rounds of the wait's spin in *rounds and,
  // with post, posts kExpected from another thread in the first.
  void countSpinRounds(int* rounds, bool post) {
    state_ = HookState{};
    state_.queue = &CurrentQueue();
    state_.landAt = WaitPoint::kSpinning;
    state_.checkAfterLanding = !post;
    state_.land = [this, rounds, post] {
      ++*rounds;
      if (post) fromAnotherThread([this] { PostLocalMessage(window_, kExpected, 1, 0); });
    };
  }

  WindowHandle window_ = 0;
  HookState state_;
  uint32_t spinBefore_ = 0;
};

// A spin check for the test's wait, removed again at the end of the scope.
class ScopedSpinCheck {
 public:
  explicit ScopedSpinCheck(MessageLoop::SpinCheck check)
      : id_(MessageLoop::addSpinCheck(std::move(check))) {}
  ~ScopedSpinCheck() { MessageLoop::removeSpinCheck(id_); }
  ScopedSpinCheck(const ScopedSpinCheck&) = delete;
  ScopedSpinCheck& operator=(const ScopedSpinCheck&) = delete;

 private:
  uint32_t id_;
};

struct Landing {
  const char* name;
  WaitPoint point;
  const char* kind;  // "window", "thread", "task", "input"
};

TEST_F(LoopWakeTest, APostLandingAnywhereInTheWaitIsRetrievedAndNeverSleptOn) {
  const Landing rows[] = {
      {"window post before the decision", WaitPoint::kBeforeDecision, "window"},
      {"window post between decision and poll", WaitPoint::kBeforePoll, "window"},
      {"thread message between decision and poll", WaitPoint::kBeforePoll, "thread"},
      {"task between decision and poll", WaitPoint::kBeforePoll, "task"},
      {"task before the decision", WaitPoint::kBeforeDecision, "task"},
      {"input between decision and poll", WaitPoint::kBeforePoll, "input"},
      {"window post after the poll", WaitPoint::kAfterPoll, "window"},
      {"window post during the spin", WaitPoint::kSpinning, "window"},
      {"task during the spin", WaitPoint::kSpinning, "task"},
      {"window post just as the spin ends", WaitPoint::kSpinEnded, "window"},
      {"thread message just as the spin ends", WaitPoint::kSpinEnded, "thread"},
  };
  // The wait spins before it sleeps, finding nothing of its own.
  ScopedSpinCheck spin([] { return false; });
  const ThreadId owner = GetCurrentThreadId();
  ThreadQueue& queue = CurrentQueue();
  for (const Landing& row : rows) {
    SCOPED_TRACE(row.name);
    const uint64_t wakeWritesBefore = queue.wakeWrites.load();
    state_ = HookState{};
    state_.queue = &CurrentQueue();
    state_.landAt = row.point;
    const std::string kind = row.kind;
    const WindowHandle window = window_;
    state_.land = [&, kind, window] {
      if (kind == "window") {
        fromAnotherThread([&] { PostLocalMessage(window, kExpected, 1, 0); });
      } else if (kind == "thread") {
        fromAnotherThread(
            [&] { EXPECT_EQ(PostThreadMessage(owner, kExpected, 1, 0), kPlatformOk); });
      } else if (kind == "task") {
        fromAnotherThread([&] {
          EXPECT_EQ(
              MessageLoop::postTask(owner, [window] { PostLocalMessage(window, kExpected, 1, 0); }),
              kPlatformOk);
        });
      } else {
        EXPECT_EQ(MessageLoop::postInput(Msg{window, kExpected, 1, 0, 0}), kPlatformOk);
      }
    };
    // A post after the poll needs the poll to end: a timer ends it (its
    // own messages are passed over until the post has landed).
    const TimerId timer = row.point == WaitPoint::kAfterPoll ? SetTimer(0, 0, 5) : 0;
    Msg msg;
    int timerMessages = 0;
    do {
      ASSERT_EQ(GetMessage(&msg, 0, 0, 0), 1);
    } while (timer != 0 && msg.message == kMsgTimer && ++timerMessages < 1000);
    if (timer != 0) KillTimer(0, timer);
    EXPECT_TRUE(state_.landed);
    EXPECT_EQ(msg.message, kExpected);
    EXPECT_FALSE(state_.sleptOnAPost) << "the loop slept with a post it had not seen";
    if (row.point == WaitPoint::kSpinning || row.point == WaitPoint::kSpinEnded) {
      // Not yet sleeping: the post needed no wake-up, and the wait no sleep.
      EXPECT_EQ(queue.wakeWrites.load(), wakeWritesBefore);
      EXPECT_EQ(state_.sleepingPolls, 0);
    }
    if (row.point == WaitPoint::kSpinning) {
      // The spin itself saw the post, rather than the look before sleeping.
      EXPECT_FALSE(state_.spinRanOutAfterLanding);
    }
    drain();
  }
}

TEST_F(LoopWakeTest, ASpinCheckThatFindsWorkEndsTheWaitWithoutSleeping) {
  // A window far longer than the three looks take, also when the thread
  // loses the processor between them (the spin ends at the third).
  MessageLoop::setSpinMicroseconds(5'000'000);
  // A wait that sleeps all the same fails the test instead of hanging.
  state_.onSleepingPoll = [&] { PostLocalMessage(window_, kOther, 0, 0); };
  // As the link's check does: bytes came, so it posts the wake-up itself.
  int calls = 0;
  ScopedSpinCheck spin([&] {
    if (++calls < 3) return false;
    PostLocalMessage(window_, kExpected, 3, 0);
    return true;
  });
  ThreadQueue& queue = CurrentQueue();
  const uint64_t before = queue.wakeWrites.load();
  state_.landed = true;
  state_.checkAfterLanding = false;
  Msg msg;
  ASSERT_EQ(GetMessage(&msg, 0, 0, 0), 1);
  EXPECT_EQ(msg.message, kExpected);
  EXPECT_EQ(msg.wParam, static_cast<WParam>(3));
  EXPECT_EQ(calls, 3);
  EXPECT_EQ(state_.sleepingPolls, 0);
  EXPECT_EQ(queue.wakeWrites.load(), before);
}

// Also where a yield of the spin ran another thread: the spin then yields at
// every round, and still ends with its window.
TEST_F(LoopWakeTest, ASpinThatFindsNothingEndsAndTheWaitSleepsUntilAPost) {
  const struct {
    const char* name;
    bool processorShared;
  } rows[] = {{"a processor of its own", false}, {"a processor shared", true}};
  ThreadQueue& queue = CurrentQueue();
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    int calls = 0;
    bool asleep = false;
    bool asleepAtPoll = false;
    const uint32_t id = MessageLoop::addSpinCheck(
        [&] {
          ++calls;
          return false;
        },
        [&](bool goingToSleep) {
          asleep = goingToSleep;
          return false;
        });
    queue.lastSharedYield = row.processorShared ? std::chrono::steady_clock::now()
                                                : std::chrono::steady_clock::time_point{};
    state_ = HookState{};
    state_.queue = &queue;
    state_.landed = true;
    state_.checkAfterLanding = false;
    bool posted = false;
    std::thread poster;
    state_.onSleepingPoll = [&] {
      if (std::exchange(posted, true)) return;
      asleepAtPoll = asleep;
      poster = std::thread([&] { PostLocalMessage(window_, kExpected, 0, 0); });
    };
    Msg msg;
    ASSERT_EQ(GetMessage(&msg, 0, 0, 0), 1);
    poster.join();
    MessageLoop::removeSpinCheck(id);
    EXPECT_EQ(msg.message, kExpected);
    EXPECT_GE(state_.sleepingPolls, 1) << "the spin did not end";
    EXPECT_TRUE(asleepAtPoll) << "slept without its notice";
    EXPECT_FALSE(asleep) << "not marked awake again after the poll";
    EXPECT_GE(calls, 1);
    EXPECT_LE(state_.zeroPolls, kSpinLimit);
  }
}

// A yield that takes long because the machine took the processor (nothing
// of this machine ran) leaves the processor taken for free: the spin does
// not go on yielding at every round. The spin check holds each round up, so
// that every yield after one looks long; the switch count says whether
// another thread ran meanwhile.
std::atomic<long> g_switches{0};
std::atomic<bool> g_switchesMove{false};
long testSwitches() { return g_switchesMove ? ++g_switches : g_switches.load(); }

TEST_F(LoopWakeTest, ALongYieldKeepsTheSpinYieldingOnlyWhenAnotherThreadRan) {
  const struct {
    const char* name;
    bool switched;
  } rows[] = {{"another thread ran", true}, {"the machine held the processor", false}};
  ThreadQueue& queue = CurrentQueue();
  SetSwitchCountForTests(testSwitches);
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    g_switchesMove = row.switched;
    const uint32_t id = MessageLoop::addSpinCheck([] {
      const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(5);
      while (std::chrono::steady_clock::now() < until) {
      }
      return false;
    });
    const auto sharedAt = std::chrono::steady_clock::now();
    queue.lastSharedYield = sharedAt;
    queue.involuntarySwitchesSeen = g_switches.load();
    state_ = HookState{};
    state_.queue = &queue;
    state_.landed = true;
    state_.checkAfterLanding = false;
    bool posted = false;
    std::thread poster;
    state_.onSleepingPoll = [&] {
      if (std::exchange(posted, true)) return;
      poster = std::thread([&] { PostLocalMessage(window_, kExpected, 0, 0); });
    };
    Msg msg;
    ASSERT_EQ(GetMessage(&msg, 0, 0, 0), 1);
    poster.join();
    MessageLoop::removeSpinCheck(id);
    EXPECT_EQ(msg.message, kExpected);
    EXPECT_EQ(queue.lastSharedYield > sharedAt, row.switched);
  }
  SetSwitchCountForTests(nullptr);
}

// Two threads on one processor, each spinning before it sleeps, pass a count
// to and fro through memory as a link's two sides do, each marking itself
// asleep in its notice and posted a wake-up only then. Their yields run one
// another, so the spins find the processor shared; every hand-over is taken
// up by a spin or by the wake-up of a sleeping side. A lost wake-up leaves
// its side asleep for good and the test hangs.
TEST_F(LoopWakeTest, TwoSpinningThreadsOnOneProcessorTakeUpEveryHandOver) {
  SetWaitHookForTests(nullptr);  // both threads wait as they do in use
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  ASSERT_EQ(::sched_getaffinity(0, sizeof allowed, &allowed), 0);
  int processor = 0;
  while (!CPU_ISSET(processor, &allowed)) ++processor;
  struct Side {
    std::atomic<uint32_t> inbox{0};
    std::atomic<bool> asleep{false};
    std::atomic<ThreadId> thread{0};
    uint32_t seen = 0;
  };
  constexpr uint32_t kHandOvers = 3000;
  Side sides[2];
  std::latch started(2);
  auto run = [&](int me) {
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(processor, &one);
    ::pthread_setaffinity_np(::pthread_self(), sizeof one, &one);
    Side& own = sides[me];
    Side& peer = sides[1 - me];
    Msg msg;
    PeekMessage(&msg, 0, 0, 0, kPeekNoRemove);  // the thread's queue exists before it is posted to
    own.thread = GetCurrentThreadId();
    started.arrive_and_wait();
    auto give = [&] {
      peer.inbox.fetch_add(1);
      if (peer.asleep.load()) {
        EXPECT_EQ(PostThreadMessage(peer.thread.load(), kOther, 0, 0), kPlatformOk);
      }
    };
    const uint32_t id =
        MessageLoop::addSpinCheck([&] { return own.inbox.load() != own.seen; },
                                  [&](bool goingToSleep) {
                                    own.asleep.store(goingToSleep);
                                    return goingToSleep && own.inbox.load() != own.seen;
                                  },
                                  [&] {
                                    while (own.seen != own.inbox.load()) {
                                      ++own.seen;
                                      if (me == 1 || own.seen < kHandOvers) give();
                                    }
                                  });
    if (me == 0) give();
    while (own.seen < kHandOvers) {
      MessageLoop::waitForMessages(0xFFFFFFFF, false);  // no timeout
      while (PeekMessage(&msg, 0, 0, 0, kPeekRemove)) {
      }
    }
    MessageLoop::removeSpinCheck(id);
  };
  std::thread other(run, 1);
  run(0);
  other.join();
  ::pthread_setaffinity_np(::pthread_self(), sizeof allowed, &allowed);
  EXPECT_EQ(sides[0].seen, kHandOvers);
  EXPECT_EQ(sides[1].seen, kHandOvers);
}

struct NoSpinCase {
  const char* name;
  uint32_t spinMicroseconds;
  bool hosted;
};

TEST_F(LoopWakeTest, NoSpinWithoutSpinTimeOrOnAHostedThread) {
  const NoSpinCase rows[] = {
      {"spin time 0 (one processor)", 0, false},
      {"a host's loop waits instead (the UI thread)", 50, true},
  };
  state_.landed = true;
  state_.checkAfterLanding = false;
  for (const NoSpinCase& row : rows) {
    SCOPED_TRACE(row.name);
    MessageLoop::setSpinMicroseconds(row.spinMicroseconds);
    int calls = 0;
    ScopedSpinCheck spin([&] {
      ++calls;
      return false;
    });
    class : public LoopHost {
     public:
      void wait(const std::vector<pollfd>&, int, bool) override {}
    } host;
    if (row.hosted) MessageLoop::setHost(&host);
    MessageLoop::waitForMessages(2, true);
    if (row.hosted) MessageLoop::setHost(nullptr);
    EXPECT_EQ(calls, 0);
  }
}

struct WindowFeedCase {
  const char* name;
  bool checkFindsWork;
  bool descriptorReady;  // the wake descriptor holds a wake-up before the wait
  uint32_t windowAfter;
};

// What the wait tells the thread's spin window. A 2 ms timeout that runs out
// is always longer than the ceiling, so no row depends on how fast it runs.
TEST_F(LoopWakeTest, OnlyAWholeSpinFollowedBySleepMovesTheSpinWindow) {
  constexpr uint32_t kGrown = 4 * 50;
  const WindowFeedCase rows[] = {
      {"a spin that runs out before a sleep past the ceiling sends it to the floor", false, false,
       50},
      {"a spin that finds work leaves it", true, false, kGrown},
      {"a ready descriptor ends the wait before any spin and leaves it", false, true, kGrown},
  };
  state_.landed = true;
  state_.checkAfterLanding = false;
  ThreadQueue& queue = CurrentQueue();
  for (const WindowFeedCase& row : rows) {
    SCOPED_TRACE(row.name);
    int calls = 0;
    ScopedSpinCheck spin([&] {
      ++calls;
      return row.checkFindsWork;
    });
    if (row.descriptorReady) queue.wake();
    queue.spinWindow.microseconds = kGrown;
    queue.lastDescriptorLook = {};  // the descriptors are due a look
    MessageLoop::waitForMessages(2, true);
    EXPECT_EQ(queue.spinWindow.microseconds, row.windowAfter);
    EXPECT_EQ(calls == 0, row.descriptorReady);
    if (row.checkFindsWork) {
      EXPECT_EQ(state_.sleepingPolls, 0);
    }
    state_.sleepingPolls = 0;
  }
}

// A thread whose spin finds work in memory at every wait (a link whose peer
// keeps it busy) leaves its descriptors for a while, but not for good: a
// post of another process, a ready socket, still come through.
TEST_F(LoopWakeTest, WorkFoundInMemoryAtEveryWaitStarvesNoDescriptor) {
  state_.landed = true;
  state_.checkAfterLanding = false;
  ThreadQueue& queue = CurrentQueue();
  ScopedSpinCheck spin([] { return true; });
  MessageLoop::waitForMessages(2, true);  // a look at the descriptors just now
  queue.wake();
  const uint64_t limit = MonotonicMilliseconds() + 10000;
  bool served = false;
  while (!served && MonotonicMilliseconds() < limit) {
    MessageLoop::waitForMessages(2, true);
    served = !wakeReadable(queue);  // a wait read the wake-up
  }
  EXPECT_TRUE(served);
}

TEST_F(LoopWakeTest, AMessageTheFilterPassesOverDoesNotKeepTheWaitFromSleeping) {
  ASSERT_EQ(PostMessage(window_, kOther, 0, 0), kPlatformOk);
  state_.landed = true;  // nothing lands through the table's path here
  state_.checkAfterLanding = false;
  bool posted = false;
  state_.onSleepingPoll = [&] {
    if (std::exchange(posted, true)) return;
    fromAnotherThread([&] { PostLocalMessage(window_, kExpected, 0, 0); });
  };
  Msg msg;
  ASSERT_EQ(GetMessage(&msg, window_, kExpected, kExpected), 1);
  EXPECT_EQ(msg.message, kExpected);
  EXPECT_LE(state_.zeroPolls, kSpinLimit) << "the wait kept polling without sleeping";
  EXPECT_GE(state_.sleepingPolls, 1);
  ASSERT_TRUE(PeekMessage(&msg, window_, 0, 0, kPeekRemove));
  EXPECT_EQ(msg.message, kOther);
}

TEST_F(LoopWakeTest, OnlyASleepingThreadIsWokenAndOnceForABurst) {
  ThreadQueue& queue = CurrentQueue();
  const uint64_t before = queue.wakeWrites.load();
  // Not waiting: neither its own posts nor another thread's write anything.
  for (int i = 0; i < 50; ++i) PostLocalMessage(window_, kExpected, i, 0);
  fromAnotherThread([&] {
    for (int i = 0; i < 50; ++i) PostLocalMessage(window_, kExpected, 50 + i, 0);
  });
  Msg msg;
  for (int i = 0; i < 100; ++i) {
    ASSERT_EQ(GetMessage(&msg, 0, 0, 0), 1);
    EXPECT_EQ(msg.wParam, static_cast<WParam>(i));
  }
  EXPECT_EQ(queue.wakeWrites.load(), before);

  // Sleeping: three posts from another thread wake it once.
  std::thread poster;
  state_.landed = true;
  state_.checkAfterLanding = false;
  state_.onSleepingPoll = [&] {
    if (poster.joinable()) return;
    poster = std::thread([&] {
      for (int i = 0; i < 3; ++i) PostLocalMessage(window_, kExpected, 100 + i, 0);
    });
  };
  ASSERT_EQ(GetMessage(&msg, 0, 0, 0), 1);
  poster.join();
  state_.onSleepingPoll = nullptr;
  for (int i = 1; i < 3; ++i) ASSERT_EQ(GetMessage(&msg, 0, 0, 0), 1);
  EXPECT_EQ(msg.wParam, static_cast<WParam>(102));
  EXPECT_EQ(queue.wakeWrites.load(), before + 1);
}

// A host's own loop can wait at any moment without service's poll, so a
// hosted thread is woken by every post.
class IdleHost final : public LoopHost {
 public:
  void wait(const std::vector<pollfd>&, int, bool) override {}
};

TEST_F(LoopWakeTest, AHostedThreadIsWokenByEveryPost) {
  IdleHost host;
  MessageLoop::setHost(&host);
  ThreadQueue& queue = CurrentQueue();
  const uint64_t before = queue.wakeWrites.load();
  PostLocalMessage(window_, kExpected, 0, 0);
  fromAnotherThread([&] { PostLocalMessage(window_, kExpected, 1, 0); });
  MessageLoop::setHost(nullptr);
  EXPECT_EQ(queue.wakeWrites.load(), before + 2);
}

// Work a check leaves to the wait itself (a link's handler reached without
// a post): found in the spin, in the look before a sleep or in a look that
// does not wait, it runs once, after the walk of the checks, and the wait
// does not sleep on it although nothing was queued.
TEST_F(LoopWakeTest, WorkAWaitRunsItselfEndsTheWaitAndRunsOnce) {
  enum class FoundIn { kSpin, kLookBeforeSleep, kLookThatDoesNotWait };
  const struct {
    const char* name;
    FoundIn where;
  } rows[] = {
      {"found in the spin", FoundIn::kSpin},
      {"found by the notice before a sleep", FoundIn::kLookBeforeSleep},
      {"found by a look that does not wait", FoundIn::kLookThatDoesNotWait},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    expectNoSleep();
    // A window far longer than the three looks take, or one that runs
    // out at once for the look before the sleep.
    MessageLoop::setSpinMicroseconds(row.where == FoundIn::kSpin ? 5'000'000 : 1);
    int checks = 0;
    int works = 0;
    auto check = [&] {
      ++checks;
      return (row.where == FoundIn::kSpin && checks == 3) ||
             (row.where == FoundIn::kLookThatDoesNotWait && checks == 1);
    };
    auto notice = [&](bool goingToSleep) {
      return goingToSleep && row.where == FoundIn::kLookBeforeSleep && works == 0;
    };
    const uint32_t id = MessageLoop::addSpinCheck(check, notice, [&] { ++works; });
    if (row.where == FoundIn::kLookThatDoesNotWait) {
      Msg msg;
      EXPECT_FALSE(PeekMessage(&msg, 0, 0, 0, kPeekRemove));
    } else {
      MessageLoop::waitForMessages(10000, false);
    }
    MessageLoop::removeSpinCheck(id);
    EXPECT_EQ(works, 1);
    EXPECT_EQ(state_.sleepingPolls, 0) << "the wait slept on work it had found";
    drain();
  }
}

// The work may end what registered it (a link that closes in its handler
// takes its check away) and add checks; the other checks' work still runs.
TEST_F(LoopWakeTest, WorkMayRemoveItsOwnCheckAndAddOthers) {
  state_.landed = true;
  state_.checkAfterLanding = false;
  state_.onSleepingPoll = [&] { PostLocalMessage(window_, kOther, 0, 0); };
  std::vector<std::string> ran;
  uint32_t first = 0;
  uint32_t added = 0;
  first =
      MessageLoop::addSpinCheck([] { return true; }, {},
                                [&] {
                                  ran.push_back("first");
                                  MessageLoop::removeSpinCheck(first);
                                  added = MessageLoop::addSpinCheck(
                                      [] { return false; }, {}, [&] { ran.push_back("added"); });
                                });
  const uint32_t second =
      MessageLoop::addSpinCheck([] { return true; }, {}, [&] { ran.push_back("second"); });
  MessageLoop::waitForMessages(10000, false);
  EXPECT_EQ(ran, (std::vector<std::string>{"first", "second"}));
  MessageLoop::removeSpinCheck(second);
  MessageLoop::removeSpinCheck(added);
  EXPECT_EQ(state_.sleepingPolls, 0);
}

// A wait nested in the thread's own handling (a watch's callback, another
// check's work) while work a check found for its own work has not run yet:
// nothing is queued for that work, so the nested wait must not sleep on it,
// and runs it itself, once.
TEST_F(LoopWakeTest, WorkFoundBeforeANestedWaitIsNotSleptOn) {
  enum class NestedIn { kWatchCallback, kOtherChecksWork };
  const struct {
    const char* name;
    NestedIn where;
  } rows[] = {
      {"a watch's callback, called before the work", NestedIn::kWatchCallback},
      {"the work of a check that found work in the same look", NestedIn::kOtherChecksWork},
  };
  MessageLoop::setSpinMicroseconds(1);
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    expectNoSleep();
    int dueWorks = 0;
    int worksWhenNestedReturned = -1;
    int sleepsInNested = -1;
    auto nestedWait = [&] {
      MessageLoop::waitForMessages(10000, false);
      worksWhenNestedReturned = dueWorks;
      sleepsInNested = state_.sleepingPolls;
    };
    // Each check finds work at its first look only. Where the nesting is
    // another check's work, that check comes first: the walk of the checks
    // finds both, and their work runs in the checks' order.
    bool nestingFound = false;
    const uint32_t nesting =
        row.where == NestedIn::kOtherChecksWork
            ? MessageLoop::addSpinCheck([&] { return !std::exchange(nestingFound, true); }, {},
                                        nestedWait)
            : 0;
    bool dueFound = false;
    const uint32_t due = MessageLoop::addSpinCheck([&] { return !std::exchange(dueFound, true); },
                                                   {}, [&] { ++dueWorks; });
    const int fd = ::eventfd(1, EFD_NONBLOCK | EFD_CLOEXEC);
    ASSERT_GE(fd, 0);
    if (row.where == NestedIn::kWatchCallback) {
      ASSERT_EQ(MessageLoop::watchFd(fd,
                                     [&](int ready, short) {
                                       MessageLoop::unwatchFd(ready);
                                       nestedWait();
                                     }),
                kPlatformOk);
    }
    // A look that does not wait (a long piece of work's PeekMessage) finds
    // the work and then calls the watch's callback or the first work.
    Msg msg;
    EXPECT_FALSE(PeekMessage(&msg, 0, 0, 0, kPeekRemove));
    EXPECT_EQ(sleepsInNested, 0) << "the nested wait slept on work found before it";
    EXPECT_EQ(worksWhenNestedReturned, 1);
    EXPECT_EQ(dueWorks, 1);
    MessageLoop::unwatchFd(fd);
    ::close(fd);
    MessageLoop::removeSpinCheck(due);
    MessageLoop::removeSpinCheck(nesting);
    drain();
  }
}

// A thread without spin checks (a thread that waits for the replies the
// link's thread posts it) spins for its posts only after a sleep that its
// work ended soon: a wait that ran out its timeout stops that, so a thread
// that waits long between posts never spins.
TEST_F(LoopWakeTest, AThreadWithoutChecksSpinsForPostsOnlyAfterAShortWait) {
  ThreadQueue& queue = CurrentQueue();
  int spinRounds = 0;
  countSpinRounds(&spinRounds, true);
  queue.postsComeSoon = true;
  Msg msg;
  ASSERT_EQ(GetMessage(&msg, 0, 0, 0), 1);
  EXPECT_EQ(msg.message, kExpected);
  EXPECT_EQ(spinRounds, 1);
  EXPECT_EQ(state_.sleepingPolls, 0) << "the spin did not see the post";
  EXPECT_TRUE(queue.postsComeSoon);

  // A wait that runs out (2 ms, past the spin's ceiling) ends the spinning,
  // and the next wait sleeps at once.
  state_.landed = true;
  MessageLoop::waitForMessages(2, true);
  EXPECT_FALSE(queue.postsComeSoon);
  countSpinRounds(&spinRounds, false);
  MessageLoop::waitForMessages(2, true);
  EXPECT_EQ(spinRounds, 1) << "a thread whose posts come late spun";
  EXPECT_EQ(state_.sleepingPolls, 1);
}

// A thread that waits for a due reply spins for it whatever its earlier
// waits taught it, also without spin checks and with its posts' last sleep
// long: the post that lands in the spin is taken without a sleep. The spin
// is as long as the ceiling, so the window it did not use stays as it was
// when it runs out; once the reply is no longer due the wait sleeps at once.
TEST_F(LoopWakeTest, AWaitForADueReplySpinsForItAndLeavesTheWindowAlone) {
  ThreadQueue& queue = CurrentQueue();
  queue.postsComeSoon = false;
  queue.spinWindow.microseconds = 50;
  EXPECT_FALSE(MessageLoop::setReplyDue(true));
  int spinRounds = 0;
  countSpinRounds(&spinRounds, true);
  Msg msg;
  ASSERT_EQ(GetMessage(&msg, 0, 0, 0), 1);
  EXPECT_EQ(msg.message, kExpected);
  EXPECT_EQ(spinRounds, 1);
  EXPECT_EQ(state_.sleepingPolls, 0) << "the spin did not see the post";

  // Nothing comes: the spin runs out (at the wait's 2 ms), the wait sleeps,
  // and the window is as before; the next due spins are for the ceiling
  // only, until a due reply comes in the spin again.
  state_ = HookState{};
  state_.queue = &queue;
  state_.landed = true;
  state_.checkAfterLanding = false;
  bool ranOut = false;
  state_.onSleepingPoll = [&] { ranOut = true; };
  MessageLoop::waitForMessages(2, true);
  EXPECT_TRUE(ranOut);
  EXPECT_EQ(queue.spinWindow.microseconds, 50u);
  EXPECT_TRUE(queue.dueReplyLate);
  countSpinRounds(&spinRounds, true);
  ASSERT_EQ(GetMessage(&msg, 0, 0, 0), 1);
  EXPECT_EQ(spinRounds, 2);
  EXPECT_EQ(state_.sleepingPolls, 0);
  EXPECT_FALSE(queue.dueReplyLate);

  EXPECT_TRUE(MessageLoop::setReplyDue(false));
  queue.postsComeSoon = false;
  countSpinRounds(&spinRounds, false);
  MessageLoop::waitForMessages(2, true);
  EXPECT_EQ(spinRounds, 2) << "a wait with no reply due and no checks spun";
  EXPECT_EQ(state_.sleepingPolls, 1);

  // Without a spin time nothing spins, reply due or not.
  MessageLoop::setSpinMicroseconds(0);
  (void)MessageLoop::setReplyDue(true);
  MessageLoop::waitForMessages(2, true);
  (void)MessageLoop::setReplyDue(false);
  EXPECT_EQ(spinRounds, 2) << "spun without a spin time";
}

// A spin that moves to another processor leaves the thread's affinity as it
// was, and one allowed a single processor stays where it is.
TEST_F(LoopWakeTest, AMoveToAnotherProcessorKeepsTheThreadsAffinity) {
  cpu_set_t before;
  ASSERT_EQ(::sched_getaffinity(0, sizeof before, &before), 0);
  std::vector<int> allowed;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(cpu, &before)) allowed.push_back(cpu);
  }
  std::thread mover([&] {
    ThreadQueue& queue = CurrentQueue();
    const struct {
      const char* name;
      size_t processors;
    } rows[] = {{"two processors", 2}, {"one processor", 1}};
    for (const auto& row : rows) {
      SCOPED_TRACE(row.name);
      if (allowed.size() < row.processors) continue;
      cpu_set_t set;
      CPU_ZERO(&set);
      for (size_t i = 0; i < row.processors; ++i) CPU_SET(allowed[i], &set);
      ASSERT_EQ(::sched_setaffinity(0, sizeof set, &set), 0);
      const uint64_t hopsBefore = queue.hops;
      queue.sharedYieldsInRow = 5;
      queue.hopToAnotherProcessor();
      EXPECT_EQ(queue.hops - hopsBefore, row.processors > 1 ? 1u : 0u);
      EXPECT_EQ(queue.sharedYieldsInRow, 0u);
      cpu_set_t after;
      ASSERT_EQ(::sched_getaffinity(0, sizeof after, &after), 0);
      EXPECT_TRUE(CPU_EQUAL(&after, &set));
    }
  });
  mover.join();
}

// Many threads posting to one thread at once, by window and by thread:
// every post arrives, each poster's in its order, the waits have no
// timeout (a lost wake-up would hang it), and the wake descriptor is
// written at most once for each sleep.
TEST_F(LoopWakeTest, PostsFromManyThreadsAtOnceAllArriveInOrderWithAWakeASleepAtMost) {
  constexpr int kPosters = 8;
  constexpr int kEach = 2000;
  ThreadQueue& queue = CurrentQueue();
  state_ = HookState{};
  state_.queue = &queue;
  state_.landed = true;
  state_.checkAfterLanding = false;
  const uint64_t writesBefore = queue.wakeWrites.load();
  const ThreadId owner = GetCurrentThreadId();
  std::latch start(kPosters);
  std::vector<std::thread> posters;
  for (int poster = 0; poster < kPosters; ++poster) {
    posters.emplace_back([&, poster] {
      start.arrive_and_wait();
      for (int i = 0; i < kEach; ++i) {
        if (poster % 2 == 0) {
          PostLocalMessage(window_, kExpected, static_cast<WParam>(i), poster);
        } else {
          EXPECT_EQ(PostThreadMessage(owner, kExpected, static_cast<WParam>(i), poster),
                    kPlatformOk);
        }
      }
    });
  }
  std::vector<int> next(kPosters, 0);
  bool inOrder = true;
  Msg msg;
  for (int received = 0; received < kPosters * kEach; ++received) {
    if (GetMessage(&msg, 0, kExpected, kExpected) != 1) break;
    const auto poster = static_cast<size_t>(msg.lParam);
    if (poster >= next.size()) {
      inOrder = false;
      continue;
    }
    inOrder = inOrder && msg.wParam == static_cast<WParam>(next[poster]);
    ++next[poster];
  }
  for (std::thread& poster : posters) poster.join();
  EXPECT_TRUE(inOrder);
  EXPECT_EQ(next, std::vector<int>(kPosters, kEach));
  EXPECT_FALSE(PeekMessage(&msg, 0, kExpected, kExpected, kPeekRemove));
  EXPECT_LE(queue.wakeWrites.load() - writesBefore, static_cast<uint64_t>(state_.sleepingPolls));
}

// A thread that ends while a poster still holds its queue (found under the
// process's lock, queued after it): the thread's windows and its entry are
// gone at once, the post goes into a queue nobody reads and its wake-up to
// a descriptor still open, and the last holder frees the queue.
TEST_F(LoopWakeTest, APostHoldingTheQueueOfAThreadThatEndsMeanwhileIsSafe) {
  std::latch made(1);
  std::latch mayEnd(1);
  ThreadId thread = 0;
  WindowHandle window = 0;
  std::thread ending([&] {
    thread = GetCurrentThreadId();
    window = CreateWindow("WakeTestWindow", "", nullptr);
    made.count_down();
    mayEnd.wait();
  });
  made.wait();
  ASSERT_NE(window, 0u);
  std::shared_ptr<ThreadQueue> held;
  {
    loop_internal::ProcessState& p = loop_internal::Process();
    std::lock_guard lock(p.mutex);
    auto it = p.threads.find(thread);
    ASSERT_NE(it, p.threads.end());
    held = loop_internal::HoldLocked(*it->second);
  }
  ASSERT_NE(held, nullptr);
  mayEnd.count_down();
  ending.join();
  EXPECT_EQ(PostThreadMessage(thread, kExpected, 0, 0), kPlatformNotFound);
  EXPECT_EQ(PostMessage(window, kExpected, 0, 0), kPlatformOk);  // dropped: nobody has it
  EXPECT_FALSE(IsWindow(window));
  held->sleeping = true;  // as if it had gone to sleep: the post writes the wake-up
  loop_internal::Push(*held, Msg{0, kExpected, 0, 0, 0});
  EXPECT_EQ(held->posted.size(), 1u);
  EXPECT_EQ(held->wakeWrites.load(), 1u);
  EXPECT_TRUE(wakeReadable(*held));
  const std::weak_ptr<ThreadQueue> watched = held;
  held.reset();
  EXPECT_TRUE(watched.expired());
}

// Posters that keep posting to a thread, by window and by thread, while
// it ends, over and over: no post reaches a freed queue (the sanitised
// build sees one that does), and once the thread is gone its posts find
// nobody.
TEST_F(LoopWakeTest, PostsRacingTheEndOfTheirThreadFindItOrNobody) {
  constexpr int kRounds = 30;
  constexpr int kPosters = 4;
  for (int round = 0; round < kRounds; ++round) {
    std::atomic<ThreadId> thread{0};
    std::atomic<WindowHandle> window{0};
    std::atomic<bool> ended{false};
    std::latch made(1);
    std::thread ending([&] {
      thread = GetCurrentThreadId();
      window = CreateWindow("WakeTestWindow", "", nullptr);
      made.count_down();
      Msg msg;
      // Takes a few posts, then ends with the rest still queued.
      for (int i = 0; i < 20; ++i) ASSERT_EQ(GetMessage(&msg, 0, 0, 0), 1);
    });
    made.wait();
    std::vector<std::thread> posters;
    for (int poster = 0; poster < kPosters; ++poster) {
      posters.emplace_back([&, poster] {
        for (;;) {
          const bool wasEnded = ended.load();
          if (poster % 2 == 0) {
            PostLocalMessage(window.load(), kExpected, 0, 0);
          } else if (PostThreadMessage(thread.load(), kExpected, 0, 0) == kPlatformNotFound) {
            return;
          }
          if (wasEnded) return;
        }
      });
    }
    ending.join();
    ended = true;
    for (std::thread& poster : posters) poster.join();
    EXPECT_EQ(PostThreadMessage(thread.load(), kExpected, 0, 0), kPlatformNotFound);
  }
}

// The owner's look at an empty queue takes no lock (a wait for a reply
// peeks again and again while the link's thread posts), and the count it
// goes by stays right when a destroyed window's messages are dropped.
TEST_F(LoopWakeTest, ALookAtAnEmptyQueueTakesNoLockAndTheCountFollowsDroppedMessages) {
  ThreadQueue& queue = CurrentQueue();
  state_.landed = true;
  state_.checkAfterLanding = false;
  std::latch locked(1);
  std::latch looked(1);
  std::thread holder([&] {
    std::lock_guard lock(queue.mutex);
    locked.count_down();
    looked.wait();
  });
  locked.wait();
  Msg msg;
  EXPECT_FALSE(PeekMessage(&msg, 0, 0, 0, kPeekRemove));  // would wait for ever on the lock
  EXPECT_FALSE(queue.holdsAnything());
  looked.count_down();
  holder.join();

  const WindowHandle doomed = CreateWindow("WakeTestWindow", "", nullptr);
  ASSERT_NE(doomed, 0u);
  for (int i = 0; i < 3; ++i) PostLocalMessage(doomed, kOther, i, 0);
  PostLocalMessage(window_, kExpected, 0, 0);
  ASSERT_EQ(PostThreadMessage(GetCurrentThreadId(), kExpected, 1, 0), kPlatformOk);
  ASSERT_TRUE(DestroyWindow(doomed));
  EXPECT_EQ(queue.messageCount.load(), 2u);
  for (WParam i = 0; i < 2; ++i) {
    ASSERT_TRUE(queue.holdsAnything());
    ASSERT_TRUE(PeekMessage(&msg, 0, 0, 0, kPeekRemove));
    EXPECT_EQ(msg.message, kExpected);
    EXPECT_EQ(msg.wParam, i);
  }
  EXPECT_FALSE(queue.holdsAnything());
  EXPECT_FALSE(PeekMessage(&msg, 0, 0, 0, kPeekRemove));
}

// A peek that finds a message queued (a wait peeks for its reply again and
// again) looks at the descriptors only once the last look is due; a peek
// with nothing queued always looks. The last look is set by hand, far in
// the future or long ago, so no row depends on how fast it runs.
TEST_F(LoopWakeTest, APeekWithAMessageQueuedLooksAtTheDescriptorsOnlyWhenDue) {
  const struct {
    const char* name;
    bool messageQueued;
    bool lookDue;
    bool watchCalled;
  } rows[] = {
      {"a message queued, the last look recent: the message alone", true, false, false},
      {"a message queued, the last look old: the watch too", true, true, true},
      {"nothing queued, the last look recent: the watch all the same", false, false, true},
  };
  ThreadQueue& queue = CurrentQueue();
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const int fd = ::eventfd(1, EFD_NONBLOCK | EFD_CLOEXEC);
    ASSERT_GE(fd, 0);
    int calls = 0;
    ASSERT_EQ(MessageLoop::watchFd(fd,
                                   [&](int ready, short) {
                                     uint64_t count = 0;
                                     EXPECT_EQ(::read(ready, &count, sizeof count), 8);
                                     ++calls;
                                   }),
              kPlatformOk);
    if (row.messageQueued) PostLocalMessage(window_, kExpected, 0, 0);
    queue.lastDescriptorLook = row.lookDue
                                   ? std::chrono::steady_clock::time_point{}
                                   : std::chrono::steady_clock::now() + std::chrono::hours(1);
    Msg msg;
    EXPECT_EQ(PeekMessage(&msg, 0, 0, 0, kPeekRemove), row.messageQueued);
    EXPECT_EQ(calls, row.watchCalled ? 1 : 0);
    MessageLoop::unwatchFd(fd);
    ::close(fd);
    queue.lastDescriptorLook = {};
    drain();
  }
}

}  // namespace
}  // namespace norvane
