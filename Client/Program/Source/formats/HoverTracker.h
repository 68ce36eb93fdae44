#pragma once
// The process-wide hover tracker: which registered window the mouse is
// over, so that flat buttons rise while it is there. A hook on the UI
// thread's messages sees every mouse move: when the window under the mouse
// changes, the old one and the new one are repainted (when registered).
// A 100 ms timer notices when the mouse has left the hover window without
// a move reaching another window of ours, and repaints it.
//
// REQUIRES: the UI thread.

#include <cstdint>
#include <vector>

#include "Platform/core/WindowMessages.h"

namespace norvane::formats {

inline constexpr std::uint32_t kHoverCheckMs = 100;

class HoverTracker {
 public:
  // Installs the hook and the timer and tells the button drawing which
  // windows are tracked; a second start does nothing.
  static bool start();
  // Removes the hook and kills the timer it started.
  static void stop();
  static bool running();

  // Adds window, reusing a free entry or the window's own one.
  static void registerWindow(WindowHandle window);
  // Frees every entry of window.
  static void unregisterWindow(WindowHandle window);
  static bool isRegistered(WindowHandle window);
  static bool isHoverWindow(WindowHandle window);
  static WindowHandle hoverWindow();

  // PeekMessage of the mouse messages (0x200-0x20A) of every registered
  // window: true when one waits (taken out when remove).
  static bool peekMouseMessage(Msg* message, bool remove);
};

}  // namespace norvane::formats
