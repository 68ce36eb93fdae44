#pragma once
// Puts the pending index changes under the poller: while the engine is
// idle each poll applies one bounded step of them, and when the engine
// ends (session end, last link, any quit) everything still queued is
// applied before the open files are flushed, so that nothing queued is
// lost. Databases written while clients keep working are flushed in slices
// once their writes are kBusyFlushMs old.
//
// REQUIRES: the engine's main thread, before the message loop starts.

namespace norvane::engine {

class Poller;

void RegisterPendingIndexWork(Poller& poller);

}  // namespace norvane::engine
