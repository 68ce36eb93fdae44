/*
 * Counts the pixels of small DIBs made in memory and compares counts, cluster numbers and palettes
 * with figures worked out by hand. The indexed tests count a DIB's pixels and, where a palette is
 * wanted, load its colour table first and then build directly or through FillPicturePalette into
 * an RIMAGE that the test releases. The last test uses true-colour cells that outlive the
 * histogram object, so it clears them before and after.
 */
#include "Client/Program/Source/pictures/ColourHistogram.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "Client/Program/Source/pictures/DibTestSupport.h"
#include "Client/Program/Source/pictures/RImage.h"

namespace norvane {
namespace {

// A 4-bit DIB of 7 x 3 whose pixels use the first `used` of 16 entries.
test::TestDib SixteenEntryDib(int used) {
  std::vector<std::uint32_t> table(16, 0);
  // Entry 15 is 225, 195, 165, so no channel carries into the next and all 16 colours differ.
  for (int i = 0; i < 16; ++i) table[i] = static_cast<std::uint32_t>(i * 0x0F0D0B);
  test::TestDib dib = test::MakeTestDib(7, 3, 4, 16, table);
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 7; ++x) {
      // Pixels are numbered on across the rows, so with 5 used colours row 1 starts at index 7 % 5
      // = 2.
      const int index = (x + 7 * y) % used;
      // An even x takes the high nibble. OR-ing both halves in needs pixel bytes that start at
      // zero.
      dib.row(y)[x / 2] |= static_cast<std::uint8_t>(x % 2 == 0 ? index << 4 : index);
    }
  }
  return dib;
}

TEST(ColourHistogram, IndexedCountsTakeOnlyThePixelsOfEachRow) {
  IndexedColourHistogram histogram;
  test::TestDib bits = test::MakeTestDib(11, 2, 1, 2, {0x000000, 0xFFFFFF});
  bits.row(0)[0] = 0xFF, bits.row(0)[1] = 0xFF;  // 11 set pixels, 5 padding bits set
  bits.row(1)[1] = 0x3F;                         // pixels 10 and the padding
  histogram.setSourceColours(bits.data(), bits.size());
  histogram.countPixels(bits.data(), bits.size());
  EXPECT_EQ(histogram.entryCount(), 2);
  // Row 0 gives 11 and pixel 10 of row 1 one more; the other ten pixels of row 1 are index 0.
  EXPECT_EQ(histogram.count(1), 12u);
  EXPECT_EQ(histogram.count(0), 10u);
  IndexedColourHistogram nibbles;
  const test::TestDib four = SixteenEntryDib(5);
  nibbles.countPixels(four.data(), four.size());
  EXPECT_EQ(
      nibbles.count(0) + nibbles.count(1) + nibbles.count(2) + nibbles.count(3) + nibbles.count(4),
      21u);
  EXPECT_EQ(nibbles.count(0), 5u);  // pixels 0, 5, 10, 15, 20
  EXPECT_EQ(nibbles.count(5), 0u);
}

TEST(ColourHistogram, CountsBeyondTheLimitAreDividedRoundingUp) {
  IndexedColourHistogram histogram;
  const std::uint32_t counts[3] = {19999997, 1, 2};  // 20,000,000
  // The divisor is 20,000,000 / 11,184,810 + 1 = 2, and 19,999,997 / 2 rounds up to 9,999,999.
  SetScaledCounts(&histogram, 3, counts);
  EXPECT_EQ(histogram.count(0), 9999999u);
  EXPECT_EQ(histogram.count(1), 1u);
  EXPECT_EQ(histogram.count(2), 1u);
  const std::uint32_t few[2] = {11184810, 0};
  // A total equal to the limit does not pass it, so the count stays undivided.
  SetScaledCounts(&histogram, 2, few);
  EXPECT_EQ(histogram.count(0), 11184810u);
}

TEST(ColourHistogram, ThreeUsedColoursOfSixteenWantedKeepTheirColoursAndThePaletteCount) {
  const test::TestDib dib = SixteenEntryDib(3);
  IndexedColourHistogram histogram;
  histogram.setSourceColours(dib.data(), dib.size());
  histogram.clearCounts();
  histogram.countPixels(dib.data(), dib.size());
  EXPECT_EQ(histogram.usedCount(), 3);
  RIMAGE* picture = RIMAGE::create("");
  ASSERT_NE(picture, nullptr);
  ASSERT_EQ(FillPicturePalette(&histogram, picture, 16), 1);
  EXPECT_EQ(histogram.clusterCount, 3);
  EXPECT_EQ(picture->paletteCount(), 16);
  for (int i = 0; i < 3; ++i) {
    const std::uint32_t rgb = static_cast<std::uint32_t>(i * 0x0F0D0B);
    EXPECT_EQ(picture->palette()[i],
              (PaletteColour{static_cast<std::uint8_t>(rgb >> 16),
                             static_cast<std::uint8_t>(rgb >> 8), static_cast<std::uint8_t>(rgb)}));
    EXPECT_EQ(histogram.group(i), i);
  }
  // The ramp is made only when two colours were built; after three, the remaining entries are
  // zero.
  EXPECT_EQ(picture->palette()[3], PaletteColour{});
  picture->release();
}

TEST(ColourHistogram, TwoBuiltColoursRampAcrossTheWantedEntriesAndZeroGivesTheFixedSixteen) {
  test::TestDib dib = test::MakeTestDib(2, 1, 8, 2, {0x000000, 0xFFFFFF});
  dib.row(0)[1] = 1;
  IndexedColourHistogram histogram;
  histogram.setSourceColours(dib.data(), dib.size());
  histogram.countPixels(dib.data(), dib.size());
  RIMAGE* picture = RIMAGE::create("");
  ASSERT_EQ(FillPicturePalette(&histogram, picture, 4), 1);
  EXPECT_EQ(picture->paletteCount(), 4);
  EXPECT_EQ(picture->palette()[1].red, 255);
  // The ramp leads from entry 1 back towards entry 0, giving 170 here and 85 in the next entry.
  EXPECT_EQ(picture->palette()[2].red, (2 * 255 + 0) / 3);  // i = 1
  EXPECT_EQ(picture->palette()[3].red, (1 * 255 + 0) / 3);  // i = 2
  ASSERT_EQ(FillPicturePalette(&histogram, picture, 0), 1);
  EXPECT_EQ(picture->paletteCount(), 16);
  EXPECT_EQ(picture->palette()[7], (PaletteColour{132, 136, 140}));
  EXPECT_EQ(picture->palette()[15], (PaletteColour{255, 255, 255}));
  // 1 and 257 lie just outside the 2 to 256 colours a histogram builds.
  EXPECT_EQ(FillPicturePalette(&histogram, picture, 1), 0);
  EXPECT_EQ(FillPicturePalette(&histogram, picture, 257), 0);
  picture->release();
}

TEST(ColourHistogram, ManyColoursClusterIntoTheWantedCountAndTransferTheirCounts) {
  std::vector<std::uint32_t> table;
  for (int i = 0; i < 40; ++i) {
    // Red alone keeps the two runs apart: it goes from 16 to 35 in the first 20 entries and from
    // 228 to 248 in the others.
    table.push_back(static_cast<std::uint32_t>((i < 20 ? 0x100000 : 0xD0E0F0) + i * 0x010101));
  }
  test::TestDib dib = test::MakeTestDib(40, 3, 8, 40, table);
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 40; ++x) dib.row(y)[x] = static_cast<std::uint8_t>(x);
  }
  IndexedColourHistogram histogram;
  histogram.setSourceColours(dib.data(), dib.size());
  histogram.countPixels(dib.data(), dib.size());
  ASSERT_EQ(histogram.buildPalette(2), 1);
  EXPECT_EQ(histogram.clusterCount, 2);
  // Which cluster gets which number is left open; only membership is checked, by comparing with
  // entry 0.
  for (int i = 1; i < 40; ++i) EXPECT_EQ(histogram.group(i) == histogram.group(0), i < 20) << i;
  IndexedColourHistogram groups;
  histogram.transferTo(&groups);
  EXPECT_EQ(groups.entryCount(), 2);
  // Each of the 20 entries in a cluster is used once in each of 3 rows.
  EXPECT_EQ(groups.count(0), 60u);
  EXPECT_EQ(groups.count(1), 60u);
}

TEST(ColourHistogram, TrueColourCellsCountFiveBitsAChannelAndStopAtTheirLimit) {
  test::TestDib dib = test::MakeTestDib(300, 220, 24, 0);  // 66,000 pixels
  for (int y = 0; y < 220; ++y) {
    for (int x = 0; x < 300; ++x) {
      std::uint8_t* pixel = dib.row(y) + 3 * x;
      // Two red pixels leave 65,998 of the other colour, enough to run past the cell limit of
      // 65,535.
      const bool red = x < 2 && y == 0;
      pixel[0] = red ? 0 : 200, pixel[1] = red ? 7 : 100, pixel[2] = red ? 255 : 50;
    }
  }
  RgbColourHistogram histogram;
  histogram.clearCounts();
  histogram.countPixels(dib.data(), dib.size());
  EXPECT_EQ(histogram.count(RgbColourHistogram::CellOf(255, 7, 0)), 2u);
  EXPECT_EQ(histogram.count(RgbColourHistogram::CellOf(50, 100, 200)), kMostCellCount);
  ASSERT_EQ(histogram.buildPalette(2), 1);
  std::vector<std::vector<int>> built = {
      {histogram.palette[0][0], histogram.palette[0][1], histogram.palette[0][2]},
      {histogram.palette[1][0], histogram.palette[1][1], histogram.palette[1][2]}};
  // The clusters may come out in either order, so they are sorted before the comparison.
  std::sort(built.begin(), built.end());
  // Colours come back as 5-bit levels times 8: 50 is level 6 and returns as 48, 255 is level 31
  // and returns as 248.
  EXPECT_EQ(built, (std::vector<std::vector<int>>{{48, 96, 200}, {248, 0, 0}}));
  // Initial groups by the interleaved high bits: red bit 4 alone is key 4.
  histogram.initialGroups(5);
  EXPECT_EQ(histogram.group(16 * 1024), 4);
  // With the top bit of all three channels set the key is 7, which wraps to group 2.
  EXPECT_EQ(histogram.group(16 * 1024 + 16 * 32 + 16), 7 % 5);
  // The cells are process-wide, so counts left here would still be there for the next true-colour
  // histogram.
  histogram.clearCounts();
}

}  // namespace
}  // namespace norvane
