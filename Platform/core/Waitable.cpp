#include "Platform/core/Waitable.h"

#include <algorithm>
#include <chrono>

namespace norvane::platform {
namespace {

using Clock = std::chrono::steady_clock;

// The time left until `deadline` for a wait of `timeoutMs`, at most `cap`;
// false when it has run out.
bool timeLeft(uint32_t timeoutMs, Clock::time_point deadline, uint32_t cap, uint32_t& left) {
  left = cap;
  if (timeoutMs == kInfinite) return true;
  const auto rest = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
  if (rest <= 0) return false;
  left = static_cast<uint32_t>(std::min<int64_t>(rest, cap));
  return true;
}

// Takes the first signaled object, in order; kTimeout when none is.
WaitOutcome takeFirst(std::initializer_list<Waitable*> objects) {
  size_t index = 0;
  for (Waitable* object : objects) {
    const WaitResult result = object->tryWait();
    if (result != WaitResult::kTimeout) return {result, result == WaitResult::kFailed ? 0 : index};
    ++index;
  }
  return {WaitResult::kTimeout, 0};
}

// Arms every object's wake word; false (with none left armed) when one has
// none.
bool armAll(std::initializer_list<Waitable*> objects, WakeWord* words) {
  size_t armed = 0;
  for (Waitable* object : objects) {
    if (armed == kMaxWakeWords || !object->armWake(words[armed])) {
      for (size_t i = 0; i < armed; ++i) objects.begin()[i]->disarmWake();
      return false;
    }
    ++armed;
  }
  return true;
}

void disarmAll(std::initializer_list<Waitable*> objects) {
  for (Waitable* object : objects) object->disarmWake();
}

}  // namespace

WaitOutcome waitForAny(std::initializer_list<Waitable*> objects, uint32_t timeoutMs) {
  if (objects.size() == 0) return {WaitResult::kFailed, 0};
  for (Waitable* object : objects) {
    if (object == nullptr) return {WaitResult::kFailed, 0};
  }
  const auto* blockOn = std::find_if(objects.begin(), objects.end(),
                                     [](Waitable* object) { return object->prefersBlocking(); });
  if (blockOn == objects.end()) blockOn = objects.begin();
  const size_t blockIndex = static_cast<size_t>(blockOn - objects.begin());

  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  bool sleepOnWords = true;
  for (;;) {
    // The words are armed before the objects are looked at, so a change
    // between the look and the sleep ends the sleep at once.
    WakeWord words[kMaxWakeWords];
    const bool armed = sleepOnWords && armAll(objects, words);
    const WaitOutcome taken = takeFirst(objects);
    if (taken.result != WaitResult::kTimeout) {
      if (armed) disarmAll(objects);
      return taken;
    }
    uint32_t left = 0;
    if (armed) {
      const bool more = timeLeft(timeoutMs, deadline, kInfinite, left);
      const FutexWait slept =
          more ? futexWaitAny(words, objects.size(), left) : FutexWait::kTimeout;
      disarmAll(objects);
      if (slept == FutexWait::kTimeout) return takeFirst(objects);
      if (slept != FutexWait::kUnsupported) continue;
      sleepOnWords = false;
    }
    if (!timeLeft(timeoutMs, deadline, kWaitSliceMs, left)) return {WaitResult::kTimeout, 0};
    const WaitResult result = (*blockOn)->wait(left);
    if (result != WaitResult::kTimeout) {
      return {result, result == WaitResult::kFailed ? 0 : blockIndex};
    }
  }
}

}  // namespace norvane::platform
