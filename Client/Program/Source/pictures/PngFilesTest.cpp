/*
 * Writes small PNG files in memory with libpng, reads them back through the picture code and
 * compares pixels, colour tables, image class and resolution with values worked out by hand. A
 * test fills a PngFixture, WritePng turns it into file bytes, and PngRead passes them to
 * OpenImageFromMemory and keeps the pictures that reach its sink. The refusal test forges a header
 * with WithSize and calls DecodePng directly, because it needs the status code and not just the
 * absence of a picture.
 */
#include "Client/Program/Source/pictures/PngFiles.h"

#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <csetjmp>
#include <optional>
#include <vector>

#include "Client/Program/Source/pictures/DibLayout.h"
#include "Client/Program/Source/pictures/PictureTestSupport.h"
#include "Client/Program/Source/pictures/RImage.h"
#include "Client/Program/Source/services/settings/PrivateIniFile.h"

namespace norvane {
namespace {

using picturetest::Bytes;

// A PNG file written by libpng: rows as stored (packed samples, 16-bit ones
// big-endian), with the chunks asked for.
struct PngFixture {
  int width = 1;
  int height = 1;
  int depth = 8;
  int colourType = PNG_COLOR_TYPE_GRAY;
  // There must be height rows, each at least as long as one packed row, because libpng is handed
  // only a pointer and reads the length that IHDR implies.
  std::vector<Bytes> rows;
  std::vector<png_color> palette;
  Bytes alphas;                             // tRNS of a palette file
  std::optional<png_color_16> transparent;  // tRNS of a grey or RGB file
  // A palette file takes its background from the index field, the other types from the colour
  // fields.
  std::optional<png_color_16> background;
  std::optional<png_uint_32> pixelsPerMetre;
};

// libpng hands over the file piece by piece; the io pointer is the Bytes that WritePng registered,
// so appending keeps the pieces in order.
void AppendPngBytes(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}

// libpng falls back to its own flush, which treats the io pointer as a FILE, when it is given
// null, so an empty function has to be passed.
void FlushNothing(png_structp) {}

Bytes WritePng(PngFixture fixture) {
  Bytes out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // libpng reports a fatal error by jumping back to this point, so the half-written bytes are
  // dropped and an empty file is returned beside the recorded failure.
  if (setjmp(png_jmpbuf(png)) != 0) {
    png_destroy_write_struct(&png, &info);
    ADD_FAILURE() << "libpng could not write the file";
    return {};
  }
  png_set_write_fn(png, &out, AppendPngBytes, FlushNothing);
  png_set_IHDR(png, info, static_cast<png_uint_32>(fixture.width),
               static_cast<png_uint_32>(fixture.height), fixture.depth, fixture.colourType,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (!fixture.palette.empty()) {
    png_set_PLTE(png, info, fixture.palette.data(), static_cast<int>(fixture.palette.size()));
  }
  if (!fixture.alphas.empty()) {
    // Alphas go by palette index, and there may be fewer of them than colours; PNG takes the
    // entries left over as opaque.
    png_set_tRNS(png, info, fixture.alphas.data(), static_cast<int>(fixture.alphas.size()),
                 nullptr);
  }
  if (fixture.transparent) png_set_tRNS(png, info, nullptr, 0, &*fixture.transparent);
  if (fixture.background) png_set_bKGD(png, info, &*fixture.background);
  if (fixture.pixelsPerMetre) {
    png_set_pHYs(png, info, *fixture.pixelsPerMetre, *fixture.pixelsPerMetre, PNG_RESOLUTION_METER);
  }
  // This writes the header and the chunks set so far, so each setter has to come before it and the
  // rows after it.
  png_write_info(png, info);
  for (Bytes& row : fixture.rows) png_write_row(png, row.data());
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return out;
}

// The pictures the handler list makes of the bytes.
struct PngRead {
  picturetest::CollectedPictures sink;
  // Starts as a failure, so an S_OK seen by a test can only come from the call below.
  HRESULT result = E_FAIL;
  explicit PngRead(const Bytes& bytes) {
    result = OpenImageFromMemory(bytes.data(), bytes.size(), "picture.png", &sink, false);
  }
};

// Leaves the index and gray fields 0; palette and grey fixtures set those themselves.
png_color_16 Colour16(png_uint_16 red, png_uint_16 green, png_uint_16 blue) {
  png_color_16 c{};
  c.red = red, c.green = green, c.blue = blue;
  return c;
}

// Covers the two kinds of file whose transparency sits in a tRNS chunk beside a colour table,
// first without and then with a bKGD chunk for the palette.
TEST(PngFiles, TransparentColoursOfPaletteAndGreyFilesBecomeTheBackground) {
  // Palette: entry 0 transparent, 1 opaque blue, 2 half-transparent red.
  PngFixture palette;
  palette.width = 3;
  palette.colourType = PNG_COLOR_TYPE_PALETTE;
  palette.palette = {{10, 20, 30}, {0, 0, 255}, {255, 0, 0}};
  palette.alphas = {0, 255, 128};
  palette.rows = {{0, 1, 2}};
  {
    PngRead read(WritePng(palette));
    ASSERT_EQ(read.sink.pictures.size(), 1u);
    const RIMAGE* picture = read.sink.pictures[0];
    EXPECT_STREQ(picture->sourceName(), "File\\PNG");
    EXPECT_EQ(picture->imageClass(), 0);
    const Bytes rgb = picturetest::PictureRgb(picture);
    ASSERT_EQ(rgb.size(), 9u);
    EXPECT_EQ(Bytes(rgb.begin(), rgb.begin() + 6), (Bytes{255, 255, 255, 0, 0, 255}));
    EXPECT_EQ(rgb[6], 255);
    // Red at alpha 128 over white keeps red at 255, while green and blue become 255 * (255 - 128)
    // / 255 = 127; the tolerance of 1 leaves room for rounding.
    EXPECT_NEAR(rgb[7], 127, 1);
    EXPECT_NEAR(rgb[8], 127, 1);
  }
  // The file's own background is used where it has one.
  palette.background = Colour16(0, 0, 0);
  // The index is what counts in a palette file: entry 1 is blue, so the transparent first pixel
  // must turn blue and not the black of the colour fields.
  palette.background->index = 1;
  {
    PngRead read(WritePng(palette));
    ASSERT_EQ(read.sink.pictures.size(), 1u);
    const Bytes rgb = picturetest::PictureRgb(read.sink.pictures[0]);
    ASSERT_EQ(rgb.size(), 9u);
    EXPECT_EQ(Bytes(rgb.begin(), rgb.begin() + 3), (Bytes{0, 0, 255}));
  }
  // Grey: the transparent level's table entry takes the background.
  PngFixture grey;
  grey.width = 2;
  grey.transparent = png_color_16{};
  // Level 7 is the stored value of the first pixel only, so the second must keep its 200.
  grey.transparent->gray = 7;
  grey.rows = {{7, 200}};
  {
    PngRead read(WritePng(grey));
    ASSERT_EQ(read.sink.pictures.size(), 1u);
    EXPECT_EQ(picturetest::PictureRgb(read.sink.pictures[0]),
              (Bytes{255, 255, 255, 200, 200, 200}));
    EXPECT_NE(read.sink.pictures[0]->imageClass(), 0);
  }
}

// The rows hold eight bytes a pixel, red, green, blue and alpha with the high byte first. Reduced
// to 8 bits, 0x1234 becomes 0x12, and a background of 0x2000 becomes 0x20.
TEST(PngFiles, SixteenBitAlphaIsFlattenedOntoTheFileBackgroundOrWhite) {
  // Pixel 0 transparent, pixel 1 opaque (0x1234, 0x5678, 0x9ABC).
  PngFixture fixture;
  fixture.width = 2;
  fixture.depth = 16;
  fixture.colourType = PNG_COLOR_TYPE_RGB_ALPHA;
  fixture.rows = {{0, 0, 0, 0, 0, 0, 0, 0, 0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xFF, 0xFF}};
  struct Case {
    std::optional<png_color_16> background;
    Bytes first;
  };
  for (const Case& c : {Case{std::nullopt, {255, 255, 255}},
                        Case{Colour16(0x2000, 0x4000, 0x6000), {0x20, 0x40, 0x60}}}) {
    SCOPED_TRACE(c.background.has_value() ? "bKGD" : "no bKGD");
    fixture.background = c.background;
    PngRead read(WritePng(fixture));
    ASSERT_EQ(read.sink.pictures.size(), 1u);
    const RIMAGE* picture = read.sink.pictures[0];
    EXPECT_EQ(picturetest::PictureBits(picture), 24u);
    Bytes expected = c.first;
    // The opaque pixel must come out the same with either background.
    expected.insert(expected.end(), {0x12, 0x56, 0x9A});
    EXPECT_EQ(picturetest::PictureRgb(picture), expected);
  }
}

// Width 5 makes each row end inside its second byte, so the unused low six bits must not turn into
// pixels. The stored values stay 0 to 3 and only the table gives them their greys, in steps of 255
// / 3 = 85.
TEST(PngFiles, TwoBitGreyIsWidenedToFourBitsWithFourGreys) {
  PngFixture fixture;
  fixture.width = 5;
  fixture.height = 2;
  fixture.depth = 2;
  // 0 1 2 3 2, then 3 2 1 0 1, two bits each from the high end.
  fixture.rows = {{0x1B, 0x80}, {0xE4, 0x40}};
  PngRead read(WritePng(fixture));
  ASSERT_EQ(read.sink.pictures.size(), 1u);
  const RIMAGE* picture = read.sink.pictures[0];
  EXPECT_EQ(picturetest::PictureBits(picture), 4u);
  EXPECT_EQ(picturetest::PictureTable(picture),
            (Bytes{0, 0, 0, 85, 85, 85, 170, 170, 170, 255, 255, 255}));
  EXPECT_EQ(picturetest::PictureValues(picture),
            (std::vector<std::uint32_t>{0, 1, 2, 3, 2, 3, 2, 1, 0, 1}));
}

// Opening from memory must yield the picture even while the PNG setting is 0. The count is kept in
// a variable so that the setting is back at 1 before the check.
TEST(PngFiles, FilesLoadWhileTheFilterLeavesThemOut) {
  ASSERT_EQ(WritePrivateProfileInt("Test", "PNG", 0, nullptr), 1);
  PngFixture fixture;
  fixture.rows = {{1}};
  const std::size_t read = PngRead(WritePng(fixture)).sink.pictures.size();
  ASSERT_EQ(WritePrivateProfileInt("Test", "PNG", 1, nullptr), 1);
  EXPECT_EQ(read, 1u);
}

// 3780 pixels per metre times 0.0254 is about 96 dots per inch, held as quarter dots: 4 * 96 =
// 384.
TEST(PngFiles, PixelsPerMetreBecomeTheResolution) {
  PngFixture fixture;
  fixture.rows = {{1}};
  fixture.pixelsPerMetre = 3780;
  PngRead read(WritePng(fixture));
  ASSERT_EQ(read.sink.pictures.size(), 1u);
  EXPECT_EQ(read.sink.pictures[0]->resolutionX(), 4 * 96);
  EXPECT_EQ(read.sink.pictures[0]->resolutionY(), 4 * 96);
}

// Runs through every length from the bare signature up to one byte short of the file, so even a
// damaged closing chunk must give no picture. The call itself still returns S_OK.
TEST(PngFiles, AFileCutAnywhereGivesNoPicture) {
  PngFixture fixture;
  fixture.width = 40;
  fixture.height = 30;
  fixture.colourType = PNG_COLOR_TYPE_RGB;
  for (int y = 0; y < fixture.height; ++y) {
    Bytes row;
    // The product wraps in a byte, which gives rows that differ from one another.
    for (int x = 0; x < fixture.width * 3; ++x) row.push_back(static_cast<std::uint8_t>(x * y + x));
    fixture.rows.push_back(row);
  }
  const Bytes file = WritePng(fixture);
  // The whole file must load first, otherwise the empty results below would prove nothing.
  ASSERT_EQ(PngRead(file).sink.pictures.size(), 1u);
  for (std::size_t length = 8; length < file.size(); ++length) {
    // A copy of exactly that length, so that a read past it would be seen.
    const Bytes cut(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(length));
    PngRead read(cut);
    EXPECT_EQ(read.result, S_OK);
    EXPECT_TRUE(read.sink.pictures.empty()) << "cut at " << length;
  }
}

// The file with its header's width and height replaced (and its check sum
// made again).
Bytes WithSize(Bytes file, std::uint32_t width, std::uint32_t height) {
  // Width and height are big-endian at offsets 16 and 20, after the 8-byte signature and the
  // 4-byte length and type of IHDR.
  for (int i = 0; i < 4; ++i) {
    file[16 + i] = static_cast<std::uint8_t>(width >> (24 - 8 * i));
    file[20 + i] = static_cast<std::uint8_t>(height >> (24 - 8 * i));
  }
  // The check sum covers the chunk's type and its 13 data bytes, 17 bytes from offset 12, and is
  // stored at 29. Left stale, it would make libpng refuse the header for that reason and hide the
  // size check.
  const uLong crc = crc32(crc32(0, nullptr, 0), file.data() + 12, 17);
  for (int i = 0; i < 4; ++i) file[29 + i] = static_cast<std::uint8_t>(crc >> (24 - 8 * i));
  return file;
}

TEST(PngFiles, SizesBeyondTheLimitsOrTheDataAreRefusedBeforeAnyRowIsMade) {
  PngFixture fixture;
  fixture.width = 4;
  fixture.height = 4;
  fixture.rows.assign(4, Bytes(4, 9));
  const Bytes file = WritePng(fixture);
  // The true size put through WithSize still loads, which shows that the forged check sum is
  // right.
  ASSERT_EQ(PngRead(WithSize(file, 4, 4)).sink.pictures.size(), 1u);
  struct Case {
    std::uint32_t width, height;
  };
  // Too wide, too many pixels, and far more rows than a few hundred bytes
  // of deflate data can give.
  for (const Case c : {Case{1000001, 1}, Case{20000, 20000}, Case{10000, 10000}, Case{0, 4}}) {
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
    // Starts as a non-null value, so the null expected below must have been written by DecodePng.
    HGLOBAL dib = reinterpret_cast<HGLOBAL>(1);
    int type = -1;
    const Bytes claimed = WithSize(file, c.width, c.height);
    // For 10000 x 10000 the grey rows would need about 100 million bytes, while deflate expands at
    // most about 1032 to 1.
    EXPECT_EQ(DecodePng(claimed.data(), claimed.size(), &dib, &type), kPictureDecodeFailed);
    EXPECT_EQ(dib, nullptr);
  }
}

}  // namespace
}  // namespace norvane
