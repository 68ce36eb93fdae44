#pragma once
// The client's readers of the items of a Format blob (layout in
// BlobItemLayouts.h). Each reader checks every count and size of its item
// against the item's length in 64-bit arithmetic before it hands anything
// out; what it hands out points into the item. Any damage gives
// kStatusDamagedFormat (34) and leaves the output empty.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "Engine/storage/shared/BlobItemLayouts.h"
#include "Engine/storage/shared/FormatBlob.h"
#include "Engine/storage/shared/Status.h"
#include "Engine/storage/shared/TaggedBlob.h"

namespace norvane {

// 'H', read as far as it goes, the rest 0.
struct ClientLayoutHeaderRef {
  uint16_t width = 0;
  uint16_t height = 0;
  int16_t headerValue3 = 0;
  uint16_t layoutFlags = 0;
  int16_t bandHeights[format_blob::ClientLayoutHeader::kBandCount] = {};
  uint32_t headerValue8 = 0;
};
void ReadClientLayoutHeaderItem(const BlobItem& item, ClientLayoutHeaderRef* out);

// The body of a stored layout item after its fixed part: the label of
// 'F', the merge text of 'M', the text of 'T', the trailing bytes of 'P'.
// Empty for the other types.
struct StoredItemTail {
  size_t offset = 0;  // within the item
  size_t length = 0;
};

// Checks one stored layout item (`item` points at its tag, `length` is
// its stored length, already inside its list) against its type's fixed
// length: 'F' and 'T' hold their text, 'M' a merge text that reaches code
// 0, '>' its rows. 0 or 34; with `tail` given, it receives the tail.
Status CheckStoredLayoutItem(const uint8_t* item, size_t length, StoredItemTail* tail = nullptr);

// Walks the stored layout items of an 'I' item and checks each: 0 or 34.
Status ReadStoredLayoutItems(const BlobItem& item, std::vector<LayoutItemRef>* items);

// One run of a merge text: literal text, then a code with what follows it.
struct MergeRun {
  const uint8_t* text = nullptr;  // the literal text, its NUL not counted
  size_t textLength = 0;
  uint8_t code = 0;
  uint16_t field = 0;                 // of code 0x5F
  const uint8_t* dateForm = nullptr;  // of code 0x5B, NUL-terminated inside the text
  size_t dateFormLength = 0;
};

// Walks a merge text run by run. next() is false after the run with code 0
// (ended() true) or at a run that does not fit (damaged() true).
class MergeTextWalk {
 public:
  MergeTextWalk(const uint8_t* text, size_t length) : text_(text), length_(text ? length : 0) {}
  bool next(MergeRun* run);
  bool ended() const { return ended_; }
  bool damaged() const { return damaged_; }
  // Bytes from the start up to and with the code 0, once ended().
  size_t consumed() const { return offset_; }

 private:
  const uint8_t* text_;
  size_t length_;
  size_t offset_ = 0;
  bool ended_ = false;
  bool damaged_ = false;
};

// '>' of a list layout: N positions, K growing items at `positions`, and
// K + 1 rows of `rowBytes` bytes at `rows`.
struct GrowthTableRef {
  uint16_t positionCount = 0;
  uint16_t itemCount = 0;
  uint16_t rowBytes = 0;
  const uint8_t* positions = nullptr;
  const uint8_t* rows = nullptr;
};
Status ReadGrowthTable(const uint8_t* item, size_t length, GrowthTableRef* out);

// 'A': the 236-byte stored font-set description.
Status ReadFontSetItem(const BlobItem& item, const uint8_t** description);

// 'f': the entries; bytes after the last whole entry are ignored.
struct FontTableEntryRef {
  uint16_t useCount = 0;
  const uint8_t* storedFont = nullptr;  // 50 bytes
};
void ReadFontTableItem(const BlobItem& item, std::vector<FontTableEntryRef>* entries);

// 'a': each entry up to the one whose kind is 0, or the item's end; every
// entry holds its styles and lies in the item.
struct ItemAppearanceRef {
  uint8_t kind = 0;
  uint16_t itemIndex = 0;
  uint16_t lineWidth = 0;
  uint16_t styleCount = 0;
  const uint8_t* entry = nullptr;  // the whole entry
  uint16_t length = 0;
};
Status ReadItemAppearanceItem(const BlobItem& item, std::vector<ItemAppearanceRef>* entries);

// 'G': the bitmap description and its bits, which lie in the item.
struct OldBitmapRef {
  int32_t type = 0;
  int32_t width = 0;
  int32_t height = 0;
  int32_t bytesPerRow = 0;
  uint16_t planes = 0;
  uint16_t bitsPerPixel = 0;
  const uint8_t* bits = nullptr;
  uint64_t bitsLength = 0;
};
Status ReadOldBitmapItem(const BlobItem& item, OldBitmapRef* out);

// 'h': the field and its three parts, which lie in the item.
struct FieldControlItemRef {
  int16_t field = 0;
  const uint8_t* text = nullptr;
  uint16_t textLength = 0;
  const uint8_t* dataA = nullptr;
  uint32_t dataALength = 0;
  const uint8_t* dataB = nullptr;
  uint32_t dataBLength = 0;
};
Status ReadFieldControlItem(const BlobItem& item, FieldControlItemRef* out);

// 'y': the 16-bit value.
Status ReadGenerationItem(const BlobItem& item, uint16_t* generation);

// 'H' as the client writes it (25 bytes).
void WriteClientLayoutHeaderItem(BlobWriter* w, const ClientLayoutHeaderRef& header);

// One stored 'F' item without a control slot, written inside an 'I' item
// that the caller begins, ends with kLayoutItemEndTag and ends; the
// rectangle is in cells (columns and lines).
struct FieldLayoutItemValues {
  uint8_t flags = 0;
  uint16_t value1 = 0;
  int16_t field = 0;
  int16_t left = 0, top = 0, right = 0, bottom = 0;
  const uint8_t* label = nullptr;
  uint16_t labelLength = 0;  // at most kFieldItemLabelLimit
};
inline constexpr uint16_t kFieldItemLabelLimit =
    0xFFFF - format_blob::FieldLayoutItem::kLabelOffset;
void WriteFieldLayoutItem(BlobWriter* w, const FieldLayoutItemValues& item);

// Checks every item of a Format blob with the readers above: 0, or 34 for
// a damaged head, a damaged item, or no 'H' or no 'I'.
Status CheckClientFormatBlob(const uint8_t* blob, size_t length);

}  // namespace norvane
