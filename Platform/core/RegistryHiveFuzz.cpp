// Fuzz target: the hive file reader must refuse or accept any bytes without
// a fault, and what it accepts must write back to bytes it reads alike.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "Platform/core/RegistryHive.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace norvane::registry;
  Hive hive;
  if (Hive::parse(std::string_view(reinterpret_cast<const char*>(data), size), &hive) != kSuccess) {
    return 0;
  }
  const std::string form = hive.serialize();
  Hive again;
  if (Hive::parse(form, &again) != kSuccess || again.serialize() != form) std::abort();
  return 0;
}
