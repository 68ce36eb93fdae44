/*
 * Turns the cell positions stored in layout items into pixel rectangles for painting. PlaceItem
 * decodes an item's cells and growth positions, BandLines gives the rows a band covers, and
 * MapItemRect or MapBandRect combine these with the font metrics, the first also adding the shifts
 * of grown text. Rows are counted from the top of the body, so heading rows are negative. Items
 * with their own font set are lined up with the face by baseline. The rest derives font sets,
 * style flags and sizes from a format.
 */
#include "Client/Program/Source/formats/FaceGeometry.h"

#include "Client/Program/Source/formats/Format.h"
#include "Client/Program/Source/formats/FormatFile.h"
#include "Client/Program/Source/formats/TextGenerator.h"
#include "Engine/storage/shared/ByteOrder.h"

namespace norvane::formats {

using namespace format_blob;

namespace {

int16_t signed16(const uint8_t* p) { return static_cast<int16_t>(getLe16(p)); }

// Reads four consecutive 16-bit values: left, top, right, bottom. The item must hold 8 bytes from
// offset on; nothing is checked here.
ItemRectangle rectangleAt(const LayoutItemData& item, size_t offset) {
  const uint8_t* p = item.bytes.data() + offset;
  return {signed16(p), signed16(p + 2), signed16(p + 4), signed16(p + 6)};
}

// The uint16 line count stored right after an 'M' item's merge text; -1
// when the item does not hold one.
int32_t fixedLineCount(const LayoutItemData& item) {
  size_t length = 0;
  const uint8_t* text = MergeItemText(item, &length);
  if (!text) return -1;
  MergeTextWalk walk(text, length);
  MergeRun run;
  // The count's place is known only after all runs have been walked, so the loop has no body.
  while (walk.next(&run)) {
  }
  // The walk must have reached its proper end and two more bytes must fit: with 12 bytes consumed,
  // a length of 13 gives -1 and 14 gives the count.
  if (!walk.ended() || walk.consumed() + 2 > length) return -1;
  return getLe16(text + walk.consumed());
}

// Rows to pixels with the face's line height given (callers may pass the
// face's or a scaled one) and its ascent from its set.
ItemRectangle rowsToPixels(ItemRectangle rows, int32_t lineHeight, const FontSet* face,
                           const FontSet* item) {
  // Baselines are matched, and the height then follows the item's own line height. With a face of
  // line height 16 and ascent 12 and an item of 12 and 9, rows 2..4 start at 32 + 12 - 9 = 35 and
  // end at 35 + 24 = 59.
  if (item) {
    const FaceMetrics own = FaceMetricsOf(item);
    const int32_t top = rows.top * lineHeight + FaceMetricsOf(face).ascent - own.ascent;
    rows.bottom = top + (rows.bottom - rows.top) * own.lineHeight;
    rows.top = top;
  } else {
    rows.top *= lineHeight;
    rows.bottom *= lineHeight;
  }
  return rows;
}

// Division rounding up, for any signs of the dividend (divisor > 0).
int32_t ceilDiv(int32_t a, int32_t b) { return a >= 0 ? (a + b - 1) / b : -(-a / b); }

}  // namespace

FaceMetrics FaceMetricsOf(const FontSet* set) {
  if (!set) return {};
  return {set->words[kWordNominalWidth], set->words[kWordLineHeight], set->words[kWordAscent]};
}

// The two positions say where in the growth record the top and the bottom look up their shift.
// Equal positions move an item as a whole; different ones let it stretch. Returns false for
// unknown tags. The bytes are read without a length check, so the item must be complete for its
// tag.
bool PlaceItem(const LayoutItemData& item, ItemPlacement* out) {
  *out = ItemPlacement();
  out->topPosition = item.value1();
  out->bottomPosition = out->topPosition;
  switch (item.tag()) {
    case kFieldItemTag:
    case kPictureItemTag:
      out->cells = rectangleAt(item, FieldLayoutItem::kLeftOffset);
      return true;
    case kMergeItemTag:
      out->cells = rectangleAt(item, FieldLayoutItem::kLeftOffset);
      out->bottomPosition = signed16(item.bytes.data() + MergeLayoutItem::kSettingsOffset);
      out->mergeSetting = getLe16(item.bytes.data() + MergeLayoutItem::kMergeFlagsOffset);
      if (out->mergeSetting & kMergeFixedHeight) out->fixedLines = fixedLineCount(item);
      return true;
    case kLineItemTag:
      out->cells = rectangleAt(item, FieldLayoutItem::kLeftOffset);
      // Lines and bitmaps keep their bottom position in the word that fields use for the field
      // number.
      out->bottomPosition = item.fieldWord();
      return true;
    case kBitmapItemTag:
      out->cells = rectangleAt(item, BitmapLayoutItem::kLeftOffset);
      out->bottomPosition = item.fieldWord();
      return true;
    case kTextItemTag: {
      const uint8_t* p = item.bytes.data();
      const int32_t x = signed16(p + TextLayoutItem::kXOffset);
      const int32_t y = signed16(p + TextLayoutItem::kYOffset);
      // One row high and without width: the point where the text is anchored.
      out->cells = {x, y, x, y + 1};
      return true;
    }
    default:
      return false;
  }
}

ItemRectangle MapRowsToPixels(ItemRectangle rows, const FontSet* face, const FontSet* item) {
  return rowsToPixels(rows, FaceMetricsOf(face).lineHeight, face, item);
}

// Finds the face lines an item touches once its own font is applied. With a face of line height 16
// and ascent 12, an item of 24 and 18 on rows 2..4 covers pixels 26..74 and so becomes rows 1..5.
ItemRectangle FitRowsToFaceLines(ItemRectangle rows, const FontSet* face, const FontSet* item) {
  const int32_t lineHeight = FaceMetricsOf(face).lineHeight;
  // Keeps the divisions below from dividing by zero.
  if (lineHeight <= 0) return rows;
  const ItemRectangle pixels = MapRowsToPixels(rows, face, item);
  const int32_t lineTop = rows.top * lineHeight;
  if (pixels.top > lineTop) {
    // The item starts inside its face line: that line, and the lines its
    // bottom reaches into below it.
    rows.bottom = rows.top + 1 + ceilDiv(pixels.bottom - (rows.top + 1) * lineHeight, lineHeight);
    // An item that ends well above its line's bottom would round to fewer lines; it keeps at least
    // the one it starts in.
    if (rows.bottom < rows.top + 1) rows.bottom = rows.top + 1;
  } else {
    const int32_t bottomLine = rows.bottom;
    rows.top -= ceilDiv(lineTop - pixels.top, lineHeight);
    rows.bottom = bottomLine + ceilDiv(pixels.bottom - bottomLine * lineHeight, lineHeight);
  }
  return rows;
}

ItemRectangle MapItemRect(ItemRectangle cells, int32_t cellWidth, int32_t lineHeight,
                          const FontSet* face, const FontSet* item, GrowthRecord* growth,
                          int topPosition, int bottomPosition, const LayoutItemData* mergeItem) {
  ItemRectangle rows = cells;
  // Only an item with its own font and two different growth positions needs its bottom worked out
  // in face lines.
  const bool stretching = item && growth && topPosition != bottomPosition;
  if (stretching) {
    ItemPlacement placement;
    if (mergeItem && PlaceItem(*mergeItem, &placement) && placement.fixedLines >= 0)
      rows.bottom = rows.top + placement.fixedLines;
    else
      rows.bottom = FitRowsToFaceLines(rows, face, item).bottom;
  }
  if (growth) {
    // A top at the face bottom position is left where it is, while the bottom still takes its
    // shift.
    if (topPosition != kFaceBottomPosition)
      rows.top += UsableShift(GrowthCache::shift(growth, topPosition));
    rows.bottom += UsableShift(GrowthCache::shift(growth, bottomPosition));
  }
  ItemRectangle pixels = rowsToPixels(rows, lineHeight, face, item);
  // The stretched bottom was counted in face lines, so it replaces the one from the item's font.
  // For rows 2..7 at 16 pixels it is 112, where the item's 12-pixel lines would have ended at 95.
  if (stretching) pixels.bottom = rows.bottom * lineHeight;
  pixels.left = cells.left * cellWidth;
  pixels.right = cells.right * cellWidth;
  return pixels;
}

ItemRectangle MapBandRect(ItemRectangle cells, int32_t cellWidth, int32_t lineHeight,
                          const FontSet* face, const FontSet* item, int32_t bandTop) {
  ItemRectangle rows = cells;
  // Makes rows relative to the band: in a heading that starts at line -2, row -1 becomes 1.
  rows.top -= bandTop;
  rows.bottom -= bandTop;
  ItemRectangle pixels = rowsToPixels(rows, lineHeight, face, item);
  pixels.left = cells.left * cellWidth;
  pixels.right = cells.right * cellWidth;
  return pixels;
}

LineRange BandLines(const Format* format, int band) {
  if (!format) return {};
  const ClientLayoutHeaderRef& h = format->header();
  const int32_t heading1 = h.bandHeights[0];
  const int32_t heading2 = h.bandHeights[1];
  const int32_t footing1 = h.bandHeights[2];
  const int32_t footing2 = h.bandHeights[3];
  const int32_t height = h.height;
  switch (band) {
    case kBandHeading1:
      return {-(heading1 + heading2), -heading2};
    case kBandHeading2:
      return {-heading2, 0};
    case kBandFooting1:
      return {height, height + footing1};
    case kBandFooting2:
      return {height + footing1, height + footing1 + footing2};
    default:
      return {0, height};
  }
}

// Gives null when the item has no appearance, which tells callers to use the face's set. Otherwise
// the caller owns a reference and must release it.
FontSet* ItemFontSet(DcHandle dc, const Format* format, const FormatItem* item, FontSet* face) {
  if (!format || !item || !item->appearance() || !face) return nullptr;
  // Only the description of the layout's own set is read; its fonts are
  // made when drawn, so this set costs no font.
  FontSet* own = CreateFontSet(dc, format->fontSet(), false);
  FontSet* set = FontSet::withItemStyle(dc, item->appearance(), item->appearanceLength(),
                                        format->fontTable(), face, own);
  // The layout's set served just as input for the item's style; this drops the reference taken
  // above.
  FontSet::release(own);
  return set;
}

uint32_t Format::getStyleFlags(const Format* format) {
  if (!format) return 0;
  return (format->isListLayout() ? kListLayoutStyle : 0u) | (format->header().layoutFlags & 0x20u);
}

Format::PageMetrics Format::getPageMetrics(const FontSet* face, const Format* format) {
  PageMetrics m;
  if (!format) return m;
  const FaceMetrics f = FaceMetricsOf(face);
  const ClientLayoutHeaderRef& h = format->header();
  m.width = h.width * f.cellWidth;
  m.height = h.height * f.lineHeight;
  // Counts the first heading band alone, and only if the layout has flag 0x40.
  m.heading = (h.layoutFlags & 0x40) ? h.bandHeights[0] * f.lineHeight : 0;
  // Two-bit values from bits 10-11 and 12-13: layout flags of 0x3400 give 1 here and 3 below.
  m.flags10 = (h.layoutFlags >> 10) & 3;
  m.flags12 = (h.layoutFlags >> 12) & 3;
  return m;
}

// Height sits in the upper 16 bits and width in the lower: 80 wide and 25 high gives 0x00190050.
// Without a format the size is 1 by 1.
uint32_t Format::getSize(const Format* format) {
  if (!format) return 0x00010001u;
  return uint32_t{format->header().height} << 16 | format->header().width;
}

}  // namespace norvane::formats
