/*
 * Draws canvas objects onto an off-screen surface and reads single pixels back to check what was
 * painted. A test places objects by cell in the shared editor, fills the surface with one plain
 * colour, calls the painting functions, and compares pixels at places worked out from the cell
 * size, 8 x 16 at 100 per cent unless the test changes it. Where both are painted, the canvas
 * background goes first and the objects after it, since the background leaves gaps for them. Other
 * tests check rectangles, measured text cells and scaled metrics as plain numbers. Objects placed
 * in a loop are deleted at its end, because one left behind would overlap the next case.
 */
#include "Client/Program/Source/designer/CanvasDrawing.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <cstring>
#include <string>

#include "Client/Program/Source/designer/DesignerTestSupport.h"
#include "Client/Program/Source/formats/FormatPicture.h"
#include "Client/Program/Source/services/drawing/ScreenUnits.h"
#include "Platform/core/MulDiv.h"
#include "Platform/ui/Fonts.h"
#include "Platform/ui/ScopedGdi.h"
#include "Platform/ui/TestDevices.h"

namespace norvane::designer {
namespace {

using test::DesignerTest;
using test::kCellHeight;
using test::kCellWidth;
using test::kStandardAscent;

// White also appears between the hatch stripes and in the checkerboard, so a white pixel alone
// does not tell what was drawn.
constexpr ColorRef kWhite = Rgb(255, 255, 255);
// None of the canvas colours is black, so after clearing to black a pixel that is still black was
// left unpainted. The line test clears to white instead, because the line itself is black.
constexpr ColorRef kBlack = Rgb(0, 0, 0);
constexpr ColorRef kRed = Rgb(255, 0, 0);

char* ownedFieldName(const char* name) {
  // One byte more than strlen, for the terminator that strcpy also writes. The copy is on the
  // heap, so it outlives this call and must be released with delete[].
  char* copy = new char[std::strlen(name) + 1];
  std::strcpy(copy, name);
  return copy;
}

// A packed 24-bit DIB of one colour, bottom-up.
HGLOBAL solidDib(int width, int height, ColorRef colour) {
  // DIB rows are padded to a multiple of four bytes: 30 pixels take 90 bytes and are padded to 92,
  // while 100 pixels take 300 and need no padding.
  const int stride = (width * 3 + 3) & ~3;
  // A 40-byte header followed directly by the rows; at 24 bits there is no colour table between
  // them.
  const size_t size = 40 + static_cast<size_t>(stride) * height;
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, size);
  auto* b = static_cast<uint8_t*>(GlobalLock(block));
  auto put32 = [&](size_t at, uint32_t v) { std::memcpy(b + at, &v, 4); };
  put32(0, 40);
  put32(4, static_cast<uint32_t>(width));
  put32(8, static_cast<uint32_t>(height));
  // Planes and bits per pixel are 16-bit values whose high bytes are already zero from
  // GMEM_ZEROINIT. The same zeroing leaves the compression field at 0, meaning uncompressed, and
  // clears the row padding.
  b[12] = 1;
  b[14] = 24;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      uint8_t* p = b + 40 + static_cast<size_t>(y) * stride + x * 3;
      // A ColorRef holds red in its low byte, but the DIB stores blue, green, red. Pure red,
      // 0x0000FF, therefore becomes the bytes 0, 0, 255.
      p[0] = static_cast<uint8_t>((colour >> 16) & 0xFF);
      p[1] = static_cast<uint8_t>((colour >> 8) & 0xFF);
      p[2] = static_cast<uint8_t>(colour & 0xFF);
    }
  }
  GlobalUnlock(block);
  return block;
}

// Fixture that gives each test its own drawing surface and a page of 30 x 12 cells. At 8 x 16
// pixels a cell the page covers 240 x 192 of the 320 x 240 surface, so some of the area outside it
// can be sampled too.
class CanvasDrawingTest : public DesignerTest {
 protected:
  void SetUp() override {
    DesignerTest::SetUp();
    dc_ = CreateFixedMetricDc(320, 240, 96, 24);
    // A fatal failure here keeps the test body from running, so no test draws on a null surface.
    ASSERT_NE(dc_, 0u);
    editor_.pageLeft = 0;
    editor_.pageTop = 0;
    editor_.pageRight = 30;
    editor_.pageBottom = 12;
  }
  void TearDown() override { DeleteDC(dc_); }

  // Fills the whole surface, wiping what the previous case drew, so that a pixel read afterwards
  // comes either from this colour or from the drawing under test.
  void clear(ColorRef colour) {
    const ScopedGdiObject brush(CreateSolidBrush(colour));
    FillRect(dc_, Rect{0, 0, 320, 240}, brush.get());
  }
  ColorRef at(int x, int y) const { return GetPixel(dc_, x, y); }
  // Accepts either colour of the hatch, so a plain white area would pass as well; the hatching
  // test counts stripe pixels separately for that reason.
  bool isHatch(int x, int y) const { return at(x, y) == kCanvasHatchColour || at(x, y) == kWhite; }
  // Cells of the same size across and down, so that pictures fit squarely.
  void squareCells() {
    // The font set and the editor's metrics are changed together so that both describe 8 x 8
    // cells. Objects placed afterwards cover 8 pixels per cell both ways.
    editor_.fontSet->words[kWordNominalWidth] = 8;
    editor_.fontSet->words[kWordLineHeight] = 8;
    setMetrics(8, 8, 6);
  }

  // Created in SetUp and deleted in TearDown; the tests borrow it.
  DcHandle dc_ = 0;
};

TEST_F(CanvasDrawingTest, TheGridAndOwnLineTicksShowAbove50PerCentOnly) {
  struct Case {
    int zoom;
    bool shown;
  };
  for (const Case& c : {Case{50, false}, Case{66, true}, Case{100, true}}) {
    SCOPED_TRACE(c.zoom);
    editor_.zoom = c.zoom;
    setMetrics(kCellWidth, kCellHeight, kStandardAscent);
    clear(kBlack);
    PaintCanvasBackground(&editor_, dc_, Rect{0, 0, 320, 240});
    // Read back after the metrics are set, so the sampled points follow the cell size in force. At
    // 100 per cent they are (10, 16) on a row boundary and (10, 18) inside a cell.
    const int cw = editor_.columnWidth, rh = editor_.rowHeight;
    // A point on a horizontal line between cells, and one inside a cell.
    EXPECT_EQ(at(cw + 2, rh) == kCanvasOutlineColour, c.shown);
    EXPECT_EQ(at(cw + 2, rh + 2), kCanvasPageColour);

    FEDField* field = this->field(1, {2, 1, 12, 4});
    giveOwnLines(field, 30, 24);  // own lines of 30 pixels at 100 per cent
    clear(kBlack);
    DrawDesignerObject(dc_, field);
    const Rect r = CellRectToPixels(&editor_, field->position, field);
    int32_t ownLine = 0, ascent = 0;
    GetObjectLineMetrics(0, &editor_, field, &ownLine, &ascent, true);
    // If the field's own line were as high as a cell row, its ticks would fall on row boundaries
    // and could not be told from ticks placed by the row height.
    ASSERT_NE(ownLine, rh);
    const int tickX = r.left + cw, tickY = r.top + ownLine;
    EXPECT_EQ(at(tickX - 1, tickY) == kCanvasOutlineColour, c.shown);
    EXPECT_EQ(at(tickX, tickY) == kCanvasOutlineColour, c.shown);
    EXPECT_EQ(at(tickX + 1, tickY), kCanvasFieldColour) << "a tick is two pixels wide";
    EXPECT_EQ(at(tickX + 3, tickY), kCanvasFieldColour);
    // A field left over the same cells would cross the next case's field and turn its plain colour
    // into hatching.
    DeleteDesignerObject(field);
  }
}

// The paint starts at (13, 21), which is no multiple of the 8 x 16 cell. Lines are expected at y =
// 32 and x = 40, counted from the canvas's origin; a grid counted from the paint's corner would
// put them at 21 and 13 instead.
TEST_F(CanvasDrawingTest, TheGridStartsOnACellBoundaryWhereverThePaintBegins) {
  clear(kBlack);
  // A paint of a handle's area, off the cell boundaries.
  PaintCanvasBackground(&editor_, dc_, Rect{13, 21, 60, 60});
  EXPECT_EQ(at(30, 32), kCanvasOutlineColour) << "the row boundary at 32";
  EXPECT_EQ(at(40, 50), kCanvasOutlineColour) << "the column boundary at 40";
  EXPECT_EQ(at(30, 21), kCanvasPageColour) << "no line at the paint's own top";
  EXPECT_EQ(at(13, 40), kCanvasPageColour) << "no line at the paint's own left";
}

TEST_F(CanvasDrawingTest, AFieldIsHatchedExactlyWhereOthersCrossIt) {
  // The field covers cells 2-9 across and rows 2-3: pixels 16-80 by 32-64.
  FEDField* f = field(1, {2, 2, 10, 4});
  struct Case {
    const char* name;
    int kind;
    CellRect cells;
    // The pixel columns of the field's inside that are hatched.
    int hatchedFrom[2];
    // Exclusive ends, paired by index with hatchedFrom. A pair of 0 and 0 matches no pixel, which
    // is how a case states that it has one span.
    int hatchedTo[2];
  };
  // The text spans columns 6-13 of row 3, pixels 48-112 by 48-64, cut by the field to 48-80. The
  // box hatches just the cells its sides run through, columns 4 and 7, giving 32-40 and 56-64; its
  // inside stays plain, and its top and bottom lie in rows 0 and 5, clear of the field.
  const Case cases[] = {
      {"a fixed text over the right half", kKindText, {6, 3, 14, 4}, {48, 0}, {80, 0}},
      {"a box crossing down through it", kKindLine, {4, 0, 8, 6}, {32, 56}, {40, 64}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FEDObject* other = place(c.kind, c.cells);
    clear(kBlack);
    DrawDesignerObject(dc_, f);
    const int hatchTop = c.kind == kKindText ? 48 : 32;
    // Starts one pixel in from the field's corner at (16, 32), so the outline is not compared with
    // the fill.
    for (int y = 33; y < 64; ++y) {
      for (int x = 17; x < 80; ++x) {
        bool hatched = false;
        for (int i = 0; i < 2; ++i) hatched |= x >= c.hatchedFrom[i] && x < c.hatchedTo[i];
        hatched &= y >= hatchTop;
        if (hatched) {
          ASSERT_TRUE(isHatch(x, y)) << x << ", " << y;
        } else {
          ASSERT_EQ(at(x, y), kCanvasFieldColour) << x << ", " << y;
        }
      }
    }
    // The stripes are there, not only their white.
    int stripes = 0;
    // Row 57 lies in the hatched part of both cases, which begins at 48 for the text and at 32 for
    // the box.
    for (int x = c.hatchedFrom[0]; x < c.hatchedTo[0]; ++x)
      stripes += at(x, 57) == kCanvasHatchColour;
    EXPECT_GT(stripes, 0);
    DeleteDesignerObject(other);
  }
}

// The graphic covers columns 26-33 and the page ends at column 30, so it is sampled on both sides
// of that edge. The field shares columns 26 and 27 with it, where an ordinary graphic would cause
// hatching.
TEST_F(CanvasDrawingTest, ABackgroundGraphicLiesBehindEverythingAndIsNeverHatched) {
  FEDGraphic* back = place<FEDGraphic>(kKindGraphic, {26, 0, 34, 4});
  back->options |= kGraphicBackground;
  FEDField* f = field(1, {24, 1, 28, 3});
  clear(kBlack);
  PaintCanvasBackground(&editor_, dc_, Rect{0, 0, 320, 240});
  // Pixel 3 inside each cell: clear of the grid.
  EXPECT_EQ(at(29 * 8 + 3, 3 + 16), kCanvasBackgroundPictureColour) << "in the page";
  EXPECT_EQ(at(31 * 8 + 3, 3 + 16), kCanvasUncoveredColour) << "beyond the page";
  EXPECT_EQ(at(35 * 8 + 3, 3 + 16), kCanvasOutsideColour);
  EXPECT_EQ(at(20 * 8 + 3, 3 + 16), kCanvasPageColour);
  EXPECT_EQ(at(26 * 8 + 3, 16 * 2 + 3), kBlack) << "the field's area is left to the field";
  DrawAllObjects(dc_, &editor_);
  EXPECT_EQ(at(26 * 8 + 3, 16 * 2 + 3), kCanvasFieldColour) << "the field, not hatched";
  (void)f;
}

TEST_F(CanvasDrawingTest, TheLastLinkedLiesOnTopAndBackgroundGraphicsUnderAll) {
  struct Case {
    const char* name;
    uint8_t graphicOptions;
    bool checkerboardOnTop;
  };
  for (const Case& c : {Case{"a graphic linked after the block", 0, true},
                        Case{"a background graphic linked after it", kGraphicBackground, false}}) {
    SCOPED_TRACE(c.name);
    FEDMerge* merge = place<FEDMerge>(kKindMerge, {2, 1, 8, 3});
    FEDGraphic* graphic = place<FEDGraphic>(kKindGraphic, {4, 1, 10, 3});
    graphic->options = c.graphicOptions;
    // A newly placed object becomes the head of the list. The drawing order expected below depends
    // on that, so it is checked first.
    ASSERT_EQ(editor_.objects, graphic) << "the head: hit first";
    clear(kBlack);
    DrawAllObjects(dc_, &editor_);
    // A row of the common cells: the merge block's tint or the checkerboard.
    int tinted = 0;
    for (int x = 4 * 8 + 1; x < 8 * 8; ++x) tinted += at(x, 20) == kCanvasMergeColour;
    EXPECT_EQ(tinted == 0, c.checkerboardOnTop);
    // Pixel (40, 20) lies in column 5 of row 1, which both objects cover. Hit testing has to rank
    // background graphics as drawing does, or a click would pick an object hidden beneath another.
    EXPECT_EQ(HitTest(&editor_, 5 * 8, 20) == graphic, c.checkerboardOnTop) << "what shows is hit";
    DeleteDesignerObject(graphic);
    DeleteDesignerObject(merge);
  }
}

TEST_F(CanvasDrawingTest, AFixedTextKeepsItsAlignedEdgeOrCentreWhenItsTextChanges) {
  PaintWindowsOnRecordingDevice(true);
  struct Case {
    const char* name;
    uint8_t alignment;
  };
  for (const Case& c : {Case{"left", 0}, Case{"centred", 1}, Case{"right", 2}}) {
    SCOPED_TRACE(c.name);
    FEDObject* text = place(kKindText, {10, 2, 20, 3});
    text->options = c.alignment;
    // Twice the centre, 10 + 20 = 30, which avoids halves. An odd width cannot keep it exactly, so
    // a difference of 1 is allowed. It is taken once, before the loop, so drift building up over
    // repeated measurings would show.
    const int sum = text->position.left + text->position.right;
    for (const char16_t* words : {u"ABC", u"ABCDEFGHIJKLMNOP", u"A"}) {
      text->setText(words);
      MeasureFixedText(&editor_, text);
      const CellRect& p = text->position;
      EXPECT_EQ(p.bottom, p.top + 1);
      if (c.alignment == 0) {
        EXPECT_EQ(p.left, 10);
      } else if (c.alignment == 2) {
        EXPECT_EQ(p.right, 20);
      } else {
        EXPECT_LE(std::abs(p.left + p.right - sum), 1);
      }
      // Wide enough for the text in the editor's font.
      ScopedDc screen(CreateScreenDc());
      const GdiHandle old = SelectObject(screen.get(), editor_.zoomedFont);
      Size size{};
      GetTextExtentPoint32(screen.get(), std::u16string_view(words), &size);
      SelectObject(screen.get(), old);
      // Enough cells to hold the text, and below, no more than rounding explains. For a text 45
      // pixels wide in 8-pixel cells, 6 cells pass (48 >= 45 and 40 < 45) and 7 are too many
      // unless the text is centred.
      EXPECT_GE((p.right - p.left) * editor_.columnWidth, size.cx);
      // A centred text rounds each half up, and its odd cells spread evenly.
      const int spare = c.alignment == 1 ? 2 : 0;
      EXPECT_LT((p.right - p.left - 1 - spare) * editor_.columnWidth, size.cx);
    }
    DeleteDesignerObject(text);
  }
  PaintWindowsOnRecordingDevice(false);
}

TEST_F(CanvasDrawingTest, AVerticalLineReachesItsCellsEdgesOnlyWhenExtended) {
  FEDLine* line = place<FEDLine>(kKindLine, {3, 2, 4, 5});
  line->styleFlags |= kObjectOwnStyle;
  line->style.font[0].height = 60;  // twips: the line's thickness
  // Twips are 1/1440 inch, so 60 twips at 96 dpi give 60 * 96 / 1440 = 4 pixels; a pen is at least
  // one pixel thick. Both directions are converted separately because their resolutions may
  // differ.
  const int ph = std::max(1, MulDiv(60, GetScreenDpiY(), 1440));
  const int pw = std::max(1, MulDiv(60, GetScreenDpiX(), 1440));
  // With a one-pixel pen, half the pen rounds to 0 and the end offsets could not be told apart
  // from none.
  ASSERT_GE(ph, 2);
  const int x = 3 * 8 + 4;  // the column's centre
  struct Case {
    uint8_t options;
    int top;
    int bottom;  // exclusive
  };
  const int rh = editor_.rowHeight;
  // With a 4-pixel pen and 16-pixel rows, the extended line runs from 32 to 80. The plain one runs
  // between the row centres 40 and 72 with half a pen added at each end, so from 38 to 74.
  const Case cases[] = {
      // From the top of row 2 to the bottom of row 4, less half the pen each end.
      {0x01, rh * 2 + ph - ph / 2 + ph / 2 - ph, rh * 5 - ph / 2 + ph / 2},
      // Centre of the first row to the centre of the last.
      {0x00, rh * 2 + rh / 2 + ph / 2 - ph, rh * 4 + rh / 2 + ph / 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.options));
    line->options = c.options;
    clear(kWhite);
    DrawDesignerObject(dc_, line);
    EXPECT_EQ(at(x, c.top), kBlack);
    EXPECT_EQ(at(x, c.top - 1), kWhite);
    EXPECT_EQ(at(x, c.bottom - 1), kBlack);
    EXPECT_EQ(at(x, c.bottom), kWhite);
    // Row 50 lies within the line in both cases. A 4-pixel pen centred on x = 28 covers 26 to 29,
    // so 26 is black and 30 is white.
    EXPECT_EQ(at(x + pw / 2 - pw, 50), kBlack) << "the pen's width across";
    EXPECT_EQ(at(x + pw / 2, 50), kWhite);
  }
  EXPECT_EQ(cases[0].top, 2 * rh) << "an even pen meets the cell edges exactly";
  EXPECT_EQ(cases[0].bottom, 5 * rh);
}

TEST_F(CanvasDrawingTest, APictureIsFittedAsItsObjectAsksAndTheUncoveredStripGridded) {
  squareCells();
  FEDGraphic* graphic = place<FEDGraphic>(kKindGraphic, {0, 0, 5, 5});
  FEDButton* button = place<FEDButton>(kKindButton, {10, 0, 15, 5});
  for (FEDPictureObject* o :
       {static_cast<FEDPictureObject*>(graphic), static_cast<FEDPictureObject*>(button)}) {
    o->pictureWidth = 100;
    o->pictureHeight = 50;
  }
  const Rect box{0, 0, 40, 40};
  // Width allows 40 per cent and height 80, so the smaller is taken: 100 x 50 becomes 40 x 20. The
  // graphic leaves the spare 20 rows below, while the pushbutton splits them, 10 above and 10
  // below.
  EXPECT_EQ(FitPictureProportionally(graphic, box), (Rect{0, 0, 40, 20}));
  EXPECT_EQ(FitPictureProportionally(button, box), (Rect{0, 10, 40, 30}));
  // The own size is cut to the rectangle; where it is smaller the graphic
  // keeps its top left, the pushbutton is centred.
  graphic->pictureWidth = button->pictureWidth = 30;
  graphic->pictureHeight = button->pictureHeight = 60;
  // The height of 60 is cut to 40 for both. The width of 30 leaves 10 pixels over, which the
  // pushbutton halves into 5 on each side.
  EXPECT_EQ(FitPictureOwnSize(graphic, box), (Rect{0, 0, 30, 40}));
  EXPECT_EQ(FitPictureOwnSize(button, box), (Rect{5, 0, 35, 40}));

  graphic->pictureWidth = 100;
  graphic->pictureHeight = 50;
  graphic->options = kGraphicStretchProportionally;
  graphic->picture->setData(solidDib(100, 50, kRed));
  ASSERT_NE(graphic->picture->packedDib(), nullptr);
  clear(kBlack);
  DrawDesignerObject(dc_, graphic);
  // The red picture fills rows 0-19 and the uncovered strip rows 20-39. The strip's grid lines are
  // expected at multiples of 8, in step with the cells.
  EXPECT_EQ(at(0, 0), kRed);
  EXPECT_EQ(at(39, 19), kRed);
  EXPECT_EQ(at(3, 16), kRed) << "the picture lies over the strip's grid";
  EXPECT_EQ(at(3, 21), kCanvasUncoveredColour);
  EXPECT_EQ(at(3, 24), kCanvasOutlineColour) << "a row boundary in the strip";
  EXPECT_EQ(at(8, 30), kCanvasOutlineColour) << "a column boundary in the strip";
  EXPECT_EQ(at(3, 39), kCanvasUncoveredColour);
  EXPECT_EQ(at(3, 40), kBlack) << "nothing below the graphic";
}

TEST_F(CanvasDrawingTest, ATransparentBitmapShowsTheCanvasThroughItsWhite) {
  squareCells();
  FEDGraphic* graphic = place<FEDGraphic>(kKindGraphic, {1, 1, 3, 3});
  graphic->options = kGraphicTransparent;
  // Black on the left half, white on the right.
  uint8_t bits[32] = {};
  // One bit per pixel, two bytes a row: the zero byte gives eight black pixels and 0xFF eight
  // white ones.
  for (int y = 0; y < 16; ++y) bits[2 * y] = 0x00, bits[2 * y + 1] = 0xFF;
  graphic->picture->setBitmap(CreateBitmap(16, 16, 1, 1, bits, sizeof bits));
  graphic->pictureWidth = 16;
  graphic->pictureHeight = 16;
  clear(kBlack);
  // The canvas must be painted before the graphic, since a transparent picture leaves whatever is
  // already there under its white pixels.
  PaintCanvasBackground(&editor_, dc_, Rect{0, 0, 320, 240});
  DrawDesignerObject(dc_, graphic);
  EXPECT_EQ(at(8 + 2, 8 + 3), kBlack);
  EXPECT_EQ(at(8 + 12, 8 + 3), kCanvasPageColour) << "the canvas shows through the white";
  // The graphic starts at x = 8, so 16 is both its first white column and a column boundary of the
  // grid.
  EXPECT_EQ(at(16, 8 + 3), kCanvasOutlineColour) << "and its grid too";

  graphic->options = 0;
  // Drawn without clearing first, so the white has to replace the canvas pixels still there from
  // the transparent drawing.
  DrawDesignerObject(dc_, graphic);
  EXPECT_EQ(at(8 + 12, 8 + 3), kWhite) << "an opaque one paints its white";
}

TEST_F(CanvasDrawingTest, AGraphicWithoutPictureShowsTheCheckerboard) {
  FEDGraphic* graphic = place<FEDGraphic>(kKindGraphic, {1, 1, 3, 2});
  clear(kBlack);
  DrawDesignerObject(dc_, graphic);
  // 4 x 4 squares from the cell grid's corner.
  const ColorRef first = at(8, 16);
  EXPECT_TRUE(first == kWhite || first == kCanvasOutlineColour);
  for (int y = 16; y < 32; ++y) {
    for (int x = 8; x < 24; ++x) {
      const bool same = ((x - 8) / 4 + (y - 16) / 4) % 2 == 0;
      ASSERT_EQ(at(x, y), same ? first : (first == kWhite ? kCanvasOutlineColour : kWhite))
          << x << ", " << y;
    }
  }
}

TEST_F(CanvasDrawingTest, AMergeBlockStripesTheEdgesItGrowsBy) {
  FEDMerge* merge = place<FEDMerge>(kKindMerge, {1, 1, 11, 3});
  merge->mergeFlags = kMergeAutomaticHeight | kMergeAutomaticWidth;
  merge->setText(u"One two three four five six seven");
  clear(kBlack);
  DrawDesignerObject(dc_, merge);
  const Rect r = CellRectToPixels(&editor_, merge->position, merge);
  // The stripes along the bottom and the right edge: some of each colour.
  int grey = 0, tint = 0;
  // The corners are left out because the outline of the neighbouring edge meets the stripe there.
  for (int x = r.left + 1; x < r.right - 1; ++x) {
    grey += at(x, r.bottom) == kCanvasOutlineColour;
    tint += at(x, r.bottom) == kCanvasMergeColour;
  }
  EXPECT_GT(grey, 0);
  EXPECT_GT(tint, 0) << "a stripe, not the outline";
  int rightTint = 0;
  for (int y = r.top + 1; y < r.bottom - 1; ++y) rightTint += at(r.right, y) == kCanvasMergeColour;
  EXPECT_GT(rightTint, 0);
  // With the width flag gone the right edge must be solid outline again, which shows that each
  // flag governs its own edge.
  merge->mergeFlags = kMergeAutomaticHeight;
  clear(kBlack);
  DrawDesignerObject(dc_, merge);
  for (int y = r.top; y < r.bottom; ++y) ASSERT_EQ(at(r.right, y), kCanvasOutlineColour) << y;
  merge->mergeFlags = 0;
  clear(kBlack);
  DrawDesignerObject(dc_, merge);
  for (int x = r.left; x <= r.right; ++x) ASSERT_EQ(at(x, r.bottom), kCanvasOutlineColour);
}

TEST_F(CanvasDrawingTest, UpdatingTheScaleFollowsTheZoomAndMeasuresTextsAgain) {
  // Placed far too large for three letters, 26 cells by 2 rows, so the checks at the end hold only
  // if the text is measured again.
  FEDObject* text = place(kKindText, {4, 1, 30, 3});
  text->setText(u"ABC");
  LogFont before{};
  // The description is copied out before the update, because zoomedFont stands for a different
  // font afterwards.
  GetObject(editor_.zoomedFont, sizeof before, &before);
  editor_.zoom = 150;
  UpdateEditorScale(&editor_);
  EXPECT_EQ(editor_.columnWidth, 12);
  EXPECT_EQ(editor_.rowHeight, 24);
  LogFont after{};
  GetObject(editor_.zoomedFont, sizeof after, &after);
  EXPECT_EQ(after.height, MulDiv(before.height, 150, 100));
  EXPECT_EQ(after.quality, 1) << "draft quality";
  EXPECT_EQ(text->position.bottom, 2) << "measured again: one row";
  EXPECT_LT(text->position.right, 30);
}

// A canvas with every kind of object at 100 per cent, kept for a person to
// look at.
TEST_F(CanvasDrawingTest, EveryKindOfObjectOnOneCanvas) {
  // The page takes 288 x 192 pixels, leaving a strip outside it at the right and below. The
  // background graphic reaches past both edges, so its colours inside and beyond the page both
  // show.
  editor_.pageRight = 36;
  editor_.pageBottom = 12;
  FEDGraphic* back = place<FEDGraphic>(kKindGraphic, {28, 7, 40, 13});
  back->options = kGraphicBackground;
  FEDObject* text = place(kKindText, {1, 1, 10, 2});
  text->setText(u"Fixed text");
  MeasureFixedText(&editor_, text);
  place(kKindLine, {1, 3, 12, 6});
  FEDLine* vertical = place<FEDLine>(kKindLine, {14, 1, 15, 6});
  vertical->options = 0x01;
  // Crossed by the box's right side in column 11 and by the vertical line in column 14, so the
  // picture includes hatching.
  FEDField* f = field(1, {2, 4, 20, 5});
  f->name = ownedFieldName("Title");
  f->setText(u"Caption");
  FEDMerge* merge = place<FEDMerge>(kKindMerge, {16, 7, 34, 10});
  merge->mergeFlags = kMergeAutomaticHeight;
  merge->setText(u"Merge block {Title} over a background picture");
  FEDGraphic* graphic = place<FEDGraphic>(kKindGraphic, {22, 1, 27, 4});
  (void)graphic;
  FEDButton* button = place<FEDButton>(kKindButton, {29, 1, 34, 4});
  button->pictureWidth = 30;
  button->pictureHeight = 20;
  button->options = kButtonStretchProportionally;
  button->picture->setData(solidDib(30, 20, kRed));
  SelectDesignerObject(f);

  clear(kBlack);
  PaintCanvasBackground(&editor_, dc_, Rect{0, 0, 320, 240});
  DrawAllObjects(dc_, &editor_);
  const QImage* page = TestDevicePage(dc_);
  ASSERT_NE(page, nullptr);
  // Saving does not create missing directories, so without this the save would fail on a fresh
  // output tree.
  QDir().mkpath(NORVANE_ARTEFACT_DIR);
  EXPECT_TRUE(page->save(QStringLiteral(NORVANE_ARTEFACT_DIR "/DesignerCanvas.png"), "PNG"));
}

}  // namespace
}  // namespace norvane::designer
