#include "Client/Program/Source/pictures/DibScaling.h"

#include <gtest/gtest.h>

#include <vector>

#include "Client/Program/Source/pictures/DibLayout.h"
#include "Client/Program/Source/pictures/DibTestSupport.h"
#include "Client/Program/Source/pictures/LargeBlock.h"

namespace norvane {
namespace {

struct Resampled {
  std::uint32_t bits = 0;
  std::int64_t width = 0, height = 0;
  std::vector<std::uint8_t> bytes;
  DibLayout layout;
  // The first byte of pixel (x, y), y counted from the top.
  int at(int x, int y) const {
    return bytes[layout.pixelOffset + static_cast<std::size_t>(height - 1 - y) * layout.stride +
                 static_cast<std::size_t>(x) * (bits / 8)];
  }
};

Resampled Resample(const test::TestDib& dib, int width, int height) {
  Resampled out;
  std::size_t size = 0;
  std::uint8_t* made = ResampleDib(dib.data(), dib.size(), width, height, &size);
  if (made == nullptr) return out;
  out.bytes.assign(made, made + size);
  FreeLargeBlock(&made);
  EXPECT_TRUE(ReadDibLayout(out.bytes.data(), out.bytes.size(), &out.layout));
  out.bits = out.layout.bits;
  out.width = out.layout.width;
  out.height = out.layout.height;
  return out;
}

TEST(ResampleDib, CornersLandOnCornersAndEachSampleLiesBetweenItsNeighbours) {
  // Blue bytes 0, 128, 255 across, and 0, 255 down a 24-bit 3 x 2 DIB.
  test::TestDib dib = test::MakeTestDib(3, 2, 24, 0);
  const std::uint8_t top[3] = {0, 128, 255};
  for (int x = 0; x < 3; ++x) dib.row(0)[3 * x] = top[x];
  for (int x = 0; x < 3; ++x) dib.row(1)[3 * x] = 255;
  const Resampled wider = Resample(dib, 5, 2);
  ASSERT_EQ(wider.width, 5);
  const int expected[5] = {0, 64, 128, 191, 255};
  for (int x = 0; x < 5; ++x) EXPECT_EQ(wider.at(x, 0), expected[x]) << x;
  const Resampled both = Resample(dib, 5, 3);
  ASSERT_EQ(both.height, 3);
  EXPECT_EQ(both.at(0, 0), 0);
  EXPECT_EQ(both.at(0, 1), 127);  // between 0 and 255 half way
  EXPECT_EQ(both.at(0, 2), 255);
  EXPECT_EQ(both.at(4, 1), 255);
  const Resampled single = Resample(dib, 1, 2);  // one column: the middle
  EXPECT_EQ(single.at(0, 0), 128);
}

TEST(ResampleDib, GreySourcesStayGreyOthersBecomeTwentyFourBitsAndTheSameSizeGivesNone) {
  std::vector<std::uint32_t> greys;
  for (std::uint32_t i = 0; i < 256; ++i) greys.push_back(i * 0x010101);
  test::TestDib grey = test::MakeTestDib(2, 1, 8, 256, greys);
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
  EXPECT_EQ(ResampleDib(grey.data(), grey.size(), 2, 1, &size), nullptr);
  EXPECT_EQ(ResampleDib(grey.data(), grey.size() - 1, 3, 1, &size), nullptr);  // short rows
}

}  // namespace
}  // namespace norvane
