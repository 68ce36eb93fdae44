// Fuzz target: any bytes parse as a level's stored list without reading
// past them, and what was read writes out again and reads back the same.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "Client/Program/Source/frame/toolbar/ToolbarStoredForm.h"
#include "Client/Program/Source/services/localfiles/HandleTracker.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace norvane;
  // Pictures are freed with their last use, as in the program.
  static const bool freeing = [] {
    ThingFreeFunctions free;
    free.globalFree = [](ThingHandle handle) { GlobalFree(reinterpret_cast<HGLOBAL>(handle)); };
    SetThingFreeFunctions(free);
    return true;
  }();
  (void)freeing;
  const std::vector<std::uint8_t> input(data, data + size);
  ToolbarItemList list;
  ReadStoredToolbarList(input.data(), input.size(), 2, &list);
  std::vector<std::uint8_t> written;
  WriteStoredToolbarList(list, &written);
  ToolbarItemList again;
  ReadStoredToolbarList(written.data(), written.size(), 2, &again);
  std::vector<std::uint8_t> rewritten;
  WriteStoredToolbarList(again, &rewritten);
  if (rewritten != written) std::abort();
  return 0;
}
