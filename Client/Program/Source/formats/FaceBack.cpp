// The static items of a record face and the fills the face painter shares
// (RecordFace.h), with the item helpers of FaceItems.h.

#include <algorithm>
#include <cstring>
#include <string_view>

#include "Client/Program/Source/formats/FaceItems.h"
#include "Client/Program/Source/formats/Format.h"
#include "Client/Program/Source/formats/FormatFile.h"
#include "Client/Program/Source/formats/FormatPicture.h"
#include "Client/Program/Source/formats/PictureButtons.h"
#include "Client/Program/Source/formats/RecordFace.h"
#include "Client/Program/Source/services/drawing/MemoryDC.h"
#include "Engine/storage/shared/BlobItemLayouts.h"
#include "Platform/ui/Fonts.h"
#include "Platform/ui/GdiObjects.h"

namespace norvane::formats {

using namespace format_blob;

namespace {

// Bits 0-1 of a 'B' item's flags: when it is drawn.
constexpr uint8_t kBitmapPassMask = 0x03;
constexpr uint8_t kBitmapUnderItems = 0x01;  // 1: first, cut out of the background
// Drawn right after the background fill, while the clip still leaves out the areas cut from it.
// Values 0 and 2 have bit 0 clear and are drawn in item order among the other items.
constexpr uint8_t kBitmapOverBackground = 0x03;
// Wins over kBitmapScaled when both are set, because DrawBitmapItem tests it first. With neither
// bit the picture is stretched over the item's whole rectangle.
constexpr uint8_t kBitmapKeepSize = 0x08;
constexpr uint8_t kBitmapScaled = 0x10;
// Item flag of an 'L' item one cell wide: a vertical line.
constexpr uint8_t kLineVertical = 0x01;

Rect toRect(const ItemRectangle& r) { return Rect{r.left, r.top, r.right, r.bottom}; }

// Callers pass index 0 for merge items and 1 for fields. The cut-out and the later fill in
// DrawFaceBack must use the same index, or an area would be left out of the background and not
// painted again.
bool hasOwnBackground(const FontSet* set, int index) {
  return set && set->description.backgrounds[index] != kNoBackground;
}

// A surface that writes straight onto a printer: item backgrounds are not
// filled there.
bool straightToPrinter(const DrawingSurface* surface) {
  return surface->notDisplay && surface->referenceDc == surface->outputDc;
}

// Height of the body in face lines after growth: 10 lines with a shift of 3 at the face bottom
// give 13. Without a growth record it is the layout's own height.
int32_t grownLines(const Format* format, GrowthRecord* growth) {
  return format->header().height +
         (growth ? UsableShift(GrowthCache::shift(growth, kFaceBottomPosition)) : 0);
}

// backDataItem turns these items away, so a growing merge item gets neither a cut-out nor a
// background fill from DrawFaceBack.
bool growingMerge(const LayoutItemData& item) {
  ItemPlacement placement;
  return item.tag() == kMergeItemTag && PlaceItem(item, &placement) &&
         (placement.mergeSetting & kMergeGrows);
}

// The view points into the item's bytes, so it lives no longer than they do. It ends at the first
// zero byte or at the end of the item, so the text need not be terminated and must be passed on
// with its length. An item too short to hold a text gives an empty view.
std::string_view fixedText(const LayoutItemData& item) {
  if (item.bytes.size() <= TextLayoutItem::kTextOffset) return {};
  const char* text = reinterpret_cast<const char*>(item.bytes.data()) + TextLayoutItem::kTextOffset;
  const size_t room = item.bytes.size() - TextLayoutItem::kTextOffset;
  return std::string_view(text, strnlen(text, room));
}

// The item's own font set (a new reference) or null for the face's.
FontSet* ownSet(DrawingSurface* surface, const Format* format, const FormatItem* object,
                FontSet* face) {
  return ItemFontSet(surface ? surface->referenceDc : 0, format, object, face);
}

// A data item's mapped rectangle and its font set for the background walk.
struct BackItem {
  ItemRectangle rect;
  FontSet* own = nullptr;  // released by the caller
};

// On true the caller must release out->own, which may be null. On false there is nothing to
// release, provided out came in freshly constructed.
bool backDataItem(DrawingSurface* surface, const Format* format, const FormatItem* object,
                  FontSet* face, GrowthRecord* growth, int band, BackItem* out) {
  const LayoutItemData& item = object->item();
  if (item.tag() == kFieldItemTag) {
    if (!IsLiveDataItem(format, item)) return false;
  } else if (item.tag() != kMergeItemTag || growingMerge(item)) {
    // Merge items that do not grow pass without the IsLiveDataItem test that fields go through.
    return false;
  }
  out->own = ownSet(surface, format, object, face);
  // The item's own set matters for the mapping too: its ascent and line height move and resize the
  // rectangle.
  if (MapFaceItem(format, item, face, out->own ? out->own : face, growth, band, &out->rect))
    return true;
  FontSet::release(out->own);
  out->own = nullptr;
  return false;
}

// Draws a rule or a box from one item. The rectangle is pulled in to the middle of its outer
// cells; if that leaves no width or no height a single line is drawn, otherwise the four sides of
// a box.
void drawLineItem(DrawingSurface* surface, const Format* format, const LayoutItemData& item,
                  FontSet* face, GrowthRecord* growth, int band) {
  ItemRectangle r;
  if (!MapFaceItem(format, item, face, face, growth, band, &r)) return;
  const FaceMetrics m = FaceMetricsOf(face);
  // The line runs through the middle of its cells.
  r.left += m.cellWidth / 2;
  // Takes off the rest of the cell rather than half again, so a one-cell item collapses exactly
  // even for odd widths: with 7-pixel cells, 14..21 becomes 17..17. The vertical inset below works
  // the same way.
  r.right -= m.cellWidth - m.cellWidth / 2;
  // The flag counts only once the width has collapsed; a wider item with the flag set is still a
  // box. A vertical line skips the inset of top and bottom, so it covers the full height of its
  // cells and meets lines in neighbouring cells.
  const bool vertical = r.left == r.right && (item.flags() & kLineVertical);
  if (!vertical) {
    r.top += m.lineHeight / 2;
    r.bottom -= m.lineHeight - m.lineHeight / 2;
  }
  if (r.left == r.right || r.top == r.bottom) {
    FontSet::drawLine(surface, face, r.left, r.top, r.right, r.bottom, vertical);
    return;
  }
  FontSet::drawLine(surface, face, r.left, r.top, r.right, r.top, false);
  FontSet::drawLine(surface, face, r.right, r.top, r.right, r.bottom, false);
  FontSet::drawLine(surface, face, r.left, r.bottom, r.right, r.bottom, false);
  FontSet::drawLine(surface, face, r.left, r.top, r.left, r.bottom, false);
}

// Relies on the state DrawFaceBack has set up: baseline alignment, transparent background mode,
// and the face's style and text colour. An item with its own set changes these and puts them back
// before returning, since later items count on them.
void drawTextItem(DrawingSurface* surface, const Format* format, const FormatItem* object,
                  FontSet* face, GrowthRecord* growth, int band) {
  const LayoutItemData& item = object->item();
  const std::string_view text = fixedText(item);
  if (text.empty()) return;
  FontSet* own = ownSet(surface, format, object, face);
  FontSet* set = own ? own : face;
  ItemRectangle anchor;
  if (!MapFaceItem(format, item, face, set, growth, band, &anchor)) {
    FontSet::release(own);
    return;
  }
  const DcHandle out = surface->outputDc;
  if (own) {
    surface->setStyle(0, set);
    SetTextColor(out, set->description.textColours[0]);
    const ColorRef background = set->description.backgrounds[0];
    // An opaque background is used just when it differs from the face's; the same colour is
    // already there from the background fill.
    if (background != face->description.backgrounds[0] && background != kNoBackground) {
      SetBkMode(out, kOpaque);
      SetBkColor(out, background);
    }
  }
  Size size{};
  GetTextExtentPoint32A(surface->referenceDc, text, &size);
  int x = anchor.left;
  // The anchor is the left end, the middle or the right end of the text, depending on the low two
  // flag bits. For a text 60 pixels wide anchored at 100, x is 100 for value 0, 70 for 1, and 40
  // for 2 or 3.
  switch (item.flags() & 0x03) {
    case 1:
      x -= size.cx / 2;
      break;
    case 2:
    case 3:
      x -= size.cx;
      break;
    default:
      break;
  }
  // The DC aligns text on its baseline, so the ascent of the set in use is added to the top of the
  // line.
  surface->textOut(x, anchor.top + FaceMetricsOf(set).ascent, text.data(),
                   static_cast<int>(text.size()));
  if (own) {
    SetBkMode(out, kTransparent);
    surface->setStyle(0, face);
    SetTextColor(out, face->description.textColours[0]);
  }
  // Released after the face's style is back on the surface, so the surface is no longer set to
  // this set when the reference goes.
  FontSet::release(own);
}

// Draws the 'B' items of one pass, in layout order. With exclude set, each picture drawn is then
// taken out of the clip, so that later painting leaves it alone.
void drawBitmaps(DrawingSurface* surface, const Format* format, FontSet* face, GrowthRecord* growth,
                 int band, uint8_t pass, bool exclude) {
  const FaceMetrics m = FaceMetricsOf(face);
  const LineRange lines = BandLines(format, band);
  const int32_t bandTop = band == kBandBody ? 0 : lines.first;
  for (const auto& object : format->itemObjects()) {
    const LayoutItemData& item = object->item();
    if (item.tag() != kBitmapItemTag) continue;
    const uint8_t bits = item.flags() & kBitmapPassMask;
    // Pass 0 accepts both values with bit 0 clear, 0 and 2; the other passes need an exact match.
    if (pass == 0 ? (bits & 0x01) != 0 : bits != pass) continue;
    // Growth moves body items alone. Headings and footings keep their fixed lines, so they get no
    // growth record.
    DrawBitmapItem(surface, item, m.cellWidth, m.lineHeight, band == kBandBody ? growth : nullptr,
                   bandTop, lines.last, exclude);
  }
}

}  // namespace

// Gives 0 for a missing format or file and for a field number out of range. Callers can test bits
// without checking first: 0 has no kFieldDefined bit, so IsLiveDataItem then says no.
uint16_t FieldAttributes(const Format* format, int field) {
  const FormatFile* file = format ? format->formatFile() : nullptr;
  if (!file || field < 0 || field >= file->getFieldCount()) return 0;
  return file->attributes(field);
}

// Both bits must be set. Bit 0x80 is shared with IsOleField below, so testing for a nonzero result
// would mix up the two kinds.
bool IsPictureField(uint16_t attributes) { return (attributes & 0x480) == 0x480; }
bool IsOleField(uint16_t attributes) { return (attributes & 0xA0) == 0xA0; }

// Decides whether a field or merge item takes part in painting. The shown flag and a nonzero field
// word are needed for both; a merge item then passes at once, while a field must also be defined
// and not hidden in the format file.
bool IsLiveDataItem(const Format* format, const LayoutItemData& item) {
  if (!(item.flags() & kItemFieldShown)) return false;
  const int field = item.fieldWord();
  if (field == 0) return false;
  if (item.tag() == kMergeItemTag) return true;
  if (item.tag() != kFieldItemTag) return false;
  const uint16_t attributes = FieldAttributes(format, field);
  return (attributes & kFieldDefined) && !(attributes & kFieldHidden);
}

// Maps an item to pixels within one band and tells whether it belongs there. PlaceItem reads the
// cells, BandLines gives the band's lines, and the body and the other bands then use different
// mappings. A caller that passes placement gets it filled even when the band test fails.
bool MapFaceItem(const Format* format, const LayoutItemData& item, FontSet* face,
                 const FontSet* itemSet, GrowthRecord* growth, int band, ItemRectangle* out,
                 ItemPlacement* placement) {
  ItemPlacement local;
  ItemPlacement* p = placement ? placement : &local;
  if (!PlaceItem(item, p)) return false;
  const LineRange lines = BandLines(format, band);
  const ItemRectangle& cells = p->cells;
  if (cells.bottom <= lines.first || cells.top >= lines.last) return false;
  const FaceMetrics m = FaceMetricsOf(face);
  // Body items are shifted and stretched by growth; items in the other bands are just moved so
  // that the band's first line becomes 0.
  if (band == kBandBody) {
    *out = MapItemRect(cells, m.cellWidth, m.lineHeight, face, itemSet, growth, p->topPosition,
                       p->bottomPosition, item.tag() == kMergeItemTag ? &item : nullptr);
  } else {
    *out = MapBandRect(cells, m.cellWidth, m.lineHeight, face, itemSet, lines.first);
  }
  // A fixed text is an anchor: it has no width.
  if (item.tag() == kTextItemTag) return out->bottom > out->top;
  // One dimension may be zero, but not both, and neither may be negative.
  return out->right >= out->left && out->bottom >= out->top &&
         (out->right > out->left || out->bottom > out->top);
}

// With cell width and line height 1 and ascent 0, the pixel mapping yields plain character columns
// and rows, which lets the text sink share MapFaceItem with the painter. The set is built once and
// lives until the program ends; its initial reference belongs to this function, so callers must
// not release it.
FontSet* CellFontSet() {
  static FontSet* const cells = [] {
    static FontSet set;
    // Must come first, since it wipes the whole object, including the fields set below.
    std::memset(static_cast<void*>(&set), 0, sizeof set);
    set.refCount = 1;
    for (int group = 0; group < 3; ++group) {
      set.words[kWordNominalWidth + group] = 1;
      set.words[kWordLineHeight + group] = 1;
    }
    for (ColorRef& background : set.description.backgrounds) background = kNoBackground;
    return &set;
  }();
  return cells;
}

// Character counterpart of drawTextItem. Each text is mapped with the face's set and own fonts are
// ignored, because the sink writes at character positions. Empty texts are sent too, with length
// 0.
void SendFixedTexts(TextSink* sink, int x, int y, const Format* format, FontSet* face,
                    GrowthRecord* growth, int band) {
  if (!sink || !format) return;
  for (const LayoutItemData& item : format->items()) {
    if (item.tag() != kTextItemTag) continue;
    ItemRectangle anchor;
    if (!MapFaceItem(format, item, face, face, growth, band, &anchor)) continue;
    const std::string_view text = fixedText(item);
    const auto length = static_cast<int>(text.size());
    int column = x + anchor.left;
    // Alignment counts characters here: a text of 7 at column 20 starts at 17 when centred, as the
    // half rounds down, and at 13 when right-aligned.
    if ((item.flags() & 0x03) == 1) column -= length / 2;
    if ((item.flags() & 0x03) >= 2) column -= length;
    sink->writeCharacters(column, y + anchor.top, text.data(), length, false);
  }
}

void FillWithFontSetBrush(DrawingSurface* surface, const Rect& rect, FontSet* set, int index) {
  if (!surface || !set) return;
  // Index 2 shares brush 1. Other values are brought into 0..3, so -1 uses brush 0 and 7 uses
  // brush 3, and the array access stays within four brushes.
  if (index == 2) index = 1;
  index = std::clamp(index, 0, 3);
  surface->fillRect(rect, static_cast<GdiHandle>(set->words[kWordBrushes + index]));
}

// GDI paints a monochrome pattern brush in the DC's text and background colours, so both are set
// for the fill and put back afterwards. The surface's style is reset at the end because the DC was
// changed without going through it.
void FillWithColours(DrawingSurface* surface, const Rect& rect, GdiHandle brush, ColorRef text,
                     ColorRef background) {
  if (!surface || !brush) return;
  const DcHandle dc = surface->outputDc;
  const ColorRef oldText = SetTextColor(dc, text);
  const ColorRef oldBack = SetBkColor(dc, background);
  const int oldMode = SetBkMode(dc, kOpaque);
  surface->fillRect(rect, brush);
  SetBkMode(dc, oldMode);
  SetBkColor(dc, oldBack);
  SetTextColor(dc, oldText);
  surface->resetStyle();
}

void DrawCrossedBox(DrawingSurface* surface, const Rect& rect, FontSet* set) {
  if (!surface || !set) return;
  FillWithFontSetBrush(surface, rect, set, 1);
  const GdiHandle pen = CreatePen(kPsSolid, 0, set->description.textColours[0]);
  // Without a pen the box stays filled but has no border or cross.
  if (!pen) return;
  const DcHandle dc = surface->outputDc;
  // The surface's fill takes face coordinates, but the calls below go straight to the DC, so the
  // surface offset is taken off by hand.
  const Rect r{rect.left - surface->offsetX, rect.top - surface->offsetY,
               rect.right - surface->offsetX, rect.bottom - surface->offsetY};
  const GdiHandle oldPen = SelectObject(dc, pen);
  // Rectangle also fills its inside with the selected brush; the null brush keeps the background
  // just painted.
  const GdiHandle oldBrush = SelectObject(dc, GetStockObject(kNullBrush));
  Rectangle(dc, r.left, r.top, r.right, r.bottom);
  MoveToEx(dc, r.left, r.top, nullptr);
  // Rectangle leaves out its right and bottom edges, so in a box 0..20 the border's last pixel is
  // 19. The diagonals aim at that corner, not at 20.
  LineTo(dc, r.right - 1, r.bottom - 1);
  MoveToEx(dc, r.right - 1, r.top, nullptr);
  LineTo(dc, r.left, r.bottom - 1);
  // The old objects go back before the pen is deleted, as GDI does not delete a pen that is still
  // selected into a DC.
  SelectObject(dc, oldBrush);
  SelectObject(dc, oldPen);
  DeleteObject(pen);
}

// Fills the face's background in one go, without items or growth. With the line-down flag the top
// moves but the bottom stays: at y 0, with 10 lines of 16 pixels, rows 16..160 are filled.
void DrawFaceFrame(DrawingSurface* surface, int x, int y, FontSet* set, const Format* format,
                   uint32_t flags) {
  if (!surface || !set || !format || (flags & kFaceNoBackground)) return;
  const FaceMetrics m = FaceMetricsOf(set);
  const int top = (flags & kFaceBackgroundLineDown) ? y + m.lineHeight : y;
  FillWithFontSetBrush(surface,
                       {x, top, x + format->header().width * m.cellWidth,
                        y + format->header().height * m.lineHeight},
                       set, 0);
}

// Only the top left corner of rect counts; a picture larger than the item runs past its right and
// bottom edges.
Rect FitPictureKeepSize(const Rect& rect, int width, int height) {
  return {rect.left, rect.top, rect.left + width, rect.top + height};
}

// Scales by the smaller whole percentage so the picture keeps its proportions and stays inside
// rect, at its top left. A 300x200 picture in a 200x100 area gives 66 and 50 percent, so it
// becomes 150x100. A picture without a positive size takes the whole rect.
Rect FitPictureScaled(const Rect& rect, int width, int height) {
  if (width <= 0 || height <= 0) return rect;
  const int64_t across = int64_t(100) * (rect.right - rect.left) / width;
  const int64_t down = int64_t(100) * (rect.bottom - rect.top) / height;
  const int64_t percent = std::min(across, down);
  return {rect.left, rect.top, rect.left + int(width * percent / 100),
          rect.top + int(height * percent / 100)};
}

namespace {

// A layout's plain bitmap ('G') stretched into rect.
void drawOldBitmap(DcHandle dc, const Rect& rect, const std::vector<uint8_t>& body) {
  // The bitmap made here is owned by this function. It is selected out of the memory DC before
  // either is deleted, and both are freed on the paths where the size query or the DC fails.
  const GdiHandle bitmap = CreateOldBitmap(body.data(), body.size());
  if (bitmap == 0) return;
  BitmapInfo info;
  const DcHandle memory = CreateCompatibleDC(dc);
  if (memory != 0 && GetObject(bitmap, sizeof info, &info) != 0) {
    const GdiHandle old = SelectObject(memory, bitmap);
    StretchBlt(dc, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, memory, 0,
               0, info.width, info.height, kSrcCopy);
    SelectObject(memory, old);
  }
  if (memory != 0) DeleteDC(memory);
  DeleteObject(bitmap);
}

}  // namespace

// Expects rect in DC coordinates, with the surface offset already taken off. The stored width and
// height are used for the DIB kind alone; an old bitmap brings its own size. Other tags draw
// nothing.
void DrawItemPicture(DcHandle dc, const Rect& rect, const LayoutItemData& item, int width,
                     int height) {
  if (!item.hasPicture || item.picture.body.empty()) return;
  if (item.picture.tag == kPictureTag) {
    const std::string_view dib(reinterpret_cast<const char*>(item.picture.body.data()),
                               item.picture.body.size());
    StretchPaintDIB(dc, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, dib,
                    width, height, false, false);
  } else if (item.picture.tag == kOldBitmapTag) {
    drawOldBitmap(dc, rect, item.picture.body);
  }
}

// Maps an item by cells alone, without font sets, for items that hold pictures. Leaves out
// untouched when the item has no cells in the band.
bool MapBandItemRect(const LayoutItemData& item, int32_t cellWidth, int32_t lineHeight,
                     GrowthRecord* growth, int32_t bandTop, int32_t bandBottom, Rect* out) {
  ItemPlacement p;
  if (!PlaceItem(item, &p)) return false;
  if (p.cells.bottom <= bandTop || p.cells.top >= bandBottom) return false;
  ItemRectangle r{p.cells.left * cellWidth, (p.cells.top - bandTop) * lineHeight,
                  p.cells.right * cellWidth, (p.cells.bottom - bandTop) * lineHeight};
  if (growth) {
    // Top and bottom move by their own shifts, so an item can stretch. Rows 3..5 at 16 pixels are
    // 48..80; shifts of 0 and 2 make that 48..112.
    r.top += UsableShift(GrowthCache::shift(growth, p.topPosition)) * lineHeight;
    r.bottom += UsableShift(GrowthCache::shift(growth, p.bottomPosition)) * lineHeight;
  }
  *out = toRect(r);
  return true;
}

void DrawBitmapItem(DrawingSurface* surface, const LayoutItemData& item, int32_t cellWidth,
                    int32_t lineHeight, GrowthRecord* growth, int32_t bandTop, int32_t bandBottom,
                    bool exclude) {
  Rect rect;
  if (!surface || !MapBandItemRect(item, cellWidth, lineHeight, growth, bandTop, bandBottom, &rect))
    return;
  const uint8_t* bytes = item.bytes.data();
  // The size is stored as signed little-endian 16-bit values; an item too short to hold them
  // counts as 0 by 0.
  const int width = item.bytes.size() >= BitmapLayoutItem::kLength
                        ? int16_t(bytes[BitmapLayoutItem::kPictureWidthOffset] |
                                  bytes[BitmapLayoutItem::kPictureWidthOffset + 1] << 8)
                        : 0;
  const int height = item.bytes.size() >= BitmapLayoutItem::kLength
                         ? int16_t(bytes[BitmapLayoutItem::kPictureHeightOffset] |
                                   bytes[BitmapLayoutItem::kPictureHeightOffset + 1] << 8)
                         : 0;
  if (item.flags() & kBitmapKeepSize)
    rect = FitPictureKeepSize(rect, width, height);
  else if (item.flags() & kBitmapScaled)
    rect = FitPictureScaled(rect, width, height);
  // Visibility is tested in face coordinates, before the offset is taken off for the direct DC
  // call below.
  if (!surface->isRectVisible(rect)) return;
  DrawItemPicture(surface->outputDc,
                  Rect{rect.left - surface->offsetX, rect.top - surface->offsetY,
                       rect.right - surface->offsetX, rect.bottom - surface->offsetY},
                  item, width, height);
  // Cuts out the fitted rectangle, not the item's cells, so the background is still painted around
  // a smaller picture.
  if (exclude) surface->excludeClip(rect.left, rect.top, rect.right, rect.bottom);
}

// Paints a band in a fixed order: pictures under everything, the background around the cut-out
// areas, pictures over the background, then the remaining items in layout order. Without a font
// set it just sends the fixed texts to the sink, and with kFaceFrameOnly it fills the frame and
// stops. Growth affects the body alone.
void DrawFaceBack(DrawingSurface* surface, int x, int y, FontSet* set, const Format* format,
                  GrowthRecord* growth, int band, bool fillClipBox, uint32_t flags,
                  int pressedButton, TextSink* sink) {
  if (!format) return;
  if (!set) {
    SendFixedTexts(sink, x, y, format, CellFontSet(), growth, band);
    return;
  }
  if (!surface) return;
  if (flags & kFaceFrameOnly) {
    DrawFaceFrame(surface, x, y, set, format, flags);
    return;
  }
  const DcHandle out = surface->outputDc;
  const FaceMetrics m = FaceMetricsOf(set);
  const LineRange lines = BandLines(format, band);
  surface->save();
  SetTextAlign(out, kTaBaseline);
  SetBkMode(out, kTransparent);
  const GdiHandle oldBrush = SelectObject(out, static_cast<GdiHandle>(set->words[kWordBrushes]));
  surface->setStyle(0, set);
  SetTextColor(out, set->description.textColours[0]);
  // From here on the face's top left corner is 0,0, so item rectangles need no x and y. The clip
  // box is read after this and is therefore in the same coordinates.
  surface->offsetOrigin(-x, -y, nullptr);
  Rect clip{};
  surface->getClipBox(&clip);
  // A second, inner save: the cut-outs that follow must last through the background fill but be
  // gone before the items are drawn.
  surface->save();

  // Bitmaps under everything and items with their own background leave
  // the clip, so the background fill does not flicker under them.
  drawBitmaps(surface, format, set, growth, band, kBitmapUnderItems, true);
  const bool printer = straightToPrinter(surface);
  for (const auto& object : format->itemObjects()) {
    const bool merge = object->item().tag() == kMergeItemTag;
    if (merge && printer) continue;
    BackItem back;
    if (!backDataItem(surface, format, object.get(), set, growth, band, &back)) continue;
    // Only an own set leads to a cut-out. An item drawn with the face's set lies on the normal
    // background.
    if (back.own && hasOwnBackground(back.own, merge ? 0 : 1))
      surface->excludeClip(back.rect.left, back.rect.top, back.rect.right, back.rect.bottom);
    FontSet::release(back.own);
  }

  // Covers the whole clip box taken before the cut-outs, and does so even when kFaceNoBackground
  // is set.
  if (fillClipBox) {
    surface->patBlt(clip.left, clip.top, clip.right - clip.left, clip.bottom - clip.top, kPatCopy);
  } else if (!(flags & kFaceNoBackground)) {
    const int width = format->header().width * m.cellWidth;
    if (band == kBandBody) {
      const int top = (flags & kFaceBackgroundLineDown) ? m.lineHeight : 0;
      // The bottom includes growth: 10 lines grown by 2 at 16 pixels end at 192, and with the
      // line-down flag the fill starts at 16 and is 176 high.
      const int bottom = grownLines(format, growth) * m.lineHeight;
      surface->patBlt(0, top, width, bottom - top, kPatCopy);
    } else {
      surface->patBlt(0, 0, width, (lines.last - lines.first) * m.lineHeight, kPatCopy);
    }
  }
  drawBitmaps(surface, format, set, growth, band, kBitmapOverBackground, false);
  // Brings back the clip from before the cut-outs; otherwise the item backgrounds below would be
  // clipped away in those very areas.
  surface->restore();
  SelectObject(out, static_cast<GdiHandle>(set->words[kWordBrushes + 1]));

  for (const auto& object : format->itemObjects()) {
    const LayoutItemData& item = object->item();
    switch (item.tag()) {
      case kBitmapItemTag:
        // Bitmaps with bit 0 set were drawn in one of the two earlier passes.
        if (!(item.flags() & 0x01)) {
          DrawBitmapItem(surface, item, m.cellWidth, m.lineHeight,
                         band == kBandBody ? growth : nullptr, band == kBandBody ? 0 : lines.first,
                         lines.last, false);
        }
        break;
      case kPictureItemTag:
        // kFaceEditOther is tested first, so the buttons are disabled when both edit flags are
        // set.
        DrawPictureButton(surface, item, m.cellWidth, m.lineHeight,
                          band == kBandBody ? growth : nullptr, band == kBandBody ? 0 : lines.first,
                          lines.last, pressedButton,
                          (flags & kFaceEditOther)     ? kButtonsDisabled
                          : (flags & kFaceEditCurrent) ? kButtonsEdit
                                                       : kButtonsBrowse,
                          0);
        break;
      case kFieldItemTag:
      case kMergeItemTag: {
        if (printer) break;
        const bool merge = item.tag() == kMergeItemTag;
        // Picture fields get a background here just when the caller asks for it with
        // kFacePictureBackgrounds.
        if (!merge && IsPictureField(FieldAttributes(format, item.fieldWord())) &&
            !(flags & kFacePictureBackgrounds))
          break;
        BackItem back;
        if (!backDataItem(surface, format, object.get(), set, growth, band, &back)) break;
        FontSet* fill = back.own ? back.own : set;
        const int index = merge ? 0 : 1;
        // Unlike the cut-out pass, this one falls back to the face's set, so a field without its
        // own style is still filled if the face has a field background.
        if (hasOwnBackground(fill, index))
          FillWithFontSetBrush(surface, toRect(back.rect), fill, index);
        FontSet::release(back.own);
        break;
      }
      case kLineItemTag:
        drawLineItem(surface, format, item, set, growth, band);
        break;
      case kTextItemTag:
        drawTextItem(surface, format, object.get(), set, growth, band);
        break;
      default:
        // Picture buttons ('P') are drawn by their own painter.
        break;
    }
  }
  SelectObject(out, oldBrush);
  surface->restore();
  surface->resetStyle();
}

// Paints a face without growth. List layouts are refused with 0. Since set must be present,
// DrawFaceBack does not reach its text sink branch and the null sink is fine.
int DrawFormatBack(DrawingSurface* surface, int x, int y, FontSet* set, const Format* format,
                   uint32_t flags, int band, int pressedButton) {
  if (!format || !set || format->isListLayout()) return 0;
  DrawFaceBack(surface, x, y, set, format, nullptr, band, false, flags, pressedButton, nullptr);
  return 1;
}

}  // namespace norvane::formats
