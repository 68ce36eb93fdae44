#pragma once
// Tells a live process from a dead one whose id was given again: a process is
// named by its id together with its start time (clock ticks since boot).
// Also this process's own id, read once.

#include <sys/types.h>
#include <cstdint>

namespace norvane {

// The start time of a running process, or 0 when it does not run (ended,
// a zombie, or never existed).
uint64_t ProcessStartTime(pid_t pid);

// True while some thread of the process has not yet ended: its first
// thread shows as ended (a zombie) while the others still close the
// process's files and give up its locks. A thread that ends while it is
// looked at counts as ended.
bool ThreadsLeft(pid_t pid);

// True when the process runs and is the one that started at startTime.
bool IsProcessAlive(pid_t pid, uint64_t startTime);

// This process's id: read from the kernel once and kept (the message path
// asks for it on every post and retrieval); a child made by fork reads its
// own again. Any thread may call.
pid_t CurrentProcessId();

// Reads this process's id again. For fork child handlers, which may run
// before the one that does it for everyone else.
void RefreshCurrentProcessId();

}  // namespace norvane
