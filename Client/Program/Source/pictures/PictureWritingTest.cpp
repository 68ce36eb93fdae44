/*
 * These tests write small generated pictures to memory streams and disk files, then check the
 * leading bytes, the BMP header fields and the size found when the result is opened again.
 * Together they cover how a missing side is worked out, how flags and size choose between GIF,
 * JPEG and BMP, and what becomes of an existing file when a write is refused, succeeds or fails.
 * Expected values follow from the dimensions and colour tables of the generated DIBs.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Client/Program/Source/pictures/DibLayout.h"
#include "Client/Program/Source/pictures/DibTestSupport.h"
#include "Client/Program/Source/pictures/ImageFiles.h"
#include "Client/Program/Source/pictures/PictureTestSupport.h"
#include "Client/Program/Source/pictures/RImage.h"
#include "Platform/com/Stream.h"
#include "Platform/core/GlobalMemory.h"

namespace norvane {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The caller releases the picture, as each test does at its end.
RIMAGE* PictureOf(const test::TestDib& dib) {
  RIMAGE* picture = RIMAGE::create("File\\BMP");
  picture->setDib(GlobalFromBytes(dib.data(), dib.size()));
  return picture;
}

picturetest::StreamWrite WrittenToMemory(RIMAGE* picture, int flags, int width, int height) {
  return picturetest::WrittenToStream(
      [&](IStream* stream) { return picture->writeToStream(stream, flags, width, height, -1); });
}

TEST(PictureWriting, OneSideGivenKeepsTheProportionsOfTheBmpWritten) {
  RIMAGE* picture = PictureOf(test::MakeTestDib(600, 401, 24, 0));
  struct Case {
    int width, height, expectedWidth, expectedHeight;
  };
  // Height 401 at half width is 200.5, rounded to 201; height 201 gives (201 * 600 + 200) / 401 =
  // 301. The 7 x 9 case shows that two given sides are used as they are, even out of proportion.
  for (const Case c :
       {Case{300, 0, 300, 201}, Case{0, 201, 301, 201}, Case{0, 0, 600, 401}, Case{7, 9, 7, 9}}) {
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
    const picturetest::StreamWrite written = WrittenToMemory(picture, 1, c.width, c.height);
    ASSERT_EQ(written.result, S_OK);
    ASSERT_GT(written.bytes.size(), 54u);
    EXPECT_EQ(written.bytes[0], 'B');
    EXPECT_EQ(written.bytes[1], 'M');
    EXPECT_EQ(DibU32(written.bytes.data() + 2), written.bytes.size());
    // A 24-bit DIB has no colour table, so the pixels follow the 14-byte and 40-byte headers.
    EXPECT_EQ(DibU32(written.bytes.data() + 10), 54u);
    picturetest::CollectedPictures back;
    ASSERT_EQ(
        OpenImageFromMemory(written.bytes.data(), written.bytes.size(), "back.bmp", &back, false),
        S_OK);
    ASSERT_EQ(back.pictures.size(), 1u);
    EXPECT_EQ(back.pictures[0]->width(), c.expectedWidth);
    EXPECT_EQ(back.pictures[0]->height(), c.expectedHeight);
  }
  // The memory stream comes back rewound to the file's start, or not at all.
  IStream* stream = nullptr;
  ASSERT_EQ(picture->writeToMemoryStream(1, 300, 0, -1, &stream), S_OK);
  Bytes fromMemory;
  ASSERT_EQ(ReadStreamToEnd(stream, &fromMemory), S_OK);
  stream->Release();
  // Comparing whole files catches a stream left at its end, which would read as empty.
  EXPECT_EQ(fromMemory, WrittenToMemory(picture, 1, 300, 0).bytes);
  stream = nullptr;
  // The negative width is refused only after the memory stream has been made, so this takes the
  // path that releases it again.
  EXPECT_EQ(picture->writeToMemoryStream(1, -1, 0, -1, &stream), E_INVALIDARG);
  EXPECT_EQ(stream, nullptr);
  EXPECT_EQ(picture->writeToStream(nullptr, 1, 0, 0, -1), E_INVALIDARG);
  picture->release();
}

TEST(PictureWriting, CompressedFormatsFollowTheSizeAndFlags) {
  std::vector<std::uint32_t> table;
  // Sixteen greys from 0x000000 to 0xFFFFFF in equal steps.
  for (std::uint32_t i = 0; i < 16; ++i) table.push_back(i * 0x111111);
  test::TestDib dib = test::MakeTestDib(32, 24, 4, 16, table);
  for (int y = 0; y < 24; ++y) {
    // Multiplying by 0x11 puts the same 4-bit value in both halves of a byte, so 16 bytes fill the
    // 32 pixels of a row.
    for (int x = 0; x < 16; ++x) dib.row(y)[x] = static_cast<std::uint8_t>(((x + y) % 16) * 0x11);
  }
  RIMAGE* picture = PictureOf(dib);
  struct Case {
    int flags, width;
    std::string start;
    std::size_t bitsOffset;  // BMP files only
  };
  // Flags 9 join replace and compressed: GIF at the picture's own size, also when 32 is spelled
  // out, but JPEG at width 16. 0x11 asks for JPEG outright. Flags 1 keep the 16-entry table, 64
  // bytes ahead of the pixels; true colour (5) or a new size drops it.
  for (const Case& c :
       {Case{9, 0, "GIF87a", 0}, Case{9, 32, "GIF87a", 0}, Case{9, 16, "\xFF\xD8\xFF", 0},
        Case{0x11, 0, "\xFF\xD8\xFF", 0}, Case{1, 0, "BM", 14 + 40 + 64}, Case{5, 0, "BM", 14 + 40},
        Case{1, 16, "BM", 14 + 40}}) {
    SCOPED_TRACE(std::to_string(c.flags) + " at " + std::to_string(c.width));
    const picturetest::StreamWrite written = WrittenToMemory(picture, c.flags, c.width, 0);
    ASSERT_EQ(written.result, S_OK);
    ASSERT_GT(written.bytes.size(), c.start.size());
    EXPECT_EQ(std::string(written.bytes.begin(),
                          written.bytes.begin() + static_cast<std::ptrdiff_t>(c.start.size())),
              c.start);
    if (c.bitsOffset != 0) {
      EXPECT_EQ(DibU32(written.bytes.data() + 10), c.bitsOffset);
    }
    picturetest::CollectedPictures back;
    ASSERT_EQ(OpenImageFromMemory(written.bytes.data(), written.bytes.size(), "back", &back, false),
              S_OK);
    ASSERT_EQ(back.pictures.size(), 1u);
    EXPECT_EQ(back.pictures[0]->width(), c.width == 0 ? 32 : c.width);
  }
  picture->release();
}

// A file that cannot be opened reads as empty, so the tests check the size before they index the
// bytes.
Bytes WrittenFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(PictureWriting, FilesAreMadeAnewReplacedOnlyWhenAskedAndRemovedAfterAFailure) {
  RIMAGE* picture = PictureOf(test::MakeTestDib(6, 4, 24, 0));
  const std::string path = testing::TempDir() + "written-picture.bmp";
  ::unlink(path.c_str());
  ASSERT_EQ(picture->writeToFile(path.c_str(), 0, 0, 0, -1), S_OK);
  const Bytes first = WrittenFile(path);
  ASSERT_GT(first.size(), 54u);
  EXPECT_EQ(first[0], 'B');
  // Without bit 0 an existing file is refused and kept.
  EXPECT_EQ(picture->writeToFile(path.c_str(), 0, 3, 0, -1), hresultFrom(0x80070050u));
  // 0x80070050 is the HRESULT for a file that already exists. Equal bytes show that neither the
  // attempt to open it nor the clean-up after a failure touched the file.
  EXPECT_EQ(WrittenFile(path), first);
  // Width 3 tells the new file from the 6 pixels wide one it replaces.
  ASSERT_EQ(picture->writeToFile(path.c_str(), 1, 3, 0, -1), S_OK);
  picturetest::CollectedPictures back;
  ASSERT_EQ(ReadImageFile(path.c_str(), &back), S_OK);
  ASSERT_EQ(back.pictures.size(), 1u);
  EXPECT_EQ(back.pictures[0]->width(), 3);

  // A picture with nothing to write: the file it replaced is gone.
  RIMAGE* empty = RIMAGE::create("File\\BMP");
  // Replacing empties the old file before the write fails, and writeToFile then unlinks it.
  EXPECT_TRUE(FAILED(empty->writeToFile(path.c_str(), 1, 0, 0, -1)));
  EXPECT_NE(::access(path.c_str(), F_OK), 0);
  // The directory in this path does not exist, so opening fails with the HRESULT for a file not
  // found.
  EXPECT_EQ(picture->writeToFile((path + ".missing/x.bmp").c_str(), 1, 0, 0, -1),
            hresultFrom(0x80070002u));
  empty->release();
  picture->release();
}

TEST(PictureWriting, SavingWritesAWholePictureCompressedOrAsBmp) {
  std::vector<std::uint32_t> table;
  for (std::uint32_t i = 0; i < 16; ++i) table.push_back(i * 0x111111);
  RIMAGE* picture = PictureOf(test::MakeTestDib(8, 2, 4, 16, table));
  const std::string path = testing::TempDir() + "saved-picture";
  { std::ofstream(path) << "older"; }
  // A null picture is turned away before the path is used, so the older file is still there for
  // the next call to replace.
  EXPECT_EQ(SaveImageToFile(nullptr, path.c_str(), false), 0);
  // Saving over the older file works because SaveImageToFile sets the replace bit by itself.
  EXPECT_EQ(SaveImageToFile(picture, path.c_str(), true), 1);
  Bytes saved = WrittenFile(path);
  ASSERT_GT(saved.size(), 6u);
  EXPECT_EQ(std::string(saved.begin(), saved.begin() + 6), "GIF87a");
  EXPECT_EQ(SaveImageToFile(picture, path.c_str(), false), 1);
  saved = WrittenFile(path);
  ASSERT_GT(saved.size(), 2u);
  EXPECT_EQ(std::string(saved.begin(), saved.begin() + 2), "BM");
  EXPECT_EQ(SaveImageToFile(picture, (path + ".missing/x").c_str(), false), 0);
  ::unlink(path.c_str());
  picture->release();
}

}  // namespace
}  // namespace norvane
