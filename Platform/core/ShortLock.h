#pragma once
// A lock for sections of well under a microsecond that threads handing
// work to one another take in turn (a queue's links and counts). A thread
// that finds it held spins in memory for a while, as its holder is running
// and lets go soon; then it gives its processor away a few times, as the
// holder may be waiting for that processor; only then does it sleep on the
// lock's word, its holder having been put off its processor. A std::mutex
// sleeps at the first look that finds it held, and the wake-up of a
// sleeping thread costs tens of microseconds here, more than a whole link
// round trip. Not recursive; Lockable (std::lock_guard, std::unique_lock).

#include <atomic>
#include <cstdint>

namespace norvane {

class ShortLock {
 public:
  ShortLock() = default;
  ShortLock(const ShortLock&) = delete;
  ShortLock& operator=(const ShortLock&) = delete;

  void lock() {
    if (!try_lock()) lockSlowly();
  }
  bool try_lock() {
    uint32_t free = kFree;
    return word_.compare_exchange_strong(free, kHeld, std::memory_order_acquire,
                                         std::memory_order_relaxed);
  }
  void unlock() {
    if (word_.exchange(kFree, std::memory_order_release) == kHeldWithSleepers) wakeOne();
  }

  // How many times a lock had to sleep, in the whole process (tests).
  static uint64_t sleepsForTests();

 private:
  static constexpr uint32_t kFree = 0;
  static constexpr uint32_t kHeld = 1;
  static constexpr uint32_t kHeldWithSleepers = 2;

  void lockSlowly();
  void wakeOne();

  std::atomic<uint32_t> word_{kFree};
};

}  // namespace norvane
