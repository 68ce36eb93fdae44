/*
 * Formats a log line and passes it to the sink, which is loaded once so that a change meanwhile
 * cannot make the checked pointer null.
 */
#include "Engine/storage/shared/OsLog.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>

namespace norvane {

namespace {
std::atomic<OsLogSink> logSink{nullptr};
}

OsLogSink SetOsLogSink(OsLogSink sink) { return logSink.exchange(sink); }

void OsLogPrintf(uint32_t mask, const char* format, ...) {
  OsLogSink sink = logSink.load();
  if (sink == nullptr) return;
  // Longer lines are cut to 1023 characters.
  char line[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  sink(mask, line);
}

}  // namespace norvane
