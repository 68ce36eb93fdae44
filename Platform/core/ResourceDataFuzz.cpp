// Fuzz target: any bytes read as compiled resources or are refused, and
// every entry and string read lies within them.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "Platform/core/ResourceData.h"

// Refused input is a normal outcome and returns 0; abort is how a broken guarantee reaches the
// fuzzer.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace norvane;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  ResourceData resources;
  if (ResourceData::read(bytes, &resources) != kPlatformOk) return 0;
  for (const ResourceEntry& entry : resources.entries()) {
    if (entry.bytes.data() < bytes.data() ||
        entry.bytes.data() + entry.bytes.size() > bytes.data() + bytes.size()) {
      std::abort();
    }
    if (entry.type.isName() || entry.type.number != kResourceString || entry.name.isName())
      continue;
    // Reverses the block formula of string(): block 263 starts at 4192. Block 0 wraps to
    // 0xFFFFFFF0, so the loop below does not run for it.
    const std::uint32_t first = (entry.name.number - 1u) * 16u;
    for (std::uint32_t id = first; id < first + 16 && id <= 0xFFFF; ++id) {
      std::u16string text;
      // A zero length must be reported as not found, so success with empty text is a
      // contradiction.
      if (resources.string(id, &text, entry.language) == kPlatformOk && text.empty()) std::abort();
    }
  }
  return 0;
}
