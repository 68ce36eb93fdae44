#include "Client/Program/Source/pictures/FormatPictureReading.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "Client/Program/Source/formats/FormatPicture.h"
#include "Client/Program/Source/pictures/DibLayout.h"
#include "Client/Program/Source/pictures/DibTestSupport.h"
#include "Client/Program/Source/pictures/PictureTestSupport.h"
#include "Client/Program/Source/services/localfiles/HandleTracker.h"
#include "Client/Program/Source/services/windows/ClipboardAccess.h"

namespace norvane {
namespace {

using picturetest::Bytes;

TEST(FormatPictureReading, ALayoutsStoredPictureIsDrawnAsItsBitmapAndWrittenBackAsItCame) {
  InstallFormatPictureReader();
  // The tracker frees the picture's blocks at their last use.
  ThingResetForTests();
  ThingFreeFunctions free;
  free.globalFree = [](ThingHandle handle) { GlobalFree(reinterpret_cast<HGLOBAL>(handle)); };
  SetThingFreeFunctions(free);
  Bytes stored(PictureMarker(), PictureMarker() + kPictureMarkerSize);
  const Bytes serialized = picturetest::Serialized(
      picturetest::Description(6, 2, 1, 1, 6, 2),
      {{0}, picturetest::TileData(picturetest::Layer({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}))});
  stored.insert(stored.end(), serialized.begin(), serialized.end());
  FormatPicture* picture = FormatPicture::create();
  picture->setData(GlobalFromBytes(stored.data(), stored.size()));
  EXPECT_TRUE(picture->isStoredPicture());
  ASSERT_NE(picture->packedDib(), nullptr);
  const auto dib = picturetest::ViewDib(DuplicateGlobalMemory(picture->packedDib()));
  EXPECT_EQ(dib.bits, 4);
  EXPECT_EQ(dib.at(0, 0), 1);
  EXPECT_EQ(dib.at(5, 1), 12);
  EXPECT_EQ(GlobalSize(picture->rawData()), stored.size());

  // A damaged serialized picture draws nothing and is kept all the same.
  stored[kPictureMarkerSize + 1] = 3;  // the "H" item's length
  picture->setData(GlobalFromBytes(stored.data(), stored.size()));
  EXPECT_EQ(picture->packedDib(), nullptr);
  EXPECT_NE(picture->rawData(), nullptr);
  FormatPicture::release(picture);
  InstallStoredPictureReader(nullptr);
  SetThingFreeFunctions(ThingFreeFunctions{});
}

// The colour of pixel x, y of a packed DIB of up to 8 bits.
std::uint32_t ColourAt(const picturetest::DibView& dib, int x, int y) {
  const std::uint8_t* entry = dib.bytes.data() + kDibInfoHeaderSize + kDibEntrySize * dib.at(x, y);
  return std::uint32_t{entry[2]} << 16 | std::uint32_t{entry[1]} << 8 | entry[0];
}

TEST(FormatPictureReading, ABitmapMadeAStoredPictureIsWrittenCodedAndReadsBackAlike) {
  InstallFormatPictureReader();
  ThingResetForTests();
  ThingFreeFunctions free;
  free.globalFree = [](ThingHandle handle) { GlobalFree(reinterpret_cast<HGLOBAL>(handle)); };
  SetThingFreeFunctions(free);
  std::vector<std::uint32_t> table;
  for (std::uint32_t i = 0; i < 6; ++i) table.push_back(0x204060 + i * 0x2A1F13);
  test::TestDib bands = test::MakeTestDib(90, 70, 8, 6, table);
  for (int y = 0; y < 70; ++y) {
    for (int x = 0; x < 90; ++x) bands.row(y)[x] = static_cast<std::uint8_t>((x / 11 + y / 9) % 6);
  }
  FormatPicture* picture = FormatPicture::create();
  picture->setData(GlobalFromBytes(bands.data(), bands.size()));
  EXPECT_FALSE(picture->makeStoredData());  // a plain bitmap stays one
  picture->setStoredFlag(true);
  ASSERT_TRUE(picture->isStoredPicture());
  // Until its stored form is made the block carries the bitmap, not nothing.
  EXPECT_EQ(picture->writeBlock(nullptr), 5 + bands.size());
  ASSERT_TRUE(picture->makeStoredData());
  const size_t length = picture->writeBlock(nullptr);
  Bytes block(length);
  picture->writeBlock(block.data());
  EXPECT_EQ(block[0], 'g');
  ASSERT_GT(length, 5 + kPictureMarkerSize);
  EXPECT_TRUE(std::equal(PictureMarker(), PictureMarker() + kPictureMarkerSize, block.begin() + 5));

  // The block read back is a stored picture with the bitmap's colours.
  FormatPicture* back = FormatPicture::create();
  back->setData(GlobalFromBytes(block.data() + 5, block.size() - 5));
  EXPECT_TRUE(back->isStoredPicture());
  ASSERT_NE(back->packedDib(), nullptr);
  const auto dib = picturetest::ViewDib(DuplicateGlobalMemory(back->packedDib()));
  ASSERT_EQ(dib.width, 90);
  ASSERT_EQ(dib.height, 70);
  for (int y = 0; y < 70; ++y) {
    for (int x = 0; x < 90; ++x) ASSERT_EQ(ColourAt(dib, x, y), table[(x / 11 + y / 9) % 6]) << x;
  }
  FormatPicture::release(back);
  FormatPicture::release(picture);

  // Bytes that do not hold the rows their header claims are not coded.
  EXPECT_EQ(WriteFormatPicture(bands.data(), bands.size() - 100), nullptr);
  InstallStoredPictureReader(nullptr);
  InstallStoredPictureWriter(nullptr);
  SetThingFreeFunctions(ThingFreeFunctions{});
}

}  // namespace
}  // namespace norvane
