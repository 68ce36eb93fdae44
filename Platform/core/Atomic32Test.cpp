/*
 * Tests the returned values and the wraparound of the atomic counters on one thread, then their
 * exactness when three threads and a forked child update one counter in shared memory.
 */
#include "Platform/core/Atomic32.h"

#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "Platform/core/ForkedChildForTests.h"
#include "Platform/core/SharedMemory.h"
#include "Platform/core/Thread.h"

namespace norvane::platform {
namespace {

TEST(Atomic32, ReturnsTheNewValueAndWraps) {
  int32_t value = 1;
  EXPECT_EQ(atomicDecrement32(&value), 0);
  EXPECT_EQ(atomicDecrement32(&value), -1);
  EXPECT_EQ(atomicIncrement32(&value), 0);
  value = INT32_MAX;
  EXPECT_EQ(atomicIncrement32(&value), INT32_MIN);
  uint32_t lock = 0;
  EXPECT_EQ(atomicDecrement32(&lock), UINT32_MAX);
  EXPECT_EQ(atomicIncrement32(&lock), 0u);
}

TEST(Atomic32, CountsExactlyAcrossThreadsAndProcesses) {
  constexpr int kSteps = 20000;
  SharedMemory memory;
  ASSERT_EQ(memory.create(testing::uniqueObjectName("NorvaneCount"), 8), kErrorSuccess);
  // Byte 4 is aligned to 4 but not to 8, the least that the functions require. The final count
  // relies on the new memory starting at zero.
  auto* counter = reinterpret_cast<int32_t*>(memory.data() + 4);

  // The child waits for a byte from the parent, sent once the threads have started, so that both
  // processes count at the same time.
  testing::ForkedChild child([&](testing::ForkedChild& parent) {
    parent.receive();
    for (int i = 0; i < kSteps; ++i) atomicIncrement32(counter);
    return 0;
  });
  std::vector<Thread> threads(3);
  for (Thread& thread : threads) {
    ASSERT_EQ(thread.start([counter] {
      for (int i = 0; i < kSteps; ++i) {
        atomicIncrement32(counter);
        atomicIncrement32(counter);
        atomicDecrement32(counter);
      }
    }),
              kErrorSuccess);
  }
  child.send('g');
  for (Thread& thread : threads) EXPECT_EQ(thread.wait(10000), WaitResult::kSignaled);
  EXPECT_EQ(child.waitForExit(), 0);
  // Each thread round adds 2 and takes 1, so three threads add 60000 and the child 20000: 80000 in
  // all. A single lost update would change the sum.
  EXPECT_EQ(*counter, 4 * kSteps);
}

}  // namespace
}  // namespace norvane::platform
