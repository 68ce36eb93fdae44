#pragma once
// A stand-in log sink for the engine process until the engine log takes its
// place: one line per call on stderr, written when the line's mask meets the
// enabled categories (low word LogMask0, high word LogMask1). Mask 1 carries
// errors and main events and is always enabled. The link and the engine log
// through EngineLogPrintf (Engine/storage/shared/EngineLogSink.h).

#include <cstdint>

#include "Engine/storage/shared/EngineLogSink.h"

namespace norvane {

// Installs the stderr sink. REQUIRES: called before other threads log.
void InstallStderrLogSink();

// Sets the categories the stderr sink writes; bit value 1 of the low word
// stays on.
void SetStderrLogMasks(uint32_t low, uint32_t high);

}  // namespace norvane
