#pragma once
// 32-bit interlocked increment and decrement for counters and lock fields
// that live in memory shared with other threads or processes. Both return
// the new value and wrap around at the ends of the range.
//
// REQUIRES: `value` is 4-byte aligned (every field at a multiple of 4 in a
// mapping is, as mappings are page-aligned).

#include <cstdint>

namespace norvane::platform {

inline int32_t atomicIncrement32(int32_t* value) {
  return __atomic_add_fetch(value, 1, __ATOMIC_SEQ_CST);
}

inline int32_t atomicDecrement32(int32_t* value) {
  return __atomic_sub_fetch(value, 1, __ATOMIC_SEQ_CST);
}

inline uint32_t atomicIncrement32(uint32_t* value) {
  return __atomic_add_fetch(value, 1u, __ATOMIC_SEQ_CST);
}

inline uint32_t atomicDecrement32(uint32_t* value) {
  return __atomic_sub_fetch(value, 1u, __ATOMIC_SEQ_CST);
}

}  // namespace norvane::platform
