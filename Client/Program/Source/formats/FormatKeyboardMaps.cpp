/*
 * Makes a held map on its first load and remembers the seam that made it, so later loads reuse
 * that map and that seam, whichever is installed by then.
 */
#include "Client/Program/Source/formats/FormatKeyboardMaps.h"

namespace norvane::formats {

namespace {
FormatKeyboardMaps* g_maps = nullptr;
}  // namespace

void InstallFormatKeyboardMaps(FormatKeyboardMaps* maps) { g_maps = maps; }

void HeldKeyboardMap::load(int kind, KeyboardMap* parent, const std::vector<uint8_t>& records) {
  if (!map_ && g_maps) {
    map_ = g_maps->create(kind, parent);
    maker_ = map_ ? g_maps : nullptr;
  }
  if (map_) maker_->load(map_, records);
}

void HeldKeyboardMap::reset() {
  if (map_) maker_->destroy(map_);
  map_ = nullptr;
  maker_ = nullptr;
}

}  // namespace norvane::formats
