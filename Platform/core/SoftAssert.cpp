#include "Platform/core/SoftAssert.h"

#include <atomic>
#include <cstdio>

namespace norvane {

namespace {

// A place and a condition fit; a longer signature is cut, the line stays.
constexpr int kLineSize = 1000;

std::atomic<SoftAssertSink> logSink{nullptr};
std::atomic<SoftAssertSink> watchSink{nullptr};

}  // namespace

SoftAssertSink SetSoftAssertLog(SoftAssertSink sink) { return logSink.exchange(sink); }

SoftAssertSink SetSoftAssertWatch(SoftAssertSink sink) { return watchSink.exchange(sink); }

void ReportSoftAssert(const char* condition, const char* function, const char* file, int line) {
  char text[kLineSize];
  std::snprintf(text, sizeof text, "SOFT ASSERT: \"%s\" in %s at %s:%d", condition, function, file,
                line);
  if (SoftAssertSink log = logSink.load()) {
    log(text);
  } else {
    std::fprintf(stderr, "%s\n", text);
  }
  if (SoftAssertSink watch = watchSink.load()) watch(text);
}

}  // namespace norvane
