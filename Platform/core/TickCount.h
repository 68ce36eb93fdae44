#pragma once
// Milliseconds since an arbitrary start (the boot), from the monotonic clock.

#include <cstdint>

namespace norvane {

// 32-bit milliseconds; wraps after about 49.7 days, so compare two values by
// their difference taken as int32_t.
uint32_t GetTickCount();

// The same clock in 64 bits, for deadlines that must not wrap.
uint64_t MonotonicMilliseconds();

}  // namespace norvane
