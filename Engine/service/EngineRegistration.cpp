/*
 * Writes and deletes the registry entry through which COM finds this program. RunEngine hands
 * ProgramPath's result to RegisterEngineServer, so a path that could not be read arrives empty and
 * is refused there. Both operations return the process's exit code and log a failure.
 */
#include "Engine/service/EngineRegistration.h"

#include <unistd.h>

#include <climits>

#include "Engine/service/shared/LinkLog.h"
#include "Engine/storage/shared/PlatformQueries.h"
#include "Platform/core/Registry.h"

namespace norvane::engine {

std::string ProgramPath() { return GetModulePath(); }

int RegisterEngineServer(const std::string& programPath) {
  if (programPath.empty() || programPath.size() > kMaxProgramPath) {
    EngineLogPrintf(1, 0,
                    "Registration failed: the program path is empty or longer than %zu characters.",
                    kMaxProgramPath);
    return 1;
  }
  // The limit applies without the quotes: a path of 258 characters is accepted and stored as 260.
  const registry::Result result = registry::WriteString(
      registry::kClassesRoot, kEngineLocalServerKey, "", "\"" + programPath + "\"");
  if (result != registry::kSuccess) {
    EngineLogPrintf(1, 0, "Registration failed: RegSetValue(%s)=%d", kEngineLocalServerKey, result);
    return 1;
  }
  return 0;
}

int UnregisterEngineServer() {
  const registry::Result result = registry::DeleteTree(registry::kClassesRoot, kEngineClassKey);
  if (result != registry::kSuccess && result != registry::kFileNotFound) {
    EngineLogPrintf(1, 0, "Unregistration failed: RegDeleteTree(%s)=%d", kEngineClassKey, result);
    return 1;
  }
  return 0;
}

}  // namespace norvane::engine
