/*
 * Passes log lines to one process-wide sink, held in an atomic pointer.
 */
#include "Engine/storage/shared/EngineLogSink.h"

#include <atomic>

namespace norvane {
namespace {

std::atomic<EngineLogSinkFn> g_sink{nullptr};

}  // namespace

void SetEngineLogSink(EngineLogSinkFn sink) { g_sink.store(sink); }

void EngineLogPrintf(uint32_t lowMask, uint32_t highMask, const char* format, ...) {
  // Loaded once, so the pointer tested for null is also the one called.
  EngineLogSinkFn sink = g_sink.load();
  if (sink == nullptr) return;
  va_list args;
  va_start(args, format);
  sink(lowMask, highMask, format, args);
  va_end(args);
}

}  // namespace norvane
