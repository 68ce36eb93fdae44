#include "Engine/service/shared/LinkLog.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <mutex>

namespace norvane {
namespace {

std::atomic<uint32_t> lowEnabled {1};
std::atomic<uint32_t> highEnabled {0};
std::mutex lineMutex;

}  // namespace

void SetLogMasks(uint32_t low, uint32_t high) {
  lowEnabled = low | 1;
  highEnabled = high;
}

void EngineLogPrintf(uint32_t lowMask, uint32_t highMask, const char* format, ...) {
  if (format == nullptr) return;
  if ((lowMask & lowEnabled) == 0 && (highMask & highEnabled) == 0) return;
  char line[1024];
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(line, sizeof line, format, arguments);
  va_end(arguments);
  std::lock_guard<std::mutex> hold(lineMutex);
  std::fprintf(stderr, "%s\n", line);
}

}  // namespace norvane
