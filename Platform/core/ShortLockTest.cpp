// The short lock keeps its sections apart with many threads at once, also
// when holders are put off their processors and waiters sleep: no count is
// lost, and no sleeper is left asleep (a lost wake-up hangs the test).

#include "Platform/core/ShortLock.h"

#include <gtest/gtest.h>

#include <sched.h>

#include <atomic>
#include <latch>
#include <mutex>
#include <thread>
#include <vector>

namespace norvane {
namespace {

TEST(ShortLock, ManyThreadsAtOnceLoseNoSectionAndNoWakeUp) {
  const struct {
    const char* name;
    bool holderYields;  // the holder gives its processor away in its section
  } rows[] = {{"short sections", false}, {"holders put off their processors", true}};
  constexpr int kThreads = 8;
  constexpr int kEach = 20000;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    ShortLock lock;
    long count = 0;
    int inside = 0;
    bool overlapped = false;
    const uint64_t sleepsBefore = ShortLock::sleepsForTests();
    std::latch start(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        start.arrive_and_wait();
        for (int i = 0; i < kEach; ++i) {
          std::lock_guard guard(lock);
          overlapped = overlapped || ++inside != 1;
          ++count;
          if (row.holderYields && (i + t) % 64 == 0) ::sched_yield();
          --inside;
        }
      });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(count, static_cast<long>(kThreads) * kEach);
    EXPECT_FALSE(overlapped);
    EXPECT_TRUE(lock.try_lock()) << "left held";
    lock.unlock();
    if (row.holderYields) {
      // Eight threads for the machine's processors, a holder yielding every
      // 64 sections: waiters ran out of their spin and slept.
      RecordProperty("sleeps", static_cast<int>(ShortLock::sleepsForTests() - sleepsBefore));
    }
  }
}

TEST(ShortLock, ATryOnAHeldLockFailsAndAnUnlockLetsTheNextIn) {
  ShortLock lock;
  lock.lock();
  bool taken = true;
  std::thread other([&] { taken = lock.try_lock(); });
  other.join();
  EXPECT_FALSE(taken);
  // A waiter that went to sleep on it is let in by the unlock.
  const uint64_t sleepsBefore = ShortLock::sleepsForTests();
  std::atomic<bool> in{false};
  std::thread waiter([&] {
    std::lock_guard guard(lock);
    in = true;
  });
  while (ShortLock::sleepsForTests() == sleepsBefore) std::this_thread::yield();
  EXPECT_FALSE(in.load());
  lock.unlock();
  waiter.join();
  EXPECT_TRUE(in.load());
}

}  // namespace
}  // namespace norvane
