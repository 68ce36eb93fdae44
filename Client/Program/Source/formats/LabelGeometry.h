#pragma once
// The page as a grid of equal labels (a plain page is one label): the
// printer measured, the "auto" entries of a print specification computed,
// the labels placed, the text space checked with its error and warning
// bits, and the rectangle the text of a label is drawn in. All arithmetic
// is in printer pixels, integer, truncating; rectangles are relative to the
// printable area.
//
// REQUIRES: the frame thread (the unit table of Measure.h is process-wide).

#include "Client/Program/Source/formats/FontSetDescription.h"
#include "Client/Program/Source/formats/PrintSpecification.h"
#include "Platform/ui/DeviceContext.h"

namespace norvane {

struct FontSet;

// Error and warning bits of hFlags (across) and vFlags (down).
inline constexpr int kLayoutExceedsPage = 0x1;      // error
inline constexpr int kLabelTooSmall = 0x2;          // error
inline constexpr int kTooNarrowForExtraText = 0x4;  // error, across
inline constexpr int kFormatWiderThanSpace = 0x8;   // warning, across
inline constexpr int kHeadingTooLarge = 0x400;      // warning, down
inline constexpr int kFootingTooLarge = 0x800;      // warning, down
inline constexpr int kLabelsMovedToFit = 0x1000;    // warning
inline constexpr int kLabelsShrunkToFit = 0x2000;   // warning
inline constexpr int kRecordSizeAdjusted = 0x4000;  // warning

// The first strings of the bits' texts: vFlags bit n is 2000 + n, hFlags
// bit n 2016 + n.
inline constexpr int kVerticalLayoutStrings = 2000;
inline constexpr int kHorizontalLayoutStrings = 2016;

// True when either word holds an error (a bit of 0-7 other than 3): the
// Print dialog then refuses to print or preview.
bool HasLayoutErrors(const PrintSpecification& spec);

// What a printer context reports of itself (GetDeviceCaps).
struct PrinterMetrics {
  int horzSizeMm = 210;
  int vertSizeMm = 297;
  int dpiX = 254;
  int dpiY = 254;
  int physicalWidth = 2100;
  int physicalHeight = 2970;
  int offsetX = 0;
  int offsetY = 0;
};
PrinterMetrics PrinterMetricsOf(DcHandle context);

// The fitting of a text style to the printer it prints on (the fonts as
// the device realises them, the colours when it shows none), which the
// user-interface toolkit installs; without one the style is used as it is.
using PrintStyleFitter = void (*)(FontSetDescription* description, DcHandle device, bool differs);
void InstallPrintStyleFitter(PrintStyleFitter fitter);

// The font set spec prints with on context: the format's (fontSet) when
// flags bit 0 is set, else spec's textStyle, fitted to the device; null
// when memory runs out.
FontSet* CreatePrintFontSet(DcHandle context, const FontSetDescription* fontSet,
                            const PrintSpecification& spec);
// Measures spec's printer (context, else the shared information context of
// spec's printer and DEVMODE, else A4 at 254 dpi), sets the unit table's
// character, line and pixel entries from it and the print font set (the
// format's, fontSet, when flags bit 0 is set, else spec's textStyle), then
// lays the page out.
void computePageMetrics(DcHandle context, const FontSetDescription* fontSet,
                        PrintSpecification* spec, bool reportLabelErrors);
// Metrics given: the unit table and the layout from them (no font set:
// 1000 steps per inch for cells, 600 for lines).
void ApplyPrinterMetrics(PrintSpecification* spec, const PrinterMetrics& metrics,
                         const FontSet* printFonts);
// The layout alone: the label grid across and down, heading and footing
// space, then checkAxis across and down.
void computeLayout(PrintSpecification* spec);
// The text space of one label across (character columns of the second
// style) or down (lines of the first), 0 for none; sets its axis's bits.
// With countAsOne a computed count counts as one label.
int checkAxis(PrintSpecification* spec, bool vertical, bool countAsOne);

struct LabelRect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
};
// The text area of label n of a page.
LabelRect labelTextRect(const PrintSpecification& spec, int n);
// The height available for text in the first row of labels.
int labelTextHeight(const PrintSpecification& spec);
// While on, labelTextRect gives each label's whole box without margins or
// printer corrections (the sample page and the preview's outlines).
void SetRawLabelRects(bool on);

struct TextSpace {
  int columns = 1;
  int lines = 1;
};
// The columns and lines of text one label holds (1 and 1 without spec).
TextSpace textSpaceOf(PrintSpecification* spec, const FontSetDescription* fontSet);

}  // namespace norvane
