#pragma once
// Record face geometry: a layout places its items on a grid of character
// cells (columns of the face font set's nominal width, lines of its line
// height, both of font group 0). These turn cell rectangles into pixels on
// a device, with the growth of a list layout's items added, address the
// heading and footing bands around the record body, and measure a face:
// its height with growth, the lines of its extra text (field 0) and where
// a printed page may break.
//
// Line numbers count from the body's top (line 0); the body spans lines
// 0 to the layout's height; headings lie above it (negative lines),
// footings below.
//
// REQUIRES: the UI thread.

#include <cstdint>

#include "Client/Program/Source/formats/FontSet.h"
#include "Client/Program/Source/formats/FormatItems.h"
#include "Client/Program/Source/formats/GrowthCache.h"

namespace norvane::formats {

class Format;
class TextGenerator;

// Bands of a layout; any other index is the body.
inline constexpr int kBandHeading1 = 0;
inline constexpr int kBandHeading2 = 1;
inline constexpr int kBandFooting1 = 2;
inline constexpr int kBandFooting2 = 3;
inline constexpr int kBandBody = -1;

struct LineRange {
  int32_t first = 0;
  int32_t last = 0;
  bool operator==(const LineRange&) const = default;
};

// The metrics of font group 0 the face is measured with.
struct FaceMetrics {
  int32_t cellWidth = 0;
  int32_t lineHeight = 0;
  int32_t ascent = 0;
};
FaceMetrics FaceMetricsOf(const FontSet* set);

// What geometry needs of one stored item: its rectangle in cells ('T':
// its anchor, one line high), the edge positions of its top and bottom,
// and for an 'M' item its merge settings and fixed height.
struct ItemPlacement {
  ItemRectangle cells;
  int topPosition = 0;
  int bottomPosition = 0;
  uint16_t mergeSetting = 0;  // third merge setting; 0 but for 'M'
  int32_t fixedLines = -1;    // with kMergeFixedHeight, else -1
};
// False for kinds without a place ('>' and unknown ones).
bool PlaceItem(const LayoutItemData& item, ItemPlacement* out);

// Rows to pixels: with an item font set of its own the item's first
// baseline sits on the face's baseline grid and its height counts in item
// lines; otherwise both rows times the face line height. Columns are left
// as they are.
ItemRectangle MapRowsToPixels(ItemRectangle rows, const FontSet* face, const FontSet* item);
// Widens an item's line range to the whole face lines its pixel rectangle
// covers.
ItemRectangle FitRowsToFaceLines(ItemRectangle rows, const FontSet* face, const FontSet* item);
// Cells to pixels with growth (growth may be null). mergeItem, when given,
// supplies the fixed line count of a stretching merge item.
ItemRectangle MapItemRect(ItemRectangle cells, int32_t cellWidth, int32_t lineHeight,
                          const FontSet* face, const FontSet* item, GrowthRecord* growth,
                          int topPosition, int bottomPosition,
                          const LayoutItemData* mergeItem = nullptr);
// Cells of an item of a heading or footing band to pixels, rows counted
// from the band's top line.
ItemRectangle MapBandRect(ItemRectangle cells, int32_t cellWidth, int32_t lineHeight,
                          const FontSet* face, const FontSet* item, int32_t bandTop);
// The lines a band spans (kBandBody and any unknown index: the body).
LineRange BandLines(const Format* format, int band);

// The font set an item draws with: its own style over the face's, a new
// reference; null when the item has no style of its own (it draws with
// the face's).
FontSet* ItemFontSet(DcHandle dc, const Format* format, const FormatItem* item, FontSet* face);

// The face height in lines: the layout's height with the growth of its
// list items. With whole, the last line anything on the face reaches.
// extraHeight: the lines of field 0 at the available width (0 when the
// layout shows no field 0, the format file has none or it is hidden).
// Measuring happens on the device (the layout device when printing).
void MeasureFace(DcHandle device, int32_t availableWidth, FontSet* face, TextGenerator* generator,
                 bool whole, int32_t* height, int32_t* extraHeight);

// How many lines from firstLine go on the current page, whose room is
// area's height (at least one line; the whole face when area is empty):
// boxes and lines are never split, keep-together items are kept whole and
// a text breaks at a paragraph end. Lines from faceLines on are lines of
// the extra text (field 0), which breaks one paragraph at a time. area's
// width is the available width. keepFlag is set when a box or line forced
// the break (the caller asks for it by setting it non-zero);
// keepTogether when a keep-together item pulled the break up. With flag,
// an item that starts at firstLine also counts as keep-together and a
// break that cannot move gives 0.
int32_t FindPageBreak(DcHandle device, ItemRectangle area, FontSet* face, TextGenerator* generator,
                      int32_t firstLine, int32_t faceLines, int32_t* keepFlag,
                      int32_t* keepTogether, int flag);

// How many lines from firstLine belong together (at least 1): those of a
// box, a line or a growing or keep-together item that covers firstLine,
// with its growth at availableWidth. Lines of the extra text (from
// faceLines on) stand alone.
int32_t LinesTogether(DcHandle device, int32_t availableWidth, FontSet* face,
                      TextGenerator* generator, int32_t firstLine, int32_t faceLines);

}  // namespace norvane::formats
