// Starts the engine log as the engine does, installs the crash guard and
// then faults as its argument says: "segv", "fpe", "abort", or "thread" (a
// fault on a second thread). Run by the crash report tests.

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "Engine/service/EngineLog.h"
#include "Engine/service/shared/CrashReport.h"
#include "Engine/storage/shared/EngineLogSink.h"

namespace {

volatile int g_zero = 0;
volatile int g_one = 1;
int* volatile g_nowhere = nullptr;

// The faults are the point: the sanitizers of a sanitized build must let
// them reach the signal handler instead of reporting them themselves.
__attribute__((noinline, no_sanitize("address", "undefined"))) int Fault(const char* mode) {
  if (std::strcmp(mode, "fpe") == 0) return g_one / g_zero;
  if (std::strcmp(mode, "abort") == 0) std::abort();
  return *g_nowhere;
}

// Frames between the anchor and the fault, for the stack walk.
__attribute__((noinline)) int Inner(const char* mode) { return Fault(mode) + 1; }
__attribute__((noinline)) int Outer(const char* mode) { return Inner(mode) + 1; }

}  // namespace

int main(int argc, char** argv) {
  norvane::SetCrashAnchor();
  if (!norvane::InstallCrashGuard()) return 2;
  norvane::StartEngineLog();
  const char* mode = argc > 1 ? argv[1] : "segv";
  norvane::EngineLogPrintf(1, 0, "faulting: %s", mode);
  int result = 0;
  if (std::strcmp(mode, "thread") == 0) {
    std::thread([&result] { result = Outer("segv"); }).join();
  } else {
    result = Outer(mode);
  }
  norvane::EngineLogPrintf(1, 0, "This program has now shut down.");
  norvane::CloseEngineLog();
  return result == 0 ? 3 : 4;
}
