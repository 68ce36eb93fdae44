/*
 * Thin wrappers over the futex system calls, with the wait on several words built on futex_waitv
 * where the headers and the kernel have it. Once the kernel turns that call down, a process-wide
 * flag makes later calls report kUnsupported at once.
 */
#include "Platform/core/Futex.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <ctime>

#include "Platform/core/Waitable.h"

namespace norvane::platform {
namespace {

// Learned on the first call that fails with ENOSYS (kernels before 5.16).
std::atomic<bool> waitvMissing{false};

}  // namespace

FutexWait futexWaitAny(const WakeWord* words, size_t count, uint32_t timeoutMs) {
#ifdef SYS_futex_waitv
  // Relaxed order is enough: the flag guards no other data, and a stale read costs one more
  // failing call.
  if (count == 0 || count > kMaxWakeWords || waitvMissing.load(std::memory_order_relaxed)) {
    return FutexWait::kUnsupported;
  }
  futex_waitv waiters[kMaxWakeWords]{};
  for (size_t i = 0; i < count; ++i) {
    waiters[i].val = words[i].expected;
    waiters[i].uaddr = reinterpret_cast<uintptr_t>(words[i].address);
    waiters[i].flags = FUTEX_32 | (words[i].shared ? 0 : FUTEX_PRIVATE_FLAG);
  }
  // futex_waitv takes an absolute time, so the timeout is added to the present reading of the same
  // clock the call names.
  timespec deadline{};
  timespec* until = nullptr;
  if (timeoutMs != kInfinite) {
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    // The sum can pass one second: with tv_nsec at 900000000 and 1250 ms, nanoseconds is
    // 1150000000, so tv_sec grows by 2 and tv_nsec becomes 150000000.
    const int64_t nanoseconds = deadline.tv_nsec + int64_t{timeoutMs % 1000} * 1000000;
    deadline.tv_sec += timeoutMs / 1000 + nanoseconds / 1000000000;
    deadline.tv_nsec = nanoseconds % 1000000000;
    until = &deadline;
  }
  const long result =
      syscall(SYS_futex_waitv, waiters, static_cast<unsigned>(count), 0u, until, CLOCK_MONOTONIC);
  // The result is the index of a woken word, dropped because callers look at their objects again.
  if (result >= 0) return FutexWait::kWoken;
  switch (errno) {
    case ETIMEDOUT:
      return FutexWait::kTimeout;
    case EAGAIN:  // a word had changed
    case EINTR:
      return FutexWait::kWoken;
    case ENOSYS:
    case EINVAL:
      waitvMissing.store(true, std::memory_order_relaxed);
      return FutexWait::kUnsupported;
    default:
      return FutexWait::kUnsupported;
  }
#else
  (void)words;
  (void)count;
  (void)timeoutMs;
  return FutexWait::kUnsupported;
#endif
}

// Wait and wake must agree on shared, as private and shared futexes are matched by different keys.
void futexWait(const void* address, bool shared, uint32_t expected) {
  syscall(SYS_futex, address, shared ? FUTEX_WAIT : FUTEX_WAIT_PRIVATE, expected, nullptr, nullptr,
          0);
}

void futexWake(const void* address, bool shared, int count) {
  syscall(SYS_futex, address, shared ? FUTEX_WAKE : FUTEX_WAKE_PRIVATE, count, nullptr, nullptr, 0);
}

}  // namespace norvane::platform
