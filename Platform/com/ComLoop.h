#pragma once
// The door from the object model to the calling thread's message loop:
// class-object sockets and their connections are watched there, so every
// call into a served object runs on the registering thread.

#include <cstdint>
#include <functional>

namespace com_internal {

using WatchId = std::uint64_t;

// Calls onReadable on the calling thread's loop whenever fd is readable or
// closed, until unwatch. REQUIRES: the thread runs a message loop.
WatchId watchReadable(int fd, std::function<void()> onReadable);
// REQUIRES: the thread that called watchReadable. Safe from inside the
// watch's own callback.
void unwatch(WatchId id);

}  // namespace com_internal

namespace com_internal {

// A stand-in message loop for threads that serve class objects, until the
// system's message loop carries file watches: runs the calling thread's
// watches until quitLoop is called for it, and returns the quit code.
struct LoopHandle;
LoopHandle* currentLoop();
int runLoop();
// Any thread may ask a loop to end.
void quitLoop(LoopHandle* loop, int code);

}  // namespace com_internal
