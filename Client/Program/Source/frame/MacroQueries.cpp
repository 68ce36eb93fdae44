/*
 * Answers macro questions from the scripting service's current context, asked afresh on each call,
 * and pumps waiting messages for a caller that waits on a busy flag.
 */
#include "Client/Program/Source/frame/MacroQueries.h"

#include "Client/Program/Source/frame/MainLoop.h"
#include "Client/Program/Source/seams/ScriptingServices.h"
#include "Platform/core/MessageLoop.h"

namespace norvane {
namespace {

thread_local bool t_pumping = false;

}  // namespace

bool IsMacroRunning() { return Scripting().currentMacroContext() != nullptr; }

bool IsMacroThreadRunning() {
  MacroContext* context = Scripting().currentMacroContext();
  return context != nullptr && !context->isPaused();
}

bool MacroWaitingInUIThread() {
  MacroContext* context = Scripting().currentMacroContext();
  return context != nullptr && context->isPaused();
}

int WaitPump(const int* busy) {
  if (t_pumping) return 1;
  t_pumping = true;
  Msg message;
  // The flag is read again before each message, so a handler that zeroes it leaves the rest
  // queued. A null flag dispatches nothing.
  while (busy != nullptr && *busy != 0 && PeekMessage(&message, 0, 0, 0, kPeekRemove)) {
    if (message.message != kMsgEnterIdle) DispatchAppMessage(message);
  }
  t_pumping = false;
  return 0;
}

}  // namespace norvane
