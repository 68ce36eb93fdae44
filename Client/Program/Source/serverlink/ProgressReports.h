#pragma once
// How a long request follows the engine's S_PROGRESS reports on a progress
// display: reports may overtake each other, so one whose counter is below
// the next expected one is dropped; the display is polled after each shown
// report and a cancel there fails the request with 249.
//
// UI thread only.

#include <cstdint>
#include <optional>

#include "Client/Program/Source/serverlink/Conversation.h"
#include "Engine/service/shared/ProgressMessages.h"

namespace norvane {

class ProgressDisplay;

// Whether a progress display reports that the user cancelled when polled.
bool ProgressPollCancelled(ProgressDisplay* display);

// The failed status of an S_FAIL that ends a long request: its code's low
// 16 bits (228 when the code is missing).
std::uint32_t FailedStatusOf(const wire::MessageReader& fail);

class ProgressReports {
 public:
  // What show() passes on besides the text.
  static constexpr std::uint32_t kWithPosition = 0x1;
  // A report without text after the first one shown is dropped.
  static constexpr std::uint32_t kSkipEmptyAfterFirst = 0x2;

  explicit ProgressReports(ProgressDisplay* display) : display_(display) {}

  ProgressDisplay* display() const { return display_; }
  // The report when it is newer than the last shown one; nothing for an
  // older one, and also nothing (with the request failed as not
  // understood) for a report it cannot read.
  std::optional<wire::ProgressReply> accept(IRConv* request,
                                            const wire::MessageReader& message) const;
  // Takes the report as shown: the next expected counter follows it.
  void shown(const wire::ProgressReply& report) { next_ = report.sequence + 1; }
  bool anyShown() const { return next_ != 0; }

  // The whole round for S_PROGRESS: without a display nothing; else an
  // accepted report's text (and, with kWithPosition, its position) goes
  // to the display, which is polled; a cancel fails the request with 249.
  void show(IRConv* request, const wire::MessageReader& message, std::uint32_t options);
  std::uint32_t lastPosition() const { return lastPosition_; }

 private:
  ProgressDisplay* display_;
  std::uint32_t next_ = 0;
  std::uint32_t lastPosition_ = 0;
};

}  // namespace norvane
