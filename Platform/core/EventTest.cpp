#include "Platform/core/Event.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <new>

#include "Platform/core/Thread.h"

namespace norvane::platform {
namespace {

using Clock = std::chrono::steady_clock;

// Spins (with yields) until `done` holds or a generous limit passes.
template <typename Condition>
bool eventually(Condition done) {
  const auto limit = Clock::now() + std::chrono::seconds(5);
  while (!done()) {
    if (Clock::now() > limit) return false;
    std::this_thread::yield();
  }
  return true;
}

// Starts both threads waiting for the event without a limit; each counts
// itself in released when the wait ends signalled.
bool startWaiters(Event& event, std::atomic<int>& released, Thread& first, Thread& second) {
  for (Thread* thread : {&first, &second}) {
    const auto waiter = [&event, &released] {
      if (event.wait(kInfinite) == WaitResult::kSignaled) ++released;
    };
    if (thread->start(waiter) != kErrorSuccess) return false;
  }
  return true;
}

TEST(Event, ManualResetReleasesEveryWaiterAndStaysSet) {
  Event event(Event::Reset::kManual);
  std::atomic<int> released{0};
  Thread first, second;
  ASSERT_TRUE(startWaiters(event, released, first, second));
  event.set();
  EXPECT_EQ(first.wait(5000), WaitResult::kSignaled);
  EXPECT_EQ(second.wait(5000), WaitResult::kSignaled);
  EXPECT_EQ(released, 2);
  EXPECT_TRUE(event.isSet());
  EXPECT_EQ(event.tryWait(), WaitResult::kSignaled);
  event.reset();
  EXPECT_EQ(event.tryWait(), WaitResult::kTimeout);
}

TEST(Event, AutoResetReleasesOneWaiterPerSet) {
  Event event(Event::Reset::kAuto);
  std::atomic<int> released{0};
  Thread first, second;
  ASSERT_TRUE(startWaiters(event, released, first, second));
  event.set();
  ASSERT_TRUE(eventually([&] { return released == 1; }));
  // The waiter that was released reset the event, so the other one stays.
  EXPECT_FALSE(event.isSet());
  EXPECT_EQ(released, 1);
  event.set();
  ASSERT_TRUE(eventually([&] { return released == 2; }));
  EXPECT_FALSE(event.isSet());

  Event initiallySet(Event::Reset::kAuto, true);
  EXPECT_EQ(initiallySet.tryWait(), WaitResult::kSignaled);
  EXPECT_EQ(initiallySet.tryWait(), WaitResult::kTimeout);
}

TEST(Event, WaitTimesOutWhenNotSet) {
  Event event(Event::Reset::kManual);
  const auto start = Clock::now();
  EXPECT_EQ(event.wait(30), WaitResult::kTimeout);
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(30));
}

TEST(Event, WaitForAnyTakesOnlyTheFirstSignaledObject) {
  Event manual(Event::Reset::kManual);
  Event automatic(Event::Reset::kAuto);
  EXPECT_EQ(waitForAny({&manual, &automatic}, 0).result, WaitResult::kTimeout);

  automatic.set();
  WaitOutcome outcome = waitForAny({&manual, &automatic}, 1000);
  EXPECT_EQ(outcome.result, WaitResult::kSignaled);
  EXPECT_EQ(outcome.index, 1u);
  EXPECT_FALSE(automatic.isSet());

  manual.set();
  automatic.set();
  outcome = waitForAny({&manual, &automatic}, 1000);
  EXPECT_EQ(outcome.index, 0u);
  EXPECT_TRUE(automatic.isSet());  // not taken: the first object won

  automatic.reset();
  manual.reset();
  Thread setter;
  ASSERT_EQ(setter.start([&] { automatic.set(); }), kErrorSuccess);
  outcome = waitForAny({&manual, &automatic}, kInfinite);
  EXPECT_EQ(outcome.result, WaitResult::kSignaled);
  EXPECT_EQ(outcome.index, 1u);

  EXPECT_EQ(waitForAny({}, 0).result, WaitResult::kFailed);
  EXPECT_EQ(waitForAny({&manual, nullptr}, 0).result, WaitResult::kFailed);
}

// A caller's event on its own stack, set by the thread that did the work:
// the caller may destroy it as soon as its wait returns, whichever way it
// waited, and the set must not touch it after that.
TEST(Event, TheWaiterItReleasesMayDestroyItAtOnce) {
  constexpr unsigned char kFreed = 0x5A;
  alignas(Event) unsigned char storage[sizeof(Event)];
  std::atomic<Event*> toSet{nullptr};
  std::atomic<int> sets{0};
  std::atomic<bool> stop{false};
  Thread setter;
  ASSERT_EQ(setter.start([&] {
    while (!stop) {
      Event* event = toSet.exchange(nullptr);
      if (event == nullptr) {
        std::this_thread::yield();
        continue;
      }
      event->set();
      ++sets;
    }
  }),
            kErrorSuccess);
  int touched = 0;
  for (int i = 0; i < 4000; ++i) {
    auto* event = new (storage) Event(i % 2 == 0 ? Event::Reset::kAuto : Event::Reset::kManual);
    toSet = event;
    const bool signalled = i % 4 < 2
                               ? event->wait(kInfinite) == WaitResult::kSignaled
                               : waitForAny({event}, kInfinite).result == WaitResult::kSignaled;
    ASSERT_TRUE(signalled);
    event->~Event();
    std::memset(storage, kFreed, sizeof storage);
    ASSERT_TRUE(eventually([&] { return sets == i + 1; }));
    for (unsigned char byte : storage) touched += byte != kFreed;
  }
  stop = true;
  ASSERT_EQ(setter.wait(kInfinite), WaitResult::kSignaled);
  EXPECT_EQ(touched, 0);
}

}  // namespace
}  // namespace norvane::platform
