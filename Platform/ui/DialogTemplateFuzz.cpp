// Fuzz target: any bytes either parse as a dialog template whose items all
// lie inside them, or are rejected; nothing reads past the input.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "Platform/ui/DialogTemplate.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  norvane::DialogTemplate t;
  if (!norvane::ParseDialogTemplate(data, size, &t)) return 0;
  // Every item takes at least 18 bytes of its own.
  if (t.items.size() * 18 > size) std::abort();
  return 0;
}
