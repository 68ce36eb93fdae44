/*
 * Checks colour mappings, the dither pattern and the reading of DIB pixels against hand-computed
 * values. The mappers take 8-bit palettes and halve them, while MapColour is called directly with
 * 7-bit ones. Each mapper is prepared before it is asked for a mapping, and the indexed one is
 * given its source before that.
 */
#include "Client/Program/Source/pictures/ColourMapper.h"

#include <gtest/gtest.h>

#include <vector>

#include "Client/Program/Source/pictures/DibTestSupport.h"

namespace norvane {
namespace {

// The third entry is pure red; the first test passes a count of 2 to leave it out.
const std::uint8_t kGreys[3][3] = {{0, 0, 0}, {200, 200, 200}, {255, 0, 0}};

TEST(ColourMapper, AColourMidwayGetsFractionHalfAndARegularHalfAndHalfPattern) {
  RgbColourMapper mapper(kGreys, 2);
  mapper.prepare(true);
  const ColourMapping midway = mapper.mappingOf(100, 100, 100);
  EXPECT_EQ(midway.first, 0);
  EXPECT_EQ(midway.second, 1);
  // Halved, the colour is 50 between 0 and 100: t = 15,000 and s = 30,000, so 256 * t / s = 128.
  EXPECT_EQ(midway.fraction, 128);
  std::vector<std::uint8_t> row(3 * 4, 100);
  for (int y = 0; y < 4; ++y) {
    std::uint8_t out[4];
    mapper.mapRow(out, row.data(), 0, y, 4);
    for (int x = 0; x < 4; ++x) {
      // Thresholds 8, 24 .. 248: the lower half of the pattern takes the second.
      EXPECT_EQ(out[x], DitherThreshold(x, y) < 128 ? 1 : 0) << x << "," << y;
    }
  }
  // Without dithering the first index is used throughout; both colours are equally far, and the
  // tie goes to index 0.
  mapper.prepare(false);
  std::uint8_t plain[4];
  mapper.mapRow(plain, row.data(), 0, 0, 4);
  EXPECT_EQ(std::vector<std::uint8_t>(plain, plain + 4), std::vector<std::uint8_t>(4, 0));
}

TEST(ColourMapper, ExactOrNearColoursAreNotDithered) {
  const std::uint16_t palette[3][3] = {{0, 0, 0}, {100, 100, 100}, {127, 0, 0}};
  struct Case {
    const char* name;
    int colour[3];
    ColourMapping expected;
  } cases[] = {
      {"exact palette colour", {100, 100, 100}, {1, 1, 255}},
      {"near the first, far from the other side", {2, 2, 2}, {0, 0, 255}},
      {"no colour on the other side", {127, 127, 127}, {1, 1, 255}},
      // The second colour is the nearest on the far side, (127, 0, 0) here,
      // not the one on the line through the colour.
      {"nearest on the far side", {25, 25, 25}, {0, 2, 256 * 3175 / 16129}},
      {"a third of the way", {40, 0, 0}, {0, 2, 256 * 40 * 127 / 16129}},
  };
  // For (25, 25, 25) the squared distances are 1875 to black, 11,654 to red and 16,875 to grey.
  // Red is the nearer on the far side, and 1875 is not below 11,654 / 8, so a pair results with
  // fraction 50.
  for (const Case& c : cases) {
    const ColourMapping got = MapColour(palette, 3, c.colour);
    EXPECT_EQ(got.first, c.expected.first) << c.name;
    EXPECT_EQ(got.second, c.expected.second) << c.name;
    EXPECT_EQ(got.fraction, c.expected.fraction) << c.name;
  }
}

TEST(ColourMapper, IndexedSourcesMapThroughTheirTableAndTheCacheKeepsItsAnswers) {
  test::TestDib dib = test::MakeTestDib(4, 1, 8, 3, {0x000000, 0xC8C8C8, 0x646464});
  const std::uint8_t pixels[4] = {0, 1, 2, 7};  // 7 lies beyond the table: black
  std::copy(pixels, pixels + 4, dib.row(0));
  IndexedColourMapper mapper(kGreys, 3);
  mapper.setSource(dib.data(), dib.size());
  mapper.prepare(true);
  EXPECT_EQ(mapper.mapping(2).fraction, 128);
  std::uint8_t out[4];
  mapper.mapPixels(out, dib.data(), dib.size(), 0, 0, 0, 0, 4, 0, 0);
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(out[1], 1);
  EXPECT_EQ(out[2], 1);  // threshold 40 at (2, 0)
  EXPECT_EQ(out[3], 0);
  EXPECT_EQ(mapper.chunkPixels(5760, 0, 0), 5760);
  RgbColourMapper rgb(kGreys, 3);
  rgb.prepare(false);
  // Three bytes a pixel: 5760 / 3.
  EXPECT_EQ(rgb.chunkPixels(5760, 0, 0), 1920);
  const ColourMapping first = rgb.mappingOf(250, 10, 0);
  // Halving gives (125, 5, 0) both times, so the second call finds the cached entry.
  const ColourMapping again = rgb.mappingOf(251, 11, 1);  // the same 7-bit colour
  EXPECT_EQ(first.first, 2);
  EXPECT_EQ(again.first, first.first);
  EXPECT_EQ(again.fraction, first.fraction);
}

}  // namespace
}  // namespace norvane
