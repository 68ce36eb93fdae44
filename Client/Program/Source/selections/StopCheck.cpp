/*
 * Limits how often a stop check is asked, so that a busy loop can poll freely while the wrapped
 * check answers only after the spacing has passed.
 */
#include "Client/Program/Source/selections/StopCheck.h"

#include "Platform/core/TickCount.h"

namespace norvane::selection {

uint32_t StopCheck::milliseconds() { return GetTickCount(); }

SpacedStopCheck::SpacedStopCheck(StopCheck* check, uint32_t first, uint32_t interval)
    : check_(check), interval_(interval) {
  // With first 100 and interval 50, a start at 1000 puts last_ at 1100, so nothing is asked until
  // after 1150.
  if (check_ != nullptr) last_ = check_->milliseconds() + first;
}

bool SpacedStopCheck::stopNow() {
  if (check_ == nullptr) return false;
  const uint32_t now = check_->milliseconds();
  // Unsigned differences keep working across the clock's wrap.
  if (static_cast<int32_t>(now - last_) <= static_cast<int32_t>(interval_)) return false;
  last_ = now;
  return check_->shouldStop();
}

}  // namespace norvane::selection
