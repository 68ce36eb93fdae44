#include "Platform/core/ShortLock.h"

#include <sched.h>

#include "Platform/core/Futex.h"
#include "Platform/core/MessageLoop.h"

namespace norvane {
namespace {

// A round of the spin is a look at the word and a pause, 10 to 50 ns: the
// spin covers a few microseconds, many times a section's length, and a
// holder that makes a system call in its section (a wake-up written).
constexpr int kSpinRounds = 256;
// Then this many yields, each of which runs a holder queued on this
// processor before the spinner.
constexpr int kYields = 4;

// The kernel sleeps on the word's own bytes.
static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t));

std::atomic<uint64_t> g_sleeps{0};

}  // namespace

uint64_t ShortLock::sleepsForTests() { return g_sleeps.load(std::memory_order_relaxed); }

void ShortLock::lockSlowly() {
  for (int round = 0; round < kSpinRounds; ++round) {
    if (word_.load(std::memory_order_relaxed) == kFree && try_lock()) return;
    RelaxProcessor();
  }
  for (int yield = 0; yield < kYields; ++yield) {
    ::sched_yield();
    if (word_.load(std::memory_order_relaxed) == kFree && try_lock()) return;
  }
  // The word says that a sleeper may wait, so that the holder's unlock
  // wakes one; a thread that takes the lock this way leaves it so (its own
  // unlock may wake a thread that has nothing to wait for, never none).
  while (word_.exchange(kHeldWithSleepers, std::memory_order_acquire) != kFree) {
    g_sleeps.fetch_add(1, std::memory_order_relaxed);
    platform::futexWait(&word_, false, kHeldWithSleepers);
  }
}

void ShortLock::wakeOne() { platform::futexWake(&word_, false, 1); }

}  // namespace norvane
