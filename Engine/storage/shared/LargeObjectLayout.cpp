/*
 * Computes how large objects are cut into segments and chunks, and encodes and checks the top item
 * that records the cut. For a two-level object, ChooseChunkSize settles the chunk size,
 * BuildTopItem stores it, and ParseTopItem checks it before the offset functions divide by it.
 * Nothing here touches storage or keeps state between calls.
 */
#include "Engine/storage/shared/LargeObjectLayout.h"

#include <cstring>

#include "Engine/storage/shared/ByteOrder.h"

namespace norvane {

// With 1,000 data bytes and width 3 the payload is 1,004 bytes: 3 full segments (765) and a tail
// of 239.
ChainShape ChainShapeOf(uint32_t dataLength, uint32_t diskAddressWidth) {
  ChainShape shape;
  shape.payload = dataLength + diskAddressWidth + 1;
  shape.count = shape.payload / kSegmentBytes;
  shape.tail = shape.payload % kSegmentBytes;
  return shape;
}

int64_t ChainDataLength(uint32_t count, uint32_t tailLength, uint32_t diskAddressWidth) {
  // The inverse of ChainShapeOf, in signed 64-bit arithmetic so that a short chain goes below zero
  // instead of wrapping: count 0, tail 3, width 5 gives -3, returned as -1.
  int64_t length = int64_t{tailLength} + int64_t{kSegmentBytes} * count - diskAddressWidth - 1;
  return length < 0 ? -1 : length;
}

uint32_t MaxChainCount(uint32_t maxData, uint32_t diskAddressWidth) {
  return ChainShapeOf(maxData, diskAddressWidth).count;
}

namespace {

// Rounds the bytes past chunk 0 up to whole chunks, then adds chunk 0. For 70,000 bytes in chunks
// of 4,000 that is 2 + 1 entries, 15 bytes. The subtraction is unsigned, so size must be at least
// 64,500.
uint64_t indexBytesFor(uint64_t size, uint32_t chunkSize) {
  uint64_t further = (size - kFirstChunkBytes + chunkSize - 1) / chunkSize;
  return (further + 1) * kIndexEntryBytes;
}

}  // namespace

Status ChooseChunkSize(uint64_t size, uint16_t* chunkSize) {
  uint32_t candidate = kMinChunkSize;
  while (indexBytesFor(size, candidate) > kMaxIndexBytes) {
    if (candidate == kMaxChunkSize) return kStatusObjectTooLarge;
    // The candidates are 4,000, 8,000, 16,000, 32,000, 64,000 and 65,025. Capping the last step
    // makes the equality test above reachable, which ends the loop.
    candidate = candidate * 2 > kMaxChunkSize ? kMaxChunkSize : candidate * 2;
  }
  *chunkSize = static_cast<uint16_t>(candidate);
  return kStatusOk;
}

uint32_t ChunkCountOf(uint64_t size, uint16_t chunkSize) {
  return static_cast<uint32_t>(indexBytesFor(size, chunkSize) / kIndexEntryBytes);
}

bool IsTopItem(const uint8_t* data, uint32_t length) {
  // The length is tested first, so a short item's bytes are not read.
  return length >= kTopItemBytes && data[kTopMarkerOffset] == kTopMarker;
}

Status ParseTopItem(const uint8_t* data, uint32_t length, TopItemFields* fields) {
  if (!IsTopItem(data, length)) return kStatusDamagedFormat;
  uint16_t firstChunk = getLe16(data + kTopFirstChunkOffset);
  uint16_t chunkSize = getLe16(data + kTopChunkSizeOffset);
  if (firstChunk != kFirstChunkBytes || chunkSize < kMinChunkSize || chunkSize > kMaxChunkSize) {
    return kStatusDamagedFormat;
  }
  fields->firstChunk = firstChunk;
  fields->chunkSize = chunkSize;
  // Points into data rather than copying, so the item's bytes must outlive the fields.
  fields->indexHead = data + kTopIndexHeadOffset;
  return kStatusOk;
}

void BuildTopItem(uint8_t* item, uint16_t chunkSize, const uint8_t indexHead[kIndexEntryBytes]) {
  item[kTopMarkerOffset] = kTopMarker;
  putLe16(item + kTopFirstChunkOffset, kFirstChunkBytes);
  putLe16(item + kTopChunkSizeOffset, chunkSize);
  std::memcpy(item + kTopIndexHeadOffset, indexHead, kIndexEntryBytes);
}

ChunkPosition LocateChunkOffset(uint64_t offset, uint16_t firstChunk, uint16_t chunkSize) {
  ChunkPosition position;
  if (offset < firstChunk) {
    position.chunk = 0;
    position.offset = static_cast<uint32_t>(offset);
    position.left = firstChunk - position.offset;
    return position;
  }
  // With chunks of 4,000, offset 70,000 lies 5,500 beyond chunk 0: chunk 2, offset 1,500, 2,500
  // left.
  uint64_t beyond = offset - firstChunk;
  position.chunk = static_cast<uint32_t>(beyond / chunkSize + 1);
  position.offset = static_cast<uint32_t>(beyond % chunkSize);
  position.left = chunkSize - position.offset;
  return position;
}

uint32_t ChunkCapacity(uint32_t chunk, uint16_t firstChunk, uint16_t chunkSize) {
  return chunk == 0 ? firstChunk : chunkSize;
}

uint64_t ChunkStart(uint32_t chunk, uint16_t firstChunk, uint16_t chunkSize) {
  // Chunk 0 is handled apart because chunk - 1 would wrap; the product is widened to 64 bits
  // before multiplying.
  return chunk == 0 ? 0 : firstChunk + uint64_t{chunkSize} * (chunk - 1);
}

}  // namespace norvane
