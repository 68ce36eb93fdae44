/*
 * Draws one record's face on a surface or, when there is no surface or font set, sends its text to
 * a sink. DrawRecordFace reads the record's status and settles on a bare frame, hatched items or
 * real content. It then paints the back and goes over the items twice, so that objects land on top
 * of text. Data that has not arrived is noted in the request as the items are met, and the request
 * goes out once at the end. Pictures, controls, selection frames and image loading are reached
 * through installed function pointers, each tested for null before it is called.
 */
#include "Client/Program/Source/formats/RecordFace.h"

#include <algorithm>
#include <cstring>

#include "Client/Program/Source/formats/FaceItems.h"
#include "Client/Program/Source/formats/FieldText.h"
#include "Client/Program/Source/formats/Format.h"
#include "Client/Program/Source/formats/FormatFile.h"
#include "Client/Program/Source/formats/LineTable.h"
#include "Client/Program/Source/formats/RecordDisplayState.h"
#include "Client/Program/Source/formats/TextGenerator.h"
#include "Client/Program/Source/search/SearchSpec.h"
#include "Client/Program/Source/serverlink/RecordRequester.h"
#include "Client/Program/Source/services/diagnostics/TraceLog.h"
#include "Client/Program/Source/services/drawing/DrawingHelpers.h"
#include "Engine/storage/shared/BlobItemLayouts.h"
#include "Platform/ui/GdiObjects.h"

namespace norvane::formats {

using namespace format_blob;

namespace {

FieldObjectPainter g_objectPainter = nullptr;
FieldObjectCounter g_objectCounter = nullptr;
ObjectFramePainter g_framePainter = nullptr;
FieldControlPainter g_controlPainter = nullptr;
FieldImageLoader g_imageLoader = nullptr;
// Set when a placeholder is painted and not cleared by the drawing code, so a caller that wants to
// know about one drawing resets it beforehand.
bool g_placeholdersDrawn = false;

constexpr Status kStatusRecordDeleted{23};
constexpr Status kStatusDataArriving{238};

// Field states of a data request below this have not arrived.
constexpr uint32_t kFieldStatePresent = 3;
// Added to the face flags handed to the object painter when the field is an OLE field.
constexpr uint32_t kOleObjectFlag = 0x80;

Rect moved(const ItemRectangle& r, int x, int y) {
  return Rect{r.left + x, r.top + y, r.right + x, r.bottom + y};
}

// A record whose data is still arriving counts as readable; its items are then checked one by one
// in dataMissing.
bool readable(Status status) { return status == kStatusOk || status == kStatusDataArriving; }

// The state of a data item's data in the request, and asks for it when
// it has not arrived. Without a request the data counts as present.
bool dataMissing(RRECREQUEST* request, const LayoutItemData& item) {
  if (!request) return false;
  // A merge item's text can name several fields, so its state is asked for the text as a whole. An
  // item without text has nothing to wait for.
  if (item.tag() == kMergeItemTag) {
    size_t length = 0;
    const uint8_t* text = MergeItemText(item, &length);
    if (!text || request->mergeTextState(text, length) >= kFieldStatePresent) return false;
    // If the fields cannot be asked for, the item still counts as missing, so it is not drawn from
    // absent data.
    if (request->wantMergeTextFields(text, length) != kStatusOk) {
      TraceLog(1, 0, "RecordFace: merge text fields not asked for (out of memory)");
    }
    return true;
  }
  const auto field = static_cast<uint16_t>(item.fieldWord());
  if (request->fieldState(field) >= kFieldStatePresent) return false;
  if (request->wantField(field) != kStatusOk) {
    TraceLog(1, 0, "RecordFace: field %u not asked for (out of memory)", unsigned{field});
  }
  return true;
}

// Asks for the fields of every growing item whose data has not arrived;
// true when one was missing.
bool growingDataMissing(const Format* format, RRECREQUEST* request, TextGenerator* generator) {
  // Without a request there are no field states to look at, so the generator is asked instead.
  if (!request) return HasPendingGrowingItem(generator);
  bool missing = false;
  for (const LayoutItemData& item : format->items()) {
    ItemPlacement placement;
    if (item.tag() != kMergeItemTag || !PlaceItem(item, &placement) ||
        !(placement.mergeSetting & kMergeGrows))
      continue;
    // dataMissing stands on the left of the || so that it runs for each growing item. The other
    // way round, the first missing item would stop the rest from being asked for.
    missing = dataMissing(request, item) || missing;
  }
  return missing;
}

// A search's matches are shown in the fields it searches: its field, or all.
bool searchCovers(const SearchSpec* spec, int field) {
  if (!spec) return false;
  // Only the first condition of the search decides which fields show matches.
  const int16_t searched = spec->conditions[0].field;
  return searched == field || searched == kConditionAllFields;
}

// Speaks of the field selected in the generator, so callers call selectField for the item first.
bool collapsesEmpty(const ItemPlacement& placement, TextGenerator* generator) {
  return (placement.mergeSetting & kMergeCollapsesWhenEmpty) && !generator->hasMergeContent();
}

// Items whose objects are painted over the text, in the second pass.
bool objectPass(const Format* format, const LayoutItemData& item) {
  if (item.tag() != kFieldItemTag) return false;
  const int field = item.fieldWord();
  const uint16_t attributes = FieldAttributes(format, field);
  return field == format->keyField() || IsPictureField(attributes) || IsOleField(attributes);
}

// What stays the same for the items of one drawing. It refers to the caller's RecordFaceDrawing
// and must not outlive it. The flags are a working copy from which DrawRecordFace strips bits, so
// item code has to test these and not d.flags. The growth stays null unless a list layout was
// measured.
struct FacePass {
  const RecordFaceDrawing& d;
  Format* format;
  FontSet* face;
  GrowthRecord* growth;
  uint32_t flags;
  Status status;
  int hatch;  // 0: none, else the hatch style of an unreadable record
};

// Draws one item whose data is present, trying in this order: object, collapsed empty merge,
// control, text. Clip, scrolled origin and reference context are changed only between the save and
// the restore, so nothing carries over to the next item.
void drawItemContent(const FacePass& p, const FormatItem* object, FontSet* set, Rect rect,
                     const ItemPlacement& placement) {
  const RecordFaceDrawing& d = p.d;
  DrawingSurface* surface = d.surface;
  const LayoutItemData& item = object->item();
  const bool merge = item.tag() == kMergeItemTag;
  const int field = item.fieldWord();
  // A merge item gets no attributes, so it cannot take the picture and OLE branch below.
  const uint16_t attributes = merge ? 0 : FieldAttributes(p.format, field);
  TextGenerator* generator = d.generator;
  generator->selectField(field);

  surface->save();
  // Saved only when it is a context of its own; the same test guards the restore, which keeps the
  // two in balance.
  if (surface->referenceDc != surface->outputDc) SaveDC(surface->referenceDc);
  surface->intersectClip(rect.left, rect.top, rect.right, rect.bottom);
  int32_t horizontal = 0, vertical = 0;
  if (d.displayState) d.displayState->getFieldScroll(field, &horizontal, &vertical);
  const bool singleLine = (item.flags() & kItemOneLine) != 0;
  if (horizontal || vertical) {
    // Moving the text left by the scroll bares a strip at the right edge. With a right edge of 200
    // and a scroll of 30, 170 to 200 is filled. This has to come before the origin moves, since
    // the strip is in unscrolled coordinates.
    if (horizontal && !singleLine)
      FillWithFontSetBrush(surface, {rect.right - horizontal, rect.top, rect.right, rect.bottom},
                           set, 0);
    // The text moves up and left under the clip by the scroll.
    surface->offsetOrigin(horizontal, vertical, nullptr);
    // A one-line item is widened instead: 100 to 200 with a scroll of 30 becomes 100 to 230, which
    // lands on 70 to 200 once moved and so still reaches the right edge.
    if (vertical == 0 && singleLine) rect.right += horizontal;
    if (vertical != 0) rect.bottom += vertical;
    // Pattern brushes are aligned to the brush origin, so it moves by the same amount to keep
    // patterns in step with the scrolled content.
    SetBrushOrgEx(surface->outputDc, -horizontal, -vertical, nullptr);
  }

  if (IsPictureField(attributes) || IsOleField(attributes)) {
    if (p.flags & kFacePrinting) {
      DrawCrossedBox(surface, rect, set);
    } else if (g_objectPainter) {
      FieldObjectDrawing o;
      o.surface = surface;
      o.pane = d.frontPane;
      o.rectangle = rect;
      o.fontSet = set;
      o.record = generator->record();
      o.field = field;
      if (d.displayState) o.shownObject = d.displayState->getFieldValue(field).value_or(0);
      o.flags = p.flags | (IsOleField(attributes) ? kOleObjectFlag : 0);
      o.request = d.request;
      o.pictures = d.pictures;
      g_objectPainter(o);
      // Comes after the painter so that the selection lies over the object.
      if (IsOleField(attributes) && field == d.caretField)
        DrawObjectSelection(surface, d.frontPane, rect, 0);
    }
  } else if (merge && collapsesEmpty(placement, generator)) {
    FillWithFontSetBrush(surface, rect, set, 0);
  } else if (!((item.flags() & kItemHasControl) && readable(p.status) && g_controlPainter &&
               g_controlPainter(surface, rect, generator, set,
                                p.flags & (kFaceEditCurrent | kFaceEditOther), field))) {
    // Also reached when the item has a control but the record is not readable, no control painter
    // is installed, or the painter returned false.
    FieldTextDrawing t;
    t.surface = surface;
    t.rectangle = rect;
    t.fontSet = set;
    t.generator = generator;
    t.colourIndex = merge ? 0 : 1;
    const EditSelection* s = d.selection;
    if (s && (s->flags & kEditSelectionShown) && s->field == field) {
      // The selection is counted from the start of the field's content, while the drawn text
      // begins with the item's own text. With 6 characters of that, a selection of 2 to 5 becomes
      // 8 to 11.
      const FormatItem* current = generator->currentItemObject();
      const auto label =
          static_cast<int32_t>(current ? current->textLength(generator->unicode()) : 0);
      t.selectionStart = s->start + label;
      t.selectionEnd = s->end + label;
    }
    if (!merge && searchCovers(d.search, field)) t.search = d.search;
    t.spellingMarks = d.spelling != nullptr && field == d.editField;
    if (t.spellingMarks && !merge) t.spellingChecker = d.spelling;
    t.singleLine = singleLine;
    // The font set may be the face's own, shared with other items, so the marking is put back
    // after this text.
    const bool marking = set->linkMarking;
    if (p.flags & kFaceMarkLinks) set->linkMarking = true;
    DrawFieldText(t);
    set->linkMarking = marking;
  }
  if (surface->referenceDc != surface->outputDc) RestoreDC(surface->referenceDc, -1);
  surface->restore();
  surface->resetStyle();
}

// Maps an item to the surface and decides between hatch, placeholder and content. The order of the
// tests matters: visibility comes before the data check, so an item off the surface does not ask
// for its data.
void drawDataItem(const FacePass& p, const FormatItem* object) {
  const RecordFaceDrawing& d = p.d;
  const LayoutItemData& item = object->item();
  FontSet* own = ItemFontSet(d.surface->referenceDc, p.format, object, p.face);
  // An item without a font set of its own uses the face's, which belongs to the caller; only the
  // item's own set is released below.
  FontSet* set = own ? own : p.face;
  ItemPlacement placement;
  ItemRectangle mapped;
  const bool merge = item.tag() == kMergeItemTag;
  if (MapFaceItem(p.format, item, p.face, set, p.growth, d.band, &mapped, &placement)) {
    // A merge item that touches the layout's right edge is stretched to the available width, but
    // never narrowed: with a mapped right of 320, a width of 500 gives 500 and a width of 300
    // leaves 320.
    if (merge && (placement.mergeSetting & kMergeReachesRight) &&
        placement.cells.right >= p.format->header().width && d.availableWidth >= mapped.right)
      mapped.right = d.availableWidth;
    const Rect rect = moved(mapped, d.x, d.y);
    const int style = merge ? 0 : 1;
    if (!d.surface->isRectVisible(rect)) {
      // not on the surface
    } else if (p.hatch) {
      // Tested before the data check, so the items of an unreadable record ask for no data here.
      const GdiHandle brush = CreateHatchBrush(p.hatch, set->description.textColours[0]);
      FillWithColours(d.surface, rect, brush, set->description.textColours[0],
                      set->description.backgrounds[0]);
      DeleteObject(brush);
    } else if (dataMissing(d.request, item)) {
      // A placeholder is painted only when the record has changed. Otherwise what is on the
      // surface stays until the data arrives.
      if (p.flags & kFaceRecordChanged) {
        g_placeholdersDrawn = true;
        FillWithColours(d.surface, rect, GetPatternBrush(), set->description.textColours[style],
                        set->description.backgrounds[style]);
      }
    } else if (!(p.flags & kFacePlaceholdersOnly)) {
      // With kFacePlaceholdersOnly set, items whose data is present are left untouched.
      drawItemContent(p, object, set, rect, placement);
    }
  }
  FontSet::release(own);
}

// The height in lines, grown by the shift of the face's bottom: a layout of 5 lines with a usable
// shift of 3 gives 8. Without growth it is the layout's own height.
int32_t faceLines(const Format* format, GrowthRecord* growth) {
  return format->header().height +
         (growth ? UsableShift(GrowthCache::shift(growth, kFaceBottomPosition)) : 0);
}

}  // namespace

void InstallFieldObjectPainter(FieldObjectPainter painter) { g_objectPainter = painter; }
void InstallFieldObjectCounter(FieldObjectCounter counter) { g_objectCounter = counter; }
int32_t CountFieldObjectsOnFace(RECHDR* record, int field) {
  return g_objectCounter != nullptr ? g_objectCounter(record, field) : 0;
}
void InstallObjectFramePainter(ObjectFramePainter painter) { g_framePainter = painter; }
void InstallFieldImageLoader(FieldImageLoader loader) { g_imageLoader = loader; }
Status StartFieldImageLoad(RECHDR* record, int field, IRConv** load) {
  *load = nullptr;
  // Without a loader the status is still kStatusOk while the load stays null, so success alone
  // does not mean there is a load to use.
  return g_imageLoader != nullptr ? g_imageLoader(record, field, load) : kStatusOk;
}
void InstallFieldControlPainter(FieldControlPainter painter) { g_controlPainter = painter; }

void DrawObjectSelection(DrawingSurface* surface, WindowHandle pane, const Rect& rect, int flag) {
  if (g_framePainter) g_framePainter(surface, pane, rect, flag);
}

bool PlaceholdersDrawn() { return g_placeholdersDrawn; }
void SetPlaceholdersDrawn(bool drawn) { g_placeholdersDrawn = drawn; }

// The unit of the result depends on the path: a drawn face returns its height as lines times line
// height, while the text path returns the plain number of lines from LayoutFaceText. A generator
// without a format gives 0.
int32_t DrawRecordFace(const RecordFaceDrawing& d) {
  if (!d.fontSet || !d.surface)
    return LayoutFaceText(d.textSink, d.x, d.y, d.flags, d.generator,
                          d.availableWidth == kUnlimitedWidth, d.band);
  TextGenerator* generator = d.generator;
  Format* format = generator ? generator->format() : nullptr;
  if (!format) return 0;
  // The status is refreshed once here and kept in the pass, so the items are drawn under the same
  // answer.
  FacePass p{d, format, d.fontSet, nullptr, d.flags, generator->refreshStatus(), 0};
  bool draw = true;
  // A deleted record and an unreadable one still get their back and items, told apart by the
  // hatch. Where there is no record, only the frame is drawn.
  if (p.status == kStatusRecordDeleted) {
    p.hatch = kHsBDiagonal;
  } else if (p.status == kStatusNoRecord) {
    DrawFaceFrame(d.surface, d.x, d.y, p.face, format, p.flags);
    draw = false;
  } else if (!readable(p.status)) {
    p.hatch = kHsDiagCross;
  }

  if (draw && !format->isListLayout()) {
    p.flags &= ~kFaceFillClipBox;
    // Clearing kFaceBackDrawn makes the back be painted below even though the caller had marked it
    // as drawn.
    if (format->paintsOwnBack(p.face)) p.flags &= ~kFaceBackDrawn;
  } else if (draw) {
    // A list layout is measured only once every growing item's text is
    // here, so its growth is never worked out from missing data.
    if (growingDataMissing(format, d.request, generator)) {
      // Nothing is painted this time, but the fields were asked for and the request still goes out
      // at the end. The height returned is then the layout's own, since no growth was worked out.
      draw = false;
    } else {
      p.growth = GrowthCache::get(d.surface->referenceDc, generator, p.face, format,
                                  d.availableWidth, false);
      // The back of a list layout is drawn with the measured growth, so one drawn earlier cannot
      // stand.
      p.flags &= ~kFaceBackDrawn;
    }
  }

  if (draw) {
    if (!(p.flags & kFaceBackDrawn))
      DrawFaceBack(d.surface, d.x, d.y, p.face, format, p.growth, d.band,
                   (p.flags & kFaceFillClipBox) != 0, p.flags, d.pressedButton, d.textSink);
    // Pass 0 draws the texts, and pass 1 the key field, pictures and OLE objects that lie over
    // them.
    for (int pass = 0; pass < 2; ++pass) {
      for (const auto& object : format->itemObjects()) {
        const LayoutItemData& item = object->item();
        if (item.tag() != kFieldItemTag && item.tag() != kMergeItemTag) continue;
        if (!IsLiveDataItem(format, item)) continue;
        if (objectPass(format, item) != (pass == 1)) continue;
        drawDataItem(p, object.get());
      }
    }
  }

  // Worked out even when nothing was drawn, so the caller gets a height in that case too.
  const int32_t height = faceLines(format, p.growth) * FaceMetricsOf(p.face).lineHeight;
  // A request that cannot go out marks its fields present and empty itself.
  if (d.request) (void)d.request->requestMissing();
  return height;
}

// Sends the face's text to a sink in character cells and returns its height in lines. It follows
// the same item mapping and growth as the drawing path, but leaves out pictures, OLE objects and
// empty merges that collapse.
int32_t LayoutFaceText(TextSink* sink, int x, int y, uint32_t flags, TextGenerator* generator,
                       bool unlimitedWidth, int band) {
  (void)flags;
  Format* format = generator ? generator->format() : nullptr;
  // Stricter than the drawing path: a record whose data is still arriving gives 0 lines here and
  // sends no text.
  if (!format || generator->refreshStatus() != kStatusOk) return 0;
  const int32_t width = format->header().width;
  // In cells every column and line counts 1.
  FontSet* face = CellFontSet();
  GrowthRecord* growth = nullptr;
  if (format->isListLayout())
    growth = GrowthCache::get(0, generator, face, format, unlimitedWidth ? kUnlimitedWidth : width,
                              false);
  SendFixedTexts(sink, x, y, format, face, growth, band);
  for (const auto& object : format->itemObjects()) {
    const LayoutItemData& item = object->item();
    ItemRectangle r;
    ItemPlacement placement;
    // The rectangle and placement are used only when the mapping succeeds.
    if (!MapFaceItem(format, item, face, face, growth, band, &r, &placement)) continue;
    if ((item.tag() != kFieldItemTag && item.tag() != kMergeItemTag) ||
        !IsLiveDataItem(format, item))
      continue;
    const uint16_t attributes = FieldAttributes(format, item.fieldWord());
    if (item.tag() == kFieldItemTag && (IsPictureField(attributes) || IsOleField(attributes)))
      continue;
    // Has to come before collapsesEmpty and DrawFieldText, which both work on the generator's
    // selected field.
    generator->selectField(item.fieldWord());
    if (collapsesEmpty(placement, generator)) continue;
    Rect rect = moved(r, x, y);
    if (unlimitedWidth && (placement.mergeSetting & kMergeReachesRight))
      rect.right = kUnlimitedWidth;
    FieldTextDrawing t;
    t.rectangle = rect;
    t.generator = generator;
    t.sink = sink;
    // Without a sink the item's text is not laid out; the line count returned does not depend on
    // it.
    if (sink) DrawFieldText(t);
  }
  return faceLines(format, growth);
}

}  // namespace norvane::formats
