/*
 * Turns a print specification into a page of equal labels and works out where the text of a label
 * goes and how much fits. computePageMetrics measures the printer and calls ApplyPrinterMetrics,
 * which fills the process-wide unit table and then runs computeLayout to solve both axes, place
 * heading and footing and check the text space. The solved values go back into the specification,
 * so labelTextRect, labelTextHeight and checkAxis rely on a layout done under the same unit table.
 * Axis lets one set of formulas serve both directions.
 */
#include "Client/Program/Source/formats/LabelGeometry.h"

#include <algorithm>
#include <cstdlib>

#include "Client/Program/Source/formats/FontSet.h"
#include "Client/Program/Source/formats/LabelTypes.h"
#include "Client/Program/Source/formats/PrinterDC.h"
#include "Platform/core/MulDiv.h"
#include "Platform/ui/SystemMetrics.h"

namespace norvane {

namespace {

// The fixed slots of the unit table that the layout works in.
constexpr int kCellsCode = 4;                            // second style's cells
constexpr int kThirdCellsCode = 5;                       // third style's cells
constexpr int kLinesCode = kUnitLines | kUnitFixedSlot;  // first style's lines
constexpr int kFormatLinesCode = 0x84;                   // second style's lines

// Process-wide settings behind the two setters. rawRects changes only what AxisSpan returns, not
// the flags or text space from checkAxis.
struct GeometryState {
  PrintStyleFitter fitter = nullptr;
  bool rawRects = false;
};

GeometryState& State() {
  static GeometryState state;
  return state;
}

// A zero divisor gives 0 instead of a trap; SolveAxis later turns a count of 0 into -1 with an
// error bit.
int Divide(int a, int b) { return b == 0 ? 0 : a / b; }

int PixelsAcross(Measure m) { return toDisplay(m, kUnitPixels); }
int PixelsDown(Measure m) { return toDisplay(m, kUnitPixelsDown); }

// The measures and counts of one axis.
struct Axis {
  bool vertical;
  // Points into the specification. Positive is a given count; zero or negative asks for one, and a
  // computed count is stored negated so that the next layout computes it again.
  int* count;
  int offsetIndex, sizeIndex, gapIndex, nearIndex, farIndex;
  int paper;
  int printableMm;
  // Unprintable pixels between the paper's edge and the printable area.
  int edge;
  int& flags;
};

// The count and flags of the result alias spec, so writing through them changes the specification.
Axis AxisOf(PrintSpecification* spec, bool vertical) {
  if (vertical) {
    return {true,        &spec->down,   kTopOffset,           kLabelHeight,     kGapDown,
            kTopMargin,  kBottomMargin, spec->physicalHeight, spec->vertSizeMm, spec->offsetY,
            spec->vFlags};
  }
  return {false,       &spec->across, kLeftOffset,         kLabelWidth,      kGapAcross,
          kLeftMargin, kRightMargin,  spec->physicalWidth, spec->horzSizeMm, spec->offsetX,
          spec->hFlags};
}

int Px(const Axis& axis, Measure m) { return axis.vertical ? PixelsDown(m) : PixelsAcross(m); }
int PixelCode(const Axis& axis) { return axis.vertical ? kUnitPixelsDown : kUnitPixels; }

// m holding n printer pixels, its auto flag kept.
Measure InPixels(const Axis& axis, Measure m, int n) {
  // Keeping the auto flag makes the next layout solve the entry again, for instance for another
  // printer, instead of taking this result as given.
  return MeasureOf(n, PixelCode(axis)) | (m & kMeasureAuto);
}

int PrintableEnd(const Axis& axis) {
  // The millimetre length starts at the printable area, so the edge is added to get a position on
  // the paper: 198 mm at 254 dpi with an edge of 60 ends at 1980 + 60 = 2040.
  int code = kUnitMillimetres | (axis.vertical ? kUnitVertical : 0);
  return Px(axis, makeMeasure(axis.printableMm, code)) + axis.edge;
}

void SolveAxis(PrintSpecification* spec, bool vertical) {
  Axis axis = AxisOf(spec, vertical);
  Measure& sizeMeasure = spec->measures[axis.sizeIndex];
  Measure& gapMeasure = spec->measures[axis.gapIndex];
  int offset = Px(axis, spec->measures[axis.offsetIndex]);
  // With 2100 pixels of paper an offset of 100 leaves 2000, then 1900 after the far margin; an
  // offset of 1100 leaves 1000, which is not above the offset and stays.
  int f = axis.paper - offset;
  if (f > offset) f = axis.paper - 2 * offset;  // the far side keeps the near side's margin
  if (MeasureValue(sizeMeasure) == 0) sizeMeasure |= kMeasureAuto;
  int& count = *axis.count;
  // The weights give each mix of unknowns its own sum: size 1, count 4, gap 12. A sum of 0 means
  // that all three are given and nothing is solved.
  int h = (MeasureIsAuto(sizeMeasure) ? 1 : 0) + (count <= 0 ? 4 : 0) +
          (MeasureIsAuto(gapMeasure) ? 12 : 0);
  int size = Px(axis, sizeMeasure);
  int gap = Px(axis, gapMeasure);
  switch (h) {
    case 1:
      // Adding one gap to the length pairs each label with a gap: 2100 pixels, 3 labels and a gap
      // of 30 give 2130 / 3 - 30 = 680.
      size = Divide(f + gap, count) - gap;
      break;
    case 4:
      count = -Divide(f + gap, size + gap);
      break;
    case 5:
      // With neither size nor count given, one label takes the whole usable length.
      size = f;
      count = -1;
      break;
    case 12:
      // The first label is set aside and the rest share what is left: 2100 pixels with 3 labels of
      // 600 give 1500 / 2 - 600 = 150. Labels that do not fit get a gap of 0, not a negative one.
      gap = count == 1 ? 0 : std::max(0, Divide(f - size, count - 1) - size);
      break;
    case 13:
      size = Divide(f, count);
      gap = 0;
      break;
    case 16: {
      // As many labels as fit without gaps, then the remainder is spread between them; a single
      // label needs no gap.
      int n = Divide(f, size);
      gap = n > 1 ? std::max(0, Divide(f - size, n - 1) - size) : 0;
      count = -n;
      break;
    }
    case 17:
      size = f;
      count = -1;
      break;
    default:
      break;
  }
  // Only what was computed is written back, in printer pixels.
  if (h == 1 || h == 5 || h == 13 || h == 17) sizeMeasure = InPixels(axis, sizeMeasure, size);
  if (h == 12 || h == 13 || h == 16) gapMeasure = InPixels(axis, gapMeasure, gap);
  // Not even one label fits. The count becomes -1 so that later code still has a label to work
  // with, and the error bit records it.
  if (count == 0) {
    count = -1;
    axis.flags |= kLayoutExceedsPage;
  }
  int n = std::abs(count);
  int millimetre = Px(axis, makeMeasure(1, kUnitMillimetres | (vertical ? kUnitVertical : 0)));
  // Up to one millimetre past the paper is accepted. The sum is taken in long long because large
  // given counts and sizes could overflow an int.
  if (static_cast<long long>(axis.paper) + millimetre < static_cast<long long>(offset) +
                                                            static_cast<long long>(n - 1) * gap +
                                                            static_cast<long long>(n) * size) {
    axis.flags |= kLayoutExceedsPage;
  }
}

// Needs the solved vertical axis, since the text's bottom depends on the count, gap and height.
// Both positions are distances from the text, not from the paper's edge.
void HeadingAndFooting(PrintSpecification* spec) {
  spec->vFlags &= ~(kHeadingTooLarge | kFootingTooLarge);
  spec->headingNeeded = 0;
  spec->footingNeeded = 0;
  int line = toDisplay(makeMeasure(1, kUnitLines), kUnitPixelsDown);
  const auto& m = spec->measures;
  int textTop = PixelsDown(m[kTopMargin]) + PixelsDown(m[kTopOffset]);
  Measure& heading = spec->measures[kHeadingPosition];
  if (MeasureIsAuto(heading)) {
    spec->headingLines = std::max(0, Divide(textTop - spec->offsetY, line));
    // Halfway between the paper's top and the text, but not inside the unprintable edge: text at
    // 300 with an edge of 50 gives 300 - max(150, 50) = 150.
    heading =
        MeasureOf(textTop - std::max(textTop / 2, spec->offsetY), kUnitPixelsDown) | kMeasureAuto;
  } else {
    // A given position beyond the space can make this negative, which sets the warning bit below;
    // the auto branch stops at 0.
    spec->headingLines = Divide(textTop - spec->offsetY - PixelsDown(heading), line);
  }
  if (spec->headingLines < spec->headingNeeded) spec->vFlags |= kHeadingTooLarge;
  int printableBottom =
      PixelsDown(makeMeasure(spec->vertSizeMm, kUnitMillimetres | kUnitVertical)) + spec->offsetY;
  int n = std::abs(spec->down);
  int textBottom = PixelsDown(m[kTopOffset]) + (n - 1) * PixelsDown(m[kGapDown]) +
                   n * PixelsDown(m[kLabelHeight]) - PixelsDown(m[kBottomMargin]);
  Measure& footing = spec->measures[kFootingPosition];
  if (MeasureIsAuto(footing)) {
    spec->footingLines = std::max(0, Divide(printableBottom - textBottom, line));
    // The mirror of the heading: the middle between text and paper bottom, held within the
    // printable area.
    footing =
        MeasureOf(std::min((textBottom + spec->physicalHeight) / 2, printableBottom) - textBottom,
                  kUnitPixelsDown) |
        kMeasureAuto;
  } else {
    spec->footingLines = Divide(printableBottom - textBottom - PixelsDown(footing), line);
  }
  if (spec->footingLines < spec->footingNeeded) spec->vFlags |= kFootingTooLarge;
}

// Start and end of the text of label i on one axis.
struct Span {
  int start = 0;
  int end = 0;
};

// Works on paper positions and subtracts the edge at the end, so results are relative to the
// printable area. The margin corrections must match those in checkAxis, or the reported space and
// the drawn rectangle would differ.
Span AxisSpan(const PrintSpecification& spec, bool vertical, int i) {
  // The cast only serves AxisOf's signature; nothing is written through this axis.
  Axis axis = AxisOf(const_cast<PrintSpecification*>(&spec), vertical);
  const auto& m = spec.measures;
  int k = std::abs(*axis.count);
  int d = axis.edge;
  int c = PrintableEnd(axis);
  int near = Px(axis, m[axis.nearIndex]);
  int far = Px(axis, m[axis.farIndex]);
  int offset = Px(axis, m[axis.offsetIndex]);
  int size = Px(axis, m[axis.sizeIndex]);
  int gap = Px(axis, m[axis.gapIndex]);
  Span span;
  if (State().rawRects) {
    span.start = offset + i * (size + gap) - d;
    span.end = span.start + size;
  } else if (k <= 1) {
    // A single label is simply clipped: its text starts no earlier than the printable edge and
    // ends no later than the printable end.
    span.start = std::max(near, d - offset) + offset - d;
    span.end = offset + size - std::max(far, offset + size - c) - d;
  } else {
    // r is how far the first label's text would start before the printable edge, over how far the
    // last one's would end past the printable end.
    int r = d - near - offset;
    int over = offset + k * size + (k - 1) * gap - far - c;
    // All labels of the axis share the narrowest width. An outer label first slides its text into
    // the opposite margin, and only what that margin cannot absorb shortens the text.
    int width = size - far - near;
    if (r > 0) width = std::min(width, offset + size - d - std::max(0, far - r));
    if (over > 0) width = std::min(width, size - over - far - std::max(0, near - over));
    int nearUsed = near;
    if (i == 0 && r > 0) nearUsed = d - offset;
    // The last label moves towards its near side by the overshoot, down to a near margin of 0. The
    // i > 0 test leaves the first label to the rule above.
    if (i >= k - 1 && i > 0 && over > 0) nearUsed = std::max(0, near - over);
    span.start = offset + i * (size + gap) + nearUsed - d;
    span.end = span.start + width;
  }
  return span;
}

}  // namespace

bool HasLayoutErrors(const PrintSpecification& spec) {
  // The mask comes to 0xF7, so the warnings from 0x400 upwards do not count as errors either.
  constexpr int kErrorBits = 0xFF & ~kFormatWiderThanSpace;
  return ((spec.hFlags | spec.vFlags) & kErrorBits) != 0;
}

PrinterMetrics PrinterMetricsOf(DcHandle context) {
  PrinterMetrics metrics;
  metrics.horzSizeMm = GetDeviceCaps(context, kHorzSize);
  metrics.vertSizeMm = GetDeviceCaps(context, kVertSize);
  metrics.dpiX = GetDeviceCaps(context, kLogPixelsX);
  metrics.dpiY = GetDeviceCaps(context, kLogPixelsY);
  metrics.physicalWidth = GetDeviceCaps(context, kPhysicalWidth);
  metrics.physicalHeight = GetDeviceCaps(context, kPhysicalHeight);
  metrics.offsetX = GetDeviceCaps(context, kPhysicalOffsetX);
  metrics.offsetY = GetDeviceCaps(context, kPhysicalOffsetY);
  return metrics;
}

void InstallPrintStyleFitter(PrintStyleFitter fitter) { State().fitter = fitter; }

void ApplyPrinterMetrics(PrintSpecification* spec, const PrinterMetrics& metrics,
                         const FontSet* printFonts) {
  spec->horzSizeMm = metrics.horzSizeMm;
  spec->vertSizeMm = metrics.vertSizeMm;
  spec->dpiX = metrics.dpiX;
  spec->dpiY = metrics.dpiY;
  spec->physicalWidth = metrics.physicalWidth;
  spec->physicalHeight = metrics.physicalHeight;
  spec->offsetX = metrics.offsetX;
  spec->offsetY = metrics.offsetY;
  if (printFonts != nullptr) {
    // Cells across from the average widths of the three styles, lines down
    // from their heights.
    constexpr int kStyles[3][3] = {
        {kUnitCharacters, 8, 11}, {kCellsCode, 6, 9}, {kThirdCellsCode, 7, 10}};
    for (const auto& style : kStyles) {
      int width = FontSet::metric(printFonts, style[1]);
      int height = FontSet::metric(printFonts, style[2]);
      // The table takes hundredths of a unit per inch: an average width of 25 pixels at 254 dpi
      // gives 1016, or 10.16 cells an inch. A metric of 0 leaves that entry as it was.
      if (width > 0) setUnitsPerInch(style[0], MulDiv(100, metrics.dpiX, width));
      if (height > 0) setUnitsPerInch(style[0] | kUnitVertical, MulDiv(100, metrics.dpiY, height));
    }
  } else {
    ResetUnitsPerInch();
  }
  // Set on both paths before the layout, whose conversions to and from pixels read these entries.
  setUnitsPerInch(kUnitPixels, metrics.dpiX);
  setUnitsPerInch(kUnitPixelsDown, metrics.dpiY);
  computeLayout(spec);
}

FontSet* CreatePrintFontSet(DcHandle context, const FontSetDescription* fontSet,
                            const PrintSpecification& spec) {
  FontSetDescription description = DefaultFontSetDescription();
  if ((spec.flags & kPrintFormatStyle) != 0) {
    // Without a format font set the default description stays in use.
    if (fontSet != nullptr) description = *fontSet;
  } else {
    ReadFontSetDescription(spec.textStyle.data(), spec.textStyle.size(), &description);
  }
  if (State().fitter != nullptr) State().fitter(&description, context, false);
  return CreateFontSet(context, description, (spec.flags & kPrintTranslateUnderlines) != 0);
}

void computePageMetrics(DcHandle context, const FontSetDescription* fontSet,
                        PrintSpecification* spec, bool reportLabelErrors) {
  loadLabelType(spec, reportLabelErrors);
  PrinterDC* shared = nullptr;
  if (context == 0) {
    shared = PrinterDC::getSharedPrinterIC(
        PrinterLibrary::nameOrDefault(spec->printerName.c_str()).c_str(), spec->devMode);
    // Either step can fail to give a context; the default metrics then stand in, so a layout is
    // still made.
    if (shared != nullptr) context = shared->hdc();
  }
  if (context == 0) {
    ApplyPrinterMetrics(spec, PrinterMetrics(), nullptr);
  } else {
    // If no font set can be made, the null selects the fixed cell and line steps while the
    // printer's own metrics still apply.
    FontSet* fonts = CreatePrintFontSet(context, fontSet, *spec);
    ApplyPrinterMetrics(spec, PrinterMetricsOf(context), fonts);
    FontSet::release(fonts);
  }
  // Released last, because the metrics and the fonts above were taken from its context.
  if (shared != nullptr) shared->release();
}

void computeLayout(PrintSpecification* spec) {
  // SolveAxis only adds bits, so old ones are cleared first. Both axes are solved before the
  // heading and the checks, which read the solved sizes.
  spec->hFlags = 0;
  spec->vFlags = 0;
  SolveAxis(spec, false);
  SolveAxis(spec, true);
  HeadingAndFooting(spec);
  checkAxis(spec, false, false);
  checkAxis(spec, true, false);
}

// Can be run again after a layout: it clears just the bits it sets itself and keeps those for page
// overflow, heading and footing.
int checkAxis(PrintSpecification* spec, bool vertical, bool countAsOne) {
  Axis axis = AxisOf(spec, vertical);
  const auto& m = spec->measures;
  int near = Px(axis, m[axis.nearIndex]);
  int far = Px(axis, m[axis.farIndex]);
  int offset = Px(axis, m[axis.offsetIndex]);
  int gap = Px(axis, m[axis.gapIndex]);
  int size = Px(axis, m[axis.sizeIndex]);
  int printableEnd = PrintableEnd(axis);
  int edge = axis.edge;
  int formatSize = vertical ? PixelsDown(makeMeasure(spec->formatLines, kFormatLinesCode))
                            : PixelsAcross(makeMeasure(spec->formatWidth, kCellsCode));
  int n = std::abs(*axis.count);
  if (countAsOne && *axis.count < 0) n = 1;
  int& flags = axis.flags;
  flags &= ~(kLabelTooSmall | kTooNarrowForExtraText | kFormatWiderThanSpace | kLabelsMovedToFit |
             kLabelsShrunkToFit | kRecordSizeAdjusted);
  int space;
  if (n <= 1) {
    int textStart = near;
    if (near + offset < edge) {
      textStart = edge - offset;
      flags |= kRecordSizeAdjusted;
    }
    if (printableEnd < size + offset - far) {
      space = printableEnd - offset - textStart;
      flags |= kRecordSizeAdjusted;
    } else {
      space = size - far - textStart;
    }
  } else {
    // The same slide-then-shrink rule as in AxisSpan, here recording which happened: moved when
    // the opposite margin gives way, shrunk when it is too small for the whole shift.
    space = size - far - near;
    int w = edge - offset - near;
    if (w > 0) {
      if (far > 0) flags |= kLabelsMovedToFit;
      int first = offset + size - edge - (far < w ? 0 : far - w);
      if (far < w) flags |= kLabelsShrunkToFit;
      space = std::min(space, first);
    }
    int over = offset + n * size + (n - 1) * gap - far - printableEnd;
    if (over > 0) {
      if (near > 0) flags |= kLabelsMovedToFit;
      int last = size - over - far - (near < over ? 0 : near - over);
      if (near < over) flags |= kLabelsShrunkToFit;
      space = std::min(space, last);
    }
  }
  if (space <= 0) flags |= kLabelTooSmall;
  int pixelCode = PixelCode(axis);
  // Space that is positive but shorter than one line counts as too small as well.
  if (vertical && toDisplay(MeasureOf(std::max(space, 0), pixelCode), kLinesCode) == 0) {
    flags |= kLabelTooSmall;
  }
  if (!vertical && space > 0) {
    int measured = (spec->flags & kPrintFormatWidth) != 0 ? formatSize : space;
    if (spec->printMode > 1 && toDisplay(MeasureOf(measured, kUnitPixels), kThirdCellsCode) < 2) {
      flags |= kTooNarrowForExtraText;
    }
    if (formatSize > space && spec->printMode != -1 && spec->printMode != 2) {
      flags |= kFormatWiderThanSpace;
    }
  }
  if (space <= 0) return 0;
  return toDisplay(MeasureOf(space, pixelCode), vertical ? kLinesCode : kCellsCode);
}

LabelRect labelTextRect(const PrintSpecification& spec, int n) {
  int across = std::max(1, std::abs(spec.across));
  int down = std::max(1, std::abs(spec.down));
  int perPage = across * down;
  // Wraps any number, negative ones included, into one page: with 21 labels, 29 becomes 8 and -1
  // becomes 20.
  n = ((n % perPage) + perPage) % perPage;
  int column = spec.acrossThenDown ? n % across : n / down;
  int row = spec.acrossThenDown ? n / across : n % down;
  Span horizontal = AxisSpan(spec, false, column);
  Span vertical = AxisSpan(spec, true, row);
  return {horizontal.start, vertical.start, horizontal.end, vertical.end};
}

int labelTextHeight(const PrintSpecification& spec) {
  const auto& m = spec.measures;
  int t = PixelsDown(m[kTopMargin]);
  int b = PixelsDown(m[kBottomMargin]);
  int o = PixelsDown(m[kTopOffset]);
  int h = PixelsDown(m[kLabelHeight]);
  int d = spec.offsetY;
  int c = PixelsDown(makeMeasure(spec.vertSizeMm, kUnitMillimetres | kUnitVertical)) + d;
  // Each side loses the larger of its margin and the part of the label outside the printable area.
  return h - (c < h + o - b ? h + o - c : b) - (o + t < d ? d - o : t);
}

void SetRawLabelRects(bool on) { State().rawRects = on; }

TextSpace textSpaceOf(PrintSpecification* spec, const FontSetDescription* fontSet) {
  TextSpace space;
  if (spec == nullptr) return space;
  computePageMetrics(0, fontSet, spec, false);
  // Replaces the bits that the layout's own checks set, since a computed count is now treated as
  // one label.
  space.columns = checkAxis(spec, false, true);
  space.lines = checkAxis(spec, true, true);
  return space;
}

}  // namespace norvane
