/*
 * Checks resampling to a given size, reduction by powers of two and the row reader that reduces as
 * it reads. Sources are small DIBs built in memory with hand-picked pixels, so each expected value
 * can be worked out on paper. Resample and Reduce pass a source to the function under test, and
 * Adopt copies the block that comes back into a vector, frees it and parses its header, leaving
 * the tests to compare plain values. The budget test also counts released blocks through a global
 * counter, which needs its observer set before the calls and removed afterwards.
 */
#include "Client/Program/Source/pictures/DibScaling.h"

#include <gtest/gtest.h>

#include <vector>

#include "Client/Program/Source/pictures/DibConversion.h"
#include "Client/Program/Source/pictures/DibLayout.h"
#include "Client/Program/Source/pictures/DibTestSupport.h"
#include "Client/Program/Source/pictures/HalvedRows.h"
#include "Client/Program/Source/pictures/LargeBlock.h"

namespace norvane {
namespace {

// A result held in its own vector, so a test can drop it without freeing anything. The default
// state, with zero sizes and no bytes, stands for a null result, so tests assert the size or depth
// before they call at() where a null is possible.
struct Resampled {
  std::uint32_t bits = 0;
  std::int64_t width = 0, height = 0;
  std::vector<std::uint8_t> bytes;
  DibLayout layout;
  // The first byte of pixel (x, y), y counted from the top.
  int at(int x, int y) const {
    // Rows are stored bottom-up, so y = 0 is the last stored row: with height 3 it skips two
    // strides. bits / 8 is the pixel size in bytes, 1 or 3 for the depths read here; it would be 0
    // for depths below 8.
    return bytes[layout.pixelOffset + static_cast<std::size_t>(height - 1 - y) * layout.stride +
                 static_cast<std::size_t>(x) * (bits / 8)];
  }
};

// Takes a made block over (freed) as a Resampled; empty for null.
Resampled Adopt(std::uint8_t* made, std::size_t size) {
  Resampled out;
  if (made == nullptr) return out;
  // The bytes must be copied before FreeLargeBlock gives the block back, as the layout and all
  // later reads use the copy.
  out.bytes.assign(made, made + size);
  FreeLargeBlock(&made);
  EXPECT_TRUE(ReadDibLayout(out.bytes.data(), out.bytes.size(), &out.layout));
  out.bits = out.layout.bits;
  out.width = out.layout.width;
  out.height = out.layout.height;
  return out;
}

// Ownership of the new block passes straight to Adopt, so a caller has nothing to free. size stays
// 0 if no block is made, and Adopt does not look at it then.
Resampled Resample(const test::TestDib& dib, int width, int height) {
  std::size_t size = 0;
  std::uint8_t* made = ResampleDib(dib.data(), dib.size(), width, height, &size);
  return Adopt(made, size);
}

std::vector<std::uint32_t> GreyTable() {
  std::vector<std::uint32_t> greys;
  // Multiplying by 0x010101 repeats the level in all three colour bytes, for example 0x80 gives
  // 0x808080. Index and level are therefore equal, which makes this an identity grey table.
  for (std::uint32_t i = 0; i < 256; ++i) greys.push_back(i * 0x010101);
  return greys;
}

// A deterministic byte sequence for pixels.
std::uint8_t Noise(std::uint32_t* state) {
  *state = *state * 1103515245u + 12345u;
  // The low bits of such a multiply-and-add generator repeat after short periods, so the byte is
  // taken from bits 16 to 23.
  return static_cast<std::uint8_t>(*state >> 16);
}

// Counts blocks that go back to the large-block allocator.
int g_released = 0;
void CountRelease(std::uint32_t) { ++g_released; }

TEST(ResampleDib, CornersLandOnCornersAndEachSampleLiesBetweenItsNeighbours) {
  // Blue bytes 0, 128, 255 across, and 0, 255 down a 24-bit 3 x 2 DIB.
  test::TestDib dib = test::MakeTestDib(3, 2, 24, 0);
  const std::uint8_t top[3] = {0, 128, 255};
  // Only the blue byte of each pixel is set, since at() reads the first byte; green and red stay
  // 0.
  for (int x = 0; x < 3; ++x) dib.row(0)[3 * x] = top[x];
  for (int x = 0; x < 3; ++x) dib.row(1)[3 * x] = 255;
  const Resampled wider = Resample(dib, 5, 2);
  ASSERT_EQ(wider.width, 5);
  // Corners map to corners, so output x reads source position x * (3 - 1) / (5 - 1), that is 0,
  // 0.5, 1, 1.5 and 2. Position 1.5 lies between 128 and 255, and 191.5 loses its half to give
  // 191.
  const int expected[5] = {0, 64, 128, 191, 255};
  for (int x = 0; x < 5; ++x) EXPECT_EQ(wider.at(x, 0), expected[x]) << x;
  const Resampled both = Resample(dib, 5, 3);
  ASSERT_EQ(both.height, 3);
  EXPECT_EQ(both.at(0, 0), 0);
  EXPECT_EQ(both.at(0, 1), 127);  // between 0 and 255 half way
  EXPECT_EQ(both.at(0, 2), 255);
  EXPECT_EQ(both.at(4, 1), 255);
  // With one output column there is no corner pair to span, so the sample comes from position 1,
  // the middle of columns 0 to 2.
  const Resampled single = Resample(dib, 1, 2);  // one column: the middle
  EXPECT_EQ(single.at(0, 0), 128);
}

TEST(ResampleDib, GreySourcesStayGreyOthersBecomeTwentyFourBitsAndTheSameSizeGivesNone) {
  test::TestDib grey = test::MakeTestDib(2, 1, 8, 256, GreyTable());
  grey.row(0)[0] = 10;
  grey.row(0)[1] = 20;
  const Resampled g = Resample(grey, 3, 1);
  EXPECT_EQ(g.bits, 8u);
  EXPECT_EQ(g.at(1, 0), 15);
  test::TestDib colours = test::MakeTestDib(2, 1, 4, 2, {0x0000FF, 0xFF0000});
  colours.row(0)[0] = 0x01;  // pixels 0 and 1
  const Resampled c = Resample(colours, 4, 1);
  EXPECT_EQ(c.bits, 24u);
  EXPECT_EQ(c.at(0, 0), 0xFF);  // blue byte of entry 0
  EXPECT_EQ(c.at(3, 0), 0x00);
  std::size_t size = 0;
  // A null result here means that there is nothing to do, not that the source is bad. Callers have
  // to compare the sizes themselves to tell the two apart.
  EXPECT_EQ(ResampleDib(grey.data(), grey.size(), 2, 1, &size), nullptr);
  EXPECT_EQ(ResampleDib(grey.data(), grey.size() - 1, 3, 1, &size), nullptr);  // short rows
}

TEST(ResampleDib, InterpolatesInSeventhsOfWeightAndTakesTheCentreForOneSample) {
  test::TestDib pair = test::MakeTestDib(2, 1, 8, 256, GreyTable());
  // Pixel 0 keeps the zero it was made with, so the pair is 0 and 255.
  pair.row(0)[1] = 255;
  const Resampled three = Resample(pair, 3, 1);
  ASSERT_EQ(three.width, 3);
  EXPECT_EQ(three.at(0, 0), 0);
  EXPECT_EQ(three.at(1, 0), 127);  // K = 64: (64 x 0 + 64 x 255) >> 7
  EXPECT_EQ(three.at(2, 0), 255);
  test::TestDib four = test::MakeTestDib(4, 1, 8, 256, GreyTable());
  const std::uint8_t row[4] = {0, 100, 201, 0};
  std::copy(row, row + 4, four.row(0));
  // The middle of columns 0 to 3 falls between two pixels, so both count equally: 301 / 2 = 150.5,
  // stored as 150. The outer zeros would pull the value down if they took part.
  const Resampled one = Resample(four, 1, 1);  // position 1.5
  ASSERT_EQ(one.width, 1);
  EXPECT_EQ(one.at(0, 0), 150);  // (100 + 201) / 2, the half dropped
}

TEST(ResampleDib, PixelsPerMetreFollowTheResampledDirection) {
  test::TestDib dib = test::MakeTestDib(4, 2, 24, 0);
  PutDibU32(dib.bytes.data() + kDibXPixelsPerMetreAt, 3000);
  PutDibU32(dib.bytes.data() + kDibYPixelsPerMetreAt, 1001);
  const Resampled both = Resample(dib, 6, 3);
  ASSERT_EQ(both.width, 6);
  // The density scales with the pixel count so that the printed size stays the same: 3000 * 6 / 4
  // = 4500 across and 1001 * 3 / 2 = 1501.5 down.
  EXPECT_EQ(DibU32(both.bytes.data() + kDibXPixelsPerMetreAt), 4500u);
  EXPECT_EQ(DibU32(both.bytes.data() + kDibYPixelsPerMetreAt), 1502u);  // 1501.5 rounded
}

TEST(ResampleDib, OneDirectionTakesOnlyGreyOrTwentyFourBits) {
  test::TestDib grey = test::MakeTestDib(3, 2, 8, 256, GreyTable());
  std::size_t size = 0;
  // The single-direction functions are called directly here, without the conversion to 24 bits
  // that ResampleDib gives a palette source.
  std::uint8_t* made = ResampleHeight(grey.data(), grey.size(), 4, &size);
  const Resampled down = Adopt(made, size);
  EXPECT_EQ(down.width, 3);
  EXPECT_EQ(down.height, 4);
  // Both entries are grey, but index 1 means level 255, so the indices are not levels and a value
  // interpolated between them would have no meaning.
  test::TestDib colours = test::MakeTestDib(3, 2, 8, 2, {0x000000, 0xFFFFFF});
  EXPECT_EQ(ResampleWidth(colours.data(), colours.size(), 5, &size), nullptr);
  // Run-length coded rows are no pixels to interpolate.
  test::TestDib coded = test::MakeTestDib(3, 2, 8, 256, GreyTable(), 1);
  EXPECT_EQ(ResampleWidth(coded.data(), coded.size(), 5, &size), nullptr);
}

// Sizes from a header or typed by the user are checked before anything is
// made: each side at most 1,000,000, every block made within the pixel
// budget (the width pass's too), the source as it was.
TEST(ResampleDib, SizesOutsideTheBudgetGiveNullBeforeAnythingIsMade) {
  // Both the source and the 20000 x 2 result are small. Only the picture between the two passes is
  // huge, 400,000,000 pixels, so checking the final size alone would let this case through.
  test::TestDib tall = test::MakeTestDib(2, 20000, 8, 256, GreyTable());
  test::TestDib small = test::MakeTestDib(2, 2, 4, 2, {0x000000, 0xFF0000});
  struct Case {
    const char* name;
    const test::TestDib* dib;
    std::int64_t width, height;
  } cases[] = {
      {"width pass beyond the budget", &tall, 20000, 2},  // 20000 x 20000 between
      {"side above a million", &small, 1000001, 2},
      {"side of a million, height 1", &small, 1000000, 1},  // converted copy made, result made
      {"product beyond the budget", &small, 20000, 20000},
      {"zero", &small, 0, 2},
      {"negative", &small, 2, -5},
      {"side in 64 bits", &small, std::int64_t{1} << 33, 1},
  };
  g_released = 0;
  // The observer is global to the allocator. It is set after the sources are built, and the
  // counter is cleared first, so only releases during the loop are counted.
  SetLargeBlockReleaseObserver(CountRelease);
  for (const Case& c : cases) {
    const std::vector<std::uint8_t> before = c.dib->bytes;
    // 7 is a marker: a refused call has to leave the caller's size untouched, not set it to 0.
    std::size_t size = 7;
    std::uint8_t* made = ResampleDib(c.dib->data(), c.dib->size(), c.width, c.height, &size);
    // This is the one case that must succeed. Freeing its result, and any block used on the way,
    // raises the counter, so it is cleared again for the refusals that follow.
    if (c.width == 1000000) {
      ASSERT_NE(made, nullptr) << c.name;  // 1,000,000 pixels are within
      FreeLargeBlock(&made);
      g_released = 0;
      continue;
    }
    EXPECT_EQ(made, nullptr) << c.name;
    EXPECT_EQ(size, 7u) << c.name;
    EXPECT_EQ(c.dib->bytes, before) << c.name;
    EXPECT_EQ(g_released, 0) << c.name << ": a block was made and given back";
  }
  // Later tests free blocks too and must not reach the counter.
  SetLargeBlockReleaseObserver(nullptr);
}

struct Reduced {
  std::uint8_t* source = nullptr;
  Resampled dib;
  // True when the function handed back the source pointer itself, in which case dib stays empty.
  bool same = false;
};

Reduced Reduce(test::TestDib& dib, int xShift, int yShift) {
  Reduced out;
  std::size_t size = 0;
  std::uint8_t* made = ReduceDibByPowerOfTwo(dib.bytes.data(), dib.size(), xShift, yShift, &size);
  // Comparing pointers decides ownership. The source belongs to the test's vector and must not go
  // to FreeLargeBlock, whereas a new block must, and Adopt sees to that.
  out.same = made == dib.bytes.data();
  if (out.same) {
    EXPECT_EQ(size, dib.size());
    return out;
  }
  out.dib = Adopt(made, size);
  return out;
}

TEST(ReduceDibByPowerOfTwo, GreyScansBecomeIdentityGreyAtTheShiftedSize) {
  test::TestDib scan = test::MakeTestDib(1000, 1000, 8, 256, GreyTable());
  PutDibU32(scan.bytes.data() + kDibXPixelsPerMetreAt, 11811);
  PutDibU32(scan.bytes.data() + kDibYPixelsPerMetreAt, 11811);
  const Reduced quarter = Reduce(scan, 2, 2);
  ASSERT_FALSE(quarter.same);
  EXPECT_EQ(quarter.dib.width, 250);
  EXPECT_EQ(quarter.dib.height, 250);
  EXPECT_EQ(quarter.dib.bits, 8u);
  EXPECT_TRUE(IsIdentityGrey8(quarter.dib.bytes.data(), quarter.dib.bytes.size()));
  // The density is shifted like the width and loses its fraction: 11811 / 4 = 2952.75 is stored as
  // 2952. With a shift of 0, as for the rows below, it stays as it was.
  EXPECT_EQ(DibU32(quarter.dib.bytes.data() + kDibXPixelsPerMetreAt), 11811u >> 2);
  const Reduced across = Reduce(scan, 1, 0);
  EXPECT_EQ(across.dib.width, 500);
  EXPECT_EQ(across.dib.height, 1000);
  EXPECT_EQ(DibU32(across.dib.bytes.data() + kDibYPixelsPerMetreAt), 11811u);
  // A grey table that is not the identity one reads through its levels.
  test::TestDib twoGreys = test::MakeTestDib(4, 1, 1, 2, {0x202020, 0xE0E0E0});
  twoGreys.row(0)[0] = 0x50;  // 0 1 0 1
  const Reduced halved = Reduce(twoGreys, 1, 0);
  ASSERT_EQ(halved.dib.bits, 8u);
  // The first output pixel has no left neighbour, so it is the plain mean of pixels 0 and 1: (32 +
  // 224) / 2 = 128.
  EXPECT_EQ(halved.dib.at(0, 0), (0x20 + 0xE0) / 2);
  // Output pixel 1 is centred on source pixel 2, which counts twice, with pixels 1 and 3 on its
  // sides: (224 + 64 + 224) / 4 = 128. Averaging the indices instead of the levels would give 0.
  EXPECT_EQ(halved.dib.at(1, 0), (0xE0 + 2 * 0x20 + 0xE0) / 4);
}

TEST(ReduceDibByPowerOfTwo, ReturnsTheSourceWhenNothingIsToBeDone) {
  test::TestDib narrow = test::MakeTestDib(3, 4, 8, 256, GreyTable());
  // 3 >> 2 is 0, and a picture without columns cannot be made, so the source comes back unchanged.
  EXPECT_TRUE(Reduce(narrow, 2, 0).same);  // 0 columns
  EXPECT_TRUE(Reduce(narrow, 0, 0).same);
  EXPECT_TRUE(Reduce(narrow, 3, 0).same);
  EXPECT_TRUE(Reduce(narrow, 0, -1).same);
  narrow.bytes.pop_back();  // rows no longer inside
  EXPECT_TRUE(Reduce(narrow, 1, 1).same);
  std::size_t size = 5;
  // Returning the source also holds for a null source, so null comes back.
  EXPECT_EQ(ReduceDibByPowerOfTwo(nullptr, 0, 1, 1, &size), nullptr);
}

TEST(ReduceDibByPowerOfTwo, HalvesWithTheSmoothingFilterAndUsesOnlyWholeGroupsOfRows) {
  test::TestDib row = test::MakeTestDib(4, 1, 8, 256, GreyTable());
  const std::uint8_t stripes[4] = {0, 255, 0, 255};
  std::copy(stripes, stripes + 4, row.row(0));
  const Reduced halved = Reduce(row, 1, 0);
  EXPECT_EQ(halved.dib.at(0, 0), 127);
  EXPECT_EQ(halved.dib.at(1, 0), 127);  // (255 + 0 + 255) / 4
  test::TestDib seven = test::MakeTestDib(1, 7, 8, 256, GreyTable());
  // Rows are averaged in pairs and then in pairs of pairs, dropping the fraction each time: 20 and
  // 70, then 45. The three rows of 255 do not fill a second group of four, and any share of them
  // would show at once.
  const std::uint8_t levels[7] = {10, 30, 50, 91, 255, 255, 255};
  for (int y = 0; y < 7; ++y) seven.row(y)[0] = levels[y];
  const Reduced one = Reduce(seven, 0, 2);
  ASSERT_EQ(one.dib.height, 1);
  EXPECT_EQ(one.dib.at(0, 0), ((10 + 30) / 2 + (50 + 91) / 2) / 2);  // rows 4 to 6 unused
}

// The 24-bit reduction reads its rows through ReadRgbRow, the grey one
// through the levels: a grey picture stored either way reduces alike, and
// ReadRgbRow at halvings h, v gives the reduced picture's rows.
TEST(ReduceDibByPowerOfTwo, TwentyFourBitRowsMatchReadRgbRowAndTheGreyReduction) {
  // Neither side divides by 2 or 4, so each reduction has a remainder to drop: 37 gives 18 and 9,
  // 23 gives 11 and 5.
  constexpr int kWidth = 37, kHeight = 23;
  test::TestDib grey = test::MakeTestDib(kWidth, kHeight, 8, 256, GreyTable());
  test::TestDib rgb = test::MakeTestDib(kWidth, kHeight, 24, 0);
  test::TestDib colour = test::MakeTestDib(kWidth, kHeight, 24, 0);
  std::uint32_t state = 7;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const std::uint8_t level = Noise(&state);
      grey.row(y)[x] = level;
      for (int c = 0; c < 3; ++c) rgb.row(y)[3 * x + c] = level;
      for (int c = 0; c < 3; ++c) colour.row(y)[3 * x + c] = Noise(&state);
    }
  }
  for (int h = 0; h <= 2; ++h) {
    for (int v = 0; v <= 2; ++v) {
      // Without a shift Reduce gets the source back and leaves its dib empty, so there would be
      // nothing to compare.
      if (h == 0 && v == 0) continue;
      const Reduced fromGrey = Reduce(grey, h, v);
      const Reduced fromRgb = Reduce(rgb, h, v);
      const Reduced fromColour = Reduce(colour, h, v);
      ASSERT_EQ(fromRgb.dib.bits, 24u);
      ASSERT_EQ(fromGrey.dib.width, kWidth >> h);
      ASSERT_EQ(fromRgb.dib.height, kHeight >> v);
      std::vector<std::uint8_t> line(3 * static_cast<std::size_t>(kWidth >> h));
      for (int y = 0; y < (kHeight >> v); ++y) {
        // The row number counts reduced rows: with v = 2, y = 1 stands for source rows 4 to 7.
        ReadRgbRow(line.data(), colour.data(), colour.size(), 0, y, kWidth >> h, h, v);
        for (int x = 0; x < (kWidth >> h); ++x) {
          ASSERT_EQ(fromRgb.dib.at(x, y), fromGrey.dib.at(x, y)) << h << v << " " << x << "," << y;
          for (int c = 0; c < 3; ++c) {
            // at() reaches only the first byte of a pixel, so the offset is worked out here to
            // compare blue, green and red.
            const std::size_t at =
                fromColour.dib.layout.pixelOffset +
                static_cast<std::size_t>((kHeight >> v) - 1 - y) * fromColour.dib.layout.stride +
                3 * static_cast<std::size_t>(x) + c;
            ASSERT_EQ(fromColour.dib.bytes[at], line[3 * static_cast<std::size_t>(x) + c]);
          }
        }
      }
    }
  }
}

TEST(ReadRgbRow, RowsPastTheBottomAreLeftOutAndPixelsPastTheRightAreBlack) {
  test::TestDib dib = test::MakeTestDib(2, 3, 24, 0);
  const std::uint8_t values[3] = {100, 50, 20};
  for (int y = 0; y < 3; ++y) {
    for (int b = 0; b < 6; ++b) dib.row(y)[b] = values[y];
  }
  std::uint8_t out[9];
  // At one halving, output row 1 covers source rows 2 and 3. Row 3 does not exist, and the value
  // stays 20 where averaging with black would give 10.
  ReadRgbRow(out, dib.data(), dib.size(), 0, 1, 3, 0, 1);  // row 2 alone, row 3 missing
  EXPECT_EQ(out[0], 20);
  EXPECT_EQ(out[6], 0);                                    // the third pixel lies past the edge
  ReadRgbRow(out, dib.data(), dib.size(), 0, 0, 1, 0, 2);  // rows 0 to 2 only
  // Rows 0 and 1 give 75. Row 2 has no partner and stays 20, so the second step gives 95 / 2 = 47.
  EXPECT_EQ(out[0], ((100 + 50) / 2 + 20) / 2);
  ReadRgbRow(out, dib.data(), dib.size() - 1, 0, 0, 3, 0, 0);  // refused: black
  // out[0] still held 47 from the call before, so a 0 shows that a refused read clears the output.
  EXPECT_EQ(out[0], 0);
}

}  // namespace
}  // namespace norvane
