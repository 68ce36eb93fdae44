#pragma once
// The client's main message loop and its one dispatch step. The loop runs
// between start-up and shut-down; while a command runs it leaves keyboard
// and mouse input queued (but for the windows usable during commands, the
// toolbar's and a few of its buttons), so that what the user typed reaches
// the record windows in order once the command has finished, and Escape
// cancels the command at once. With an empty queue it does the client's
// idle work: a command's pending interaction, then the record windows'
// deferred updates.
//
// REQUIRES: the UI thread, for all of it.

#include <cstdint>

#include "Platform/core/WindowMessages.h"

namespace norvane {

// The private message that realises the palettes again (WM_USER + 64).
inline constexpr std::uint32_t kFrameRealisePalette = 1088;
// The toolbar's control and the toolbar commands that still work while a
// command runs.
inline constexpr int kToolbarControlId = 10000;
inline constexpr std::uint32_t kToolbarCancelCommand = 9012;
inline constexpr std::uint32_t kToolbarMacroCommand = 9014;
// The menu help line's message after an accelerator ran.
inline constexpr std::uint32_t kMenuHelpAfterAccelerator = 1045;

// What the dispatch step keeps besides the frame's state.
struct AppDispatchState {
  // A Ctrl key pressed alone in a record window, and the time of its message.
  bool ctrlTapArmed = false;
  std::uint32_t ctrlTapTime = 0;
};
AppDispatchState& TheAppDispatchState();

// One dispatch step for a message already taken from the queue: keyboard
// messages while the frame is hidden go to DefWindowProc only; then the
// picture viewer's accelerators (while it owns the keyboard), the modeless
// dialog, the MDI client's system keys, the frame's accelerators, and last
// the window itself.
void DispatchAppMessage(const Msg& message);

// PeekMessage that, while a command runs and no range is asked for, takes
// only the mouse input of the windows usable during commands, messages
// outside the keyboard and mouse ranges and (with no window asked for) the
// toolbar's messages; an Escape pressed with no Shift, Ctrl or Alt while
// the frame is in front cancels the command first.
bool PeekMessageFiltered(Msg* message, WindowHandle window, std::uint32_t first, std::uint32_t last,
                         bool remove);

// The waits' test whether the main frame is the foreground window.
bool FrameIsInFront();

// The idle work's two steps.
void RunPendingInteraction();
void RunRecordWindowIdleUpdates();

// The loop itself: runs until WM_QUIT or the quit flag; the exit code.
int RunMainLoop();

}  // namespace norvane
