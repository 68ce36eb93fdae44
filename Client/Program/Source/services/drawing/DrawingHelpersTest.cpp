/*
 * Checks the drawing code pixel by pixel: colour brushes, blends, transparent bitmaps, frames,
 * clipped fills and size conversion. Tests paint into small device contexts of a chosen colour
 * depth, then read pixels back or compare the whole page with a copy taken before. The fixture
 * makes the contexts through device() and deletes them after the test. Shared cursors, bitmaps and
 * brushes outlive a test, and so would an installed hover tracker, which the frame test therefore
 * takes out again.
 */
#include "Client/Program/Source/services/drawing/DrawingHelpers.h"

#include <gtest/gtest.h>

#include <QImage>

#include "Client/Program/Source/services/drawing/ScreenUnits.h"
#include "Platform/ui/SystemMetrics.h"
#include "Platform/ui/TestDevices.h"
#include "Platform/ui/UiTestSupport.h"

namespace norvane {
namespace {

constexpr ColorRef kGreyC0 = 0xC0C0C0;
constexpr ColorRef kWhite = 0xFFFFFF;

class DrawingHelpers : public ::testing::Test {
 protected:
  void SetUp() override { ui_test::EnsureUiThread(); }
  void TearDown() override {
    for (DcHandle dc : made_) DeleteDC(dc);
  }
  // A 96 dpi context of the given colour depth, owned by made_ and deleted in TearDown. A new page
  // is white, which the tests that look for black pixels rely on.
  DcHandle device(int bitsPixel, int width = 16, int height = 16) {
    const DcHandle dc = CreateFixedMetricDc(width, height, 96, bitsPixel);
    made_.push_back(dc);
    return dc;
  }
  static ColorRef pixel(DcHandle dc, int x, int y) { return GetPixel(dc, x, y); }
  // QRgb is 0xRRGGBB; colours here are 0xBBGGRR.
  static ColorRef Swap(unsigned rgb) {
    return Rgb((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
  }
  std::vector<DcHandle> made_;
};

LogBrush describe(GdiHandle brush) {
  LogBrush description;
  // A failed GetObjectSafe leaves the record zeroed, which could pass for a real description; the
  // EXPECT reports the bad handle instead.
  EXPECT_NE(GetObjectSafe(brush, sizeof description, &description), 0);
  return description;
}

TEST_F(DrawingHelpers, ColourBrushMixesGreyAndWhiteOnSixteenColoursAndIsSolidOnTrueColour) {
  const DcHandle sixteen = device(4);
  // 0xF0 is 240. One grey pixel of 192 and three white ones of 255 average (192 + 3 x 255) / 4 =
  // 239.25, close to it.
  const GdiHandle brush = CreateColorBrush(sixteen, 0xF0F0F0);
  ASSERT_EQ(describe(brush).style, kBsPattern);
  FillRect(sixteen, Rect{0, 0, 16, 16}, brush);
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x) {
      const bool grey = x % 2 == 0 && y % 2 == 0;  // one grey pixel in every 2 x 2 cell
      ASSERT_EQ(pixel(sixteen, x, y), grey ? kGreyC0 : kWhite) << x << "," << y;
    }
  }
  DeleteColorBrush(brush);

  const GdiHandle solid = CreateColorBrush(device(24), 0xF0F0F0);
  EXPECT_EQ(describe(solid).style, kBsSolid);
  EXPECT_EQ(describe(solid).color, 0xF0F0F0u);
  DeleteColorBrush(solid);
}

TEST_F(DrawingHelpers, ColourBrushOfAPaletteOrSystemColourIsSolidWithoutAskingTheDevice) {
  // The high byte of a ColorRef marks its kind: 2 a palette-relative colour, 1 a palette index.
  // Such a colour must come out solid even here, where a plain colour may be mixed.
  const DcHandle sixteen = device(4);
  // 0x02C0C0C0 would mix grey with grey were its colour looked at.
  for (ColorRef color : {0x02000080u, 0x02C0C0C0u, 0x01000005u}) {
    const GdiHandle brush = CreateColorBrush(sixteen, color);
    EXPECT_EQ(describe(brush).style, kBsSolid) << std::hex << color;
    DeleteColorBrush(brush);
  }
  // A mid grey the palette lacks alternates grey with its mirror colour.
  const GdiHandle mixed = CreateColorBrush(sixteen, 0xA0A0A0);
  EXPECT_EQ(describe(mixed).style, kBsPattern);
  DeleteColorBrush(mixed);
  DeleteColorBrush(0);
}

TEST_F(DrawingHelpers, BlendColorsWeightsTheChannels) {
  struct Case {
    const char* name;
    int n, d;
    ColorRef expected;
  } cases[] = {
      {"one of four", 1, 4, Rgb(191, 191, 191)}, {"none", 0, 4, Rgb(0, 0, 0)},
      {"below one", -3, 4, Rgb(0, 0, 0)},        {"all", 4, 4, Rgb(255, 255, 255)},
      {"beyond all", 9, 4, Rgb(255, 255, 255)},  {"half", 1, 2, Rgb(127, 127, 127)},
  };
  for (const Case& c : cases) {
    // The first colour weighs n and the second d - n: black and white at 1 of 4 give 255 x 3 / 4 =
    // 191, rounded down.
    EXPECT_EQ(BlendColors(Rgb(0, 0, 0), Rgb(255, 255, 255), c.n, c.d), c.expected) << c.name;
  }
  // Red is 200 x 1 / 4 = 50, green 100 x 3 / 4 = 75, and blue, 40 in both, stays 40, so swapped
  // channels would show.
  EXPECT_EQ(BlendColors(Rgb(200, 0, 40), Rgb(0, 100, 40), 1, 4), Rgb(50, 75, 40));
}

TEST_F(DrawingHelpers, TransparentBitmapLeavesOutItsWhitePixels) {
  const DcHandle dc = device(24, 8, 8);
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; ++x) SetPixel(dc, x, y, Rgb(x * 30, y * 30, 90));
  }
  const QImage before = TestDevicePage(dc)->copy();
  const GdiHandle white = CreateBitmap(4, 4, 1, 32, nullptr, 0);
  {
    const DcHandle memory = CreateCompatibleDC(dc);
    const GdiHandle old = SelectObject(memory, white);
    PatBlt(memory, 0, 0, 4, 4, kWhiteness);
    // A bitmap can be selected into one context at a time, so it has to leave this one before it
    // is drawn from elsewhere.
    SelectObject(memory, old);
    DeleteDC(memory);
  }
  DrawBitmapTransparent(dc, 2, 2, white, nullptr, nullptr);
  // The bitmap is white all over, so the page must stay as it was and not turn white in the 4 x 4
  // area.
  EXPECT_EQ(*TestDevicePage(dc), before);

  // One red pixel among the white ones is the only change.
  {
    const DcHandle memory = CreateCompatibleDC(dc);
    const GdiHandle old = SelectObject(memory, white);
    SetPixel(memory, 1, 2, Rgb(255, 0, 0));
    SelectObject(memory, old);
    DeleteDC(memory);
  }
  DrawBitmapTransparent(dc, 2, 2, white, nullptr, nullptr);
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; ++x) {
      // The red pixel (1, 2) of the bitmap drawn at (2, 2) lands on (3, 4); the gradient must show
      // through everywhere else.
      const ColorRef expected =
          x == 3 && y == 4 ? Rgb(255, 0, 0) : Swap(before.pixel(x, y) & 0xFFFFFF);
      ASSERT_EQ(pixel(dc, x, y), expected) << x << "," << y;
    }
  }
  DeleteObject(white);
}

TEST_F(DrawingHelpers, CheckBoxCellsComeFromTheSystemStrip) {
  Point origin;
  Size cell;
  const GdiHandle strip = GetCheckBoxesBitmap(2, &origin, &cell);
  BitmapInfo info;
  ASSERT_NE(GetObjectSafe(strip, sizeof info, &info), 0);
  ASSERT_EQ(info.width, 52);
  ASSERT_EQ(info.height, 39);
  EXPECT_EQ(origin.x, 13);
  EXPECT_EQ(origin.y, 26);
  EXPECT_EQ(cell, (Size{13, 13}));
  GetCheckBoxesBitmap(1, &origin, nullptr);
  EXPECT_EQ(origin.x, 13);
  EXPECT_EQ(origin.y, 0);
  GetCheckBoxesBitmap(7, &origin, nullptr);
  EXPECT_EQ(origin.x, 0);
  EXPECT_EQ(origin.y, 0);
  EXPECT_EQ(GetCheckBoxesBitmap(0, nullptr, nullptr), strip);  // made once
}

TEST_F(DrawingHelpers, ProgramBitmapsAndCursorsLoadFromTheirResources) {
  Point origin;
  Size cell;
  ASSERT_NE(GetTickBoxBitmap(2, &origin, &cell), 0u);
  EXPECT_EQ(cell, (Size{13, 13}));
  EXPECT_EQ(origin.y, 26);
  for (GdiHandle bitmap : {GetUiBitmap101(), GetUiBitmap102(), GetUiBitmap117(), GetUiBitmap123(),
                           GetUiBitmap126(), GetUiBitmap134()}) {
    EXPECT_NE(bitmap, 0u);
  }
  Size halves;
  ASSERT_NE(GetSharedCellBitmap(&halves), 0u);
  EXPECT_EQ(halves, (Size{16, 16}));
  const CursorHandle hand = GetPointingHandCursor();
  ASSERT_NE(hand, 0u);
  EXPECT_EQ(IconHotSpot(hand).x, 7);
  EXPECT_EQ(IconHotSpot(hand).y, 1);
  EXPECT_NE(GetIBeamWaveCursor(), 0u);
  EXPECT_EQ(IconHotSpot(GetGrabCursor()).x, 10);
  EXPECT_GE(CursorShape(GetArrowCursor()), 0);
  // Pattern brush A's first row is 0x0F: four pixels of the text colour,
  // then four of the background.
  const DcHandle dc = device(24, 8, 1);
  // A monochrome pattern brush paints 0 bits in the text colour and 1 bits in the background
  // colour, so both are set before the fill.
  SetTextColor(dc, 0x000000);
  SetBkColor(dc, 0xFFFFFF);
  FillRect(dc, Rect{0, 0, 8, 1}, GetPatternBrushA());
  for (int x = 0; x < 8; ++x) EXPECT_EQ(pixel(dc, x, 0), x < 4 ? 0u : kWhite) << x;
}

// The item rectangle 12 x 12; borders one pixel.
struct FrameCase {
  const char* name;
  uint32_t action;
  uint32_t state;
  bool tracked;
  // Expected colours along row 5 from the left edge inwards (index 0 = x 0)
  // and from the right edge inwards (index 0 = x 11).
  int left[5];
  int right[5];
  Rect face;
  int result;
};

TEST_F(DrawingHelpers, ButtonFrameIsDrawnRingByRing) {
  const int frame = kColorWindowFrame, light = kColorBtnHighlight, dark = kColorBtnShadow,
            face = kColorBtnFace;
  // The focus case has four rings on each side, two frame lines and two bevel lines, so the face
  // is 12 - 2 x 4 = 4 pixels wide, from 4 to 8. The pressed case leaves 4 pixels at the left and
  // top but 3 at the right and bottom. In the flat case neither action nor state is set; the
  // tracker alone makes the button draw.
  const FrameCase cases[] = {
      {"focus",
       kOdaDrawEntire,
       kOdsFocus,
       false,
       {frame, frame, light, light, face},
       {frame, frame, dark, dark, face},
       Rect{4, 4, 8, 8},
       1},
      {"pressed",
       kOdaDrawEntire,
       kOdsSelected,
       false,
       {frame, dark, face, face, face},
       {frame, face, face, face, face},
       Rect{4, 4, 9, 9},
       1},
      {"flat",
       0,
       0,
       true,
       {face, face, face, face, face},
       {face, face, face, face, face},
       Rect{4, 4, 8, 8},
       1},
  };
  // Static, because the tracker's plain function pointers take only lambdas without captures, and
  // these can still read a static variable.
  static WindowHandle hovered = 0;
  static const HoverTracker everyButton = {[](WindowHandle) { return true; },
                                           [] { return hovered; }};
  for (const FrameCase& c : cases) {
    const DcHandle dc = device(24, 12, 12);
    // Starts from black, so that the white of a new page is not taken for a painted highlight.
    PatBlt(dc, 0, 0, 12, 12, kBlackness);
    InstallHoverTracker(c.tracked ? &everyButton : nullptr);
    hovered = 0;  // the mouse is over none of them
    DrawItemInfo record;
    record.dc = dc;
    record.item = 77;
    record.area = Rect{0, 0, 12, 12};
    record.itemAction = c.action;
    record.itemState = c.state;
    EXPECT_EQ(DrawButtonFrame3D(&record, false), c.result) << c.name;
    EXPECT_EQ(record.area, c.face) << c.name;
    for (int k = 0; k < 5; ++k) {
      EXPECT_EQ(pixel(dc, k, 5), GetSysColor(c.left[k])) << c.name << " left " << k;
      EXPECT_EQ(pixel(dc, 11 - k, 5), GetSysColor(c.right[k])) << c.name << " right " << k;
      // Column 5 from the top down must show the same colours as row 5 from the left, so one list
      // serves both edges.
      EXPECT_EQ(pixel(dc, 5, k), GetSysColor(c.left[k])) << c.name << " top " << k;
    }
  }
  // The tracker is global and would otherwise reach into the tests that follow.
  InstallHoverTracker(nullptr);
  // A repaint the hover tracker did not ask for draws nothing.
  const DcHandle dc = device(24, 12, 12);
  const QImage before = TestDevicePage(dc)->copy();
  DrawItemInfo empty;
  empty.dc = dc;
  empty.area = Rect{0, 0, 12, 12};
  EXPECT_EQ(DrawButtonFrame3D(&empty, false), 0);
  EXPECT_EQ(*TestDevicePage(dc), before);
}

TEST_F(DrawingHelpers, HatchedFrameDarkensOnlyItsBorder) {
  const DcHandle dc = device(24, 16, 16);
  // Kind 2 keeps the dots inside a border 2 wide: columns and rows 0, 1, 14 and 15.
  DrawHatchedFrame(Rect{0, 0, 16, 16}, dc, 2, 2);
  int darkInside = 0, darkBorder = 0;
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x) {
      const bool border = x < 2 || y < 2 || x >= 14 || y >= 14;
      if (pixel(dc, x, y) == 0) ++(border ? darkBorder : darkInside);
    }
  }
  EXPECT_EQ(darkInside, 0);
  EXPECT_GT(darkBorder, 0);
  // The dots run diagonally: (0, 3), (1, 2), (2, 1), (3, 0) for the first bit.
  EXPECT_EQ(pixel(dc, 3, 0), 0u);
  EXPECT_EQ(pixel(dc, 0, 3), 0u);
}

TEST_F(DrawingHelpers, ClippedFillsLookAtTheClipRegionFirst) {
  const DcHandle dc = device(24, 16, 16);
  const QImage before = TestDevicePage(dc)->copy();
  IntersectClipRect(dc, 4, 4, 4, 4);  // nothing left
  EXPECT_EQ(FillRectClipped(dc, Rect{0, 0, 16, 16}, GetStockObject(kBlackBrush)), 1);
  EXPECT_EQ(IsRectVisibleInDC(dc, Rect{0, 0, 16, 16}), 0);
  EXPECT_EQ(*TestDevicePage(dc), before);

  const DcHandle half = device(24, 16, 16);
  IntersectClipRect(half, 0, 0, 8, 16);
  // The clip region ends at x 8 and the fill runs from 4 to 12, so only columns 4 to 7 turn black.
  FillRectClipped(half, Rect{4, 0, 12, 16}, GetStockObject(kBlackBrush));
  EXPECT_EQ(pixel(half, 5, 5), 0u);
  EXPECT_EQ(pixel(half, 9, 5), kWhite);
  EXPECT_EQ(IsRectVisibleInDC(half, Rect{10, 0, 16, 4}), 0);
  EXPECT_EQ(IsRectVisibleInDC(half, Rect{6, 0, 16, 4}), 1);
}

TEST_F(DrawingHelpers, HimetricSizesBecomePixelsOfTheDevice) {
  Size pixels;
  // 2540 units of 0.01 mm are one inch, so at 96 dpi the width is 96 pixels, and 1270, half an
  // inch, gives 48.
  HimetricSizeToPixels(device(24), Size{2540, 1270}, &pixels);
  EXPECT_EQ(pixels, (Size{96, 48}));
  // device() is fixed at 96 dpi, so the 300 dpi context is made directly and handed to made_ for
  // deletion.
  const DcHandle printer = CreateFixedMetricDc(16, 16, 300, 24);
  made_.push_back(printer);
  HimetricSizeToPixels(printer, Size{2540, 2540}, &pixels);
  EXPECT_EQ(pixels, (Size{300, 300}));
  ForgetScreenDpi();
  // Context 0 stands for the screen, so one inch must equal its dpi both ways.
  HimetricSizeToPixels(0, Size{2540, 2540}, &pixels);
  EXPECT_EQ(pixels, (Size{GetScreenDpiX(), GetScreenDpiY()}));
  EXPECT_GT(GetScreenDpiX(), 0);
}

}  // namespace
}  // namespace norvane
