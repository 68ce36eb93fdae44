// Fuzz target: any bytes either parse as a dialog template whose items all
// lie inside them, or are rejected; nothing reads past the input.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <string_view>

#include "Platform/core/DialogTemplate.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  norvane::DialogTemplate t;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  if (norvane::ReadDialogTemplate(bytes, &t) != norvane::kPlatformOk) return 0;
  // Every item takes at least 18 bytes of its own.
  if (t.items.size() * 18 > size) std::abort();
  return 0;
}
