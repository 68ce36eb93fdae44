/*
 * Checks the GIF writer from several sides: the exact header bytes, the pixel indices as giflib's
 * decoder reads them, and the colours as two command-line readers see them. DIBs come from
 * MakeTestDib or Scrambled, EncodeGif turns them into bytes, and GifIndices or CommandOutput
 * brings the picture back for comparison. The last two tests cover the stream side, where a
 * refusal must leave the stream empty and a success must write exactly what EncodeGif gives.
 */
#include "Client/Program/Source/pictures/GifFiles.h"

#include <gif_lib.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "Client/Program/Source/pictures/DibTestSupport.h"
#include "Client/Program/Source/pictures/RImage.h"
#include "Platform/core/GlobalMemory.h"

namespace norvane {
namespace {

using Bytes = std::vector<std::uint8_t>;

void WriteGifTestFile(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

// What the shell command writes to its standard output (its errors go to
// the test's log).
Bytes CommandOutput(const std::string& command) {
  Bytes out;
  // The command's exit status is not reported, so callers have to judge by the bytes; a pipe that
  // cannot be opened gives an empty result.
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  std::uint8_t chunk[65536];
  std::size_t n = 0;
  // fread may return less than a full chunk, so the loop ends at 0, not at the first short read.
  while ((n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0)
    out.insert(out.end(), chunk, chunk + n);
  pclose(pipe);
  return out;
}

// A table of distinct colours and pixels that wander over all of them, so
// that the encoder runs through its 4,096 codes many times.
test::TestDib Scrambled(int width, int height, std::uint32_t colours) {
  std::vector<std::uint32_t> table;
  // Red is i itself, so up to 256 entries differ from one another whatever green and blue do.
  for (std::uint32_t i = 0; i < colours; ++i)
    table.push_back((i << 16) | ((255 - i) << 8) | (i ^ 0x5A));
  test::TestDib dib = test::MakeTestDib(width, height, 8, colours, table);
  // A fixed seed gives the same picture on each run, so a failure can be repeated.
  std::uint32_t state = 12345;
  for (int y = 0; y < height; ++y) {
    std::uint8_t* row = dib.row(y);
    // Columns whose x % 5 is 0 or 1 copy their left neighbour, so columns 4, 5 and 6 are equal
    // while 7 and 8 are drawn anew; column 0 has no neighbour and is drawn too.
    for (int x = 0; x < width; ++x) {
      // The unsigned product wraps at 32 bits by design of the generator. The pixel is taken from
      // bit 16 up because the low bits of such a sequence repeat after a few steps.
      state = state * 1103515245u + 12345u;
      // Runs of a few equal pixels between random ones.
      row[x] =
          (x % 5 < 2 && x > 0) ? row[x - 1] : static_cast<std::uint8_t>((state >> 16) % colours);
    }
  }
  return dib;
}

// The RGB of each pixel of the DIB, top row first.
Bytes ExpectedRgb(const test::TestDib& dib, int width, int height) {
  Bytes rgb;
  rgb.reserve(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3);
  // The colour table follows the info header directly.
  const std::uint8_t* table = dib.data() + kDibInfoHeaderSize;
  for (int y = 0; y < height; ++y) {
    // row() is not const, hence the cast; nothing is written through the pointer.
    const std::uint8_t* row = const_cast<test::TestDib&>(dib).row(y);
    for (int x = 0; x < width; ++x) {
      // Takes one byte as one pixel, so the helper suits 8-bit DIBs alone.
      const std::uint8_t* entry = table + kDibEntrySize * row[x];
      // DIB entries hold blue, green, red; the readers give red first.
      rgb.insert(rgb.end(), {entry[2], entry[1], entry[0]});
    }
  }
  return rgb;
}

// The pixel indices of the file's one image, read back through giflib's own
// decoder; empty when it is not a file of one image.
Bytes GifIndices(const Bytes& file) {
  const std::string path = testing::TempDir() + "GifIndices.gif";
  WriteGifTestFile(path, file);
  int error = 0;
  GifFileType* gif = DGifOpenFileName(path.c_str(), &error);
  Bytes pixels;
  // DGifSlurp reads the whole file, so a damaged trailer or a broken code stream leaves the result
  // empty as well.
  if (gif != nullptr && DGifSlurp(gif) == GIF_OK && gif->ImageCount == 1) {
    const SavedImage& image = gif->SavedImages[0];
    // The raster holds one byte a pixel. It is copied here because closing the file frees the
    // saved images.
    pixels.assign(image.RasterBits,
                  image.RasterBits + image.ImageDesc.Width * image.ImageDesc.Height);
  }
  if (gif != nullptr) DGifCloseFile(gif, &error);
  std::remove(path.c_str());
  return pixels;
}

// Walks the file by fixed offsets: 13 bytes of header, 6 of table, the descriptor from 19 to 28,
// the code size at 29, the first block's length at 30 and its data from 31.
TEST(EncodeGif, TwoColoursGiveTheSmallestCodeSizeAndATwoEntryTable) {
  test::TestDib dib = test::MakeTestDib(5, 3, 8, 2, {0x102030, 0xA0B0C0});
  dib.row(1)[2] = 1;
  Bytes file;
  ASSERT_EQ(EncodeGif(dib.data(), dib.size(), &file), 1);
  ASSERT_GT(file.size(), 32u);
  EXPECT_EQ(std::string(file.begin(), file.begin() + 6), "GIF87a");
  EXPECT_EQ(file[6] | (file[7] << 8), 5);
  EXPECT_EQ(file[8] | (file[9] << 8), 3);
  EXPECT_EQ(file[10], 0x80);  // a global table of 2 entries, 1 bit of colour
  EXPECT_EQ(file[11], 0);
  EXPECT_EQ(file[12], 0);
  EXPECT_EQ(Bytes(file.begin() + 13, file.begin() + 19),
            (Bytes{0x10, 0x20, 0x30, 0xA0, 0xB0, 0xC0}));
  ASSERT_EQ(file[19], 0x2C);
  EXPECT_EQ(file[28], 0);      // no local table, not interlaced
  // GIF's smallest code size is 2 even for 1-bit pixels. Codes then start 3 bits wide and the
  // clear code is 1 << 2 = 4, which the low bits of byte 31 must show.
  EXPECT_EQ(file[29], 2);      // code size byte
  EXPECT_EQ(file[31] & 7, 4);  // the first code, three bits wide, is the clear code
  EXPECT_EQ(file.back(), 0x3B);

  Bytes expected(15, 0);
  // The pixel set in row 1, column 2 of a picture 5 wide: index 7 from the top left.
  expected[1 * 5 + 2] = 1;
  EXPECT_EQ(GifIndices(file), expected);
}

// A width of 9 puts pixel 8 at the start of a fresh byte at both depths: byte 1 for 1 bit, byte 4
// for 4 bits. Its value then sits in the top bit (0x80) or the high half (0xF0).
TEST(EncodeGif, OneAndFourBitPixelsAreWrittenAsTheirIndices) {
  for (const int bits : {1, 4}) {
    SCOPED_TRACE(bits);
    const std::uint32_t colours = 1u << bits;
    // The colours may be equal, since only indices are compared.
    std::vector<std::uint32_t> table(colours, 0);
    test::TestDib dib = test::MakeTestDib(9, 2, bits, colours, table);
    // Pixel 8 of the bottom row set to the last index.
    std::uint8_t* last = dib.row(1) + (8 * bits) / 8;
    *last = static_cast<std::uint8_t>(bits == 1 ? 0x80 : 0xF0);
    Bytes file;
    ASSERT_EQ(EncodeGif(dib.data(), dib.size(), &file), 1);
    Bytes expected(18, 0);
    // Row 1, column 8 is index 9 + 8 = 17; the last index is 1 or 15.
    expected[17] = static_cast<std::uint8_t>(colours - 1);
    EXPECT_EQ(GifIndices(file), expected);
  }
}

// The flags byte is 0x80 for a global table, plus bits - 1 both in bits 4 to 6 and in the low
// three. 3 colours need 2 bits: 0x80 + 0x10 + 1 = 0x91. 17 need 5: 0x80 + 0x40 + 4 = 0xC4. A count
// of 0 in an 8-bit DIB stands for the full 256, hence 0xF7.
TEST(EncodeGif, ColourCountsGiveTheTableOfTheNextPowerOfTwo) {
  struct Case {
    std::uint32_t colours;
    int flags;
  };
  for (const Case c :
       {Case{1, 0x80}, Case{3, 0x91}, Case{16, 0xB3}, Case{17, 0xC4}, Case{0, 0xF7}}) {
    SCOPED_TRACE(c.colours);
    std::vector<std::uint32_t> table(c.colours == 0 ? 256 : c.colours, 0xFFFFFF);
    const test::TestDib dib = test::MakeTestDib(2, 2, 8, c.colours, table);
    Bytes file;
    ASSERT_EQ(EncodeGif(dib.data(), dib.size(), &file), 1);
    EXPECT_EQ(file[10], c.flags);
    // The low three bits give the size back: 0x91 has 1 there, so 2 << 1 = 4 entries.
    const std::size_t entries = std::size_t{2} << (c.flags & 7);
    // The colours given, then zeros up to the table's size.
    EXPECT_EQ(file[13 + 3 * table.size() - 1], 0xFF);
    // A full table has no padding; the byte after it is already the image separator.
    if (table.size() < entries) {
      EXPECT_EQ(file[13 + 3 * table.size()], 0);
    }
    // Finding the separator right behind the table proves its length.
    EXPECT_EQ(file[13 + 3 * entries], 0x2C);
  }
}

TEST(EncodeGif, AFullSizePictureIsReadBackEqualByStandardReaders) {
  if (std::system("command -v gif2rgb >/dev/null && command -v giftopnm >/dev/null") != 0) {
    GTEST_SKIP() << "gif2rgb or giftopnm missing";
  }
  const int width = 4000;
  const int height = 3000;
  const test::TestDib dib = Scrambled(width, height, 256);
  Bytes file;
  ASSERT_EQ(EncodeGif(dib.data(), dib.size(), &file), 1);
  const std::string path = testing::TempDir() + "EncodeGifLarge.gif";
  WriteGifTestFile(path, file);
  const Bytes expected = ExpectedRgb(dib, width, height);

  // The readers' output is taken from a pipe: no large files on the disk.
  const Bytes rgb = CommandOutput("gif2rgb -1 -o /dev/stdout '" + path + "'");
  // Compared inside EXPECT_TRUE so that a mismatch does not print 36,000,000 bytes twice.
  EXPECT_TRUE(rgb == expected) << "gif2rgb gave " << rgb.size() << " bytes";
  const Bytes pnm = CommandOutput("giftopnm '" + path + "'");
  std::remove(path.c_str());
  const std::string header = "P6\n4000 3000\n255\n";
  // Must hold before the slices below, which would otherwise run past the end.
  ASSERT_GT(pnm.size(), header.size());
  EXPECT_EQ(std::string(pnm.begin(), pnm.begin() + static_cast<std::ptrdiff_t>(header.size())),
            header);
  EXPECT_TRUE(Bytes(pnm.begin() + static_cast<std::ptrdiff_t>(header.size()), pnm.end()) ==
              expected);
}

// The four refusals are a width of 40000 above the limit of 32767, 24-bit pixels, a compression
// other than none, and a DIB one byte short.
TEST(WriteGif, WritesTheFileInOnePieceAndNothingForWhatItRefuses) {
  IStream* stream = nullptr;
  ASSERT_EQ(CreateMemoryStream({}, &stream), S_OK);
  const test::TestDib wide = test::MakeTestDib(40000, 1, 8, 2, {0, 0xFFFFFF});
  const test::TestDib deep = test::MakeTestDib(4, 4, 24, 0);
  const test::TestDib compressed = test::MakeTestDib(4, 4, 8, 2, {0, 0xFFFFFF}, 1);
  const test::TestDib small = test::MakeTestDib(4, 4, 8, 2, {0, 0xFFFFFF});
  EXPECT_EQ(WriteGif(stream, wide.data(), wide.size()), 0);
  EXPECT_EQ(WriteGif(stream, deep.data(), deep.size()), 0);
  EXPECT_EQ(WriteGif(stream, compressed.data(), compressed.size()), 0);
  EXPECT_EQ(WriteGif(stream, small.data(), small.size() - 1), 0);
  // Preset to 1 so that the 0 below has to come from the call.
  std::uint64_t size = 1;
  ASSERT_EQ(StreamTotalSize(stream, &size), S_OK);
  EXPECT_EQ(size, 0u);

  EXPECT_EQ(WriteGif(stream, small.data(), small.size()), 1);
  Bytes file;
  ASSERT_EQ(EncodeGif(small.data(), small.size(), &file), 1);
  ASSERT_EQ(StreamTotalSize(stream, &size), S_OK);
  EXPECT_EQ(size, file.size());
  stream->Release();

  EXPECT_EQ(WriteGif(nullptr, small.data(), small.size()), 0);
  EXPECT_EQ(WriteGifToStream(nullptr, nullptr), E_INVALIDARG);
}

TEST(WriteGifToStream, ANewPictureIsWrittenFromItsOwnDibWhenItHasEightBits) {
  const test::TestDib palette = Scrambled(30, 20, 16);
  const test::TestDib deep = test::MakeTestDib(4, 4, 24, 0);
  RIMAGE* picture = RIMAGE::create("File\\BMP");
  picture->setDib(GlobalFromBytes(palette.data(), palette.size()));
  RIMAGE* deepPicture = RIMAGE::create("File\\BMP");
  deepPicture->setDib(GlobalFromBytes(deep.data(), deep.size()));
  IStream* stream = nullptr;
  ASSERT_EQ(CreateMemoryStream({}, &stream), S_OK);
  EXPECT_EQ(WriteGifToStream(picture, nullptr), E_INVALIDARG);
  // The refused picture goes first on the same stream; the exact comparison further down would
  // show any byte it had left behind.
  EXPECT_EQ(WriteGifToStream(deepPicture, stream), E_FAIL);
  EXPECT_EQ(WriteGifToStream(picture, stream), S_OK);
  Bytes written;
  // Writing left the position at the end, so the stream is rewound before it is read.
  ASSERT_EQ(stream->Seek(0, STREAM_SEEK_SET, nullptr), S_OK);
  ASSERT_EQ(ReadStreamToEnd(stream, &written), S_OK);
  Bytes expected;
  ASSERT_EQ(EncodeGif(picture->dib(), picture->dibSize(), &expected), 1);
  EXPECT_EQ(written, expected);
  EXPECT_EQ(written[10], 0xB3);  // 16 colours: a 16-entry table
  stream->Release();
  picture->release();
  deepPicture->release();
}

}  // namespace
}  // namespace norvane
