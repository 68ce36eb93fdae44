/*
 * Looks up the widths and table shape of a layout by number, and the sector limit of an address
 * width.
 */
#include "Engine/storage/shared/FileLayout.h"

namespace norvane {

namespace {

constexpr LayoutValues kLayouts[kLayoutCount] = {
    {2, 3, 85, 8, 7, 3, 2},   {2, 4, 63, 32, 31, 5, 3}, {2, 5, 51, 32, 31, 5, 4},
    {3, 4, 63, 32, 31, 5, 3}, {3, 5, 51, 32, 31, 5, 4}, {4, 5, 51, 32, 31, 5, 4},
};

}  // namespace

const LayoutValues* LayoutValuesOf(uint32_t layout) {
  if (layout > static_cast<uint32_t>(kHighestLayout)) return nullptr;
  return &kLayouts[layout];
}

uint64_t SectorLimitOfWidth(uint32_t diskAddressWidth) {
  // One of the three bytes is the offset, leaving 16 bits of sector number.
  if (diskAddressWidth == 3) return uint64_t{1} << 16;
  if (diskAddressWidth == 4) return uint64_t{1} << 24;
  return 0;
}

}  // namespace norvane
