/*
 * Reads the monotonic clock in whole milliseconds, in 64 bits, in 32 bits, or from the kernel's
 * coarse copy with GetTickCount as the fallback.
 */
#include "Platform/core/TickCount.h"

#include <time.h>

namespace norvane {

uint64_t MonotonicMilliseconds() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u;
}

// The cast keeps the low 32 bits, hence the wrap.
uint32_t GetTickCount() { return static_cast<uint32_t>(MonotonicMilliseconds()); }

uint32_t GetCoarseTickCount() {
  timespec now{};
  if (::clock_gettime(CLOCK_MONOTONIC_COARSE, &now) != 0) return GetTickCount();
  return static_cast<uint32_t>(static_cast<uint64_t>(now.tv_sec) * 1000u +
                               static_cast<uint64_t>(now.tv_nsec) / 1000000u);
}

}  // namespace norvane
