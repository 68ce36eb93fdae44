// The trace log's own settings, read from the program key; their setters
// are among the named user settings (OptionsStore.h).
#include "Client/Program/Source/services/diagnostics/TraceLog.h"
#include "Client/Program/Source/services/settings/RegistrySettings.h"

namespace norvane {

std::uint32_t GetLogLimit(bool engine) {
  return GetRegistryDword(engine ? "Engine\\Server" : "Debug", "Log Limit", kDefaultTraceLogLimit);
}

void GetLogMaskSettings(bool engine, std::uint32_t* mask0, std::uint32_t* mask1) {
  const char* subkey = engine ? "Engine\\Debug" : "Debug";
  *mask0 = GetRegistryDword(subkey, "LogMask0", 1);
  *mask1 = GetRegistryDword(subkey, "LogMask1", 0);
}

}  // namespace norvane
