/*
 * Reads the log setting, opens the trace log accordingly and then sets how quiet the handle traces
 * are.
 */
#include "Client/Program/Source/frame/TraceLogStart.h"

#include "Client/Program/Source/frame/WorkspacePaths.h"
#include "Client/Program/Source/services/diagnostics/TraceLog.h"
#include "Client/Program/Source/services/localfiles/HandleTracker.h"
#include "Client/Program/Source/services/settings/PrivateIniFile.h"
#include "Platform/core/IniFile.h"

namespace norvane {
namespace {

constexpr int kLogAppendBit = 4;
constexpr int kLogLoudThingsBit = 8;
constexpr int kLogQuietForGoodBit = 16;

}  // namespace

std::string StartTraceLogFromIni() {
  const int log = ReadIniInt("Norvane", "Log", 1, GetPrivateIniPath());
  if (log == 0) return {};
  const std::string path = TheWorkspacePaths().logFileName();
  // For a Log of 5, the options are 39 + 4 x 4 = 55, and a separator follows.
  StartTraceLog(path.c_str(), TraceLogOptionsFor(log));
  if ((log & kLogAppendBit) != 0) TraceLogText(1, 0, kTraceLogSeparator);
  if ((log & kLogLoudThingsBit) == 0) ThingQuietTraces(1);
  // Independent of the test above: 24 skips the first call but still makes this one.
  if ((log & kLogQuietForGoodBit) != 0) ThingQuietTraces(-1);
  return path;
}

}  // namespace norvane
