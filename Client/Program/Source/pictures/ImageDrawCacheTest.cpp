/*
 * Draws small serialized pictures into a 100 x 100 memory bitmap and then looks into the drawing
 * cache to see which entries the drawing left there. The cache is one object for the whole
 * process, so the fixture empties it before and after each test, and the decode and resample
 * counts are compared with their values at the start. Entries are looked up with Cached, which
 * leaves the order of use alone. Pixel checks rely on the test palette, whose entry i is (16i, 8i,
 * 255 - 16i).
 */
#include "Client/Program/Source/pictures/ImageDrawCache.h"

#include <gtest/gtest.h>

#include <vector>

#include "Client/Program/Source/pictures/PictureDrawing.h"
#include "Client/Program/Source/pictures/PictureTestSupport.h"
#include "Client/Program/Source/pictures/RImage.h"
#include "Platform/ui/Bitmaps.h"
#include "Platform/ui/UiTestSupport.h"

namespace norvane {
namespace {

using picturetest::Bytes;
using picturetest::Description;
using picturetest::Serialized;
using picturetest::SerializedPicture;

// The entry of the key, found without renewing its stamp.
const DrawCacheEntry* Cached(const RIMAGE* picture, int tile, int width = -1, int height = -1) {
  // ImageDrawCache::find would renew the stamp and so change which entry is evicted next. A
  // negative width or height matches any size; the depth is not compared.
  const ImageDrawCache& cache = ImageDrawCache::instance();
  for (int i = 0; i < ImageDrawCache::kEntries; ++i) {
    const DrawCacheEntry& e = cache.entry(i);
    if (e.picture == picture && e.tile == tile && (width < 0 || e.width == width) &&
        (height < 0 || e.height == height)) {
      return &e;
    }
  }
  return nullptr;
}

int EntriesOf(const RIMAGE* picture) {
  int count = 0;
  for (int i = 0; i < ImageDrawCache::kEntries; ++i) {
    count += ImageDrawCache::instance().entry(i).picture == picture ? 1 : 0;
  }
  return count;
}

// A picture of one tile of width x height, every pixel palette entry 2.
RIMAGE* OneTilePicture(int width, int height) {
  // Although all pixels are equal, they are written as a coded layer and not as a one-colour tile,
  // so drawing has a bitmap to decode and scale.
  const Bytes values(static_cast<std::size_t>(width) * height, 2);
  return SerializedPicture(Serialized(Description(width, height, 1, 1, width, height),
                                      {{0}, picturetest::TileData(picturetest::Layer(values))}));
}

class ImageDrawCacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ui_test::EnsureUiThread();
    // Entries left by an earlier test would upset the counts of used entries.
    ImageDrawCache::instance().clear();
    screen_ = CreateScreenDc();
    image_ = CreateCompatibleDC(screen_);
    // Made compatible with the screen and not with image_: a new memory DC holds a monochrome
    // bitmap, and a bitmap matched to it would lose the colours that GetPixel checks.
    bitmap_ = CreateCompatibleBitmap(screen_, 100, 100);
    old_ = SelectObject(image_, bitmap_);
  }
  void TearDown() override {
    ImageDrawCache::instance().clear();
    // The bitmap has to leave the DC first, since GDI does not delete a bitmap that is still
    // selected.
    SelectObject(image_, old_);
    DeleteObject(bitmap_);
    DeleteDC(image_);
    DeleteDC(screen_);
  }

  DcHandle screen_ = 0;
  DcHandle image_ = 0;
  GdiHandle bitmap_ = 0;
  GdiHandle old_ = 0;
};

TEST_F(ImageDrawCacheTest, DrawnTwiceAtTwiceItsSizeEachTileIsDecodedAndScaledOnce) {
  // 16 x 8 in 2 x 2 tiles of 8 x 4; tile 3 is one colour.
  std::vector<Bytes> entries = {{0}};
  for (int tile = 0; tile < 3; ++tile) {
    Bytes values;
    for (int i = 0; i < 32; ++i) values.push_back(static_cast<std::uint8_t>((tile + i) % 16));
    entries.push_back(picturetest::TileData(picturetest::Layer(values)));
  }
  entries.push_back({11});
  // The 24 x 12 cell is three tiles of 8 x 4 each way; the 16 x 8 picture takes two by two of
  // them.
  RIMAGE* picture = SerializedPicture(Serialized(Description(16, 8, 2, 2, 24, 12), entries));
  ASSERT_NE(picture, nullptr);
  ImageDrawCache& cache = ImageDrawCache::instance();
  const std::uint32_t decodes = cache.decodes();
  const std::uint32_t resamples = cache.resamples();
  for (int round = 0; round < 2; ++round) {
    // The first round decodes all 4 tiles and scales the 3 that have bitmaps. The second must find
    // everything in the cache, so the same totals are expected after both.
    EXPECT_TRUE(DrawPicture(picture, image_, Rect{0, 0, 32, 16}, -3, 0, 0));
    EXPECT_EQ(cache.decodes() - decodes, 4u) << round;
    EXPECT_EQ(cache.resamples() - resamples, 3u) << round;
  }
  EXPECT_NE(Cached(picture, 0, 8, 4), nullptr);
  EXPECT_NE(Cached(picture, 0, 16, 8), nullptr);
  // Three decoded tiles, their three scaled copies and one entry for the one-colour tile, which
  // needs no copy.
  EXPECT_EQ(EntriesOf(picture), 7);
  // Corner samples keep their colour: tile 0's top-left pixel is entry 0.
  EXPECT_EQ(GetPixel(image_, 0, 0), Rgb(0, 0, 255));
  EXPECT_EQ(GetPixel(image_, 31, 15), Rgb(16 * 11, 8 * 11, 255 - 16 * 11));  // the one colour
  // A picture that goes takes its entries with it.
  const void* gone = picture;
  picture->release();
  for (int i = 0; i < ImageDrawCache::kEntries; ++i) EXPECT_NE(cache.entry(i).picture, gone);
}

TEST_F(ImageDrawCacheTest, TheHundredAndFirstTileEvictsTheLeastRecentlyUsed) {
  // One column of 101 one-colour tiles of 1 x 1.
  std::vector<Bytes> entries = {{0}};
  for (int tile = 0; tile < 101; ++tile) entries.push_back({static_cast<std::uint8_t>(tile % 16)});
  RIMAGE* picture = SerializedPicture(Serialized(Description(1, 101, 1, 101, 1, 1), entries));
  ASSERT_NE(picture, nullptr);
  // Each one-colour tile takes a single entry, so 100 draws fill the cache exactly.
  for (int tile = 0; tile < 100; ++tile) {
    ASSERT_EQ(DrawTile(picture, image_, Rect{0, 0, 10, 10}, tile, -2, false), 0);
  }
  EXPECT_EQ(ImageDrawCache::instance().usedEntries(), 100);
  // Tile 0 used again: tile 1 is now the least recently used.
  EXPECT_EQ(DrawTile(picture, image_, Rect{0, 0, 20, 20}, 0, -2, false), 0);
  // The draw of tile 0 above hit its entry despite the new target size, because a one-colour entry
  // serves every size. With no slot free, tile 100 takes the place of tile 1.
  EXPECT_EQ(DrawTile(picture, image_, Rect{0, 0, 10, 10}, 100, -2, false), 0);
  EXPECT_EQ(ImageDrawCache::instance().usedEntries(), 100);
  EXPECT_NE(Cached(picture, 0), nullptr);
  EXPECT_EQ(Cached(picture, 1), nullptr);
  EXPECT_NE(Cached(picture, 2), nullptr);
  EXPECT_NE(Cached(picture, 100), nullptr);
  picture->release();
}

TEST_F(ImageDrawCacheTest, StampsStartAgainWhenTheCounterWouldPassItsLimit) {
  RIMAGE* picture = OneTilePicture(4, 4);
  ASSERT_NE(picture, nullptr);
  // One below the limit: the first draw gets the last stamp, 2147483647, and the second, which
  // finds the same entry, starts the count again at 1.
  ImageDrawCache::instance().setCounter(2147483646);
  ASSERT_EQ(DrawTile(picture, image_, Rect{0, 0, 4, 4}, 0, -2, true), 0);
  EXPECT_EQ(Cached(picture, 0)->stamp, 2147483647u);
  ASSERT_EQ(DrawTile(picture, image_, Rect{0, 0, 4, 4}, 0, -2, true), 0);
  EXPECT_EQ(Cached(picture, 0)->stamp, 1u);
  picture->release();
}

TEST_F(ImageDrawCacheTest, ALargeTargetIsCachedAtAHalvedSizeNeverBelowTheTilesOwn) {
  const struct {
    Rect target;
    Rect tile;
    Size cached;
  } cases[] = {
      {{0, 0, 4000, 4000}, {0, 0, 640, 400}, {2000, 2000}},
      {{0, 0, 4000, 4000}, {0, 0, 3000, 3000}, {3000, 3000}},
      {{0, 0, 32, 16}, {0, 0, 8, 4}, {32, 16}},
      {{0, 0, 4, 2}, {0, 0, 8, 4}, {8, 4}},
  };
  // Halving 4000 gives 2000, which is used for the 640 x 400 tile but is less than the 3000 x 3000
  // tile's own size, so that one stays at 3000. A target of 4 x 2 likewise keeps the 8 x 4 of its
  // tile.
  for (const auto& each : cases) {
    EXPECT_EQ(CachedTileSize(each.target, each.tile), each.cached)
        << each.target.right << " " << each.tile.right;
  }
  RIMAGE* picture = OneTilePicture(640, 400);
  ASSERT_NE(picture, nullptr);
  ASSERT_EQ(DrawTile(picture, image_, Rect{0, 0, 4000, 4000}, 0, -3, false), 0);
  // Two entries serve the one tile: the decoded bitmap at its own size and the copy at the halved
  // target size.
  EXPECT_NE(Cached(picture, 0, 640, 400), nullptr);
  EXPECT_NE(Cached(picture, 0, 2000, 2000), nullptr);
  EXPECT_EQ(GetPixel(image_, 50, 50), Rgb(32, 16, 255 - 32));  // palette entry 2
  picture->release();
}

TEST_F(ImageDrawCacheTest, AFieldMuchSmallerThanThePictureShowsThePreviewAlone) {
  // 2000 x 2000 in one tile, with a 200 x 200 preview of palette entry 5.
  ImageDescription d = Description(2000, 2000, 1, 1, 2000, 2000);
  // These two items give the preview's width and height, matching the 200 x 200 values serialized
  // below.
  d.values[image_item::kExtra1] = d.values[image_item::kExtra2] = 200;
  const Bytes preview(200 * 200, 5);
  RIMAGE* picture =
      SerializedPicture(Serialized(d, {picturetest::TileData(picturetest::Layer(preview))}));
  ASSERT_NE(picture, nullptr);
  // White is not the colour of palette entry 5, so a pixel that is no longer white shows that the
  // preview was really drawn.
  FillRect(image_, Rect{0, 0, 100, 100}, GetStockObject(kWhiteBrush));
  EXPECT_TRUE(DrawPictureInField(picture, image_, Rect{0, 0, 200, 200}, 0));
  EXPECT_NE(Cached(picture, -1), nullptr);
  EXPECT_EQ(Cached(picture, 0), nullptr);                   // the tile was never touched
  EXPECT_NE(GetPixel(image_, 50, 50), Rgb(255, 255, 255));  // the preview's pixels
  // Half the picture's size is too large for the preview.
  EXPECT_TRUE(DrawPictureInField(picture, image_, Rect{0, 0, 1000, 1000}, 0));
  EXPECT_NE(Cached(picture, 0), nullptr);
  picture->release();
}

}  // namespace
}  // namespace norvane
