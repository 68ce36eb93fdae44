#pragma once
// User-interface work of a script thread (the desktop's opener, a box)
// done on the UI thread, which alone may touch it, while the script thread
// waits as it waits for any call into the frame.

#include <functional>

#include "Platform/com/HResult.h"

namespace norvane::scripting {

// Runs task on the UI thread and waits until it has run: 0, or 0x80041206
// when the macro is interrupted first (the task still runs later). On the
// UI thread, and in a process without one, the task runs at once.
//
// REQUIRES: task owns, or shares, everything it touches: it may run after
// an interrupted caller has returned.
HRESULT CallOnUiThread(std::function<void()> task);

}  // namespace norvane::scripting
