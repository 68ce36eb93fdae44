#pragma once
// The small window that shows the message of the newest paused macro: a
// modeless dialog of the frame at the bottom right of the frame's client
// area, above the status bar, shown without taking the activation and
// dragged by any point. Continue and Stop go to the frame as its pause
// and stop commands.
//
// REQUIRES: the UI thread.

#include <string>

#include "Client/Program/Source/ui/DialogObjects.h"

namespace norvane::scripting {

inline constexpr std::uint32_t kPauseDialog = 135;
inline constexpr int kPauseMessageControl = 9997;
inline constexpr int kPauseContinueButton = 1;
inline constexpr int kPauseStopButton = 2;

class PauseWindow final : public DialogObject {
 public:
  ~PauseWindow() override;
  // Creates the window once (placed then), gives it the message and the
  // caption for the macro's name, and shows it without activation.
  void show(const std::u16string& message, const std::u16string& macroName);
  void hide();
  bool visible() const;
  intptr_t dialogProc(WindowHandle dialog, std::uint32_t message, WParam wParam,
                      LParam lParam) override;

 private:
  void place();
  // Moves the window so that its grabbed point is under the pointer.
  void followCursor(WindowHandle dialog);

  bool dragging_ = false;
  int grabX_ = 0;
  int grabY_ = 0;
};

// The process's one pause window.
PauseWindow& ThePauseWindow();

}  // namespace norvane::scripting
