// Verification of a large object's stored form.

#include "Engine/storage/shared/BlockFile.h"
#include "Engine/storage/shared/FreeSpaceMap.h"
#include "Engine/storage/shared/Items.h"
#include "Engine/storage/shared/LargeObjectLayout.h"
#include "Engine/storage/shared/MemHandle.h"

namespace norvane {

namespace {

// 1 when the address names an item, 0 when it is empty, -1 otherwise (an
// address that is no item address counts as damaged, not as outside).
int classifyTop(BlockFile& file, const DiskAddress& a) {
  const int kind = ClassifyAddress(file, a.offsetByte, a.sector);
  if (kind == kAddressNoItem) return kVerifyNoObject;
  return kind < 0 ? kVerifyDamaged : kVerifyValid;
}

// A chain at head with at most maxData data bytes: every full segment and a
// whole-sector tail lie in item sectors, and its header passes the checks
// of ChainLoad.
int verifyChain(BlockFile& file, DiskAddress head, uint32_t maxData, ItemChain* chain) {
  const int item = classifyTop(file, head);
  if (item != kVerifyValid) return item;
  // Where the header says the segments lie, before anything is read there.
  uint32_t width = 0;
  uint8_t* data = nullptr;
  uint32_t length = 0;
  if (ChainAddressWidth(file, &width) != kStatusOk ||
      ReadAtAddress(file, head.offsetByte, head.sector, false, &data, &length) != kStatusOk ||
      length < width + 1) {
    return kVerifyDamaged;
  }
  const uint32_t count = data[kChainCountOffset];
  DiskAddress tail;
  UnpackDiskAddress(width, data + kChainTailOffset, &tail);
  if (count > MaxChainCount(maxData, width)) return kVerifyDamaged;
  for (uint32_t k = 0; k < count; ++k) {
    if (!IsItemSector(file, head.sector + k)) return kVerifyOutsideItems;
  }
  if ((tail.offsetByte & kOffsetItemMask) == kOffsetWholeMasked &&
      !IsItemSector(file, tail.sector)) {
    return kVerifyOutsideItems;
  }
  if (ChainLoad(file, head, maxData, chain) != kStatusOk) return kVerifyDamaged;
  return kVerifyValid;
}

int verifyChunks(BlockFile& file, const TopItemFields& fields) {
  DiskAddress indexHead;
  UnpackDiskAddress(kLargeObjectAddressWidth, fields.indexHead, &indexHead);
  MemHandle index;
  index.file = &file;
  int result = verifyChain(file, indexHead, kMaxIndexBytes, &index.chainA);
  if (result != kVerifyValid) return result < 0 ? result : kVerifyDamaged;
  uint32_t indexSize = 0;
  if (ChainSize(index.chainA, &indexSize) != kStatusOk || indexSize == 0 ||
      indexSize % kIndexEntryBytes != 0) {
    return kVerifyDamaged;
  }
  for (uint32_t chunk = 0;; ++chunk) {
    uint8_t packed[kIndexEntryBytes];
    Status status =
        ChainAccess(index.chainA, chunk * kIndexEntryBytes, packed, kIndexEntryBytes, true);
    if (status == kStatusOffsetBeyondObject) return kVerifyValid;
    if (status != kStatusOk) return kVerifyDamaged;
    DiskAddress head;
    UnpackDiskAddress(kLargeObjectAddressWidth, packed, &head);
    ItemChain chain;
    result =
        verifyChain(file, head, ChunkCapacity(chunk, fields.firstChunk, fields.chunkSize), &chain);
    if (result < 0) return result;
    if (result == kVerifyNoObject) return kVerifyDamaged;  // a chunk of the object is missing
  }
}

}  // namespace

int MemHandleVerify(BlockFile* file, uint8_t offsetByte, uint32_t sector) {
  if (file == nullptr) return kVerifyNoObject;
  const DiskAddress top{offsetByte, sector};
  const int item = classifyTop(*file, top);
  if (item != kVerifyValid) return item;
  uint32_t width = 0;
  if (ChainAddressWidth(*file, &width) != kStatusOk) return kVerifyDamaged;
  uint8_t* data = nullptr;
  uint32_t length = 0;
  if (ReadAtAddress(*file, offsetByte, sector, false, &data, &length) != kStatusOk ||
      length < width + 1) {
    return kVerifyDamaged;
  }
  if (data[kTopMarkerOffset] == kTopMarker) {
    TopItemFields fields{};
    if (ParseTopItem(data, length, &fields) != kStatusOk) return kVerifyDamaged;
    uint8_t indexHead[kIndexEntryBytes];
    for (uint32_t i = 0; i < kIndexEntryBytes; ++i) indexHead[i] = fields.indexHead[i];
    fields.indexHead = indexHead;  // the cached item may be replaced by the reads that follow
    return verifyChunks(*file, fields);
  }
  ItemChain chain;
  return verifyChain(*file, top, kMaxSingleChainBytes, &chain);
}

int MemHandleVerifyHandle(MemHandle* handle) {
  if (handle == nullptr) return kVerifyNoObject;
  return MemHandleVerify(handle->file, handle->top.offsetByte, handle->top.sector);
}

}  // namespace norvane
