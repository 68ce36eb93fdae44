#pragma once
// Tells a live process from a dead one whose id was given again: a process is
// named by its id together with its start time (clock ticks since boot).

#include <sys/types.h>
#include <cstdint>

namespace norvane {

// The start time of a running process, or 0 when it does not run (ended,
// a zombie, or never existed).
uint64_t ProcessStartTime(pid_t pid);

// True when the process runs and is the one that started at startTime.
bool IsProcessAlive(pid_t pid, uint64_t startTime);

}  // namespace norvane
