#pragma once
// What every script thread shares: its interrupt event (set when the
// running macro is interrupted) and its macro context, the wait that a
// script-side call makes for anything, which an interrupt ends, the wait
// of a paused macro, and the macro's Sleep, during which the events of the
// objects it made are delivered.
//
// REQUIRES: the interrupt event and the context outlive the thread's use
// of them; the script host sets them when a script thread starts and puts
// the previous ones back when it ends.

#include <cstdint>

#include "Platform/com/HResult.h"
#include "Platform/core/Event.h"
#include "Platform/core/Waitable.h"

namespace norvane {

// The result of WaitOrInterrupt when the time ran out (WAIT_TIMEOUT).
inline constexpr HRESULT kWaitTimedOut = 258;
// When the wait itself failed (WAIT_FAILED).
inline constexpr HRESULT kWaitFailed = static_cast<HRESULT>(0xFFFFFFFFu);

namespace scripting {
class MacroContext;
}

class ThreadLocal {
 public:
  // The calling thread's interrupt event; null on a thread that runs no macro.
  static platform::Event* interruptEvent();
  static void setInterruptEvent(platform::Event* event);
  // The calling thread's macro context (not counted here); null on a thread
  // that runs no macro.
  static scripting::MacroContext* macroContext();
  static void setMacroContext(scripting::MacroContext* context);

  // The macro's Sleep: for `milliseconds`, runs every call other threads
  // hand the macro (the events of its objects), which are delivered only
  // now. 0, or 0x80041206 when the macro is interrupted. Wake ends it once
  // the call that woke it returns.
  static HRESULT WaitForObject(std::uint32_t milliseconds);
};

// Waits for handle and, on a script thread, its interrupt event, which
// comes first and so wins when both are signalled: 0 when handle was
// signalled (and taken), 0x80041206 when the macro was interrupted,
// kWaitTimedOut when milliseconds (platform::kInfinite: no limit) ran out,
// kWaitFailed when the wait failed, E_FAIL for an abandoned mutex. Holds no
// lock while it waits.
HRESULT WaitOrInterrupt(platform::Waitable* handle, std::uint32_t milliseconds);

// Run first by every script-side call into the frame thread: waits while
// the macro is paused. 0 at once without a macro context; 0x80041206 when
// the macro is interrupted while it waits.
HRESULT WaitWhilePaused();

// Scripting.Wake: ends the macro's current Sleep now. Returns 0.
HRESULT Wake();

}  // namespace norvane
