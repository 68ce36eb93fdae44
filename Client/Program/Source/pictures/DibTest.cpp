/*
 * Checks how DIB headers are measured, how rows are read in several forms, and how whole pictures
 * are copied and converted. Sources come from MakeTestDib and are damaged by overwriting header
 * fields or by passing a size smaller than the block. Output buffers are often filled with 0xCC
 * first, so that zeros prove a write and not an untouched buffer. Results in global memory are
 * locked, read, unlocked and then freed, while results that are plain byte pointers go back
 * through FreeLargeBlock.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Client/Program/Source/pictures/DibConversion.h"
#include "Client/Program/Source/pictures/DibLayout.h"
#include "Client/Program/Source/pictures/DibRows.h"
#include "Client/Program/Source/pictures/DibTestSupport.h"
#include "Client/Program/Source/pictures/LargeBlock.h"

namespace norvane {
namespace {

using test::MakeTestDib;
using test::TestDib;

// Spreads n grey levels evenly from 0 to 255, so 16 entries step by 17 and 256 entries form the
// identity table. A single entry would divide by zero, hence the divisor 1, which makes it black.
std::vector<std::uint32_t> Greys(int n) {
  std::vector<std::uint32_t> table;
  for (int i = 0; i < n; ++i)
    table.push_back(0x010101u * static_cast<std::uint32_t>(i * 255 / (n > 1 ? n - 1 : 1)));
  return table;
}

TEST(DibLayout, PixelBitsFollowHeaderMasksAndTable) {
  const TestDib eight = MakeTestDib(4, 2, 8, 0, Greys(256));
  const TestDib fields = MakeTestDib(4, 2, 16, 0, {}, kDibBitFields, {0x7C00, 0x03E0, 0x001F});
  // A core header: 12 bytes, 16-bit sizes, 3-byte entries.
  std::vector<std::uint8_t> core(12 + 48 + 4 * 2, 0);
  // The sizes sit at other offsets than in the 40-byte header: 16-bit width, height, planes and
  // bit count at 4, 6, 8 and 10. The block holds 16 table entries of 3 bytes and two rows of 4
  // pixels, each 2 bytes padded to 4.
  PutDibU32(core.data(), 12);
  PutDibU16(core.data() + 4, 4);
  PutDibU16(core.data() + 6, 2);
  PutDibU16(core.data() + 8, 1);
  PutDibU16(core.data() + 10, 4);
  const struct {
    const char* dib;
    const std::uint8_t* bytes;
    std::size_t size;
    std::size_t offset;
    std::uint64_t total;
  } cases[] = {
      {"8-bit, colours used 0", eight.data(), eight.size(), 40 + 1024, 40 + 1024 + 8},
      {"core 4-bit", core.data(), core.size(), 12 + 48, 12 + 48 + 8},
      {"16-bit bit fields", fields.data(), fields.size(), 40 + 12, 40 + 12 + 16},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dib);
    // The pixels follow the header and whatever lies between. Zero colours used means the full 256
    // entries of 4 bytes for 8 bits, while 16-bit fields have three 4-byte masks and no table.
    EXPECT_EQ(DibPixelBits(c.bytes, c.size), c.bytes + c.offset);
    EXPECT_EQ(DibTotalSize(c.bytes, c.size), c.total);
    // A block too short for its own table has no pixel bits.
    EXPECT_EQ(DibPixelBits(c.bytes, c.offset - 1), nullptr);
  }
  EXPECT_EQ(DibColorCount(eight.data(), eight.size()), 256u);
  // Zero has no leading one to find and is defined to give 0, not 32. For 0x7C00 the highest set
  // bit is bit 14, so 31 - 14 = 17 zeros stand before it.
  EXPECT_EQ(LeadingZeroBits(0), 0);
  EXPECT_EQ(LeadingZeroBits(0x7C00), 17);
  EXPECT_EQ(LeadingZeroBits(0x80000000u), 0);
}

// Damaged headers and short blocks are refused before a row is read: the
// readers give zeros, the converters nothing.
TEST(DibLayout, HeadersTheBytesDoNotHoldAreRefused) {
  // size is what the readers are told, and it may be smaller than the vector that dib really
  // holds.
  struct Case {
    const char* damage;
    TestDib dib;
    std::size_t size;
  };
  std::vector<Case> cases;
  // Takes the DIB by value so that it can be filled and then moved into the list. cut is the
  // number of bytes withheld from the end.
  auto add = [&](const char* damage, TestDib dib, std::size_t cut = 0) {
    // Rows that are not zeros, so a reader that went ahead would show.
    std::fill(dib.bytes.begin() + static_cast<std::ptrdiff_t>(dib.pixelOffset), dib.bytes.end(),
              0x77);
    // The size has to be taken before the move below, which empties dib.
    const std::size_t size = dib.size() - cut;
    cases.push_back({damage, std::move(dib), size});
  };
  add("last row one byte short", MakeTestDib(8, 8, 24, 0), 1);
  // Leaves out the single 8-byte row and 5 bytes more, so the block ends inside the colour table.
  add("colour table cut", MakeTestDib(8, 1, 8, 0, Greys(256)), 8 * 1 + 5);
  {
    TestDib dib = MakeTestDib(8, 8, 8, 0, Greys(256));
    // Four bytes for each of these entries no longer fit in 32 bits, so the table size has to be
    // worked out in a wider type before it is compared with the block.
    PutDibU32(dib.bytes.data() + kDibColoursUsedAt, 0xFFFFFFFFu);
    add("colours used past the block", std::move(dib));
  }
  {
    TestDib dib = MakeTestDib(4, 4, 32, 0);
    // At 4 bytes a pixel this claims 4,000,000,000,000 bytes of rows, though the block holds 64.
    PutDibU32(dib.bytes.data() + kDibWidthAt, 1000000);
    PutDibU32(dib.bytes.data() + kDibHeightAt, 1000000);
    add("rows of terabytes", std::move(dib));
  }
  {
    TestDib dib = MakeTestDib(4, 4, 32, 0);
    // Times 32 bits per pixel, this width leaves just 32 in the low 32 bits, the same as a width
    // of 1. A stride computed that narrowly would be 4 bytes and the rows would seem to fit.
    PutDibU32(dib.bytes.data() + kDibWidthAt, 0x80000001u);
    add("width whose stride overflows 32 bits", std::move(dib));
  }
  {
    TestDib dib = MakeTestDib(4, 4, 24, 0);
    PutDibU16(dib.bytes.data() + kDibPlanesAt, 2);
    add("two planes", std::move(dib));
  }
  {
    TestDib dib = MakeTestDib(4, 4, 24, 0);
    // Adding a table or row size to this value in 32 bits can wrap to a small offset that looks as
    // if it were inside the block.
    PutDibU32(dib.bytes.data() + kDibHeaderSizeAt, 0xFFFFFFF0u);
    add("header size past the block", std::move(dib));
  }
  // Withholds the four 12-byte rows and 10 bytes more, leaving 30 of the 40 header bytes.
  add("header cut", MakeTestDib(4, 4, 24, 0), 4 * 12 + 10);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.damage);
    DibLayout layout;
    EXPECT_FALSE(ReadDibLayout(c.dib.data(), c.size, &layout));
    std::vector<std::uint8_t> out(3 * 4, 0xCC);
    // The readers return no status, so a refusal shows only as zeros in the output. The rows hold
    // 0x77 and the buffer 0xCC, so neither a real read nor a skipped write can pass for one.
    ReadDibRowBgr(out.data(), c.dib.data(), c.size, 0, 0, 4);
    EXPECT_EQ(out, std::vector<std::uint8_t>(3 * 4, 0));
    std::fill(out.begin(), out.end(), 0xCC);
    ReadDibRowValues(out.data(), c.dib.data(), c.size, 0, 3, 4);
    // This reader writes one byte per pixel, so just the first 4 of the 12 bytes are its output.
    EXPECT_EQ(std::vector<std::uint8_t>(out.begin(), out.begin() + 4),
              std::vector<std::uint8_t>(4, 0));
    EXPECT_EQ(DibToRgb24(c.dib.data(), c.size, -1, -1, 0), nullptr);
    EXPECT_EQ(DibToGrey8(c.dib.data(), c.size), nullptr);
    EXPECT_EQ(CopyDibToGlobal(c.dib.data(), c.size), nullptr);
  }
}

TEST(DibRows, ValuesReadIndicesAndLuminance) {
  TestDib four = MakeTestDib(4, 1, 4, 16, Greys(16));
  four.row(0)[0] = 0x12, four.row(0)[1] = 0x34;
  TestDib rgb = MakeTestDib(3, 1, 24, 0);
  const std::uint8_t pixels[] = {255, 255, 255, 0, 0, 255, 255, 0, 0};  // white, red, blue
  std::memcpy(rgb.row(0), pixels, sizeof pixels);  // blue is 29 x 255 / 256 = 28
  TestDib tall = MakeTestDib(1, 2, 8, 2, {0, 0xFFFFFF});
  tall.row(0)[0] = 1;  // the top row is stored last

  std::uint8_t out[4] = {};
  // Starts at pixel 1, the low half of the first byte, so the reader has to begin in the middle of
  // a byte.
  ReadDibRowValues(out, four.data(), four.size(), 1, 0, 3);
  EXPECT_EQ(std::vector<std::uint8_t>(out, out + 3), (std::vector<std::uint8_t>{2, 3, 4}));
  ReadDibRowValues(out, rgb.data(), rgb.size(), 0, 0, 3);
  // A 24-bit pixel has no index, so its value is a luminance. The bytes are stored blue, green,
  // red, which is why 0, 0, 255 is red.
  EXPECT_EQ(std::vector<std::uint8_t>(out, out + 3), (std::vector<std::uint8_t>{255, 76, 28}));
  ReadDibRowValues(out, tall.data(), tall.size(), 0, 0, 1);
  // For a palette DIB the value is the index itself: white reads as 1 here, not 255.
  EXPECT_EQ(out[0], 1);
  ReadDibRowValues(out, tall.data(), tall.size(), 0, 1, 1);
  EXPECT_EQ(out[0], 0);
}

TEST(DibRows, BgrByTableMasksAndCopy) {
  TestDib four = MakeTestDib(2, 1, 4, 2, {0x102030, 0x405060});
  four.row(0)[0] = 0x01;  // left pixel entry 0, right pixel entry 1
  TestDib fields = MakeTestDib(1, 1, 16, 0);
  PutDibU16(fields.row(0), 0x7FFF);
  TestDib fields565 = MakeTestDib(1, 1, 16, 0, {}, kDibBitFields, {0xF800, 0x07E0, 0x001F});
  PutDibU16(fields565.row(0), 0x07E0);  // all green
  TestDib wide = MakeTestDib(8, 1, 24, 0);
  // Each byte holds its own position plus one, so an offset that is wrong by one shows in the
  // output.
  for (int i = 0; i < 24; ++i) wide.row(0)[i] = static_cast<std::uint8_t>(i + 1);

  std::vector<std::uint8_t> out(30, 0xCC);
  ReadDibRowBgr(out.data(), four.data(), four.size(), 0, 0, 2);
  // Table entries are written as 0xRRGGBB but rows come out blue first, so 0x102030 reads as 30,
  // 20, 10.
  EXPECT_EQ(std::vector<std::uint8_t>(out.begin(), out.begin() + 6),
            (std::vector<std::uint8_t>{0x30, 0x20, 0x10, 0x60, 0x50, 0x40}));
  // Without masks 16 bits are read as three fields of 5 bits. The full value 31 becomes 31 * 8 =
  // 248, as the low bits are left 0 and not filled up to 255.
  ReadDibRowBgr(out.data(), fields.data(), fields.size(), 0, 0, 1);
  EXPECT_EQ(std::vector<std::uint8_t>(out.begin(), out.begin() + 3),
            (std::vector<std::uint8_t>{248, 248, 248}));
  // Here green has 6 bits, so its full value is 63 * 4 = 252.
  ReadDibRowBgr(out.data(), fields565.data(), fields565.size(), 0, 0, 1);
  EXPECT_EQ(std::vector<std::uint8_t>(out.begin(), out.begin() + 3),
            (std::vector<std::uint8_t>{0, 252, 0}));

  // Ten pixels from 4 before the right edge: 4 real ones, then 18 zeros.
  std::fill(out.begin(), out.end(), 0xCC);
  ReadDibRowBgr(out.data(), wide.data(), wide.size(), 4, 0, 10);
  std::vector<std::uint8_t> expected(30, 0);
  // Pixel 4 starts at byte 12, which holds 13, and the row ends after 12 more bytes.
  for (int i = 0; i < 12; ++i)
    expected[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(13 + i);
  EXPECT_EQ(out, expected);

  // Outside the picture the whole output is zeros.
  for (auto [x, y] : {std::pair{8, 0}, std::pair{0, 1}, std::pair{-1, 0}}) {
    std::fill(out.begin(), out.end(), 0xCC);
    ReadDibRowBgr(out.data(), wide.data(), wide.size(), x, y, 2);
    EXPECT_EQ(std::vector<std::uint8_t>(out.begin(), out.begin() + 6),
              std::vector<std::uint8_t>(6, 0))
        << x << "," << y;
  }
}

TEST(DibRows, IndicesBeyondTheTableReadBlack) {
  // Two entries, then the rows: an index past them must not read the rows
  // as colours.
  TestDib dib = MakeTestDib(2, 1, 8, 2, {0xFFFFFF, 0x808080});
  // The table ends at 40 + 2 * 4 = 48, exactly where the row begins, so a third entry would take
  // its colour from the pixels.
  dib.row(0)[0] = 2;  // entry 2 would be this row itself
  dib.row(0)[1] = 1;
  std::uint8_t out[6] = {};
  ReadDibRowBgr(out, dib.data(), dib.size(), 0, 0, 2);
  EXPECT_EQ(std::vector<std::uint8_t>(out, out + 6),
            (std::vector<std::uint8_t>{0, 0, 0, 0x80, 0x80, 0x80}));
}

TEST(DibRows, LevelsAndBytes) {
  TestDib four = MakeTestDib(3, 1, 4, 16, Greys(16));
  four.row(0)[0] = 0xF0, four.row(0)[1] = 0x10;
  std::uint8_t out[8] = {};
  ReadDibRowLevels(out, four.data(), four.size(), 0, 0, 3);
  // Levels go through the table, unlike values: index 15 gives 255, index 0 gives 0 and index 1
  // gives 17.
  EXPECT_EQ(std::vector<std::uint8_t>(out, out + 3), (std::vector<std::uint8_t>{255, 0, 17}));
  std::memset(out, 0xCC, sizeof out);
  // The last argument counts bytes, not pixels. Eight are asked for so that the read runs past the
  // end of the row, and the rest must be zeros instead of stale 0xCC.
  ReadDibRowBytes(out, four.data(), four.size(), 2, 0, 8);
  // Pixel 2 starts at byte 1; the 4-byte stride ends 3 bytes later.
  EXPECT_EQ(std::vector<std::uint8_t>(out, out + 8),
            (std::vector<std::uint8_t>{0x10, 0, 0, 0, 0, 0, 0, 0}));
}

TEST(DibRows, CopyBlockPlacesBytesAndRefusesBlocksOutside) {
  TestDib to = MakeTestDib(16, 4, 8, 0, Greys(256));
  TestDib from = MakeTestDib(4, 2, 8, 0, Greys(256));
  from.row(0)[0] = 7, from.row(1)[3] = 9;
  // The block lands at column 8, row 1, counted from the top, so source pixel (3, 1) arrives at
  // (11, 2). Both ends are flipped by the bottom-up storage, and a mistake there would swap the
  // rows.
  ASSERT_TRUE(CopyDibBlock(to.bytes.data(), to.size(), 8, 1, 4, 2, from.data(), from.size(), 0, 0));
  EXPECT_EQ(to.row(1)[8], 7);
  EXPECT_EQ(to.row(2)[11], 9);
  // Columns 14 to 17 pass the right edge of a 16-pixel row; below, rows 3 and 4 pass the bottom of
  // 4. A block that does not fit is refused as a whole, not clipped.
  EXPECT_FALSE(
      CopyDibBlock(to.bytes.data(), to.size(), 14, 0, 4, 1, from.data(), from.size(), 0, 0));
  EXPECT_FALSE(
      CopyDibBlock(to.bytes.data(), to.size(), 0, 3, 4, 2, from.data(), from.size(), 0, 0));
}

TEST(DibConversion, Rgb24PutsTheSourceTopLeftAndFillsTheRest) {
  TestDib bits = MakeTestDib(13, 13, 1, 2, {0x000000, 0xFFFFFF});
  // The highest bit is the leftmost pixel, so 0x80 sets column 0 alone.
  for (int y = 0; y < 13; ++y) bits.row(y)[0] = 0x80;  // the left column white
  HGLOBAL block = DibToRgb24(bits.data(), bits.size(), 16, 16, 0xC0C0C0);
  ASSERT_NE(block, nullptr);
  const auto* out = static_cast<const std::uint8_t*>(GlobalLock(block));
  const std::size_t size = GlobalSize(block);
  // Sixteen pixels of 3 bytes make 48, already a multiple of 4, so the rows have no padding.
  ASSERT_EQ(size, 40u + 48 * 16);
  EXPECT_EQ(DibU16(out + kDibBitCountAt), 24);
  std::vector<std::uint8_t> row(48);
  for (int y = 0; y < 16; ++y) {
    ReadDibRowBgr(row.data(), out, size, 0, y, 16);
    for (int x = 0; x < 16; ++x) {
      // The fill colour wins outside the 13 x 13 source, on the right as well as below. Inside it
      // only column 0 is white.
      const std::uint8_t expected = y >= 13 || x >= 13 ? 192 : x == 0 ? 255 : 0;
      ASSERT_EQ(row[static_cast<std::size_t>(3 * x)], expected) << x << "," << y;
      ASSERT_EQ(row[static_cast<std::size_t>(3 * x + 2)], expected) << x << "," << y;
    }
  }
  GlobalUnlock(block);
  GlobalFree(block);
}

TEST(DibConversion, FourBitsOnlyWhenFewColoursMakeItSmaller) {
  // bitsAfter is the expected depth. Sixteen colours are the most that a 4-bit index can name, and
  // the 1 x 1 case fails on size: a 4-byte table entry plus a 4-byte row is not less than the
  // 4-byte row it would replace.
  const struct {
    const char* edge;
    int side;
    int colours;
    int bitsAfter;
  } cases[] = {{"16 colours", 16, 16, 4},
               {"17 colours", 16, 17, 24},
               {"1 x 1: 4 + 4 not below 4", 1, 1, 24}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.edge);
    TestDib dib = MakeTestDib(c.side, c.side, 24, 0);
    for (int y = 0; y < c.side; ++y) {
      for (int x = 0; x < c.side; ++x) {
        // Cycling through the colours makes each of them appear in the 256 pixels of a 16 x 16
        // picture. The largest blue, 16 * 10 = 160, fits in a byte, so no two colours fall
        // together.
        const int colour = (y * c.side + x) % c.colours;
        dib.row(y)[3 * x] = static_cast<std::uint8_t>(colour * 10);
        dib.row(y)[3 * x + 2] = 1;
      }
    }
    HGLOBAL block = GlobalFromBytes(dib.data(), dib.size());
    // The conversion may hand back another block, so from here on only the returned handle is
    // used.
    block = DibTo4BitIfFewColors(block);
    const auto* out = static_cast<const std::uint8_t*>(GlobalLock(block));
    const std::size_t size = GlobalSize(block);
    EXPECT_EQ(DibU16(out + kDibBitCountAt), c.bitsAfter);
    // Whatever the depth, every pixel reads as before.
    std::vector<std::uint8_t> before(static_cast<std::size_t>(3 * c.side)), after(before.size());
    for (int y = 0; y < c.side; ++y) {
      ReadDibRowBgr(before.data(), dib.data(), dib.size(), 0, y, c.side);
      ReadDibRowBgr(after.data(), out, size, 0, y, c.side);
      ASSERT_EQ(after, before) << y;
    }
    if (c.bitsAfter == 4) {
      // Header, 16 table entries of 4 bytes and 16 rows of 8 bytes make 232 bytes, against 808 at
      // 24 bits.
      EXPECT_EQ(size, 40u + 4 * 16 + 8 * 16);
      EXPECT_EQ(DibU32(out + kDibColoursUsedAt), 16u);
    }
    GlobalUnlock(block);
    GlobalFree(block);
  }
}

TEST(DibConversion, GreyscaleAndGrey8) {
  // A palette DIB keeps its pixels and gets a grey table in place.
  TestDib palette = MakeTestDib(2, 1, 8, 2, {0xFF0000, 0x00FF00});
  HGLOBAL block = GlobalFromBytes(palette.data(), palette.size());
  // Only table entries change for a palette DIB, so the same handle must come back.
  ASSERT_EQ(DibToGreyscale(block), block);
  const auto* grey = static_cast<const std::uint8_t*>(GlobalLock(block));
  EXPECT_TRUE(IsGreyPalette(grey, GlobalSize(block)));
  // Bytes 40 and 44 are the blue bytes of the two table entries. Pure red turns into level 76 and
  // pure green into 149.
  EXPECT_EQ(grey[40], 76);
  EXPECT_EQ(grey[44], 149);
  GlobalUnlock(block);
  GlobalFree(block);

  // A 24-bit DIB becomes an identity-grey 8-bit one.
  TestDib rgb = MakeTestDib(2, 1, 24, 0);
  // Three bytes make the first pixel white and leave the second one black.
  std::memset(rgb.row(0), 255, 3);
  block = DibToGreyscale(GlobalFromBytes(rgb.data(), rgb.size()));
  const auto* eight = static_cast<const std::uint8_t*>(GlobalLock(block));
  EXPECT_TRUE(IsIdentityGrey8(eight, GlobalSize(block)));
  std::uint8_t values[2] = {};
  ReadDibRowValues(values, eight, GlobalSize(block), 0, 0, 2);
  EXPECT_EQ(values[0], 255);
  EXPECT_EQ(values[1], 0);
  GlobalUnlock(block);
  GlobalFree(block);

  std::uint8_t* g8 = DibToGrey8(rgb.data(), rgb.size());
  ASSERT_NE(g8, nullptr);
  // A plain pointer does not carry its size, so it is computed from the known width, height and
  // depth.
  EXPECT_TRUE(IsIdentityGrey8(g8, NewDibSize(2, 1, 8)));
  std::uint8_t level = 0;
  ReadDibRowValues(&level, g8, NewDibSize(2, 1, 8), 0, 0, 1);
  EXPECT_EQ(level, 255);
  FreeLargeBlock(&g8);
}

TEST(DibConversion, PaletteTests) {
  const TestDib greyUnused = MakeTestDib(1, 1, 8, 0, Greys(256));
  const TestDib greyUsed = MakeTestDib(1, 1, 8, 256, Greys(256));
  const TestDib blackWhite = MakeTestDib(1, 1, 1, 2, {0, 0xFFFFFF});
  const TestDib greyPair = MakeTestDib(1, 1, 1, 2, {0, 0x808080});
  // The two tables are equal and just the colours-used field differs. With 0 there the palette
  // does not count as grey, although every entry is.
  EXPECT_FALSE(IsGreyPalette(greyUnused.data(), greyUnused.size()));
  EXPECT_TRUE(IsGreyPalette(greyUsed.data(), greyUsed.size()));
  EXPECT_TRUE(IsIdentityGrey8(greyUsed.data(), greyUsed.size()));
  EXPECT_TRUE(IsBlackWhitePalette(blackWhite.data(), blackWhite.size()));
  // Two grey entries are not enough: the second one has to be white.
  EXPECT_FALSE(IsBlackWhitePalette(greyPair.data(), greyPair.size()));
  EXPECT_FALSE(IsBlackWhiteDib(nullptr));
  std::uint8_t nibbles[] = {1, 2, 3, 4, 5};
  // Packing happens in place, two values to a byte with the first in the high half. An odd count
  // leaves the last low half 0, so 5 becomes 0x50 and the result is (5 + 1) / 2 = 3 bytes.
  EXPECT_EQ(PackNibbles(nibbles, 5), 3u);
  EXPECT_EQ(std::vector<std::uint8_t>(nibbles, nibbles + 3),
            (std::vector<std::uint8_t>{0x12, 0x34, 0x50}));
}

TEST(DibConversion, NewDibsCarryTheirHeaders) {
  std::uint8_t* grey = NewGrey8Dib(3, 2);
  std::uint8_t* rgb = NewRgb24Dib(3, 2);
  ASSERT_NE(grey, nullptr);
  ASSERT_NE(rgb, nullptr);
  EXPECT_TRUE(IsIdentityGrey8(grey, NewDibSize(3, 2, 8)));
  // Rows are padded to 4 bytes: 3 grey pixels take 4 bytes and 3 colour pixels take 9, padded to
  // 12. Two rows make 8 and 24.
  EXPECT_EQ(DibU32(grey + kDibImageSizeAt), 8u);
  EXPECT_EQ(DibU32(rgb + kDibImageSizeAt), 24u);
  DibLayout layout;
  EXPECT_TRUE(ReadDibLayout(rgb, NewDibSize(3, 2, 24), &layout));
  // A picture without columns gives null, so there is nothing to free.
  EXPECT_EQ(NewGrey8Dib(0, 2), nullptr);
  FreeLargeBlock(&grey);
  FreeLargeBlock(&rgb);
}

}  // namespace
}  // namespace norvane
