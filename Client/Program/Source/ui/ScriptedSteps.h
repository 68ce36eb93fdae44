#pragma once
// Tests only: steps run one after another inside the modal loops of the
// dialogs under test, each once its condition holds (the loop is polled
// every few milliseconds; a script that never finishes ends the loop with
// a quit message after 20 s instead of hanging the test), and the small
// reads and presses the steps make.

#include <QObject>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Platform/core/MessageLoop.h"
#include "Platform/core/Window.h"
#include "Platform/ui/DesktopQueries.h"
#include "Platform/ui/Dialog.h"
#include "Platform/ui/PropertySheets.h"
#include "Platform/ui/UiMessages.h"
#include "Platform/ui/UiWindow.h"

namespace norvane::dialogtest {

// Presses that the steps post and their dialogs have not taken yet. A
// marker posted after each press comes back once the press has been
// dispatched (a thread's posted messages come in the order they were
// posted, in whichever modal loop runs then), and until it has, no next
// step runs: a step's condition then reads the dialogs as the press left
// them, never as they were before it, when a dialog about to close or
// take a press would still answer the condition.
class PostedPresses {
 public:
  static void post(WindowHandle dialog, int id) {
    ++pending();
    PostLocalMessage(dialog, kMsgCommand, MakeWParam(static_cast<std::uint32_t>(id), kBnClicked),
                     GetDlgItem(dialog, id));
    PostLocalMessage(marker(), kMarkerMessage, 0, 0);
  }
  static bool settled() { return pending() == 0; }

 private:
  static constexpr std::uint32_t kMarkerMessage = kMsgUser + 0x3A1;
  static int& pending() {
    static int count = 0;
    return count;
  }
  // A hidden window of the thread, for the process.
  static WindowHandle marker() {
    static const WindowHandle window = [] {
      (void)RegisterClass(WindowClass{"ScriptedStepsMarker", &markerProc, 0});
      return CreateWindow("ScriptedStepsMarker", "", nullptr);
    }();
    return window;
  }
  static LResult markerProc(WindowHandle window, std::uint32_t message, WParam wParam,
                            LParam lParam) {
    if (message == kMarkerMessage) {
      if (pending() > 0) --pending();
      return 0;
    }
    return DefWindowProc(window, message, wParam, lParam);
  }
};

class Script {
 public:
  struct Step {
    std::function<bool()> ready;
    std::function<void()> act;
  };
  explicit Script(std::vector<Step> steps) : steps_(std::move(steps)) {
    QObject::connect(&timer_, &QTimer::timeout, [this] { tick(); });
    timer_.start(5);
  }
  bool finished() const { return next_ == steps_.size(); }

 private:
  void tick() {
    if (++ticks_ > 4000) {
      timer_.stop();
      PostQuitMessage(9);
      return;
    }
    if (!PostedPresses::settled()) return;
    if (next_ < steps_.size() && steps_[next_].ready()) steps_[next_++].act();
  }
  std::vector<Step> steps_;
  std::size_t next_ = 0;
  int ticks_ = 0;
  QTimer timer_;
};

// The visible top-level window whose title starts with the caption, or 0.
inline WindowHandle TopWindow(const std::u16string& caption) {
  for (WindowHandle w : GetThreadWindows()) {
    if (IsWindowVisible(w) && GetWindowText(w).rfind(caption, 0) == 0) return w;
  }
  return 0;
}

inline WindowHandle CurrentPage(WindowHandle sheet) {
  return sheet != 0 ? static_cast<WindowHandle>(SendMessage(sheet, kPsmGetCurrentPageHwnd, 0, 0))
                    : 0;
}

inline void Press(WindowHandle dialog, int id) {
  SendMessage(dialog, kMsgCommand, MakeWParam(static_cast<std::uint32_t>(id), kBnClicked),
              GetDlgItem(dialog, id));
}

inline bool Shown(WindowHandle dialog, int id) {
  const WindowHandle control = GetDlgItem(dialog, id);
  return control != 0 && IsWindowVisible(control);
}

}  // namespace norvane::dialogtest
