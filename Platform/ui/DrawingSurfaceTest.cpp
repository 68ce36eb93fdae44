/*
 * Draws small figures through the DC calls and checks the result pixel by pixel, so that raster
 * operations, clipping, mapping and colour reduction are pinned to exact values. Drawing goes to
 * memory bitmaps, a real window, low-colour devices with a palette and a recording device that
 * lists its calls. Colour tests turn on the DC's text and background colours, which stand for the
 * 0 and 1 bits of monochrome sources. Created objects are selected out of a DC, or never selected,
 * before they are deleted.
 */
#include "Platform/ui/DrawingSurface.h"

#include <gtest/gtest.h>

#include <QImage>
#include <optional>
#include <string>

#include "Platform/ui/DeviceContext.h"
#include "Platform/ui/SystemMetrics.h"
#include "Platform/ui/TestDevices.h"
#include "Platform/ui/UiTestSupport.h"
#include "Platform/ui/UiWindow.h"

namespace norvane {
namespace {

constexpr ColorRef kWhite = Rgb(255, 255, 255);
constexpr ColorRef kBlack = Rgb(0, 0, 0);
constexpr ColorRef kRed = Rgb(255, 0, 0);
constexpr ColorRef kBlue = Rgb(0, 0, 255);

// A 32-bit memory DC over a white bitmap of its own.
struct Canvas {
  DcHandle dc = 0;
  GdiHandle bitmap = 0;
  GdiHandle previous = 0;
  // The bitmap is made compatible with the screen DC and not with the new memory DC, which still
  // holds its 1 x 1 monochrome bitmap. The whiteness fill gives the tests a known starting colour.
  explicit Canvas(int width = 16, int height = 16) {
    ui_test::EnsureUiThread();
    DcHandle screen = GetDC(0);
    dc = CreateCompatibleDC(screen);
    bitmap = CreateCompatibleBitmap(screen, width, height);
    ReleaseDC(0, screen);
    previous = SelectObject(dc, bitmap);
    PatBlt(dc, 0, 0, width, height, kWhiteness);
  }
  // The earlier bitmap goes back in first, so that the canvas's own bitmap is no longer selected
  // when it is deleted.
  ~Canvas() {
    SelectObject(dc, previous);
    DeleteDC(dc);
    DeleteObject(bitmap);
  }
};

// A monochrome 8 x 8 bitmap of the row bytes (each row padded to a word).
GdiHandle monochromePattern(const uint8_t rows[8]) {
  // Eight rows of two bytes: row y sits at byte 2 * y, so row 3 is at byte 6, and the odd bytes
  // stay zero as padding.
  uint8_t bits[16] = {};
  for (int y = 0; y < 8; ++y) bits[2 * y] = rows[y];
  return CreateBitmap(8, 8, 1, 1, bits, sizeof bits);
}

TEST(DrawingSurface, MonochromePatternBrushesFillTheirOneBitsInTheBackgroundColour) {
  struct Case {
    const char* name;
    uint8_t rows[8];
  };
  // The first pattern looks the same on each row and so cannot show rows read in the wrong order;
  // the diagonal one can.
  const Case cases[] = {
      {"one row byte for every row", {0x3C, 0x3C, 0x3C, 0x3C, 0x3C, 0x3C, 0x3C, 0x3C}},
      {"a diagonal shifting by one pixel a row", {0x0F, 0x1E, 0x3C, 0x78, 0xF0, 0xE1, 0xC3, 0x87}},
  };
  for (const Case& c : cases) {
    Canvas canvas;
    GdiHandle pattern = monochromePattern(c.rows);
    GdiHandle brush = CreatePatternBrush(pattern);
    ASSERT_NE(brush, 0u) << c.name;
    SetTextColor(canvas.dc, kRed);
    SetBkColor(canvas.dc, kBlue);
    GdiHandle old = SelectObject(canvas.dc, brush);
    ASSERT_TRUE(PatBlt(canvas.dc, 0, 0, 16, 16, kPatCopy));
    SelectObject(canvas.dc, old);
    // The brush is 8 pixels square and the canvas 16, so the loop also checks that the pattern
    // repeats both ways.
    for (int y = 0; y < 16; ++y) {
      for (int x = 0; x < 16; ++x) {
        // The highest bit is the leftmost pixel. For 0x3C (00111100), x = 2 shifts by 5 and gives
        // 1, so blue; x = 0 shifts by 7 and gives 0, so red.
        bool one = (c.rows[y % 8] >> (7 - x % 8)) & 1;
        ASSERT_EQ(GetPixel(canvas.dc, x, y), one ? kBlue : kRed)
            << c.name << " at " << x << "," << y;
      }
    }
    DeleteObject(brush);
    DeleteObject(pattern);
  }
}

TEST(DrawingSurface, RasterOperationsCombinePatternSourceAndDestination) {
  // Source: left half black, right half white; destination red; brush blue.
  Canvas source(8, 1), canvas(8, 1);
  PatBlt(source.dc, 0, 0, 4, 1, kBlackness);
  GdiHandle blue = CreateSolidBrush(kBlue);
  struct Case {
    const char* name;
    uint32_t rop;
    ColorRef underBlack, underWhite;
  };
  // Black is all 0 bits and white all 1 bits, so each result follows per channel. Merge paint is
  // (not S) or D: under black it gives white, under white the red destination. Index 0xB8 picks
  // the pattern bit where S is 0 and the destination bit where S is 1, hence blue and red.
  const Case cases[] = {
      {"source copy", kSrcCopy, kBlack, kWhite},
      {"source and", kSrcAnd, kBlack, kRed},
      {"source paint", kSrcPaint, kRed, kWhite},
      {"merge paint (not source or destination)", kMergePaint, kWhite, kRed},
      {"masked pattern keeps the destination under white", kRopMaskedPattern, kBlue, kRed},
  };
  // The destination is painted red again for each case, because the previous blit has changed it.
  for (const Case& c : cases) {
    FillRect(canvas.dc, Rect{0, 0, 8, 1}, GetStockObject(kWhiteBrush));
    GdiHandle red = CreateSolidBrush(kRed);
    FillRect(canvas.dc, Rect{0, 0, 8, 1}, red);
    // FillRect takes the brush as an argument and does not leave it selected, so it can be deleted
    // at once.
    DeleteObject(red);
    GdiHandle old = SelectObject(canvas.dc, blue);
    ASSERT_TRUE(BitBlt(canvas.dc, 0, 0, 8, 1, source.dc, 0, 0, c.rop)) << c.name;
    SelectObject(canvas.dc, old);
    // Pixel 1 lies under the black half of the source (0 to 3) and pixel 6 under the white half (4
    // to 7).
    EXPECT_EQ(GetPixel(canvas.dc, 1, 0), c.underBlack) << c.name;
    EXPECT_EQ(GetPixel(canvas.dc, 6, 0), c.underWhite) << c.name;
  }
  // Pattern-only operations.
  GdiHandle old = SelectObject(canvas.dc, blue);
  // The three operations below cover separate spans of the white row: pixels 0 to 3, 4 to 5 and 6
  // to 7. One pixel of each span is then read back.
  FillRect(canvas.dc, Rect{0, 0, 8, 1}, GetStockObject(kWhiteBrush));
  PatBlt(canvas.dc, 0, 0, 4, 1, kPatInvert);  // white xor blue = yellow
  PatBlt(canvas.dc, 4, 0, 2, 1, kDstInvert);  // white -> black
  PatBlt(canvas.dc, 6, 0, 2, 1, kRopDPa);     // white and blue = blue
  SelectObject(canvas.dc, old);
  EXPECT_EQ(GetPixel(canvas.dc, 0, 0), Rgb(255, 255, 0));
  EXPECT_EQ(GetPixel(canvas.dc, 4, 0), kBlack);
  EXPECT_EQ(GetPixel(canvas.dc, 7, 0), kBlue);
  DeleteObject(blue);
}

TEST(DrawingSurface, SourceCopiesTakeTheirOffsetBlockInsideTheClipAndBlackBeyondTheSource) {
  // Every source pixel its own colour, so that a copy from the wrong place
  // or a row out of step shows.
  Canvas source(8, 8);
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; ++x) SetPixel(source.dc, x, y, Rgb(x * 30, y * 30, 90));
  }
  struct Case {
    const char* name;
    int sourceX, sourceY;  // a 5 x 4 block, copied to (2, 3)
  };
  // The second block asks for source columns 5 to 9 of a source that ends at column 7.
  const Case cases[] = {
      {"a block inside the source", 3, 2},
      {"a block reaching past the source's right edge", 5, 2},
  };
  // Onto a memory bitmap, and onto a window, whose image is premultiplied.
  ui_test::ScopedWindowClass windowClass{WindowClass{"DrawingSurfaceCopyWindow", DefWindowProc, 0}};
  ASSERT_TRUE(windowClass.registered());
  for (const bool onWindow : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (onWindow ? " onto a window" : " onto a bitmap"));
      // Filled only in the bitmap case; its destructor then frees the DC and bitmap at the end of
      // the iteration. In the window case the DC belongs to the window and is released by hand.
      std::optional<Canvas> canvas;
      WindowHandle window = 0;
      DcHandle dc = 0;
      if (onWindow) {
        window = CreateWindowEx(0, "DrawingSurfaceCopyWindow", "", kWsPopup | kWsVisible, 0, 0, 12,
                                10, 0, 0, nullptr);
        ASSERT_NE(window, 0u);
        ui_test::Pump();
        dc = GetDC(window);
        ASSERT_NE(DcImage(dc), nullptr);
        // Confirms that the window case really runs the copy into a premultiplied image, since
        // otherwise it would repeat the bitmap case.
        EXPECT_EQ(DcImage(dc)->format(), QImage::Format_ARGB32_Premultiplied);
        PatBlt(dc, 0, 0, 12, 10, kWhiteness);
      } else {
        dc = canvas.emplace(12, 10).dc;
      }
      // The block would cover columns 2 to 6; the clip ends at 6, so column 6 must stay white.
      EXPECT_EQ(IntersectClipRect(dc, 0, 0, 6, 10), kSimpleRegion);
      ASSERT_TRUE(BitBlt(dc, 2, 3, 5, 4, source.dc, c.sourceX, c.sourceY, kSrcCopy));
      for (int y = 0; y < 10; ++y) {
        for (int x = 0; x < 12; ++x) {
          // Maps a destination pixel back to its source pixel. With sourceX 5, destination columns
          // 2 to 5 read source columns 5 to 8; column 8 lies past the edge, so destination column
          // 5 is expected black.
          const int sx = x - 2 + c.sourceX, sy = y - 3 + c.sourceY;
          const bool copied = x >= 2 && x < 6 && y >= 3 && y < 7;
          const ColorRef expected = !copied ? kWhite : sx < 8 ? Rgb(sx * 30, sy * 30, 90) : kBlack;
          ASSERT_EQ(GetPixel(dc, x, y), expected) << "at " << x << "," << y;
        }
      }
      if (onWindow) {
        ReleaseDC(window, dc);
        DestroyWindow(window);
      }
    }
  }
}

TEST(DrawingSurface, FillsAndCopiesOnASixteenColourDeviceTakeTheNearestOfItsColours) {
  // Colours the device lacks, by a fill, by a copy from a 32-bit bitmap and
  // by the inverse of a brush the device has: each shows the palette's
  // nearest (bright red, bright red, and light grey for the olive's inverse
  // 127,127,255).
  Canvas source(4, 1);
  for (int x = 0; x < 4; ++x) SetPixel(source.dc, x, 0, Rgb(230, 20, 30));
  // A page of 8 x 3 pixels at 96 dots per inch with 4 bits a pixel. Each of the three operations
  // gets a row of its own.
  DcHandle page = CreateFixedMetricDc(8, 3, 96, 4);
  ASSERT_NE(page, 0u);
  GdiHandle nearRed = CreateSolidBrush(Rgb(240, 10, 10));
  FillRect(page, Rect{0, 0, 8, 1}, nearRed);
  ASSERT_TRUE(BitBlt(page, 2, 1, 4, 1, source.dc, 0, 0, kSrcCopy));
  // Index 0x0F is the complement of 0xF0, the pattern copy, so the result is the inverted brush
  // whatever the destination held.
  constexpr uint32_t kNotPatCopy = 0x000F0001;
  // In squared channel distance the inverse 127,127,255 is 12419 from light grey (192 each), 16131
  // from mid grey (128 each) and 32258 from pure blue. The inversion therefore has to be matched
  // to the palette after it is computed.
  GdiHandle olive = CreateSolidBrush(Rgb(128, 128, 0));
  GdiHandle old = SelectObject(page, olive);
  ASSERT_TRUE(PatBlt(page, 0, 2, 8, 1, kNotPatCopy));
  SelectObject(page, old);
  DeleteObject(olive);
  // The page's own pixels, as a print of it would show them.
  const QImage* pixels = TestDevicePage(page);
  ASSERT_NE(pixels, nullptr);
  for (int x = 0; x < 8; ++x) {
    EXPECT_EQ(pixels->pixel(x, 0), qRgb(255, 0, 0)) << "fill at " << x;
    // The copy starts at column 2 and is 4 wide, so columns 2 to 5 turn red and the others keep
    // the page's white.
    EXPECT_EQ(pixels->pixel(x, 1), x >= 2 && x < 6 ? qRgb(255, 0, 0) : qRgb(255, 255, 255))
        << "copy at " << x;
    EXPECT_EQ(pixels->pixel(x, 2), qRgb(192, 192, 192)) << "inverse at " << x;
  }
  DeleteObject(nearRed);
  DeleteDC(page);
}

TEST(DrawingSurface, ClippingKeepsFillsInsideAndReportsAnEmptyIntersection) {
  Canvas canvas;
  GdiHandle red = CreateSolidBrush(kRed);
  EXPECT_EQ(IntersectClipRect(canvas.dc, 4, 4, 8, 8), kSimpleRegion);
  FillRect(canvas.dc, Rect{0, 0, 16, 16}, red);
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x) {
      bool inside = x >= 4 && x < 8 && y >= 4 && y < 8;
      ASSERT_EQ(GetPixel(canvas.dc, x, y), inside ? kRed : kWhite) << x << "," << y;
    }
  }
  Rect box;
  EXPECT_EQ(GetClipBox(canvas.dc, &box), kSimpleRegion);
  EXPECT_EQ(box, (Rect{4, 4, 8, 8}));
  // Cutting columns 4 and 5 off the 4 x 4 clip leaves (6, 4) to (8, 8), still one rectangle and so
  // a simple region. The next rectangle does not touch it, which makes the clip empty.
  EXPECT_EQ(ExcludeClipRect(canvas.dc, 4, 4, 6, 8), kSimpleRegion);
  EXPECT_EQ(IntersectClipRect(canvas.dc, 10, 10, 12, 12), kNullRegion);
  EXPECT_EQ(GetClipBox(canvas.dc, &box), kNullRegion);
  EXPECT_EQ(box, Rect{});
  // Saved states bring the clip back; no clip region is the whole bitmap.
  SelectClipRgn(canvas.dc, 0);
  int depth = SaveDC(canvas.dc);
  IntersectClipRect(canvas.dc, 0, 0, 1, 1);
  // Restoring to the returned depth also takes that state off the stack, which is why the later
  // restore by -1 has to fail.
  ASSERT_TRUE(RestoreDC(canvas.dc, depth));
  EXPECT_EQ(GetClipBox(canvas.dc, &box), kSimpleRegion);
  EXPECT_EQ(box, (Rect{0, 0, 16, 16}));
  EXPECT_FALSE(RestoreDC(canvas.dc, -1));  // nothing saved any more
  DeleteObject(red);
}

TEST(DrawingSurface, AnisotropicMappingScalesTwipsToPixelsAndLinesLeaveOutTheirEnd) {
  Canvas canvas(120, 4);
  // The mode comes before the extents, since GDI ignores extents set under MM_TEXT. 1440 logical
  // units over 96 pixels make 15 units a pixel.
  SetMapMode(canvas.dc, kMmAnisotropic);
  SetWindowExtEx(canvas.dc, 1440, 1440, nullptr);
  SetViewportExtEx(canvas.dc, 96, 96, nullptr);
  GdiHandle pen = CreatePen(kPsSolid, 0, kRed);
  GdiHandle old = SelectObject(canvas.dc, pen);
  // Logical y = 15 is pixel row 1. The line runs from pixel 0 to pixel 96 and leaves out its end,
  // so 96 pixels, 0 to 95, turn red.
  MoveToEx(canvas.dc, 0, 15, nullptr);
  LineTo(canvas.dc, 1440, 15);
  SelectObject(canvas.dc, old);
  // Back to MM_TEXT, so that the coordinates given to GetPixel are pixels again.
  SetMapMode(canvas.dc, kMmText);
  int red = 0;
  for (int x = 0; x < 120; ++x) red += GetPixel(canvas.dc, x, 1) == kRed;
  EXPECT_EQ(red, 96);
  EXPECT_EQ(GetPixel(canvas.dc, 95, 1), kRed);
  EXPECT_EQ(GetPixel(canvas.dc, 96, 1), kWhite);
  // 1440 * 96 / 1440 = 96 and 720 * 96 / 1440 = 48.
  Point p{1440, 720};
  SetMapMode(canvas.dc, kMmAnisotropic);
  SetWindowExtEx(canvas.dc, 1440, 1440, nullptr);
  SetViewportExtEx(canvas.dc, 96, 96, nullptr);
  LPtoDP(canvas.dc, &p, 1);
  EXPECT_EQ(p.x, 96);
  EXPECT_EQ(p.y, 48);
  DeleteObject(pen);
}

TEST(DrawingSurface, RectanglesWithInsideFramePensAndStretchedMonochromeSources) {
  Canvas canvas;
  GdiHandle pen = CreatePen(kPsInsideFrame, 3, kBlue);
  GdiHandle red = CreateSolidBrush(kRed);
  SelectObject(canvas.dc, pen);
  SelectObject(canvas.dc, red);
  // The right and bottom are excluded, so the figure covers pixels 2 to 11. The 3-pixel frame lies
  // wholly inside it, on 2 to 4 and 9 to 11, and the brush fills 5 to 8.
  Rectangle(canvas.dc, 2, 2, 12, 12);
  EXPECT_EQ(GetPixel(canvas.dc, 1, 1), kWhite);
  EXPECT_EQ(GetPixel(canvas.dc, 2, 2), kBlue);
  EXPECT_EQ(GetPixel(canvas.dc, 4, 4), kBlue);
  EXPECT_EQ(GetPixel(canvas.dc, 5, 5), kRed);
  EXPECT_EQ(GetPixel(canvas.dc, 11, 11), kBlue);
  EXPECT_EQ(GetPixel(canvas.dc, 12, 12), kWhite);
  // Stock objects take the places of the pen and brush so that neither is selected when deleted.
  SelectObject(canvas.dc, GetStockObject(kBlackPen));
  SelectObject(canvas.dc, GetStockObject(kWhiteBrush));
  DeleteObject(pen);
  DeleteObject(red);

  // A 2 x 1 monochrome bitmap (black, white) stretched to 8 x 2 takes the
  // text and background colours.
  const uint8_t bits[2] = {0x40, 0};
  GdiHandle mono = CreateBitmap(2, 1, 1, 1, bits, sizeof bits);
  DcHandle memory = CreateCompatibleDC(canvas.dc);
  GdiHandle old = SelectObject(memory, mono);
  // The colours are set on the destination DC, as that is where the monochrome bits are turned
  // into colours.
  SetTextColor(canvas.dc, kRed);
  SetBkColor(canvas.dc, kBlue);
  // Each source pixel grows to 4 x 2, so columns 0 to 3 take the text colour and 4 to 7 the
  // background colour, on rows 14 and 15.
  ASSERT_TRUE(StretchBlt(canvas.dc, 0, 14, 8, 2, memory, 0, 0, 2, 1, kSrcCopy));
  EXPECT_EQ(GetPixel(canvas.dc, 0, 14), kRed);
  EXPECT_EQ(GetPixel(canvas.dc, 3, 15), kRed);
  EXPECT_EQ(GetPixel(canvas.dc, 4, 14), kBlue);
  EXPECT_EQ(GetPixel(canvas.dc, 7, 15), kBlue);
  SelectObject(memory, old);
  DeleteDC(memory);
  DeleteObject(mono);
}

TEST(DrawingSurface, ObjectsReadBackTheirDescriptionsAndBadBitmapsAreRefused) {
  ui_test::EnsureUiThread();
  GdiHandle pen = CreatePen(kPsDot, 2, kRed);
  LogPen logPen;
  ASSERT_EQ(GetObject(pen, sizeof logPen, &logPen), static_cast<int>(sizeof logPen));
  EXPECT_EQ(logPen.style, kPsDot);
  EXPECT_EQ(logPen.width.x, 2);
  EXPECT_EQ(logPen.color, kRed);
  EXPECT_EQ(GetObjectType(pen), kObjPen);
  EXPECT_TRUE(DeleteObject(pen));
  EXPECT_EQ(GetObjectType(pen), 0);
  // Deleting a stock object reports success but leaves it alive, as the type query after it shows.
  EXPECT_TRUE(DeleteObject(GetStockObject(kBlackBrush)));
  EXPECT_EQ(GetObjectType(GetStockObject(kBlackBrush)), kObjBrush);

  const uint8_t bits[4] = {};
  // Nine 1-bit pixels round up to one 16-bit word, so a row takes 2 bytes and the two rows use all
  // 4.
  GdiHandle bitmap = CreateBitmap(9, 2, 1, 1, bits, 4);  // two words a row
  BitmapInfo info;
  ASSERT_EQ(GetObject(bitmap, sizeof info, &info), static_cast<int>(sizeof info));
  EXPECT_EQ(info.width, 9);
  EXPECT_EQ(info.widthBytes, 2);
  EXPECT_EQ(info.bitsPixel, 1);
  DeleteObject(bitmap);
  // Three rows of 2 bytes need 6 bytes and only 4 are given. The next call needs 3 bytes for its
  // 24-bit pixel and gives 2.
  EXPECT_EQ(CreateBitmap(9, 3, 1, 1, bits, 4), 0u);  // rows past the bytes
  EXPECT_EQ(CreateBitmap(1, 1, 1, 24, bits, 2), 0u);
  // With no bits passed there is no byte count to fail on; the width alone, and then the depth of
  // 7, cause the refusal.
  EXPECT_EQ(CreateBitmap(0x10000, 1, 1, 1, nullptr, 0), 0u);
  EXPECT_EQ(CreateBitmap(4, 4, 1, 7, nullptr, 0), 0u);
  EXPECT_EQ(CreateHatchBrush(9, kRed), 0u);
}

TEST(DrawingSurface, LowColourDevicesShowOnlyTheirPalette) {
  ui_test::EnsureUiThread();
  DcHandle vga = CreateFixedMetricDc(8, 8, 96, 4);
  ASSERT_NE(vga, 0u);
  ColorRef nearest = GetNearestColor(vga, Rgb(0xF0, 0xF0, 0xF0));
  EXPECT_NE(nearest, Rgb(0xF0, 0xF0, 0xF0));
  EXPECT_EQ(nearest, kWhite);
  for (ColorRef c : SixteenColorPalette()) EXPECT_EQ(GetNearestColor(vga, c), c);
  EXPECT_EQ(GetDeviceCaps(vga, kNumColors), 16);
  // SetPixel returns the colour the device stored, not the one asked for.
  EXPECT_EQ(SetPixel(vga, 1, 1, Rgb(250, 10, 10)), kRed);
  EXPECT_EQ(GetPixel(vga, 1, 1), kRed);
  DeleteDC(vga);

  DcHandle mono = CreateFixedMetricDc(8, 8, 300, 1);
  // With one bit a pixel a colour goes to the nearer of black and white: 200 grey to white, the
  // dark blue-grey to black.
  EXPECT_EQ(GetNearestColor(mono, Rgb(200, 200, 200)), kWhite);
  EXPECT_EQ(GetNearestColor(mono, Rgb(40, 40, 90)), kBlack);
  EXPECT_EQ(GetDeviceCaps(mono, kLogPixelsY), 300);
  EXPECT_EQ(GetDeviceCaps(mono, kTechnology), kDtRasPrinter);
  DeleteDC(mono);

  DcHandle screen = GetDC(0);
  EXPECT_EQ(GetNearestColor(screen, Rgb(0xF0, 0xF0, 0xF0)), Rgb(0xF0, 0xF0, 0xF0));
  EXPECT_EQ(GetDeviceCaps(screen, kLogPixelsX), 96);
  ReleaseDC(0, screen);
  EXPECT_EQ(GetSystemMetrics(kSmCxBorder), 1);
  EXPECT_GT(GetSystemMetrics(kSmCxScreen), 0);
  EXPECT_EQ(GetSystemMetrics(kSystemMetricCount), 0);
  EXPECT_EQ(GetSysColor(kColorWindow), kWhite);
}

TEST(DrawingSurface, ColourToMonochromeKeysOnTheBackgroundAsTheSourceShowsIt) {
  ui_test::EnsureUiThread();
  // On a 16-colour device a background of (250, 250, 250) shows as white.
  DcHandle colour = CreateFixedMetricDc(20, 20, 96, 4);
  FillRect(colour, Rect{0, 0, 20, 20}, GetStockObject(kWhiteBrush));
  SetPixel(colour, 3, 3, Rgb(0, 0, 0));
  // No pixel holds this value, so comparing it unconverted would match nothing and leave the whole
  // mask black.
  SetBkColor(colour, Rgb(250, 250, 250));
  DcHandle mask = CreateCompatibleDC(0);
  // Made without initial bits; the blit below covers the full 20 x 20, so what it held before does
  // not matter.
  GdiHandle bits = CreateBitmap(20, 20, 1, 1, nullptr, 0);
  GdiHandle old = SelectObject(mask, bits);
  ASSERT_TRUE(BitBlt(mask, 0, 0, 20, 20, colour, 0, 0, kSrcCopy));
  EXPECT_EQ(GetPixel(mask, 5, 5), Rgb(255, 255, 255)) << "background pixels become 1";
  EXPECT_EQ(GetPixel(mask, 3, 3), Rgb(0, 0, 0));
  // Back onto colour: 0 bits in the text colour, 1 bits in the background.
  DcHandle page = CreateFixedMetricDc(20, 20, 96, 32);
  SetTextColor(page, Rgb(255, 0, 0));
  SetBkColor(page, Rgb(0, 0, 255));
  ASSERT_TRUE(BitBlt(page, 0, 0, 20, 20, mask, 0, 0, kSrcCopy));
  EXPECT_EQ(GetPixel(page, 3, 3), Rgb(255, 0, 0));
  EXPECT_EQ(GetPixel(page, 5, 5), Rgb(0, 0, 255));
  SelectObject(mask, old);
  DeleteObject(bits);
  DeleteDC(mask);
  DeleteDC(page);
  DeleteDC(colour);
}

TEST(DrawingSurface, OffsetWindowOrgExMovesTheOriginByTheDistance) {
  ui_test::EnsureUiThread();
  DcHandle dc = CreateRecordingDc(50, 50, 96);
  SetWindowOrgEx(dc, 3, 4, nullptr);
  Point before;
  // The origin moves from (3, 4) to (13, 2), and the call hands back the one before the move.
  ASSERT_TRUE(OffsetWindowOrgEx(dc, 10, -2, &before));
  EXPECT_EQ(before.x, 3);
  EXPECT_EQ(before.y, 4);
  FillRect(dc, Rect{13, 2, 14, 3}, GetStockObject(kBlackBrush));
  // The mask drops the alpha byte and compares only the colour.
  EXPECT_EQ(TestDevicePage(dc)->pixel(0, 0) & 0xFFFFFF, 0u) << "logical (13, 2) is device (0, 0)";
  ASSERT_EQ(RecordedFills(dc).size(), 1u);
  EXPECT_EQ(RecordedFills(dc)[0].kind, "FillRect");
  // The record keeps the logical coordinate 13, although the pixel was drawn at device column 0.
  EXPECT_EQ(RecordedFills(dc)[0].rect.left, 13);
  DeleteDC(dc);
}

TEST(DrawingSurface, TheRecordingDeviceListsWhatWasDrawn) {
  ui_test::EnsureUiThread();
  DcHandle dc = CreateRecordingDc(50, 50, 96);
  FillRect(dc, Rect{1, 2, 3, 4}, GetStockObject(kBlackBrush));
  // Moving adds no entry of its own; the position it sets appears as the start point in the LineTo
  // entry.
  MoveToEx(dc, 0, 0, nullptr);
  LineTo(dc, 5, 6);
  std::vector<std::string> calls = RecordedCalls(dc);
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0], "FillRect 1 2 3 4");
  EXPECT_EQ(calls[1], "LineTo 0 0 5 6");
  EXPECT_EQ(TestDevicePage(dc)->pixel(2, 3), qRgb(0, 0, 0));
  DeleteDC(dc);
}

TEST(DrawingSurface, AMonochromeMaskXorsItsWhiteInTheBackgroundColourAndTwiceRestores) {
  Canvas canvas(24, 16);
  FillRect(canvas.dc, Rect{0, 0, 24, 16}, GetStockObject(kWhiteBrush));
  SetPixel(canvas.dc, 20, 2, kBlue);
  // A 24 x 16 mask: white, with the lower-left half filled black by a
  // polygon drawn without an outline.
  const DcHandle mask = CreateCompatibleDC(canvas.dc);
  const GdiHandle bits = CreateBitmap(24, 16, 1, 1, nullptr, 0);
  const GdiHandle previous = SelectObject(mask, bits);
  PatBlt(mask, 0, 0, 24, 16, kWhiteness);
  SelectObject(mask, GetStockObject(kNullPen));
  SelectObject(mask, GetStockObject(kBlackBrush));
  // The slanted edge runs along y = 2x / 3. At x = 2 it is near 1.3, so row 12 is inside; at x =
  // 20 it is near 13.3, so row 2 is outside.
  const Point half[] = {{0, 0}, {24, 16}, {0, 16}};
  ASSERT_TRUE(Polygon(mask, half, 3));
  EXPECT_EQ(GetPixel(mask, 2, 12), kBlack) << "inside the polygon";
  EXPECT_EQ(GetPixel(mask, 20, 2), kWhite) << "outside it";
  EXPECT_EQ(GetPixel(mask, 23, 1), kWhite) << "no outline drawn along the edge";

  // A deep copy, so that the blits below change the canvas and not the saved image.
  const QImage before = gdi_internal::BitmapImage(canvas.bitmap)->copy();
  // Black source pixels are XORed in as the text colour, so it must be black (all zero bits) for
  // them to leave the canvas as it was.
  SetTextColor(canvas.dc, kBlack);
  SetBkColor(canvas.dc, Rgb(0, 255, 255));
  ASSERT_TRUE(BitBlt(canvas.dc, 0, 0, 24, 16, mask, 0, 0, kSrcInvert));
  EXPECT_EQ(GetPixel(canvas.dc, 2, 12), kWhite) << "black source pixels change nothing";
  // White XOR (0, 255, 255) is (255, 0, 0). On the blue pixel the same mask gives (0, 255, 0).
  EXPECT_EQ(GetPixel(canvas.dc, 18, 3), kRed) << "white ones XOR the background colour";
  EXPECT_EQ(GetPixel(canvas.dc, 20, 2), Rgb(0, 255, 255) ^ kBlue);
  ASSERT_TRUE(BitBlt(canvas.dc, 0, 0, 24, 16, mask, 0, 0, kSrcInvert));
  EXPECT_EQ(*gdi_internal::BitmapImage(canvas.bitmap), before) << "a second XOR restores";

  SelectObject(mask, previous);
  DeleteDC(mask);
  DeleteObject(bits);
}

}  // namespace
}  // namespace norvane
