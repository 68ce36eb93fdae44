/*
 * Keeps timers in an unsorted vector, identified by window and id, and scans it for each lookup.
 * set stores a due time, nextDue finds the earliest one, and takeDue turns the longest overdue
 * timer into a message and can rearm it. Every now passed in must come from the same clock, since
 * due times are computed from it.
 */
#include "Platform/core/Timers.h"

#include <algorithm>
#include <cstdint>

#include "Platform/core/TickCount.h"

namespace norvane {

TimerId TimerList::set(WindowHandle window, TimerId id, uint32_t intervalMs, uint64_t now) {
  uint32_t interval = std::clamp(intervalMs, kMinimumInterval, kMaximumInterval);
  for (Timer& t : timers_) {
    if (t.window == window && t.id == id) {
      t.interval = interval;
      t.due = now + interval;
      return id;
    }
  }
  if (window == 0) {
    // Thread timers get ids of their own choosing; skip ids in use.
    do {
      id = nextThreadTimerId_++;
      // On overflow the counter restarts at 1, because 0 is not given out as a thread timer's id.
      if (nextThreadTimerId_ == 0) nextThreadTimerId_ = 1;
    } while (id == 0 || std::any_of(timers_.begin(), timers_.end(),
                                    [&](const Timer& t) { return t.window == 0 && t.id == id; }));
  }
  timers_.push_back(Timer{window, id, interval, now + interval});
  return id;
}

bool TimerList::kill(WindowHandle window, TimerId id) {
  return std::erase_if(timers_, [&](const Timer& t) { return t.window == window && t.id == id; }) >
         0;
}

void TimerList::killWindow(WindowHandle window) {
  std::erase_if(timers_, [&](const Timer& t) { return t.window == window; });
}

uint64_t TimerList::nextDue(WindowHandle filter) const {
  uint64_t earliest = UINT64_MAX;
  for (const Timer& t : timers_) {
    if (PassesWindowFilter(filter, t.window)) earliest = std::min(earliest, t.due);
  }
  return earliest;
}

bool TimerList::takeDue(WindowHandle filter, uint64_t now, bool remove, Msg* msg) {
  Timer* chosen = nullptr;
  for (Timer& t : timers_) {
    if (t.due <= now && PassesWindowFilter(filter, t.window) &&
        (chosen == nullptr || t.due < chosen->due)) {
      chosen = &t;
    }
  }
  if (chosen == nullptr) return false;
  *msg = Msg{chosen->window, kMsgTimer, chosen->id, 0, GetTickCount()};
  if (remove) {
    // Counting from the old due time avoids drift: with interval 100 and due 1000, a call at 1030
    // gives 1100, but one at 1250 gives 1350.
    chosen->due += chosen->interval;
    if (chosen->due <= now) chosen->due = now + chosen->interval;
  }
  return true;
}

}  // namespace norvane
