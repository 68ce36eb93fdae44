#pragma once
// Milliseconds since an arbitrary start (the boot), from the monotonic clock.

#include <cstdint>

namespace norvane {

// 32-bit milliseconds; wraps after about 49.7 days, so compare two values by
// their difference taken as int32_t.
uint32_t GetTickCount();

// The same clock in 64 bits, for deadlines that must not wrap.
uint64_t MonotonicMilliseconds();

// GetTickCount as the kernel last stored it, a few milliseconds behind at
// most (at its last scheduler tick), for a fraction of a read's cost: no
// look at the processor's counter. For time slices and timeouts of a
// second or more, compared only with values of this same function.
uint32_t GetCoarseTickCount();

}  // namespace norvane
