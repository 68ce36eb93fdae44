/*
 * Pins the layout arithmetic at the values where a count, a size or a status changes, mostly
 * through tables of worked rows. Chain shapes and top items are also taken back through their
 * inverse functions, so the two directions must agree.
 */
#include "Engine/storage/shared/LargeObjectLayout.h"

#include <gtest/gtest.h>

namespace norvane {
namespace {

TEST(LargeObjectLayout, ChainShapesAtTheEdges) {
  struct Row {
    uint32_t length, width, count, tail;
  };
  const Row rows[] = {
      {0, 5, 0, 6},          // one tail item of 6 bytes: count 0 and its own address
      {249, 5, 1, 0},        // exactly one full segment, no tail
      {250, 5, 1, 1},        // one byte spills into a tail
      {64500, 5, 252, 246},  // the largest single chain
      {64500, 3, 252, 244}, {65025, 5, 255, 6},  // the largest chunk chain still counts in one byte
  };
  for (const Row& row : rows) {
    ChainShape shape = ChainShapeOf(row.length, row.width);
    EXPECT_EQ(shape.count, row.count) << row.length;
    EXPECT_EQ(shape.tail, row.tail) << row.length;
    // Feeds the computed shape back, so the length must survive the round trip.
    EXPECT_EQ(ChainDataLength(shape.count, shape.tail, row.width), row.length) << row.length;
  }
  EXPECT_EQ(MaxChainCount(kMaxSingleChainBytes, 5), kMaxSingleChainCount);
  // The narrower address shortens the payload by two bytes, to 64,504, which still holds 252 full
  // segments.
  EXPECT_EQ(MaxChainCount(kMaxSingleChainBytes, 3), kMaxSingleChainCount);
  // Three bytes cannot hold the six-byte header of a width-5 chain.
  EXPECT_EQ(ChainDataLength(0, 3, 5), -1);
}

TEST(LargeObjectLayout, ChunkSizeDoublesUntilTheIndexFits) {
  struct Row {
    uint64_t size;
    Status status;
    uint16_t chunkSize;
    uint32_t chunks;
  };
  // The second row fills the index exactly: 13,005 entries of 5 bytes are 65,025. One byte more
  // would need another entry, so the size doubles to 8,000 and 6,504 chunks suffice. The last two
  // rows do the same at the largest chunk size, where no further step is left.
  const Row rows[] = {
      {64501, kStatusOk, 4000, 2},
      {64500 + 4000ull * 13004, kStatusOk, 4000, 13005},
      {64500 + 4000ull * 13004 + 1, kStatusOk, 8000, 6504},
      {kMaxObjectBytes, kStatusOk, 65025, 13005},
      {kMaxObjectBytes + 1, kStatusObjectTooLarge, 0, 0},
  };
  for (const Row& row : rows) {
    uint16_t chunkSize = 0;
    ASSERT_EQ(ChooseChunkSize(row.size, &chunkSize), row.status) << row.size;
    // A refused size has no chunk size to count chunks with.
    if (row.status != kStatusOk) continue;
    EXPECT_EQ(chunkSize, row.chunkSize) << row.size;
    EXPECT_EQ(ChunkCountOf(row.size, chunkSize), row.chunks) << row.size;
  }
}

TEST(LargeObjectLayout, TopItemRoundTripsAndImpossibleFieldsAreRefused) {
  const uint8_t head[kIndexEntryBytes] = {255, 1, 2, 3, 4};
  uint8_t item[kTopItemBytes];
  BuildTopItem(item, 8000, head);
  TopItemFields fields{};
  ASSERT_EQ(ParseTopItem(item, kTopItemBytes, &fields), kStatusOk);
  EXPECT_EQ(fields.firstChunk, 64500);
  EXPECT_EQ(fields.chunkSize, 8000);
  // Compares addresses, not contents: the head must point into the item itself.
  EXPECT_EQ(fields.indexHead, item + kTopIndexHeadOffset);

  struct Row {
    const char* name;
    uint32_t length;
    uint16_t firstChunk, chunkSize;
  };
  // Each row breaks one condition only. The nine-byte row carries valid fields, so its length
  // alone must cause the refusal.
  const Row bad[] = {
      {"chunk size 0 would divide by zero", 10, 64500, 0},
      {"chunk size below 4,000", 10, 64500, 3999},
      {"chunk size above 65,025", 10, 64500, 65026},
      {"first chunk other than 64,500", 10, 64499, 4000},
      {"too short for the fields", 9, 64500, 4000},
  };
  for (const Row& row : bad) {
    BuildTopItem(item, row.chunkSize, head);
    // BuildTopItem writes 64,500 as the first chunk whatever it is given, so the row's value is
    // patched in afterwards, low byte first.
    item[1] = static_cast<uint8_t>(row.firstChunk);
    item[2] = static_cast<uint8_t>(row.firstChunk >> 8);
    EXPECT_EQ(ParseTopItem(item, row.length, &fields), kStatusDamagedFormat) << row.name;
  }
}

TEST(LargeObjectLayout, LocatesChunksAndTheirBounds) {
  // Offset 64,499 is the last byte of chunk 0, and 64,500 the first of chunk 1.
  ChunkPosition p = LocateChunkOffset(64499, 64500, 4000);
  EXPECT_EQ(p.chunk, 0u);
  EXPECT_EQ(p.left, 1u);
  p = LocateChunkOffset(64500, 64500, 4000);
  EXPECT_EQ(p.chunk, 1u);
  EXPECT_EQ(p.offset, 0u);
  EXPECT_EQ(p.left, 4000u);
  // 8,001 bytes beyond chunk 0 pass two whole chunks of 4,000, which leaves offset 1 in chunk 3.
  p = LocateChunkOffset(64500 + 8001, 64500, 4000);
  EXPECT_EQ(p.chunk, 3u);
  EXPECT_EQ(p.offset, 1u);
  EXPECT_EQ(p.left, 3999u);
  EXPECT_EQ(ChunkStart(3, 64500, 4000), 64500u + 8000u);
  EXPECT_EQ(ChunkCapacity(0, 64500, 4000), 64500u);
}

}  // namespace
}  // namespace norvane
