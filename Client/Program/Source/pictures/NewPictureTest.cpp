/*
 * Checks what a picture takes from a DIB handed to it, and how turning changes that DIB. A tiny
 * bitmap with a single set pixel in one corner makes each turn visible, since the corner where the
 * pixel lands shows the direction. Width, height and resolution differ across and down, so a
 * missed swap shows up as well. Both ways of handing over a DIB are used: a large block and global
 * memory.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Client/Program/Source/pictures/DibLayout.h"
#include "Client/Program/Source/pictures/DibPixels.h"
#include "Client/Program/Source/pictures/DibTestSupport.h"
#include "Client/Program/Source/pictures/LargeBlock.h"
#include "Client/Program/Source/pictures/RImage.h"

namespace norvane {
namespace {

// A 1-bit 3 x 2 DIB, colours used 0, pixel (2, 0) set, in a large block.
std::uint8_t* CornerDib(std::size_t* size) {
  test::TestDib dib = test::MakeTestDib(3, 2, 1, 0, {0x000000, 0xFFFFFF});
  // The leftmost pixel is the highest bit, so x = 2 is bit 5, which is 0x20.
  dib.row(0)[0] = 0x20;
  PutDibU32(dib.bytes.data() + kDibXPixelsPerMetreAt, 2835);
  PutDibU32(dib.bytes.data() + kDibYPixelsPerMetreAt, 5670);
  std::uint8_t* block = nullptr;
  AllocLargeBlock(&block, dib.size());
  std::memcpy(block, dib.data(), dib.size());
  *size = dib.size();
  return block;
}

// Reads the layout anew on each call, because a turn can change both the address and the row
// geometry. The result is an index into the colour table, not a colour.
std::uint32_t PixelAt(const RIMAGE* picture, int x, int y) {
  DibLayout layout;
  EXPECT_TRUE(ReadDibLayout(picture->dib(), picture->dibSize(), &layout));
  return DibPixelAt(layout, DibRowFromTop(picture->dib(), layout, y), x);
}

TEST(NewPicture, TakesItsSizeResolutionAndTableFromTheDib) {
  RIMAGE* picture = RIMAGE::create("File\\BMP");
  std::size_t size = 0;
  std::uint8_t* block = CornerDib(&size);
  picture->setDibBlock(block, size);
  EXPECT_EQ(picture->kind(), kImageNew);
  EXPECT_EQ(picture->width(), 3);
  EXPECT_EQ(picture->height(), 2);
  EXPECT_EQ(picture->resolutionX(), 288);  // 72 dpi
  EXPECT_EQ(picture->resolutionY(), 576);
  // CornerDib leaves this field 0; taking the DIB filled in 1 << 1 = 2.
  EXPECT_EQ(DibU32(picture->dib() + kDibColoursUsedAt), 2u);
  int width = 0, across = 0;
  // Null is accepted for a value the caller does not want.
  picture->getSourceSize(&width, nullptr);
  picture->getSourceResolution(&across, nullptr);
  EXPECT_EQ(width, 3);
  EXPECT_EQ(across, 288);
  picture->release();
}

TEST(NewPicture, RotationTurnsTheDibByTheDifferenceAndReportsOnlyChanges) {
  RIMAGE* picture = RIMAGE::create("");
  std::size_t size = 0;
  std::uint8_t* block = CornerDib(&size);
  picture->setDibBlock(block, size);
  EXPECT_EQ(picture->setRotation(-90), 1);  // clockwise
  EXPECT_EQ(picture->getRotation(), 270);
  EXPECT_EQ(picture->width(), 2);
  EXPECT_EQ(picture->height(), 3);
  // The stored 5670 down, 576 in quarter dots per inch, now runs across.
  EXPECT_EQ(picture->resolutionX(), 576);
  EXPECT_EQ(PixelAt(picture, 1, 2), 1u);  // the top-right corner went bottom-right
  // -90 was stored as 270, so asking for 270 is no change.
  EXPECT_EQ(picture->setRotation(270), 0);
  const std::vector<std::uint8_t> before(picture->dib(), picture->dib() + picture->dibSize());
  // Not a multiple of 90, so it is refused before a byte moves; the copy taken above proves it.
  EXPECT_EQ(picture->setRotation(45), 0);
  EXPECT_EQ(std::vector<std::uint8_t>(picture->dib(), picture->dib() + picture->dibSize()), before);
  EXPECT_EQ(picture->getRotation(), 270);
  // From 270 to 90 is a half turn, in place.
  const std::uint8_t* turned = picture->dib();
  EXPECT_EQ(picture->setRotation(90), 1);
  EXPECT_EQ(picture->dib(), turned);
  EXPECT_EQ(picture->width(), 2);
  // In a 2 x 3 picture the half turn sends (1, 2) to (1 - 1, 2 - 2) = (0, 0).
  EXPECT_EQ(PixelAt(picture, 0, 0), 1u);
  // From 90 to 0 the difference is -90, another clockwise quarter, which brings back the original
  // 3 x 2 picture.
  EXPECT_EQ(picture->setRotation(0), 1);
  EXPECT_EQ(picture->width(), 3);
  EXPECT_EQ(PixelAt(picture, 2, 0), 1u);
  picture->release();
}

TEST(NewPicture, StoredPicturesAndPicturesWithoutDibDoNotTurn) {
  RIMAGE* stored = RIMAGE::create("");
  // No DIB was handed over, so there is nothing to turn and the angle stays 0.
  EXPECT_EQ(stored->setRotation(90), 0);
  EXPECT_EQ(stored->getRotation(), 0);
  stored->release();
  RIMAGE* fromGlobal = RIMAGE::create("");
  std::size_t size = 0;
  std::uint8_t* bytes = CornerDib(&size);
  fromGlobal->setDib(GlobalFromBytes(bytes, size));
  // The turn below still works after this, so the global memory must hold its own copy of the
  // bytes.
  FreeLargeBlock(&bytes);
  EXPECT_EQ(fromGlobal->setRotation(180), 1);
  // In a 3 x 2 picture the half turn sends (2, 0) to (2 - 2, 1 - 0) = (0, 1).
  EXPECT_EQ(PixelAt(fromGlobal, 0, 1), 1u);
  fromGlobal->release();
}

}  // namespace
}  // namespace norvane
