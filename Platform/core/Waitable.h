#pragma once
// Objects a thread can wait for (events, named mutexes, threads) and the
// wait for the first of several.

#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "Platform/core/Futex.h"

namespace norvane::platform {

// A timeout that never ends.
inline constexpr uint32_t kInfinite = 0xFFFFFFFF;

enum class WaitResult {
  kSignaled,   // the object was signaled and, where it is taken, is taken
  kAbandoned,  // a mutex whose owner ended without releasing it; now taken
  kTimeout,    // the time ran out first (for tryWait: not signaled now)
  kFailed,     // the object cannot be waited for
};

class Waitable {
 public:
  virtual ~Waitable() = default;

  // Takes the object if it is signaled now, without blocking (an auto-reset
  // event is reset, a mutex is acquired); kTimeout when it is not.
  virtual WaitResult tryWait() = 0;

  // Blocks for at most `timeoutMs` (kInfinite: no limit) until the object
  // is signaled, and takes it.
  virtual WaitResult wait(uint32_t timeoutMs) = 0;

  // True when a blocked wait() on this object is the only way to learn of
  // its change at once (a mutex another process holds); waitForAny blocks on
  // such an object and looks at the others between slices.
  virtual bool prefersBlocking() const { return false; }

  // For waitForAny: fills `word` with a futex word whose change (or a wake
  // sent to it) tells that the object may have become signaled, and the
  // value it holds now; every change after this call changes the word or
  // wakes it. False when the object has none. Each armWake that returned
  // true is followed by one disarmWake once the sleep is over.
  virtual bool armWake(WakeWord& word) {
    (void)word;
    return false;
  }
  virtual void disarmWake() {}
};

struct WaitOutcome {
  WaitResult result;
  size_t index;  // the object that ended the wait; 0 for kTimeout and kFailed
};

// Waits until one of `objects` is signaled, taking that one only. Objects
// are looked at in order, so when several are signaled the first wins.
// When every object has a wake word (armWake) the wait sleeps on all the
// words at once and sees a change of any object at once. Otherwise (or on a
// kernel that cannot wait on several words) it blocks on the first object
// that prefers blocking (else the first object) in slices of kWaitSliceMs
// and looks at every object between slices, so a change of any of them is
// seen within one slice; then the blocked-on object can win over earlier
// ones that became signaled during the same slice. None is missed either way.
inline constexpr uint32_t kWaitSliceMs = 20;
WaitOutcome waitForAny(std::initializer_list<Waitable*> objects, uint32_t timeoutMs);

}  // namespace norvane::platform
