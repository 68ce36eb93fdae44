#include "Platform/core/Event.h"

#include <chrono>

namespace norvane::platform {

void Event::set() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    set_ = true;
  }
  if (autoReset_) {
    changed_.notify_one();
  } else {
    changed_.notify_all();
  }
}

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
