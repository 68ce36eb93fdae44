/*
 * Gives typed access to the stored items of a layout. LayoutItemData decodes words straight from
 * an item's bytes, and MakeFormatItem() picks a class by the item's tag. The object made this way
 * goes on reading through the data and the format it was given, so both must outlive it. A
 * FieldItem decodes its label once, when it is built.
 */
#include "Client/Program/Source/formats/FormatItems.h"

#include "Client/Program/Source/formats/Format.h"
#include "Client/Program/Source/formats/FormatFile.h"
#include "Client/Program/Source/services/text/AnsiText.h"
#include "Client/Program/Source/services/text/StoredText.h"
#include "Engine/storage/shared/ByteOrder.h"
#include "Engine/storage/shared/FormatBlobItems.h"

namespace norvane::formats {

using namespace format_blob;

namespace {

int16_t signed16(const uint8_t* p) { return static_cast<int16_t>(getLe16(p)); }

constexpr size_t kUtf8MarkLength = 3;

}  // namespace

uint16_t LayoutItemData::value1() const {
  return getLe16(bytes.data() + LayoutItem::kOrdinalOffset);
}

// A text item answers -1 without its bytes being looked at. For the others the word is signed, so
// a stored 0xFFFF is -1 as well.
int LayoutItemData::fieldWord() const {
  if (tag() == kTextItemTag) return -1;
  return signed16(bytes.data() + LayoutItem::kFieldOffset);
}

// Reads eight bytes as four signed words without a length check, so the item must be of a kind
// that stores a rectangle.
ItemRectangle LayoutItemData::storedRectangle() const {
  const uint8_t* p = bytes.data() + FieldLayoutItem::kLeftOffset;
  return {signed16(p), signed16(p + 2), signed16(p + 4), signed16(p + 6)};
}

FieldItem::FieldItem(const Format* format, const LayoutItemData* item, int index)
    : FormatItem(format, item, index) {
  StoredItemTail tail;
  (void)CheckStoredLayoutItem(item->bytes.data(), item->bytes.size(), &tail);
  const auto* label = reinterpret_cast<const char*>(item->bytes.data() + tail.offset);
  const std::string_view stored(label, tail.length);
  wide_ = TextToWide(label, static_cast<int64_t>(tail.length), nullptr);
  // Marked text is UTF-8 after its three mark bytes, and the ANSI form is derived from it.
  // Unmarked text is taken as ANSI, and the UTF-8 form is derived instead.
  if (IsMarkedUtf8(label, static_cast<int64_t>(tail.length))) {
    utf8_ = stored.substr(kUtf8MarkLength);
    ansi_ = Utf8ToAnsiText(utf8_);
  } else {
    ansi_ = stored;
    utf8_ = AnsiToUtf8Text(ansi_);
  }
}

int FieldItem::fieldNumber() const {
  return item_->flags() & kItemFieldShown ? item_->fieldWord() : -1;
}

bool FieldItem::isKeyField() const {
  const FormatFile* file = format_->formatFile();
  if (!file) return false;
  const int field = item_->fieldWord();
  if (field == file->keyField()) return true;
  // Field 0 counts as a key only through the comparison above. Other fields need both bits, so a
  // marked field that is not defined does not count.
  return field > 0 && field < file->getFieldCount() &&
         (file->attributes(field) & (kFieldKey | kFieldDefined)) == (kFieldKey | kFieldDefined);
}

std::unique_ptr<FormatItem> MakeFormatItem(const Format* format, const LayoutItemData* item,
                                           int index) {
  switch (item->tag()) {
    case kFieldItemTag:
      return std::make_unique<FieldItem>(format, item, index);
    case kMergeItemTag:
      return std::make_unique<MergeItem>(format, item, index);
    case kLineItemTag:
      return std::make_unique<LineItem>(format, item, index);
    case kTextItemTag:
      return std::make_unique<TextItem>(format, item, index);
    case kBitmapItemTag:
      return std::make_unique<BitmapItem>(format, item, index);
    case kPictureItemTag:
      return std::make_unique<PictureItem>(format, item, index);
    // An unknown tag still gives a plain item, so the result is not null.
    default:
      return std::make_unique<FormatItem>(format, item, index);
  }
}

}  // namespace norvane::formats
