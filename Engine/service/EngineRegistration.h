#pragma once
// The engine's class registration under HKEY_CLASSES_ROOT: the default value
// of "CLSID\{F06B7AF7-66DD-1069-8FB7-AA0004004D05}\LocalServer" is the
// program's own path in double quotes.

#include <string>

namespace norvane::engine {

inline constexpr const char* kEngineClassKey = "CLSID\\{F06B7AF7-66DD-1069-8FB7-AA0004004D05}";
inline constexpr const char* kEngineLocalServerKey =
    "CLSID\\{F06B7AF7-66DD-1069-8FB7-AA0004004D05}\\LocalServer";
// The longest program path that registration accepts.
inline constexpr size_t kMaxProgramPath = 258;

// The path of the running program ("" when it cannot be read).
std::string ProgramPath();

// Writes the LocalServer entry for `programPath`. Fails (non-zero) for an
// empty path or one over kMaxProgramPath characters rather than register a
// cut path, and when the registry refuses the write.
int RegisterEngineServer(const std::string& programPath);

// Deletes the class key with everything below it. 0 also when it was not
// there; non-zero when the registry refuses the deletion.
int UnregisterEngineServer();

}  // namespace norvane::engine
