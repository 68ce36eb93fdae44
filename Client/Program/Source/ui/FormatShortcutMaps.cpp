#include "Client/Program/Source/ui/FormatShortcutMaps.h"

#include <new>

#include "Client/Program/Source/formats/FormatKeyboardMaps.h"
#include "Client/Program/Source/ui/KeyboardMap.h"

namespace norvane {
namespace {

// The maps of the program that a format file's map lies below: the
// workspace's, else this computer's, else the built-in one; null when the
// program has made none.
KeyboardMap* programWideMap() {
  for (int kind : {kMapWorkspace, kMapComputer, kMapBuiltIn})
    if (KeyboardMap* map = FindKeyboardMapOfKind(kind)) return map;
  return nullptr;
}

class ToolkitFormatMaps final : public formats::FormatKeyboardMaps {
 public:
  KeyboardMap* create(int kind, KeyboardMap* parent) override {
    return new (std::nothrow) FixedKeyboardMap(parent ? parent : programWideMap(), kind);
  }
  // The records are the object's own; macro shortcuts among them are
  // registered for the loader of stored maps (0).
  void load(KeyboardMap* map, const std::vector<uint8_t>& records) override {
    map->load(records, 0);
  }
  void destroy(KeyboardMap* map) override { delete map; }
};

ToolkitFormatMaps g_maps;

}  // namespace

void InstallFormatShortcutMaps() { formats::InstallFormatKeyboardMaps(&g_maps); }

void RemoveFormatShortcutMaps() { formats::InstallFormatKeyboardMaps(nullptr); }

}  // namespace norvane
