/*
 * Follows a long request's progress: show reads a report with accept, puts it on the display,
 * moves the expected counter on with shown and then polls for a cancel. The free functions serve
 * requests that poll a display or end with S_FAIL.
 */
#include "Client/Program/Source/serverlink/ProgressReports.h"

#include "Client/Program/Source/services/commands/ProgressDisplay.h"
#include "Engine/service/shared/ConversationReplies.h"
#include "Engine/service/shared/MessageNames.h"

namespace norvane {

bool ProgressPollCancelled(ProgressDisplay* display) {
  return display->report(0) > 0 || display->isCancelled() != 0;
}

std::uint32_t FailedStatusOf(const wire::MessageReader& fail) {
  const std::optional<wire::FailReply> reply = wire::ParseFailReply(fail.data(), fail.size());
  // The status keeps its error above bit 15, so only the low half fits: 0x100F5 becomes 0xF5
  // (245), giving (245 << 16) | 3.
  return FailedStatus(
      static_cast<Status>((reply ? static_cast<std::uint32_t>(reply->code)
                                 : static_cast<std::uint32_t>(kStatusNotUnderstood)) &
                          0xFFFF));
}

std::optional<wire::ProgressReply> ProgressReports::accept(
    IRConv* request, const wire::MessageReader& message) const {
  std::optional<wire::ProgressReply> report =
      wire::ParseProgressReply(message.data(), message.size());
  if (!report) {
    request->failNotUnderstood();
    return std::nullopt;
  }
  // Once report 4 was shown next_ is 5: 4 is dropped, 5 or 7 passes, so gaps are allowed.
  if (report->sequence < next_) {
    return std::nullopt;
  }
  return report;
}

void ProgressReports::show(IRConv* request, const wire::MessageReader& message,
                           std::uint32_t options) {
  if (display_ == nullptr) {
    return;
  }
  const std::optional<wire::ProgressReply> report = accept(request, message);
  // A report dropped here leaves next_ and lastPosition_ as they were.
  if (!report || ((options & kSkipEmptyAfterFirst) != 0 && report->text.empty() && anyShown())) {
    return;
  }
  lastPosition_ = report->value;
  display_->setText(report->text.c_str());
  if ((options & kWithPosition) != 0) {
    display_->setDone(static_cast<std::int32_t>(report->value));
  }
  shown(*report);
  if (ProgressPollCancelled(display_)) {
    request->setStatus(FailedStatus(kStatusCancelled));
  }
}

}  // namespace norvane
