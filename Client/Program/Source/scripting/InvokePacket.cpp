/*
 * Carries one call from the thread that fires an event to a macro's script thread and its result
 * back. queue posts the packet and blocks on doneEvent_; execute, on the script thread, finds the
 * procedure by name, invokes it, stores result_ and sets the event. The packet only borrows its
 * pointers, so queue must not return while execute can still run.
 */
#include "Client/Program/Source/scripting/InvokePacket.h"

#include "Client/Program/Source/scripting/MacroContext.h"
#include "Client/Program/Source/scripting/ScriptThreads.h"
#include "Client/Program/Source/services/diagnostics/TraceLog.h"
#include "Platform/core/Utf16Text.h"

namespace norvane::scripting {

InvokePacket::InvokePacket(MacroContext* target, IDispatch* dispatch, std::u16string name,
                           const InvokeArguments& arguments)
    : target_(target), dispatch_(dispatch), name_(std::move(name)), arguments_(arguments) {}

HRESULT InvokePacket::queue() {
  if (target_ == nullptr) return E_UNEXPECTED;
  TraceLog(1, 0, "InvokePacket::queue calls queueInvoke()");
  if (!target_->postPacket(this)) return kPacketRefused;
  TraceLog(1, 0, "InvokePacket::queue waits for result");
  const HRESULT waited = WaitOrInterrupt(&doneEvent_, platform::kInfinite);
  if (waited != 0) {
    // The packet and the arguments it points to are this caller's: one the
    // script thread has not taken yet is withdrawn, one it runs is waited
    // for, so that nothing outlives the caller's frame.
    if (!target_->withdrawPacket(this)) doneEvent_.wait(platform::kInfinite);
    return waited;
  }
  TraceLog(1, 0, "InvokePacket::queue receives result %X", static_cast<unsigned>(result_));
  return result_;
}

void InvokePacket::execute() {
  const std::string name = Utf16ToUtf8(name_);
  TraceLog(1, 0, "InvokePacket::execute(%s)", name.c_str());
  std::u16string asked = name_;
  // GetIDsOfNames takes writable strings, hence the copy of the const name_.
  OLECHAR* names[] = {asked.data()};
  DISPID member = DISPID_UNKNOWN;
  HRESULT hr = dispatch_->GetIDsOfNames(IID_NULL, names, 1, kPacketLocale, &member);
  TraceLog(1, 0, "InvokePacket::execute GetIDsOfNames(%s) = %X", name.c_str(),
           static_cast<unsigned>(hr));
  if (SUCCEEDED(hr)) {
    hr = dispatch_->Invoke(member, arguments_.iid, arguments_.locale, arguments_.flags,
                           arguments_.params, arguments_.result, arguments_.exception,
                           arguments_.argError);
    TraceLog(1, 0, "InvokePacket::execute Invoke(%s) = %X", name.c_str(),
             static_cast<unsigned>(hr));
    // The engine has already shown this error, so the firing object is told that the event
    // succeeded.
    if (hr == kScriptErrorReported) hr = S_OK;
  }
  // The result must be stored before the event is set: once queue wakes, it reads result_ and the
  // packet may be destroyed, so nothing here may touch a member after set.
  result_ = hr;
  doneEvent_.set();
}

}  // namespace norvane::scripting
