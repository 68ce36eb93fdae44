#pragma once
// What every script thread shares: its interrupt event (set when the
// running macro is interrupted), and the wait that a script-side call makes
// for anything, which an interrupt ends.
//
// REQUIRES: the interrupt event outlives the thread's use of it; the script
// host sets it when a script thread starts and clears it when it ends.

#include <cstdint>

#include "Platform/com/HResult.h"
#include "Platform/core/Event.h"
#include "Platform/core/Waitable.h"

namespace norvane {

// The result of WaitOrInterrupt when the time ran out (WAIT_TIMEOUT).
inline constexpr HRESULT kWaitTimedOut = 258;
// When the wait itself failed (WAIT_FAILED).
inline constexpr HRESULT kWaitFailed = static_cast<HRESULT>(0xFFFFFFFFu);

class ThreadLocal {
 public:
  // The calling thread's interrupt event; null on a thread that runs no macro.
  static platform::Event* interruptEvent();
  static void setInterruptEvent(platform::Event* event);
};

// Waits for handle and, on a script thread, its interrupt event, which
// comes first and so wins when both are signalled: 0 when handle was
// signalled (and taken), 0x80041206 when the macro was interrupted,
// kWaitTimedOut when milliseconds (platform::kInfinite: no limit) ran out,
// kWaitFailed when the wait failed, E_FAIL for an abandoned mutex. Holds no
// lock while it waits.
HRESULT WaitOrInterrupt(platform::Waitable* handle, std::uint32_t milliseconds);

}  // namespace norvane
