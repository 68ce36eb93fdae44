/*
 * Checks JPEG decoding, EXIF orientation, density, compression and stream writing, partly against
 * what ImageMagick makes of the same bytes. The fixture tests start from one cached photograph,
 * splice markers into copies of it or patch header bytes, and read the result through Decode,
 * which owns a plain copy of the DIB. The remaining tests need no outside program: they draw small
 * DIBs, compress them with CompressJpegRegion and decode them or compare the bytes. The ini
 * settings and the reset switch outlast a single call, so a test that changes one puts it back
 * before it ends.
 */
#include "Client/Program/Source/pictures/JpegFiles.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Client/Program/Source/pictures/DibLayout.h"
#include "Client/Program/Source/pictures/DibPixels.h"
#include "Client/Program/Source/pictures/DibTestSupport.h"
#include "Client/Program/Source/pictures/ExifData.h"
#include "Client/Program/Source/pictures/PictureTestSupport.h"
#include "Client/Program/Source/pictures/RImage.h"
#include "Client/Program/Source/pictures/TileDecoder.h"
#include "Client/Program/Source/services/settings/PrivateIniFile.h"

namespace norvane {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A file that cannot be opened reads as empty, since the stream iterator is then at its end from
// the start.
Bytes ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// ImageMagick's convert with the arguments, the output file of the test's
// own right after them (after a format prefix such as "BMP3:"); the file's
// bytes, empty when convert is missing or fails.
Bytes Converted(const std::string& arguments, const char* name) {
  const std::string path = testing::TempDir() + name;
  // The quoted path is joined directly to the arguments, so the caller decides what stands between
  // them: a trailing space makes the path an argument of its own, while a trailing "BMP3:" becomes
  // one shell word with it.
  const std::string command = "convert " + arguments + "'" + path + "' 2>/dev/null";
  if (std::system(command.c_str()) != 0) return {};
  Bytes bytes = ReadWhole(path);
  std::remove(path.c_str());
  return bytes;
}

// A seeded plasma of 400 x 300 as a JPEG without EXIF data.
const Bytes& Photograph() {
  // The static runs convert once per process. An empty result is kept too, so without convert each
  // fixture test skips without trying again.
  static const Bytes bytes =
      Converted("-size 400x300 -seed 3 plasma:fractal -strip -quality 92 ", "photo.jpg");
  return bytes;
}

// The JPEG with an APP1 marker of that payload right after its SOI.
Bytes WithApp1(const Bytes& jpeg, const Bytes& payload) {
  // Insertion is at offset 2, straight after FF D8, so with nested calls the marker of the
  // outermost call comes first in the file. The JPEG must have at least those two bytes.
  Bytes out(jpeg.begin(), jpeg.begin() + 2);
  // A segment's length counts its own two bytes but not the marker. The 32-byte EXIF payload gives
  // 34, stored high byte first as 00 22; a payload above 65,533 bytes would not fit the field.
  const std::size_t length = payload.size() + 2;
  out.insert(out.end(), {0xFF, 0xE1, static_cast<std::uint8_t>(length >> 8),
                         static_cast<std::uint8_t>(length)});
  out.insert(out.end(), payload.begin(), payload.end());
  out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
  return out;
}

// EXIF data, big-endian, whose IFD0 holds the orientation alone.
Bytes ExifOrientationPayload(std::uint16_t orientation) {
  // The 32 bytes are 6 of "Exif", 0, 0 and 26 of TIFF data. The TIFF header points to IFD0 at
  // offset 8, counted from "MM" and not from "Exif". The one entry is tag 0x0112, type 3 (a 16-bit
  // number), count 1. Such a short value fills the first two of the four value bytes, hence the
  // two zeros behind it; the last four zeros say that no further IFD follows.
  return {'E',
          'x',
          'i',
          'f',
          0,
          0,
          'M',
          'M',
          0,
          42,
          0,
          0,
          0,
          8,
          0,
          1,  // one entry
          0x01,
          0x12,
          0,
          3,
          0,
          0,
          0,
          1,
          static_cast<std::uint8_t>(orientation >> 8),
          static_cast<std::uint8_t>(orientation),
          0,
          0,
          0,
          0,
          0,
          0};
}

// One decoding result whose bytes outlive the global memory they came from. The layout describes
// dib and has meaning only when a DIB came back.
struct Decoded {
  int status = -1;
  Bytes dib;
  DibLayout layout;
  // Coordinates count from the top left corner, whichever way the DIB stores its rows, because
  // DibRowFromTop finds the row.
  std::uint32_t pixel(std::int64_t x, std::int64_t y) const {
    return DibPixelAt(layout, DibRowFromTop(dib.data(), layout, y), x);
  }
};

Decoded Decode(const Bytes& jpeg) {
  Decoded out;
  HGLOBAL dib = nullptr;
  out.status = DecodeJpeg(jpeg.data(), jpeg.size(), &dib);
  // After a refusal there is nothing to lock or free: the status is set, dib stays empty and the
  // layout unread.
  if (dib == nullptr) return out;
  const auto* bytes = static_cast<const std::uint8_t*>(GlobalLock(dib));
  // DecodeJpeg hands the memory over, so the bytes are copied while it is locked and the block is
  // then released here.
  out.dib.assign(bytes, bytes + GlobalSize(dib));
  GlobalUnlock(dib);
  GlobalFree(dib);
  // EXPECT and not ASSERT, because a fatal assertion returns without a value and cannot stand in a
  // function that returns one.
  EXPECT_TRUE(ReadDibLayout(out.dib.data(), out.dib.size(), &out.layout));
  return out;
}

class JpegFiles : public testing::Test {
 protected:
  void SetUp() override {
    // A skip in SetUp keeps the test body from running, so the bodies may rely on a photograph
    // that is not empty.
    if (Photograph().empty()) GTEST_SKIP() << "ImageMagick's convert is not installed";
  }
};

TEST_F(JpegFiles, OrientationSixTurnsThePictureAsConvertAutoOrientDoes) {
  const Decoded stored = Decode(Photograph());
  ASSERT_EQ(stored.status, 0);
  ASSERT_EQ(stored.layout.width, 400);
  const Bytes turnedJpeg = WithApp1(Photograph(), ExifOrientationPayload(6));
  const Decoded turned = Decode(turnedJpeg);
  ASSERT_EQ(turned.status, 0);
  ASSERT_EQ(turned.layout.width, 300);
  ASSERT_EQ(turned.layout.height, 400);
  // Stored row r becomes column 299 - r, read top to bottom.
  for (std::int64_t r = 0; r < 300; r += 7) {
    // Steps of 7 and 5 compare 43 x 80 = 3,440 pixels. They must match exactly, since turning
    // moves pixels and does not recompute them. Row 0, for example, ends up as the rightmost
    // column, 299.
    for (std::int64_t j = 0; j < 400; j += 5) {
      ASSERT_EQ(turned.pixel(299 - r, j), stored.pixel(j, r)) << r << "," << j;
    }
  }
  // ImageMagick decodes with the same library: its turned picture is ours.
  const std::string source = testing::TempDir() + "turned.jpg";
  {
    // The stream is a temporary, destroyed at the semicolon, so the file is flushed and closed
    // before convert opens it.
    std::ofstream(source, std::ios::binary)
        .write(reinterpret_cast<const char*>(turnedJpeg.data()),
               static_cast<std::streamsize>(turnedJpeg.size()));
  }
  // TrueColor asks for 24 bits, which the byte-by-byte comparison below depends on: a palette
  // image would hold indices instead of colours.
  const Bytes bmp = Converted("'" + source + "' -auto-orient -type TrueColor BMP3:", "turned.bmp");
  std::remove(source.c_str());
  ASSERT_GT(bmp.size(), 14u);
  // A BMP file is a 14-byte file header followed by a DIB, so dropping those bytes leaves what
  // ReadDibLayout expects.
  const Bytes theirs(bmp.begin() + 14, bmp.end());
  DibLayout layout;
  ASSERT_TRUE(ReadDibLayout(theirs.data(), theirs.size(), &layout));
  ASSERT_EQ(layout.width, 300);
  int largest = 0;
  for (std::int64_t y = 0; y < 400; ++y) {
    const std::uint8_t* a = DibRowFromTop(turned.dib.data(), turned.layout, y);
    const std::uint8_t* b = DibRowFromTop(theirs.data(), layout, y);
    // 900 bytes are 300 pixels of three bytes; the padding at the end of a row is left out of the
    // comparison.
    for (std::int64_t i = 0; i < 900; ++i) largest = std::max(largest, std::abs(a[i] - b[i]));
  }
  EXPECT_LE(largest, 1);
}

TEST_F(JpegFiles, OnlyExifDataTurnsAndTheSwitchTurnsTheRotationOff) {
  // An APP1 payload that does not start with "Exif", 0, 0 and so must not be read for an
  // orientation.
  Bytes xmp = {'h', 't', 't', 'p', ':', '/', '/', 'n', 's', '.', 'a', 'd', 'o', 'b', 'e', 0};
  EXPECT_EQ(Decode(WithApp1(Photograph(), xmp)).layout.width, 400);
  // EXIF, then XMP: the EXIF orientation stands.
  EXPECT_EQ(Decode(WithApp1(WithApp1(Photograph(), xmp), ExifOrientationPayload(8))).layout.width,
            300);
  ASSERT_EQ(WritePrivateProfileInt("Debug", "Allow EXIF Rotation", 0, nullptr), 1);
  // EXPECT lets the test go on after a mismatch, so the setting is still put back to 1 for the
  // tests that follow.
  EXPECT_EQ(Decode(WithApp1(Photograph(), ExifOrientationPayload(6))).layout.width, 400);
  ASSERT_EQ(WritePrivateProfileInt("Debug", "Allow EXIF Rotation", 1, nullptr), 1);
  // The same process sees both changes, which shows that the setting is looked up again and not
  // kept from the first decoding.
  EXPECT_EQ(Decode(WithApp1(Photograph(), ExifOrientationPayload(6))).layout.width, 300);
}

TEST_F(JpegFiles, TheResetOptionReadsFilesUnturnedAndLeavesTheCallersBytes) {
  Bytes xmp = {'h', 't', 't', 'p', ':', '/', '/', 'n', 's', '.', 'a', 'd', 'o', 'b', 'e', 0};
  Bytes plain = Photograph();
  Bytes onlyXmp = WithApp1(Photograph(), xmp);
  // Neither a file without APP1 nor one whose APP1 holds something else has a tag to change, and
  // both give the same error.
  EXPECT_EQ(SetJpegExifInt(plain.data(), plain.size(), kExifOrientationTag, 1), DISP_E_BADINDEX);
  EXPECT_EQ(SetJpegExifInt(onlyXmp.data(), onlyXmp.size(), kExifOrientationTag, 1),
            DISP_E_BADINDEX);
  // Behind an XMP block, the EXIF one is found.
  Bytes both = WithApp1(WithApp1(Photograph(), xmp), ExifOrientationPayload(6));
  Bytes set = both;
  EXPECT_EQ(SetJpegExifInt(set.data(), set.size(), kExifOrientationTag, 1), S_OK);
  EXPECT_EQ(Decode(set).layout.width, 400);

  const Bytes turned = WithApp1(Photograph(), ExifOrientationPayload(6));
  for (const bool reset : {true, false}) {
    SCOPED_TRACE(reset);
    SetJpegResetOrientation(reset);
    picturetest::CollectedPictures sink;
    const HRESULT hr = OpenImageFromMemory(turned.data(), turned.size(), "t.jpg", &sink, false);
    // Switched off before the first ASSERT, which could otherwise leave the test with the switch
    // still on and change how later tests read files.
    SetJpegResetOrientation(false);
    ASSERT_EQ(hr, S_OK);
    ASSERT_EQ(sink.pictures.size(), 1u);
    EXPECT_EQ(sink.pictures[0]->width(), reset ? 400 : 300);
    const Bytes kept(sink.pictures[0]->fileData(),
                     sink.pictures[0]->fileData() + sink.pictures[0]->fileDataSize());
    // The switch is off by now, so a width of 400 can only come from the kept bytes themselves
    // having been changed to orientation 1.
    EXPECT_EQ(Decode(kept).layout.width, reset ? 400 : 300);
  }
  // The caller's array still says orientation 6, so the handler made its change in a copy.
  EXPECT_EQ(Decode(turned).layout.width, 300);
}

// The orientation set to 1 in the file's own EXIF data: ImageMagick and
// the decoder both read the picture unturned.
TEST_F(JpegFiles, AnOrientationSetInTheExifDataIsWhatOtherReadersSee) {
  Bytes jpeg = WithApp1(Photograph(), ExifOrientationPayload(6));
  ExifReader reader;
  const std::size_t tiff = 2 + 4 + 6;  // SOI, marker and length, "Exif" 0 0
  // 26 is the payload's 32 bytes without the six of "Exif", 0, 0: offsets inside EXIF data count
  // from the TIFF header, which lies at byte 12 of the file.
  ASSERT_TRUE(reader.open(jpeg.data() + tiff, 26));
  // The reader is given the writable bytes again, and the change is made in them without altering
  // the length, so the segment length in front stays right.
  ASSERT_EQ(reader.setInt(jpeg.data() + tiff, kExifOrientationTag, 1), S_OK);
  EXPECT_EQ(Decode(jpeg).layout.width, 400);
  const std::string path = testing::TempDir() + "reset.jpg";
  {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(jpeg.data()),
               static_cast<std::streamsize>(jpeg.size()));
  }
  const std::string command = "identify -format '%[EXIF:Orientation]' '" + path + "' 2>/dev/null";
  std::FILE* pipe = ::popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  // The string below is built from the count read, so the answer needs no terminator.
  char answer[16] = {};
  const std::size_t got = std::fread(answer, 1, sizeof answer - 1, pipe);
  ::pclose(pipe);
  std::remove(path.c_str());
  EXPECT_EQ(std::string(answer, got), "1");
}

// The JFIF marker follows the SOI: units at 13, densities at 14 and 16.
TEST_F(JpegFiles, DensitiesBecomePixelsPerMetreAndAnAspectRatioNegativeOnes) {
  Bytes jpeg = Photograph();
  // The fixed offsets used below hold only if the JFIF segment comes first: 2 bytes of SOI, 2 of
  // marker and 2 of length put its name at 6.
  ASSERT_EQ(std::string(jpeg.begin() + 6, jpeg.begin() + 10), "JFIF");
  // Per metre, 72 dots per inch are 72 / 0.0254 = 2834.6, rounded to 2835, and 300 are 11811; 40
  // per centimetre are 4000. Unit 0 has no length to convert, so the ratio 1 : 2 is carried as -1
  // and -2.
  struct Case {
    const char* name;
    std::uint8_t unit;
    std::uint16_t x, y;
    std::int32_t expectedX, expectedY;
  } cases[] = {
      {"aspect ratio", 0, 1, 2, -1, -2},
      {"dots per inch", 1, 72, 300, 2835, 11811},
      {"dots per centimetre", 2, 40, 40, 4000, 4000},
  };
  for (const Case& c : cases) {
    jpeg[13] = c.unit;
    // JPEG numbers are stored high byte first: 300 is written as 01 2C. Each case sets all five
    // bytes, so nothing carries over from the one before.
    jpeg[14] = static_cast<std::uint8_t>(c.x >> 8), jpeg[15] = static_cast<std::uint8_t>(c.x);
    jpeg[16] = static_cast<std::uint8_t>(c.y >> 8), jpeg[17] = static_cast<std::uint8_t>(c.y);
    const Decoded decoded = Decode(jpeg);
    ASSERT_EQ(decoded.status, 0) << c.name;
    // DibU32 gives an unsigned value; the cast turns FFFFFFFF back into -1.
    EXPECT_EQ(static_cast<std::int32_t>(DibU32(decoded.dib.data() + kDibXPixelsPerMetreAt)),
              c.expectedX)
        << c.name;
    EXPECT_EQ(static_cast<std::int32_t>(DibU32(decoded.dib.data() + kDibYPixelsPerMetreAt)),
              c.expectedY)
        << c.name;
  }
}

TEST_F(JpegFiles, CutDataDecodesAndSizesBeyondTheBudgetAreRefusedBeforeAllocating) {
  // A third of the file still includes the headers, so the full height of 300 is known although
  // the data for the lower rows is gone.
  const Bytes cut(Photograph().begin(), Photograph().begin() + Photograph().size() / 3);
  const Decoded partial = Decode(cut);
  EXPECT_EQ(partial.status, 0);
  EXPECT_EQ(partial.layout.height, 300);
  Bytes huge = Photograph();
  std::size_t sof = 2;
  // Looks for the frame header, a marker from FF C0 to FF CF. FF C4 (Huffman tables) and FF CC
  // (arithmetic coding conditions) lie in that range but are no frame headers. The bound keeps the
  // size fields, which end at sof + 8, inside the data.
  while (sof + 9 < huge.size() && !(huge[sof] == 0xFF && (huge[sof + 1] & 0xF0) == 0xC0 &&
                                    huge[sof + 1] != 0xC4 && huge[sof + 1] != 0xCC)) {
    ++sof;
  }
  ASSERT_LT(sof + 9, huge.size());
  // Height is at sof + 5 and width at sof + 7, behind marker, length and precision. 65,000 is
  // still within the library's own limit of 65,500 but would need about 12.7 GB at 24 bits, so the
  // refusal has to come from the size check.
  for (std::size_t at : {sof + 5, sof + 7}) huge[at] = 0xFD, huge[at + 1] = 0xE8;  // 65,000
  EXPECT_EQ(Decode(huge).status, kPictureDecodeFailed);
  const Bytes garbage = {0xFF, 0xD8, 0xFF, 0x00, 0x12, 0x34};
  EXPECT_EQ(Decode(garbage).status, kPictureDecodeFailed);
  EXPECT_EQ(Decode({}).status, kPictureDecodeFailed);
}

TEST_F(JpegFiles, AFileGivesOnePictureThatKeepsItsBytes) {
  picturetest::CollectedPictures sink;
  ASSERT_EQ(
      OpenImageFromMemory(Photograph().data(), Photograph().size(), "photo.jpg", &sink, false),
      S_OK);
  ASSERT_EQ(sink.pictures.size(), 1u);
  const RIMAGE* picture = sink.pictures[0];
  EXPECT_STREQ(picture->sourceName(), "File\\JPEG");
  EXPECT_EQ(picture->imageClass(), 3);
  EXPECT_EQ(picture->width(), 400);
  EXPECT_EQ(Bytes(picture->fileData(), picture->fileData() + picture->fileDataSize()),
            Photograph());
  // These bytes pass detect, which looks at FF D8 FF alone, and fail only in the decoder. Opening
  // still answers S_OK, so callers have to look at the pictures delivered and not just at the
  // result.
  const Bytes broken = {0xFF, 0xD8, 0xFF, 0x00};
  picturetest::CollectedPictures none;
  EXPECT_EQ(OpenImageFromMemory(broken.data(), broken.size(), "broken.jpg", &none, false), S_OK);
  EXPECT_TRUE(none.pictures.empty());
}

// A smooth 24-bit picture: blue across, green down, red constant.
test::TestDib Gradient(int width, int height, std::int32_t across, std::int32_t down) {
  test::TestDib dib = test::MakeTestDib(width, height, 24, 0);
  // The fields are written as unsigned bits, which lets the tests pass negative densities for an
  // aspect ratio.
  PutDibU32(dib.bytes.data() + kDibXPixelsPerMetreAt, static_cast<std::uint32_t>(across));
  PutDibU32(dib.bytes.data() + kDibYPixelsPerMetreAt, static_cast<std::uint32_t>(down));
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      std::uint8_t* pixel = dib.row(y) + 3 * x;
      // Dividing by the width keeps the ramp below 255: at width 64 the last column is 255 * 63 /
      // 64 = 251.
      pixel[0] = static_cast<std::uint8_t>(255 * x / width);
      pixel[1] = static_cast<std::uint8_t>(255 * y / height);
      pixel[2] = 128;
    }
  }
  return dib;
}

Bytes Compressed(const test::TestDib& dib, std::int64_t left, std::int64_t top, std::int64_t right,
                 std::int64_t bottom, int quality) {
  ByteBuffer buffer;
  std::size_t length = 0;
  if (CompressJpegRegion(&buffer, &length, dib.data(), dib.size(), left, top, right, bottom,
                         quality, 0, 0) == 0) {
    return {};
  }
  // The buffer may be larger than the JPEG, so only the used length is copied. An empty result
  // therefore means that compression was refused or failed.
  return Bytes(buffer.data(), buffer.data() + length);
}

// A 16 x 8 JPEG tile: red on the left, blue on the right.
Bytes RedAndBlueTile() {
  test::TestDib dib = test::MakeTestDib(16, 8, 24, 0);
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 16; ++x) {
      std::uint8_t* pixel = dib.row(y) + 3 * x;
      pixel[0] = x < 8 ? 0 : 255;
      pixel[2] = x < 8 ? 255 : 0;
    }
  }
  return Compressed(dib, 0, 0, 16, 8, 95);
}

TEST(JpegTiles, PaletteDepthsMapTheTileOntoTheSixteenColoursGiven) {
  const Bytes tile = RedAndBlueTile();
  ASSERT_FALSE(tile.empty());
  PaletteColour colours[16];
  for (int i = 0; i < 16; ++i) {
    const auto level = static_cast<std::uint8_t>(16 * i);
    // A grey ramp from 0 to 240, in which entries 3 and 9 are then replaced by a near red and a
    // near blue. They are close to the tile's colours without equalling them, so the mapping has
    // to choose the nearest entry.
    colours[i] = {level, level, level};
  }
  colours[3] = {250, 0, 0};
  colours[9] = {0, 0, 250};
  struct Case {
    int depth;
    std::uint32_t bits;
  };
  // The depth codes ask for 8 bits, 4 bits and 24 bits; the last takes no colours, so null is
  // passed for them.
  for (const Case c : {Case{-1, 8}, Case{-2, 4}, Case{-3, 24}}) {
    SCOPED_TRACE(c.depth);
    HGLOBAL out = nullptr;
    ASSERT_EQ(DecodeTileData(tile.data(), tile.size(), false, c.depth,
                             c.depth == -3 ? nullptr : colours, &out),
              kStatusOk);
    const auto* dib = static_cast<const std::uint8_t*>(GlobalLock(out));
    DibLayout layout;
    ASSERT_TRUE(ReadDibLayout(dib, GlobalSize(out), &layout));
    EXPECT_EQ(layout.bits, c.bits);
    const std::uint8_t* row = DibRowFromTop(dib, layout, 4);
    if (c.bits == 24) {
      // JPEG is lossy, so the strong channel is only required to exceed 200. Columns 2 and 13 lie
      // well away from the edge at 8, where the two colours may bleed into each other.
      EXPECT_GT(DibColourAt(dib, layout, row, 2).red, 200);
      EXPECT_GT(DibColourAt(dib, layout, row, 13).blue, 200);
    } else {
      // The table keeps the 16 colours given, in their order, even at 8 bits, where 256 would fit.
      ASSERT_EQ(layout.colours, 16u);
      for (std::uint32_t i = 0; i < 16; ++i) {
        const Bgr entry = DibTableColour(dib, layout, i);
        EXPECT_EQ(PaletteColour({entry.red, entry.green, entry.blue}), colours[i]) << i;
      }
      EXPECT_EQ(DibPixelAt(layout, row, 2), 3u);
      EXPECT_EQ(DibPixelAt(layout, row, 13), 9u);
    }
    GlobalUnlock(out);
    GlobalFree(out);
  }
  // Four bits can number 16 colours, so 17 must be refused, and before the colours are read, since
  // the array holds 16. No handle may be returned then.
  HGLOBAL out = nullptr;
  EXPECT_EQ(DecodeJpegToColours(tile.data(), tile.size(), colours, 17, 4, &out),
            kPictureDecodeFailed);
  EXPECT_EQ(out, nullptr);
}

TEST(JpegTiles, AStoredJpegTiledPictureIsDrawnFromItsTile) {
  RIMAGE* picture = picturetest::SerializedPicture(picturetest::Serialized(
      picturetest::Description(16, 8, 1, 1, 16, 8, kPictureJpegTiles), {{0}, RedAndBlueTile()}));
  ASSERT_NE(picture, nullptr);
  struct Case {
    int depth;
    std::uint32_t bits;
  };
  // Photographs are drawn at 24 bits, or at 4 on the picture's palette.
  for (const Case c : {Case{-4, 24}, Case{-1, 4}}) {
    SCOPED_TRACE(c.depth);
    HGLOBAL whole = picture->makeDib(c.depth);
    ASSERT_NE(whole, nullptr);
    const auto* dib = static_cast<const std::uint8_t*>(GlobalLock(whole));
    DibLayout layout;
    ASSERT_TRUE(ReadDibLayout(dib, GlobalSize(whole), &layout));
    EXPECT_EQ(layout.bits, c.bits);
    EXPECT_EQ(layout.width, 16);
    if (c.bits == 4) {
      const Bgr entry = DibTableColour(dib, layout, 5);
      EXPECT_EQ(PaletteColour({entry.red, entry.green, entry.blue}), picture->palette()[5]);
    }
    GlobalUnlock(whole);
    GlobalFree(whole);
  }
  picture->release();
}

TEST(CompressJpegRegion, ARegionComesBackCloseToItsPixelsWithItsDensity) {
  // The density passes through whole dots per inch and may come back slightly changed: 5670 per
  // metre is 144.02 dpi, stored as 144, which is 5669 per metre again.
  const test::TestDib dib = Gradient(64, 48, 2835, 5670);
  const Bytes whole = Compressed(dib, 0, 0, 64, 48, 95);
  ASSERT_FALSE(whole.empty());
  const Decoded back = Decode(whole);
  ASSERT_EQ(back.status, 0);
  EXPECT_EQ(back.layout.width, 64);
  EXPECT_EQ(DibU32(back.dib.data() + kDibXPixelsPerMetreAt), 2835u);  // 72 dpi
  EXPECT_EQ(DibU32(back.dib.data() + kDibYPixelsPerMetreAt), 5669u);  // 144 dpi
  const Bytes region = Compressed(dib, 16, 8, 48, 40, 95);
  const Decoded part = Decode(region);
  ASSERT_EQ(part.layout.width, 32);
  ASSERT_EQ(part.layout.height, 32);
  int largest = 0;
  test::TestDib whole24 = dib;  // row() wants a copy it may change
  for (int y = 0; y < 32; ++y) {
    const std::uint8_t* ours = DibRowFromTop(part.dib.data(), part.layout, y);
    // The region began at column 16 and row 8, so its pixel (0, 0) is compared with the source 48
    // bytes into row 8.
    const std::uint8_t* source = whole24.row(y + 8) + 3 * 16;
    for (int i = 0; i < 96; ++i) largest = std::max(largest, std::abs(ours[i] - source[i]));
  }
  EXPECT_LE(largest, 8);
  // Negative pixels per metre are an aspect ratio; none is 1 : 1.
  const Decoded ratio = Decode(Compressed(Gradient(8, 8, -1, -2), 0, 0, 8, 8, -1));
  EXPECT_EQ(static_cast<std::int32_t>(DibU32(ratio.dib.data() + kDibYPixelsPerMetreAt)), -2);
  const Decoded none = Decode(Compressed(Gradient(8, 8, 0, 0), 0, 0, 8, 8, -1));
  EXPECT_EQ(static_cast<std::int32_t>(DibU32(none.dib.data() + kDibXPixelsPerMetreAt)), -1);
}

TEST(CompressJpegRegion, EmptyRegionsAndQualitiesOutsideTheScaleAreRefused) {
  const test::TestDib dib = Gradient(8, 8, 0, 0);
  // The four refusals are a region of no width, one whose bottom lies above its top, a quality
  // over 100 and a width that a JPEG's 16-bit size field cannot hold. Quality 0 is a real setting,
  // unlike -1, and must succeed.
  EXPECT_TRUE(Compressed(dib, 4, 0, 4, 8, -1).empty());
  EXPECT_TRUE(Compressed(dib, 0, 5, 8, 2, -1).empty());
  EXPECT_TRUE(Compressed(dib, 0, 0, 8, 8, 101).empty());
  EXPECT_TRUE(Compressed(dib, 0, 0, 70000, 8, -1).empty());
  EXPECT_FALSE(Compressed(dib, 0, 0, 8, 8, 0).empty());
}

picturetest::StreamWrite WrittenAsJpeg(RIMAGE* picture, int width, int height, int quality) {
  return picturetest::WrittenToStream([&](IStream* stream) {
    return WriteJpegToStream(picture, stream, 0, width, height, quality);
  });
}

// The order matters: the default of 80 can be seen only while the ini file holds no value, so that
// part runs before the first write of the setting.
TEST(WriteJpegToStream, QualityComesFromTheIniFileAndTheSizeAskedForIsWritten) {
  const test::TestDib gradient = Gradient(40, 30, 2835, 2835);
  RIMAGE* picture = RIMAGE::create("File\\BMP");
  picture->setDib(GlobalFromBytes(gradient.data(), gradient.size()));
  test::TestDib expected;
  // Taken from the picture and not from the gradient, so that both sides compress the very bytes
  // the picture holds.
  expected.bytes.assign(picture->dib(), picture->dib() + picture->dibSize());

  // No ini value: quality 80.
  const picturetest::StreamWrite byDefault = WrittenAsJpeg(picture, 0, 0, -1);
  EXPECT_EQ(byDefault.result, S_OK);
  EXPECT_EQ(byDefault.bytes, Compressed(expected, 0, 0, 40, 30, 80));
  // Without this, the match above would prove little: it shows that quality does change the bytes.
  EXPECT_NE(byDefault.bytes, Compressed(expected, 0, 0, 40, 30, 30));
  // Asking for the picture's own size must skip resampling, so the bytes equal a direct
  // compression of its DIB.
  EXPECT_EQ(WrittenAsJpeg(picture, 40, 30, 30).bytes, Compressed(expected, 0, 0, 40, 30, 30));

  ASSERT_EQ(WritePrivateProfileInt("Image Compression", "JPEG High Quality", 30, nullptr), 1);
  EXPECT_EQ(WrittenAsJpeg(picture, 0, 0, -1).bytes, Compressed(expected, 0, 0, 40, 30, 30));
  ASSERT_EQ(WritePrivateProfileInt("Image Compression", "JPEG High Quality", -5, nullptr), 1);
  const picturetest::StreamWrite negative = WrittenAsJpeg(picture, 0, 0, -1);
  // Put back before the result is checked. The file now holds 80 explicitly, which has the same
  // effect as no value.
  ASSERT_EQ(WritePrivateProfileInt("Image Compression", "JPEG High Quality", 80, nullptr), 1);
  // The -1 given is replaced by the setting first and the range checked afterwards, so a setting
  // of -5 is refused like a bad argument, with nothing written to the stream.
  EXPECT_EQ(negative.result, E_INVALIDARG);
  EXPECT_TRUE(negative.bytes.empty());

  const picturetest::StreamWrite tooHigh = WrittenAsJpeg(picture, 0, 0, 101);
  EXPECT_EQ(tooHigh.result, E_INVALIDARG);
  EXPECT_TRUE(tooHigh.bytes.empty());
  EXPECT_EQ(WriteJpegToStream(picture, nullptr, 0, 0, 0, 50), E_INVALIDARG);

  const Decoded smaller = Decode(WrittenAsJpeg(picture, 20, 15, 90).bytes);
  ASSERT_EQ(smaller.status, 0);
  EXPECT_EQ(smaller.layout.width, 20);
  EXPECT_EQ(smaller.layout.height, 15);
  picture->release();
}

}  // namespace
}  // namespace norvane
