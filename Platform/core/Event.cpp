#include "Platform/core/Event.h"

#include <chrono>
#include <cstdint>

namespace norvane::platform {

void Event::set() {
  // Everything is done under the lock: a waiter returns only through it, so
  // the one it releases may destroy the event as soon as it has run (a
  // caller's event on its own stack, set by the thread that did its work).
  std::lock_guard<std::mutex> lock(mutex_);
  set_ = true;
  if (autoReset_) {
    changed_.notify_one();
  } else {
    changed_.notify_all();
  }
  // Both sequentially consistent: either the sleeper's arm sees this count
  // or this sees the sleeper, so no sleeper misses the set.
  sets_.fetch_add(1);
  if (sleepers_.load() != 0) futexWake(&sets_, false, INT32_MAX);
}

bool Event::armWake(WakeWord& word) {
  sleepers_.fetch_add(1);
  word = {&sets_, sets_.load(), false};
  return true;
}

void Event::disarmWake() { sleepers_.fetch_sub(1); }

void Event::reset() {
  std::lock_guard<std::mutex> lock(mutex_);
  set_ = false;
}

bool Event::isSet() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return set_;
}

WaitResult Event::tryWait() { return wait(0); }

WaitResult Event::wait(uint32_t timeoutMs) {
  std::unique_lock<std::mutex> lock(mutex_);
  auto isSet = [this] { return set_; };
  if (timeoutMs == kInfinite) {
    changed_.wait(lock, isSet);
  } else if (!changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), isSet)) {
    return WaitResult::kTimeout;
  }
  if (autoReset_) set_ = false;
  return WaitResult::kSignaled;
}

}  // namespace norvane::platform
