#include "Engine/storage/shared/Items.h"

#include <cstring>

#include "Engine/storage/shared/BlockFile.h"
#include "Engine/storage/shared/FileHeader.h"
#include "Engine/storage/shared/FreeSpaceMap.h"
#include "Engine/storage/shared/PageCache.h"

namespace norvane {

namespace {

enum class ItemKind { kNone, kShared, kWhole };

ItemKind kindOfLength(uint32_t length) {
  if (length == 0) return ItemKind::kNone;
  return length <= kMaxSharedItemBytes ? ItemKind::kShared : ItemKind::kWhole;
}

bool itemSectorNumber(uint32_t sector) { return sector >= kInitialSectors && !IsMapSector(sector); }

uint32_t itemNumberAt(const uint8_t* s, uint32_t offset) { return s[offset] & kOffsetItemMask; }

// The offset just past the item at offset. 8 unless the item's header and
// bytes end inside the sector with room for the byte that must follow (the
// next item or the end marker): a step past that would leave the sector.
Status stepPastItem(const uint8_t* s, uint32_t offset, uint32_t* next) {
  if (offset + 1 >= kSectorBytes) return kStatusItemSectorDamaged;
  uint32_t after = offset + kItemHeaderBytes + s[offset + 1];
  if (after >= kSectorBytes) return kStatusItemSectorDamaged;
  *next = after;
  return kStatusOk;
}

struct FoundItem {
  uint32_t offset;  // of its number byte
  uint32_t next;    // just past its bytes
};

// Finds item n (1 to 126) of a shared sector: 7 when a larger number or
// the end marker comes first, 8 when the walk would leave the sector.
Status findItem(const uint8_t* s, uint32_t n, FoundItem* found) {
  uint32_t offset = kFirstItemOffset;
  while (itemNumberAt(s, offset) < n) {
    Status status = stepPastItem(s, offset, &offset);
    if (status != kStatusOk) return status;
  }
  if (itemNumberAt(s, offset) != n) return kStatusItemMissing;
  found->offset = offset;
  return stepPastItem(s, offset, &found->next);
}

// The place of a new item: the smallest number not used in sequence by
// the items at the front of the sector, and the offset before the first
// item with a larger number (or before the end marker). 8 when the walk
// leaves the sector, passes the end marker or runs out of numbers.
Status findFreeNumber(const uint8_t* s, uint32_t* number, uint32_t* offset) {
  const uint32_t end = s[kItemSectorEndOffset];
  uint32_t n = kFirstItemNumber;
  uint32_t at = kFirstItemOffset;
  while (at < end && itemNumberAt(s, at) == n) {
    Status status = stepPastItem(s, at, &at);
    if (status != kStatusOk) return status;
    ++n;
  }
  if (at > end || n > kLastItemNumber) return kStatusItemSectorDamaged;
  *number = n;
  *offset = at;
  return kStatusOk;
}

bool sectorWellFormed(const uint8_t* s) { return s[s[kItemSectorEndOffset]] == kItemEndMarker; }

// Well-formed, and the item lies before the end marker, so that moving the
// bytes after it up to the marker stays inside the sector.
bool wellFormedAround(const uint8_t* s, const FoundItem& item) {
  return sectorWellFormed(s) && item.next <= s[kItemSectorEndOffset];
}

// Rewrites the item in place with length bytes; the new end stays below 256.
void rewriteInPlace(uint8_t* s, const FoundItem& item, const uint8_t* data, uint32_t length) {
  const uint32_t end = s[kItemSectorEndOffset];
  const uint32_t dataAt = item.offset + kItemHeaderBytes;
  std::memmove(s + dataAt + length, s + item.next, end - item.next + 1);
  s[kItemSectorEndOffset] = static_cast<uint8_t>(end - (item.next - dataAt) + length);
  s[item.offset + 1] = static_cast<uint8_t>(length);
  if (data != nullptr) std::memmove(s + dataAt, data, length);
}

void removeItem(uint8_t* s, const FoundItem& item) {
  const uint32_t end = s[kItemSectorEndOffset];
  std::memmove(s + item.offset, s + item.next, end - item.next + 1);
  s[kItemSectorEndOffset] = static_cast<uint8_t>(end - (item.next - item.offset));
}

// An old shared item: rewritten in place when the new one is shared and
// fits (*done), else removed (offset byte 0, moved). An item in a sector
// that is not well-formed is abandoned without touching the sector.
Status releaseOrRewriteShared(BlockFile& file, DiskAddress* address, const uint8_t* data,
                              uint32_t length, bool* moved, bool* done) {
  BlockHandle h = nullptr;
  Status status = CBRead(&file, address->sector, CBR_LOAD, &h);
  if (status != kStatusOk) return status;
  uint8_t* s = BlockData(h);
  FoundItem item = {};
  status = findItem(s, address->offsetByte, &item);
  if (status != kStatusOk) return status;
  if (!wellFormedAround(s, item)) {
    address->offsetByte = kOffsetNoItem;
    *moved = true;
    return kStatusOk;
  }
  const uint32_t oldLength = item.next - item.offset - kItemHeaderBytes;
  const uint32_t end = s[kItemSectorEndOffset];
  {
    CacheWriteBracket bracket;
    if (kindOfLength(length) == ItemKind::kShared && end - oldLength + length < kSectorBytes) {
      rewriteInPlace(s, item, data, length);
      *done = true;
    } else {
      removeItem(s, item);
      address->offsetByte = kOffsetNoItem;
      *moved = true;
    }
  }
  const uint8_t newEnd = s[kItemSectorEndOffset];
  if (newEnd <= kEmptyItemSectorEnd) {
    // Only the end marker is left: the sector is free and need not be
    // written.
    ClearBlockDirty(h);
    return SetMapByte(file, address->sector, kMapByteFree);
  }
  MarkBlockDirty(h);
  return SetMapByte(file, address->sector, newEnd);
}

Status releaseWhole(BlockFile& file, DiskAddress* address, bool* moved) {
  Status status = SetMapByte(file, address->sector, kMapByteFree);
  if (status != kStatusOk) return status;
  BlockHandle h = nullptr;
  if (CBRead(&file, address->sector, CBR_PROBE, &h) == kStatusOk && h != nullptr)
    ClearBlockDirty(h);
  address->offsetByte = kOffsetNoItem;
  *moved = true;
  return kStatusOk;
}

// Places a new shared item in the first sector with room, skipping (and
// marking in the map) sectors that are not well-formed or fuller than the
// map said.
Status placeShared(BlockFile& file, DiskAddress* address, const uint8_t* data, uint32_t length,
                   bool* moved) {
  const uint8_t maxFill = static_cast<uint8_t>(kItemFillLimit - length);
  for (;;) {
    uint32_t sector = 0;
    uint8_t* mapByte = nullptr;
    Status status = AllocateSectors(file, &sector, maxFill, 0, false, &mapByte);
    if (status != kStatusOk) return status;
    const bool freeSector = *mapByte == kMapByteFree;
    BlockHandle h = nullptr;
    status = CBRead(&file, sector, freeSector ? CBR_FRESH : CBR_LOAD, &h);
    if (status != kStatusOk) return status;
    uint8_t* s = BlockData(h);
    if (freeSector) {
      CacheWriteBracket bracket;
      s[kItemSectorEndOffset] = kEmptyItemSectorEnd;
      s[kEmptyItemSectorEnd] = kItemEndMarker;
    } else if (!sectorWellFormed(s)) {
      status = SetMapByte(file, sector, kMapByteInUse);
      if (status != kStatusOk) return status;
      continue;
    } else if (s[kItemSectorEndOffset] > maxFill) {
      status = SetMapByte(file, sector, s[kItemSectorEndOffset]);
      if (status != kStatusOk) return status;
      continue;
    }
    uint32_t number = 0;
    uint32_t at = 0;
    status = findFreeNumber(s, &number, &at);
    if (status != kStatusOk) return status;
    const uint32_t end = s[kItemSectorEndOffset];
    {
      CacheWriteBracket bracket;
      std::memmove(s + at + kItemHeaderBytes + length, s + at, end - at + 1);
      s[kItemSectorEndOffset] = static_cast<uint8_t>(end + kItemHeaderBytes + length);
      s[at] = static_cast<uint8_t>(number);
      s[at + 1] = static_cast<uint8_t>(length);
      if (data != nullptr) std::memmove(s + at + kItemHeaderBytes, data, length);
    }
    MarkBlockDirty(h);
    address->offsetByte = static_cast<uint8_t>(number);
    address->sector = sector;
    *moved = true;
    return SetMapByte(file, sector, s[kItemSectorEndOffset]);
  }
}

// Writes a whole-sector item into address->sector. A new sector starts
// zeroed; a rewritten one keeps its bytes where no data is given.
Status writeWhole(BlockFile& file, DiskAddress* address, const uint8_t* data, uint32_t length,
                  bool rewrite) {
  BlockHandle h = nullptr;
  Status status = CBRead(&file, address->sector, rewrite ? CBR_LOAD : CBR_FRESH, &h);
  if (status != kStatusOk) return status;
  {
    CacheWriteBracket bracket;
    uint8_t* s = BlockData(h);
    s[kWholeItemLengthOffset] = static_cast<uint8_t>(length);
    if (data != nullptr) std::memmove(s + kWholeItemDataOffset, data, length);
  }
  MarkBlockDirty(h);
  address->offsetByte = kOffsetWholeSector;
  return SetMapByte(file, address->sector, static_cast<uint8_t>(length));
}

}  // namespace

Status ReadAtAddress(BlockFile& file, uint8_t offsetByte, uint32_t sector, bool writeIntent,
                     uint8_t** data, uint32_t* length) {
  *data = nullptr;
  *length = 0;
  const uint32_t n = offsetByte & kOffsetItemMask;
  if (n == kOffsetNoItem) return kStatusOk;
  if (!itemSectorNumber(sector)) return kStatusBadDiskAddress;
  BlockHandle h = nullptr;
  Status status = CBRead(&file, sector, CBR_LOAD, &h);
  if (status != kStatusOk) return status;
  uint8_t* s = BlockData(h);
  if (n == kOffsetWholeMasked) {
    *data = s + kWholeItemDataOffset;
    *length = s[kWholeItemLengthOffset];
  } else {
    FoundItem item = {};
    status = findItem(s, n, &item);
    if (status != kStatusOk) return status;
    *data = s + item.offset + kItemHeaderBytes;
    *length = item.next - item.offset - kItemHeaderBytes;
  }
  if (writeIntent) {
    MarkBlockDirty(h);
    BeginCacheWrite();
  }
  return kStatusOk;
}

Status WriteItem(BlockFile& file, DiskAddress* address, const uint8_t* data, uint32_t length,
                 bool* moved) {
  *moved = false;
  if (length > kMaxItemBytes) return kStatusItemTooLong;
  address->offsetByte &= kOffsetItemMask;
  const uint8_t old = address->offsetByte;
  if (old != kOffsetNoItem && !itemSectorNumber(address->sector)) return kStatusBadDiskAddress;
  const ItemKind newKind = kindOfLength(length);

  bool rewriteWhole = false;
  if (old == kOffsetWholeMasked) {
    if (newKind == ItemKind::kWhole) {
      rewriteWhole = true;
    } else {
      Status status = releaseWhole(file, address, moved);
      if (status != kStatusOk) return status;
    }
  } else if (old != kOffsetNoItem) {
    bool done = false;
    Status status = releaseOrRewriteShared(file, address, data, length, moved, &done);
    if (status != kStatusOk || done) return status;
  }

  switch (newKind) {
    case ItemKind::kNone:
      return kStatusOk;
    case ItemKind::kShared:
      return placeShared(file, address, data, length, moved);
    case ItemKind::kWhole:
      break;
  }
  if (!rewriteWhole) {
    uint32_t sector = 0;
    Status status = AllocateSectors(file, &sector, kMapByteFree, 0, false, nullptr);
    if (status != kStatusOk) return status;
    address->sector = sector;
    *moved = true;
  }
  return writeWhole(file, address, data, length, rewriteWhole);
}

int ClassifyAddress(BlockFile& file, uint8_t offsetByte, uint32_t sector) {
  if (offsetByte == kOffsetNoItem) return kAddressNoItem;
  if (offsetByte >= kOffsetWholeMasked && offsetByte != kOffsetWholeSector) return kAddressNotItem;
  if (!IsItemSector(file, sector)) return kAddressNotItem;
  uint8_t* data = nullptr;
  uint32_t length = 0;
  if (ReadAtAddress(file, offsetByte, sector, false, &data, &length) != kStatusOk)
    return kAddressUnreadable;
  if (offsetByte != kOffsetWholeSector) return kAddressSharedItem;
  return length >= kMinWholeItemBytes ? kAddressWholeItem : kAddressUnreadable;
}

}  // namespace norvane
