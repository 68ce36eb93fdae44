/*
 * Checks that turning a packed DIB moves its pixels where the geometry says, from 1 to 32 bits a
 * pixel, and that header fields, sizes and padding follow. Numbered builds a source with
 * pseudo-random pixels, Turned runs RotateDib and copies whatever comes back into a vector, and
 * PixelOf reads single pixels out of such bytes for comparison. The smaller tests compare
 * hand-worked bytes instead, where bit padding and reversal in place matter.
 */
#include "Client/Program/Source/pictures/DibRotation.h"

#include <gtest/gtest.h>

#include <vector>

#include "Client/Program/Source/pictures/DibLayout.h"
#include "Client/Program/Source/pictures/DibPixels.h"
#include "Client/Program/Source/pictures/DibTestSupport.h"
#include "Client/Program/Source/pictures/LargeBlock.h"

namespace norvane {
namespace {

std::uint32_t PixelOf(const std::vector<std::uint8_t>& bytes, std::int64_t x, std::int64_t y) {
  DibLayout layout;
  // EXPECT rather than ASSERT, because a fatal assertion can't be used in a function that returns
  // a value. The layout is read from the bytes on each call, since a turned DIB has other
  // dimensions than its source.
  EXPECT_TRUE(ReadDibLayout(bytes.data(), bytes.size(), &layout));
  return DibPixelAt(layout, DibRowFromTop(bytes.data(), layout, y), x);
}

// Every pixel of a width x height DIB at bits set to a value of its own.
test::TestDib Numbered(int width, int height, int bits) {
  const std::uint32_t colours = bits <= 8 ? 1u << bits : 0;
  test::TestDib dib = test::MakeTestDib(width, height, bits, colours,
                                        std::vector<std::uint32_t>(colours, 0x123456));
  // The two resolutions differ so that a quarter turn that failed to swap them would show.
  PutDibU32(dib.bytes.data() + kDibXPixelsPerMetreAt, 2835);
  PutDibU32(dib.bytes.data() + kDibYPixelsPerMetreAt, 5670);
  // A turn writes the image size anew, so the source must already carry the right one for the
  // byte-for-byte comparison after turning back to hold.
  PutDibU32(dib.bytes.data() + kDibImageSizeAt,
            static_cast<std::uint32_t>(dib.stride * static_cast<std::size_t>(height)));
  DibLayout layout;
  EXPECT_TRUE(ReadDibLayout(dib.data(), dib.size(), &layout));
  std::uint32_t state = 99;
  for (int y = 0; y < height; ++y) {
    std::uint8_t* row = dib.row(y);
    for (int x = 0; x < width; ++x) {
      state = state * 1103515245u + 12345u;
      // The low bits of this generator repeat after a few steps, so narrow pixels take theirs from
      // bit 8 upwards. 32 bits are handled apart because shifting a 32-bit 1 by 32 is undefined.
      const std::uint32_t value = bits == 32 ? state : (state >> 8) & ((1u << bits) - 1);
      if (bits == 1) {
        // The leftmost pixel is the highest bit: x = 10 goes to bit 5 of byte 1. ORing pixels in
        // relies on the row starting as zeros.
        row[x / 8] |= static_cast<std::uint8_t>((value & 1) << (7 - x % 8));
      } else if (bits == 4) {
        row[x / 2] |= static_cast<std::uint8_t>(x % 2 == 0 ? value << 4 : value);
      } else {
        for (int c = 0; c < bits / 8; ++c)
          row[x * bits / 8 + c] = static_cast<std::uint8_t>(value >> (8 * c));
      }
    }
  }
  return dib;
}

std::vector<std::uint8_t> Turned(test::TestDib& dib, int degrees) {
  std::size_t size = 0;
  std::uint8_t* made = RotateDib(dib.bytes.data(), dib.size(), degrees, &size);
  if (made == nullptr) return {};
  // RotateDib may hand back the source pointer itself; that memory belongs to dib and must not go
  // to FreeLargeBlock. Any change made in place is then in dib.bytes, which is why dib is taken by
  // non-const reference.
  if (made == dib.bytes.data()) return dib.bytes;
  std::vector<std::uint8_t> bytes(made, made + size);
  FreeLargeBlock(&made);
  return bytes;
}

// The parameter is the bit count of the DIB.
class QuarterTurns : public testing::TestWithParam<int> {};

// Pixel (x, y) of a W x H source lands at (y, W - 1 - x) when turned
// counter-clockwise and at (H - 1 - y, x) when turned clockwise; turning
// back gives the source; the table and the padding bits come along.
TEST_P(QuarterTurns, EveryPixelLandsWhereTheTurnPutsIt) {
  const int bits = GetParam();
  // Unequal sides expose swapped axes, and 13 pixels leave part of the last byte unused at 1 and 4
  // bits. Pixel (0, 0) must land at (0, 12) turned left and at (5, 0) turned right.
  constexpr int kWidth = 13, kHeight = 6;
  test::TestDib dib = Numbered(kWidth, kHeight, bits);
  const std::vector<std::uint8_t> left = Turned(dib, 90);
  const std::vector<std::uint8_t> right = Turned(dib, 270);
  ASSERT_FALSE(left.empty());
  ASSERT_FALSE(right.empty());
  EXPECT_EQ(right, Turned(dib, -90));
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const std::uint32_t pixel = PixelOf(dib.bytes, x, y);
      ASSERT_EQ(PixelOf(left, y, kWidth - 1 - x), pixel) << x << "," << y;
      ASSERT_EQ(PixelOf(right, kHeight - 1 - y, x), pixel) << x << "," << y;
    }
  }
  // Only a holder for the turned bytes: Turned uses nothing but bytes and size, so the table made
  // here, with 0 colours, is replaced along with the rest.
  test::TestDib back = test::MakeTestDib(kHeight, kWidth, bits, 0);
  back.bytes = left;
  // Compares whole buffers, so header, colour table and padding must come back too, not just the
  // pixels.
  EXPECT_EQ(Turned(back, 270), dib.bytes);
  // A half turn twice is no turn; once, pixel (x, y) sits at the mirrored
  // place and the padding after the last pixel stays clear.
  test::TestDib half = dib;
  RotateDib180(half.bytes.data(), half.size());
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      ASSERT_EQ(PixelOf(half.bytes, kWidth - 1 - x, kHeight - 1 - y), PixelOf(dib.bytes, x, y));
    }
  }
  EXPECT_EQ(Turned(half, 180), dib.bytes);
}

INSTANTIATE_TEST_SUITE_P(BitCounts, QuarterTurns, testing::Values(1, 4, 8, 16, 24, 32),
                         [](const testing::TestParamInfo<int>& info) {
                           // Becomes the last part of the test's name, such as 24Bits; googletest
                           // accepts only letters, digits and underscores there.
                           return std::to_string(info.param) + "Bits";
                         });

TEST(RotateDib, AQuarterTurnRecomputesStrideImageSizeAndSwapsResolutions) {
  test::TestDib dib = Numbered(3, 2, 1);
  const std::vector<std::uint8_t> turned = Turned(dib, 90);
  ASSERT_FALSE(turned.empty());
  DibLayout layout;
  ASSERT_TRUE(ReadDibLayout(turned.data(), turned.size(), &layout));
  EXPECT_EQ(layout.width, 2);
  EXPECT_EQ(layout.height, 3);
  EXPECT_EQ(layout.stride, 4u);
  // Three rows of 4 bytes; the source's two rows took 8, so a value merely copied over would fail.
  EXPECT_EQ(DibU32(turned.data() + kDibImageSizeAt), 12u);
  EXPECT_EQ(DibU32(turned.data() + kDibXPixelsPerMetreAt), 5670u);
  EXPECT_EQ(DibU32(turned.data() + kDibYPixelsPerMetreAt), 2835u);
  EXPECT_EQ(turned.size(), layout.pixelOffset + 12);
}

TEST(RotateDib, OtherAnglesAndWholeTurnsLeaveTheSourceAlone) {
  test::TestDib dib = Numbered(5, 3, 8);
  const std::vector<std::uint8_t> before = dib.bytes;
  std::size_t size = 0;
  EXPECT_EQ(RotateDib(dib.bytes.data(), dib.size(), 45, &size), nullptr);
  EXPECT_EQ(dib.bytes, before);
  EXPECT_EQ(RotateDib(dib.bytes.data(), dib.size(), 360, &size), dib.bytes.data());
  // A whole turn makes no new block but still reports the size.
  EXPECT_EQ(size, dib.size());
  EXPECT_EQ(dib.bytes, before);
  EXPECT_EQ(RotateDib(dib.bytes.data(), dib.size() - 1, 90, &size), nullptr);  // rows not inside
  test::TestDib rle = test::MakeTestDib(5, 3, 8, 256, std::vector<std::uint32_t>(256, 0), 1);
  EXPECT_EQ(RotateDib(rle.bytes.data(), rle.size(), 90, &size), nullptr);
}

// A 1-bit row of 13 pixels is 2 bytes; turned, its pixels must start at
// the left edge again with the 3 bits after them clear.
TEST(RotateDib180, OneBitRowsStartAtTheLeftEdgeWithThePaddingClear) {
  test::TestDib dib = test::MakeTestDib(13, 1, 1, 2, {0, 0xFFFFFF});
  dib.row(0)[0] = 0xB1;  // 1011 0001
  dib.row(0)[1] = 0x5F;  // 0101 1 and three padding bits set
  RotateDib180(dib.bytes.data(), dib.size());
  // Pixels 1011000101011 reversed: 1101010001101.
  EXPECT_EQ(dib.row(0)[0], 0xD4);
  // Reversing all 16 bits alone would give 0xFA 0x8D, with the old padding in front. Moved three
  // bits to the left, that is 0xD4 0x68.
  EXPECT_EQ(dib.row(0)[1], 0x68);
  test::TestDib odd = test::MakeTestDib(3, 1, 4, 16, std::vector<std::uint32_t>(16, 0));
  // Pixels 1, 2, 3 and a padding nibble of F, which must come out as 3, 2, 1 and a clear nibble.
  odd.row(0)[0] = 0x12;
  odd.row(0)[1] = 0x3F;
  RotateDib180(odd.bytes.data(), odd.size());
  EXPECT_EQ(odd.row(0)[0], 0x32);
  EXPECT_EQ(odd.row(0)[1], 0x10);
}

TEST(SwapReverseRows, SwapsTwoRowsReversedOrReversesOneInPlace) {
  std::uint8_t a[6] = {1, 2, 3, 4, 5, 6};
  std::uint8_t b[6] = {7, 8, 9, 10, 11, 12};
  // Two pixels of three bytes: the pixels change order, but the bytes inside each one keep theirs,
  // or colours would be mixed up.
  SwapReverseRows(a, b, 2, 3);
  EXPECT_EQ(std::vector<std::uint8_t>(a, a + 6), (std::vector<std::uint8_t>{10, 11, 12, 7, 8, 9}));
  EXPECT_EQ(std::vector<std::uint8_t>(b, b + 6), (std::vector<std::uint8_t>{4, 5, 6, 1, 2, 3}));
  std::uint8_t c[5] = {1, 2, 3, 4, 5};
  // The same pointer twice means one row mirrored in place, as the middle row of a picture of odd
  // height needs.
  SwapReverseRows(c, c, 5, 1);
  EXPECT_EQ(std::vector<std::uint8_t>(c, c + 5), (std::vector<std::uint8_t>{5, 4, 3, 2, 1}));
}

}  // namespace
}  // namespace norvane
