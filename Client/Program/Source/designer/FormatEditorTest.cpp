/*
 * These tests pin down the designer window's geometry: its set-up, the bands of rows, rounding
 * under zoom, the mapping between cells and pixels, the measuring of styled text and the
 * destruction of the editor. They share the fixture's editor_, and its helpers set font metrics,
 * place objects and give them line heights of their own. Expected values are written out as
 * numbers, so most cases can be checked by hand from cells of 8 by 16 pixels with a standard
 * ascent of 12. Within a test, the order of setting zoom, metrics and own lines matters, because a
 * change of scale discards measured lines.
 */
#include "Client/Program/Source/designer/FormatEditor.h"

#include <gtest/gtest.h>

#include "Client/Program/Source/designer/DesignerTestSupport.h"
#include "Platform/ui/ScopedGdi.h"
#include "Platform/ui/TestDevices.h"

namespace norvane::designer {
namespace {

using FormatEditorTest = test::DesignerTest;
using test::kCellHeight;
using test::kCellWidth;
using test::kStandardAscent;

TEST_F(FormatEditorTest, ANewEditorShowsOneEmptyColumnAndRowBeforeCellZero) {
  // Both values are set to something else first, so the checks below show that the set-up
  // overwrites them.
  editor_.zoom = 200;
  editor_.originColumn = 40;
  InitEditorGeometry(&editor_);
  EXPECT_EQ(editor_.zoom, 100);
  EXPECT_EQ(editor_.originColumn, -1);
  EXPECT_EQ(editor_.originRow, -1);
  EXPECT_EQ((CellRect{editor_.pageLeft, editor_.pageTop, editor_.pageRight, editor_.pageBottom}),
            (CellRect{0, 0, 1, 1}));
  EXPECT_EQ(editor_.columnWidth, kCellWidth);
  EXPECT_EQ(editor_.rowHeight, kCellHeight);

  FormatEditor bare;
  // Cells are never 0 pixels, even before the set-up.
  CreateLinkedObject(&bare, kKindField)->position = {0, 0, 2, 2};
  // With the placeholder cell of 10 by 16 pixels, point (5, 5) lies in cell (0, 0), which the
  // field covers.
  EXPECT_NE(HitTest(&bare, 5, 5), nullptr);
  InitEditorGeometry(&bare);
  // This editor has no font set, so the set-up leaves the placeholder cell size in place.
  EXPECT_EQ(bare.columnWidth, 10);
  EXPECT_EQ(bare.rowHeight, 16);
}

TEST_F(FormatEditorTest, RowsFallIntoTheBandsOfHeadingsBodyAndFootings) {
  struct Row {
    int16_t pageHeading, continuationHeading, continuationFooting, pageFooting;
    int32_t body;
    int32_t row;
    int band;
  };
  for (const Row& r : {
           // The first six rows use a page from -3 to 10: two heading rows, one continuation row,
           // then body rows 0 to 9. The next five use a page from 0 to 13, with row 10 as
           // continuation footing and rows 11 and 12 as page footing. In the last row the page is
           // empty, so row 0 is already below it and not in the body.
           Row{2, 1, 0, 0, 10, -4, kBandAbovePage},
           Row{2, 1, 0, 0, 10, -3, kBandPageHeading},
           Row{2, 1, 0, 0, 10, -2, kBandPageHeading},
           Row{2, 1, 0, 0, 10, -1, kBandContinuationHeading},
           Row{2, 1, 0, 0, 10, 0, kBandBody},
           Row{2, 1, 0, 0, 10, 9, kBandBody},
           Row{2, 1, 0, 0, 10, 10, kBandBelowPage},
           Row{0, 0, 1, 2, 10, 9, kBandBody},
           Row{0, 0, 1, 2, 10, 10, kBandContinuationFooting},
           Row{0, 0, 1, 2, 10, 11, kBandPageFooting},
           Row{0, 0, 1, 2, 10, 12, kBandPageFooting},
           Row{0, 0, 1, 2, 10, 13, kBandBelowPage},
           Row{0, 0, 0, 0, 0, 0, kBandBelowPage},
       }) {
    editor_.pageHeadingRows = r.pageHeading;
    editor_.continuationHeadingRows = r.continuationHeading;
    editor_.continuationFootingRows = r.continuationFooting;
    editor_.pageFootingRows = r.pageFooting;
    // Headings lie above body row 0, so the top is the negative sum of both heading bands: 2 and 1
    // give -3.
    editor_.pageTop = -(r.pageHeading + r.continuationHeading);
    editor_.pageBottom = r.body + r.continuationFooting + r.pageFooting;
    EXPECT_EQ(BandOfRow(&editor_, r.row), r.band)
        << "row " << r.row << " of a page from " << editor_.pageTop << " to " << editor_.pageBottom;
  }
  editor_.pageLeft = 0;
  editor_.pageRight = 30;
  EXPECT_EQ(ClassOfColumn(&editor_, -1), -1);
  EXPECT_EQ(ClassOfColumn(&editor_, 0), 2);
  EXPECT_EQ(ClassOfColumn(&editor_, 29), 2);
  // The right edge is exclusive: with pageRight 30, column 29 is the last one on the page.
  EXPECT_EQ(ClassOfColumn(&editor_, 30), 5);
}

TEST_F(FormatEditorTest, TheZoomScalesCellsToWholePixels) {
  struct Row {
    int zoom, width, height, columnWidth, rowHeight;
  };
  // Halves round up: 50% of 7 is 3.5 and gives 4, and 150% of 15 is 22.5 and gives 23. 66% of 8 is
  // 5.28 and gives 5, while 66% of 16 is 10.56 and gives 11. A cell of one pixel stays one pixel
  // at 50%.
  for (const Row& r :
       {Row{100, 8, 16, 8, 16}, Row{50, 8, 16, 4, 8}, Row{50, 7, 15, 4, 8}, Row{66, 8, 16, 5, 11},
        Row{150, 7, 15, 11, 23}, Row{200, 7, 15, 14, 30}, Row{50, 1, 1, 1, 1}}) {
    // The zoom is set before the metrics, because the cell size checked right after them must
    // already include it.
    editor_.zoom = r.zoom;
    setMetrics(r.width, r.height, 12);
    EXPECT_EQ(editor_.columnWidth, r.columnWidth) << r.zoom << "% of " << r.width;
    EXPECT_EQ(editor_.rowHeight, r.rowHeight) << r.zoom << "% of " << r.height;
  }
  FEDObject* text = place(kKindText, {});
  giveOwnLines(text, 20, 15);
  UpdateEditorScale(&editor_);
  EXPECT_EQ(text->style.lineHeight, -1);  // measured again on next use
}

TEST_F(FormatEditorTest, CellsBecomePixelsFromTheCanvasCorner) {
  editor_.originColumn = -1;
  editor_.originRow = 2;
  // Columns count from origin -1: (0 + 1) x 8 = 8 and (3 + 1) x 8 = 32. Rows count from origin 2:
  // 0 and (4 - 2) x 16 = 32.
  EXPECT_EQ(CellRectToPixels(&editor_, {0, 2, 3, 4}, nullptr), (Rect{8, 0, 32, 32}));
  FEDObject* line = place(kKindLine, {0, 2, 3, 4});
  giveOwnLines(line, 40, 30);  // lines are never placed by their own style
  EXPECT_EQ(CellRectToPixels(&editor_, line->position, line), (Rect{8, 0, 32, 32}));
}

TEST_F(FormatEditorTest, AStyledTextSitsOnItsTopRowsBaselineInWholeLinesOfItsOwn) {
  FEDObject* text = place(kKindText, {2, 3, 6, 5});
  giveOwnLines(text, 24, 20);
  // top = 3 x 16 - 20 + 12; two lines of 24 pixels.
  EXPECT_EQ(CellRectToPixels(&editor_, text->position, text), (Rect{16, 40, 48, 88}));
  // Smaller lines start lower so that the baselines still meet: 3 x 16 - 8 + 12 = 52, and two
  // lines of 10 end at 72.
  giveOwnLines(text, 10, 8);
  EXPECT_EQ(CellRectToPixels(&editor_, text->position, text), (Rect{16, 52, 48, 72}));

  // At 50 per cent the own lines and both ascents scale too.
  editor_.zoom = 50;
  setMetrics(kCellWidth, kCellHeight, kStandardAscent);
  // The new scale measured the text again (it has none); it is placed anew.
  text->position = {2, 3, 6, 5};
  giveOwnLines(text, 24, 20);
  // top = 3 x 8 - 10 + 6; two lines of 12.
  EXPECT_EQ(CellRectToPixels(&editor_, text->position, text), (Rect{8, 20, 24, 44}));
}

TEST_F(FormatEditorTest, PixelsLeftOfOrAboveTheCornerTruncateTowardZero) {
  editor_.originColumn = -1;
  editor_.originRow = -1;
  struct Row {
    Point pixel;
    Point cell;
  };
  // The division drops the fraction before the origin is added: -5 / 8 is 0, giving column -1,
  // while -8 / 8 is -1, giving -2. For rows, -33 / 16 is -2, giving -3.
  for (const Row& r : {Row{{0, 0}, {-1, -1}}, Row{{-5, -20}, {-1, -2}}, Row{{-8, -16}, {-2, -2}},
                       Row{{-9, -33}, {-2, -3}}, Row{{15, 31}, {0, 0}}, Row{{16, 32}, {1, 1}}}) {
    const Point cell = PixelPointToCell(&editor_, r.pixel, nullptr);
    EXPECT_EQ(cell.x, r.cell.x) << r.pixel.x;
    EXPECT_EQ(cell.y, r.cell.y) << r.pixel.y;
  }
}

TEST_F(FormatEditorTest, PixelsInsideAStyledTextCountItsOwnLines) {
  FEDObject* text = place(kKindText, {2, 3, 6, 5});
  giveOwnLines(text, 24, 20);  // drawn from y 40 to 88
  EXPECT_EQ(PixelPointToCell(&editor_, {17, 40}, text).y, 3);
  EXPECT_EQ(PixelPointToCell(&editor_, {17, 63}, text).y, 3);
  // Pixel 64 is 24 below the text's top at 40, one whole own line, so it falls in the second row.
  EXPECT_EQ(PixelPointToCell(&editor_, {17, 64}, text).y, 4);
  // Above the object the canvas's own rows count.
  EXPECT_EQ(PixelPointToCell(&editor_, {17, 39}, text).y, 2);
  EXPECT_EQ(PixelRectToCells(&editor_, {16, 40, 48, 88}, text), (CellRect{2, 3, 6, 5}));
  // One pixel more than two lines of 24 already takes a third row, so the bottom moves from 5 to
  // 6.
  EXPECT_EQ(PixelRectToCells(&editor_, {16, 40, 48, 89}, text), (CellRect{2, 3, 6, 6}));
  // Without the object the normal rows of 16 count: 40 / 16 gives row 2, and the 48 pixels of
  // height make three rows, ending at 5.
  EXPECT_EQ(PixelRectToCells(&editor_, {16, 40, 48, 88}, nullptr), (CellRect{2, 2, 6, 5}));
}

TEST_F(FormatEditorTest, AStylesLinesAreMeasuredOnceAndScaledWithTheZoom) {
  ScopedDc dc(CreateFixedMetricDc(200, 200, 96, 24));
  FEDObject* text = place(kKindText, {});
  text->styleFlags |= kObjectOwnStyle;
  text->style.font[0] = DefaultFontSetDescription().fonts[1];
  text->style.font[0].height = -480;  // 32 pixels of character height at 96 dpi
  int32_t height = 0, ascent = 0;
  GetObjectLineMetrics(dc.get(), &editor_, text, &height, &ascent, false);
  // A line also holds the leading above the characters, so it is higher than the 32 pixels of
  // character height.
  EXPECT_GT(height, 32);
  EXPECT_GT(ascent, 0);
  EXPECT_LT(ascent, height);
  EXPECT_EQ(text->style.lineHeight, height);
  EXPECT_EQ(text->style.ascent, ascent);

  text->style.font[0].height = -120;  // kept: no second measuring
  // The zoom is set directly and not through UpdateEditorScale, which would discard the cached
  // measure that this part checks.
  editor_.zoom = 50;
  int32_t half = 0, halfAscent = 0;
  GetObjectLineMetrics(dc.get(), &editor_, text, &half, &halfAscent, true);
  // Half of an odd height rounds up: 37 would give 19.
  EXPECT_EQ(half, (height + 1) / 2);
  EXPECT_EQ(halfAscent, (ascent + 1) / 2);
}

TEST_F(FormatEditorTest, ClosingTheEditorDestroysItsObjects) {
  auto* editor = new FormatEditor;
  FEDObject* a = CreatePendingObject(editor, kKindField);
  CreateLinkedObject(editor, kKindLine);
  // The pending object became the current one, and linking the line afterwards left it so.
  EXPECT_EQ(editor->currentObject, a);
  delete editor;  // the sanitizers see a leak or a use after free
}

}  // namespace
}  // namespace norvane::designer
