#pragma once
// One call handed to a macro's script thread: an event that an object
// fired on some other thread, to be delivered to the script's procedure
// of that name while the macro sleeps.
//
// REQUIRES: queue on the firing thread, execute on the target's script
// thread; the Invoke arguments stay the caller's and live until queue
// returns.

#include <string>

#include "Platform/com/ComInterfaces.h"
#include "Platform/core/Event.h"

namespace norvane::scripting {

class MacroContext;

// What the firing side of a packet answers when the script thread does not
// sleep (WAIT_TIMEOUT): the event is lost.
inline constexpr HRESULT kPacketRefused = 258;
// The result of an Invoke whose error the engine has already reported.
inline constexpr HRESULT kScriptErrorReported = hresultFrom(0x80020101u);
// The locale by which the script's procedures are looked up.
inline constexpr LCID kPacketLocale = 2048;

struct InvokeArguments {
  IID iid;
  LCID locale;
  WORD flags;
  DISPPARAMS* params;
  VARIANT* result;
  EXCEPINFO* exception;
  UINT* argError;
};

class InvokePacket {
 public:
  // target: the context whose script thread must run the call (may be
  // null); dispatch: the script's own dispatch (held by the caller).
  InvokePacket(MacroContext* target, IDispatch* dispatch, std::u16string name,
               const InvokeArguments& arguments);
  InvokePacket(const InvokePacket&) = delete;
  InvokePacket& operator=(const InvokePacket&) = delete;

  // Hands the packet to the target's script thread and waits for its
  // result: E_UNEXPECTED without a target, kPacketRefused when the thread
  // is not in Sleep, the failure of the wait, else the call's result.
  HRESULT queue();
  // Runs the call on the script's dispatch and lets the queuing thread go.
  void execute();

 private:
  MacroContext* const target_;
  IDispatch* const dispatch_;
  const std::u16string name_;
  const InvokeArguments arguments_;
  HRESULT result_ = E_FAIL;
  platform::Event doneEvent_{platform::Event::Reset::kAuto, false};
};

}  // namespace norvane::scripting
