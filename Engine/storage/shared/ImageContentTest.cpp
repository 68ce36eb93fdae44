/*
 * Checks the item form of ImageDescription by writing a small known description, altering the
 * bytes or fields, and reading it back. TwoByTwo supplies the good description with all four item
 * kinds, and the refusal rows patch its blob at fixed offsets. Those offsets depend on the
 * writer's order and item sizes: H at 0, t at 97, C at 230 and S at 1019.
 */
#include "Engine/storage/shared/ImageContent.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "Engine/storage/shared/ByteOrder.h"

namespace norvane {
namespace {

using namespace image_item;

ImageDescription TwoByTwo() {
  ImageDescription d;
  const uint32_t values[kHeaderValues] = {100, 80, 4 | 1, 384, 384, 2, 2, 96, 96, 32, 24};
  std::memcpy(d.values, values, sizeof values);
  for (uint32_t i = 0; i < kCarriedBytes; ++i) d.carried[i] = static_cast<uint8_t>(i);
  d.tableLength = kTableBytes;
  // The values wrap at 256, so the last byte, 3 x 127 = 381, is stored as 125.
  for (uint32_t i = 0; i < kTableBytes; ++i) d.table[i] = static_cast<uint8_t>(3 * i);
  d.hasPalette = true;
  // Marking the last byte of each palette part shows a copy that is short or shifted.
  d.paletteHead[15] = 9;
  d.palette[767] = 7;
  d.hasTileStates = true;
  d.tileStates = {255, 254, 3, 255};
  d.tileCount = 4;
  return d;
}

TEST(ImageDescription, WrittenItemsReadBackWithTheEndAfterTheEndByte) {
  std::vector<uint8_t> blob;
  AppendImageDescription(TwoByTwo(), &blob);
  // Each item is its data plus a five-byte head: 92, 128, 784 and 4 bytes of data, then the end
  // byte, 1029 in all.
  EXPECT_EQ(blob.size(), 97u + 133 + 789 + 9 + 1);
  blob.push_back(0xAB);  // what follows the description is not read
  ImageDescription read;
  size_t end = 0;
  ASSERT_EQ(ReadImageDescription(blob.data(), blob.size(), &read, &end), kStatusOk);
  EXPECT_EQ(end, blob.size() - 1);
  EXPECT_EQ(read.tileCount, 4u);
  EXPECT_EQ(read.values[kVerticalResolution], 384u);
  EXPECT_EQ(read.tableLength, kTableBytes);
  EXPECT_EQ(read.table[127], static_cast<uint8_t>(3 * 127));
  EXPECT_TRUE(read.hasPalette);
  EXPECT_EQ(read.paletteHead[15], 9);
  EXPECT_EQ(read.palette[767], 7);
  EXPECT_EQ(read.tileStates, (std::vector<uint8_t>{255, 254, 3, 255}));
  EXPECT_EQ(read.carried[47], 47);
}

// Each row spoils one thing of a good description.
struct BadHeader {
  const char* name;
  std::function<void(std::vector<uint8_t>* blob)> spoil;
};

// Works only while H is the first item; kTileWidth, index 7, is then at 5 + 28 = 33.
void SetHeaderValue(std::vector<uint8_t>* blob, int index, uint32_t value) {
  putLe32(blob->data() + kHeadBytes + 4 * index, value);
}

TEST(ImageDescription, RefusesHeadersThatWouldMisleadTheReader) {
  const BadHeader rows[] = {
      {"H shorter than 92", [](std::vector<uint8_t>* b) { putLe32(b->data() + 1, 91); }},
      {"H longer than 92", [](std::vector<uint8_t>* b) { putLe32(b->data() + 1, 93); }},
      {"no H at all", [](std::vector<uint8_t>* b) { (*b)[0] = 'X'; }},
      {"t longer than 128",
       [](std::vector<uint8_t>* b) {
         putLe32(b->data() + 97 + 1, 129);
         // The extra byte keeps C and S where the new length expects them, so the length of t is
         // the one thing wrong.
         b->insert(b->begin() + 97 + 5, 0);
       }},
      {"C shorter than 784",
       [](std::vector<uint8_t>* b) {
         putLe32(b->data() + 97 + 133 + 1, 783);
         // Removes one data byte to match the length 783, so the next head is still found.
         b->erase(b->begin() + 97 + 133 + 5);
       }},
      {"no tiles across", [](std::vector<uint8_t>* b) { SetHeaderValue(b, kTilesAcross, 0); }},
      {"65,536 tiles",
       [](std::vector<uint8_t>* b) {
         // 256 x 256 is 65,536, one more than kMaxImageTiles.
         SetHeaderValue(b, kTilesAcross, 256);
         SetHeaderValue(b, kTilesDown, 256);
       }},
      {"tiles wrapping 32 bits",
       [](std::vector<uint8_t>* b) {
         // The product is 2^32, which would be 0 in 32 bits.
         SetHeaderValue(b, kTilesAcross, 0x10000);
         SetHeaderValue(b, kTilesDown, 0x10000);
       }},
      {"cell width 0", [](std::vector<uint8_t>* b) { SetHeaderValue(b, kTileWidth, 0); }},
      {"cell height 0", [](std::vector<uint8_t>* b) { SetHeaderValue(b, kTileHeight, 0); }},
      {"cell width past 2^31 - 1",
       [](std::vector<uint8_t>* b) { SetHeaderValue(b, kTileWidth, 0x80000000u); }},
      {"an item passing the end", [](std::vector<uint8_t>* b) { b->resize(b->size() - 3); }},
  };
  // Every row gets a fresh blob, so spoilings do not add up. The last row cuts the end byte and
  // two of the four S bytes, leaving S to announce more than remains.
  for (const BadHeader& row : rows) {
    std::vector<uint8_t> blob;
    AppendImageDescription(TwoByTwo(), &blob);
    row.spoil(&blob);
    ImageDescription read;
    EXPECT_EQ(ReadImageDescription(blob.data(), blob.size(), &read), kStatusDamagedFormat)
        << row.name;
  }
}

TEST(ImageDescription, SkipsUnknownItemsAndTakesTheMostTilesAllowed) {
  ImageDescription d = TwoByTwo();
  d.values[kTilesAcross] = 5;
  d.values[kTilesDown] = 13107;  // 65,535 tiles
  d.hasTileStates = false;
  std::vector<uint8_t> blob;
  // A head announcing two bytes and those two bytes, placed before H, so this also shows that H
  // need not come first.
  blob.insert(blob.end(), {'Z', 2, 0, 0, 0, 1, 2});
  AppendImageDescription(d, &blob);
  ImageDescription read;
  ASSERT_EQ(ReadImageDescription(blob.data(), blob.size(), &read), kStatusOk);
  EXPECT_EQ(read.tileCount, 65535u);
  EXPECT_FALSE(read.hasTileStates);
}

}  // namespace
}  // namespace norvane
