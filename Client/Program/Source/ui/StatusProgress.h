#pragma once
// The status-bar progress strip: a child window of the frame's status area
// ("QorvStatusProgressBar") that draws a title, the text line and a bar
// (or, without a range, a moving block) with its own Stop button, and
// pumps messages at the pace of the "TimeStep" setting. The application
// frame keeps one; it registers itself as the toolkit's current strip
// (SetStatusProgress) when made.
//
// REQUIRES: the UI thread.

#include <cstdint>

#include "Client/Program/Source/services/commands/ProgressDisplay.h"
#include "Client/Program/Source/ui/ProgressState.h"
#include "Platform/ui/DrawingSurface.h"

namespace norvane {

inline constexpr const char* kStatusProgressClass = "QorvStatusProgressBar";
inline constexpr std::uint32_t kStripTimer = 1357;
// Sent to the status window (wParam 1, then 0) when a run begins or ends,
// so that it lays itself out around the strip.
inline constexpr std::uint32_t kStatusRelayout = 0x0450;
inline constexpr int kStripTitleChars = 60;

class StatusProgress final : public ProgressDisplay {
 public:
  StatusProgress() = default;
  ~StatusProgress() override;
  StatusProgress(const StatusProgress&) = delete;
  StatusProgress& operator=(const StatusProgress&) = delete;

  // Tests move the poll time through it.
  ProgressState& state() { return state_; }
  std::uint32_t timerPeriod() const { return timerPeriod_; }
  WindowHandle stopButton() const { return stop_; }
  int animationOffset() const { return animation_; }
  // Draws the strip as it stands into client of dc.
  void paintInto(DcHandle dc, Rect client);

  int peekCancelClick(Msg* message, int remove) override;
  int canCancel() override;
  int isCancelled() override;
  void cancel() override;
  void begin(std::uint32_t stringId) override;
  void end() override;
  int isActive() override;
  WindowHandle window() override;
  void resetState() override;
  void setMode(std::int32_t mode) override;
  void setFormatFile(FormatFile* formatFile) override;
  WindowHandle setOwner(WindowHandle owner) override;
  void setTotal(std::int32_t total) override;
  void setDone(std::int32_t done) override;
  void showLater() override;
  int show(int visible) override;
  int showBar(int visible) override;
  int showCancel(int visible) override;
  void setTextFormat(std::uint32_t stringId, ...) override;
  void setText(const char* text) override;
  void setTitleFromDialog(std::uint32_t dialogId) override;
  void setTermText(const std::uint8_t* bytes, std::int32_t length) override;
  int getText(char* buffer) override;
  int report(int force) override;
  void restartTimer() override;
  int reportDue() override;
  int pumpMessages() override;
  void placeOver(WindowHandle dialog, int controlId, int toTop) override;

 private:
  friend StatusProgress* CreateStatusProgress(WindowHandle, WindowHandle);
  friend int ProcessPoll(StatusProgress*, int);
  friend LResult StatusProgressProc(WindowHandle, std::uint32_t, WParam, LParam);

  void reset();
  void refresh();
  void relayoutStatus();
  void onTimer();
  void placeStopButton();
  int barWidth() const;
  int filledWidth(int width) const;

  ProgressState state_;
  WindowHandle window_ = 0;
  WindowHandle stop_ = 0;
  WindowHandle status_ = 0;
  WindowHandle savedFocus_ = 0;
  bool active_ = false;
  std::int32_t stateWord_ = 0;
  int animation_ = 0;
  std::uint32_t timerPeriod_ = 0;
  char16_t title_[kStripTitleChars + 1] = {};
  bool* pumpAlive_ = nullptr;  // cleared when destroyed inside a poll
};

// Makes the strip as a child of parent (hidden, size 0) whose status window
// is told of its runs; null when the window cannot be made.
StatusProgress* CreateStatusProgress(WindowHandle statusWindow, WindowHandle parent);
void DestroyStatusProgress(ProgressDisplay* display);

// The strip's pump: every waiting message is dispatched until Stop is
// pressed; its code (2), else 0. With reset the cancel code is then -1
// again. 0 at once inside a poll, and without pumping while the strip is
// hidden and complete or not wanted visible.
int ProcessPoll(StatusProgress* strip, int reset);

// 1, or 0 when the class cannot be registered.
int RegisterStatusProgressClass();

LResult StatusProgressProc(WindowHandle window, std::uint32_t message, WParam wParam,
                           LParam lParam);

}  // namespace norvane
