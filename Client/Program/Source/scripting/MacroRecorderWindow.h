#pragma once
// The "Recording..." window (dialog 28901): a modeless tool window beside
// the frame that shows the script as it is recorded, with the recorder's
// buttons (Pause, View, Insert..., Save..., Cancel) and a description box.
// It is made on the first start and then only shown and hidden; "View"
// collapses it to its button row and opens it out again, and after each
// change it is kept inside the screen's work area touching the frame.
//
// REQUIRES: the frame (UI) thread.

#include <cstdint>
#include <string>

#include "Platform/core/WindowMessages.h"
#include "Platform/ui/GdiObjects.h"
#include "Platform/ui/UiMessages.h"

namespace norvane::scripting {

class MacroRecorder;

// Controls of dialog 28901 (the insertion dialogs use 1120 for their text
// too).
inline constexpr int kRecordingPauseButton = 1017;
inline constexpr int kRecordingViewButton = 1022;
inline constexpr int kRecordingInsertButton = 1268;
inline constexpr int kRecordingScriptBox = 1120;
inline constexpr int kRecordingDescriptionLabel = 1336;
inline constexpr int kRecordingDescriptionBox = 1009;
inline constexpr std::uint32_t kRecordingDialog = 28901;

// Where a window of that rectangle goes: inside the work area (its bottom
// and right edges first, then its top and left), then touching the frame,
// then out of the frame as far as the work area leaves room.
Rect KeepBesideFrame(Rect window, const Rect& workArea, const Rect& frame);

class MacroRecorderWindow {
 public:
  explicit MacroRecorderWindow(MacroRecorder* recorder) : recorder_(recorder) {}
  MacroRecorderWindow(const MacroRecorderWindow&) = delete;
  MacroRecorderWindow& operator=(const MacroRecorderWindow&) = delete;
  ~MacroRecorderWindow();

  // A start: the description cleared, the script shown, the window shown
  // without taking the focus (made and placed the first time).
  void show(bool clearDescription);
  void hide();
  // The Pause button follows the recorder's state.
  void refresh();
  // The script box gets the script, with the caret at its end.
  void showScript(const std::u16string& script);
  void setEnabled(bool enabled);
  // "View": collapses to the button row, or opens out to the height it had.
  void toggleView();

  std::u16string scriptText() const;
  std::u16string description() const;
  WindowHandle handle() const { return window_; }
  bool expanded() const { return expanded_; }

  // The dialog procedure of 28901.
  intptr_t dialogProc(WindowHandle dialog, std::uint32_t message, WParam wParam, LParam lParam);

 private:
  bool create();
  void place();

  MacroRecorder* recorder_;
  WindowHandle window_ = 0;
  bool expanded_ = true;
  int expandedHeight_ = 0;
  int updating_ = 0;
  bool helpPushed_ = false;
  GdiHandle scriptFont_ = 0;
};

}  // namespace norvane::scripting
