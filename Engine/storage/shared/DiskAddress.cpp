/*
 * Packs an item's address into a few bytes and reads it back. Both directions take the sector's
 * byte count from sectorBytesOf, so a given width always means the same layout.
 */
#include "Engine/storage/shared/DiskAddress.h"

namespace norvane {

namespace {

// Never more bytes than the width names, and never more than a 32-bit
// sector number holds.
uint32_t sectorBytesOf(uint32_t width) {
  // Width 3 gives 2 sector bytes, width 5 or more gives 4. Width 0 has to stop here, since width -
  // 1 would wrap.
  if (width < 2) return 0;
  return width > kMaxDiskAddressWidth ? kMaxDiskAddressWidth - 1 : width - 1;
}

}  // namespace

uint32_t GetLeNumber(const uint8_t* source, uint32_t bytes) {
  uint32_t value = 0;
  // Bytes 34 12 (hex) give 0x1234; the cap of 4 keeps the shift below 32.
  for (uint32_t i = 0; i < bytes && i < 4; ++i) value |= uint32_t{source[i]} << (8 * i);
  return value;
}

void PutLeNumber(uint8_t* destination, uint32_t bytes, uint32_t value) {
  for (uint32_t i = 0; i < bytes && i < 4; ++i)
    destination[i] = static_cast<uint8_t>(value >> (8 * i));
}

void PackDiskAddress(uint32_t width, uint8_t* destination, uint8_t offsetByte, uint32_t sector) {
  destination[0] = offsetByte;
  PutLeNumber(destination + 1, sectorBytesOf(width), sector);
}

void UnpackDiskAddress(uint32_t width, const uint8_t* source, DiskAddress* address) {
  address->offsetByte = source[0];
  address->sector = GetLeNumber(source + 1, sectorBytesOf(width));
}

}  // namespace norvane
