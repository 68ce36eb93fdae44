/*
 * Codes synthetic pictures through RIMAGE::applyChanges and checks both the chosen form (format
 * flags, tile count, palette, preview) and the pixels that come back. PaletteDib and SmoothDib
 * make the sources, NewPicture wraps one, and DecodedRgb serializes the coded picture, builds a
 * second one from those bytes and flattens it to RGB for comparison with PictureRgb. Palette
 * pictures must come back exactly; JPEG tiles are held to a PSNR floor instead. The grid, the
 * output block and the context table are tested on their own first, without a picture.
 */
#include "Client/Program/Source/pictures/ImageCoding.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "Client/Program/Source/pictures/DibTestSupport.h"
#include "Client/Program/Source/pictures/JpegFiles.h"
#include "Client/Program/Source/pictures/PictureTestSupport.h"
#include "Client/Program/Source/pictures/RImage.h"
#include "Client/Program/Source/pictures/TileDecoder.h"

namespace norvane {
namespace {

using picturetest::Bytes;
using test::MakeTestDib;
using test::TestDib;

// A new picture holding a copy of the DIB.
RIMAGE* NewPicture(const TestDib& dib, int imageClass = 0) {
  // The caller releases the picture. Each test calls applyChanges itself, so options such as
  // setCompress can be set in between.
  RIMAGE* picture = RIMAGE::create("Paste");
  picture->setDib(GlobalFromBytes(dib.data(), dib.size()));
  picture->setImageClass(imageClass);
  return picture;
}

// The coded picture read back from its serialized form as red, green,
// blue bytes of every pixel, top row first.
Bytes DecodedRgb(RIMAGE* coded, int depth) {
  // Both calls get the same flag so that the buffer fits what is written. Decoding goes through a
  // second picture, so the pixels can come only from the serialized bytes.
  Bytes serialized(coded->headerBlobSize(true));
  std::uint8_t digest[RIMAGE::kDigestBytes];
  coded->writeHeaderBlob(digest, serialized.data(), true);
  RIMAGE* copy = picturetest::SerializedPicture(serialized);
  if (copy == nullptr) return {};
  const picturetest::DibView view = picturetest::ViewDib(copy->makeDib(depth));
  copy->release();
  Bytes rgb;
  for (int y = 0; y < view.height; ++y) {
    for (int x = 0; x < view.width; ++x) {
      const int v = view.at(x, y);
      if (view.bits == 24) {
        // DIB rows are stored bottom up: of 4 rows, the top one is stored row 3. Each pixel is
        // blue, green, red, hence the reversed reads.
        const std::size_t at = kDibInfoHeaderSize +
                               static_cast<std::size_t>(view.height - 1 - y) * view.stride +
                               3 * static_cast<std::size_t>(x);
        rgb.insert(rgb.end(), {view.bytes[at + 2], view.bytes[at + 1], view.bytes[at]});
      } else {
        const std::uint8_t* e = view.bytes.data() + kDibInfoHeaderSize + kDibEntrySize * v;
        rgb.insert(rgb.end(), {e[2], e[1], e[0]});
      }
    }
  }
  return rgb;
}

// An 8-bit (or 4-bit) DIB of `colours` distinct colours in bands and
// noise, with a uniform top part of `uniformRows` rows.
TestDib PaletteDib(int width, int height, int bits, int colours, int uniformRows = 0) {
  std::vector<std::uint32_t> table;
  for (int i = 0; i < colours; ++i) {
    // 37 is odd, so i * 37 modulo 256 repeats no value for up to 256 colours and the entries stay
    // distinct. Entry 1 is 0x255BF2.
    table.push_back(static_cast<std::uint32_t>(((i * 37) & 255) << 16 | ((i * 91) & 255) << 8 |
                                               ((255 - i * 13) & 255)));
  }
  TestDib dib = MakeTestDib(width, height, bits, static_cast<std::uint32_t>(colours), table);
  std::uint32_t seed = 12345;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      seed = seed * 1103515245 + 12345;
      // The bands step one colour every 7 columns and every 5 rows. About one pixel in 16, where
      // the seed's top 4 bits are zero, is moved on by up to 255 more before the modulo. The fixed
      // seed gives the same picture on every run. Uniform rows use value 3, so they need at least
      // 4 colours.
      int v = y < uniformRows
                  ? 3
                  : ((x / 7 + y / 5) + (seed >> 28 == 0 ? int(seed >> 20) : 0)) % colours;
      if (bits == 8) {
        dib.row(y)[x] = static_cast<std::uint8_t>(v);
      } else {
        std::uint8_t& b = dib.row(y)[x / 2];
        // Two pixels share a byte, the left one in the high nibble; the mask keeps the neighbour's
        // half.
        b = static_cast<std::uint8_t>(x % 2 == 0 ? (b & 0x0F) | v << 4 : (b & 0xF0) | v);
      }
    }
  }
  return dib;
}

TEST(TileGrid, FollowsPictureSizeAndScreen) {
  struct Case {
    int width, height, cellWidth, cellHeight, across, down;
  };
  // The strip of 600 x 100 is 60,000 bytes, within kStripBytes; 401 rows are one too many for a
  // single tile and split into 201 and 200. Past 640 columns the cell is the screen, cut in three
  // each way: 2000 / (1024 / 3) rounds up to 6 across and 1600 / 256 to 7 down.
  const Case cases[] = {
      {64, 64, 64, 64, 1, 1},     {640, 400, 640, 400, 1, 1},  {600, 1000, 600, 100, 1, 10},
      {100, 401, 100, 201, 1, 2}, {641, 100, 1024, 768, 2, 1}, {2000, 1600, 1024, 768, 6, 7},
  };
  for (const Case& c : cases) {
    int cw = 0, ch = 0, across = 0, down = 0;
    ChooseTileGrid(c.width, c.height, 1024, 768, &cw, &ch, &across, &down);
    EXPECT_EQ((std::vector<int>{cw, ch, across, down}),
              (std::vector<int>{c.cellWidth, c.cellHeight, c.across, c.down}))
        << c.width << " x " << c.height;
  }
}

// 70,000 does not fit 16 bits, so the 2-byte placeholder must become a 6-byte prefix: the marker
// and the 32-bit length. The block then holds 70,009 bytes.
TEST(TileOutputTest, LongFirstLayerTakesMarkerAndFullLength) {
  TileOutput output;
  ASSERT_TRUE(output.open());
  Bytes layer(70000);
  for (std::size_t i = 0; i < layer.size(); ++i) layer[i] = static_cast<std::uint8_t>(i * 7);
  const std::uint8_t placeholder[2] = {};
  ASSERT_EQ(output.append(placeholder, 2), 1);
  ASSERT_EQ(output.append(layer.data(), layer.size()), 1);
  // These bytes follow layer 1 and have to move up with it; the check for 9 after the layer shows
  // that they did.
  const std::uint8_t tail[3] = {9, 8, 7};
  ASSERT_EQ(output.append(tail, 3), 1);
  ASSERT_TRUE(PatchLayerLength(&output, layer.size()));
  std::uint32_t size = 0;
  HGLOBAL block = output.finish(&size);
  ASSERT_NE(block, nullptr);
  ASSERT_EQ(size, 6 + layer.size() + 3);
  const auto* b = static_cast<const std::uint8_t*>(GlobalLock(block));
  EXPECT_EQ(getLe16(b), 0xFFFF);
  EXPECT_EQ(getLe32(b + 2), layer.size());
  EXPECT_EQ(0, std::memcmp(b + 6, layer.data(), layer.size()));
  EXPECT_EQ(b[6 + layer.size()], 9);
  GlobalUnlock(block);
  GlobalFree(block);

  // A short one stays 16 bits in place.
  ASSERT_TRUE(output.open());
  ASSERT_EQ(output.append(placeholder, 2), 1);
  // 0xFFFE is the longest length that fits 16 bits without being read as the marker 0xFFFF.
  ASSERT_EQ(output.append(layer.data(), 0xFFFE), 1);
  ASSERT_TRUE(PatchLayerLength(&output, 0xFFFE));
  EXPECT_EQ(output.size(), 2u + 0xFFFE);
  EXPECT_EQ(getLe16(output.data()), 0xFFFE);
  output.discard();
  EXPECT_EQ(output.finish(&size), nullptr);
}

TEST(ContextTable, RanksFollowCountsAndKeepThePreviousValueFirst) {
  std::uint8_t cyclic[256];
  BuildContextTable(nullptr, cyclic);
  for (int c = 0; c < 16; ++c) {
    for (int k = 0; k < 16; ++k) ASSERT_EQ(cyclic[c * 16 + k], (c + k) % 16);
  }
  std::uint32_t counts[256] = {};
  counts[2 * 16 + 9] = 50;  // after 2: 9 most often, then 5, 2 itself rarer
  counts[2 * 16 + 5] = 20;
  // The largest count in the row goes to 2 itself, to show that it has no influence: rank 0 is the
  // previous value whatever the counts say.
  counts[2 * 16 + 2] = 100;
  counts[2 * 16 + 7] = 20;
  std::uint8_t table[256];
  BuildContextTable(counts, table);
  EXPECT_EQ(table[2 * 16 + 0], 2);
  EXPECT_EQ(table[2 * 16 + 1], 9);
  // Equal counts keep the cyclic order: 5 before 7.
  EXPECT_EQ(table[2 * 16 + 2], 5);
  EXPECT_EQ(table[2 * 16 + 3], 7);
  // From rank 4 on come the values never counted, in cyclic order from 2, so 3 is the first of
  // them.
  EXPECT_EQ(table[2 * 16 + 4], 3);
  std::uint8_t packed[128];
  PackContextTable(table, packed);
  // Row 2 starts at byte 2 * 16 / 2 = 16, with rank 0 in the low nibble: the byte is 0x92.
  EXPECT_EQ(packed[16], 2 | 9 << 4);
}

TEST(PictureCoding, SmallPicturesHaveNoPreview) {
  // The two sides lie on either side of kPreviewSide: a picture that already fits the preview box
  // gets no preview.
  for (int side : {64, 65}) {
    RIMAGE* picture = NewPicture(PaletteDib(side, side, 4, 16));
    ASSERT_EQ(picture->applyChanges(), 1);
    EXPECT_EQ(picture->previewSize() > 0, side > 64) << side;
    EXPECT_TRUE(picture->tilesBuilt());
    picture->release();
  }
}

TEST(PictureCoding, BiLevelPictureByCompressOption) {
  const std::uint32_t ink = 0x102030, paper = 0xF0E0D0;
  TestDib dib = MakeTestDib(100, 80, 1, 2, {ink, paper});
  for (int y = 0; y < 80; ++y) {
    for (int x = 0; x < 100; ++x) {
      // Squares of 10 pixels alternate between ink (bit 0) and paper (bit 1). The leftmost pixel
      // is the top bit, so x = 9 sets 0x40 in byte 1.
      if ((x / 10 + y / 10) % 2 != 0)
        dib.row(y)[x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
    }
  }
  RIMAGE* compressed = NewPicture(dib);
  compressed->setCompress(true);
  ASSERT_EQ(compressed->applyChanges(), 1);
  EXPECT_EQ(compressed->formatFlags(), 0x0D);
  EXPECT_EQ(compressed->paletteCount(), 16);
  EXPECT_EQ(compressed->palette()[0], (PaletteColour{0x10, 0x20, 0x30}));
  EXPECT_EQ(compressed->palette()[1], (PaletteColour{0xF0, 0xE0, 0xD0}));
  // Kept for the uncompressed picture below as well, since both are made from the same DIB and
  // must decode to the same pixels.
  const Bytes source = picturetest::PictureRgb(compressed);
  EXPECT_EQ(DecodedRgb(compressed, kDepth4), source);
  compressed->release();

  // A grey pair ramps to 4 entries.
  RIMAGE* grey = NewPicture(MakeTestDib(100, 80, 1, 2, {0x000000, 0xFFFFFF}));
  grey->setCompress(true);
  ASSERT_EQ(grey->applyChanges(), 1);
  EXPECT_EQ(grey->paletteCount(), 4);
  grey->release();

  RIMAGE* plain = NewPicture(dib);
  ASSERT_EQ(plain->applyChanges(), 1);
  EXPECT_EQ(plain->formatFlags(), 0x05);
  EXPECT_EQ(plain->paletteCount(), 256);
  // Counts the groups in use: two colours, each alone in its group, make 2.
  int groups = 0;
  for (int g = 0; g < 16; ++g) {
    EXPECT_LE(plain->groupSizes()[g], 1) << g;  // every rank 0
    groups += plain->groupSizes()[g] != 0;
  }
  EXPECT_EQ(groups, 2);
  EXPECT_EQ(DecodedRgb(plain, kDepth8), source);
  plain->release();
}

TEST(PictureCoding, PalettePicturesDecodeExactly) {
  struct Case {
    int width, height, bits, colours, uniformRows, flags, tiles;
  };
  // The 500 x 900 picture needs 8 strips: 7 would be 129 rows each, or 64,500 bytes, just over
  // kStripBytes, while 8 take 113 rows and 56,500 bytes.
  const Case cases[] = {
      {300, 200, 4, 16, 0, 0x0D, 1},      // one tile, half resolution first
      {301, 199, 4, 11, 0, 0x0D, 1},      // odd sides
      {600, 1000, 4, 16, 400, 0x0D, 10},  // strips, uniform ones among them
      {200, 150, 8, 120, 0, 0x05, 1},     // colour groups
      {500, 900, 8, 200, 300, 0x05, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << ", " << c.colours);
    RIMAGE* picture = NewPicture(PaletteDib(c.width, c.height, c.bits, c.colours, c.uniformRows));
    ASSERT_EQ(picture->applyChanges(), 1);
    EXPECT_EQ(picture->formatFlags(), c.flags);
    EXPECT_EQ(picture->tileCount(), c.tiles);
    if (c.uniformRows > 0) {
      // The uniform rows cover the whole first strip (100 of 400 rows, 113 of 300). A tile of one
      // colour has no data block, while the last strip, all bands and noise, must have one.
      EXPECT_EQ(picture->tile(0)->size, 0u);
      EXPECT_EQ(picture->tile(0)->data, nullptr);
      EXPECT_GT(picture->tile(c.tiles - 1)->size, 0u);
    }
    EXPECT_EQ(DecodedRgb(picture, c.flags == 0x05 ? kDepth8 : kDepth4),
              picturetest::PictureRgb(picture));
    picture->release();
  }
}

// Peak signal-to-noise ratio in decibels. Sizes that differ or empty input give 0, so a failed
// decode fails the caller's floor, and identical input gives 99 instead of dividing by zero. The
// floor of 30 used below means a mean squared error under about 65.
double Psnr(const Bytes& a, const Bytes& b) {
  if (a.size() != b.size() || a.empty()) return 0;
  double sum = 0;
  for (std::size_t i = 0; i < a.size(); ++i) sum += (a[i] - b[i]) * double(a[i] - b[i]);
  return sum == 0 ? 99 : 10 * std::log10(255.0 * 255.0 * a.size() / sum);
}

// Slow ramps in blue and green and a sine wave between 28 and 228 in red: content without hard
// edges, which JPEG keeps closely.
TestDib SmoothDib(int width, int height) {
  TestDib dib = MakeTestDib(width, height, 24, 0);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      std::uint8_t* p = dib.row(y) + 3 * x;
      p[0] = static_cast<std::uint8_t>(x * 255 / width);
      p[1] = static_cast<std::uint8_t>(y * 255 / height);
      p[2] = static_cast<std::uint8_t>(128 + 100 * std::sin((x + y) / 40.0));
    }
  }
  return dib;
}

// The widths fall on either side of kSingleTileWidth, so 300 gives one tile and 900 several. Both
// exceed the preview box and get a preview. Only the single tile is decoded and compared.
TEST(PictureCoding, PhotographsBecomeJpegTiles) {
  for (int width : {300, 900}) {
    RIMAGE* picture = NewPicture(SmoothDib(width, 250), 3);
    ASSERT_EQ(picture->applyChanges(), 1);
    EXPECT_EQ(picture->formatFlags(), kPictureJpegTiles);
    EXPECT_EQ(picture->tileCount() > 1, width > 640);
    EXPECT_GT(picture->previewSize(), 0u);
    if (picture->tileCount() == 1) {
      EXPECT_GT(Psnr(DecodedRgb(picture, kDepth24), picturetest::PictureRgb(picture)), 30.0);
    }
    picture->release();
  }
}

// While the size is unchanged the file's own bytes become the one tile, so the picture is not
// compressed a second time. A new width forces new coding.
TEST(PictureCoding, JpegFileKeepsItsBytesUnlessResized) {
  const TestDib source = SmoothDib(120, 90);
  ByteBuffer buffer;
  std::size_t length = 0;
  ASSERT_EQ(
      CompressJpegRegion(&buffer, &length, source.data(), source.size(), 0, 0, 120, 90, 75, 0, 0),
      1);
  const Bytes file(buffer.data(), buffer.data() + length);
  RIMAGE* picture = RIMAGE::create("File\\JPEG");
  ASSERT_EQ(picture->setJpegData(file.data(), file.size()), 1);
  ASSERT_EQ(picture->applyChanges(), 1);
  EXPECT_EQ(picture->formatFlags(), kPictureJpegTiles);
  ASSERT_EQ(picture->tileCount(), 1);
  const PictureTile* tile = picture->tile(0);
  ASSERT_EQ(tile->size, file.size());
  EXPECT_EQ(0, std::memcmp(GlobalLock(tile->data), file.data(), file.size()));
  GlobalUnlock(tile->data);

  picture->setNewSize(60);
  ASSERT_EQ(picture->applyChanges(), 1);
  EXPECT_EQ(picture->width(), 60);
  // A different length is enough to show that the tile no longer holds the file's bytes.
  EXPECT_NE(picture->tile(0)->size, file.size());
  picture->release();
}

TEST(PictureCoding, DibsThatFailTheChecksAreRefused) {
  // A 12-byte core header.
  Bytes core(12 + 6 + 4 * 4, 0);
  // The core header has 16-bit sides and 3-byte palette entries: 12 bytes of header, 6 for two
  // colours, then 4 rows padded to 4 bytes each.
  PutDibU32(core.data(), 12);
  PutDibU16(core.data() + 4, 4);
  PutDibU16(core.data() + 6, 4);
  PutDibU16(core.data() + 8, 1);
  PutDibU16(core.data() + 10, 1);
  // An info header whose rows are cut short.
  const TestDib whole = PaletteDib(100, 100, 8, 20);
  // A row of 100 pixels at 8 bits takes 100 bytes, so exactly one row is lacking.
  Bytes cut(whole.bytes.begin(), whole.bytes.end() - 100);
  TestDib planes = PaletteDib(10, 10, 8, 4);
  PutDibU16(planes.bytes.data() + kDibPlanesAt, 2);
  for (Bytes* bytes : {&core, &cut, &planes.bytes}) {
    RIMAGE* picture = RIMAGE::create("Paste");
    // The bytes go straight to encodeForStorage with their true length, which is how the shortened
    // rows can be noticed. A refusal returns 0 and leaves no tiles built.
    EXPECT_EQ(picture->encodeForStorage(bytes->data(), bytes->size()), 0);
    EXPECT_FALSE(picture->tilesBuilt());
    picture->release();
  }
}

}  // namespace
}  // namespace norvane
