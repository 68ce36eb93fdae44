#pragma once
// The timers of one thread. A due timer does not queue anything: the loop
// makes a timer message from it when no posted message is waiting, so a slow
// receiver gets one timer message per timer, never a pile of them.
//
// REQUIRES: used by the owning thread only.

#include <cstdint>
#include <vector>

#include "Platform/core/WindowMessages.h"

namespace norvane {

// True when a message for window passes the window filter of GetMessage /
// PeekMessage: 0 takes all, kThreadMessagesOnly thread messages only.
inline bool PassesWindowFilter(WindowHandle filter, WindowHandle window) {
  if (filter == 0) return true;
  if (filter == kThreadMessagesOnly) return window == 0;
  return filter == window;
}

class TimerList {
 public:
  static constexpr uint32_t kMinimumInterval = 10;
  static constexpr uint32_t kMaximumInterval = 0x7FFFFFFF;

  // Starts or restarts a timer. With a window the id is the caller's; without
  // one (a thread timer) an unknown id is replaced by a fresh one. Returns the
  // timer's id.
  TimerId set(WindowHandle window, TimerId id, uint32_t intervalMs, uint64_t now);
  bool kill(WindowHandle window, TimerId id);
  void killWindow(WindowHandle window);

  bool empty() const { return timers_.empty(); }

  // The earliest due time of the timers that pass the filter; UINT64_MAX
  // when there are none.
  uint64_t nextDue(WindowHandle filter) const;

  // Makes the timer message of a timer that is due and passes the filter.
  // With remove the timer is rearmed one interval on (from now when it fell
  // behind by a whole interval).
  bool takeDue(WindowHandle filter, uint64_t now, bool remove, Msg* msg);

 private:
  struct Timer {
    WindowHandle window;
    TimerId id;
    uint32_t interval;
    uint64_t due;
  };
  std::vector<Timer> timers_;
  TimerId nextThreadTimerId_ = 1;
};

}  // namespace norvane
