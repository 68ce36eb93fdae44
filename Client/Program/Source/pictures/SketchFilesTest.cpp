/*
 * Builds small sketch databases in memory and checks what comes out of them. One builder lays out
 * a valid file of two chained lists, and the tests either vary the run-length code in it or
 * overwrite a single field. They cover the pixels and order of good pictures, the refusal of a
 * broken structure as a whole, and the partial result when only a sketch's code is bad.
 */
#include "Client/Program/Source/pictures/SketchFiles.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Client/Program/Source/pictures/DibLayout.h"
#include "Client/Program/Source/pictures/DibPixels.h"
#include "Client/Program/Source/pictures/PictureLzw.h"
#include "Client/Program/Source/pictures/PictureTestSupport.h"
#include "Client/Program/Source/pictures/RImage.h"

namespace norvane {
namespace {

void PutBig32(std::vector<std::uint8_t>& file, std::size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) file[at + i] = static_cast<std::uint8_t>(value >> (24 - 8 * i));
}
void PutBig16(std::vector<std::uint8_t>& file, std::size_t at, std::uint16_t value) {
  file[at] = static_cast<std::uint8_t>(value >> 8);
  file[at + 1] = static_cast<std::uint8_t>(value);
}

// A sketch database of two record lists of one record each: the first
// list at 72, the second at 200; records at 300 and 500.
struct SketchFile {
  // Each code may be at most 93 bytes long: the first then ends at 407 + 93 = 500, where the
  // second record starts, and the second at 607 + 93 = 700, the end of the file.
  std::vector<std::uint8_t> bytes = std::vector<std::uint8_t>(700, 0);
  SketchFile(const std::vector<std::uint8_t>& first, const std::vector<std::uint8_t>& second) {
    std::memcpy(bytes.data() + 60, "DataDIDB", 8);
    PutBig32(bytes, 72, 200);
    PutBig16(bytes, 76, 1);
    PutBig32(bytes, 78, 300);
    PutBig32(bytes, 200, 0);
    PutBig16(bytes, 204, 1);
    PutBig32(bytes, 206, 500);
    record(300, first);
    record(500, second);
  }
  void record(std::size_t at, const std::vector<std::uint8_t>& code) {
    // The reader finds the end at 26 plus this length: with four bytes of code at 300, 300 + 26 +
    // 85 = 411, which is 300 + 107 + 4.
    PutBig16(bytes, at + 8, static_cast<std::uint16_t>(81 + code.size()));
    std::memcpy(bytes.data() + at + 107, code.data(), code.size());
  }
};

// The first 24 pixels of the top row.
std::vector<int> TopPixels(const RIMAGE* picture) {
  DibLayout layout;
  // EXPECT, not ASSERT: a fatal assertion returns without a value, which a function returning a
  // vector cannot do.
  EXPECT_TRUE(ReadDibLayout(picture->dib(), picture->dibSize(), &layout));
  std::vector<int> pixels;
  for (int x = 0; x < 24; ++x) {
    pixels.push_back(
        static_cast<int>(DibPixelAt(layout, DibRowFromTop(picture->dib(), layout, 0), x)));
  }
  return pixels;
}

// Bit 7 comes first, as the leftmost pixel of a 1-bit row: AA gives 1, 0, 1, 0, 1, 0, 1, 0.
std::vector<int> Bits(std::initializer_list<std::uint8_t> bytes) {
  std::vector<int> bits;
  for (std::uint8_t b : bytes) {
    for (int i = 7; i >= 0; --i) bits.push_back(b >> i & 1);
  }
  return bits;
}

TEST(SketchFiles, BothRecordListsGivePicturesInFileOrder) {
  // Literal AA 55 then one black byte; two black bytes.
  SketchFile file({0xC1, 0xAA, 0x55, 0x80}, {0x81});
  picturetest::CollectedPictures sink;
  ASSERT_EQ(
      OpenImageFromMemory(file.bytes.data(), file.bytes.size(), "DiddleBugDB.pdb", &sink, false),
      S_OK);
  // Fatal, because both elements are indexed below.
  ASSERT_EQ(sink.pictures.size(), 2u);
  const RIMAGE* first = sink.pictures[0];
  EXPECT_STREQ(first->sourceName(), "File\\DiddleBug");
  EXPECT_EQ(first->width(), 160);
  EXPECT_EQ(first->height(), 160);
  EXPECT_EQ(first->resolutionX(), 288);
  EXPECT_EQ(TopPixels(first), Bits({0xAA, 0x55, 0xFF}));
  EXPECT_EQ(TopPixels(sink.pictures[1]), Bits({0xFF, 0xFF, 0x00}));  // nothing of the first
}

TEST(SketchFiles, ListsAndRecordsOutsideTheFileGiveNoPictureAtAll) {
  // Each case breaks one rule of the file of 700 bytes. Record offset 699 leaves no room for its
  // length field; length 400 ends at 500 + 26 + 400 = 926; length 80 ends at 606, one short of the
  // data at 607; 100 entries need 206 + 800 = 1,006 bytes. The first record has already been
  // collected when the check fails, so an empty sink shows that nothing is decoded early.
  struct Case {
    const char* name;
    std::size_t at;
    std::uint32_t value;
    bool wide;
  } cases[] = {
      {"second list loops back", 200, 72, true},
      {"second list before the first", 72, 60, true},
      {"record offset past the end", 206, 699, true},
      {"record length past the end", 508, 400, false},
      {"record length short of its data", 508, 80, false},
      {"more entries than the file holds", 204, 100, false},
  };
  for (const Case& c : cases) {
    SketchFile file({0x80}, {0x80});
    if (c.wide) {
      PutBig32(file.bytes, c.at, c.value);
    } else {
      PutBig16(file.bytes, c.at, static_cast<std::uint16_t>(c.value));
    }
    picturetest::CollectedPictures sink;
    EXPECT_EQ(ReadSketchFile(file.bytes.data(), file.bytes.size(), &sink), kPictureDecodeFailed)
        << c.name;
    EXPECT_TRUE(sink.pictures.empty()) << c.name;
  }
}

TEST(SketchFiles, ACodeThatOverrunsEndsTheReadingWithThePicturesBefore) {
  // Fifty of these runs fill the 3,200 bytes exactly, so it is the 51st that is refused.
  std::vector<std::uint8_t> tooLong(51, 0xBF);  // 51 x 64 = 3,264 bytes
  SketchFile file({0x80}, tooLong);
  picturetest::CollectedPictures sink;
  EXPECT_EQ(ReadSketchFile(file.bytes.data(), file.bytes.size(), &sink), 0);
  EXPECT_EQ(sink.pictures.size(), 1u);
  std::uint8_t rows[kSketchBytes];
  const std::uint8_t literal[] = {0xC3, 1, 2};  // four bytes asked, two given
  EXPECT_FALSE(DecodeSketch(literal, sizeof literal, rows));
  const std::uint8_t exact[] = {0x7F, 0x7F};  // 256 zero bytes
  EXPECT_TRUE(DecodeSketch(exact, sizeof exact, rows));
}

}  // namespace
}  // namespace norvane
