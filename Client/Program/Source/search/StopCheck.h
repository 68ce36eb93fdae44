#pragma once
// What a long walk over the client's trees and bitmaps asks of its caller:
// whether to stop, and the time by which it spaces its questions (a test
// gives it a clock of its own).
//
// REQUIRES: the UI thread.

#include <cstdint>

namespace norvane::selection {

class StopCheck {
 public:
  virtual ~StopCheck() = default;
  // True ends the walk with 249.
  virtual bool shouldStop() = 0;
  // Milliseconds of a monotonic clock; GetTickCount unless replaced.
  virtual uint32_t milliseconds();
};

// Asks a check once more than `interval` ms have passed since it last
// asked, counting the first interval from `first` ms after it was made.
// Null checks are never asked.
class SpacedStopCheck {
 public:
  SpacedStopCheck(StopCheck* check, uint32_t first, uint32_t interval);
  // True when the check was due and asked to stop.
  bool stopNow();

 private:
  StopCheck* check_;
  uint32_t interval_;
  uint32_t last_ = 0;
};

}  // namespace norvane::selection
