/*
 * Turns the live objects of a designer window into the stored items of a format and writes them as
 * parts of a tagged blob. A build first collects the fonts, then numbers the objects, computes the
 * growth sets if some block grows, makes the items and last the appearance entries. Each step
 * leaves results in the objects that later steps read: font numbers in the style, the item number
 * in saveScratch and the place among the items in saveIndex. WriteItemBlock then puts out the
 * finished block without needing the editor.
 */
#include "Client/Program/Source/designer/FormatItemBlock.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "Client/Program/Source/designer/CanvasSelection.h"
#include "Client/Program/Source/designer/FormatEditor.h"
#include "Client/Program/Source/designer/GrowthDependencies.h"
#include "Client/Program/Source/designer/MergeBlockText.h"
#include "Client/Program/Source/designer/ObjectKinds.h"
#include "Client/Program/Source/formats/FontTable.h"
#include "Client/Program/Source/formats/FormatPicture.h"
#include "Client/Program/Source/services/text/StoredText.h"
#include "Engine/storage/shared/ByteOrder.h"
#include "Engine/storage/shared/FormatFileBlobItems.h"
#include "Engine/storage/shared/TaggedBlob.h"
#include "Platform/ui/GdiObjects.h"

namespace norvane::designer {

using namespace format_blob;

namespace {

constexpr uint8_t kAttributeShown = formats::kItemFieldShown;  // 0x04
constexpr uint8_t kAttributeControl = formats::kItemHasControl;
constexpr uint8_t kAttributeOneRow = formats::kItemOneLine;
constexpr uint8_t kAttributeSeveralRows = formats::kItemSeveralLines;
// A bit of the merge flag word, not of the attribute byte: it says that a height word follows the
// compiled text.
constexpr uint8_t kMergeHeightWordFlag = 0x40;
// The same value as the merge flag above, but a bit of a pushbutton's attribute byte, set when its
// picture is only the placeholder.
constexpr uint8_t kButtonPlaceholderAttribute = 0x40;
// The zero bytes an item reserves for its control; the control's own block is written separately,
// after the list of items.
constexpr size_t kSlotSize = FieldLayoutItem::kControlSlotSize;

// The stored form of count units of a wide text (count -1: to its end).
std::string storedText(const char16_t* wide, int64_t count) {
  if (wide == nullptr || count == 0) return {};
  if (count < 0) count = TextLengthOf(wide);
  // The first call, without a buffer, only asks for the size. If the second call converts a
  // different number of bytes, the result is empty and not a half-filled string.
  const int32_t size = WideToText(wide, count, nullptr, 0);
  std::string out(static_cast<size_t>(std::max(size, 0)), '\0');
  if (size > 0 && WideToText(wide, count, out.data(), size) != size) return {};
  return out;
}

// The objects in drawing order, the first linked first: the order of the
// items, so that a layout read into the editor and built again keeps its
// items where they were and the record shows them stacked as the canvas
// does.
std::vector<FEDObject*> drawingOrder(const FormatEditor* editor) {
  std::vector<FEDObject*> order;
  for (FEDObject* o = editor->objects; o != nullptr; o = o->next) order.push_back(o);
  // The editor's list starts with the most recently linked object, so the collected order is
  // reversed.
  return {order.rbegin(), order.rend()};
}

// Null and empty texts count as only spaces; a tab or a line break does not.
bool onlySpaces(const char16_t* text) {
  if (text == nullptr) return true;
  for (; *text != 0; ++text)
    if (*text != u' ') return false;
  return true;
}

// A picture holder can exist without a picture in it, so a non-null pointer alone is not enough.
bool holdsPicture(const FormatPicture* picture) {
  return picture != nullptr && (picture->packedDib() != nullptr || picture->bitmap() != 0);
}

// The bottom row is exclusive: top 3 and bottom 5 make two rows.
int32_t rows(const FEDObject* object) { return object->position.bottom - object->position.top; }
// The kind is tested first because the cast to FEDMerge is valid only for that kind.
bool growsAutomatically(const FEDObject* object) {
  return object->kind() == kKindMerge &&
         (static_cast<const FEDMerge*>(object)->mergeFlags & kMergeAutomaticHeight);
}

// Whether the object makes an item at all.
bool makesItem(const FEDObject* object) {
  switch (object->kind()) {
    case kKindText:
      return !onlySpaces(object->text);
    case kKindGraphic:
      return holdsPicture(static_cast<const FEDPictureObject*>(object)->picture);
    default:
      // A pushbutton without a picture still makes an item; pictureBlock gives it a placeholder.
      return true;
  }
}

// The item numbers an object takes.
int32_t numbersTaken(const FEDObject* object) {
  // These counts must agree with append: where it writes n + 1 into an item, the object has to
  // take two numbers here, or the next object would be given the same number.
  switch (object->kind()) {
    case kKindLine:
      return rows(object) > 1 ? 2 : 1;
    case kKindGraphic:
      return IsBackgroundGraphic(object) ? 2 : 1;
    case kKindMerge:
      return growsAutomatically(object) ? 2 : 1;
    default:
      return 1;
  }
}

// The field-control bit of a data object's options follows its control.
uint8_t markControl(FEDObject* object) {
  // Valid only for fields and merge blocks, the kinds append calls it for. It changes the object's
  // own options as well as returning them.
  auto* data = static_cast<FEDDataObject*>(object);
  if (data->fieldControl)
    data->options |= kAttributeControl;
  else
    data->options &= static_cast<uint8_t>(~kAttributeControl);
  return data->options;
}

// The stored block of a data object's control, kept as it was read, for
// the item of number (the block's first word names it).
void keepControlBlock(const FEDDataObject* data, int32_t number, formats::LayoutItemData* item) {
  // A block shorter than two bytes has no room for the first word that is overwritten below, so it
  // is left out.
  if (!data->fieldControl || data->controlBlock.size() < 2) return;
  item->hasControl = true;
  item->control = data->controlBlock;
  // Only the item's copy gets the number; the object's own block stays as it was read.
  putLe16(item->control.data(), static_cast<uint16_t>(number));
}

// Builds the bytes of one item. The fixed part starts as zeros and may be filled in any order with
// put16 and putRect; the variable parts must be appended in their stored order. finish comes last
// and takes the bytes away, so a writer serves for one item.
class ItemWriter {
 public:
  ItemWriter(uint8_t tag, uint8_t attribute, size_t fixed) : bytes_(fixed, 0) {
    bytes_[LayoutItem::kTagOffset] = tag;
    bytes_[LayoutItem::kFlagsOffset] = attribute;
  }
  // Keeps the low 16 bits, so a negative row of a heading is stored in two's complement: -3
  // becomes 0xFFFD. The caller must keep the offset within the bytes already there.
  void put16(size_t at, int32_t value) {
    putLe16(bytes_.data() + at, static_cast<uint16_t>(value));
  }
  void putRect(size_t at, const CellRect& r) {
    put16(at, r.left);
    put16(at + 2, r.top);
    put16(at + 4, r.right);
    put16(at + 6, r.bottom);
  }
  void append(const void* data, size_t size) {
    const auto* p = static_cast<const uint8_t*>(data);
    bytes_.insert(bytes_.end(), p, p + size);
  }
  void append(const std::string& text) { append(text.data(), text.size()); }
  void appendZeros(size_t count) { bytes_.insert(bytes_.end(), count, 0); }
  // The item rounded to an even length with its length stored; false when
  // that passes the 16-bit length.
  bool finish(std::vector<uint8_t>* out) {
    // The padding is added before the length is tested and stored, so the stored length includes
    // it: 13 bytes become 14.
    if (bytes_.size() % 2 != 0) bytes_.push_back(0);
    if (bytes_.size() > kMostItemBytes) return false;
    put16(LayoutItem::kLengthOffset, static_cast<int32_t>(bytes_.size()));
    *out = std::move(bytes_);
    return true;
  }

 private:
  std::vector<uint8_t> bytes_;
};

// The picture block of a picture object's item: its own picture, or for a
// pushbutton without one a 1 x 1 placeholder in a copy of its holder.
// False when it cannot be made.
bool pictureBlock(const FEDPictureObject* object, bool* placeholder,
                  formats::AttachedPicture* out) {
  FormatPicture* copy = nullptr;
  *placeholder = false;
  // An object without a picture holder ends in false here, since even the placeholder needs a
  // holder to copy.
  if (object->picture != nullptr) copy = FormatPicture::copy(*object->picture);
  if (copy == nullptr) return false;
  if (!holdsPicture(copy)) {
    // A row of a monochrome bitmap is padded to 16 bits, so a single pixel needs two bytes.
    const uint8_t bits[2] = {};
    const GdiHandle bitmap = CreateBitmap(1, 1, 1, 1, bits, sizeof bits);
    if (bitmap == 0) {
      FormatPicture::release(copy);
      return false;
    }
    // The placeholder goes into the copy only, so the pushbutton in the editor remains without a
    // picture.
    copy->setBitmap(bitmap);
    *placeholder = true;
  }
  (void)copy->makeStoredData();
  // Called without a buffer, writeBlock only gives the length. A result shorter than the block's
  // head counts as failure, so the tag is not read from too few bytes.
  const size_t length = copy->writeBlock(nullptr);
  bool made = length >= blob_item::kHeadSize;
  if (made) {
    std::vector<uint8_t> whole(length, 0);
    copy->writeBlock(whole.data());
    out->tag = whole[blob_item::kTagOffset];
    // Tag and body are kept apart without the head, as WriteBytesItem takes them in
    // WriteItemBlock.
    out->body.assign(whole.begin() + blob_item::kHeadSize, whole.end());
  }
  FormatPicture::release(copy);
  return made;
}

// Works in two passes: number() hands out all item numbers, then build() makes the items. The
// growth sets have to be computed between the two, because they need the numbers and build()
// stores the sets.
class ItemBuilder {
 public:
  explicit ItemBuilder(FormatEditor* editor) : editor_(editor) {}

  // Hands out the item numbers: saveScratch and saveIndex the object's
  // first number (-1 for none), the growing blocks their numbers.
  void number() {
    total_ = 0;
    growing_.clear();
    producers_.clear();
    for (FEDObject* o : drawingOrder(editor_)) {
      // An object that is not live is passed over and keeps its old saveIndex, so readers of that
      // field must test isLive() first.
      if (!o->isLive()) continue;
      // Set for an object without an item too; there it is the number the next item will take, and
      // only saveIndex tells the two cases apart.
      o->saveScratch = total_;
      if (!makesItem(o)) {
        o->saveIndex = -1;
        continue;
      }
      o->saveIndex = total_;
      producers_.push_back(o);
      if (growsAutomatically(o)) growing_.push_back(o);
      // A text, a line of three rows and a field get the numbers 0, 1 and 3, and the total is 4,
      // because the line also takes 2.
      total_ += numbersTaken(o);
    }
  }
  int32_t itemCount() const { return total_; }
  int32_t growingCount() const { return static_cast<int32_t>(growing_.size()); }

  // The items of the objects number() found; saveIndex becomes each
  // object's place among them.
  Status build(FormatItemBlock* block, FEDObject** failed) {
    buttons_ = 0;
    int32_t made = 0;
    for (FEDObject* o : producers_) {
      formats::LayoutItemData item;
      const Status s = append(o, &item);
      if (s != kStatusOk) {
        *failed = o;
        // Items made so far stay in the block, so the caller must drop it on failure.
        return s;
      }
      block->items.push_back(std::move(item));
      // From here saveIndex is the place in the list and no longer the item number: after a line
      // that took two numbers, a field with number 3 can stand at place 2. saveScratch keeps the
      // number for the growth item.
      o->saveIndex = made++;
    }
    if ((editor_->flags & kEditorExtraTextUsable) && (editor_->flags & kEditorShowsExtraText)) {
      // The extra text has no object behind it, so its item has no caption and its ordinal and
      // field words stay 0. It comes after the objects' items, which keeps their places unchanged,
      // and itemCount does not include it.
      ItemWriter w(kFieldItemTag, kAttributeShown | kAttributeSeveralRows,
                   FieldLayoutItem::kLabelOffset);
      w.putRect(FieldLayoutItem::kLeftOffset, {0, 0, 80, 1});
      block->items.emplace_back();
      w.finish(&block->items.back().bytes);
    }
    if (!growing_.empty()) {
      formats::LayoutItemData growth;
      if (!growthItem(&growth.bytes)) return kStatusOutOfMemory;
      // Taken before the item is added, so it is the growth item's own place, after the extra text
      // if there is one.
      block->growthItem = static_cast<int>(block->items.size());
      block->items.push_back(std::move(growth));
    }
    block->itemCount = total_;
    block->growingCount = growingCount();
    return kStatusOk;
  }

 private:
  Status append(FEDObject* o, formats::LayoutItemData* item) {
    std::vector<uint8_t>* out = &item->bytes;
    // The item number comes from saveScratch, because build() replaces saveIndex with the place.
    const int32_t n = o->saveScratch;
    const CellRect& r = o->position;
    switch (o->kind()) {
      case kKindText: {
        const std::string text = storedText(o->text, -1);
        ItemWriter w(kTextItemTag, o->options, TextLayoutItem::kFixedLength);
        w.put16(LayoutItem::kOrdinalOffset, n);
        int32_t anchor = 0;
        // Of the rectangle's columns only one is stored, the one the text is aligned on. With left
        // 2 and right 7 that is 2, (2 + 7) / 2 = 4, or 7.
        switch (o->options & kAlignmentMask) {
          case 0:
            anchor = r.left;
            break;
          case 1:
            anchor = (r.left + r.right) / 2;
            break;
          case 2:
            anchor = r.right;
            break;
          default:
            break;
        }
        w.put16(TextLayoutItem::kXOffset, anchor);
        w.put16(TextLayoutItem::kYOffset, r.top);
        // The size of the text alone, without the byte that finish may add to reach an even
        // length.
        w.put16(TextLayoutItem::kTextValueOffset, static_cast<int32_t>(text.size()));
        w.append(text);
        return w.finish(out) ? kStatusOk : kStatusItemTooLong;
      }
      case kKindLine: {
        ItemWriter w(kLineItemTag, o->options, LineLayoutItem::kLength);
        w.put16(LayoutItem::kOrdinalOffset, n);
        // A line of more than one row names its second number here, a line of one row its only
        // number again.
        w.put16(LayoutItem::kFieldOffset, rows(o) > 1 ? n + 1 : n);
        w.putRect(FieldLayoutItem::kLeftOffset, r);
        return w.finish(out) ? kStatusOk : kStatusItemTooLong;
      }
      case kKindField: {
        // Must come before the attribute is formed, since the control bit decides below whether a
        // slot is reserved.
        const uint8_t options = markControl(o);
        // The mask clears 0x08 and 0x20 of the options; the row bit is then chosen from the height
        // of the rectangle.
        const uint8_t attribute = (options & 0xD7) | kAttributeShown |
                                  (rows(o) == 1 ? kAttributeOneRow : kAttributeSeveralRows);
        const std::string caption = storedText(o->text, -1);
        ItemWriter w(kFieldItemTag, attribute, FieldLayoutItem::kLabelOffset);
        w.put16(LayoutItem::kOrdinalOffset, n);
        w.put16(LayoutItem::kFieldOffset, o->identifier);
        w.putRect(FieldLayoutItem::kLeftOffset, r);
        w.put16(FieldLayoutItem::kLabelLengthOffset, static_cast<int32_t>(caption.size()));
        // The slot has to precede the caption and is not counted in the caption's length.
        if (attribute & kAttributeControl) w.appendZeros(kSlotSize);
        w.append(caption);
        // The control is named by the field's identifier, as the item's field word is, and not by
        // the item number n.
        keepControlBlock(static_cast<FEDDataObject*>(o), o->identifier, item);
        return w.finish(out) ? kStatusOk : kStatusItemTooLong;
      }
      case kKindGraphic: {
        auto* graphic = static_cast<FEDGraphic*>(o);
        bool placeholder = false;
        if (!pictureBlock(graphic, &placeholder, &item->picture)) return kStatusOutOfMemory;
        item->hasPicture = true;
        // The shown bit is not taken from the object: it is cleared and then set only if the block
        // really made carries the picture tag.
        uint8_t attribute = graphic->options & static_cast<uint8_t>(~kPictureShown);
        if (item->picture.tag == kPictureTag) attribute |= kPictureShown;
        ItemWriter w(kBitmapItemTag, attribute, BitmapLayoutItem::kLength);
        w.put16(LayoutItem::kOrdinalOffset, n);
        w.put16(LayoutItem::kFieldOffset, graphic->isBackground() ? n + 1 : n);
        w.putRect(BitmapLayoutItem::kLeftOffset, r);
        w.put16(BitmapLayoutItem::kPictureWidthOffset, graphic->pictureWidth);
        w.put16(BitmapLayoutItem::kPictureHeightOffset, graphic->pictureHeight);
        return w.finish(out) ? kStatusOk : kStatusItemTooLong;
      }
      case kKindMerge:
        return appendMerge(static_cast<FEDMerge*>(o), item);
      case kKindButton: {
        auto* button = static_cast<FEDButton*>(o);
        bool placeholder = false;
        if (!pictureBlock(button, &placeholder, &item->picture)) return kStatusOutOfMemory;
        item->hasPicture = true;
        uint8_t attribute = button->options;
        int32_t width = button->pictureWidth;
        int32_t height = button->pictureHeight;
        if (placeholder) {
          // The mask clears 0x04, 0x40 and 0x80 before the placeholder bit is set; the size below
          // matches the bitmap of one pixel.
          attribute = (attribute & 0x3B) | kButtonPlaceholderAttribute;
          width = height = 1;
        } else if (item->picture.tag == kPictureTag) {
          attribute |= kPictureShown;
        } else {
          attribute &= static_cast<uint8_t>(~kPictureShown);
        }
        const std::string caption = storedText(button->text2, -1);
        // A negative length, meaning no command list, is stored as a single zero byte. Otherwise
        // one unit more than the length is converted, to take in the unit that follows the
        // commands.
        const int commands = button->textLength(button->text);
        const std::string list =
            commands < 0 ? std::string(1, '\0') : storedText(button->text, commands + 1);
        ItemWriter w(kPictureItemTag, attribute, PictureLayoutItem::kFixedLength);
        w.put16(LayoutItem::kOrdinalOffset, n);
        // Pushbuttons are also counted among themselves, from 0 in drawing order; build() resets
        // the counter.
        w.put16(LayoutItem::kFieldOffset, buttons_++);
        w.putRect(PictureLayoutItem::kLeftOffset, r);
        w.put16(PictureLayoutItem::kValue5Offset, width);
        w.put16(PictureLayoutItem::kValue6Offset, height);
        const size_t strings = caption.size() + 1 + list.size();
        // Tested before the sum is stored, because put16 would silently cut a larger value to 16
        // bits.
        if (strings > kMostItemBytes) return kStatusItemTooLong;
        w.put16(PictureLayoutItem::kPictureValueOffset, static_cast<int32_t>(strings));
        w.append(caption);
        w.appendZeros(1);
        w.append(list);
        return w.finish(out) ? kStatusOk : kStatusItemTooLong;
      }
      default:
        return kStatusOk;
    }
  }

  Status appendMerge(FEDMerge* block, formats::LayoutItemData* item) {
    std::vector<uint8_t>* out = &item->bytes;
    const int32_t n = block->saveScratch;
    const CellRect& r = block->position;
    const bool grows = growsAutomatically(block);
    const uint8_t options = markControl(block);
    uint8_t attribute = (options & 0xDF) | kAttributeShown;
    // A growing block is not marked here even when it is drawn one row high, since its height is
    // not fixed.
    if (!grows && rows(block) == 1) attribute |= kAttributeOneRow;
    if (options & 0x10) attribute |= kAttributeSeveralRows;
    std::vector<uint8_t> text;
    if (CompileObjectText(editor_, block->text != nullptr ? block->text : u"", &text) < 0)
      return kStatusItemTooLong;
    // One condition decides both the flag and the word after the text. The flag is cleared
    // otherwise, so a bit left over from an earlier state cannot announce a word that is not
    // there.
    const bool heightWord = grows && block->hasOwnStyle();
    uint16_t mergeFlags = static_cast<uint16_t>(block->mergeFlags);
    mergeFlags = heightWord ? mergeFlags | kMergeHeightWordFlag
                            : mergeFlags & static_cast<uint16_t>(~kMergeHeightWordFlag);
    ItemWriter w(kMergeItemTag, attribute, MergeLayoutItem::kFixedLength);
    w.put16(LayoutItem::kOrdinalOffset, n);
    w.put16(LayoutItem::kFieldOffset, block->identifier);
    w.put16(FieldLayoutItem::kLeftOffset, r.left);
    w.put16(FieldLayoutItem::kTopOffset, r.top);
    // The right-hand word of the rectangle holds workValue; the real right edge is stored in the
    // second settings word.
    w.put16(FieldLayoutItem::kRightOffset, block->workValue);
    w.put16(FieldLayoutItem::kBottomOffset, r.bottom);
    // A growing block names its second number here, the one numbersTaken reserved for it.
    w.put16(MergeLayoutItem::kSettingsOffset, grows ? n + 1 : n);
    w.put16(MergeLayoutItem::kSettingsOffset + 2, r.right);
    w.put16(MergeLayoutItem::kMergeFlagsOffset, mergeFlags);
    if (attribute & kAttributeControl) w.appendZeros(kSlotSize);
    w.append(text.data(), text.size());
    if (heightWord) {
      // The height is the count of rows the block occupies according to GetOccupiedCells, which
      // need not be the rows of its rectangle. The word must be the last thing appended, behind
      // the compiled text.
      const CellRect occupied = GetOccupiedCells(editor_, block);
      uint8_t word[2];
      putLe16(word, static_cast<uint16_t>(occupied.bottom - occupied.top));
      w.append(word, sizeof word);
    }
    keepControlBlock(block, block->identifier, item);
    return w.finish(out) ? kStatusOk : kStatusItemTooLong;
  }

  // The '>' item: N, m, the bytes of one set, the growing blocks' first
  // numbers, then the editor's set and each block's.
  bool growthItem(std::vector<uint8_t>* out) {
    const int32_t n = total_;
    // Room for n + 1 bits: 7 items need one byte, 8 items need two.
    const size_t setBytes = static_cast<size_t>(n / 8 + 1);
    const size_t m = growing_.size();
    // With 10 items and two growing blocks a set takes 2 bytes, so the item has 2 x 2 bytes of
    // numbers and 3 x 2 bytes of sets beyond the fixed part.
    const size_t length = GrowthLayoutItem::kFixedLength + 2 * m + (m + 1) * setBytes;
    if (length > kMostItemBytes) return false;
    // A set shorter than setBytes would be read past its end below, so the item is refused; the
    // same holds for each block's pushSet.
    if (editor_->growthMatrix.size() < setBytes) return false;
    ItemWriter w(kGrowthItemTag, 0, GrowthLayoutItem::kFixedLength + 2 * m);
    w.put16(LayoutItem::kOrdinalOffset, n);
    w.put16(LayoutItem::kFieldOffset, static_cast<int32_t>(m));
    w.put16(GrowthLayoutItem::kRowBytesOffset, static_cast<int32_t>(setBytes));
    for (size_t k = 0; k < m; ++k)
      w.put16(GrowthLayoutItem::kPositionsOffset + 2 * k, growing_[k]->saveScratch);
    w.append(editor_->growthMatrix.data(), setBytes);
    for (FEDObject* o : growing_) {
      const std::vector<uint8_t>& set = static_cast<FEDMerge*>(o)->pushSet;
      if (set.size() < setBytes) return false;
      w.append(set.data(), setBytes);
    }
    return w.finish(out);
  }

  FormatEditor* editor_;
  int32_t total_ = 0;    // N
  int32_t buttons_ = 0;  // the next pushbutton's number
  std::vector<FEDObject*> producers_;
  std::vector<FEDObject*> growing_;
};

}  // namespace

// Because the block releases its font table itself, a build that returns early needs no clean-up
// of its own.
FormatItemBlock::~FormatItemBlock() { FontTable::release(fonts); }

// The items stand back to back in one tagged part closed by an end tag. Pictures and controls
// follow in the order of the items, a picture before a control of the same item, then the fonts
// and the appearance entries if there are any.
void WriteItemBlock(BlobWriter* w, const FormatItemBlock& block) {
  const size_t start = w->beginItem(kLayoutItemsTag);
  for (const auto& item : block.items) w->putBytes(item.bytes.data(), item.bytes.size());
  w->put8(kLayoutItemEndTag);
  w->endItem(start);
  for (const auto& item : block.items) {
    if (item.hasPicture)
      WriteBytesItem(w, item.picture.tag, item.picture.body.data(), item.picture.body.size());
    if (item.hasControl)
      WriteBytesItem(w, kFieldControlTag, item.control.data(), item.control.size());
  }
  if (block.fonts != nullptr) {
    const size_t table = w->beginItem(kFontTableTag);
    for (int k = 0; k < block.fonts->size(); ++k) {
      w->put16(block.fonts->entry(k).useCount);
      // The font record is written as it lies in memory, so the layout of StoredFont is itself the
      // stored format and must not change.
      w->putBytes(reinterpret_cast<const uint8_t*>(&block.fonts->entry(k).font),
                  sizeof(StoredFont));
    }
    w->endItem(table);
  }
  if (!block.appearance.empty())
    WriteBytesItem(w, kItemAppearanceTag, block.appearance.data(), block.appearance.size());
}

// Numbers the fonts of styled objects and leaves each number in the object's style, where
// BuildItemAppearanceBlock reads it. The caller releases the table. Null means that no table could
// be made or that no font was found.
FontTable* CollectObjectFonts(FormatEditor* editor) {
  FontTable* table = FontTable::create();
  if (table == nullptr) return nullptr;
  for (FEDObject* o : drawingOrder(editor)) {
    if (!o->isLive() || !o->hasOwnStyle() || o->kind() == kKindLine) continue;
    // Limits the count to 0 to 3, so a damaged one cannot lead the loop past the style's three
    // fonts.
    const int count = std::clamp<int>(o->style.fontCount, 0, 3);
    for (int i = 0; i < count; ++i) {
      const int entry = table->add(o->style.font[i]);
      if (entry < 0) break;
      o->style.fontNumbers[i] = static_cast<int16_t>(entry);
    }
  }
  // An empty table becomes null, so that WriteItemBlock leaves the font part out.
  if (table->size() == 0) {
    FontTable::release(table);
    return nullptr;
  }
  return table;
}

// Runs after the items are built and the fonts collected, since each entry stores the object's
// place among the items and its font numbers. Lines with a style of their own get an entry too,
// though they add no fonts.
std::vector<uint8_t> BuildItemAppearanceBlock(const FormatEditor* editor) {
  std::vector<uint8_t> block;
  for (const FEDObject* o : drawingOrder(editor)) {
    if (!o->isLive() || o->saveIndex < 0 || !o->hasOwnStyle()) continue;
    const size_t n = static_cast<size_t>(std::clamp<int>(o->style.fontCount, 0, 3));
    const size_t length = ItemAppearanceEntry::kHeadSize + ItemAppearanceEntry::kBytesPerStyle * n;
    std::vector<uint8_t> entry(length, 0);
    uint8_t* p = entry.data();
    // A graphic's or pushbutton's entry carries its item's tag too: a 0
    // there would end the list for a reader, taking every later entry away.
    static constexpr uint8_t kTags[] = {0,
                                        kTextItemTag,
                                        kLineItemTag,
                                        kFieldItemTag,
                                        kBitmapItemTag,
                                        kMergeItemTag,
                                        kPictureItemTag,
                                        0};
    // The table is indexed by the object's kind, so its order must follow the numbers of the
    // kinds.
    p[ItemAppearanceEntry::kKindOffset] = kTags[o->kind()];
    putLe16(p + ItemAppearanceEntry::kItemIndexOffset, static_cast<uint16_t>(o->saveIndex));
    putLe16(p + ItemAppearanceEntry::kLengthOffset, static_cast<uint16_t>(length));
    putLe16(p + ItemAppearanceEntry::kLineWidthOffset, static_cast<uint16_t>(o->style.flagsWord));
    putLe16(p + ItemAppearanceEntry::kStylesSizeOffset, static_cast<uint16_t>(10 * n));
    uint8_t* data = p + ItemAppearanceEntry::kStylesOffset;
    // The values are stored as three arrays, not style by style. With two styles the font numbers
    // lie at 0 and 2, the colours at 4 and 8 and the backgrounds at 12 and 16, 20 bytes in all.
    for (size_t i = 0; i < n; ++i) {
      putLe16(data + 2 * i, static_cast<uint16_t>(o->style.fontNumbers[i]));
      putLe32(data + 2 * n + 4 * i, o->style.colour[i]);
      putLe32(data + 6 * n + 4 * i, o->style.background[i]);
    }
    block.insert(block.end(), entry.begin(), entry.end());
  }
  // The closing zeros are added only after at least one entry, so a block without entries stays
  // empty and is not written at all.
  if (!block.empty()) block.insert(block.end(), kItemAppearanceEndSize, 0);
  return block;
}

Status BuildFormatItemBlock(FormatEditor* editor, FormatItemBlock* block, FEDObject** failed) {
  *failed = nullptr;
  // Everything is built in a local block, so the caller's block is unchanged on failure. The
  // numbers left in the editor's objects are changed in either case.
  FormatItemBlock made;
  made.fonts = CollectObjectFonts(editor);
  ItemBuilder builder(editor);
  builder.number();
  // Needs the numbers just handed out and their count, and is skipped when no block grows, as no
  // growth item is made then.
  if (builder.growingCount() > 0 && !ComputeGrowthDependencies(editor, builder.itemCount()))
    return kStatusOutOfMemory;
  if (const Status s = builder.build(&made, failed); s != kStatusOk) return s;
  made.appearance = BuildItemAppearanceBlock(editor);
  block->items = std::move(made.items);
  block->itemCount = made.itemCount;
  block->growingCount = made.growingCount;
  block->growthItem = made.growthItem;
  FontTable::release(block->fonts);
  block->fonts = made.fonts;
  // The table now belongs to the caller's block; without this the local block's destructor would
  // release it a second time.
  made.fonts = nullptr;
  block->appearance = std::move(made.appearance);
  return kStatusOk;
}

}  // namespace norvane::designer
