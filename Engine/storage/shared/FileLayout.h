#pragma once
// The six layouts of a block file. The layout number stored in the file
// header fixes, for the file's whole life, the widths of record numbers and
// disk addresses and the shape of the record-slot table.

#include <cstdint>

namespace norvane {

struct LayoutValues {
  uint8_t recordNumberWidth;     // bytes of a record number (2, 3 or 4)
  uint8_t diskAddressWidth;      // offset byte + sector number (3, 4 or 5)
  uint8_t slotEntriesPerSector;  // 255 / diskAddressWidth
  uint8_t tableGroupSectors;     // table sectors allocated together
  uint8_t groupMask;             // tableGroupSectors - 1
  uint8_t groupShift;            // log2 of tableGroupSectors
  uint8_t sectorNumberWidth;     // diskAddressWidth - 1
};

inline constexpr int kLayoutCount = 6;
inline constexpr int kHighestLayout = kLayoutCount - 1;

// The values of a layout; null for a layout number above 5.
const LayoutValues* LayoutValuesOf(uint32_t layout);

// The first sector number that a file of this disk-address width cannot
// address (65,536 for width 3, 2^24 for width 4), or 0 when the 32-bit
// sector number itself is the limit.
uint64_t SectorLimitOfWidth(uint32_t diskAddressWidth);

}  // namespace norvane
