#pragma once
// Log lines of the OS routines. The engine log lives above this library, so
// the engine installs a sink at start-up; without one the lines are dropped.

#include <cstdint>

namespace norvane {

// mask: the log category of the line (1 files, 128 opening failures).
using OsLogSink = void (*)(uint32_t mask, const char* line);

// Installs the sink (null drops lines); answers the previous one.
OsLogSink SetOsLogSink(OsLogSink sink);

void OsLogPrintf(uint32_t mask, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

}  // namespace norvane
