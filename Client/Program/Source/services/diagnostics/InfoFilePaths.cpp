#include "Client/Program/Source/services/diagnostics/InfoFilePaths.h"

#include <cstring>
#include <string>
#include <vector>

#include "Client/Program/Source/services/diagnostics/ErrorLog.h"
#include "Client/Program/Source/services/settings/PrivateIniFile.h"
#include "Platform/core/IniFile.h"

namespace norvane {
namespace {

constexpr const char* kZizedodName = "ZIZEDOD.INI";

// The named file's path, or empty when it does not fit.
void zizedodPath(char* buffer, std::uint32_t size) {
  if (GetPathBesideProgram(kZizedodName, buffer, size) == 0) return;
  // One byte more than fits shows a value that would have been cut.
  std::vector<char> named(size + 1u, '\0');
  const std::uint32_t length =
      ReadIniString("Files", kZizedodName, "", named.data(), size + 1u, buffer);
  if (length == 0) return;
  if (length >= size) {
    buffer[0] = '\0';
    return;
  }
  std::memcpy(buffer, named.data(), length + 1u);
}

}  // namespace

void GetInfoFilePath(int kind, char* buffer, std::uint32_t size) {
  if (buffer == nullptr || size == 0) return;
  buffer[0] = '\0';
  if (kind == kInfoFileErrorLog) {
    GetErrorLogPath(buffer, size);
  } else if (kind == kInfoFileZizedodIni) {
    zizedodPath(buffer, size);
  }
}

}  // namespace norvane
