// The stored baseset bitmap: a large object of whole 512-byte steps that
// mirrors the baseset bit for bit.

#include <cstdint>

#include "Engine/storage/Baseset.h"
#include "Engine/storage/shared/MemHandle.h"
#include "Engine/storage/shared/PageCache.h"

namespace norvane {

namespace {

uint8_t bitOf(uint32_t record) { return static_cast<uint8_t>(1u << (record & 7)); }

// Opens the object at *address, or with create makes one that holds record
// when there is none yet, and grows it to hold record.
Status openStoredBitmap(BlockFile& file, uint32_t record, DiskAddress* address, bool create,
                        MemHandle* handle) {
  const uint64_t needed = baseset_layout::StoredBytesFor(record);
  if ((address->offsetByte & kOffsetItemMask) == kOffsetNoItem) {
    if (!create) return kStatusSlotBeyondRange;
    DiskAddress top;
    Status status = MemHandleCreate(handle, &file, static_cast<uint32_t>(needed), &top);
    if (status != kStatusOk) return status;
    status = MemHandleFill(handle, 0, 0, static_cast<uint32_t>(needed));
    if (status != kStatusOk) {
      (void)MemHandleFree(handle);  // the earlier failure is the one reported
      return status;
    }
    *address = top;
    return kStatusOk;
  }
  Status status = MemHandleOpen(handle, &file, address->offsetByte, address->sector);
  if (status != kStatusOk) return status;
  uint32_t size = 0;
  status = MemHandleSize(handle, &size);
  if (status != kStatusOk) return status;
  if ((record >> 3) < size) return kStatusOk;
  if (!create) return kStatusSlotBeyondRange;
  return MemHandleResize(handle, static_cast<uint32_t>(needed), true, address);
}

// The byte of record in the object; null when the object has none.
Status storedByte(MemHandle* handle, uint32_t record, bool writeIntent, uint8_t** byte) {
  uint32_t length = 0;
  Status status = MemHandleDirect(handle, record >> 3, byte, &length, writeIntent);
  if (status != kStatusOk) return status;
  if (length == 0) *byte = nullptr;
  return kStatusOk;
}

Status changeStoredBit(BlockFile& file, uint32_t record, DiskAddress* address, bool live,
                       bool* changed) {
  *changed = false;
  MemHandle handle;
  MemHandleInit(&handle);
  Status status = openStoredBitmap(file, record, address, live, &handle);
  if (status != kStatusOk) return status;
  uint8_t* byte = nullptr;
  status = storedByte(&handle, record, false, &byte);
  if (status != kStatusOk) return status;
  if (byte == nullptr) return kStatusSlotBeyondRange;
  if (((*byte & bitOf(record)) != 0) == live) return kStatusOk;
  // The write intent marks the segment dirty and opens the write bracket.
  status = storedByte(&handle, record, true, &byte);
  if (status != kStatusOk) return status;
  if (byte == nullptr) return kStatusSlotBeyondRange;
  if (live) {
    *byte = static_cast<uint8_t>(*byte | bitOf(record));
  } else {
    *byte = static_cast<uint8_t>(*byte & ~bitOf(record));
  }
  EndCacheWrite();
  *changed = true;
  return kStatusOk;
}

}  // namespace

Status SetStoredBasesetBit(BlockFile& file, uint32_t record, DiskAddress* address, bool* changed) {
  return changeStoredBit(file, record, address, true, changed);
}

Status ClearStoredBasesetBit(BlockFile& file, uint32_t record, DiskAddress* address,
                             bool* changed) {
  return changeStoredBit(file, record, address, false, changed);
}

}  // namespace norvane
