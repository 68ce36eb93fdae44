// The face's height and where a printed page may break (FaceGeometry.h).

#include <algorithm>
#include <cstring>

#include "Client/Program/Source/formats/FaceGeometry.h"
#include "Client/Program/Source/formats/Format.h"
#include "Client/Program/Source/formats/FormatFile.h"
#include "Client/Program/Source/formats/LineTable.h"
#include "Client/Program/Source/formats/RecordFace.h"
#include "Client/Program/Source/formats/TextGenerator.h"

namespace norvane::formats {

using namespace format_blob;

namespace {

// An item placed on the face with the growth of its edges, in face lines.
struct PlacedItem {
  // Borrowed from the layout's item list, so it is good only during the visit.
  const FormatItem* object = nullptr;
  ItemPlacement placement;
  // Lines run from top up to but not including bottom, so bottom minus top is the item's height.
  int32_t top = 0;
  int32_t bottom = 0;
};

// Every item of the body (a positive bottom, starting above the layout's
// height) whose kind is one of `tags`, in item order.
template <class Visit>
void forEachBodyItem(const Format* format, GrowthRecord* growth, const char* tags, Visit visit) {
  const int32_t height = format->header().height;
  for (const auto& object : format->itemObjects()) {
    const uint8_t tag = object->item().tag();
    if (!std::strchr(tags, tag)) continue;
    PlacedItem placed;
    placed.object = object.get();
    if (!PlaceItem(object->item(), &placed.placement)) continue;
    const ItemRectangle& cells = placed.placement.cells;
    // The test uses the designed lines, before growth is added, so growth never moves an item into
    // or out of the body.
    if (cells.bottom <= 0 || cells.top >= height) continue;
    placed.top = cells.top;
    placed.bottom = cells.bottom;
    if (growth) {
      // A top tied to the face's bottom position keeps its designed line; the bottom edge below is
      // shifted in either case.
      if (placed.placement.topPosition != kFaceBottomPosition)
        placed.top += UsableShift(GrowthCache::shift(growth, placed.placement.topPosition));
      placed.bottom += UsableShift(GrowthCache::shift(growth, placed.placement.bottomPosition));
    }
    visit(placed);
  }
}

// A layout of 10 lines whose bottom position is shifted by 3 gives 13; without a growth record the
// designed height stands.
int32_t grownHeight(const Format* format, GrowthRecord* growth) {
  return format->header().height +
         (growth ? UsableShift(GrowthCache::shift(growth, kFaceBottomPosition)) : 0);
}

// The extra text is field 0's text below the face. MeasureFace and FindPageBreak both ask here, so
// the lines that are measured are also the lines that get paged.
bool showsExtraText(const Format* format) {
  const FormatFile* file = format->formatFile();
  return file && file->getFieldCount() > 0 && format->isFieldVisible(0) &&
         (file->attributes(0) & kFieldDefined);
}

// The item's pixel columns, a stretching item reaching out to the
// available width.
void itemColumns(const Format* format, const PlacedItem& placed, int32_t cellWidth,
                 int32_t availableWidth, LineCountRequest* request) {
  // Columns are counted in the face's cells even when the item has its own font set. With 10-pixel
  // cells, a right-reaching item that ends at column 80 of an 80-column layout goes from 800 to an
  // available 1000 pixels; one that ends at column 60 stays at 600.
  const ItemRectangle& cells = placed.placement.cells;
  request->left = cells.left * cellWidth;
  request->right = cells.right * cellWidth;
  if ((placed.placement.mergeSetting & kMergeReachesRight) &&
      cells.right >= format->header().width && availableWidth > request->right)
    request->right = availableWidth;
}

// Reads the generator's current field, so the caller must have selected the item's field first.
bool collapsesNow(TextGenerator* generator, const PlacedItem& placed) {
  return (placed.placement.mergeSetting & kMergeCollapsesWhenEmpty) &&
         !generator->hasMergeContent();
}

bool isPictureItem(const Format* format, const PlacedItem& placed) {
  if (placed.object->item().tag() != kFieldItemTag) return false;
  const FormatFile* file = format->formatFile();
  const int field = placed.object->item().fieldWord();
  return file && field >= 0 && field < file->getFieldCount() &&
         (file->attributes(field) & format_file_blob::kAttributePicture);
}

// The face lines a text item's content needs, up to the grown height.
int32_t textItemLines(DcHandle device, const Format* format, FontSet* face,
                      TextGenerator* generator, const PlacedItem& placed, int32_t grown,
                      int32_t availableWidth) {
  // Null when the item has no set of its own; the face's set then measures the text. Only the
  // item's own set is released below, never the caller's face.
  FontSet* own = ItemFontSet(device, format, placed.object, face);
  FontSet* set = own ? own : face;
  const FaceMetrics f = FaceMetricsOf(face);
  const FaceMetrics m = FaceMetricsOf(set);
  int32_t lines = 0;
  // Both heights are divisors below; if either is not positive the item needs no lines.
  if (m.lineHeight > 0 && f.lineHeight > 0) {
    LineCountRequest request;
    request.device = device;
    request.fontSet = set;
    request.generator = generator;
    itemColumns(format, placed, f.cellWidth, availableWidth, &request);
    // Converts the face lines left into lines of the item's font, with the first baselines of both
    // aligned. Face lines of 20 pixels with ascent 16, item lines of 30 with ascent 24, top 4 and
    // grown height 10 give (7 * 20 + 24 - 16 - 1) / 30 = 4.
    request.maximum =
        ((grown - placed.top + 1) * f.lineHeight + m.ascent - f.ascent - 1) / m.lineHeight;
    const int32_t count = CountLines(request);
    // The way back, rounded up so that a partly used face line counts whole: with the same
    // metrics, 2 item lines give (60 + 16 + 20 - 24 - 1) / 20 = 3 face lines.
    lines = (m.lineHeight * count + f.ascent + f.lineHeight - m.ascent - 1) / f.lineHeight;
  }
  FontSet::release(own);
  return lines;
}

// Finds the lowest line in use. The fixed items come first because their bottoms need no text
// layout; field and merge items are then measured only if they could reach lower.
int32_t wholeHeight(DcHandle device, const Format* format, FontSet* face, TextGenerator* generator,
                    GrowthRecord* growth, int32_t availableWidth) {
  const int32_t grown = grownHeight(format, growth);
  // Without growth the header's value is the starting height and the fixed items are not visited.
  int32_t running = growth ? 0 : format->header().headerValue3;
  if (growth) {
    forEachBodyItem(format, growth, "BLPT",
                    [&](const PlacedItem& placed) { running = std::max(running, placed.bottom); });
  }
  forEachBodyItem(format, growth, "FM", [&](const PlacedItem& placed) {
    // Nothing below can pass the grown height, so once it is reached no more text is laid out.
    if (running >= grown || placed.bottom <= running) return;
    int32_t height = 0;
    if (placed.object->item().flags() & kItemHasControl) {
      // An item with a control counts with its whole place, whatever its field holds.
      height = placed.bottom - placed.top;
    } else {
      // Must come before the collapse test and the line count, which both work on the selected
      // field.
      generator->selectField(placed.object->item().fieldWord());
      // A picture field has its designed height while it holds pictures.
      if (isPictureItem(format, placed))
        height = CountFieldObjectsOnFace(generator->record(), placed.object->item().fieldWord()) > 0
                     ? placed.bottom - placed.top
                     : 0;
      else if (collapsesNow(generator, placed))
        height = 0;
      else
        height = textItemLines(device, format, face, generator, placed, grown, availableWidth);
    }
    if (height != 0) running = std::max(running, std::min(placed.top + height, grown));
  });
  return running;
}

}  // namespace

// Both results are zeroed before the first return, so a missing generator or layout reports 0 and
// 0. Measuring leaves the generator on whichever field was selected last.
void MeasureFace(DcHandle device, int32_t availableWidth, FontSet* face, TextGenerator* generator,
                 bool whole, int32_t* height, int32_t* extraHeight) {
  *height = 0;
  *extraHeight = 0;
  Format* format = generator ? generator->format() : nullptr;
  if (!format) return;
  GrowthRecord* growth = GrowthCache::get(device, generator, face, format, availableWidth, false);
  *height = whole ? wholeHeight(device, format, face, generator, growth, availableWidth)
                  : grownHeight(format, growth);
  if (showsExtraText(format)) {
    generator->selectField(0);
    LineCountRequest request;
    request.device = device;
    request.right = availableWidth;
    request.fontSet = face;
    request.generator = generator;
    *extraHeight = CountLines(request);
  }
}

// Returns how many lines, counted from firstLine, go before the break; 0 means nothing is placed.
// A non-zero keepFlag is a question: it is cleared here and set to 1 only when boxes or lines push
// the break down. keepTogether is only ever set to 1, so the caller must clear it.
int32_t FindPageBreak(DcHandle device, ItemRectangle area, FontSet* face, TextGenerator* generator,
                      int32_t firstLine, int32_t faceLines, int32_t* keepFlag,
                      int32_t* keepTogether, int flag) {
  const bool keepAsked = keepFlag && *keepFlag != 0;
  if (keepAsked) *keepFlag = 0;
  Format* format = generator ? generator->format() : nullptr;
  if (!format) return 0;
  const int32_t width = area.right - area.left;
  const int32_t e = firstLine;
  LineCountRequest request;
  request.device = device;
  request.top = area.top;
  request.bottom = area.bottom;
  request.fontSet = face;
  request.generator = generator;

  // Past the face: the extra text's lines, one paragraph at a time.
  if (e >= faceLines) {
    if (!showsExtraText(format)) return 0;
    generator->selectField(0);
    request.left = area.left;
    request.right = area.right;
    request.firstLine = e - faceLines;
    return CountLines(request);
  }

  GrowthRecord* growth = GrowthCache::get(device, generator, face, format, width, false);
  const int32_t g = grownHeight(format, growth);
  if (e >= g) return 0;
  if (g == e + 1) return 1;

  // Boxes and lines that start at or above the break and end below it
  // push it down to their bottom.
  int32_t candidate = e;
  for (bool moved = true; moved;) {
    moved = false;
    forEachBodyItem(format, growth, "BL", [&](const PlacedItem& placed) {
      if (placed.top <= candidate && placed.bottom > candidate) {
        candidate = placed.bottom;
        moved = true;
      }
    });
  }
  if (candidate > e) {
    if (keepAsked) *keepFlag = 1;
    return candidate - e;
  }

  // From the face's end or the page's, the break moves up to the top of every box or
  // line it would cut and of every keep-together item it would split.
  const FaceMetrics metrics = FaceMetricsOf(face);
  candidate = g;
  if (area.bottom > area.top && metrics.lineHeight > 0)
    candidate = std::min(g, e + std::max((area.bottom - area.top) / metrics.lineHeight, 1));
  // The break only moves up here, and each move may cut another item, hence the repeat.
  for (bool moved = true; moved;) {
    moved = false;
    forEachBodyItem(format, growth, "BLM", [&](const PlacedItem& placed) {
      // Strict on both sides: an item that starts or ends exactly at the break is not cut.
      const bool straddles = placed.top < candidate && candidate < placed.bottom;
      if (!straddles) return;
      if (placed.object->item().tag() == kMergeItemTag) {
        if (!(placed.placement.mergeSetting & kMergeKeepTogether)) return;
        // A merge item that began on an earlier page cannot be kept whole any more. One that
        // starts on firstLine moves the break only when flag is set, which leads to the answer 0
        // below.
        if (!(placed.top > e || (flag && placed.top == e))) return;
        if (keepTogether) *keepTogether = 1;
      } else if (placed.top < e) {
        return;
      }
      candidate = placed.top;
      moved = true;
    });
  }
  if (candidate == e && flag) return 0;
  // At least one line is given, so a caller that adds the result moves on.
  if (candidate <= e + 1) return 1;

  // A text that the break would cut ends the page at a paragraph end.
  int32_t best = 0;
  // All texts are tested against the same break; the earliest paragraph end found is collected in
  // best and applied after the visit.
  forEachBodyItem(format, growth, "FM", [&](const PlacedItem& placed) {
    const bool grows = placed.placement.mergeSetting & kMergeGrows;
    if (placed.bottom - placed.top <= 1 && !grows) return;
    if (!(placed.top < candidate && candidate < placed.bottom)) return;
    generator->selectField(placed.object->item().fieldWord());
    if (collapsesNow(generator, placed)) return;
    LineCountRequest text = request;
    itemColumns(format, placed, metrics.cellWidth, width, &text);
    int32_t end;
    if (placed.top > e) {
      text.firstLine = 0;
      end = placed.top + CountLines(text);
    } else {
      text.firstLine = e - placed.top;
      end = e + CountLines(text);
    }
    // Only a paragraph end that lies on this page can take the break.
    if (end > e && end < candidate && (best == 0 || end < best)) best = end;
  });
  if (best != 0) candidate = best;
  return candidate - e;
}

int32_t LinesTogether(DcHandle device, int32_t availableWidth, FontSet* face,
                      TextGenerator* generator, int32_t firstLine, int32_t faceLines) {
  Format* format = generator ? generator->format() : nullptr;
  if (!format || firstLine >= faceLines) return 1;
  GrowthRecord* growth = GrowthCache::get(device, generator, face, format, availableWidth, false);
  int32_t together = 1;
  forEachBodyItem(format, growth, "BLM", [&](const PlacedItem& placed) {
    if (placed.top > firstLine || placed.bottom <= firstLine) return;
    // Boxes and lines always hold their lines together; a merge item does so only if it grows or
    // is marked to be kept together.
    if (placed.object->item().tag() == kMergeItemTag &&
        !(placed.placement.mergeSetting & (kMergeGrows | kMergeKeepTogether)))
      return;
    together = std::max(together, placed.bottom - firstLine);
  });
  return together;
}

}  // namespace norvane::formats
