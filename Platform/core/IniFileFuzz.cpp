// Fuzz target: any bytes parse as an ini file, and every section and key
// found reads back after a rewrite.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "Platform/core/IniFile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using norvane::IniFile;
  const IniFile file = IniFile::parse(std::string_view(reinterpret_cast<const char*>(data), size));
  const IniFile again = IniFile::parse(file.serialize());
  for (const std::string& section : file.sectionNames()) {
    for (const std::string& key : file.keyNames(section).value_or(std::vector<std::string>{})) {
      if (file.value(section, key) != again.value(section, key)) std::abort();
    }
  }
  return 0;
}
