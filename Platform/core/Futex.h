#pragma once
// The kernel's futex calls that the waits on several objects use: a wait on
// several 32-bit words at once, ended when any of them is woken or found
// changed, and the wake that goes with it.

#include <cstddef>
#include <cstdint>

namespace norvane::platform {

// A word a wait on several objects sleeps on: the wait ends when the word
// no longer holds `expected` or a wake is sent to it. `shared`: the word is
// in memory mapped by several processes (waits and wakes on it then meet
// across processes).
struct WakeWord {
  const void* address = nullptr;
  uint32_t expected = 0;
  bool shared = false;
};

enum class FutexWait {
  kWoken,       // woken, or a word had changed already
  kTimeout,     // the time ran out
  kUnsupported  // this kernel cannot wait on several words at once
};

// Sleeps until one of `words` (at most kMaxWakeWords) is woken or changed,
// or for at most `timeoutMs` (kInfinite from Waitable.h: no limit).
// Spurious returns are possible; callers look at their objects again.
inline constexpr size_t kMaxWakeWords = 16;
FutexWait futexWaitAny(const WakeWord* words, size_t count, uint32_t timeoutMs);

// Sleeps on one word while it holds `expected`, until woken (no limit);
// `shared` as for WakeWord. Spurious returns are possible.
void futexWait(const void* address, bool shared, uint32_t expected);

// Wakes up to `count` sleepers on `address`; `shared` as for WakeWord.
void futexWake(const void* address, bool shared, int count);

}  // namespace norvane::platform
