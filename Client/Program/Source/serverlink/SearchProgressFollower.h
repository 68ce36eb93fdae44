#pragma once
// How a long request shows the engine's S_SEARCH_PROGRESS reports (report
// counter, position, total, text) on a progress display: a report whose
// counter is below the next expected one changed nothing and is dropped;
// the display is polled and a cancel there fails the request with 249.
//
// UI thread only.

#include <cstdint>

#include "Client/Program/Source/serverlink/Conversation.h"

namespace norvane {

class ProgressDisplay;

class SearchProgressFollower {
 public:
  // The report's text goes to the display too.
  static constexpr std::uint32_t kWithText = 0x1;
  // Total and position go to the display with every report, and the
  // display is polled only when a report is due; otherwise each goes only
  // when it changed, the display is polled at once after a change (and
  // after every text) and then asked whether the user cancelled.
  static constexpr std::uint32_t kEveryReport = 0x2;

  explicit SearchProgressFollower(std::uint32_t options) : options_(options) {}

  ProgressDisplay* display() const { return display_; }
  // A new display starts from position and total 0.
  void setDisplay(ProgressDisplay* display);
  // Follows one S_SEARCH_PROGRESS of the request; a report it cannot read
  // fails the request as not understood.
  void follow(IRConv* request, const wire::MessageReader& message);
  std::uint32_t lastPosition() const { return lastPosition_; }
  std::uint32_t lastTotal() const { return lastTotal_; }

 private:
  std::uint32_t options_;
  ProgressDisplay* display_ = nullptr;
  std::uint32_t next_ = 0;
  std::uint32_t lastPosition_ = 0;
  std::uint32_t lastTotal_ = 0;
};

}  // namespace norvane
