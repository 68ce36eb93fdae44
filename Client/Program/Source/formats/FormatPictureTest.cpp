/*
 * Feeds the picture holder hand-built bytes and checks what it keeps, draws and writes back. Small
 * helpers build packed bitmaps and 'G' blocks from header fields, so a case can be made wrong in
 * one chosen way. The bytes then go through setData, setBitmap or CreateOldBitmap, and the results
 * are read back as blocks, as clipboard formats or as pixels of a layout drawn on a test device.
 * The tests that make pictures end by expecting no live tracked handles, so each picture must be
 * released before that check.
 */
#include "Client/Program/Source/formats/FormatPicture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Client/Program/Source/formats/DrawingSurface.h"
#include "Client/Program/Source/formats/FaceTestSupport.h"
#include "Client/Program/Source/formats/Format.h"
#include "Client/Program/Source/formats/FormatFile.h"
#include "Client/Program/Source/formats/FormatsTestSupport.h"
#include "Client/Program/Source/formats/RecordFace.h"
#include "Client/Program/Source/services/localfiles/HandleTracker.h"
#include "Platform/ui/Clipboard.h"
#include "Platform/ui/TestDevices.h"

namespace norvane {
namespace {

using FormatPictureTest = formats_test::DrawingTest;

// A packed DIB of the header fields, with the bytes its rows need (less
// `missing`).
std::vector<uint8_t> packedDib(uint32_t headerSize, int32_t width, int32_t height, uint16_t planes,
                               uint16_t bits, size_t missing = 0) {
  // Rows are padded to four bytes: 3 pixels of 24 bits are 72 bits, (72 + 31) / 32 * 4 = 12 bytes.
  // A width of zero or less counts as 1, so the block still has row bytes and only the header
  // field is at fault.
  const size_t stride = (static_cast<size_t>(width > 0 ? width : 1) * bits + 31) / 32 * 4;
  // Depths up to 8 bits carry a table of 4-byte entries, 256 of them (1024 bytes) at 8 bits;
  // deeper bitmaps have none.
  const size_t colours = bits <= 8 ? (size_t{1} << bits) : 0;
  const size_t rows = height > 0 ? static_cast<size_t>(height) : 1;
  // At least 16 bytes stand for the header because the field writes below reach byte 16 even when
  // the stated size is 12. The missing bytes come off the end of the rows: 3 x 2 at 24 bits needs
  // 40 + 24 = 64 bytes, and one missing leaves 63.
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
  // The copy is taken while the block is locked. Callers compare whole vectors, so they rely on
  // GlobalSize giving the exact length the block was made with.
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
    // The picture takes the block over, so the test does not free it; the final release does.
    picture->setData(GlobalFromBytes(c.dib.data(), c.dib.size()));
    ASSERT_NE(picture->packedDib(), nullptr) << c.edge;
    const std::vector<uint8_t> drawn = blockBytes(picture->packedDib());
    if (c.kept) {
      EXPECT_EQ(drawn, c.dib) << c.edge;
    } else {
      EXPECT_EQ(drawn, std::vector<uint8_t>(PlaceholderDib(), PlaceholderDib() + 44)) << c.edge;
    }
    EXPECT_TRUE(picture->isDeviceIndependent()) << c.edge;
    // The stored flag starts out true in a new holder, so this holds only because taking a packed
    // bitmap clears it.
    EXPECT_FALSE(picture->isStoredPicture()) << c.edge;
    EXPECT_EQ(picture->rawData(), nullptr) << c.edge;
    FormatPicture::release(picture);
  }
  // This also covers the refused blocks, which must be released when the placeholder takes their
  // place.
  EXPECT_EQ(ThingLiveCount(), 0u) << "every block went back through the tracker";
  EXPECT_TRUE(IsInvalidDibHeader(nullptr, 0));
  // The placeholder has to pass the same check as the bitmaps it replaces.
  EXPECT_EQ(CheckCodableDib(PlaceholderDib(), 44), 0);
}

TEST_F(FormatPictureTest, AStoredPictureKeepsItsBytesDrawsNothingAndIsWrittenBackUnchanged) {
  std::vector<uint8_t> stored(PictureMarker(), PictureMarker() + kPictureMarkerSize);
  for (uint8_t b : {1, 2, 3, 4, 5}) stored.push_back(b);
  FormatPicture* picture = FormatPicture::create();
  // The block is 44 marker bytes and five more, 49 in all; the marker alone decides that it is
  // taken as a stored picture.
  picture->setData(GlobalFromBytes(stored.data(), stored.size()));
  EXPECT_TRUE(picture->isStoredPicture());
  EXPECT_EQ(picture->packedDib(), nullptr);
  EXPECT_FALSE(picture->copyToClipboard());

  // A null target only sizes the block: 5 header bytes and the 49 stored ones make 54. The second
  // call writes into a buffer of that length and must report the same number.
  const size_t length = picture->writeBlock(nullptr);
  ASSERT_EQ(length, 5 + stored.size());
  std::vector<uint8_t> block(length);
  EXPECT_EQ(picture->writeBlock(block.data()), length);
  EXPECT_EQ(block[0], 'g');
  // The length field counts its own header. Its low byte is enough to compare, since 54 fits in
  // one byte.
  EXPECT_EQ(block[1], length);
  EXPECT_TRUE(std::equal(stored.begin(), stored.end(), block.begin() + 5));

  FormatPicture* copy = FormatPicture::copy(*picture);
  EXPECT_TRUE(copy->isStoredPicture());
  // The copy has to carry the raw data itself, because there is no packed bitmap it could be made
  // from again.
  EXPECT_EQ(blockBytes(copy->rawData()), stored);
  FormatPicture::release(copy);
  FormatPicture::release(picture);
  EXPECT_EQ(ThingLiveCount(), 0u);
}

TEST_F(FormatPictureTest, APlainBitmapIsWrittenAsItsDescriptionAndBits) {
  const uint8_t bits[] = {0xFF, 0x00, 0x80, 0x00};  // 2 rows of 9 pixels, word-padded
  FormatPicture* picture = FormatPicture::create();
  // Nine pixels of one bit take two bytes a row after word padding, so two rows give the four
  // bytes above and the block comes to 5 + 24 + 4 = 33 bytes.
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
  // The clipboard has not been emptied since the copy, so what was put there must not count as a
  // live tracked handle.
  EXPECT_EQ(ThingLiveCount(), 0u);
}

// A 'G' block of a 3 x 2 bitmap of the depth, rows as given.
std::vector<uint8_t> OldBitmapBlock(uint16_t bitsPixel, const std::vector<uint8_t>& rows) {
  // Rows of a plain bitmap are padded to two bytes, not four as in a packed DIB: three pixels take
  // (12 + 15) / 16 * 2 = 2 bytes at 4 bits and 4 bytes at 8 bits.
  const uint32_t widthBytes = (3u * bitsPixel + 15) / 16 * 2;
  std::vector<uint8_t> block(5 + 24, 0);
  block[0] = 'G';
  auto put32 = [&](size_t at, uint32_t v) { std::memcpy(block.data() + at, &v, 4); };
  // The length covers header, description and rows, so 5 + 24 + 4 = 33 for the 4-bit case.
  put32(1, static_cast<uint32_t>(5 + 24 + rows.size()));
  put32(5 + 4, 3);
  put32(5 + 8, 2);
  put32(5 + 12, widthBytes);
  block[5 + 16] = 1;
  block[5 + 18] = static_cast<uint8_t>(bitsPixel);
  block.insert(block.end(), rows.begin(), rows.end());
  return block;
}

// The pixels a layout of one 'B' item of three by two cells of 10 pixels
// draws with the block as its picture.
std::vector<ColorRef> DrawnThroughALayout(const std::vector<uint8_t>& block) {
  formats_test::LayoutWriter writer(3, 2);
  writer.box(format_blob::kBitmapItemTag, 0, 0, 3, 2);
  std::vector<uint8_t> blob = writer.blob();
  blob.insert(blob.end(), block.begin(), block.end());
  formats::FormatFile* file = formats::FormatFile::create();
  formats::Format* layout = formats::Format::create(file, u"Bitmap");
  std::vector<ColorRef> pixels;
  // EXPECT is used because an ASSERT returns without a value and cannot stand in a function that
  // returns the pixels.
  EXPECT_EQ(formats::ReadFormatBlob(layout, blob.data(), blob.size()), kStatusOk);
  const DcHandle dc = CreateFixedMetricDc(30, 20, 96, 24);
  DrawingSurface surface;
  surface.init(dc);
  formats::DrawBitmapItem(&surface, layout->items()[0], 10, 10, nullptr, 0, 2, false);
  // Each of the six bitmap pixels fills one cell of 10 x 10, so the samples are taken at cell
  // centres, x 5, 15, 25 and y 5, 15, away from the edges.
  for (int y = 5; y < 20; y += 10)
    for (int x = 5; x < 30; x += 10) pixels.push_back(GetPixel(dc, x, y));
  DeleteDC(dc);
  formats::Format::release(layout);
  formats::FormatFile::release(file);
  return pixels;
}

TEST_F(FormatPictureTest, FourAndEightBitPlainBitmapsDrawTheirColoursAndSurviveAWrite) {
  const struct {
    uint16_t bitsPixel;
    std::vector<uint8_t> rows;
    std::vector<int> indexes;  // of the six pixels, row by row
  } rows[] = {
      {4, {0x1F, 0x90, 0x4C, 0x00}, {1, 15, 9, 4, 12, 0}},
      {8, {10, 245, 255, 0, 3, 100, 200, 0}, {10, 245, 255, 3, 100, 200}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.bitsPixel);
    int count = 0;
    const ColorRef* table = DeviceColourTable(row.bitsPixel, &count);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(count, 1 << row.bitsPixel);
    std::vector<ColorRef> wanted;
    for (int index : row.indexes) wanted.push_back(table[index]);
    const std::vector<uint8_t> block = OldBitmapBlock(row.bitsPixel, row.rows);
    EXPECT_EQ(DrawnThroughALayout(block), wanted) << "the face draws the table's colours";

    FormatPicture* picture = FormatPicture::create();
    picture->setBitmap(CreateOldBitmap(block.data() + 5, block.size() - 5));
    ASSERT_NE(picture->bitmap(), 0u);
    std::vector<uint8_t> written(picture->writeBlock(nullptr));
    picture->writeBlock(written.data());
    // The indexes and depth must be kept as they came, although the bitmap is drawn in the table's
    // colours.
    EXPECT_EQ(written, block) << "written back byte for byte";
    EXPECT_EQ(DrawnThroughALayout(written), wanted);
    FormatPicture::release(picture);
  }
  // The count may be null here, where the depth has no table.
  EXPECT_EQ(DeviceColourTable(16, nullptr), nullptr);
  EXPECT_EQ(ThingLiveCount(), 0u);
}

TEST_F(FormatPictureTest, OldBitmapsThatCannotBeMade) {
  const std::vector<uint8_t> good = OldBitmapBlock(8, std::vector<uint8_t>(8, 1));
  const struct {
    const char* name;
    size_t at;
    uint8_t value;
    size_t cut;
  } rows[] = {
      {"16 bits per pixel", 5 + 18, 16, 0},
      {"two planes", 5 + 16, 2, 0},
      {"rows of another width than the depth's", 5 + 12, 8, 0},
      {"no width", 5 + 4, 0, 0},
      {"too few bits", 0, 0, 1},
  };
  // Each row spoils the good block in one place: a byte at the given offset, or the length by the
  // cut. Offset 0 means no byte is changed. The good block has two rows of 4 bytes, so the row
  // width of 8 contradicts three pixels of 8 bits.
  for (const auto& row : rows) {
    std::vector<uint8_t> block = good;
    if (row.at != 0) block[row.at] = row.value;
    block.resize(block.size() - row.cut);
    EXPECT_EQ(CreateOldBitmap(block.data() + 5, block.size() - 5), 0u) << row.name;
  }
  EXPECT_EQ(CreateOldBitmap(good.data() + 5, 23), 0u) << "description cut short";
}

}  // namespace
}  // namespace norvane
