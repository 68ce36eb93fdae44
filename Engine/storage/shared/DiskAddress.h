#pragma once
// The address of an item in a block file: an offset byte and a sector.
//
// offsetByte:
//     0          no item (the sector is not meaningful)
//     1..126     item number n inside the shared item sector `sector`
//     255        the item fills `sector` by itself (a whole-sector item)
//     127..254   not an item: a one-entry B-tree leaf held in the address
// Readers of items mask the offset byte with 127, so 255 reads as 127.
//
// Packed form (slot-table entries, index keys, item headers), width = the
// layout's disk-address width (3, 4 or 5): byte 0 the offset byte, then the
// sector number little-endian in the remaining 2, 3 or 4 bytes.

#include <cstdint>

namespace norvane {

inline constexpr uint8_t kOffsetNoItem = 0;
inline constexpr uint8_t kFirstItemNumber = 1;
inline constexpr uint8_t kLastItemNumber = 126;
inline constexpr uint8_t kOffsetItemMask = 127;
// The masked offset byte of a whole-sector item.
inline constexpr uint8_t kOffsetWholeMasked = 127;
inline constexpr uint8_t kOffsetWholeSector = 255;
inline constexpr uint32_t kMinDiskAddressWidth = 3;
inline constexpr uint32_t kMaxDiskAddressWidth = 5;
// Large objects always pack their inner addresses at this width.
inline constexpr uint32_t kLargeObjectAddressWidth = 5;

struct DiskAddress {
  uint8_t offsetByte = kOffsetNoItem;
  uint32_t sector = 0;
};

// A little-endian number of `bytes` bytes (at most 4 are used), as the
// sector numbers of packed addresses and of slot-table pointers.
uint32_t GetLeNumber(const uint8_t* source, uint32_t bytes);
void PutLeNumber(uint8_t* destination, uint32_t bytes, uint32_t value);

// Writes the offset byte and the low 16, 24 or 32 bits of sector.
// REQUIRES: width is 3, 4 or 5 and destination holds width bytes.
void PackDiskAddress(uint32_t width, uint8_t* destination, uint8_t offsetByte, uint32_t sector);
// Reads a packed address back (the sector's high bits 0).
// REQUIRES: width is 3, 4 or 5 and source holds width bytes.
void UnpackDiskAddress(uint32_t width, const uint8_t* source, DiskAddress* address);

}  // namespace norvane
