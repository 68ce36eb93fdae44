#include "Client/Program/Source/pictures/FormatPictureReading.h"

#include <gtest/gtest.h>

#include "Client/Program/Source/formats/FormatPicture.h"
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

}  // namespace
}  // namespace norvane
