#include "Client/Program/Source/formats/FormatPicture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Client/Program/Source/formats/FormatsTestSupport.h"
#include "Client/Program/Source/services/localfiles/HandleTracker.h"
#include "Platform/ui/Clipboard.h"

namespace norvane {
namespace {

using FormatPictureTest = formats_test::DrawingTest;

// A packed DIB of the header fields, with the bytes its rows need (less
// `missing`).
std::vector<uint8_t> packedDib(uint32_t headerSize, int32_t width, int32_t height, uint16_t planes,
                               uint16_t bits, size_t missing = 0) {
  const size_t stride = (static_cast<size_t>(width > 0 ? width : 1) * bits + 31) / 32 * 4;
  const size_t colours = bits <= 8 ? (size_t{1} << bits) : 0;
  const size_t rows = height > 0 ? static_cast<size_t>(height) : 1;
  std::vector<uint8_t> dib(std::max<size_t>(headerSize, 16) + colours * 4 + stride * rows - missing,
                           0);
  auto put32 = [&](size_t at, uint32_t v) { std::memcpy(dib.data() + at, &v, 4); };
  put32(0, headerSize);
  put32(4, static_cast<uint32_t>(width));
  put32(8, static_cast<uint32_t>(height));
  std::memcpy(dib.data() + 12, &planes, 2);
  std::memcpy(dib.data() + 14, &bits, 2);
  return dib;
}

std::vector<uint8_t> blockBytes(HGLOBAL block) {
  const auto* bytes = static_cast<const uint8_t*>(GlobalLock(block));
  std::vector<uint8_t> copy(bytes, bytes + GlobalSize(block));
  GlobalUnlock(block);
  return copy;
}

TEST_F(FormatPictureTest, PackedBitmapsThatTheCoderRefusesOrThatAreCutShortGetThePlaceholder) {
  struct Case {
    const char* edge;
    std::vector<uint8_t> dib;
    bool kept;
  };
  const Case cases[] = {
      {"an info header of 24 bits", packedDib(40, 3, 2, 1, 24), true},
      {"a palette of 8 bits", packedDib(40, 5, 5, 1, 8), true},
      {"a version 5 header", packedDib(124, 2, 2, 1, 32), true},
      {"an old-style header of size 12", packedDib(12, 3, 2, 1, 24), false},
      {"two planes", packedDib(40, 3, 2, 2, 24), false},
      {"more than 32 bits", packedDib(40, 3, 2, 1, 48), false},
      {"no width", packedDib(40, 0, 2, 1, 24), false},
      {"a top-down height", packedDib(40, 3, -2, 1, 24), false},
      {"rows cut short by one byte", packedDib(40, 3, 2, 1, 24, 1), false},
      {"a palette cut short", packedDib(40, 5, 5, 1, 8, 40), false},
  };
  for (const Case& c : cases) {
    FormatPicture* picture = FormatPicture::create();
    picture->setData(GlobalFromBytes(c.dib.data(), c.dib.size()));
    ASSERT_NE(picture->packedDib(), nullptr) << c.edge;
    const std::vector<uint8_t> drawn = blockBytes(picture->packedDib());
    if (c.kept) {
      EXPECT_EQ(drawn, c.dib) << c.edge;
    } else {
      EXPECT_EQ(drawn, std::vector<uint8_t>(PlaceholderDib(), PlaceholderDib() + 44)) << c.edge;
    }
    EXPECT_TRUE(picture->isDeviceIndependent()) << c.edge;
    EXPECT_FALSE(picture->isStoredPicture()) << c.edge;
    EXPECT_EQ(picture->rawData(), nullptr) << c.edge;
    FormatPicture::release(picture);
  }
  EXPECT_EQ(ThingLiveCount(), 0u) << "every block went back through the tracker";
  EXPECT_TRUE(IsInvalidDibHeader(nullptr, 0));
  EXPECT_EQ(CheckCodableDib(PlaceholderDib(), 44), 0);
}

TEST_F(FormatPictureTest, AStoredPictureKeepsItsBytesDrawsNothingAndIsWrittenBackUnchanged) {
  std::vector<uint8_t> stored(PictureMarker(), PictureMarker() + kPictureMarkerSize);
  for (uint8_t b : {1, 2, 3, 4, 5}) stored.push_back(b);
  FormatPicture* picture = FormatPicture::create();
  picture->setData(GlobalFromBytes(stored.data(), stored.size()));
  EXPECT_TRUE(picture->isStoredPicture());
  EXPECT_EQ(picture->packedDib(), nullptr);
  EXPECT_FALSE(picture->copyToClipboard());

  const size_t length = picture->writeBlock(nullptr);
  ASSERT_EQ(length, 5 + stored.size());
  std::vector<uint8_t> block(length);
  EXPECT_EQ(picture->writeBlock(block.data()), length);
  EXPECT_EQ(block[0], 'g');
  EXPECT_EQ(block[1], length);
  EXPECT_TRUE(std::equal(stored.begin(), stored.end(), block.begin() + 5));

  FormatPicture* copy = FormatPicture::copy(*picture);
  EXPECT_TRUE(copy->isStoredPicture());
  EXPECT_EQ(blockBytes(copy->rawData()), stored);
  FormatPicture::release(copy);
  FormatPicture::release(picture);
  EXPECT_EQ(ThingLiveCount(), 0u);
}

TEST_F(FormatPictureTest, APlainBitmapIsWrittenAsItsDescriptionAndBits) {
  const uint8_t bits[] = {0xFF, 0x00, 0x80, 0x00};  // 2 rows of 9 pixels, word-padded
  FormatPicture* picture = FormatPicture::create();
  picture->setBitmap(CreateBitmap(9, 2, 1, 1, bits, sizeof bits));
  EXPECT_FALSE(picture->isDeviceIndependent());
  ASSERT_TRUE(OpenClipboard(0));
  ASSERT_TRUE(EmptyClipboard());
  EXPECT_TRUE(picture->copyToClipboard()) << "as CF_BITMAP";
  EXPECT_TRUE(IsClipboardFormatAvailable(CF_BITMAP));
  EXPECT_FALSE(IsClipboardFormatAvailable(CF_DIB));
  ASSERT_TRUE(CloseClipboard());
  std::vector<uint8_t> block(picture->writeBlock(nullptr));
  ASSERT_EQ(block.size(), 5u + 24 + sizeof bits);
  picture->writeBlock(block.data());
  EXPECT_EQ(block[0], 'G');
  EXPECT_EQ(block[5 + 4], 9);   // width
  EXPECT_EQ(block[5 + 8], 2);   // height
  EXPECT_EQ(block[5 + 12], 2);  // bytes per row
  EXPECT_EQ(block[5 + 18], 1);  // bits per pixel
  EXPECT_TRUE(std::equal(std::begin(bits), std::end(bits), block.begin() + 29));
  FormatPicture::release(picture);
  EXPECT_EQ(ThingLiveCount(), 0u);
}

}  // namespace
}  // namespace norvane
