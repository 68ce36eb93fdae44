/*
 * Formats each log call that passes the masks on the caller's own stack, so the lock covers only
 * the stderr write.
 */
#include "Engine/service/shared/LinkLog.h"

#include <atomic>
#include <cstdio>
#include <mutex>

namespace norvane {
namespace {

std::atomic<uint32_t> lowEnabled{1};
std::atomic<uint32_t> highEnabled{0};
std::mutex lineMutex;

void writeLine(uint32_t lowMask, uint32_t highMask, const char* format, va_list arguments) {
  if (format == nullptr) return;
  if ((lowMask & lowEnabled) == 0 && (highMask & highEnabled) == 0) return;
  // Longer messages are cut to 1023 characters.
  char line[1024];
  std::vsnprintf(line, sizeof line, format, arguments);
  std::lock_guard<std::mutex> hold(lineMutex);
  std::fprintf(stderr, "%s\n", line);
}

}  // namespace

void InstallStderrLogSink() { SetEngineLogSink(&writeLine); }

void SetStderrLogMasks(uint32_t low, uint32_t high) {
  // The two words change separately: a call logging between these stores is tested against the new
  // low and old high mask.
  lowEnabled = low | 1;
  highEnabled = high;
}

}  // namespace norvane
