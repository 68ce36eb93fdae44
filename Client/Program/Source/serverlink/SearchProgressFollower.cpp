/*
 * Passes an engine search report on to a progress display and turns a cancel there into a failed
 * request, either with every report or only for what changed, as the options say.
 */
#include "Client/Program/Source/serverlink/SearchProgressFollower.h"

#include <optional>

#include "Client/Program/Source/serverlink/ProgressReports.h"
#include "Client/Program/Source/services/commands/ProgressDisplay.h"
#include "Engine/service/shared/ProgressMessages.h"

namespace norvane {

void SearchProgressFollower::setDisplay(ProgressDisplay* display) {
  display_ = display;
  // The expected counter next_ is kept, so a new display does not bring back old reports.
  lastPosition_ = 0;
  lastTotal_ = 0;
}

void SearchProgressFollower::follow(IRConv* request, const wire::MessageReader& message) {
  // Without a display the message is not even parsed: an unreadable one fails nothing and the
  // counter stays put.
  if (display_ == nullptr) return;
  const std::optional<wire::SearchProgressReply> report =
      wire::ParseSearchProgressReply(message.data(), message.size());
  if (!report) {
    request->failNotUnderstood();
    return;
  }
  // Gaps are accepted, repeats are not: after report 5 next_ is 6, so another 5 is dropped while 9
  // is shown and makes it 10.
  if (report->sequence < next_) return;
  next_ = report->sequence + 1;
  bool cancelled = false;
  if ((options_ & kEveryReport) != 0) {
    lastPosition_ = report->value;
    lastTotal_ = report->total;
    display_->setTotal(static_cast<std::int32_t>(report->total));
    display_->setDone(static_cast<std::int32_t>(report->value));
    cancelled = ProgressPollCancelled(display_);
  } else {
    bool changed = false;
    if (report->total != lastTotal_) {
      lastTotal_ = report->total;
      display_->setTotal(static_cast<std::int32_t>(report->total));
      changed = true;
    }
    if (report->value != lastPosition_) {
      lastPosition_ = report->value;
      display_->setDone(static_cast<std::int32_t>(report->value));
      changed = true;
    }
    if ((options_ & kWithText) != 0) {
      display_->setText(report->text.c_str());
      changed = true;
    }
    if (changed) display_->report(1);
    cancelled = display_->isCancelled() != 0;
  }
  if (cancelled) request->setStatus(FailedStatus(kStatusCancelled));
}

}  // namespace norvane
