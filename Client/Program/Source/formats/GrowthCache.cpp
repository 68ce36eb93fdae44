/*
 * Measures how many lines each growing merge item of a layout gains or loses, and turns these
 * growths into shifts of the item edges below. A lookup that finds no record makes one and
 * measures it at once, with each result stored through setGrowth. Shifts are worked out only when
 * asked for, by recursion from an edge up through the items above it, and are cached until a
 * growth changes. The records form one linked list, which lookups reorder and discard shortens.
 */
#include "Client/Program/Source/formats/GrowthCache.h"

#include <new>

#include "Client/Program/Source/formats/FaceGeometry.h"
#include "Client/Program/Source/formats/Format.h"
#include "Client/Program/Source/formats/LineTable.h"
#include "Client/Program/Source/formats/TextGenerator.h"
#include "Client/Program/Source/services/diagnostics/TraceLog.h"
#include "Client/Program/Source/services/text/PrivateHeap.h"
#include "Engine/storage/shared/ByteOrder.h"

namespace norvane::formats {

namespace {

constexpr int kShiftDepthLimit = 4000;

GrowthRecord* g_firstGrowth = nullptr;
int g_shiftDepth = 0;

void discardFontSet(FontSet* set) { GrowthCache::discard(nullptr, set); }

// Bits are counted from the lowest of each byte: position 10 is bit 2 of byte 1 in its row.
bool rowHas(const GrowthTableRef& table, int row, int position) {
  const uint8_t* bytes = table.rows + size_t(row) * table.rowBytes;
  return (bytes[position / 8] >> (position % 8)) & 1;
}

int growingItemTop(const GrowthTableRef& table, int item) {
  return static_cast<int16_t>(getLe16(table.positions + 2 * size_t(item - 1)));
}

void unlink(GrowthRecord* record) {
  for (GrowthRecord** link = &g_firstGrowth; *link; link = &(*link)->next) {
    if (*link == record) {
      *link = record->next;
      return;
    }
  }
}

// One block holds the record and its two arrays, so a record is made or
// absent as a whole.
GrowthRecord* makeRecord(const TextGenerator* generator, const FontSet* face, const Format* format,
                         int32_t key) {
  // The static makes the listener register once, on the first call, before a record exists. From
  // then on, destroying a font set removes its records.
  static const bool listening = (AddFontSetDestroyListener(discardFontSet), true);
  (void)listening;
  const LayoutItemData* item = format ? format->growthItem() : nullptr;
  if (!item) return nullptr;
  GrowthTableRef table;
  if (ReadGrowthTable(item->bytes.data(), item->bytes.size(), &table) != kStatusOk) return nullptr;
  // K growths come first, then N + 1 shifts, the extra one for the bottom. With K = 2 and N = 5
  // that is 8 values: growth takes 0 and 1, shifts 2 to 7.
  const size_t values = size_t{table.itemCount} + table.positionCount + 1;
  void* block = PrivateHeapAlloc(sizeof(GrowthRecord) + values * sizeof(int32_t));
  if (!block) return nullptr;
  auto* record = new (block) GrowthRecord{};
  record->generator = generator;
  record->fontSet = face;
  record->key = key;
  record->format = format;
  // The table's pointers lead into the item's bytes and are not copies, so those bytes must stay
  // in place as long as the record is used.
  record->table = table;
  record->growth = reinterpret_cast<int32_t*>(record + 1);
  record->shifts = record->growth + table.itemCount;
  for (int i = 0; i < table.itemCount; ++i) record->growth[i] = kGrowthUnmeasured;
  for (int p = 0; p <= table.positionCount; ++p) record->shifts[p] = kShiftNotComputed;
  record->next = g_firstGrowth;
  g_firstGrowth = record;
  return record;
}

// The merge items that grow, numbered 1..K in item order.
template <class Visit>
void forEachGrowingItem(const Format* format, Visit visit) {
  // Only items that pass both tests use up a number, because the numbers must agree with the rows
  // of the growth table. Of a field item, a growing, a fixed and another growing merge item, the
  // second and fourth become 1 and 2.
  int number = 0;
  for (const auto& object : format->itemObjects()) {
    if (object->item().tag() != format_blob::kMergeItemTag) continue;
    ItemPlacement placement;
    if (!PlaceItem(object->item(), &placement) || !(placement.mergeSetting & kMergeGrows)) continue;
    visit(++number, *object, placement);
  }
}

}  // namespace

int32_t UsableShift(int32_t shift) {
  // Either marker added to a coordinate would overflow or throw it far off.
  return shift == kShiftNotComputed || shift == kGrowthUnmeasured ? 0 : shift;
}

GrowthRecord* GrowthCache::get(DcHandle device, TextGenerator* generator, FontSet* face,
                               Format* format, int32_t key, bool trace) {
  if (!format || !format->growthItem()) return nullptr;
  for (GrowthRecord* record = g_firstGrowth; record; record = record->next) {
    // The format is not compared, so callers with different layouts must differ in generator, font
    // set or key.
    if (record->generator == generator && record->fontSet == face && record->key == key) {
      unlink(record);
      record->next = g_firstGrowth;
      g_firstGrowth = record;
      return record;
    }
  }
  GrowthRecord* record = makeRecord(generator, face, format, key);
  // Without a generator the record is still returned, with its growths left unmeasured.
  if (record && generator) MeasureGrowingItems(device, generator, face, record, key, trace);
  return record;
}

GrowthRecord* GrowthCache::makeUnmeasured(const TextGenerator* generator, const FontSet* face,
                                          const Format* format, int32_t key) {
  return makeRecord(generator, face, format, key);
}

int32_t GrowthCache::shift(GrowthRecord* record, int position) {
  if (!record) return 0;
  const GrowthTableRef& table = record->table;
  // Resetting here rather than in setGrowth means that a run of new growths costs one reset, at
  // the next question.
  if (record->dirty) {
    for (int p = 0; p <= table.positionCount; ++p) record->shifts[p] = kShiftNotComputed;
    record->dirty = false;
  }
  if (position == kFaceBottomPosition) position = table.positionCount;
  if (position < 0 || position > table.positionCount) return 0;
  if (record->shifts[position] != kShiftNotComputed) return record->shifts[position];
  // A table whose rows make a position depend on itself ends here.
  if (g_shiftDepth >= kShiftDepthLimit) return 0;
  ++g_shiftDepth;
  // A position in row 0 starts from 0, and later candidates can only raise it. With one item that
  // shrank by 2 it stays at 0; outside row 0 it would move by -2.
  int32_t result = rowHas(table, 0, position) ? 0 : kShiftNotComputed;
  for (int i = 1; i <= table.itemCount; ++i) {
    if (!rowHas(table, i, position)) continue;
    // An item's bottom moves by the shift of its top plus its own growth, and the largest sum
    // wins. If item 1 grew by 2 and item 2 below it by 3, a position under item 2 moves by 5.
    int32_t above = shift(record, growingItemTop(table, i));
    if (above == kShiftNotComputed) above = 0;
    const int32_t growth = record->growth[i - 1];
    // One unmeasured value settles the whole result, whatever the other items give, and it must
    // not enter the sum.
    if (above == kGrowthUnmeasured || growth == kGrowthUnmeasured) {
      result = kGrowthUnmeasured;
      break;
    }
    const int32_t candidate = above + growth;
    if (result == kShiftNotComputed || candidate > result) result = candidate;
  }
  --g_shiftDepth;
  if (result == kShiftNotComputed) result = 0;
  record->shifts[position] = result;
  return result;
}

void GrowthCache::setGrowth(GrowthRecord* record, int item, int32_t lines) {
  if (!record || item < 1 || item > record->table.itemCount) return;
  record->growth[item - 1] = lines;
  record->dirty = true;
}

void GrowthCache::discard(const TextGenerator* generator, const FontSet* fontSet) {
  for (GrowthRecord** link = &g_firstGrowth; *link;) {
    GrowthRecord* record = *link;
    const bool matches =
        (!generator || record->generator == generator) && (!fontSet || record->fontSet == fontSet);
    if (!matches) {
      // The link moves on only past a record that stays. After a removal it already points to the
      // next one.
      link = &record->next;
      continue;
    }
    *link = record->next;
    record->~GrowthRecord();
    PrivateHeapFree(record);
  }
}

int GrowthCache::recordCount() {
  int n = 0;
  for (GrowthRecord* record = g_firstGrowth; record; record = record->next) ++n;
  return n;
}

void MeasureGrowingItems(DcHandle device, TextGenerator* generator, FontSet* face,
                         GrowthRecord* record, int32_t availableWidth, bool trace) {
  const Format* format = record->format;
  const FaceMetrics metrics = FaceMetricsOf(face);
  forEachGrowingItem(format, [&](int number, const FormatItem& object,
                                 const ItemPlacement& placement) {
    FontSet* own = ItemFontSet(device, format, &object, face);
    const ItemRectangle cells = placement.cells;
    ItemRectangle pixels = MapRowsToPixels(cells, face, own);
    // The rows follow the item's own font, but the columns stay on the face's grid: column 5 at a
    // cell width of 8 starts at pixel 40.
    pixels.left = cells.left * metrics.cellWidth;
    pixels.right = cells.right * metrics.cellWidth;
    // Only widens: an item ending at pixel 320 reaches 400 when 400 are available, but keeps 320
    // when there are just 300.
    if ((placement.mergeSetting & kMergeReachesRight) && cells.right >= format->header().width &&
        availableWidth > pixels.right)
      pixels.right = availableWidth;
    const int32_t designed = placement.fixedLines >= 0
                                 ? placement.fixedLines
                                 : (own ? FitRowsToFaceLines(cells, face, own).bottom - cells.top
                                        : cells.bottom - cells.top);
    // Must come first, as both the content test and the line count work on the selected field.
    generator->selectField(object.item().fieldWord());
    int32_t growth;
    if ((placement.mergeSetting & kMergeCollapsesWhenEmpty) && !generator->hasMergeContent()) {
      // An empty item gives up its full height: one designed with 3 lines grows by -3.
      growth = -designed;
    } else {
      LineCountRequest request;
      request.device = device;
      request.left = pixels.left;
      request.top = pixels.top;
      request.right = pixels.right;
      request.bottom = pixels.bottom;
      request.fontSet = own ? own : face;
      request.generator = generator;
      int32_t needed = CountLines(request);
      // The count is in lines of the item's own font, while the designed height is in lines of the
      // face, so it is converted before the two are subtracted.
      if (own)
        needed =
            FitRowsToFaceLines({0, cells.top, 0, cells.top + needed}, face, own).bottom - cells.top;
      growth = needed - designed;
    }
    GrowthCache::setGrowth(record, number, growth);
    if (trace) TraceLog(1, 0, "%.8X %.4X", unsigned(object.index()), unsigned(number));
    FontSet::release(own);
  });
}

}  // namespace norvane::formats
