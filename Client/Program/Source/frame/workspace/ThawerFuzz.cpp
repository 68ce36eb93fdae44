// Fuzz target: a workspace whose directory is any bytes (or a file that is
// any bytes) reads as a status or as items that are read within their
// stored bytes; the dump of what reads never crashes.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "Client/Program/Source/frame/workspace/Freezer.h"
#include "Client/Program/Source/frame/workspace/Thawer.h"
#include "Client/Program/Source/frame/workspace/WorkspaceDump.h"
#include "Client/Program/Source/services/localfiles/LocalFiles.h"
#include "Engine/storage/shared/OsFile.h"
#include "Platform/core/AtomicReplace.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace norvane;
  using namespace norvane::workspace;
  static const std::string path = [] {
    const char* folder = getenv("TMPDIR");
    return std::string(folder != nullptr && *folder != '\0' ? folder : "/tmp") + "/thawer-fuzz-" +
           std::to_string(getpid()) + ".qvw";
  }();
  if (size == 0) return 0;
  const bool wholeFile = (data[0] & 1) != 0;
  ++data;
  --size;
  if (wholeFile) {
    if (ReplaceFileAtomically(path, std::string_view(reinterpret_cast<const char*>(data), size),
                              0600) != 0) {
      return 0;
    }
  } else {
    // A workspace of a few items whose directory is the input.
    Freezer freezer;
    if (!freezer.open(path.c_str(), nullptr)) return 0;
    std::int32_t id = 0;
    const std::uint8_t level[40] = {1, 0, 0, 0, 2};
    for (std::uint32_t type : {13u, 1002u, 998u, 9u, 1000u}) {
      if (freezer.newItem(type, &id) == 0) (void)freezer.writeItem(id, level, sizeof level);
    }
    if (!freezer.close()) return 0;
    LLFCB* file = nullptr;
    if (OpenLocalDataFile(&file, path.c_str(), 0) != kStatusOk) return 0;
    (void)StoreSlotObject(file, 0, std::vector<std::uint8_t>(data, data + size));
    (void)FlushLocalDataFile(file, false);
    DeleteLocalDataFile(file);
  }
  {
    Thawer thawer;
    if (thawer.read(path.c_str()) == kStatusOk) {
      std::vector<std::uint8_t> whole;
      std::uint8_t buffer[64];
      for (const Thawer::Entry& entry : thawer.items()) {
        (void)thawer.readItem(entry.id, buffer, sizeof buffer);
        (void)thawer.readItemLength(entry.id);
        (void)thawer.readWholeItem(entry.id, &whole);
      }
    }
  }
  std::string text;
  (void)BuildWorkspaceDump(path.c_str(), &text);
  (void)OsRemoveFile(path.c_str());
  return 0;
}
