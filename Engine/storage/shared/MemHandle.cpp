/*
 * Creates, opens, reads, writes, measures and frees large objects by mapping byte offsets onto
 * item chains. A small object is one chain held in chainA; for a larger one chainA is an index of
 * packed chunk addresses, and chainB holds the one chunk chain loaded last. Reads, writes, size
 * queries and direct pointers on a two-level object all go through loadChunk, which replaces
 * chainB and cachedChunk together. A handle has to be created or opened first: valid is set as the
 * last step of both, and the other operations test it.
 */
#include "Engine/storage/shared/MemHandle.h"

#include <algorithm>
#include <cstring>

#include "Engine/storage/shared/BlockFile.h"
#include "Engine/storage/shared/Items.h"
#include "Engine/storage/shared/LargeObjectLayout.h"

namespace norvane {

namespace {

// Only the item-number bits decide; the other bits of the offset byte and the sector are ignored.
bool isEmpty(const DiskAddress& a) { return (a.offsetByte & kOffsetItemMask) == kOffsetNoItem; }

bool usable(const MemHandle* handle) {
  return handle != nullptr && handle->file != nullptr && handle->valid;
}

// Entries are packed back to back, so entry 1 lies at bytes 5 to 9 of the index chain. A chunk
// number past the last entry makes ChainAccess fail, and freeTwoLevel uses that to find the end of
// the index.
Status readIndexEntry(MemHandle& handle, uint32_t chunk, DiskAddress* head) {
  uint8_t packed[kIndexEntryBytes];
  Status status =
      ChainAccess(handle.chainA, chunk * kIndexEntryBytes, packed, kIndexEntryBytes, true);
  if (status != kStatusOk) return status;
  UnpackDiskAddress(kLargeObjectAddressWidth, packed, head);
  return kStatusOk;
}

Status writeIndexEntry(ItemChain& index, uint32_t chunk, const DiskAddress& head) {
  uint8_t packed[kIndexEntryBytes];
  PackDiskAddress(kLargeObjectAddressWidth, packed, head.offsetByte, head.sector);
  return ChainAccess(index, chunk * kIndexEntryBytes, packed, kIndexEntryBytes, false);
}

// Loads chunk i into chainB unless it is there already.
Status loadChunk(MemHandle& handle, uint32_t chunk) {
  if (handle.cachedChunk == static_cast<int32_t>(chunk)) return kStatusOk;
  // Cleared before the load, so that a failure halfway cannot leave chainB changed while
  // cachedChunk still names the old chunk.
  handle.cachedChunk = -1;
  // The index chain holds at most 65,025 bytes: no entry lies beyond it.
  if (uint64_t{chunk} * kIndexEntryBytes + kIndexEntryBytes > kMaxIndexBytes)
    return kStatusOffsetBeyondObject;
  DiskAddress head;
  Status status = readIndexEntry(handle, chunk, &head);
  if (status != kStatusOk) return status;
  // The chunk's own capacity is the limit here, which keeps a chunk chain from claiming bytes that
  // belong to the next chunk's offsets.
  status = ChainLoad(*handle.file, head, ChunkCapacity(chunk, handle.firstChunk, handle.chunkSize),
                     &handle.chainB);
  if (status != kStatusOk) return status;
  handle.cachedChunk = static_cast<int32_t>(chunk);
  return kStatusOk;
}

// Frees chunks 0 to count - 1, the top item and the index chain of a
// two-level object; chunks whose head cannot be read or is not a sound
// chain are left alone rather than freed on a guess.
Status freeTwoLevel(BlockFile& file, DiskAddress top, ItemChain& index, uint16_t firstChunk,
                    uint16_t chunkSize, uint32_t count) {
  // A bare handle around the index is enough for readIndexEntry, which looks at chainA alone. It
  // is never marked valid and never leaves this function.
  MemHandle walker;
  walker.file = &file;
  walker.chainA = index;
  Status first = kStatusOk;
  for (uint32_t i = 0; i < count; ++i) {
    DiskAddress head;
    // Stopping here also ends the loop normally: MemHandleFree passes the largest possible count,
    // and the first entry beyond the index fails to read.
    if (readIndexEntry(walker, i, &head) != kStatusOk) break;
    ItemChain chunk;
    if (ChainLoad(file, head, ChunkCapacity(i, firstChunk, chunkSize), &chunk) != kStatusOk)
      continue;
    Status status = ChainFree(chunk);
    // The first failure is remembered and the freeing goes on, so one bad chunk does not keep the
    // rest allocated.
    if (first == kStatusOk) first = status;
  }
  bool moved = false;
  // Writing the item with no data removes it. The index goes last because the loop above reads the
  // chunk addresses from it.
  Status status = WriteItem(file, &top, nullptr, 0, &moved);
  if (first == kStatusOk) first = status;
  status = ChainFree(index);
  if (first == kStatusOk) first = status;
  return first;
}

// Builds the index chain first, then the top item that names it, then one chunk at a time. Each
// chunk's entry is written straight after the chunk, so at any failure the first i entries name
// exactly the chunks to take back. The handle is filled in only once everything exists. For 64,501
// bytes there are 2 chunks, so the index has 10 bytes.
Status createTwoLevel(MemHandle* handle, BlockFile& file, uint32_t size) {
  uint16_t chunkSize = 0;
  Status status = ChooseChunkSize(size, &chunkSize);
  if (status != kStatusOk) return status;
  const uint32_t chunks = ChunkCountOf(size, chunkSize);
  ItemChain index;
  status = ChainCreate(file, chunks * kIndexEntryBytes, &index);
  if (status != kStatusOk) return status;

  uint8_t item[kTopItemBytes];
  uint8_t indexHead[kIndexEntryBytes];
  PackDiskAddress(kLargeObjectAddressWidth, indexHead, index.head.offsetByte, index.head.sector);
  BuildTopItem(item, chunkSize, indexHead);
  DiskAddress top;
  bool moved = false;
  status = WriteItem(file, &top, item, kTopItemBytes, &moved);
  if (status != kStatusOk) {
    (void)ChainFree(index);  // the write's failure is the one reported
    return status;
  }
  for (uint32_t i = 0; i < chunks; ++i) {
    // With 64,501 bytes chunk 0 starts at 0 and takes 64,500; chunk 1 starts at 64,500 and takes
    // the smaller of its capacity and the 1 byte left.
    const uint64_t start = ChunkStart(i, kFirstChunkBytes, chunkSize);
    const uint32_t length = static_cast<uint32_t>(
        std::min<uint64_t>(ChunkCapacity(i, kFirstChunkBytes, chunkSize), size - start));
    ItemChain chunk;
    status = ChainCreate(file, length, &chunk);
    if (status == kStatusOk) {
      status = writeIndexEntry(index, i, chunk.head);
      // This chunk has no entry yet, so freeTwoLevel could not find it and it must be freed here.
      if (status != kStatusOk) (void)ChainFree(chunk);  // the entry's failure is reported below
    }
    if (status != kStatusOk) {
      // Only the entries written so far name chunks of this object. The
      // chunk's failure is the one reported, not the freeing's.
      (void)freeTwoLevel(file, top, index, kFirstChunkBytes, chunkSize, i);
      return status;
    }
  }
  handle->top = top;
  handle->chainA = index;
  handle->twoLevel = true;
  handle->firstChunk = kFirstChunkBytes;
  handle->chunkSize = chunkSize;
  handle->cachedChunk = -1;
  return kStatusOk;
}

// Splits the range at chunk borders. With offset 64,490 and n = 20, the first pass takes the 10
// bytes left in chunk 0 and the second takes 10 from the start of chunk 1. Pieces already
// transferred stay when a later one fails, so a failed write may have changed the front of its
// range.
Status accessTwoLevel(MemHandle& handle, uint32_t offset, uint8_t* buffer, uint32_t n, bool read) {
  // Kept in 64 bits so that a range running past 4 GB does not wrap round to the object's start.
  uint64_t at = offset;
  while (n > 0) {
    const ChunkPosition position = LocateChunkOffset(at, handle.firstChunk, handle.chunkSize);
    Status status = loadChunk(handle, position.chunk);
    if (status != kStatusOk) return status;
    const uint32_t take = std::min(n, position.left);
    status = ChainAccess(handle.chainB, position.offset, buffer, take, read);
    if (status != kStatusOk) return status;
    buffer += take;
    n -= take;
    at += take;
  }
  return kStatusOk;
}

}  // namespace

// Overwrites the handle without freeing anything in the file. The default cachedChunk is 0, which
// would read as chunk 0 being loaded, so the code that sets up a two-level handle must set it to
// -1.
void MemHandleInit(MemHandle* handle) { *handle = MemHandle{}; }

Status MemHandleCreate(MemHandle* handle, BlockFile* file, uint32_t size, DiskAddress* address) {
  MemHandleInit(handle);
  *address = DiskAddress{};
  if (file == nullptr) return kStatusObjectMissing;
  handle->file = file;
  handle->firstChunk = kFirstChunkBytes;
  handle->chunkSize = kMinChunkSize;
  Status status;
  // 64,500 bytes still make a single chain; 64,501 is the smallest two-level object.
  if (size <= kMaxSingleChainBytes) {
    status = ChainCreate(*file, size, &handle->chainA);
    handle->top = handle->chainA.head;
  } else {
    status = createTwoLevel(handle, *file, size);
  }
  if (status != kStatusOk) return status;
  // Set only now, so after a failure the handle keeps its file but reads, writes and frees treat
  // it as unopened, and *address stays empty.
  handle->valid = true;
  *address = handle->top;
  return kStatusOk;
}

Status MemHandleOpen(MemHandle* handle, BlockFile* file, uint8_t offsetByte, uint32_t sector) {
  MemHandleInit(handle);
  if (file == nullptr) return kStatusObjectMissing;
  handle->file = file;
  handle->top = DiskAddress{offsetByte, sector};
  handle->firstChunk = kFirstChunkBytes;
  handle->chunkSize = kMinChunkSize;
  TopItemFields fields{};
  bool twoLevel = false;
  // An empty address has no item that could be inspected, so it goes on to ChainLoad below as a
  // single chain.
  if (!isEmpty(handle->top)) {
    uint8_t* data = nullptr;
    uint32_t length = 0;
    Status status = ReadAtAddress(*file, offsetByte, sector, false, &data, &length);
    if (status != kStatusOk) return status;
    twoLevel = IsTopItem(data, length);
    if (twoLevel) {
      status = ParseTopItem(data, length, &fields);
      if (status != kStatusOk) return status;
    }
  }
  Status status;
  if (twoLevel) {
    DiskAddress indexHead;
    UnpackDiskAddress(kLargeObjectAddressWidth, fields.indexHead, &indexHead);
    handle->twoLevel = true;
    handle->firstChunk = fields.firstChunk;
    handle->chunkSize = fields.chunkSize;
    // No chunk is loaded while opening; damage inside a chunk shows up when loadChunk first
    // reaches it.
    handle->cachedChunk = -1;
    status = ChainLoad(*file, indexHead, kMaxIndexBytes, &handle->chainA);
    uint32_t indexSize = 0;
    if (status == kStatusOk) status = ChainSize(handle->chainA, &indexSize);
    // An index needs at least one whole entry: 10 bytes are two entries, 11 bytes are refused.
    // MemHandleSize relies on this when it divides.
    if (status == kStatusOk && (indexSize == 0 || indexSize % kIndexEntryBytes != 0))
      status = kStatusDamagedFormat;
  } else {
    // A single chain whose count byte reads 0xFF is refused here (252 at most).
    status = ChainLoad(*file, handle->top, kMaxSingleChainBytes, &handle->chainA);
  }
  if (status != kStatusOk) return status;
  handle->valid = true;
  return kStatusOk;
}

Status MemHandleReadWrite(MemHandle* handle, uint32_t offset, void* buffer, uint32_t n, int read) {
  if (!usable(handle)) return kStatusObjectMissing;
  auto* bytes = static_cast<uint8_t*>(buffer);
  // With n = 0 a two-level object answers success at any offset, as no chunk is looked up.
  if (handle->twoLevel) return accessTwoLevel(*handle, offset, bytes, n, read != 0);
  if (offset > kMaxSingleChainBytes) return kStatusOffsetBeyondObject;
  return ChainAccess(handle->chainA, offset, bytes, n, read != 0);
}

// Loads only the last chunk, since the chunks before it are full by construction. Two index
// entries with 1 byte in the last chunk give 64,500 + 1 = 64,501. For a two-level object this
// replaces the cached chunk.
Status MemHandleSize(MemHandle* handle, uint32_t* size) {
  *size = 0;
  if (!usable(handle)) return kStatusObjectMissing;
  if (!handle->twoLevel) return ChainSize(handle->chainA, size);
  uint32_t indexSize = 0;
  Status status = ChainSize(handle->chainA, &indexSize);
  if (status != kStatusOk) return status;
  const uint32_t chunks = indexSize / kIndexEntryBytes;
  if (chunks == 0) return kStatusDamagedFormat;
  status = loadChunk(*handle, chunks - 1);
  if (status != kStatusOk) return status;
  uint32_t last = 0;
  status = ChainSize(handle->chainB, &last);
  if (status != kStatusOk) return status;
  *size =
      static_cast<uint32_t>(ChunkStart(chunks - 1, handle->firstChunk, handle->chunkSize) + last);
  return kStatusOk;
}

Status MemHandleReadPadded(MemHandle* handle, uint32_t offset, void* buffer, uint32_t n,
                           uint8_t pad) {
  uint32_t size = 0;
  Status status = MemHandleSize(handle, &size);
  if (status != kStatusOk) return status;
  // Testing offset against size first keeps size - offset from wrapping. With size 300, offset 296
  // and n = 10, 4 bytes are present and the other 6 become pad.
  const uint32_t present = offset >= size ? 0 : std::min(n, size - offset);
  if (present > 0) {
    status = MemHandleReadWrite(handle, offset, buffer, present, 1);
    if (status != kStatusOk) return status;
  }
  if (present == n) return kStatusOk;
  std::memset(static_cast<uint8_t*>(buffer) + present, pad, n - present);
  return kStatusOffsetBeyondObject;
}

Status MemHandleFill(MemHandle* handle, uint32_t offset, uint8_t byte, uint32_t n) {
  uint8_t piece[kMemHandleFillPiece];
  std::memset(piece, byte, sizeof piece);
  uint64_t at = offset;
  while (n > 0) {
    const uint32_t take = std::min<uint32_t>(n, kMemHandleFillPiece);
    // Refuses the piece before the cast below could cut the offset down to a low one. Pieces
    // written earlier stay in the object.
    if (at + take > UINT32_MAX) return kStatusOffsetBeyondObject;
    Status status = MemHandleReadWrite(handle, static_cast<uint32_t>(at), piece, take, 0);
    if (status != kStatusOk) return status;
    at += take;
    n -= take;
  }
  return kStatusOk;
}

Status MemHandleDirect(MemHandle* handle, uint32_t offset, uint8_t** pointer, uint32_t* length,
                       bool writeIntent) {
  *pointer = nullptr;
  *length = 0;
  if (!usable(handle)) return kStatusObjectMissing;
  if (!handle->twoLevel) {
    // An offset beyond the object is no error here: the answer is success with a null pointer and
    // length 0, so callers must test the length.
    if (offset > kMaxSingleChainBytes) return kStatusOk;
    return ChainDirect(handle->chainA, offset, pointer, length, writeIntent);
  }
  const ChunkPosition position = LocateChunkOffset(offset, handle->firstChunk, handle->chunkSize);
  Status status = loadChunk(*handle, position.chunk);
  // A chunk past the index means the offset lies beyond the end, which gets the same empty answer
  // as in a single chain.
  if (status == kStatusOffsetBeyondObject) return kStatusOk;
  if (status != kStatusOk) return status;
  status = ChainDirect(handle->chainB, position.offset, pointer, length, writeIntent);
  // A chunk chain never holds more than its chunk, so the segment's bytes
  // all belong to this object.
  *length = std::min(*length, position.left);
  return status;
}

Status MemHandleFree(MemHandle* handle) {
  if (handle == nullptr || !handle->valid || handle->file == nullptr) return kStatusOk;
  Status status;
  if (handle->twoLevel) {
    // The real chunk count is not worked out first; the largest one, 65,025 / 5 = 13,005, is
    // passed and the loop stops at the end of the index.
    status = freeTwoLevel(*handle->file, handle->top, handle->chainA, handle->firstChunk,
                          handle->chunkSize, kMaxIndexBytes / kIndexEntryBytes);
  } else {
    status = ChainFree(handle->chainA);
  }
  BlockFile* file = handle->file;
  // The handle is reset even when freeing failed, so a second call does nothing instead of freeing
  // the same sectors again. The file is kept. Copies of the handle are not reset and must not be
  // used any more.
  MemHandleInit(handle);
  handle->file = file;
  return status;
}

Status MemHandleFreeAt(BlockFile* file, uint8_t offsetByte, uint32_t sector) {
  if (file == nullptr || (offsetByte & kOffsetItemMask) == kOffsetNoItem) return kStatusOk;
  MemHandle handle;
  Status status = MemHandleOpen(&handle, file, offsetByte, sector);
  // An object whose headers do not pass the checks of MemHandleOpen is left in place, and the
  // reason is returned.
  if (status != kStatusOk) return status;
  return MemHandleFree(&handle);
}

Status MemHandleObjectReader(void* object, uint64_t offset, void* buffer, uint32_t count) {
  // The reader interface has 64-bit offsets; a larger one is refused here because the cast would
  // turn it into a low offset.
  if (offset > UINT32_MAX) return kStatusOffsetBeyondObject;
  return MemHandleReadWrite(static_cast<MemHandle*>(object), static_cast<uint32_t>(offset), buffer,
                            count, 1);
}

}  // namespace norvane
