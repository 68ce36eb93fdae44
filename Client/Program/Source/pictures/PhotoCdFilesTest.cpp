/*
 * These tests check Photo CD recognition on a made-up block of bytes, and reading on a real file
 * written by ImageMagick's convert. The real file goes in once by name and once from memory, and
 * both ways must give the same single picture. A shortened copy then shows what happens when the
 * signature is good but the image data is not.
 */
#include "Client/Program/Source/pictures/PhotoCdFiles.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Client/Program/Source/pictures/PictureTestSupport.h"
#include "Client/Program/Source/pictures/RImage.h"
#include "Platform/testing/TestEnvironment.h"

namespace norvane {
namespace {

using picturetest::CollectedPictures;
using picturetest::PictureBits;

// A Photo CD file written now by ImageMagick's convert from a 64 x 48
// picture (imagemagick-6.q16); the kit's base resolution is 768 x 512.
std::string MakePhotoCd(const std::string& folder) {
  const std::string ppm = folder + "/x.ppm";
  const std::string pcd = folder + "/x.pcd";
  {
    std::ofstream out(ppm, std::ios::binary);
    out << "P6\n64 48\n255\n";
    // Red rises from 0 to 252 along each row of 64 pixels, while green and blue stay the same.
    for (int i = 0; i < 64 * 48; ++i) out << static_cast<char>(i % 64 * 4) << '\x80' << '\x40';
  }
  const std::string command = "convert '" + ppm + "' '" + pcd + "'";
  EXPECT_EQ(std::system(command.c_str()), 0)
      << "convert failed: install imagemagick-6.q16 to make the fixtures";
  return pcd;
}

std::vector<std::uint8_t> PhotoCdBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(PhotoCdFiles, RecognisesTheSignatureFromVersionFiveOn) {
  std::vector<std::uint8_t> file(4096, 0);
  std::copy_n("PCD_IPI", 7, file.begin() + 2048);
  // The version is high * 256 + low: {0, 4} is just below the limit of 5, and {1, 0} is 256 and
  // passes although its low byte is 0.
  struct Case {
    std::uint8_t high;
    std::uint8_t low;
    std::size_t size;
    int answer;
  } cases[] = {
      {0, 5, 4096, kImageNeedsFile},     {0, 4, 4096, kImageNotRecognised},
      {1, 0, 4096, kImageNeedsFile},     {0, 0, 4096, kImageNotRecognised},
      {0, 5, 2056, kImageNotRecognised},  // the version cut off
  };
  PhotoCdFileHandler handler;
  for (const Case& c : cases) {
    file[2055] = c.high;
    file[2056] = c.low;
    EXPECT_EQ(handler.detect(file.data(), c.size), c.answer) << int{c.high} << " " << int{c.low};
  }
  // The last case left version 5 in the bytes, so only the changed letter can cause the refusal;
  // the signature's case counts.
  file[2048] = 'p';
  EXPECT_EQ(handler.detect(file.data(), file.size()), kImageNotRecognised);
}

TEST(PhotoCdFiles, AFileGivesOnePhotographAtTheBaseResolution) {
  const std::string folder = testing_env::makeTempFolder("pcd");
  const std::string pcd = MakePhotoCd(folder);
  const std::vector<std::uint8_t> bytes = PhotoCdBytes(pcd);
  // 2057 bytes are the least detect accepts, so a shorter fixture would fail for the wrong reason.
  ASSERT_GT(bytes.size(), 2057u);
  for (const bool fromMemory : {false, true}) {
    CollectedPictures sink;
    const HRESULT result =
        fromMemory ? OpenImageFromMemory(bytes.data(), bytes.size(), "dropped.pcd", &sink, false)
                   : ReadImageFile(pcd.c_str(), &sink);
    EXPECT_EQ(result, S_OK);
    ASSERT_EQ(sink.pictures.size(), 1u) << fromMemory;
    const RIMAGE* picture = sink.pictures[0];
    EXPECT_STREQ(picture->sourceName(), "File\\PhotoCD");
    EXPECT_EQ(picture->imageClass(), 3);
    EXPECT_EQ(picture->width(), 768);
    EXPECT_EQ(picture->height(), 512);
    EXPECT_EQ(PictureBits(picture), 24u);
  }
  // Damaged image data behind a good signature gives no picture.
  std::vector<std::uint8_t> damaged(bytes.begin(), bytes.begin() + 4096);
  // The 4096 bytes kept still hold the signature and version, so detect accepts the file and the
  // failure comes later, in load.
  const std::string cut = folder + "/cut.pcd";
  std::ofstream(cut, std::ios::binary)
      .write(reinterpret_cast<const char*>(damaged.data()),
             static_cast<std::streamsize>(damaged.size()));
  CollectedPictures none;
  // load returns nothing, so a failed read shows only as an empty sink while the result stays
  // S_OK.
  EXPECT_EQ(ReadImageFile(cut.c_str(), &none), S_OK);
  EXPECT_TRUE(none.pictures.empty());
}

}  // namespace
}  // namespace norvane
