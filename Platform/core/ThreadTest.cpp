/*
 * Runs real threads to check the shortened name, the rounded stack size, the lowered priority and
 * the moment a wait ends. runWith starts a thread that records its own attributes in a Seen and
 * returns them after waiting for it; the last test holds a body open with an Event to see the
 * states before and after its end.
 */
#include "Platform/core/Thread.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>

namespace norvane::platform {
namespace {

struct Seen {
  char name[32] = {};
  size_t stackSize = 0;
  int nice = 0;
};

// Runs a thread with `options` and notes what the thread itself sees.
Seen runWith(const ThreadOptions& options) {
  // Declared before thread, so that the Thread destructor, which waits for the body, runs while
  // the captured seen still exists.
  Seen seen;
  Thread thread;
  EXPECT_EQ(thread.start(
                [&seen] {
                  pthread_getname_np(pthread_self(), seen.name, sizeof seen.name);
                  pthread_attr_t attributes;
                  if (pthread_getattr_np(pthread_self(), &attributes) == 0) {
                    pthread_attr_getstacksize(&attributes, &seen.stackSize);
                    pthread_attr_destroy(&attributes);
                  }
                  seen.nice = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
                },
                options),
            kErrorSuccess);
  EXPECT_EQ(thread.wait(5000), WaitResult::kSignaled);
  return seen;
}

TEST(Thread, NameIsWhatDebuggersShow) {
  struct Case {
    const char* name;
    const char* shown;
  };
  const Case cases[] = {
      {"NorvaneWatcher", "NorvaneWatcher"},
      {"a-very-long-thread-name", "a-very-long-thr"},  // the system keeps 15 bytes
  };
  for (const Case& c : cases) {
    EXPECT_STREQ(runWith({c.name, 0, ThreadPriority::kNormal}).name, c.shown);
  }
}

TEST(Thread, SmallStackRoundsUpToWhatTheSystemAllows) {
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  const size_t size = Thread::stackSizeFor(20000);
  EXPECT_GE(size, 20000u);
  EXPECT_GE(size, static_cast<size_t>(sysconf(_SC_THREAD_STACK_MIN)));
  EXPECT_EQ(size % page, 0u);
  // The larger of the request and the minimum, rounded up by less than a page, stays below the sum
  // of all three.
  EXPECT_LT(size, 20000u + page + static_cast<size_t>(sysconf(_SC_THREAD_STACK_MIN)));
  // A request of 1 byte is raised to the minimum first, so both calls round the same number.
  EXPECT_EQ(Thread::stackSizeFor(1),
            Thread::stackSizeFor(static_cast<size_t>(sysconf(_SC_THREAD_STACK_MIN))));

  EXPECT_GE(runWith({"small", 20000, ThreadPriority::kNormal}).stackSize, 20000u);
}

TEST(Thread, BelowNormalPriorityIsOneNiceStepDown) {
  // -1 is also a valid nice value, so only errno, cleared beforehand, tells a failure.
  errno = 0;
  const int mine = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
  ASSERT_EQ(errno, 0);
  if (mine >= 19) GTEST_SKIP() << "already at the lowest priority";
  EXPECT_EQ(runWith({"low", 0, ThreadPriority::kBelowNormal}).nice, mine + 1);
  EXPECT_EQ(runWith({"normal", 0, ThreadPriority::kNormal}).nice, mine);
}

TEST(Thread, WaitEndsWhenTheBodyHasReturned) {
  Event go(Event::Reset::kManual);
  std::atomic<bool> finished{false};
  Thread thread;
  EXPECT_EQ(thread.wait(0), WaitResult::kFailed);  // nothing started
  ASSERT_EQ(thread.start([&] {
    go.wait(kInfinite);
    finished = true;
  }),
            kErrorSuccess);
  // The first body still blocks on go, so its thread is not joined and a second start is refused.
  EXPECT_EQ(thread.start([] {}), kErrorInvalidHandle);
  EXPECT_EQ(thread.wait(20), WaitResult::kTimeout);
  EXPECT_TRUE(thread.started());
  go.set();
  EXPECT_EQ(waitForAny({&thread}, 5000).result, WaitResult::kSignaled);
  EXPECT_TRUE(finished);
  // Waiting through waitForAny must join the thread too, or the next start would be refused.
  EXPECT_FALSE(thread.started());
  // A waited-for object can start a new thread.
  ASSERT_EQ(thread.start([] {}), kErrorSuccess);
}

}  // namespace
}  // namespace norvane::platform
