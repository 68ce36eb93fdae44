#pragma once
// An event between the threads of one process: manual-reset (stays set until
// reset, releases every waiter) or auto-reset (releases one waiter and
// resets itself). Thread-safe: any thread may set, reset or wait.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "Platform/core/Waitable.h"

namespace norvane::platform {

class Event : public Waitable {
 public:
  enum class Reset { kManual, kAuto };

  explicit Event(Reset reset, bool initiallySet = false)
      : autoReset_(reset == Reset::kAuto), set_(initiallySet) {}
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;

  void set();
  void reset();
  bool isSet() const;

  WaitResult tryWait() override;
  WaitResult wait(uint32_t timeoutMs) override;
  bool armWake(WakeWord& word) override;
  void disarmWake() override;

 private:
  const bool autoReset_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool set_;
  // The wake word of waits on several objects: counts the sets, and is
  // woken on a set while such a wait sleeps on it.
  std::atomic<uint32_t> sets_{0};
  std::atomic<uint32_t> sleepers_{0};
};

}  // namespace norvane::platform
