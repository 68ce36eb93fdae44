#pragma once
// The progress control ("QorvStatusProgress") that covers the status window
// while a command runs: a bar from the level area to the browse tool's end
// with the command's progress text, a cancel button with a dark red X that
// cancels the running command, and the command's status text after it.
// Without a range the bar shows a block that moves 2/64 of it a tick and
// starts again at the left when the frame was blocked for more than three
// ticks.
//
// REQUIRES: the UI thread.

#include <cstdint>

#include "Platform/core/Window.h"
#include "Platform/ui/UiMessages.h"

namespace norvane {

inline constexpr const char* kProgressControlClass = "QorvStatusProgress";
inline constexpr int kProgressControlId = 3110;
inline constexpr int kProgressCancelId = 2;
inline constexpr std::uint32_t kProgressTickMs = 200;

// The filled width of a bar for the position in the range (64-bit, the
// position cut to the range); 0 without a range.
int ProgressFilledWidth(int barWidth, std::int64_t position, std::int64_t range);

class ProgressControl {
 public:
  // The control as a sibling of the status window in the frame; null on
  // failure.
  static ProgressControl* create(WindowHandle frame, WindowHandle status);
  // Made by create only (public for the private heap).
  ProgressControl() = default;
  ~ProgressControl();
  ProgressControl(const ProgressControl&) = delete;
  ProgressControl& operator=(const ProgressControl&) = delete;

  void layout();
  void show(bool visible);
  LResult handle(std::uint32_t message, WParam wParam, LParam lParam);

  WindowHandle window() const { return window_; }
  WindowHandle cancelButton() const { return cancel_; }
  Rect barRect() const { return bar_; }
  // The indeterminate block: its phase and the ticks not yet painted.
  int phase() const { return phase_; }
  int stalls() const { return stalls_; }
  // The block's span on a bar of the width at the current phase, after
  // which the phase moves on (what a paint does).
  void nextBlock(int width, int* left, int* right);
  void onTimer();

 private:
  void paint();
  void drawCancel(const DrawItemInfo* item);

  WindowHandle window_ = 0;
  WindowHandle cancel_ = 0;
  WindowHandle frame_ = 0;
  WindowHandle status_ = 0;
  Rect bar_;
  int phase_ = 0;
  int stalls_ = 0;
  bool tickPending_ = false;
};

}  // namespace norvane
