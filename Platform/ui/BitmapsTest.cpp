/*
 * Checks that DIBs, icons, cursors and bitmaps come out with the right pixels and that damaged
 * bytes are refused. One hand-built 2 x 2 picture, red and green on the diagonals, serves the
 * first two tests: drawn as it stands, then with a field or its length spoiled. The last test
 * loads from resources embedded in the test program, so its expected colours and hot spot must
 * agree with that fixture.
 */
#include "Platform/ui/Bitmaps.h"

#include <gtest/gtest.h>

#include <string>

#include "Platform/ui/TestDevices.h"
#include "Platform/ui/UiTestSupport.h"

namespace norvane {
namespace {

constexpr uint16_t kFixtureIcon = 200;
constexpr uint16_t kFixtureCursor = 201;
constexpr uint16_t kFixtureBitmap = 202;

void put16(std::string* s, uint16_t v) {
  s->push_back(static_cast<char>(v & 0xFF));
  s->push_back(static_cast<char>(v >> 8));
}
void put32(std::string* s, uint32_t v) {
  put16(s, static_cast<uint16_t>(v & 0xFFFF));
  put16(s, static_cast<uint16_t>(v >> 16));
}

// A 2 x 2 DIB of 1 bit: colour 0 red, colour 1 green; rows bottom-up,
// bottom row 01 (red, green), top row 10 (green, red).
std::string twoByTwo(bool core) {
  std::string dib;
  if (core) {
    put32(&dib, 12);
    put16(&dib, 2);
    put16(&dib, 2);
    put16(&dib, 1);
    put16(&dib, 1);
    // Core colours are blue, green, red in 3 bytes; the info table below adds a fourth. The length
    // is passed because the bytes hold zeros, at which a plain C string would end.
    dib += std::string(
        "\x00\x00\xFF"
        "\x00\xFF\x00",
        6);
  } else {
    put32(&dib, 40);
    put32(&dib, 2);
    put32(&dib, 2);
    put16(&dib, 1);
    put16(&dib, 1);
    // The zeros fill bytes 16 to 39: no compression (at 16) and a colour count of 0 (at 32), which
    // means all 2 colours of 1 bit.
    for (int i = 0; i < 6; ++i) put32(&dib, 0);
    dib += std::string(
        "\x00\x00\xFF\x00"
        "\x00\xFF\x00\x00",
        8);
  }
  // The leftmost pixel is the highest bit: 0x40 is 01, 0x80 is 10. Two bits still take a row of 4
  // bytes.
  dib += std::string(
      "\x40\0\0\0"
      "\x80\0\0\0",
      8);
  return dib;
}

TEST(Bitmaps, PackedDibsOfEitherHeaderDraw) {
  ui_test::EnsureUiThread();
  for (bool core : {true, false}) {
    DcHandle dc = CreateFixedMetricDc(8, 8, 96, 32);
    std::string dib = twoByTwo(core);
    size_t headerSize = core ? 12 + 6 : 40 + 8;
    // Scaled to 4 x 4 at 2, 2.
    ASSERT_EQ(StretchDIBits(dc, 2, 2, 4, 4, 0, 0, 2, 2, std::string_view(dib).substr(headerSize),
                            std::string_view(dib).substr(0, headerSize), kDibRgbColors, kSrcCopy),
              2)
        << core;
    // Each DIB pixel covers 2 x 2 device pixels, so these corners show all four, and a picture
    // drawn upside down would swap the colours. The 2 returned above counts DIB rows, not the 4
    // device rows.
    EXPECT_EQ(GetPixel(dc, 2, 2), Rgb(0, 255, 0)) << core;  // top left green
    EXPECT_EQ(GetPixel(dc, 5, 2), Rgb(255, 0, 0)) << core;
    EXPECT_EQ(GetPixel(dc, 2, 5), Rgb(255, 0, 0)) << core;
    EXPECT_EQ(GetPixel(dc, 5, 5), Rgb(0, 255, 0)) << core;
    EXPECT_EQ(GetPixel(dc, 1, 1), Rgb(255, 255, 255)) << core;

    GdiHandle bitmap = CreateBitmapFromPackedDib(dib);
    ASSERT_NE(bitmap, 0u);
    DcHandle memory = CreateCompatibleDC(dc);
    GdiHandle old = SelectObject(memory, bitmap);
    EXPECT_TRUE(BitBlt(dc, 0, 0, 2, 2, memory, 0, 0, kSrcCopy));
    EXPECT_EQ(GetPixel(dc, 0, 0), Rgb(0, 255, 0));
    SelectObject(memory, old);
    DeleteDC(memory);
    DeleteObject(bitmap);
    DeleteDC(dc);
  }
}

TEST(Bitmaps, DibsWhoseSizesOrCountsExceedTheirBytesAreRefused) {
  struct Case {
    const char* name;
    std::string dib;
  };
  std::string good = twoByTwo(false);
  auto with32 = [&](size_t at, uint32_t v) {
    std::string d = good;
    for (int i = 0; i < 4; ++i) d[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
    return d;
  };
  // The good DIB is 56 bytes: header 40, colours 8, rows 8. Cut at 44 it has one colour of two; a
  // height of 3 needs 12 bytes of rows; 8 bits per pixel with a count of 0 ask for 256 colours,
  // 1024 bytes.
  const Case cases[] = {
      {"rows cut short", good.substr(0, good.size() - 1)},
      {"colour table cut short", good.substr(0, 44)},
      {"header cut short", good.substr(0, 30)},
      {"height past the rows", with32(8, 3)},
      {"huge width", with32(4, 0x7FFFFFFF)},
      {"negative width", with32(4, 0xFFFFFFFF)},
      {"more colours than bits can index", with32(32, 3)},
      {"colour count past the bytes", with32(32, 0).replace(14, 2, std::string("\x08\x00", 2))},
      {"unknown header size", with32(0, 20)},
      {"run-length compression", with32(16, 1)},
  };
  QImage image;
  // The unspoiled DIB must read, or the refusals below would prove nothing.
  ASSERT_EQ(ReadPackedDib(good, &image), kPlatformOk);
  for (const Case& c : cases) {
    EXPECT_EQ(ReadPackedDib(c.dib, &image), kPlatformDamaged) << c.name;
    EXPECT_EQ(CreateBitmapFromPackedDib(c.dib), 0u) << c.name;
    EXPECT_EQ(CreateIconFromResource(c.dib, true), 0u) << c.name;
  }
  // An icon's DIB also holds its mask: without the mask rows it is refused.
  std::string icon = with32(8, 4);  // 2 x 2 colours + 2 x 2 mask
  EXPECT_EQ(CreateIconFromResource(icon, true), 0u);
  // Two mask rows of 4 bytes complete the four rows that the height claims.
  icon += std::string(8, '\0');
  EXPECT_NE(CreateIconFromResource(icon, true), 0u);
  EXPECT_EQ(CreateIconFromResource(std::string("\x01\x00", 2), false), 0u);
}

TEST(Bitmaps, IconsCursorsAndBitmapsComeFromResources) {
  ui_test::EnsureUiThread();
  const ResourceData& resources =
      EmbeddedResources(norvane_resources_ui_fixture_begin, norvane_resources_ui_fixture_end);
  IconHandle small = LoadIconImage(&resources, kFixtureIcon, 16, 16);
  ASSERT_NE(small, 0u);
  const QImage* picture = IconImage(small);
  ASSERT_EQ(picture->size(), QSize(16, 16));
  EXPECT_EQ(qAlpha(picture->pixel(1, 1)), 0);  // the mask's border
  // qRgb sets alpha to 255, so this checks opacity as well as colour.
  EXPECT_EQ(picture->pixel(8, 8), qRgb(255, 0, 0));

  IconHandle large = LoadIcon(&resources, kFixtureIcon);
  ASSERT_NE(large, 0u);
  ASSERT_EQ(IconImage(large)->size(), QSize(32, 32));
  DcHandle dc = CreateFixedMetricDc(40, 40, 96, 32);
  EXPECT_TRUE(DrawIcon(dc, 4, 4, large));
  // Drawn at 4, 4, so x 6 and 34 are the icon's columns 2 and 30, on its row 6.
  EXPECT_EQ(GetPixel(dc, 4 + 2, 10), Rgb(0, 0, 255));       // opaque half
  EXPECT_EQ(GetPixel(dc, 4 + 30, 10), Rgb(255, 255, 255));  // transparent half
  DestroyIcon(small);
  DestroyIcon(large);

  CursorHandle cursor = LoadCursor(&resources, kFixtureCursor);
  ASSERT_NE(cursor, 0u);
  EXPECT_EQ(IconHotSpot(cursor).x, 3);
  EXPECT_EQ(IconHotSpot(cursor).y, 5);
  EXPECT_EQ(CursorShape(cursor), -1);
  EXPECT_EQ(CursorShape(LoadCursor(nullptr, kIdcIBeam)), Qt::IBeamCursor);
  EXPECT_EQ(LoadCursor(nullptr, 1234), 0u);

  GdiHandle bitmap = LoadBitmap(&resources, kFixtureBitmap);
  ASSERT_NE(bitmap, 0u);
  DcHandle memory = CreateCompatibleDC(dc);
  SelectObject(memory, bitmap);
  EXPECT_EQ(GetPixel(memory, 3, 0), Rgb(255, 0, 0));
  EXPECT_EQ(GetPixel(memory, 0, 1), Rgb(0, 0, 255));
  DeleteDC(memory);
  DeleteObject(bitmap);
  DeleteDC(dc);
}

}  // namespace
}  // namespace norvane
