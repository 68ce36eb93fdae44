#pragma once
// Work handed to the UI thread from another thread.

#include <functional>

namespace norvane {

// Queues task to run on the UI thread, in its loop (also inside a modal
// dialog's); false, with the task dropped, before AttachUiThread. Any
// thread.
bool PostToUiThread(std::function<void()> task);

}  // namespace norvane
