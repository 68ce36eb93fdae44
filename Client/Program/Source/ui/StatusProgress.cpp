/*
 * Shows the progress of a long command in a child window with a bar, a line of text and a Stop
 * button, and lets the command poll for a stop while messages are still dispatched. begin and end
 * bracket one run; in between, setDone and the text calls change state_, and refresh, the timer
 * and paintInto bring it to the screen. The Stop button and cancel write state_.command, which
 * report and isCancelled only read, while ProcessPoll can also clear it. The bar is right only
 * while barWidth and paintInto subtract the same edges and button.
 */
#include "Client/Program/Source/ui/StatusProgress.h"

#include <algorithm>
#include <cstdarg>
#include <string>

#include "Client/Program/Source/services/diagnostics/TraceLog.h"
#include "Client/Program/Source/services/text/AnsiText.h"
#include "Client/Program/Source/services/text/PrivateHeap.h"
#include "Client/Program/Source/services/windows/UiLibrary.h"
#include "Client/Program/Source/ui/CommandTimeWindows.h"
#include "Client/Program/Source/ui/DialogCreation.h"
#include "Client/Program/Source/ui/NorvaneSheet.h"
#include "Client/Program/Source/ui/UiLanguage.h"
#include "Components/qorv3msg/StringIds.h"
#include "Platform/core/MessageLoop.h"
#include "Platform/core/MulDiv.h"
#include "Platform/ui/DeviceContext.h"
#include "Platform/ui/Fonts.h"
#include "Platform/ui/GdiObjects.h"
#include "Platform/ui/SystemMetrics.h"
#include "Platform/ui/UiWindow.h"

namespace norvane {

namespace {

constexpr std::uint32_t kWsClipSiblings = 0x04000000;
constexpr std::uint32_t kStopStringId = IDS_PRGS_STOP;
// What reset switches on: bar, Stop button and sunken edge, with the strip wanted visible so that
// setDone or refresh may show it.
constexpr std::uint32_t kResetFlags =
    kProgressBarShown | kProgressWantedVisible | kProgressStopShown | kProgressSunken;

StatusProgress* stripObject(WindowHandle window) {
  return reinterpret_cast<StatusProgress*>(GetWindowData(window, 0));
}

// An empty area returns before a brush is made, so callers need not test for one.
void fillSolid(DcHandle dc, const Rect& area, ColorRef color) {
  if (area.right <= area.left || area.bottom <= area.top) return;
  GdiHandle brush = CreateSolidBrush(color);
  FillRect(dc, area, brush);
  DeleteObject(brush);
}

// One part of the strip: its background and the line of text, clipped to
// the part, so that the text changes colour where the bar ends.
void paintPart(DcHandle dc, const Rect& part, const Rect& textArea, ColorRef back, ColorRef fore,
               const std::u16string& line) {
  if (part.right <= part.left) return;
  // The saved state brings back the clip region, text colour and background mode, so one part's
  // clipping does not limit the next.
  const int saved = SaveDC(dc);
  IntersectClipRect(dc, part.left, part.top, part.right, part.bottom);
  fillSolid(dc, part, back);
  SetBkMode(dc, kTransparent);
  SetTextColor(dc, fore);
  Rect area = textArea;
  DrawText(dc, line, &area, kDtLeft | kDtVCenter | kDtSingleLine);
  RestoreDC(dc, saved);
}

}  // namespace

// The strip comes from the private heap and is given back with DestroyStatusProgress. Null is
// returned when the memory, the window or its Stop button cannot be made.
StatusProgress* CreateStatusProgress(WindowHandle statusWindow, WindowHandle parent) {
  RegisterStatusProgressClass();
  auto* strip = PrivateHeapNew<StatusProgress>();
  if (strip == nullptr) return nullptr;
  strip->status_ = statusWindow;
  strip->reset();
  strip->window_ = CreateWindowEx(0, kStatusProgressClass, "", kWsChild | kWsClipSiblings, 0, 0, 0,
                                  0, parent, 0, strip);
  // StatusProgressProc fills in stop_ while CreateWindowEx runs, so both can be tested here. The
  // destructor copes with a strip that has no window.
  if (strip->window_ == 0 || strip->stop_ == 0) {
    DestroyStatusProgress(strip);
    return nullptr;
  }
  char16_t stop[64] = {};
  LoadUiStringW(kStopStringId, stop, 64);
  // The window still has no size here; placeStopButton measures this caption when a size message
  // comes.
  SetWindowText(strip->stop_, std::u16string_view(stop));
  SendMessage(strip->stop_, kMsgSetFont, static_cast<WParam>(GetLibraryNormalFont()), 0);
  ShowWindow(strip->stop_, kSwShow);
  AddCommandTimeWindow(strip->stop_);
  SetStatusProgress(strip);
  return strip;
}

void DestroyStatusProgress(ProgressDisplay* display) {
  if (display == nullptr) return;
  // Memory from PrivateHeapNew is not for delete, so the destructor is run by hand before the
  // block is freed.
  display->~ProgressDisplay();
  PrivateHeapFree(display);
}

StatusProgress::~StatusProgress() {
  // Tells a ProcessPoll that is still on the stack that its strip is gone; it then returns without
  // touching the strip.
  if (pumpAlive_ != nullptr) *pumpAlive_ = false;
  // Ends a run while the window still exists, so that the timer is stopped and the focus goes
  // back.
  end();
  if (CurrentStatusProgress() == this) SetStatusProgress(nullptr);
  RemoveCommandTimeWindow(stop_);
  if (window_ != 0) {
    // Messages sent during the destruction then find no strip and go to DefWindowProc instead of a
    // half-destroyed object.
    SetWindowData(window_, 0, 0);
    DestroyWindow(window_);
  }
}

// Changes only the flags and the command. The command is -1 for no stop, and a value above 0 means
// one was asked for.
void StatusProgress::reset() {
  state_.flags = (state_.flags & ~0x0Fu) | kResetFlags;
  state_.command = -1;
}

int StatusProgress::peekCancelClick(Msg* message, int remove) {
  if (canCancel() == 0) return 0;
  // The filter takes only mouse messages for the Stop button and leaves others in the queue; with
  // remove 0 the message found stays there too.
  return PeekMessage(message, stop_, kMsgMouseFirst, kMsgMouseWheel,
                     remove != 0 ? kPeekRemove : kPeekNoRemove)
             ? 1
             : 0;
}

int StatusProgress::canCancel() {
  return active_ && (state_.flags & kProgressStopShown) != 0 ? 1 : 0;
}

int StatusProgress::isCancelled() { return state_.command > 0 ? 1 : 0; }

void StatusProgress::cancel() {
  // The same value a press of the button gives; ignored while Stop is not shown.
  if ((state_.flags & kProgressStopShown) != 0) state_.command = 2;
}

void StatusProgress::relayoutStatus() {
  if (status_ == 0) return;
  SendMessage(status_, kStatusRelayout, 1, 0);
  SendMessage(status_, kStatusRelayout, 0, 0);
}

void StatusProgress::begin(std::uint32_t stringId) {
  // Runs do not nest: a second begin does nothing, and the first end closes the run.
  if (active_) return;
  active_ = true;
  relayoutStatus();
  // One poll that only notes the time: the strip is not shown by it.
  state_.flags |= kProgressComplete;
  ProcessPoll(this, 0);
  // refresh and setDone do not show a strip marked complete, so the mark must go before the work
  // starts.
  state_.flags &= ~kProgressComplete;
  state_.lastPoll = GetTickCount();
  timerPeriod_ = ProgressTimeStep();
  if (window_ != 0) SetTimer(window_, kStripTimer, timerPeriod_);
  if (stringId != 0) setTextFormat(stringId);
  // Noted so that end can give the focus back.
  savedFocus_ = GetFocus();
  if ((state_.flags & kProgressStopShown) != 0 && stop_ != 0) ShowWindow(stop_, kSwShowNoActivate);
}

void StatusProgress::end() {
  if (!active_) return;
  // Cleared before hiding, because active_ is still set and a refresh in between would show the
  // strip again.
  state_.flags &= ~kProgressWantedVisible;
  if (window_ != 0) {
    ShowWindow(window_, kSwHide);
    KillTimer(window_, kStripTimer);
  }
  active_ = false;
  relayoutStatus();
  // The window that had the focus may have been destroyed during the run; the owner is then the
  // second choice.
  if (savedFocus_ != 0 && IsWindow(savedFocus_)) {
    SetFocus(savedFocus_);
  } else if (state_.owner != 0 && IsWindow(state_.owner)) {
    SetFocus(state_.owner);
  }
  savedFocus_ = 0;
  // Comes last, since it sets the wanted-visible flag again for the next run. Range, position and
  // owner are not touched.
  reset();
}

int StatusProgress::isActive() { return active_ ? 1 : 0; }

WindowHandle StatusProgress::window() { return window_; }

void StatusProgress::resetState() { stateWord_ = 3; }

void StatusProgress::setMode(std::int32_t mode) { state_.mode = mode; }

void StatusProgress::setFormatFile(FormatFile* formatFile) { state_.formatFile = formatFile; }

WindowHandle StatusProgress::setOwner(WindowHandle owner) {
  const WindowHandle previous = state_.owner;
  state_.owner = owner;
  return previous;
}

void StatusProgress::setTotal(std::int32_t total) {
  state_.range = total;
  if (window_ != 0) InvalidateRect(window_, nullptr, false);
}

// The width left for the bar: a client 400 wide with a border of 1 and a button of 60 leaves 400 -
// 2 - 60 = 338. Never negative, even when the button is wider than the strip.
int StatusProgress::barWidth() const {
  if (window_ == 0) return 0;
  Rect client;
  GetClientRect(window_, &client);
  int width = client.width();
  if ((state_.flags & kProgressSunken) != 0) width -= 2 * GetSystemMetrics(kSmCxBorder);
  if ((state_.flags & kProgressStopShown) != 0 && stop_ != 0) {
    Rect button;
    GetClientRect(stop_, &button);
    width -= button.width();
  }
  return std::max(width, 0);
}

// Position 50 of 200 on a width of 300 fills 75. The position is held between 0 and the range, and
// a range of 0, an unknown total, fills nothing.
int StatusProgress::filledWidth(int width) const {
  if (state_.range == 0) return 0;
  return MulDiv(std::clamp(state_.position, 0, state_.range), width, state_.range);
}

// Takes the work done so far, or -1 for finished, which fills the bar and marks the run complete.
void StatusProgress::setDone(std::int32_t done) {
  const int width = barWidth();
  // Measured before the position changes, so that the end can repaint only the difference.
  const int oldFill = filledWidth(width);
  if (done == -1) {
    state_.position = state_.range;
    state_.flags |= kProgressComplete;
  } else {
    state_.position = done;
    state_.flags &= ~kProgressComplete;
  }
  if (state_.owner != 0) state_.flags |= kProgressTextChanged;
  if (window_ == 0) return;
  // The flag set above makes this repaint the whole strip, not just the bar's change.
  if (state_.owner != 0) refresh();
  if (active_ && !IsWindowVisible(window_) && (state_.flags & kProgressComplete) == 0 &&
      (state_.flags & kProgressWantedVisible) != 0) {
    ShowWindow(window_, kSwShowNoActivate);
  }
  const int newFill = filledWidth(width);
  // A shrinking bar repaints everything, a growing one only the new piece. On a width of 300,
  // going from 20 to 30 of 100 moves the fill from 60 to 90, so with a border of 1 the pixels from
  // 61 to 91 are repainted.
  if (newFill < oldFill) {
    InvalidateRect(window_, nullptr, false);
  } else if (newFill > oldFill) {
    const int left = (state_.flags & kProgressSunken) != 0 ? GetSystemMetrics(kSmCxBorder) : 0;
    Rect client;
    GetClientRect(window_, &client);
    Rect changed{left + oldFill, client.top, left + newFill, client.bottom};
    InvalidateRect(window_, &changed, false);
  }
  // Painted at once, so the full bar is seen without waiting for the next paint message.
  if (done == -1) UpdateWindow(window_);
}

void StatusProgress::showLater() {}

int StatusProgress::show(int visible) {
  if (window_ == 0) return 0;
  if (visible != 0) {
    state_.flags |= kProgressWantedVisible;
    // ShowWindow tells whether the window was visible before, and that is what the caller gets.
    return ShowWindow(window_, kSwShowNoActivate) ? 1 : 0;
  }
  state_.flags &= ~kProgressWantedVisible;
  return ShowWindow(window_, kSwHide) ? 1 : 0;
}

// Returns the earlier setting, so a caller can restore it. The Stop button is enabled and disabled
// together with the bar.
int StatusProgress::showBar(int visible) {
  const int previous = (state_.flags & kProgressBarShown) != 0 ? 1 : 0;
  if (visible != 0) {
    state_.flags |= kProgressBarShown;
  } else {
    state_.flags &= ~kProgressBarShown;
  }
  if (stop_ != 0) EnableWindow(stop_, visible != 0);
  if (window_ != 0) InvalidateRect(window_, nullptr, false);
  return previous;
}

int StatusProgress::showCancel(int visible) {
  const int previous = (state_.flags & kProgressStopShown) != 0 ? 1 : 0;
  if (visible != 0) {
    state_.flags |= kProgressStopShown;
    if (stop_ != 0) ShowWindow(stop_, kSwShowNoActivate);
  } else {
    state_.flags &= ~kProgressStopShown;
    if (stop_ != 0) ShowWindow(stop_, kSwHide);
  }
  // The button's space goes to the bar when it is hidden and is taken back when shown, so the
  // whole strip is redrawn.
  if (window_ != 0) InvalidateRect(window_, nullptr, false);
  return previous;
}

void StatusProgress::setTextFormat(std::uint32_t stringId, ...) {
  va_list args;
  va_start(args, stringId);
  // The arguments travel on as a va_list without type checks, so they must match the placeholders
  // of the string.
  StoreProgressFormat(&state_, stringId, 61, 61, args);
  va_end(args);
}

void StatusProgress::setText(const char* text) { StoreProgressText(&state_, text); }

void StatusProgress::setTitleFromDialog(std::uint32_t dialogId) {
  DialogCaption(dialogId, title_, kStripTitleChars + 1);
  if (window_ != 0) InvalidateRect(window_, nullptr, false);
}

void StatusProgress::setTermText(const std::uint8_t* bytes, std::int32_t length) {
  StoreProgressTerm(&state_, bytes, length);
}

int StatusProgress::getText(char* buffer) { return CopyProgressText(state_, buffer); }

// Shows a strip that is wanted but still hidden, and turns the text-changed flag into one repaint,
// however many changes came before.
void StatusProgress::refresh() {
  if (window_ == 0) return;
  if (active_ && !IsWindowVisible(window_) && (state_.flags & kProgressComplete) == 0 &&
      (state_.flags & kProgressWantedVisible) != 0) {
    ShowWindow(window_, kSwShowNoActivate);
  }
  if ((state_.flags & kProgressTextChanged) != 0) {
    state_.flags &= ~kProgressTextChanged;
    InvalidateRect(window_, nullptr, false);
  }
}

int StatusProgress::report(int force) {
  // Without force, calls closer together than one time step return at once, so a tight loop may
  // call this on each pass. The 0 then says nothing about a pending stop.
  if (force == 0 && SinceLastPoll(state_) < ProgressTimeStep()) return 0;
  refresh();
  if (window_ != 0) UpdateWindow(window_);
  state_.lastPoll = GetTickCount();
  // The command is not cleared here, so later calls go on reporting it.
  return state_.command > 0 ? state_.command : 0;
}

void StatusProgress::restartTimer() { state_.lastPoll = GetTickCount(); }

int StatusProgress::reportDue() { return SinceLastPoll(state_) >= ProgressTimeStep() ? 1 : 0; }

int StatusProgress::pumpMessages() { return ProcessPoll(this, 1); }

void StatusProgress::placeOver(WindowHandle dialog, int controlId, int toTop) {
  Rect area;
  if (window_ == 0 || !GetChildRect(GetDlgItem(dialog, controlId), &area)) return;
  std::uint32_t flags = kSwpNoActivate;
  // The strip keeps its place in the stacking order and kHwndTop is ignored.
  if (toTop == 0) flags |= kSwpNoZOrder;
  SetWindowPos(window_, kHwndTop, area.left, area.top, area.width(), area.height(), flags);
}

void StatusProgress::onTimer() {
  // Without a known total the block moves on each tick and needs a repaint. It is only requested
  // here, so the paint that follows already uses the new animation_.
  if (state_.range == 0) InvalidateRect(window_, nullptr, false);
  refresh();
  // The block of one sixteenth of the width moves by one thirty-second
  // and starts again at the left when it would pass the right edge.
  const int width = barWidth();
  // A width of 320 gives steps of 10 and a block of 20: it gets as far as 300 and then starts
  // again at 0, as 310 + 20 is over 320.
  animation_ += width / 32;
  if (animation_ + width / 16 > width) animation_ = 0;
}

void StatusProgress::placeStopButton() {
  if (stop_ == 0) return;
  Rect client;
  GetClientRect(window_, &client);
  DcHandle dc = GetDC(stop_);
  const GdiHandle previous = SelectObject(dc, GetLibraryNormalFont());
  Size text;
  GetTextExtentPoint32(dc, GetWindowText(stop_), &text);
  SelectObject(dc, previous);
  ReleaseDC(stop_, dc);
  // A caption 40 wide with a border of 1 gives a button of 60 + 2 = 62, set against the right
  // edge. The text is measured in the font CreateStatusProgress gave the button.
  const int width = text.cx * 3 / 2 + 2 * GetSystemMetrics(kSmCxBorder);
  MoveWindow(stop_, client.right - width, 0, width, client.height(), true);
}

void StatusProgress::paintInto(DcHandle dc, Rect client) {
  const int border = GetSystemMetrics(kSmCxBorder);
  if ((state_.flags & kProgressSunken) != 0) {
    const ColorRef shadow = GetSysColor(kColorBtnShadow);
    const ColorRef light = GetSysColor(kColorBtnHighlight);
    fillSolid(dc, Rect{client.left, client.top, client.right, client.top + border}, shadow);
    fillSolid(dc, Rect{client.left, client.top, client.left + border, client.bottom}, shadow);
    fillSolid(dc, Rect{client.left, client.bottom - border, client.right, client.bottom}, light);
    fillSolid(dc, Rect{client.right - border, client.top, client.right, client.bottom}, light);
    client = Rect{client.left + border, client.top + border, client.right - border,
                  client.bottom - border};
  }
  // The same deduction as in barWidth; if the two differ, setDone repaints the wrong pixels.
  if ((state_.flags & kProgressStopShown) != 0 && stop_ != 0) {
    Rect button;
    GetClientRect(stop_, &button);
    client.right -= button.width();
  }
  const int width = client.width();
  // Starts empty at the left edge, so with the bar switched off the part to its right covers the
  // whole width.
  Rect bar{client.left, client.top, client.left, client.bottom};
  if ((state_.flags & kProgressBarShown) != 0) {
    if (state_.range != 0) {
      bar.right = client.left + filledWidth(width);
    } else {
      bar.left = client.left + animation_;
      bar.right = bar.left + width / 16;
    }
  }
  std::u16string line(title_);
  const std::string text = ProgressLineText(state_, 70);
  if (!text.empty()) line += u" " + AnsiToUtf16Text(text);
  Rect textArea{client.left + border, client.top, client.right, client.bottom};
  // Three parts side by side: the bar, what lies left of it and what lies right of it. Each draws
  // the same line in the same area, so the letters join up across the edges; an empty part is
  // skipped.
  paintPart(dc, bar, textArea, GetNearestColor(dc, GetSysColor(kColorActiveCaption)),
            GetSysColor(kColorHighlightText), line);
  paintPart(dc, Rect{client.left, client.top, bar.left, client.bottom}, textArea,
            GetSysColor(kColorBtnFace), GetSysColor(kColorBtnText), line);
  paintPart(dc, Rect{bar.right, client.top, client.right, client.bottom}, textArea,
            GetSysColor(kColorBtnFace), GetSysColor(kColorBtnText), line);
}

// Dispatches waiting messages until the queue is empty, a stop is asked for or
// DispatchPumpedMessage says to break off. Returns the stop command or 0. With reset not 0 the
// stop is reported once and forgotten, otherwise it stays for isCancelled and report.
int ProcessPoll(StatusProgress* strip, int reset) {
  if (strip == nullptr || strip->window_ == 0) return 0;
  ProgressState& state = strip->state_;
  state.lastPoll = GetTickCount();
  // A strip that is hidden and not about to be shown pumps nothing; only the poll time is noted.
  if (!IsWindowVisible(strip->window_) &&
      ((state.flags & kProgressComplete) != 0 || (state.flags & kProgressWantedVisible) == 0)) {
    return 0;
  }
  strip->refresh();
  // A dispatched message may itself poll; the inner call only refreshes and leaves the pumping to
  // the outer one.
  if ((state.flags & kProgressInPump) != 0) return 0;
  // A Stop pressed outside a poll is reported by this one, not dropped.
  int result = state.command > 0 ? state.command : 0;
  // Cleared to 0 so that a value found after a dispatch can only come from that message. A stop
  // already waiting is in result and keeps the loop from running.
  state.command = 0;
  state.flags |= kProgressInPump;
  bool alive = true;
  // The flag lives on this stack frame, so it can still be read after a message has destroyed the
  // strip.
  strip->pumpAlive_ = &alive;
  const std::uint64_t started = MonotonicMilliseconds();
  int count = 0;
  Msg message;
  while (result == 0 && PeekMessage(&message, 0, 0, 0, kPeekRemove)) {
    ++count;
    const bool goOn = DispatchPumpedMessage(&message, 0);
    // Must come before the next use of state, which refers into the strip.
    if (!alive) return 0;
    if (state.command != 0) result = state.command;
    if (!goOn) break;
  }
  strip->pumpAlive_ = nullptr;
  // Back to -1 unless there is a stop that the caller wants kept.
  state.command = result != 0 && reset == 0 ? result : -1;
  const auto lasted = static_cast<int>(MonotonicMilliseconds() - started);
  if (count > 0 && lasted > 10) TraceLog(1, 0, "ProcessPoll: %d messages, %d ms", count, lasted);
  state.flags &= ~kProgressInPump;
  return result > 0 ? result : 0;
}

int RegisterStatusProgressClass() {
  WindowClass stripClass;
  stripClass.name = kStatusProgressClass;
  stripClass.proc = StatusProgressProc;
  stripClass.dataSlots = 1;
  return UiRegisterClass(stripClass);
}

// The strip's address sits in the window's data slot from the create message until the destructor
// clears it; outside that time messages get the default handling.
LResult StatusProgressProc(WindowHandle window, std::uint32_t message, WParam wParam,
                           LParam lParam) {
  if (message == kMsgCreate) {
    const auto* info = reinterpret_cast<const CreateInfo*>(lParam);
    auto* strip = static_cast<StatusProgress*>(info->createParam);
    SetWindowData(window, 0, reinterpret_cast<intptr_t>(strip));
    strip->stop_ = CreateWindowEx(0, "Button", "", kWsChild | kWsVisible | kWsBorder, 0, 0, 0, 0,
                                  window, kIdCancel, nullptr);
    // A create message answered with -1 makes CreateWindowEx fail, so CreateStatusProgress sees a
    // window of 0.
    return strip->stop_ != 0 ? 0 : -1;
  }
  StatusProgress* strip = stripObject(window);
  if (strip == nullptr) return DefWindowProc(window, message, wParam, lParam);
  switch (message) {
    case kMsgSize:
      strip->placeStopButton();
      return 0;
    case kMsgCommand:
      // The press is only noted here; the command learns of it at its next poll or report.
      if (LowWord(wParam) == static_cast<std::uint32_t>(kIdCancel) &&
          (strip->state_.flags & kProgressStopShown) != 0) {
        strip->state_.command = 2;
      }
      return 0;
    case kMsgTimer:
      if (wParam == kStripTimer) strip->onTimer();
      return 0;
    case kMsgEraseBackground:
      // Reported as erased because paintInto fills the background itself; erasing first would make
      // the strip flicker.
      return 1;
    case kMsgPaint: {
      PaintInfo info;
      DcHandle dc = BeginPaint(window, &info);
      if (dc == 0) return 0;
      Rect client;
      GetClientRect(window, &client);
      strip->paintInto(dc, client);
      EndPaint(window, &info);
      return 0;
    }
    default:
      return DefWindowProc(window, message, wParam, lParam);
  }
}

}  // namespace norvane
