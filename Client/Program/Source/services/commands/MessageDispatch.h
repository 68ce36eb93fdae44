#pragma once
// The one dispatch step of the program's message loops. The frame installs
// its own (dialogs, accelerators, then the window); until then, and in
// programs without a frame, a message is translated and dispatched.
//
// REQUIRES: the UI thread.

#include <cstdint>

#include "Platform/core/WindowMessages.h"

namespace norvane {

// The keyboard and mouse messages that a loop leaves queued while work
// runs, so that they arrive in order once it has finished.
inline constexpr std::uint32_t kQueuedKeyboardFirst = 256;
inline constexpr std::uint32_t kQueuedKeyboardLast = 264;
inline constexpr std::uint32_t kQueuedMouseFirst = 512;
inline constexpr std::uint32_t kQueuedMouseLast = 522;

using AppMessageDispatcher = void (*)(const Msg& message);
// Null puts the plain step back.
void InstallAppMessageDispatcher(AppMessageDispatcher dispatcher);
// Dispatches a message already taken from the queue.
void DispatchThreadMessage(const Msg& message);

}  // namespace norvane
