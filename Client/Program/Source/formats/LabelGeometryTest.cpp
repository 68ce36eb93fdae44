/*
 * Checks the label layout by comparing solved sizes, counts, flags and rectangles with values
 * worked out by hand in pixels. Most tests fill the fixture's specification, pass metrics through
 * layOut without a font set and read the results back; the last one goes through a test printer
 * instead. The unit table and the raw-rectangle switch are process-wide, so the fixture resets
 * them around each test.
 */
#include "Client/Program/Source/formats/LabelGeometry.h"

#include <gtest/gtest.h>

#include "Platform/ui/Printing.h"
#include "Platform/ui/UiTestSupport.h"

namespace norvane {
namespace {

// A4 at 254 dpi: 2100 x 2970 pixels, no unprintable edges.
class LabelGeometryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetUnitsPerInch();
    SetCurrentPrintMode(0);
    SetRawLabelRects(false);
    // An auto heading for the fixture's first specification; tests that assign a new
    // PrintSpecification drop it.
    spec.measures[kHeadingPosition] = MeasureOf(0, kUnitVertical) | kMeasureAuto;
  }
  void TearDown() override {
    SetRawLabelRects(false);
    ResetUnitsPerInch();
  }
  // Without a font set, cells and lines keep their fixed steps, so expectations do not depend on
  // installed fonts.
  void layOut(PrinterMetrics metrics = PrinterMetrics()) {
    ApplyPrinterMetrics(&spec, metrics, nullptr);
  }
  // At the default 254 dpi, 10 pixels are exactly one millimetre, which keeps the expected numbers
  // whole.
  static Measure Px(int n) { return MeasureOf(n, kUnitPixels); }
  static Measure PxDown(int n) { return MeasureOf(n, kUnitPixelsDown); }
  PrintSpecification spec;
};

TEST_F(LabelGeometryTest, AutoSizesAndCountsFillTheUsableLength) {
  spec.across = 3;  // width 0 counts as auto
  layOut();
  EXPECT_EQ(toDisplay(spec.measures[kLabelWidth], kUnitPixels), 700);
  EXPECT_TRUE(MeasureIsAuto(spec.measures[kLabelWidth]));
  EXPECT_EQ(spec.across, 3);
  // Height and count down were both left open, so one computed label fills the page.
  EXPECT_EQ(spec.down, -1);
  EXPECT_EQ(toDisplay(spec.measures[kLabelHeight], kUnitPixelsDown), 2970);

  spec = PrintSpecification();
  spec.measures[kLabelWidth] = Px(700);
  layOut();
  // 2100 / 700 = 3, negative because it was computed.
  EXPECT_EQ(spec.across, -3);
  EXPECT_EQ(spec.measures[kLabelWidth], Px(700));  // given, not rewritten

  // An offset keeps the same margin on the far side.
  spec = PrintSpecification();
  spec.across = 1;
  spec.measures[kLeftOffset] = Px(100);
  layOut();
  // 2100 less 100 on each side.
  EXPECT_EQ(toDisplay(spec.measures[kLabelWidth], kUnitPixels), 1900);

  // Auto gaps spread the labels; a count of one has no gap.
  spec = PrintSpecification();
  spec.across = 3;
  spec.measures[kLabelWidth] = Px(600);
  spec.measures[kGapAcross] = kMeasureAuto;
  layOut();
  // (2100 - 600) / 2 = 750 from label to label, less the width of 600.
  EXPECT_EQ(toDisplay(spec.measures[kGapAcross], kUnitPixels), 150);
  EXPECT_EQ(spec.hFlags & kLayoutExceedsPage, 0);
}

TEST_F(LabelGeometryTest, AnOvershootOfOneMillimetrePassesAndMoreIsAnError) {
  // Two labels of 1055 end at 2110, exactly one millimetre past the paper; two of 1060 end at
  // 2120.
  for (int width : {1055, 1060}) {
    SCOPED_TRACE(width);
    spec = PrintSpecification();
    spec.across = 2;
    spec.measures[kLabelWidth] = Px(width);
    layOut();
    EXPECT_EQ((spec.hFlags & kLayoutExceedsPage) != 0, width == 1060);
    EXPECT_EQ(HasLayoutErrors(spec), width == 1060);
  }
  // Labels larger than the page compute no count: -1 and an error.
  spec = PrintSpecification();
  // 2970 / 4000 truncates to 0, which the layout replaces by -1.
  spec.measures[kLabelHeight] = PxDown(4000);
  layOut();
  EXPECT_EQ(spec.down, -1);
  EXPECT_NE(spec.vFlags & kLayoutExceedsPage, 0);
}

TEST_F(LabelGeometryTest, APrinterEdgeMovesASingleLabelsTextAndSaysSo) {
  PrinterMetrics metrics;
  metrics.offsetX = 50;
  metrics.horzSizeMm = 200;  // 2000 pixels printable, from 50
  spec.across = 1;
  layOut(metrics);
  EXPECT_NE(spec.hFlags & kRecordSizeAdjusted, 0);
  LabelRect rect = labelTextRect(spec, 0);
  EXPECT_EQ(rect.left, 0);  // the printable area starts 50 pixels in
  // The paper ends at 2100 but printing ends at 2050, which is 2000 from the printable edge.
  EXPECT_EQ(rect.right, 2000);
  EXPECT_FALSE(HasLayoutErrors(spec));  // a warning only
}

TEST_F(LabelGeometryTest, DownThenAcrossNumbersLabelsByColumn) {
  spec.across = 3;
  spec.down = 7;
  spec.acrossThenDown = 0;
  layOut();
  // With 7 labels to a column, label 8 is at column 8 / 7 = 1 and row 8 % 7 = 1.
  LabelRect eighth = labelTextRect(spec, 8);
  LabelRect first = labelTextRect(spec, 0);
  EXPECT_EQ(eighth.left, first.left + 700);                  // column 1
  EXPECT_EQ(eighth.top, first.top + 2970 / 7);               // row 1
  // 29 wraps to 8 on a page of 21.
  EXPECT_EQ(labelTextRect(spec, 8 + 21).left, eighth.left);  // the next page
  spec.acrossThenDown = 1;
  EXPECT_EQ(labelTextRect(spec, 8).top, first.top + 2 * (2970 / 7));  // row 2, column 2
}

TEST_F(LabelGeometryTest, LabelsOfAnAxisShareOneWidthWithinThePrintersEdges) {
  PrinterMetrics metrics;
  metrics.offsetX = 60;
  metrics.offsetY = 40;
  metrics.horzSizeMm = 198;  // printable to 60 + 1980 = 2040
  metrics.vertSizeMm = 290;  // to 40 + 2900 = 2940
  spec.across = 2;
  spec.down = 2;
  spec.measures[kLeftMargin] = Px(20);
  spec.measures[kRightMargin] = Px(30);
  spec.measures[kTopMargin] = PxDown(10);
  spec.measures[kBottomMargin] = PxDown(10);
  layOut(metrics);
  // Across: the first label's text would start 40 before the edge with a
  // right margin to spare (moved), the last one's end past the printable
  // end by more than its left margin (shrunk).
  EXPECT_NE(spec.hFlags & kLabelsMovedToFit, 0);
  EXPECT_NE(spec.hFlags & kLabelsShrunkToFit, 0);
  LabelRect r[4];
  for (int n = 0; n < 4; ++n) r[n] = labelTextRect(spec, n);
  // Both labels are 1050 wide. The first may use 1050 - 60 = 990 and the last 1050 - 30 - 30 =
  // 990, so they span 0 to 990 and 990 to 1980.
  EXPECT_EQ(r[0].right - r[0].left, r[1].right - r[1].left);
  EXPECT_EQ(r[0].bottom - r[0].top, r[2].bottom - r[2].top);
  EXPECT_GE(r[0].left, 0);
  EXPECT_LE(r[1].right, 1980);
  EXPECT_GE(r[0].top, 0);
  EXPECT_LE(r[2].bottom, 2900);

  // Raw boxes ignore margins and the printable end, but are still relative to the printable edge,
  // hence the subtracted 60 and 40.
  SetRawLabelRects(true);
  LabelRect raw = labelTextRect(spec, 3);
  EXPECT_EQ(raw.left, 1050 - 60);
  EXPECT_EQ(raw.right, 2100 - 60);
  EXPECT_EQ(raw.top, 1485 - 40);
  EXPECT_EQ(raw.bottom, 2970 - 40);
}

TEST_F(LabelGeometryTest, HeadingAndFootingSitBetweenTheTextAndThePaperEdges) {
  PrinterMetrics metrics;
  metrics.offsetY = 50;
  metrics.vertSizeMm = 280;  // printable to 2850
  spec.across = 1;
  spec.down = 1;
  spec.measures[kTopMargin] = PxDown(300);
  spec.measures[kBottomMargin] = PxDown(300);
  layOut(metrics);
  // Lines are 1/6 inch: 42 pixels at 254 dpi.
  EXPECT_EQ(spec.headingLines, (300 - 50) / 42);
  EXPECT_EQ(toDisplay(spec.measures[kHeadingPosition], kUnitPixelsDown), 300 - 150);
  // The text ends at 2970 - 300 = 2670, leaving 180 pixels, or 4 whole lines.
  EXPECT_EQ(spec.footingLines, (2850 - 2670) / 42);
  EXPECT_EQ(toDisplay(spec.measures[kFootingPosition], kUnitPixelsDown),
            std::min((2670 + 2970) / 2, 2850) - 2670);
  EXPECT_EQ(labelTextHeight(spec), 2970 - 300 - 300);
  // 2370 pixels of lines of 600 steps an inch.
  EXPECT_EQ(checkAxis(&spec, true, false), 2370 * 600 / 254 / 100);
}

TEST_F(LabelGeometryTest, TooSmallLabelsAndAWideFormatAreReported) {
  spec.across = 1;
  spec.measures[kLeftMargin] = Px(1100);
  spec.measures[kRightMargin] = Px(1100);
  layOut();
  // The margins take 2200 of 2100 pixels, so the space is negative and reported as 0 columns.
  EXPECT_NE(spec.hFlags & kLabelTooSmall, 0);
  EXPECT_EQ(checkAxis(&spec, false, false), 0);

  spec = PrintSpecification();
  spec.across = 1;
  spec.formatWidth = 200;  // 200 cells of 0.1 inch: 5080 pixels
  spec.printMode = 1;
  layOut();
  EXPECT_NE(spec.hFlags & kFormatWiderThanSpace, 0);
  EXPECT_FALSE(HasLayoutErrors(spec));
  // Mode 2 is exempt from the width warning. computeLayout alone is enough, as the metrics and
  // unit table are unchanged.
  spec.printMode = 2;
  computeLayout(&spec);
  EXPECT_EQ(spec.hFlags & kFormatWiderThanSpace, 0);
}

TEST_F(LabelGeometryTest, OnTestPrintersTheMetricsComeFromTheSharedInformationContext) {
  ui_test::EnsureUiThread();
  TestPrinter printer;
  printer.name = "Labels";
  // Differs from the fallback of 254 dpi with no edge, so the checks below show that the printer
  // itself was measured.
  printer.dpi = 300;
  printer.marginLeftMm = 5;
  InstallTestPrinters({printer}, "Labels");
  spec.printerName = "Labels, on FILE:";
  spec.across = 2;
  computePageMetrics(0, nullptr, &spec, false);
  EXPECT_EQ(spec.dpiX, 300);
  EXPECT_GT(spec.offsetX, 0);
  EXPECT_EQ(unitsPerInch(kUnitPixels), 300);
  EXPECT_GT(toDisplay(spec.measures[kLabelWidth], kUnitPixels), 0);
  RemoveTestPrinters();
}

}  // namespace
}  // namespace norvane
