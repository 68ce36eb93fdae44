/*
 * Tests the GIF reader on small files that giflib's encoder writes from a GifFixture, with single
 * bytes patched afterwards where a damaged or unusual file is wanted. GifRead passes the bytes
 * through OpenImageFromMemory, so format detection is covered too, and collects the pictures in
 * its sink. Expected canvases are worked out by hand or, for the animation, taken from
 * ImageMagick. The patches find their place through CodeSizeAt, which walks the blocks much as the
 * reader does.
 */
#include "Client/Program/Source/pictures/GifReader.h"

#include <gif_lib.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "Client/Program/Source/pictures/DibLayout.h"
#include "Client/Program/Source/pictures/PictureTestSupport.h"
#include "Client/Program/Source/pictures/RImage.h"

namespace norvane {
namespace {

using picturetest::Bytes;
using Values = std::vector<std::uint32_t>;

// A transparent index without a disposal has no effect, as WriteGifFile writes the extension only
// when disposal is set.
struct GifFrame {
  int left = 0, top = 0, width = 1, height = 1;
  bool interlaced = false;
  std::vector<GifColorType> localTable;
  std::optional<int> disposal;     // a graphic control extension with it
  std::optional<int> transparent;  // and this transparent index
  Bytes pixels;                    // rows in the order stored
};

// Both this table and a frame's local one need a power of two as their size, or giflib makes no
// map of them.
struct GifFixture {
  int width = 1, height = 1, background = 0;
  std::vector<GifColorType> table = {{0, 0, 0}, {255, 255, 255}};
  std::vector<GifFrame> frames;
};

int AppendGifBytes(GifFileType* gif, const GifByteType* data, int length) {
  auto* out = static_cast<Bytes*>(gif->UserData);
  out->insert(out->end(), data, data + length);
  return length;
}

// The file giflib's encoder writes of the fixture, GIF89a.
Bytes WriteGifFile(const GifFixture& fixture) {
  Bytes out;
  int error = 0;
  GifFileType* gif = EGifOpen(&out, AppendGifBytes, &error);
  EXPECT_NE(gif, nullptr);
  if (gif == nullptr) return out;
  // The control extension belongs to GIF89a, and the version must be set before the screen
  // descriptor is written.
  EGifSetGifVersion(gif, true);
  ColorMapObject* global =
      GifMakeMapObject(static_cast<int>(fixture.table.size()), fixture.table.data());
  EXPECT_EQ(EGifPutScreenDesc(gif, fixture.width, fixture.height, 8, fixture.background, global),
            GIF_OK);
  for (const GifFrame& frame : fixture.frames) {
    if (frame.disposal) {
      // Disposal sits in bits 2 to 4 and the transparency flag in bit 0: disposal 3 with an index
      // gives 13. The two zeros after it are the delay.
      const int packed = (*frame.disposal << 2) | (frame.transparent ? 1 : 0);
      const GifByteType control[4] = {static_cast<GifByteType>(packed), 0, 0,
                                      static_cast<GifByteType>(frame.transparent.value_or(0))};
      EXPECT_EQ(EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, control), GIF_OK);
    }
    ColorMapObject* local =
        frame.localTable.empty()
            ? nullptr
            : GifMakeMapObject(static_cast<int>(frame.localTable.size()),
                               const_cast<GifColorType*>(frame.localTable.data()));
    EXPECT_EQ(EGifPutImageDesc(gif, frame.left, frame.top, frame.width, frame.height,
                               frame.interlaced, local),
              GIF_OK);
    // giflib may mask the line it is given, and the frame is const, so a copy is passed.
    Bytes pixels = frame.pixels;
    // Rows go out in the order given even for an interlaced frame; the fixture has to list them in
    // pass order.
    for (int y = 0; y < frame.height; ++y) {
      EXPECT_EQ(EGifPutLine(gif, pixels.data() + y * frame.width, frame.width), GIF_OK);
    }
    GifFreeMapObject(local);
    // giflib drops its copy of a local table unfreed when the next image
    // has none: free it here.
    GifFreeMapObject(gif->Image.ColorMap);
    // Cleared so that giflib does not free the same map again.
    gif->Image.ColorMap = nullptr;
  }
  EGifCloseFile(gif, &error);
  // giflib made its own copy for the screen, so this one is still ours to free.
  GifFreeMapObject(global);
  return out;
}

// Expects S_OK even of files that give no picture; the tests then look at how many arrived.
struct GifRead {
  picturetest::CollectedPictures sink;
  explicit GifRead(const Bytes& bytes) {
    EXPECT_EQ(OpenImageFromMemory(bytes.data(), bytes.size(), "moving.gif", &sink, false), S_OK);
  }
};

GifFrame Frame(int left, int top, int width, int height, Bytes pixels) {
  GifFrame frame;
  frame.left = left, frame.top = top, frame.width = width, frame.height = height;
  frame.pixels = std::move(pixels);
  return frame;
}

// Where the code size byte of the file's nth image lies (every image with a
// control extension before it, none with a local table).
std::size_t CodeSizeAt(const Bytes& file, int image) {
  // The first block follows the 13 header bytes and the global table, whose size comes from the
  // low three flag bits.
  std::size_t at = 13 + 3 * (std::size_t{2} << (file[10] & 7));
  for (;;) {
    if (file[at] == 0x21) {
      // Past the 0x21 and the label, onto the first sub-block's length.
      at += 2;
      while (file[at] != 0) at += file[at] + 1;
      ++at;
    } else {
      // The separator and nine descriptor bytes lie before the code size. The image asked for must
      // exist, since the walk has no other end.
      if (image-- == 0) return at + 10;
      // One more than above, to stand on the first data sub-block.
      at += 11;
      while (file[at] != 0) at += file[at] + 1;
      ++at;
    }
  }
}

// Index 1 is declared transparent and yet must appear in the result, because the first image is
// drawn whole.
TEST(GifReader, TheFirstImageDrawsItsTransparentPixelsAndTheAspectIsKept) {
  GifFixture fixture;
  fixture.width = 3;
  fixture.height = 2;
  fixture.table = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
  fixture.frames = {Frame(0, 0, 3, 2, {1, 2, 3, 3, 2, 1})};
  fixture.frames[0].disposal = 1;
  fixture.frames[0].transparent = 1;
  Bytes file = WriteGifFile(fixture);
  ASSERT_EQ(std::string(file.begin(), file.begin() + 6), "GIF89a");
  // Patched in after encoding: 49 + 15 = 64, so both resolution fields read -64.
  file[12] = 49;
  GifRead read(file);
  ASSERT_EQ(read.sink.pictures.size(), 1u);
  const RIMAGE* picture = read.sink.pictures[0];
  EXPECT_STREQ(picture->sourceName(), "File\\GIF");
  EXPECT_EQ(picturetest::PictureValues(picture), (Values{1, 2, 3, 3, 2, 1}));
  // Four entries of three bytes.
  EXPECT_EQ(picturetest::PictureTable(picture).size(), 12u);
  EXPECT_EQ(static_cast<std::int32_t>(DibU32(picture->dib() + kDibXPixelsPerMetreAt)), -64);
  EXPECT_EQ(static_cast<std::int32_t>(DibU32(picture->dib() + kDibYPixelsPerMetreAt)), -64);
}

TEST(GifReader, AnimationsGiveTheWholeCanvasAfterEachImageAsImageMagickCoalescesIt) {
  GifFixture fixture;
  fixture.width = 6;
  fixture.height = 5;
  fixture.table = {{0, 0, 0}, {200, 30, 30}, {30, 200, 30}, {30, 30, 200}};
  Bytes background(30);
  // Values 1 to 3 only, so index 0, transparent in the second image, does not occur in the first.
  for (std::size_t i = 0; i < background.size(); ++i) {
    background[i] = static_cast<std::uint8_t>(1 + i % 3);
  }
  // The second image covers columns 2 to 4 of rows 1 and 2. Its first row 0, 3, 0 changes column 3
  // alone.
  fixture.frames = {Frame(0, 0, 6, 5, background), Frame(2, 1, 3, 2, {0, 3, 0, 2, 2, 0}),
                    Frame(0, 2, 2, 3, {3, 3, 1, 1, 2, 2})};
  fixture.frames[0].disposal = 1;
  // Its transparent pixels show the first image; then the canvas goes back.
  fixture.frames[1].disposal = 3;
  fixture.frames[1].transparent = 0;
  // Stored interlaced: rows 0, 2, 1.
  fixture.frames[2].disposal = 1;
  fixture.frames[2].interlaced = true;
  // At height 3 the passes give rows 0, 2, 1, so on the canvas this reads 3 3, 1 1, 2 2 from the
  // top.
  fixture.frames[2].pixels = {3, 3, 2, 2, 1, 1};
  const Bytes file = WriteGifFile(fixture);
  GifRead read(file);
  ASSERT_EQ(read.sink.pictures.size(), 3u);

  const std::string path = testing::TempDir() + "GifReaderCoalesce.gif";
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
  // Writes the coalesced canvases one after another as plain RGB bytes, which can be compared
  // without a further decoder.
  const std::string command = "convert '" + path + "' -coalesce -depth 8 rgb:-";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  Bytes coalesced;
  std::uint8_t chunk[4096];
  std::size_t n = 0;
  while ((n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) {
    coalesced.insert(coalesced.end(), chunk, chunk + n);
  }
  const int status = pclose(pipe);
  std::remove(path.c_str());
  // ImageMagick is one of the project's packages: its absence fails.
  ASSERT_EQ(status, 0) << "ImageMagick's convert did not run";
  // Three canvases of 6 x 5 = 30 pixels, three bytes each; the slices below rely on it.
  ASSERT_EQ(coalesced.size(), 3u * 30 * 3);
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(picturetest::PictureRgb(read.sink.pictures[i]),
              Bytes(coalesced.begin() + static_cast<std::ptrdiff_t>(i * 90),
                    coalesced.begin() + static_cast<std::ptrdiff_t>((i + 1) * 90)));
  }
  // The second image left its transparent pixels alone and was undone.
  const Values second = picturetest::PictureValues(read.sink.pictures[1]);
  // Row 1, column 2, where the second image is transparent.
  EXPECT_EQ(second[1 * 6 + 2], background[1 * 6 + 2]);
  EXPECT_EQ(second[1 * 6 + 3], 3u);
  // Row 1, column 3 is index 9, whose first value 1 + 9 % 3 = 1 must be back after the 3 drawn
  // there.
  EXPECT_EQ(picturetest::PictureValues(read.sink.pictures[2])[1 * 6 + 3], background[1 * 6 + 3]);
}

// The first picture is taken before its disposal fills the canvas with 255. The second image then
// draws its 2 and skips its 3. The third, at column 1, skips its zeros and sets only the bottom
// right pixel to 2.
TEST(GifReader, DisposalTwoFillsWithTheTransparentIndexAndLaterImagesSkipTheBackgroundIndex) {
  GifFixture fixture;
  fixture.width = 3;
  fixture.height = 2;
  fixture.background = 3;
  fixture.table = {{0, 0, 0}, {1, 1, 1}, {2, 2, 2}, {3, 3, 3}};
  fixture.frames = {Frame(0, 0, 3, 2, Bytes(6, 1)), Frame(0, 0, 2, 1, {2, 3}),
                    Frame(1, 0, 2, 2, {0, 0, 0, 2})};
  fixture.frames[0].disposal = 2;  // the first image's transparency is none: 255
  fixture.frames[2].disposal = 2;
  fixture.frames[2].transparent = 0;
  GifRead read(WriteGifFile(fixture));
  ASSERT_EQ(read.sink.pictures.size(), 3u);
  EXPECT_EQ(picturetest::PictureValues(read.sink.pictures[0]), Values(6, 1));
  // No control extension: the background index 3 is transparent.
  EXPECT_EQ(picturetest::PictureValues(read.sink.pictures[1]),
            (Values{2, 255, 255, 255, 255, 255}));
  EXPECT_EQ(picturetest::PictureValues(read.sink.pictures[2]), (Values{2, 255, 255, 255, 255, 2}));
}

// The first image's 256 local colours must not leak into the second, which falls back to the
// fixture's two.
TEST(GifReader, ALocalTableGivesItsOwnColourCount) {
  GifFixture fixture;
  GifFrame frame = Frame(0, 0, 1, 1, {200});
  for (int i = 0; i < 256; ++i) {
    frame.localTable.push_back(GifColorType{static_cast<GifByteType>(i), 0, 0});
  }
  fixture.frames = {frame, Frame(0, 0, 1, 1, {1})};
  GifRead read(WriteGifFile(fixture));
  ASSERT_EQ(read.sink.pictures.size(), 2u);
  EXPECT_EQ(picturetest::PictureTable(read.sink.pictures[0]).size(), 3u * 256);
  // Local entry 200 is red 200, so the index was looked up in the local table.
  EXPECT_EQ(picturetest::PictureRgb(read.sink.pictures[0]), (Bytes{200, 0, 0}));
  EXPECT_EQ(picturetest::PictureTable(read.sink.pictures[1]).size(), 3u * 2);
}

// Three 2 x 2 images, each with a control extension.
GifFixture ThreeImages() {
  GifFixture fixture;
  fixture.width = 2;
  fixture.height = 2;
  fixture.frames = {Frame(0, 0, 2, 2, {1, 0, 0, 1}), Frame(0, 0, 2, 2, {0, 1, 1, 0}),
                    Frame(0, 0, 2, 2, {1, 1, 1, 1})};
  // The extension also switches transparency off: without it the background index 0 would be
  // skipped in the second and third images.
  for (GifFrame& frame : fixture.frames) frame.disposal = 1;
  return fixture;
}

TEST(GifReader, ReadingStopsAtAnImageOfABadCodeSizeOrMoreRowsThanItsHeight) {
  const Bytes whole = WriteGifFile(ThreeImages());
  ASSERT_EQ(GifRead(whole).sink.pictures.size(), 3u);
  // The values just outside the accepted range of 2 to 9.
  for (const int size : {1, 10}) {
    SCOPED_TRACE(size);
    Bytes file = whole;
    ASSERT_EQ(file[CodeSizeAt(file, 1)], 2);
    file[CodeSizeAt(file, 1)] = static_cast<std::uint8_t>(size);
    // The first image is kept, and the third is not reached although its own data is sound.
    EXPECT_EQ(GifRead(file).sink.pictures.size(), 1u);
  }
  // The second image's data holds two rows; its descriptor says one.
  Bytes taller = whole;
  // The byte before the code size holds the flags and the two before that the height, so minus 3
  // is the height's low byte.
  taller[CodeSizeAt(taller, 1) - 3] = 1;
  EXPECT_EQ(GifRead(taller).sink.pictures.size(), 1u);
  // Fewer rows than its height: the rows that came are kept.
  Bytes shorter = whole;
  // Now the descriptor promises three rows while the data holds two.
  shorter[CodeSizeAt(shorter, 1) - 3] = 3;
  GifRead read(shorter);
  ASSERT_GE(read.sink.pictures.size(), 2u);
  EXPECT_EQ(picturetest::PictureValues(read.sink.pictures[1]), (Values{0, 1, 1, 0}));
}

// Covers files that end anywhere, a screen too large for a DIB, and images that lie partly or
// wholly off the canvas.
TEST(GifReader, ShortFilesHugeScreensAndImagesOutsideTheCanvasGiveNothingOutsideIt) {
  const Bytes whole = WriteGifFile(ThreeImages());
  // One byte less than the fixed header.
  EXPECT_TRUE(GifRead(Bytes(whole.begin(), whole.begin() + 12)).sink.pictures.empty());
  // Every cut: at most the images whose data is there, nothing read past.
  for (std::size_t length = 6; length < whole.size(); ++length) {
    // Copied into a buffer of exactly the cut's length, so a read beyond it would leave the
    // allocation.
    const Bytes cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(length));
    EXPECT_LE(GifRead(cut).sink.pictures.size(), 3u);
  }
  GifFixture huge = ThreeImages();
  huge.width = 65535;
  huge.height = 65535;
  EXPECT_TRUE(GifRead(WriteGifFile(huge)).sink.pictures.empty());

  GifFixture outside;
  outside.width = 3;
  outside.height = 2;
  // The first image spans columns 2 to 5 and rows 1 to 3 of a 3 x 2 canvas, so one pixel of its
  // twelve lands, at index 1 * 3 + 2 = 5. The second lies wholly outside and still gives a
  // picture, of the unchanged canvas.
  outside.frames = {Frame(2, 1, 4, 3, Bytes(12, 1)), Frame(60000, 0, 1, 1, {1})};
  GifRead read(WriteGifFile(outside));
  ASSERT_EQ(read.sink.pictures.size(), 2u);
  EXPECT_EQ(picturetest::PictureValues(read.sink.pictures[0]), (Values{0, 0, 0, 0, 0, 1}));
  EXPECT_EQ(picturetest::PictureValues(read.sink.pictures[1]), (Values{0, 0, 0, 0, 0, 1}));
}

TEST(GifReader, AFileGivesAtMostTheMostPicturesOfAFile) {
  GifFixture fixture;
  // Images of one pixel, so the number of pictures ends the reading and not their size.
  fixture.frames.assign(kMostFilePictures + 5, Frame(0, 0, 1, 1, {1}));
  EXPECT_EQ(GifRead(WriteGifFile(fixture)).sink.pictures.size(),
            static_cast<std::size_t>(kMostFilePictures));
}

}  // namespace
}  // namespace norvane
