#pragma once
// The log writer of the link and the engine process until the engine log
// takes its place: one line per call on stderr, written when the line's mask
// meets the enabled categories (low word LogMask0, high word LogMask1).
// Mask 1 carries errors and main events and is always enabled.
//
// Safe from any thread; lines of different threads do not interleave.

#include <cstdint>

namespace norvane {

void EngineLogPrintf(uint32_t lowMask, uint32_t highMask, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// Sets the enabled categories; bit value 1 of the low word stays on.
void SetLogMasks(uint32_t low, uint32_t high);

}  // namespace norvane
