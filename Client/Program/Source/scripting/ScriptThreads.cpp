#include "Client/Program/Source/scripting/ScriptThreads.h"

#include "Client/Program/Source/services/text/ErrorCodes.h"

namespace norvane {

namespace {
thread_local platform::Event* t_interruptEvent = nullptr;
}  // namespace

platform::Event* ThreadLocal::interruptEvent() { return t_interruptEvent; }

void ThreadLocal::setInterruptEvent(platform::Event* event) { t_interruptEvent = event; }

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

}  // namespace norvane
