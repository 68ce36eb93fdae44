// Starts the trace log as the client does, installs the crash handler and
// then acts as its argument says: "segv" (a fault with a crash-context
// frame pushed), "thread" (a fault on a second thread), "nolog" (a fault
// before any log was started), or "check" (a failed consistency check,
// after which it ends with 0). The log's path comes from NORVANE_TEST_LOG,
// the crash clock from NORVANE_TEST_CLOCK ("YYYY-MM-DD hh:mm"). Started
// with the notice switch, it writes the message into the descriptor named
// by NORVANE_TEST_NOTICE_FD. Run by the crash handler tests.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "Client/Program/Source/services/diagnostics/CrashHandler.h"
#include "Client/Program/Source/services/diagnostics/TraceLog.h"
#include "Engine/service/shared/CrashReport.h"

namespace {

int* volatile g_nowhere = nullptr;

// The fault is the point: the sanitizers of a sanitized build must let the
// load reach the signal handler instead of reporting it themselves.
__attribute__((noinline, no_sanitize("address", "undefined"))) int Fault() { return *g_nowhere; }
__attribute__((noinline)) int Inner() { return Fault() + 1; }

bool TestClock(std::tm* local) {
  const char* text = std::getenv("NORVANE_TEST_CLOCK");
  int year = 0, month = 0, day = 0, hour = 0, minute = 0;
  if (text == nullptr ||
      std::sscanf(text, "%d-%d-%d %d:%d", &year, &month, &day, &hour, &minute) != 5)
    return false;
  *local = std::tm{};
  local->tm_year = year - 1900;
  local->tm_mon = month - 1;
  local->tm_mday = day;
  local->tm_hour = hour;
  local->tm_min = minute;
  return true;
}

int Notice(const char* message) {
  const char* fdText = std::getenv("NORVANE_TEST_NOTICE_FD");
  if (fdText == nullptr) return 1;
  const int fd = std::atoi(fdText);
  const ssize_t n = ::write(fd, message, std::strlen(message));
  return n < 0 ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (const char* message = norvane::FatalNoticeMessage(argc, argv)) return Notice(message);
  norvane::SetCrashAnchor();
  const char* mode = argc > 1 ? argv[1] : "segv";
  if (std::getenv("NORVANE_TEST_CLOCK") != nullptr) norvane::SetCrashClock(TestClock);
  if (!norvane::InstallCrashHandler()) return 2;
  const char* logPath = std::getenv("NORVANE_TEST_LOG");
  if (std::strcmp(mode, "nolog") != 0 && logPath != nullptr) {
    norvane::StartTraceLog(logPath, norvane::kTraceLogStamp);
    norvane::SetCrashLogPath(logPath);
  }
  norvane::TraceLog(1, 0, "running: %s", mode);
  if (std::strcmp(mode, "check") == 0) {
    norvane::ConsistencyBreak("test check");
    norvane::TraceLog(1, 0, "carried on");
    norvane::StopTraceLog();
    return 0;
  }
  static const char window[20] = "window object bytes";
  norvane::CrashContextFrame frame{};
  norvane::PushCrashContext(&frame, window, sizeof window);
  int result = 0;
  if (std::strcmp(mode, "thread") == 0) {
    std::thread([&result] { result = Inner(); }).join();
  } else {
    result = Inner();
  }
  norvane::PopCrashContext(&frame);
  return result == 0 ? 5 : 6;
}
