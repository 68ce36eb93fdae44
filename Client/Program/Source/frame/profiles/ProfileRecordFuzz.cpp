// Fuzz target: any seven parts of a profile record either fill an entry
// whole or leave it as it was, and a record that filled one reads back as
// matching it.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "Client/Program/Source/frame/profiles/ProfileEntry.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace norvane;
  using namespace norvane::profiles;
  // Each part is a length byte and that many bytes; the last takes the rest.
  std::vector<std::vector<std::uint8_t>> bytes(7);
  std::size_t at = 0;
  for (std::size_t i = 0; i < 7 && at < size; ++i) {
    std::size_t length = i == 6 ? size - at : data[at++];
    if (length > size - at) length = size - at;
    bytes[i].assign(data + at, data + at + length);
    at += length;
  }
  ProfilePartsSink::Part parts[7];
  for (std::size_t i = 0; i < 7; ++i) parts[i] = {bytes[i].data(), bytes[i].size()};
  const std::uint32_t rights = size > 0 ? 0x10000u * data[0] : 0;
  ProfileEntry entry;
  entry.number = 1;  // the master's format list is never saved, so never compared
  if (FillEntryFromParts(entry, parts, rights, (size & 1) != 0) != kStatusOk) {
    if (entry.has(kEntryLoaded) || entry.rights != 0xFFFFFFFFu) std::abort();
    return 0;
  }
  if (!entry.has(kEntryLoaded)) std::abort();
  for (std::uint8_t level : entry.fieldLevels) {
    if (level > kLevelInvisible) std::abort();
  }
  if (!bytes[0].empty() && bytes[0].back() == 0) {
    entry.name = std::string(reinterpret_cast<const char*>(bytes[0].data()));
    if (entry.name.size() + 1 == bytes[0].size() &&
        !ReadBackMatches(entry, false, parts, NormaliseProfileRights(rights), false,
                         (size & 1) != 0)) {
      std::abort();
    }
  }
  return 0;
}
