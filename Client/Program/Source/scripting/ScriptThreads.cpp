/*
 * Keeps two thread-local pointers, the interrupt event and the macro context, and builds a macro's
 * blocking waits on them. WaitOrInterrupt is the base: the pause wait and the Sleep loop both
 * block through it, so an interrupt ends either. The Sleep is also where packets from other
 * threads run, on the sleeping thread itself, between two waits. The loop and Wake work together
 * through the context's deadline and its posted event.
 */
#include "Client/Program/Source/scripting/ScriptThreads.h"

#include "Client/Program/Source/scripting/InvokePacket.h"
#include "Client/Program/Source/scripting/MacroContext.h"
#include "Client/Program/Source/services/diagnostics/TraceLog.h"
#include "Client/Program/Source/services/text/ErrorCodes.h"
#include "Platform/core/TickCount.h"

namespace norvane {

namespace {
thread_local platform::Event* t_interruptEvent = nullptr;
thread_local scripting::MacroContext* t_macroContext = nullptr;

// Runs a packet the slot gave, if any.
void RunPacket(scripting::InvokePacket* packet) {
  if (packet != nullptr) packet->execute();
}
}  // namespace

platform::Event* ThreadLocal::interruptEvent() { return t_interruptEvent; }

void ThreadLocal::setInterruptEvent(platform::Event* event) { t_interruptEvent = event; }

scripting::MacroContext* ThreadLocal::macroContext() { return t_macroContext; }

void ThreadLocal::setMacroContext(scripting::MacroContext* context) { t_macroContext = context; }

HRESULT WaitOrInterrupt(platform::Waitable* handle, std::uint32_t milliseconds) {
  if (handle == nullptr) return kWaitFailed;
  platform::Event* interrupt = t_interruptEvent;
  platform::WaitOutcome outcome{};
  bool interrupted = false;
  if (interrupt != nullptr) {
    outcome = platform::waitForAny({interrupt, handle}, milliseconds);
    interrupted = outcome.result == platform::WaitResult::kSignaled && outcome.index == 0;
  } else {
    outcome = platform::waitForAny({handle}, milliseconds);
  }
  if (interrupted) return kHresultCancelled;
  switch (outcome.result) {
    case platform::WaitResult::kSignaled:
      return 0;
    case platform::WaitResult::kTimeout:
      return kWaitTimedOut;
    case platform::WaitResult::kAbandoned:
      return E_FAIL;
    case platform::WaitResult::kFailed:
      break;
  }
  return kWaitFailed;
}

HRESULT WaitWhilePaused() {
  scripting::MacroContext* context = t_macroContext;
  if (context == nullptr) return 0;
  platform::Event* run = &context->runEvent();
  TraceLog(1, 0, "[%X]: waiting for event %X", TraceAddress(context), TraceAddress(run));
  const HRESULT waited = WaitOrInterrupt(run, platform::kInfinite);
  TraceLog(1, 0, "[%X]: waited for event %X, result=%x", TraceAddress(context), TraceAddress(run),
           static_cast<unsigned>(waited));
  return waited;
}

HRESULT ThreadLocal::WaitForObject(std::uint32_t milliseconds) {
  scripting::MacroContext* context = t_macroContext;
  if (context == nullptr) {
    // No macro here to hand calls to: the time passes, an interrupt ends it.
    platform::Event never(platform::Event::Reset::kManual, false);
    return WaitOrInterrupt(&never, milliseconds) == kHresultCancelled ? kHresultCancelled : 0;
  }
  std::atomic<std::uint32_t>& deadline = context->sleepDeadline();
  // A packet's handler may itself Sleep on this thread and overwrite the shared deadline. Each
  // level keeps the value it found and puts it back, so the outer Sleep still ends at its own
  // time.
  const std::uint32_t saved = deadline.load();
  // The sum may wrap; the signed difference below still comes out right. At tick 0xFFFFFFF0 with
  // 32 ms the deadline is 0x10, and 0x10 - 0xFFFFFFF0 gives 32 again.
  deadline = GetTickCount() + milliseconds;
  HRESULT result = 0;
  for (;;) {
    while (scripting::InvokePacket* packet = context->takePacket(true)) RunPacket(packet);
    const std::int32_t remaining = static_cast<std::int32_t>(deadline.load() - GetTickCount());
    if (remaining <= 0) break;
    const HRESULT waited =
        WaitOrInterrupt(&context->packetPosted(), static_cast<std::uint32_t>(remaining));
    TraceLog(1, 0, "ThreadLocal::WaitForObject(%d) returned %X", static_cast<int>(milliseconds),
             static_cast<unsigned>(waited));
    if (waited == 0) continue;
    if (waited == kHresultCancelled) result = kHresultCancelled;
    break;
  }
  // Closes the slot and runs a packet that got in after the loop last looked, so its sender is not
  // left waiting.
  RunPacket(context->takePacket(false));
  deadline = saved;
  return result;
}

HRESULT Wake() {
  scripting::MacroContext* context = t_macroContext;
  if (context == nullptr) return 0;
  // The deadline moves before the event is set, so a loop woken by the event already finds no time
  // remaining.
  context->sleepDeadline() = GetTickCount();
  context->packetPosted().set();
  return 0;
}

}  // namespace norvane
