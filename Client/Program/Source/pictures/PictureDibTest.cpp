/*
 * Builds small pictures from serialized descriptions and tile data, draws them through RIMAGE and
 * compares single pixels of the resulting DIBs with values worked out by hand. The cases cover
 * 4-bit and 8-bit output, one-colour tiles, two-layer and half-resolution tiles, photographic
 * tiles that cannot be decoded, and tiles too large to decode. Each picture is released at the end
 * of its case, or of its table row.
 */
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "Client/Program/Source/pictures/PictureTestSupport.h"
#include "Client/Program/Source/pictures/RImage.h"
#include "Client/Program/Source/pictures/TileDecoder.h"

namespace norvane {
namespace {

using picturetest::Bytes;
using picturetest::Description;
using picturetest::Layer;
using picturetest::Serialized;
using picturetest::SerializedPicture;
using picturetest::TileData;
using picturetest::ViewDib;

// Symbol values row by row, (x + 3 y) mod 16.
Bytes Ramp(int width, int height) {
  Bytes values;
  for (int y = 0; y < height; ++y) {
    // The value wraps at 16 and so fits in four bits: x = 7, y = 3 gives 16 mod 16 = 0. The factor
    // 3 makes neighbouring rows differ, so a shifted or swapped row is noticed.
    for (int x = 0; x < width; ++x) values.push_back(static_cast<std::uint8_t>((x + 3 * y) % 16));
  }
  return values;
}

TEST(PictureDib, SixteenColourPicturesStayFourBitAndTheirTilesDecodeInPlace) {
  // Two tile columns of 8 and 5 pixels, one row; the second tile one colour.
  const Bytes first = TileData(Layer(Ramp(8, 4)));
  // The item list has one item more than the picture has tiles, {0} standing before them. A single
  // byte such as {9} makes a tile of that one colour.
  RIMAGE* picture =
      SerializedPicture(Serialized(Description(13, 4, 2, 1, 24, 4), {{0}, first, {9}}));
  ASSERT_NE(picture, nullptr);
  const auto dib = ViewDib(picture->makeDib(-3));
  ASSERT_EQ(dib.bits, 4);
  EXPECT_EQ(dib.colours, 16);
  EXPECT_EQ(dib.width, 13);
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 8; ++x) EXPECT_EQ(dib.at(x, y), (x + 3 * y) % 16) << x << "," << y;
    for (int x = 8; x < 13; ++x) EXPECT_EQ(dib.at(x, y), 9) << x << "," << y;
  }
  // The same 16-colour picture comes out at 8 bits when that depth is asked for, as makeDib
  // replaces only depths other than 4 and 8.
  EXPECT_EQ(ViewDib(picture->makeDib(-1)).bits, 8);
  picture->release();
}

// At 4 bits five pixels take two and a half bytes, so the last column stands alone in its byte and
// is easily missed by a fill that counts whole bytes.
TEST(PictureDib, AnOddWidthOneColourTileFillsItsLastColumn) {
  RIMAGE* picture = SerializedPicture(Serialized(Description(5, 3, 1, 1, 5, 3), {{0}, {3}}));
  ASSERT_NE(picture, nullptr);
  const auto dib = ViewDib(picture->makeDib(-2));
  ASSERT_EQ(dib.bits, 4);
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 5; ++x) EXPECT_EQ(dib.at(x, y), 3) << x << "," << y;
  }
  picture->release();
}

TEST(PictureDib, PhotographicTilesWaitForTheirDecoder) {
  RIMAGE* picture = SerializedPicture(
      Serialized(Description(16, 16, 1, 1, 16, 16, kPictureJpegTiles), {{0}, {1, 2, 3}}));
  ASSERT_NE(picture, nullptr);
  // With a single tile, the failed decoding makes the whole result null, not a DIB of colour 0.
  EXPECT_EQ(picture->makeDib(-4), nullptr);
  ASSERT_EQ(picture->openTile(0), 1);
  int error = 0;
  EXPECT_EQ(picture->makeTileDib(-4, 16, 16, false, &error), nullptr);
  // 9 is what TileErrorOf gives for a status that is neither out of memory nor a missing fractal
  // decoder.
  EXPECT_EQ(error, 9);
  picture->closeTile();
  HGLOBAL fractal = GlobalFromBytes("FTC1", 4);
  HGLOBAL out = nullptr;
  // The handle starting with "FTC1" is taken for fractal data, and the status comes back even
  // though no bytes are passed in.
  EXPECT_EQ(DecodeTileData(nullptr, 0, IsFractalData(fractal), -3, nullptr, &out),
            kPictureFractalUnavailable);
  GlobalFree(fractal);
  picture->release();
}

TEST(PictureDib, ALongFirstLayerStoredWithASixteenBitLengthIsSkippedToItsTrueEnd) {
  // 256 colours in two layers: random groups make a first layer longer
  // than 65,536 + 16,384 bytes; its length is stored modulo 65,536.
  std::mt19937 random(7);
  const int width = 640;
  int height = 0;
  Bytes groups, first;
  // The height grows until the coded layer is longer than 65,536 bytes and its remainder lies from
  // 17,408 to 64,511. A layer of 80,000 bytes leaves 14,464 and is refused, while one of 90,000
  // leaves 24,464 and is taken.
  for (height = 200; height <= 400; height += 8) {
    groups.resize(static_cast<std::size_t>(width) * height);
    for (std::uint8_t& g : groups) g = static_cast<std::uint8_t>(random() % 16);
    first = Layer(groups);
    const std::size_t rest = first.size() % 65536;
    if (first.size() > 65536 && rest >= 16384 + 1024 && rest < 65536 - 1024) break;
  }
  // A search that finds nothing leaves height at 408, so this stops the test before it runs on an
  // unsuitable layer.
  ASSERT_LE(height, 400);
  // The second layer is code 1 everywhere, so a pixel depends only on its group from the first
  // layer: group 3 must give 16 + 27 = 43.
  const Bytes second = Layer(Bytes(groups.size(), 1));
  const Bytes tile = TileData(static_cast<std::uint16_t>(first.size() % 65536), first, second);
  ImageDescription d = Description(width, height, 1, 1, width, height, kPictureLayers256);
  d.hasPalette = true;
  for (int g = 0; g < 16; ++g) d.paletteHead[g] = 10;
  RIMAGE* picture = SerializedPicture(Serialized(d, {{0}, tile}));
  ASSERT_NE(picture, nullptr);
  const auto dib = ViewDib(picture->makeDib(-4));
  ASSERT_EQ(dib.bits, 8);
  // Code 1 of group g is the group's first colour, 16 + 9 g.
  for (int y = 0; y < height; y += 37) {
    for (int x = 0; x < width; x += 13) {
      EXPECT_EQ(dib.at(x, y), 16 + 9 * groups[static_cast<std::size_t>(y) * width + x]);
    }
  }
  picture->release();
}

TEST(PictureDib, HalfResolutionRowsRepeatTheStoredPixelAtAnOddWidth) {
  const int width = 5, height = 4;
  // Stored pixels: (width + 1) / 2 per coded row, rows 0 and 2.
  const Bytes stored = {1, 2, 3, 4, 5, 6};
  // Even rows: width / 2 codes; odd rows: width codes (prev 0 each row).
  Bytes refinements;
  for (int y = 0; y < height; ++y) {
    // At width 5 an even row takes 2 codes, which go between its 3 stored pixels, and an odd row
    // takes 5. Row 0 therefore reads 1, 10, 2, 11, 3.
    const int n = y % 2 == 0 ? width / 2 : width;
    for (int i = 0; i < n; ++i) refinements.push_back(static_cast<std::uint8_t>(10 + i));
  }
  const Bytes tile = TileData(Layer(stored), Layer(refinements));
  RIMAGE* picture = SerializedPicture(Serialized(
      Description(width, height, 1, 1, width, height, kPictureHalfResolution), {{0}, tile}));
  ASSERT_NE(picture, nullptr);
  const auto dib = ViewDib(picture->makeDib(-1));
  // With the table of no "t" item a code stands for itself.
  const int expected[4][5] = {
      {1, 10, 2, 11, 3}, {10, 11, 12, 13, 14}, {4, 10, 5, 11, 6}, {10, 11, 12, 13, 14}};
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) EXPECT_EQ(dib.at(x, y), expected[y][x]) << x << "," << y;
  }
  picture->release();
}

TEST(PictureDib, TilesTooLargeForTheBuffersDecodeAsMissing) {
  struct Row {
    const char* name;
    int width, height;
    std::uint32_t flags;
  };
  // The test of the long first layer decodes a tile 640 pixels wide, so 641 lies just beyond a
  // width known to work.
  const Row rows[] = {{"641 pixels wide", 641, 2, 0},
                      {"401 layered rows", 8, 401, kPictureLayers256},
                      {"801 half-resolution rows", 8, 801, kPictureHalfResolution}};
  for (const Row& row : rows) {
    // Both layers hold values other than 0, so a tile that was decoded after all would show in the
    // pixels.
    const Bytes tile = TileData(Layer(Bytes(static_cast<std::size_t>(row.width) * row.height, 5)),
                                Layer(Bytes(static_cast<std::size_t>(row.width) * row.height, 1)));
    ImageDescription d = Description(row.width, row.height, 1, 1, row.width, row.height, row.flags);
    d.hasPalette = row.flags == kPictureLayers256;
    RIMAGE* picture = SerializedPicture(Serialized(d, {{0}, tile}));
    ASSERT_NE(picture, nullptr) << row.name;
    const auto dib = ViewDib(picture->makeDib(-1));
    ASSERT_EQ(dib.width, row.width) << row.name;
    // One flag for the whole picture gives a single message for each case instead of one for each
    // pixel.
    bool allZero = true;
    for (int y = 0; y < row.height; ++y) {
      for (int x = 0; x < row.width; ++x) allZero = allZero && dib.at(x, y) == 0;
    }
    EXPECT_TRUE(allZero) << row.name;
    picture->release();
  }
}

}  // namespace
}  // namespace norvane
