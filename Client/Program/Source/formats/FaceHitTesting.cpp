/*
 * Converts between points on a record face and the fields under them, and works out which strips
 * of a field editor a text range covers. A face point is first turned into a cell, the items are
 * searched for that cell and its neighbours, and the point is then made relative to the field
 * found. Rectangles go through the field's own font set, so a field with larger type is found
 * where it is drawn. Growth enters only for picture items; field rectangles and hits use the
 * stored layout. The editor functions share one split into strips, so invalidating a range and
 * testing a point against it agree.
 */
#include "Client/Program/Source/formats/FaceHitTesting.h"

#include <algorithm>

#include "Client/Program/Source/formats/FaceGeometry.h"
#include "Client/Program/Source/formats/FieldFontSet.h"
#include "Client/Program/Source/formats/FieldText.h"
#include "Client/Program/Source/formats/Format.h"
#include "Client/Program/Source/formats/FormatFile.h"
#include "Engine/storage/shared/BlobItemLayouts.h"
#include "Engine/storage/shared/ByteOrder.h"
#include "Platform/ui/DeviceContext.h"

namespace norvane::formats {
namespace {

using format_blob::kFieldItemTag;
using format_blob::kMergeItemTag;
using format_blob::kPictureItemTag;

// Floor division for either sign of the dividend (divisor > 0).
int floorDiv(int a, int b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

// A field's font set, released at the end of the scope.
struct FieldFontSetRef {
  // Takes over the reference that GetFieldFontSet returns. set may be null, in which case the
  // field is measured with the face's font set.
  FieldFontSetRef(DcHandle dc, const Format* format, FontSet* face, int field)
      : set(GetFieldFontSet(dc, format, face, field)) {}
  ~FieldFontSetRef() { FontSet::release(set); }
  // A copy would release the same reference a second time.
  FieldFontSetRef(const FieldFontSetRef&) = delete;
  FieldFontSetRef& operator=(const FieldFontSetRef&) = delete;
  FontSet* set;
};

// The tag is checked before the flags are read, because the offset is only meaningful inside a
// merge item's bytes.
bool growsWithText(const LayoutItemData& item) {
  return item.tag() == kMergeItemTag &&
         (getLe16(item.bytes.data() + format_blob::MergeLayoutItem::kMergeFlagsOffset) &
          kMergeGrows) != 0;
}

// Field 0 is left out here, so it can't be found by cell. Whether a field is hidden or undefined
// is not decided here but after a hit, in HitTestItems.
bool hitTestable(const LayoutItemData& item) {
  switch (item.tag()) {
    case kFieldItemTag:
      return (item.flags() & kItemFieldShown) != 0 && item.fieldWord() != 0;
    case kMergeItemTag:
    case kPictureItemTag:
      return true;
    default:
      return false;
  }
}

}  // namespace

// out is emptied before anything can fail. FaceToFieldPoint and FieldToFacePoint ignore the result
// and rely on this: with an empty rectangle the point keeps its coordinates and counts as outside.
bool FieldRectOnFace(FontSet* face, const Format* format, int field, Rect* out, int width) {
  *out = Rect{};
  const LayoutItemData* item = Format::findItemRecord(format, field);
  if (item == nullptr || face == nullptr) return false;
  const FieldFontSetRef own(0, format, face, field);
  const ItemRectangle cells = item->storedRectangle();
  const ItemRectangle rows = MapRowsToPixels(cells, face, own.set);
  // Columns use the face's cell width even when the field has its own font set; only the rows
  // depend on that set. With cells 10 wide, columns 2 to 6 give 20 to 60.
  const int32_t cellWidth = FaceMetricsOf(face).cellWidth;
  *out = Rect{cells.left * cellWidth, rows.top, cells.right * cellWidth, rows.bottom};
  if (field == 0) out->right = width;
  return true;
}

bool PictureItemRect(FontSet* face, GrowthRecord* growth, const Format* format, int id, Rect* out) {
  *out = Rect{};
  if (format == nullptr || face == nullptr) return false;
  for (const LayoutItemData& item : format->items()) {
    ItemPlacement placement;
    if (item.tag() != kPictureItemTag || item.fieldWord() != id || !PlaceItem(item, &placement)) {
      continue;
    }
    const LineRange heading1 = BandLines(format, kBandHeading1);
    const LineRange heading2 = BandLines(format, kBandHeading2);
    ItemRectangle cells = placement.cells;
    // The search ends at the first item with this id, so a later duplicate in the body is not
    // considered.
    if (cells.top >= heading2.first && cells.top < heading2.last) return false;
    const bool inHeading1 = cells.top >= heading1.first && cells.top < heading1.last;
    // With headings of 2 and 1 lines, heading 1 spans -3 to -1; a button on line -3 moves to -2,
    // so the band ends right at the body. Growth belongs to body positions and is withheld here.
    if (inHeading1) {
      cells.top += heading2.last - heading2.first;
      cells.bottom += heading2.last - heading2.first;
    }
    const FaceMetrics m = FaceMetricsOf(face);
    // The top position is passed for both edges, so growth moves the button but never stretches
    // it.
    const ItemRectangle pixels =
        MapItemRect(cells, m.cellWidth, m.lineHeight, face, nullptr, inHeading1 ? nullptr : growth,
                    placement.topPosition, placement.topPosition);
    *out = Rect{pixels.left, pixels.top, pixels.right, pixels.bottom};
    return true;
  }
  return false;
}

bool IsSingleLineItem(DcHandle device, FontSet* face, const Format* format, int field) {
  const LayoutItemData* item = Format::findItemRecord(format, field);
  if (item == nullptr || face == nullptr || field == 0 || growsWithText(*item)) return false;
  const FieldFontSetRef own(device, format, face, field);
  const ItemRectangle rows = MapRowsToPixels(item->storedRectangle(), face, own.set);
  // The height is compared with a line of the same font set that MapRowsToPixels counted in. With
  // an own line height of 30, one row gives 30 and matches, even on a face with lines of 20.
  return rows.bottom - rows.top == FaceMetricsOf(own.set != nullptr ? own.set : face).lineHeight;
}

int FaceToFieldPoint(FontSet* face, const Format* format, int field, Point* point) {
  if (field == 0) return 1;
  Rect rect;
  FieldRectOnFace(face, format, field, &rect, 0);
  // Tested before the subtraction, while point and rect are both in face coordinates. The right
  // and bottom edges are outside. The point is shifted even when it lies outside, so it may come
  // out negative.
  const bool inside = point->x >= rect.left && point->x < rect.right && point->y >= rect.top &&
                      point->y < rect.bottom;
  point->x -= rect.left;
  point->y -= rect.top;
  return inside ? 1 : 0;
}

void FieldToFacePoint(FontSet* face, const Format* format, int field, Point* point) {
  if (field == 0) return;
  Rect rect;
  FieldRectOnFace(face, format, field, &rect, 0);
  point->x += rect.left;
  point->y += rect.top;
}

int HitTestItems(FontSet* face, const Format* format, int column, int line, int* itemType) {
  // Cleared first so that a caller can tell the two meanings of -1 apart: type 0 means no item,
  // any other type means an item whose field can't be used.
  if (itemType != nullptr) *itemType = 0;
  if (format == nullptr || face == nullptr) return -1;
  const LineRange heading1 = BandLines(format, kBandHeading1);
  const LineRange heading2 = BandLines(format, kBandHeading2);
  const int heading2Lines = heading2.last - heading2.first;
  for (const LayoutItemData& item : format->items()) {
    if (!hitTestable(item)) continue;
    ItemRectangle cells = item.storedRectangle();
    // Both band tests use the stored rows, so they must come before heading 1 is moved down into
    // heading 2's lines.
    if (cells.top >= heading2.first && cells.top < heading2.last) continue;
    if (cells.top >= heading1.first && cells.top < heading1.last) {
      cells.top += heading2Lines;
      cells.bottom += heading2Lines;
    }
    const int id = item.fieldWord();
    const FieldFontSetRef own(0, format, face, id);
    const ItemRectangle lines = FitRowsToFaceLines(cells, face, own.set);
    if (column < cells.left || column >= cells.right || line < lines.top || line >= lines.bottom) {
      continue;
    }
    if (itemType != nullptr) *itemType = item.tag();
    if (item.tag() == kFieldItemTag) {
      const FormatFile* file = format->formatFile();
      const uint16_t attributes = file != nullptr ? file->attributes(id) : 0;
      // Returns instead of going on, so a hidden or undefined field also covers the items after
      // it. Without a format file the attributes are 0, which counts as undefined.
      if ((attributes & kFieldDefined) == 0 || (attributes & kFieldHidden) != 0) return -1;
    }
    return id;
  }
  return -1;
}

std::uint32_t HitTestRecordFace(FontSet* face, const Format* format, Point point, bool backPane) {
  if (backPane) return 1u << 16;
  const FaceMetrics metrics = FaceMetricsOf(face);
  if (format == nullptr || metrics.cellWidth <= 0 || metrics.lineHeight <= 0) return kHitNothing;
  // Half cells give both the cell and the nearer neighbour. With cells 10 wide, x = 27 is half
  // cell 5, column 2, and odd, so column 3 is tried next; x = 22 is half cell 4 and tries column
  // 1. Floor division keeps this right for negative points: x = -3 is half cell -1 in column -1,
  // where plain division would give column 0.
  const int halfX = floorDiv(2 * point.x, metrics.cellWidth);
  const int halfY = floorDiv(2 * point.y, metrics.lineHeight);
  const int column = floorDiv(halfX, 2);
  const int line = floorDiv(halfY, 2);
  // A point just beside an item still finds it: the neighbours on the side
  // of the point's half cell are tried after its own cell.
  const int nextColumn = column + ((halfX & 1) != 0 ? 1 : -1);
  const int nextLine = line + ((halfY & 1) != 0 ? 1 : -1);
  const int tries[4][2] = {
      {column, line}, {nextColumn, line}, {column, nextLine}, {nextColumn, nextLine}};
  int type = 0;
  int field = -1;
  for (const auto& cell : tries) {
    field = HitTestItems(face, format, cell[0], cell[1], &type);
    // A hit on an unusable field ends the search as well, so a neighbouring cell can't answer in
    // its place.
    if (field >= 0 || type != 0) break;
  }
  if (field < 0 || type == kPictureItemTag) return kHitNothing;
  // A field found through a neighbouring cell can lie beside the point, and then the high word is
  // 0 while the low word still names the field. Only the local copy of point is shifted.
  const std::uint32_t inside =
      static_cast<std::uint32_t>(FaceToFieldPoint(face, format, field, &point));
  return (inside << 16) | static_cast<std::uint32_t>(field & 0xFFFF);
}

// Expects start not to come after end. With lines of 20 and a rect 100 wide and high enough, (30,
// 0) to (40, 60) gives 30 to 100 on the first line, full width from 20 to 60, and 0 to 40 on the
// last line. Had end been at y = 20, the middle strip would be left out.
int FieldEditorGeometry::rangeStrips(Point start, Point end, Rect out[3]) const {
  auto clip = [this](Rect r) {
    r.left = std::max(r.left, rect.left);
    r.top = std::max(r.top, rect.top);
    r.right = std::min(r.right, rect.right);
    r.bottom = std::min(r.bottom, rect.bottom);
    return r;
  };
  if (start.y == end.y) {
    out[0] = clip(Rect{start.x, start.y, end.x, start.y + lineHeight});
    return 1;
  }
  int count = 0;
  out[count++] = clip(Rect{start.x, start.y, rect.right, start.y + lineHeight});
  if (end.y > start.y + lineHeight) {
    out[count++] = clip(Rect{rect.left, start.y + lineHeight, rect.right, end.y});
  }
  out[count++] = clip(Rect{rect.left, end.y, end.x, end.y + lineHeight});
  return count;
}

void FieldEditorGeometry::invalidateRange(Point start, Point end) const {
  Rect strips[3];
  const int count = rangeStrips(start, end, strips);
  for (int i = 0; i < count; ++i) {
    // Clipping a strip that lies wholly outside rect leaves its edges crossed or equal, so such
    // strips are skipped here.
    if (strips[i].right > strips[i].left && strips[i].bottom > strips[i].top) {
      InvalidateRect(window, &strips[i], false);
    }
  }
}

Point FieldEditorGeometry::positionToPoint(int32_t position, uint32_t options) const {
  PositionToPointRequest request;
  request.device = GetDC(0);
  request.fontSet = fontSet;
  request.generator = generator;
  request.field = field;
  request.width = rect.width();
  request.position = position;
  request.options = options;
  const Point point = PositionToPoint(request);
  // The DC is given back only after measuring, since the request refers to it until then. Each
  // path that gets a screen DC must release it.
  ReleaseDC(0, request.device);
  return point;
}

int32_t FieldEditorGeometry::pointToPosition(Point point, int* link, int* mark) const {
  const DcHandle dc = GetDC(0);
  const int32_t position =
      PointToPosition(dc, fontSet, generator, point, field, rect.width(), link, mark);
  ReleaseDC(0, dc);
  return position;
}

// Strips that clipping has emptied need no check of their own, as no point can satisfy both
// bounds. In a range from (30, 0) to (40, 60) with lines of 20, the point (20, 10) misses the
// first strip, while (20, 30) lies in the middle one.
bool PointInTextRange(Point point, const FieldEditorGeometry& editor, int startX, int startY,
                      int endX, int endY) {
  Rect strips[3];
  const int count = editor.rangeStrips(Point{startX, startY}, Point{endX, endY}, strips);
  for (int i = 0; i < count; ++i) {
    const Rect& r = strips[i];
    if (point.x >= r.left && point.x < r.right && point.y >= r.top && point.y < r.bottom) {
      return true;
    }
  }
  return false;
}

}  // namespace norvane::formats
