#pragma once
// The log call that storage and link code use. Lines go to the sink that
// the program installs: the engine installs its log writer, the client its
// trace log. Without a sink, lines are dropped.
//
// A line is written when (lowMask & mask0) or (highMask & mask1) is not
// zero, with the masks the sink keeps. A null format only commits the file.
//
// Never pass key bytes, digests or challenge answers to these calls.

#include <cstdarg>
#include <cstdint>

namespace norvane {

using EngineLogSinkFn = void (*)(uint32_t lowMask, uint32_t highMask, const char* format,
                                 va_list args);

// Installs the sink (null removes it). REQUIRES: called before other threads log.
void SetEngineLogSink(EngineLogSinkFn sink);

void EngineLogPrintf(uint32_t lowMask, uint32_t highMask, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

}  // namespace norvane
