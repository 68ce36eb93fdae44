/*
 * Finds one private ini file through the environment and looks up single values in it. A lookup
 * loads and parses the whole file anew; the number lookup converts the result of the text lookup.
 */
#include "Client/Program/Source/services/LocalIniSettings.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "Platform/core/IniFile.h"

namespace norvane {

std::string LocalIniPath() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  if (config != nullptr && config[0] != '\0') return std::string(config) + "/norvane/NORVANE3.INI";
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] != '\0') return std::string(home) + "/.config/norvane/NORVANE3.INI";
  return std::string();
}

std::string LocalIniText(const char* section, const char* key, const char* fallback) {
  std::string path = LocalIniPath();
  if (path.empty()) return fallback;
  std::ifstream in(path, std::ios::binary);
  if (!in) return fallback;
  std::ostringstream bytes;
  bytes << in.rdbuf();
  std::optional<std::string> value = IniFile::parse(bytes.str()).value(section, key);
  return value ? *value : std::string(fallback);
}

int LocalIniInt(const char* section, const char* key, int fallback) {
  // The empty default makes a missing key and an empty value look alike: both give fallback.
  std::string text = LocalIniText(section, key, "");
  if (text.empty()) return fallback;
  char* end = nullptr;
  long value = std::strtol(text.c_str(), &end, 10);
  // "12ab" gives 12; for "ab" strtol stops at the start, and fallback is returned.
  return end == text.c_str() ? fallback : static_cast<int>(value);
}

}  // namespace norvane
