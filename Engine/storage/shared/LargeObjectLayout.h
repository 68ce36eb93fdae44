#pragma once
// The stored forms of a large object: byte strings of up to 845,649,600
// bytes addressed by one top address.
//
// Chain (data length L; DAW = the file's disk-address width): a payload of
// P = L + DAW + 1 bytes
//     0      1    count: number of full segments (P / 255)
//     1      DAW  packed address of the tail item
//     DAW+1  L    the data
// Full segment k (k < count) is the whole-sector item of 255 bytes in
// sector first + k; the full segments are one run of consecutive sectors
// inside one 256-sector group. The tail holds the last P mod 255 bytes (no
// item when that is 0). The chain's head is {255, first} when count > 0,
// else the tail item, which then holds the whole payload and names itself
// as the tail. Payload byte p lies at byte p mod 255 of segment p / 255.
//
// An object of up to 64,500 bytes is one chain whose head is the top
// address (count at most 252). A larger object is two-level; its top
// address holds the 10-byte top item
//     0  1  0xFF
//     1  2  firstChunk: 64,500
//     3  2  chunkSize: 4,000 to 65,025
//     5  5  head of the index chain, packed with width 5
// The index chain's data is one 5-byte packed address per chunk, the head
// of that chunk's chain: chunk 0 holds bytes 0 to 64,499, every further
// chunk the next chunkSize bytes, the last one what remains.

#include <cstdint>

#include "Engine/storage/shared/Status.h"

namespace norvane {

// Chains.
inline constexpr uint32_t kSegmentBytes = 255;
inline constexpr uint32_t kChainCountOffset = 0;
inline constexpr uint32_t kChainTailOffset = 1;
inline constexpr uint32_t kMaxSingleChainBytes = 64500;
inline constexpr uint32_t kMaxChunkChainBytes = 65025;
// (64,500 + 5 + 1) / 255: no single-chain object has more full segments.
inline constexpr uint32_t kMaxSingleChainCount = 252;
inline constexpr uint32_t kMaxChainCount = 255;

// The two-level top item.
inline constexpr uint32_t kTopItemBytes = 10;
inline constexpr uint32_t kTopMarkerOffset = 0;
inline constexpr uint8_t kTopMarker = 0xFF;
inline constexpr uint32_t kTopFirstChunkOffset = 1;
inline constexpr uint32_t kTopChunkSizeOffset = 3;
inline constexpr uint32_t kTopIndexHeadOffset = 5;
inline constexpr uint16_t kFirstChunkBytes = 64500;
inline constexpr uint16_t kMinChunkSize = 4000;
inline constexpr uint16_t kMaxChunkSize = 65025;
inline constexpr uint32_t kIndexEntryBytes = 5;
inline constexpr uint32_t kMaxIndexBytes = kMaxChunkChainBytes;
// 64,500 + 13,004 * 65,025: the index of 65,025 bytes names 13,005 chunks.
inline constexpr uint64_t kMaxObjectBytes = 845649600;

// How a chain of data length L is cut.
struct ChainShape {
  uint32_t payload;  // L + DAW + 1
  uint32_t count;    // full segments
  uint32_t tail;     // bytes of the tail item (0: no tail item)
};
ChainShape ChainShapeOf(uint32_t dataLength, uint32_t diskAddressWidth);

// The data length of a chain whose tail item holds tailLength bytes: -1
// when the segments cannot even hold the chain's header.
int64_t ChainDataLength(uint32_t count, uint32_t tailLength, uint32_t diskAddressWidth);

// The largest count a chain of at most maxData data bytes can have.
uint32_t MaxChainCount(uint32_t maxData, uint32_t diskAddressWidth);

// The chunk size for a two-level object of size bytes (above 64,500):
// 4,000, doubled (at most 65,025) while the index would pass 65,025 bytes.
// 29 when even 65,025 is not enough.
Status ChooseChunkSize(uint64_t size, uint16_t* chunkSize);
// The number of chunks of a two-level object of size bytes.
uint32_t ChunkCountOf(uint64_t size, uint16_t chunkSize);

struct TopItemFields {
  uint16_t firstChunk;
  uint16_t chunkSize;
  const uint8_t* indexHead;  // 5 bytes, inside the item
};
// True when an item of these bytes is a two-level top item (marker and
// room for the fields).
bool IsTopItem(const uint8_t* data, uint32_t length);
// Reads and checks a top item: 34 unless it holds firstChunk 64,500 and a
// chunk size from 4,000 to 65,025, so that no chunk arithmetic divides by
// zero and no chunk starts where another object lies.
Status ParseTopItem(const uint8_t* data, uint32_t length, TopItemFields* fields);
// Writes the 10-byte top item; indexHead is the packed width-5 address.
void BuildTopItem(uint8_t* item, uint16_t chunkSize, const uint8_t indexHead[kIndexEntryBytes]);

// Where data offset falls in a two-level object: the chunk, the offset
// inside it and the bytes left to the chunk's nominal end.
// REQUIRES (these three): firstChunk and chunkSize from ParseTopItem or
// ChooseChunkSize, so chunkSize is never 0.
struct ChunkPosition {
  uint32_t chunk;
  uint32_t offset;
  uint32_t left;
};
ChunkPosition LocateChunkOffset(uint64_t offset, uint16_t firstChunk, uint16_t chunkSize);
// The nominal length of chunk i (the last chunk may hold less).
uint32_t ChunkCapacity(uint32_t chunk, uint16_t firstChunk, uint16_t chunkSize);
// The data offset where chunk i starts.
uint64_t ChunkStart(uint32_t chunk, uint16_t firstChunk, uint16_t chunkSize);

}  // namespace norvane
