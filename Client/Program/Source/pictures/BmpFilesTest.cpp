/*
 * Builds small 8-bit BMP files byte by byte and checks what detection, reading and run-length
 * expansion make of them. BmpFile writes the headers, a grey table and the given pixel bytes; the
 * tests then either change single header fields and call detect, or pass the bytes to
 * OpenImageFromMemory and look at the pictures gathered in a sink. Rows turns a picture back into
 * palette indices from the top row down, although the DIB keeps its bottom row first.
 */
#include "Client/Program/Source/pictures/BmpFiles.h"

#include <gtest/gtest.h>

#include <vector>

#include "Client/Program/Source/pictures/DibLayout.h"
#include "Client/Program/Source/pictures/DibPixels.h"
#include "Client/Program/Source/pictures/PictureFromDib.h"
#include "Client/Program/Source/pictures/PictureTestSupport.h"
#include "Client/Program/Source/pictures/RImage.h"

namespace norvane {
namespace {

// A BMP file of an 8-bit picture with a 256-entry grey table: its info
// header says imageSize (the file holds the pixel bytes given).
std::vector<std::uint8_t> BmpFile(std::int32_t width, std::int32_t height,
                                  std::uint32_t compression, std::uint32_t imageSize,
                                  const std::vector<std::uint8_t>& pixels) {
  // 14 + 40 + 1024 bytes come before the pixels. The bits offset is taken from the vector's size,
  // so it has to be written before the pixels are appended.
  std::vector<std::uint8_t> file(kBmpFileHeaderSize + kDibInfoHeaderSize + 1024, 0);
  file[0] = 'B', file[1] = 'M';
  PutDibU32(file.data() + 10, static_cast<std::uint32_t>(file.size()));
  std::uint8_t* info = file.data() + kBmpFileHeaderSize;
  PutDibU32(info + kDibHeaderSizeAt, kDibInfoHeaderSize);
  PutDibU32(info + kDibWidthAt, static_cast<std::uint32_t>(width));
  // A negative height goes in as its two's complement, -2 as 0xFFFFFFFE, which marks a top-down
  // file.
  PutDibU32(info + kDibHeightAt, static_cast<std::uint32_t>(height));
  PutDibU16(info + kDibPlanesAt, 1);
  PutDibU16(info + kDibBitCountAt, 8);
  PutDibU32(info + kDibCompressionAt, compression);
  PutDibU32(info + kDibImageSizeAt, imageSize);
  PutDibU32(info + kDibXPixelsPerMetreAt, 2835);
  PutDibU32(info + kDibYPixelsPerMetreAt, 2835);
  // Entry i is grey level i; the fourth byte of an entry keeps its 0.
  for (int i = 0; i < 256; ++i) {
    for (int c = 0; c < 3; ++c) info[kDibInfoHeaderSize + 4 * i + c] = static_cast<std::uint8_t>(i);
  }
  // The insertion can move the vector's storage, so info must not be used after it.
  file.insert(file.end(), pixels.begin(), pixels.end());
  return file;
}

// The picture's pixels, rows from the top.
std::vector<std::vector<int>> Rows(const RIMAGE* picture) {
  DibLayout layout;
  EXPECT_TRUE(ReadDibLayout(picture->dib(), picture->dibSize(), &layout));
  std::vector<std::vector<int>> rows;
  for (std::int64_t y = 0; y < layout.height; ++y) {
    std::vector<int> row;
    for (std::int64_t x = 0; x < layout.width; ++x) {
      row.push_back(
          static_cast<int>(DibPixelAt(layout, DibRowFromTop(picture->dib(), layout, y), x)));
    }
    rows.push_back(row);
  }
  return rows;
}

TEST(BmpFiles, DetectsOnlyInfoHeadersOfKnownDepthAndCompression) {
  const std::vector<std::uint8_t> plain = BmpFile(2, 2, 0, 0, std::vector<std::uint8_t>(8, 0));
  BmpFileHandler handler;
  EXPECT_EQ(handler.detect(plain.data(), plain.size()), kImageFromMemory);
  // Each case overwrites one field of a file that detect accepts, so a refusal can be put down to
  // that field. The offset counts from the start of the file, hence the 14 added for info header
  // fields, and bytes is the field's width.
  struct Case {
    const char* name;
    std::size_t at;
    std::uint32_t value;
    int bytes;
  } cases[] = {
      {"not BM", 1, 'A', 1},
      {"reserved word", 6, 1, 2},
      {"core header", 14, 12, 4},
      {"bit fields", 14 + kDibCompressionAt, 3, 4},
      {"RLE4", 14 + kDibCompressionAt, 2, 4},
      {"2 bits", 14 + kDibBitCountAt, 2, 2},
  };
  for (const Case& c : cases) {
    std::vector<std::uint8_t> file = plain;
    if (c.bytes == 1) file[c.at] = static_cast<std::uint8_t>(c.value);
    if (c.bytes == 2) PutDibU16(file.data() + c.at, static_cast<std::uint16_t>(c.value));
    if (c.bytes == 4) PutDibU32(file.data() + c.at, c.value);
    EXPECT_EQ(handler.detect(file.data(), file.size()), kImageNotRecognised) << c.name;
  }
  EXPECT_EQ(handler.detect(plain.data(), 53), kImageNotRecognised);  // shorter than the headers
}

TEST(BmpFiles, AFileReadFromMemoryGivesOnePictureWithTheComputedImageSize) {
  // 3 x 2, rows of 4 bytes, bottom row first; image size 0 in the header.
  const std::vector<std::uint8_t> file = BmpFile(3, 2, 0, 0, {1, 2, 3, 0, 4, 5, 6, 0});
  picturetest::CollectedPictures sink;
  ASSERT_EQ(OpenImageFromMemory(file.data(), file.size(), "scan.bmp", &sink, false), S_OK);
  ASSERT_EQ(sink.pictures.size(), 1u);
  const RIMAGE* picture = sink.pictures[0];
  EXPECT_STREQ(picture->sourceName(), "File\\BMP");
  EXPECT_EQ(picture->width(), 3);
  // 2835 pixels per metre come to 72 per inch; the expected 288 is four times that.
  EXPECT_EQ(picture->resolutionX(), 288);
  EXPECT_EQ(Rows(picture), (std::vector<std::vector<int>>{{4, 5, 6}, {1, 2, 3}}));
  EXPECT_EQ(DibU32(picture->dib() + kDibImageSizeAt), 8u);
  // With one byte gone only 7 of the 8 image bytes are left, and the read must give null, not a
  // short picture.
  std::vector<std::uint8_t> cut = file;
  cut.pop_back();
  EXPECT_EQ(ReadBmpDib(cut.data(), cut.size()), nullptr);
}

TEST(BmpFiles, ATopDownFileIsReadIntoBottomUpRows) {
  const std::vector<std::uint8_t> file = BmpFile(3, -2, 0, 0, {1, 2, 3, 0, 4, 5, 6, 0});
  picturetest::CollectedPictures sink;
  ASSERT_EQ(OpenImageFromMemory(file.data(), file.size(), "top.bmp", &sink, true), S_OK);
  ASSERT_EQ(sink.pictures.size(), 1u);
  EXPECT_EQ(sink.pictures[0]->height(), 2);
  EXPECT_EQ(Rows(sink.pictures[0]), (std::vector<std::vector<int>>{{1, 2, 3}, {4, 5, 6}}));
}

TEST(BmpFiles, RleEightBecomesPlainAndAMoveLeavesIndexZeroInThePixelsItSkips) {
  // Two 5s, a move of 1 right and 1 up, one 7, a literal run of 3 that is
  // padded, end of picture.
  const std::vector<std::uint8_t> rle = {2, 5, 0, 2, 1, 1, 1, 7, 0, 0, 0, 3, 8, 9, 10, 0, 0, 1};
  // Traced from the bottom row: 5 5 leaves x at 2, the move goes to x 3 in the middle row, 7 lands
  // there, 0 0 ends that row, and 8 9 10 starts the top row, with a 0 byte to make the run even.
  const std::vector<std::uint8_t> file =
      BmpFile(4, 3, 1, static_cast<std::uint32_t>(rle.size()), rle);
  picturetest::CollectedPictures sink;
  ASSERT_EQ(OpenImageFromMemory(file.data(), file.size(), "rle.bmp", &sink, false), S_OK);
  ASSERT_EQ(sink.pictures.size(), 1u);
  EXPECT_EQ(DibU32(sink.pictures[0]->dib() + kDibCompressionAt), kDibUncompressed);
  EXPECT_EQ(Rows(sink.pictures[0]),
            (std::vector<std::vector<int>>{{8, 9, 10, 0}, {0, 0, 0, 7}, {5, 5, 0, 0}}));
}

TEST(BmpFiles, AnRleFileWhosePlainPictureWouldPassTheBudgetIsRefusedBeforeAllocating) {
  const std::vector<std::uint8_t> rle = {0, 1};
  // An 8-bit plain picture of these sides would take 10^12 bytes, while the file's own image is 2
  // bytes, an immediate end of picture.
  const std::vector<std::uint8_t> file = BmpFile(1000000, 1000000, 1, 2, rle);
  HGLOBAL dib = ReadBmpDib(file.data(), file.size());
  ASSERT_NE(dib, nullptr);  // the coded bytes are small
  EXPECT_EQ(ExpandRleDib(dib), nullptr);
  picturetest::CollectedPictures sink;
  // The open still reports S_OK; the refusal shows only in the empty sink.
  EXPECT_EQ(OpenImageFromMemory(file.data(), file.size(), "bomb.bmp", &sink, false), S_OK);
  EXPECT_TRUE(sink.pictures.empty());
}

}  // namespace
}  // namespace norvane
