#pragma once
// What the Application object's helpers ask about macros and nested waits
// on the frame thread.
//
// REQUIRES: the frame thread.

namespace norvane {

// A macro is current.
bool IsMacroRunning();
// A macro is current and its script thread runs (it is not paused).
bool IsMacroThreadRunning();
// A macro is current and its thread waits (paused on the frame thread).
bool MacroWaitingInUIThread();

// Dispatches the messages waiting on this thread (kMsgEnterIdle excepted)
// while *busy is non-zero and the queue is not empty. A pump already
// running on this thread makes a nested one return at once with 1 (the
// nesting mark); otherwise 0.
int WaitPump(const int* busy);

}  // namespace norvane
