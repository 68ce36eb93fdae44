#pragma once
// The windows that take mouse input while a command runs (a progress
// window's cancel button, the status strip's stop button). The main loop
// leaves every other window's keyboard and mouse input queued until the
// command has finished, but takes these windows' mouse messages first.
//
// REQUIRES: the UI thread.

#include <vector>

#include "Platform/core/WindowMessages.h"

namespace norvane {

// Adding a window twice keeps one entry; 0 is ignored.
void AddCommandTimeWindow(WindowHandle window);
void RemoveCommandTimeWindow(WindowHandle window);
// In the order added.
const std::vector<WindowHandle>& CommandTimeWindows();

}  // namespace norvane
