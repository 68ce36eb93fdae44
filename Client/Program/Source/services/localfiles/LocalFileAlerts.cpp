/*
 * Passes error-log lines, message boxes and breakpoints to one installed receiver, or to built-in
 * defaults while there is none.
 */
#include "Client/Program/Source/services/localfiles/LocalFileAlerts.h"

#include "Client/Program/Source/services/diagnostics/CrashHandler.h"
#include "Client/Program/Source/services/diagnostics/ErrorLog.h"

namespace norvane {

namespace {
// Not owned: the installer keeps the object alive until it installs another or null.
LocalFileAlerts* receiver = nullptr;
}  // namespace

LocalFileAlerts* SetLocalFileAlerts(LocalFileAlerts* alerts) {
  // Handing back the old receiver lets a caller restore it afterwards.
  LocalFileAlerts* previous = receiver;
  receiver = alerts;
  return previous;
}

void AlertErrorLogLine(const char* line) {
  if (receiver != nullptr) {
    receiver->errorLogLine(line);
  } else {
    WriteErrorLogLine(line);
  }
}

void AlertMessageBox(const char* text, const char* caption, uint32_t style) {
  if (receiver != nullptr) receiver->messageBox(text, caption, style);
}

void AlertBreakpoint() {
  if (receiver != nullptr) {
    receiver->breakpoint();
  } else {
    ConsistencyBreak("local file");
  }
}

}  // namespace norvane
