#pragma once
// Where the local-file layer and its page cache send what the user or the
// error log must see: error-log lines (the program's error log fills this
// in), message boxes and consistency breakpoints. Tests install a recorder.
// Without an installed receiver, error-log lines go to the error log
// (ErrorLog.h), breakpoints are consistency checks (CrashHandler.h) and
// boxes are dropped.
//
// REQUIRES: the UI thread.

#include <cstdint>

namespace norvane {

// Message-box styles the layer uses.
inline constexpr uint32_t kAlertStopIcon = 0x10;
inline constexpr uint32_t kAlertSystemModal = 0x1000;
inline constexpr uint32_t kAlertTaskModal = 0x2000;

class LocalFileAlerts {
 public:
  virtual ~LocalFileAlerts() = default;
  // One line of the error log.
  virtual void errorLogLine(const char* line) = 0;
  // A message box; caption may be empty.
  virtual void messageBox(const char* text, const char* caption, uint32_t style) = 0;
  // A failed consistency check: the breakpoint that a debugger stops at
  // and the crash filter steps over.
  virtual void breakpoint() {}
};

// Installs the receiver (null: the defaults above); returns the previous one.
LocalFileAlerts* SetLocalFileAlerts(LocalFileAlerts* alerts);

void AlertErrorLogLine(const char* line);
void AlertMessageBox(const char* text, const char* caption, uint32_t style);
void AlertBreakpoint();

}  // namespace norvane
