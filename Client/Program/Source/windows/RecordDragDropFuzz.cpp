// Feeds outside bytes to the reader of dropped file-group descriptors, the
// block of exactly the input's size so that the address sanitizer sees a
// read past it; what it accepts must fit the block.

#include <cstdlib>
#include <string>
#include <vector>

#include "Client/Program/Source/windows/RecordDragDrop.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<uint8_t> block(data, data + size);
  std::vector<std::string> names;
  if (!norvane::windows::ReadGroupDescriptorNames(block.data(), block.size(), &names)) return 0;
  if (4 + names.size() * 332 > block.size()) std::abort();
  for (const std::string& name : names) {
    if (name.size() > 260) std::abort();
  }
  return 0;
}
