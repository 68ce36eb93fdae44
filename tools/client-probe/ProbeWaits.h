#pragma once
// The probe's waits on the message loop. Each ends as soon as a server link
// of the process has failed (its engine has ended, or the link to it broke),
// so that a verb whose engine has gone says so at once instead of waiting
// out its time.
//
// REQUIRES: the probe's main thread, which runs the loop.

#include <cstdint>
#include <functional>

namespace norvane::probe {

// The longest a verb waits for the engine's answer to one step.
inline constexpr std::uint64_t kAnswerWaitMs = 20000;

// True when a server object of the process is in the failed state.
bool AnyServerFailed();

// Dispatches the loop's messages until done() is true, a server has failed
// or kAnswerWaitMs have passed; done()'s last answer.
bool PumpUntil(const std::function<bool()>& done);

// Runs the loop until every server object of the process has gone. A local
// server that a reference still holds once every verb has let go would
// keep the engine running: the probe says so, naming the counted objects
// still alive, and ends at once with exit code 3.
void PumpUntilServersClosed();

}  // namespace norvane::probe
