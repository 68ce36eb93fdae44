/*
 * Checks the blob writer and the serialized reader against each other. Pictures are built from a
 * description and a list of entries, the preview first and then the tiles, and are written back
 * through BlobOf. The tests cover the sizes, the tile marks, what the digest depends on, and input
 * that is cut short or has a bad header.
 */
#include <gtest/gtest.h>

#include <vector>

#include "Client/Program/Source/pictures/PictureTestSupport.h"
#include "Client/Program/Source/pictures/RImage.h"

namespace norvane {
namespace {

using picturetest::Bytes;
using picturetest::Description;
using picturetest::Serialized;
using picturetest::SerializedPicture;

// The buffer is exactly the announced size, and the 0xEE filling shows up any checked byte that
// was never written.
Bytes BlobOf(RIMAGE* picture, bool withTiles, std::uint8_t digest[RIMAGE::kDigestBytes]) {
  Bytes blob(picture->headerBlobSize(withTiles), 0xEE);
  picture->writeHeaderBlob(digest, blob.data(), withTiles);
  return blob;
}

TEST(PictureBlob, SizesFollowTheItemsThePictureNeeds) {
  std::uint8_t digest[RIMAGE::kDigestBytes];
  RIMAGE* plain = SerializedPicture(Serialized(Description(40, 30, 1, 1, 40, 30), {{0}, {5}}));
  ASSERT_NE(plain, nullptr);
  // 97 bytes for the header item and 1 to close; a single tile has no item for tile states.
  EXPECT_EQ(BlobOf(plain, false, digest).size(), 98u);
  plain->release();

  ImageDescription layered = Description(200, 200, 2, 2, 300, 300, 4 | 1);
  layered.tableLength = 128;
  layered.hasPalette = true;
  RIMAGE* rich = SerializedPicture(Serialized(layered, {{0}, {1}, {2}, {3}, {4}}));
  ASSERT_NE(rich, nullptr);
  // Header 97, code table 133, palette 789, states of the four tiles 9, closing byte 1: 1029 in
  // all.
  EXPECT_EQ(rich->headerBlobSize(false), 97u + 133 + 789 + 9 + 1);
  const Bytes blob = BlobOf(rich, false, digest);
  EXPECT_EQ(blob.size(), 1029u);
  EXPECT_EQ(blob.back(), 0);
  rich->release();
}

TEST(PictureBlob, OneColourTilesOfTheTopIndicesAreMarkedAsData) {
  const Bytes data = {9, 9, 9};
  RIMAGE* picture =
      SerializedPicture(Serialized(Description(64, 32, 2, 1, 96, 32), {{0}, {254}, data}));
  ASSERT_NE(picture, nullptr);
  std::uint8_t digest[RIMAGE::kDigestBytes];
  const Bytes serialized = BlobOf(picture, true, digest);
  ImageDescription read;
  std::size_t end = 0;
  ASSERT_EQ(ReadImageDescription(serialized.data(), serialized.size(), &read, &end), kStatusOk);
  // Index 254 cannot serve as its own mark, so both tiles read 255 and only the entries tell them
  // apart.
  EXPECT_EQ(read.tileStates, (Bytes{255, 255}));
  // Preview (one colour: index 0), the tile of 254 as one byte, the data.
  EXPECT_EQ(Bytes(serialized.begin() + end, serialized.end()),
            (Bytes{1, 0, 0, 0, 0, 1, 0, 0, 0, 254, 3, 0, 0, 0, 9, 9, 9}));
  picture->release();
}

TEST(PictureBlob, EqualPixelsGiveEqualDigestsWhateverTheNameAndOtherPixelsDiffer) {
  const Bytes bytes = Serialized(Description(64, 32, 2, 1, 96, 32), {{0}, {3}, {1, 2, 3}});
  RIMAGE* first = SerializedPicture(bytes);
  RIMAGE* second = SerializedPicture(bytes);
  Bytes changed = bytes;
  // The last byte belongs to the second tile's data, so the third picture differs in pixels alone.
  changed.back() = 4;
  RIMAGE* third = SerializedPicture(changed);
  ASSERT_TRUE(first && second && third);
  first->setName("Hfirst");
  second->setName("Hsecond");
  std::uint8_t a[RIMAGE::kDigestBytes], b[RIMAGE::kDigestBytes], c[RIMAGE::kDigestBytes];
  BlobOf(first, false, a);
  // Written with its tiles, unlike the first, to show that the digest is the same for both forms.
  BlobOf(second, true, b);
  BlobOf(third, false, c);
  EXPECT_EQ(a[0], 'H');
  EXPECT_EQ(Bytes(a, a + 21), Bytes(b, b + 21));
  EXPECT_NE(Bytes(a, a + 21), Bytes(c, c + 21));
  first->release();
  second->release();
  third->release();
}

TEST(PictureBlob, ASerializedPictureCutShortKeepsWhatItHeldAndRefusesABadHeader) {
  RIMAGE* picture =
      SerializedPicture(Serialized(Description(64, 64, 2, 2, 96, 96), {{0}, {7}, {1, 2}, {8}}));
  ASSERT_NE(picture, nullptr);
  EXPECT_EQ(picture->kind(), kImageSerialized);
  EXPECT_EQ(picture->loadState(), kTilePresent);
  EXPECT_EQ(picture->tile(0)->colour, 7);
  EXPECT_EQ(picture->tile(1)->size, 2u);
  EXPECT_EQ(picture->tile(2)->colour, 8);
  EXPECT_EQ(picture->tile(3)->size, 0u);
  EXPECT_EQ(picture->tile(3)->colour, 0);
  EXPECT_EQ(picture->tile(3)->data, nullptr);
  picture->release();

  // A cell of no height, and a count that runs past the end of the bytes.
  EXPECT_EQ(SerializedPicture(Serialized(Description(64, 64, 2, 2, 96, 0), {{0}})), nullptr);
  Bytes cut = Serialized(Description(64, 64, 1, 1, 64, 64), {{0}, {1, 2, 3, 4}});
  // The tile's count still says 4 but only 2 bytes remain, so the entry is dropped whole.
  cut.resize(cut.size() - 2);
  RIMAGE* partial = SerializedPicture(cut);
  ASSERT_NE(partial, nullptr);
  EXPECT_EQ(partial->tile(0)->size, 0u);
  partial->release();
}

}  // namespace
}  // namespace norvane
