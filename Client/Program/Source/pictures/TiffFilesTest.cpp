/*
 * Tests the TIFF handler end to end: pages are described as TiffPage values, written by libtiff
 * itself to a temporary file, read back as bytes and opened through OpenImageFromMemory, with a
 * collecting sink keeping the pictures for the checks. Directories with impossible sizes or
 * offsets are built byte by byte in HandMadeTiff instead. Two tests go below that path and call
 * detect and the memory reader directly. Expected values are worked out by hand, except for colour
 * pages, which are compared with libtiff's own RGBA reader.
 */
#include "Client/Program/Source/pictures/TiffFiles.h"

#include <gtest/gtest.h>
#include <tiffio.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "Client/Program/Source/pictures/DibLayout.h"
#include "Client/Program/Source/pictures/PictureTestSupport.h"
#include "Client/Program/Source/pictures/RImage.h"

namespace norvane {
namespace {

using picturetest::Bytes;

// One page as libtiff writes it: rows of packed samples.
struct TiffPage {
  std::uint32_t width = 1;
  std::uint32_t height = 1;
  std::uint16_t bits = 8;
  std::uint16_t samples = 1;
  std::uint16_t photometric = PHOTOMETRIC_MINISBLACK;
  std::uint16_t compression = COMPRESSION_NONE;
  std::uint32_t rowsPerStrip = 0;  // 0: one strip
  std::optional<std::uint32_t> subfileType;
  // Also the switch for the resolution below: without a unit neither resolution tag is written.
  std::optional<std::uint16_t> resolutionUnit;
  float resolution = 0;
  std::vector<std::uint16_t> colourMap;  // red, green, blue thirds
  // One entry per row, top first; WriteTiff indexes it by y, so there must be at least height of
  // them, each as long as a packed scanline: 8 pixels of 4 bits take 4 bytes.
  std::vector<Bytes> rows;
};

Bytes TiffFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Returns the bytes of a TIFF file holding the given pages in order, or nothing (with a failed
// expectation) if the file cannot be created. Each call reuses one fixed file name, so the file is
// read back and removed before returning.
Bytes WriteTiff(const std::vector<TiffPage>& pages) {
  const std::string path = testing::TempDir() + "TiffFilesTest.tif";
  TIFF* tiff = TIFFOpen(path.c_str(), "w");
  EXPECT_NE(tiff, nullptr);
  if (tiff == nullptr) return {};
  for (const TiffPage& page : pages) {
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, page.width);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, page.height);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, page.bits);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, page.samples);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, page.photometric);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, page.compression);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP,
                 page.rowsPerStrip != 0 ? page.rowsPerStrip : page.height);
    if (page.subfileType) TIFFSetField(tiff, TIFFTAG_SUBFILETYPE, *page.subfileType);
    if (page.resolutionUnit) {
      TIFFSetField(tiff, TIFFTAG_RESOLUTIONUNIT, *page.resolutionUnit);
      TIFFSetField(tiff, TIFFTAG_XRESOLUTION, page.resolution);
      TIFFSetField(tiff, TIFFTAG_YRESOLUTION, page.resolution);
    }
    if (!page.colourMap.empty()) {
      const std::size_t n = page.colourMap.size() / 3;
      TIFFSetField(tiff, TIFFTAG_COLORMAP, page.colourMap.data(), page.colourMap.data() + n,
                   page.colourMap.data() + 2 * n);
    }
    for (std::uint32_t y = 0; y < page.height; ++y) {
      // A copy, because TIFFWriteScanline takes a non-const buffer and may change it while
      // encoding.
      Bytes row = page.rows[y];
      EXPECT_EQ(TIFFWriteScanline(tiff, row.data(), y, 0), 1);
    }
    TIFFWriteDirectory(tiff);
  }
  TIFFClose(tiff);
  Bytes file = TiffFileBytes(path);
  std::remove(path.c_str());
  return file;
}

struct TiffRead {
  picturetest::CollectedPictures sink;
  // S_OK is expected even when no picture comes out, as in the tests of refused data. Callers
  // often pass a temporary, which is gone when they look at the pictures, so these must not point
  // into the file's bytes.
  explicit TiffRead(const Bytes& bytes) {
    EXPECT_EQ(OpenImageFromMemory(bytes.data(), bytes.size(), "pages.tif", &sink, false), S_OK);
  }
};

TiffPage GreyPage(std::uint32_t width, std::uint32_t height, std::uint8_t level) {
  TiffPage page;
  page.width = width;
  page.height = height;
  page.rows.assign(height, Bytes(width, level));
  return page;
}

TEST(TiffFiles, DetectsBothByteOrdersOnlyWithAnEvenFirstDirectory) {
  TiffFileHandler handler;
  struct Case {
    Bytes header;
    int answer;
  };
  // The offset's low byte is byte 4 for II and byte 7 for MM; 9 and 7 are odd and must be turned
  // down. The last two cases have mixed order letters and a header one byte short of 8.
  for (const Case& c : {Case{{'I', 'I', 42, 0, 8, 0, 0, 0}, kImageFromMemory},
                        Case{{'I', 'I', 42, 0, 9, 0, 0, 0}, kImageNotRecognised},
                        Case{{'M', 'M', 0, 42, 0, 0, 0, 8}, kImageFromMemory},
                        Case{{'M', 'M', 0, 42, 0, 0, 0, 7}, kImageNotRecognised},
                        Case{{'I', 'M', 42, 0, 8, 0, 0, 0}, kImageNotRecognised},
                        Case{{'I', 'I', 42, 0, 8, 0, 0}, kImageNotRecognised}}) {
    EXPECT_EQ(handler.detect(c.header.data(), c.header.size()), c.answer)
        << int{c.header[0]} << " " << int{c.header[4]} << " " << c.header.size();
  }
}

TEST(TiffFiles, ReducedImagesAndMasksAreSkippedOtherPagesRead) {
  std::vector<TiffPage> pages = {GreyPage(3, 2, 10), GreyPage(2, 1, 20), GreyPage(5, 4, 30),
                                 GreyPage(1, 1, 40)};
  pages[1].subfileType = FILETYPE_REDUCEDIMAGE;
  // FILETYPE_PAGE is bit 1, not one of the skipped bits 0 and 2, so having a SubfileType tag does
  // not by itself drop a page.
  pages[2].subfileType = FILETYPE_PAGE;
  pages[3].subfileType = FILETYPE_MASK;
  TiffRead read(WriteTiff(pages));
  ASSERT_EQ(read.sink.pictures.size(), 2u);
  EXPECT_STREQ(read.sink.pictures[0]->sourceName(), "File\\TIFF");
  EXPECT_EQ(read.sink.pictures[0]->width(), 3);
  EXPECT_EQ(read.sink.pictures[1]->width(), 5);
  EXPECT_EQ(read.sink.pictures[1]->height(), 4);
  EXPECT_EQ(picturetest::PictureValues(read.sink.pictures[1]), std::vector<std::uint32_t>(20, 30));
}

TEST(TiffFiles, OneSampleGreyPagesKeepTheirSamplesWithATableOthersGetTwentyFourBits) {
  struct Case {
    std::uint16_t bits, photometric;
    Bytes row;  // 8 pixels
    std::uint32_t dibBits;
    Bytes firstEntries;                 // of the table, red green blue
    std::vector<std::uint32_t> values;  // the DIB's, or the grey levels at 24 bits
  };
  // 0xA5 is 1010 0101, and both 1-bit cases keep these samples: MinIsWhite shows only in the
  // table, whose entry 0 is white. Four-bit levels are 17 times the index, so 15 gives 255. Two
  // bits get no table: 0x1B is 0, 1, 2, 3, scaled by 85. The 16-bit samples are low byte first, so
  // 0, 0x80 is 0x8000 and comes out as 128.
  const Case cases[] = {
      {1, PHOTOMETRIC_MINISWHITE, {0xA5}, 1, {255, 255, 255, 0, 0, 0}, {1, 0, 1, 0, 0, 1, 0, 1}},
      {1, PHOTOMETRIC_MINISBLACK, {0xA5}, 1, {0, 0, 0, 255, 255, 255}, {1, 0, 1, 0, 0, 1, 0, 1}},
      {4,
       PHOTOMETRIC_MINISBLACK,
       {0x01, 0x23, 0xEF, 0xF0},
       4,
       {0, 0, 0, 17, 17, 17},
       {0, 1, 2, 3, 14, 15, 15, 0}},
      {8,
       PHOTOMETRIC_MINISBLACK,
       {0, 1, 2, 3, 250, 251, 254, 255},
       8,
       {0, 0, 0, 1, 1, 1},
       {0, 1, 2, 3, 250, 251, 254, 255}},
      {2, PHOTOMETRIC_MINISBLACK, {0x1B, 0xE4}, 24, {}, {0, 85, 170, 255, 255, 170, 85, 0}},
      {16,
       PHOTOMETRIC_MINISBLACK,
       {0, 0, 0xFF, 0xFF, 0, 0x80, 0, 0x40, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF},
       24,
       {},
       {0, 255, 128, 64, 0, 0, 0, 255}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.bits) + " bits, photometric " + std::to_string(c.photometric));
    TiffPage page;
    page.width = 8;
    page.bits = c.bits;
    page.photometric = c.photometric;
    page.rows = {c.row};
    TiffRead read(WriteTiff({page}));
    ASSERT_EQ(read.sink.pictures.size(), 1u);
    const RIMAGE* picture = read.sink.pictures[0];
    EXPECT_EQ(picturetest::PictureBits(picture), c.dibBits);
    if (c.dibBits == 24) {
      const Bytes rgb = picturetest::PictureRgb(picture);
      std::vector<std::uint32_t> levels;
      for (std::size_t i = 0; i < rgb.size(); i += 3) levels.push_back(rgb[i]);
      EXPECT_EQ(levels, c.values);
      continue;
    }
    const Bytes table = picturetest::PictureTable(picture);
    ASSERT_EQ(table.size(), 3u << c.dibBits);
    EXPECT_EQ(Bytes(table.begin(), table.begin() + 6), c.firstEntries);
    EXPECT_EQ(table[table.size() - 1], c.photometric == PHOTOMETRIC_MINISWHITE ? 0 : 255);
    EXPECT_EQ(picturetest::PictureValues(picture), c.values);
  }
}

TEST(TiffFiles, PalettePagesTakeTheColourMapAndKeepTheirIndicesInEveryStrip) {
  TiffPage page;
  page.width = 3;
  page.height = 5;
  page.photometric = PHOTOMETRIC_PALETTE;
  // Five rows make strips of 2, 2 and 1 rows, so the test crosses strip boundaries and meets a
  // short last strip.
  page.rowsPerStrip = 2;
  page.compression = COMPRESSION_LZW;
  page.colourMap.assign(3 * 256, 0);
  // The 16-bit map values come out in 8 bits: 0xFFFF as 255, 0x8080 as 128 and 0x1010 as 16. Each
  // colour is set in a different entry, so a swap of the thirds would show in the table.
  page.colourMap[1] = 0xFFFF;          // red of entry 1
  page.colourMap[256 + 2] = 0x8080;    // green of entry 2
  page.colourMap[512 + 255] = 0x1010;  // blue of entry 255
  std::vector<std::uint32_t> expected;
  for (std::uint8_t y = 0; y < 5; ++y) {
    page.rows.push_back({y, static_cast<std::uint8_t>(y + 1), 255});
    expected.insert(expected.end(), {y, y + 1u, 255u});
  }
  TiffRead read(WriteTiff({page}));
  ASSERT_EQ(read.sink.pictures.size(), 1u);
  const RIMAGE* picture = read.sink.pictures[0];
  EXPECT_EQ(picturetest::PictureBits(picture), 8u);
  EXPECT_EQ(picturetest::PictureValues(picture), expected);
  const Bytes table = picturetest::PictureTable(picture);
  ASSERT_EQ(table.size(), 768u);
  EXPECT_EQ(Bytes(table.begin() + 3, table.begin() + 9), (Bytes{255, 0, 0, 0, 128, 0}));
  EXPECT_EQ(Bytes(table.end() - 3, table.end()), (Bytes{0, 0, 16}));
}

TEST(TiffFiles, ResolutionsBecomePixelsPerMetre) {
  struct Case {
    std::optional<std::uint16_t> unit;
    float resolution;
    std::int32_t perMetre;
  };
  // 300 per inch is 300 / 0.0254 = 11811.02 per metre, and 100 per centimetre is 10000. Without a
  // unit, 1 is expected as -1000. 1e9 per inch would be about 3.9e10 per metre, more than 32 bits
  // hold, and is expected as -1.
  for (const Case c : {Case{RESUNIT_INCH, 300, 11811}, Case{RESUNIT_CENTIMETER, 100, 10000},
                       Case{RESUNIT_NONE, 1, -1000}, Case{RESUNIT_INCH, 1e9f, -1}}) {
    SCOPED_TRACE(c.resolution);
    TiffPage page = GreyPage(1, 1, 0);
    page.resolutionUnit = c.unit;
    page.resolution = c.resolution;
    TiffRead read(WriteTiff({page}));
    ASSERT_EQ(read.sink.pictures.size(), 1u);
    const std::uint8_t* dib = read.sink.pictures[0]->dib();
    EXPECT_EQ(static_cast<std::int32_t>(DibU32(dib + kDibXPixelsPerMetreAt)), c.perMetre);
    EXPECT_EQ(static_cast<std::int32_t>(DibU32(dib + kDibYPixelsPerMetreAt)), c.perMetre);
  }
}

TEST(TiffFiles, ColourPagesEqualTheLibrarysOwnRgbaImage) {
  TiffPage page;
  page.width = 7;
  page.height = 5;
  page.samples = 3;
  page.photometric = PHOTOMETRIC_RGB;
  page.compression = COMPRESSION_LZW;
  page.rowsPerStrip = 2;
  for (std::uint32_t y = 0; y < page.height; ++y) {
    Bytes row;
    for (std::uint32_t x = 0; x < 3 * page.width; ++x) {
      // The cast wraps modulo 256; the steps 37 and 91 make neighbouring samples and rows differ,
      // so swapped channels or shifted rows show.
      row.push_back(static_cast<std::uint8_t>(37 * x + 91 * y));
    }
    page.rows.push_back(row);
  }
  const Bytes file = WriteTiff({page});
  TiffRead read(file);
  ASSERT_EQ(read.sink.pictures.size(), 1u);
  EXPECT_EQ(picturetest::PictureBits(read.sink.pictures[0]), 24u);

  // The reference: libtiff's whole-image reader, raster row 0 at the bottom.
  const std::string path = testing::TempDir() + "TiffFilesRgba.tif";
  {
    // The stream is a temporary that closes at the end of this statement, so libtiff finds all the
    // bytes on disk.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()),
               static_cast<std::streamsize>(file.size()));
  }
  TIFF* tiff = TIFFOpen(path.c_str(), "r");
  ASSERT_NE(tiff, nullptr);
  std::vector<std::uint32_t> raster(page.width * page.height);
  ASSERT_EQ(TIFFReadRGBAImage(tiff, page.width, page.height, raster.data(), 1), 1);
  TIFFClose(tiff);
  std::remove(path.c_str());
  Bytes expected;
  for (std::uint32_t y = 0; y < page.height; ++y) {
    for (std::uint32_t x = 0; x < page.width; ++x) {
      // Turns the bottom-up raster over: for y = 0 the row is 5 - 1 - 0 = 4, so the first pixel
      // comes from index 28.
      const std::uint32_t v = raster[(page.height - 1 - y) * page.width + x];
      expected.insert(expected.end(), {static_cast<std::uint8_t>(TIFFGetR(v)),
                                       static_cast<std::uint8_t>(TIFFGetG(v)),
                                       static_cast<std::uint8_t>(TIFFGetB(v))});
    }
  }
  EXPECT_EQ(picturetest::PictureRgb(read.sink.pictures[0]), expected);
  // Checks the reference itself: had it been upside down, it would start with row 4, whose second
  // sample is 37 + 364 = 401, or 145 in 8 bits.
  EXPECT_EQ(expected[1], 37);  // the top-left pixel's second sample is green
}

TEST(TiffFiles, TheMemoryReaderNeverReadsPastItsBytes) {
  const std::uint8_t bytes[4] = {'a', 'b', 'c', 'd'};
  TiffMemoryReader reader;
  reader.data = bytes;
  reader.size = sizeof bytes;
  std::uint8_t out[8] = {};
  EXPECT_EQ(TiffMemorySeek(&reader, 10, SEEK_SET), 10u);
  EXPECT_EQ(TiffMemoryRead(&reader, out, 8), 0);
  EXPECT_EQ(TiffMemorySeek(&reader, ~std::uint64_t{0}, SEEK_SET), ~std::uint64_t{0});
  EXPECT_EQ(reader.position, 10u);
  // Negative offsets arrive as wrapped unsigned values, so 4 + (-2) comes to 2, leaving two bytes
  // for a read that asks for 8.
  EXPECT_EQ(TiffMemorySeek(&reader, static_cast<std::uint64_t>(-2), SEEK_END), 2u);
  EXPECT_EQ(TiffMemoryRead(&reader, out, 8), 2);
  EXPECT_EQ(out[0], 'c');
  EXPECT_EQ(out[1], 'd');
  EXPECT_EQ(out[2], 0);
  // The read left the position at 4, so 3 back is 1, the byte 'b'.
  EXPECT_EQ(TiffMemorySeek(&reader, static_cast<std::uint64_t>(-3), SEEK_CUR), 1u);
  EXPECT_EQ(TiffMemoryRead(&reader, out, 1), 1);
  EXPECT_EQ(out[0], 'b');
}

// A little-endian file of one directory whose entries are given (tag,
// type, count, value), the bytes after it appended.
Bytes HandMadeTiff(const std::vector<std::vector<std::uint32_t>>& entries, const Bytes& tail) {
  Bytes file = {'I', 'I', 42, 0, 8, 0, 0, 0};
  auto put16 = [&file](std::uint32_t v) {
    file.push_back(static_cast<std::uint8_t>(v));
    file.push_back(static_cast<std::uint8_t>(v >> 8));
  };
  auto put32 = [&](std::uint32_t v) {
    put16(v & 0xFFFF);
    put16(v >> 16);
  };
  put16(static_cast<std::uint32_t>(entries.size()));
  for (const auto& e : entries) {
    put16(e[0]);
    put16(e[1]);
    put32(e[2]);
    // Values take the full 4 bytes; a 16-bit one still lies in the first two, where a
    // little-endian TIFF has it.
    put32(e[3]);
  }
  put32(0);
  file.insert(file.end(), tail.begin(), tail.end());
  return file;
}

TEST(TiffFiles, PagesLargerThanTheBudgetOrTheDataGiveNoPicture) {
  // Width, height, 1 bit, no compression, MinIsBlack, the strip of the
  // count given behind the directory (or where it says).
  auto page = [](std::uint32_t width, std::uint32_t height, std::uint32_t stripBytes,
                 std::uint32_t stripAt = 8 + 2 + 9 * 12 + 4) {
    return HandMadeTiff({{256, 4, 1, width},
                         {257, 4, 1, height},
                         {258, 3, 1, 1},
                         {259, 3, 1, 1},
                         {262, 3, 1, 1},
                         {273, 4, 1, stripAt},
                         {277, 3, 1, 1},
                         {278, 4, 1, height},
                         {279, 4, 1, stripBytes}},
                        Bytes(4, 0xFF));
  };
  // The same directory with fitting numbers is read: 8 pixels of 1 bit are one byte a row, so 4
  // rows use the 4 tail bytes exactly. The empty results below thus come from the sizes and
  // offsets, not from the hand-made layout.
  ASSERT_EQ(TiffRead(page(8, 4, 4)).sink.pictures.size(), 1u);
  struct Case {
    std::uint32_t width, height, stripBytes, stripAt;
  };
  // The first three claim far more pixels than 4 bytes hold, up to 900 million; the last has a
  // plain size but a strip starting beyond the 126-byte file.
  for (const Case c : {Case{30000, 30000, 4, 122}, Case{2000000, 1, 4, 122},
                       Case{16000, 16000, 4, 122}, Case{8, 4, 4, 1000000}}) {
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
    TiffRead read(page(c.width, c.height, c.stripBytes, c.stripAt));
    EXPECT_TRUE(read.sink.pictures.empty());
  }
}

TEST(TiffFiles, DataTheLibraryRefusesLeavesTheSinkUntouched) {
  // The header passes detect, but the directory claims 65,535 entries with 3 bytes behind the
  // count.
  Bytes file = {'I', 'I', 42, 0, 8, 0, 0, 0, 0xFF, 0xFF, 1, 2, 3};
  TiffRead read(file);
  EXPECT_TRUE(read.sink.pictures.empty());
  // Every cut of a real file: fewer pictures, never a read outside it.
  const Bytes whole = WriteTiff({GreyPage(6, 3, 77), GreyPage(2, 2, 1)});
  // Starts at 8 so that the header is whole and detect can accept it.
  for (std::size_t length = 8; length < whole.size(); length += 3) {
    const Bytes cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(length));
    TiffRead partial(cut);
    EXPECT_LE(partial.sink.pictures.size(), 2u);
  }
}

}  // namespace
}  // namespace norvane
