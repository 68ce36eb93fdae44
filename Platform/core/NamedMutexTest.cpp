#include "Platform/core/NamedMutex.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "Platform/core/Event.h"
#include "Platform/core/ForkedChildForTests.h"
#include "Platform/core/NamedSegment.h"
#include "Platform/core/SharedMemory.h"
#include "Platform/core/Thread.h"

namespace norvane::platform {
namespace {

using testing::ForkedChild;
using testing::uniqueObjectName;
using Clock = std::chrono::steady_clock;

// A peer process that creates the mutex initially owned, says 'c', and then
// on 'r' releases it (and says 'r') or on 'e' ends without releasing it.
class MutexOwner {
 public:
  explicit MutexOwner(const std::string& name)
      : child_([name](ForkedChild& parent) {
          NamedMutex mutex;
          if (mutex.create(name, true) != kErrorSuccess) return 1;
          parent.send('c');
          for (;;) {
            const char command = parent.receive(60000);
            if (command == 'r') {
              if (mutex.release() != kErrorSuccess) return 2;
              parent.send('r');
            } else {
              return 0;  // 'q', or the parent has gone
            }
          }
        }) {}
  // Ends the owner by its own close when it still runs, so that it removes
  // its name; a child that does not end in time is killed.
  ~MutexOwner() {
    if (child_.running() && child_.send('q')) child_.waitForExit();
  }
  ForkedChild& child() { return child_; }

 private:
  ForkedChild child_;
};

// The link's watcher: waits on the peer's mutex and a stop event on a
// thread of its own and notes how and when the wait ended.
class Watcher {
 public:
  Watcher(NamedMutex& mutex, Event& stop) {
    const platform::SystemError started = thread_.start(
        [&] {
          outcome_ = waitForAny({&mutex, &stop}, kInfinite);
          mutex.close();  // as the watcher does: it gives back what it holds
        },
        {"NorvaneWatcher", 20000, ThreadPriority::kBelowNormal});
    EXPECT_EQ(started, platform::kErrorSuccess);
  }
  // Waits as long as it takes: a waiter that is never woken shows as the
  // test's own time limit, not as a bound this machine may miss under load.
  WaitOutcome finish() {
    EXPECT_EQ(thread_.wait(kInfinite), WaitResult::kSignaled);
    return outcome_;
  }
  bool ended() { return thread_.tryWait() == WaitResult::kSignaled; }

 private:
  WaitOutcome outcome_{WaitResult::kFailed, 99};
  Thread thread_;
};

// A mutex that a peer process created and holds, opened here.
struct HeldByPeer {
  explicit HeldByPeer(const std::string& prefix) : name(uniqueObjectName(prefix)), owner(name) {
    ready = owner.child().receive() == 'c' && peer.open(name) == kErrorSuccess;
  }
  // Has the owner release its hold and waits until it has.
  bool releaseByOwner() { return owner.child().send('r') && owner.child().receive() == 'r'; }
  std::string name;
  MutexOwner owner;
  NamedMutex peer;
  bool ready = false;
};

TEST(NamedMutex, KilledOwnerWakesTheWaiterWithAbandonedAtOnce) {
  HeldByPeer held("NorvaneICMutex");
  ASSERT_TRUE(held.ready);
  Event stop(Event::Reset::kManual);
  Watcher watcher(held.peer, stop);

  // The watcher waits without a timeout: that it ends at all, with
  // "abandoned", shows that the owner's death was noticed.
  held.owner.child().kill();
  const WaitOutcome outcome = watcher.finish();
  EXPECT_EQ(outcome.result, WaitResult::kAbandoned);
  EXPECT_EQ(outcome.index, 0u);

  // The dead owner's name counts as free and is taken over by a new creator.
  NamedMutex fresh;
  EXPECT_EQ(fresh.open(held.name), kErrorFileNotFound);
  EXPECT_EQ(fresh.create(held.name, false), kErrorSuccess);
}

TEST(NamedMutex, ReleaseWakesTheWaiterWithReleased) {
  HeldByPeer held("NorvaneISMutex");
  ASSERT_TRUE(held.ready);
  // A plain blocking waiter beside the watcher: a release wakes one sleeper,
  // and the one that takes the mutex gives it back, so the other gets it.
  NamedMutex plain;
  ASSERT_EQ(plain.open(held.name), kErrorSuccess);
  Thread plainWaiter;
  WaitResult plainResult = WaitResult::kFailed;
  ASSERT_EQ(plainWaiter.start([&] {
    plainResult = plain.wait(kInfinite);
    plain.close();
  }),
            kErrorSuccess);
  Event stop(Event::Reset::kManual);
  Watcher watcher(held.peer, stop);

  ASSERT_TRUE(held.releaseByOwner());
  const WaitOutcome outcome = watcher.finish();
  EXPECT_EQ(outcome.result, WaitResult::kSignaled);
  EXPECT_EQ(outcome.index, 0u);
  EXPECT_EQ(plainWaiter.wait(5000), WaitResult::kSignaled);
  EXPECT_EQ(plainResult, WaitResult::kSignaled);
}

TEST(NamedMutex, StopEventEndsTheWaitWithoutTakingTheMutex) {
  for (const bool stopBeforeWait : {true, false}) {
    SCOPED_TRACE(stopBeforeWait ? "stop set before the wait" : "stop set during the wait");
    HeldByPeer held("NorvaneICMutex");
    ASSERT_TRUE(held.ready);
    Event stop(Event::Reset::kManual, stopBeforeWait);
    Watcher watcher(held.peer, stop);
    stop.set();
    const WaitOutcome outcome = watcher.finish();
    EXPECT_EQ(outcome.result, WaitResult::kSignaled);
    EXPECT_EQ(outcome.index, 1u);
    // The owner still holds it: a release works and wakes a new waiter.
    NamedMutex again;
    ASSERT_EQ(again.open(held.name), kErrorSuccess);
    EXPECT_EQ(again.tryWait(), WaitResult::kTimeout);
    ASSERT_TRUE(held.releaseByOwner());
    EXPECT_EQ(again.wait(5000), WaitResult::kSignaled);
  }
}

// Armed, the mutex of a peer gives the word a sleep on several objects
// waits on: the owner's release and its end both wake that sleep, as they
// wake a thread blocked on the mutex. A sleeper never woken shows as the
// test's own time limit.
TEST(NamedMutex, ASleepOnTheArmedWordEndsAtTheOwnersReleaseAndAtItsEnd) {
  for (const bool killed : {false, true}) {
    SCOPED_TRACE(killed ? "owner killed" : "owner released it");
    HeldByPeer held("NorvaneISMutex");
    ASSERT_TRUE(held.ready);
    WakeWord word;
    ASSERT_TRUE(held.peer.armWake(word));
    EXPECT_NE(word.expected, 0u);
    EXPECT_TRUE(word.shared);
    auto* lockWord = static_cast<uint32_t*>(const_cast<void*>(word.address));
    Thread sleeper;
    ASSERT_EQ(sleeper.start([&] {
      while (std::atomic_ref<uint32_t>(*lockWord).load() == word.expected) {
        (void)futexWaitAny(&word, 1, kInfinite);
      }
    }),
              kErrorSuccess);
    if (killed) {
      held.owner.child().kill();
    } else {
      ASSERT_TRUE(held.releaseByOwner());
    }
    EXPECT_EQ(sleeper.wait(kInfinite), WaitResult::kSignaled);
    held.peer.disarmWake();
    EXPECT_EQ(held.peer.tryWait(), killed ? WaitResult::kAbandoned : WaitResult::kSignaled);
  }
}

// The bytes of a mutex object made under `name` by this process, as if a
// process with our pid but an earlier start time had left it: stale. The
// object itself is removed again.
std::string staleCopyOf(const std::string& name) {
  const std::string objectName = NamedSegment::objectNameFor(name, ::geteuid());
  std::string left;
  NamedMutex mine;
  if (mine.create(name, true) != kErrorSuccess) return left;
  const int fd = ::shm_open(objectName.c_str(), O_RDONLY, 0);
  if (fd < 0) return left;
  char buffer[4096];
  for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
    left.append(buffer, static_cast<size_t>(n));
  ::close(fd);
  constexpr size_t kStartTimeOffset = 24;
  if (left.size() < kStartTimeOffset + 8) return {};
  const uint64_t earlier = 1;
  std::memcpy(&left[kStartTimeOffset], &earlier, sizeof earlier);
  return left;
}

// Puts `bytes` under `name` as a new object.
bool leaveObject(const std::string& name, const std::string& bytes) {
  const std::string objectName = NamedSegment::objectNameFor(name, ::geteuid());
  const int fd = ::shm_open(objectName.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
  if (fd < 0) return false;
  const bool written =
      ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  ::close(fd);
  return written;
}

bool objectExists(const std::string& name) {
  const int fd = ::shm_open(NamedSegment::objectNameFor(name, ::geteuid()).c_str(), O_RDONLY, 0);
  if (fd >= 0) ::close(fd);
  return fd >= 0;
}

// A process that died without closing leaves its object behind under a
// name made from its pid; when a later process gets the same pid, the
// object is stale: an open removes it and a create takes its name.
TEST(NamedMutex, AnObjectLeftByAnEarlierProcessWithOurPidGivesWay) {
  const std::string name = uniqueObjectName("NorvaneICMutex");
  const std::string left = staleCopyOf(name);
  ASSERT_FALSE(left.empty());
  ASSERT_TRUE(leaveObject(name, left));

  NamedMutex probe;
  EXPECT_EQ(probe.open(name), kErrorFileNotFound);
  // Found stale, it was removed: nothing is left in the shm folder.
  EXPECT_FALSE(objectExists(name));
  NamedMutex created;
  const SystemError made = created.create(name, true);
  EXPECT_EQ(made, kErrorSuccess);
  if (made != kErrorSuccess) ::shm_unlink(NamedSegment::objectNameFor(name, ::geteuid()).c_str());
}

// Every client's first link sweeps the stale objects of the link names, and
// a sweep looks at each such object while it decides. A creation or an open
// of the name meanwhile must not take that look for a creator at work: the
// name is taken over as it is without the sweep.
TEST(NamedMutex, AStaleNameUnderAnotherTakersLookIsStillTakenOver) {
  const std::string name = uniqueObjectName("NorvaneICMutex");
  const std::string left = staleCopyOf(name);
  ASSERT_FALSE(left.empty());
  std::atomic<bool> done{false};
  std::thread sweeper([&] {
    while (!done) NamedSegment::removeStale(name);
  });
  for (int round = 0; round < 300 && !::testing::Test::HasFailure(); ++round) {
    SCOPED_TRACE(round);
    ASSERT_TRUE(leaveObject(name, left));
    {
      NamedMutex created;
      EXPECT_EQ(created.create(name, false), kErrorSuccess);
    }
    ASSERT_TRUE(leaveObject(name, left));
    NamedMutex probe;
    EXPECT_EQ(probe.open(name), kErrorFileNotFound);
    EXPECT_FALSE(objectExists(name));
  }
  done = true;
  sweeper.join();
}

TEST(NamedMutex, NameProbeGivesTheErrorClasses) {
  const std::string name = uniqueObjectName("NorvaneICMutex");
  const std::string mappingName = uniqueObjectName("NorvaneIMemory");
  NamedMutex probe;
  EXPECT_EQ(probe.open(name), kErrorFileNotFound);  // free
  NamedMutex created;
  ASSERT_EQ(created.create(name, true), kErrorSuccess);
  EXPECT_EQ(probe.create(name, true), kErrorAlreadyExists);
  EXPECT_EQ(probe.open(name), kErrorSuccess);  // taken: it opens
  probe.close();
  SharedMemory mapping;
  ASSERT_EQ(mapping.create(mappingName, 16), kErrorSuccess);
  EXPECT_EQ(probe.open(mappingName), kErrorInvalidHandle);  // another kind
  EXPECT_EQ(probe.open(""), kErrorInvalidName);
  EXPECT_FALSE(probe.isOpen());
}

// A wait for several objects arms the words, looks, and sleeps. When the
// mutex is free at the arming but another thread takes it before the look
// and gives it back before the sleep, the word holds what it held at the
// arming again, and a sleep that expected that value would never end:
// the armed value must not match a free mutex.
TEST(NamedMutex, AWordArmedOnAFreeMutexEndsTheSleepOnceAnotherHadIt) {
  const std::string name = uniqueObjectName("NorvaneICMutex");
  NamedMutex watched;
  ASSERT_EQ(watched.create(name, false), kErrorSuccess);
  WakeWord word;
  ASSERT_TRUE(watched.armWake(word));
  std::atomic<int> step{0};
  std::thread other([&] {
    NamedMutex mine;
    if (mine.open(name) != kErrorSuccess || mine.wait(kInfinite) != WaitResult::kSignaled) {
      step = -1;
      return;
    }
    step = 1;
    while (step.load() == 1) std::this_thread::yield();
    (void)mine.release();
  });
  while (step.load() == 0) std::this_thread::yield();
  ASSERT_EQ(step.load(), 1);
  EXPECT_EQ(watched.tryWait(), WaitResult::kTimeout);  // the look finds it held
  step = 2;
  other.join();
  const uint32_t now = std::atomic_ref<const uint32_t>(*static_cast<const uint32_t*>(word.address));
  EXPECT_NE(now, word.expected);
  // So the sleep ends at once (were it to match, it would last for ever).
  if (now != word.expected) {
    EXPECT_EQ(futexWaitAny(&word, 1, kInfinite), FutexWait::kWoken);
  }
  watched.disarmWake();
  EXPECT_EQ(watched.tryWait(), WaitResult::kSignaled);
  EXPECT_EQ(watched.release(), kErrorSuccess);
}

TEST(NamedMutex, IsRecursiveAndOwnedByAThread) {
  const std::string name = uniqueObjectName("NorvaneISMutex");
  NamedMutex mutex;
  ASSERT_EQ(mutex.create(name, true), kErrorSuccess);
  EXPECT_EQ(mutex.tryWait(), WaitResult::kSignaled);  // the owner takes it again

  NamedMutex other;
  ASSERT_EQ(other.open(name), kErrorSuccess);
  // What another thread of this process gets from a try and a release.
  auto fromAnotherThread = [&] {
    std::pair<WaitResult, SystemError> seen{WaitResult::kFailed, kErrorSuccess};
    Thread thread;
    EXPECT_EQ(thread.start([&] {
      seen.first = other.tryWait();
      seen.second = other.release();
    }),
              kErrorSuccess);
    EXPECT_EQ(thread.wait(5000), WaitResult::kSignaled);
    return seen;
  };
  EXPECT_EQ(fromAnotherThread(), std::make_pair(WaitResult::kTimeout, kErrorNotOwner));
  EXPECT_EQ(mutex.release(), kErrorSuccess);
  EXPECT_EQ(fromAnotherThread().first, WaitResult::kTimeout);  // still held once
  EXPECT_EQ(mutex.release(), kErrorSuccess);
  EXPECT_EQ(mutex.release(), kErrorNotOwner);
  EXPECT_EQ(fromAnotherThread(), std::make_pair(WaitResult::kSignaled, kErrorSuccess));
}

TEST(NamedMutex, ThreadEndingWhileHoldingItAbandonsIt) {
  const std::string name = uniqueObjectName("NorvaneICMutex");
  NamedMutex mutex;
  ASSERT_EQ(mutex.create(name, false), kErrorSuccess);
  NamedMutex held;
  ASSERT_EQ(held.open(name), kErrorSuccess);
  Thread thread;
  WaitResult taken = WaitResult::kFailed;
  ASSERT_EQ(thread.start([&] { taken = held.wait(kInfinite); }), kErrorSuccess);
  ASSERT_EQ(thread.wait(5000), WaitResult::kSignaled);
  ASSERT_EQ(taken, WaitResult::kSignaled);

  EXPECT_EQ(mutex.wait(5000), WaitResult::kAbandoned);
  EXPECT_EQ(mutex.release(), kErrorSuccess);
  EXPECT_EQ(mutex.release(), kErrorNotOwner);
}

TEST(NamedMutex, WaitTimesOutWhileAnotherProcessHoldsIt) {
  HeldByPeer held("NorvaneICMutex");
  ASSERT_TRUE(held.ready);
  NamedMutex& peer = held.peer;
  Event stop(Event::Reset::kManual);
  auto start = Clock::now();
  EXPECT_EQ(peer.wait(30), WaitResult::kTimeout);
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(30));
  start = Clock::now();
  EXPECT_EQ(waitForAny({&peer, &stop}, 50).result, WaitResult::kTimeout);
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(50));
}

}  // namespace
}  // namespace norvane::platform
