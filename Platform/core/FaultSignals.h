#pragma once
// Crash handling by signals: a handler for the fault signals (segmentation
// and bus faults, arithmetic and illegal-instruction faults, abort) that
// runs on an alternate stack of its own, so that a stack overflow can still
// be reported, and the way back to the default action once it has run.
//
// REQUIRES: the handler calls only async-signal-safe functions.

#include <signal.h>

namespace norvane::platform {

using FaultHandler = void (*)(int signal, siginfo_t* info, void* context);

// Installs the handler for every fault signal of the calling thread's
// process, the others blocked while it runs, on a new alternate stack of
// the calling thread. False when the stack or a handler could not be set.
bool InstallFaultHandler(FaultHandler handler);

// From inside the handler: restores the signal's default action and raises
// the signal again; it is delivered when the handler returns and ends the
// process as the fault would have.
void RaiseWithDefaultAction(int signal);

}  // namespace norvane::platform
