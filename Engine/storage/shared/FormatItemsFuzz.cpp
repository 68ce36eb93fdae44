// Feeds outside bytes to the client's readers of Format blob items: every
// item of the blob goes to every reader, whatever its tag, and the body of
// every item is walked as stored layout items and as a merge text.
// Whatever a reader hands out must lie inside the item it read.

#include <cstdlib>
#include <vector>

#include "Engine/storage/shared/FormatBlobItems.h"

using namespace norvane;

namespace {

// Unlike assert, this stays active when NDEBUG is defined, and the abort is what makes the fuzzer
// keep the input.
void require(bool condition) {
  if (!condition) std::abort();
}

// The pointer is tested first so that the subtraction cannot go negative, and n is compared with
// what remains, since adding a huge n to the pointer could wrap. With length 10 and p at offset 8,
// n = 2 passes and n = 3 aborts; p at the very end passes only with n = 0.
void requireInside(const uint8_t* begin, uint64_t length, const void* p, uint64_t n) {
  const auto* at = static_cast<const uint8_t*>(p);
  require(at >= begin && at <= begin + length);
  require(n <= uint64_t(begin + length - at));
}

void walkLayoutItems(const BlobItem& item) {
  LayoutItemWalk walk(item.body(), item.bodyLength());
  LayoutItemRef sub;
  while (walk.next(&sub)) {
    // Bounds from here on are those of the sub-item, so a reader that strays into the next
    // sub-item aborts even though it is still within the body.
    const uint8_t* at = item.body() + sub.offset;
    StoredItemTail tail;
    if (CheckStoredLayoutItem(at, sub.length, &tail) == kStatusOk)
      requireInside(at, sub.length, at + tail.offset, tail.length);
    GrowthTableRef growth;
    // Widened before the addition so that the largest count cannot wrap to 0 rows; 3 items with
    // 4-byte rows must cover 16 bytes.
    if (ReadGrowthTable(at, sub.length, &growth) == kStatusOk)
      requireInside(at, sub.length, growth.rows,
                    (uint64_t(growth.itemCount) + 1) * growth.rowBytes);
  }
  std::vector<LayoutItemRef> all;
  (void)ReadStoredLayoutItems(item, &all);
}

void walkMergeText(const BlobItem& item) {
  MergeTextWalk walk(item.body(), item.bodyLength());
  MergeRun run;
  while (walk.next(&run)) {
    requireInside(item.body(), item.bodyLength(), run.text, run.textLength + 2);
    if (run.dateForm)
      requireInside(item.body(), item.bodyLength(), run.dateForm, run.dateFormLength + 1);
  }
  if (walk.ended()) require(walk.consumed() <= item.bodyLength());
}

void readEveryWay(const BlobItem& item) {
  const uint8_t* b = item.bytes;
  const uint64_t n = item.length;
  ClientLayoutHeaderRef header;
  ReadClientLayoutHeaderItem(item, &header);
  walkLayoutItems(item);
  walkMergeText(item);
  const uint8_t* description;
  if (ReadFontSetItem(item, &description) == kStatusOk) requireInside(b, n, description, 236);
  std::vector<FontTableEntryRef> fonts;
  // The status is ignored, so entries left behind by a failed read are checked too.
  ReadFontTableItem(item, &fonts);
  for (const FontTableEntryRef& f : fonts) requireInside(b, n, f.storedFont, 50);
  std::vector<ItemAppearanceRef> entries;
  if (ReadItemAppearanceItem(item, &entries) == kStatusOk)
    for (const ItemAppearanceRef& e : entries) {
      requireInside(b, n, e.entry, e.length);
      // An entry with 3 styles must be at least 40 bytes long.
      require(10 + 10 * uint64_t(e.styleCount) <= e.length);
    }
  OldBitmapRef bitmap;
  if (ReadOldBitmapItem(item, &bitmap) == kStatusOk)
    requireInside(b, n, bitmap.bits, bitmap.bitsLength);
  FieldControlItemRef control;
  if (ReadFieldControlItem(item, &control) == kStatusOk) {
    // An empty part must still point into the item or at its end, because requireInside tests the
    // pointer whatever the length.
    requireInside(b, n, control.text, control.textLength);
    requireInside(b, n, control.dataA, control.dataALength);
    requireInside(b, n, control.dataB, control.dataBLength);
  }
  uint16_t generation;
  (void)ReadGenerationItem(item, &generation);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const Status check = CheckClientFormatBlob(data, size);
  require(check == kStatusOk || check == kStatusDamagedFormat);
  // The walk runs even when the check reported damage, so the readers also meet items of refused
  // blobs.
  BlobItemWalk walk(data, size, kStatusDamagedFormat);
  BlobItem item;
  while (walk.next(&item)) readEveryWay(item);
  return 0;
}
