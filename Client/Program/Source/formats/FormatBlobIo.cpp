// Reading a Format blob into a Format and writing it back.

#include <algorithm>
#include <cstring>
#include <utility>

#include "Client/Program/Source/formats/BlobMemory.h"
#include "Client/Program/Source/formats/Format.h"
#include "Client/Program/Source/formats/FormatFile.h"
#include "Client/Program/Source/services/diagnostics/TraceLog.h"
#include "Engine/storage/shared/ByteOrder.h"
#include "Engine/storage/shared/FormatFileBlobItems.h"

namespace norvane::formats {

using namespace format_blob;

namespace {

// Both kinds count alike when pictures are handed out: the reader gives a picture block of either
// tag to whichever of these items comes next without one.
bool isBitmapOrPicture(const LayoutItemData& item) {
  return item.tag() == kBitmapItemTag || item.tag() == kPictureItemTag;
}

// The item as kept: control and picture slots cleared (what a writer had
// there means nothing here), and the line bits of a field item set from
// its height.
LayoutItemData keptItem(const uint8_t* bytes, size_t length) {
  LayoutItemData item;
  item.bytes.assign(bytes, bytes + length);
  uint8_t* p = item.bytes.data();
  const uint8_t tag = item.tag();
  // The slot is present only when the flag is set, and it lies at a different offset in field and
  // merge items. Only the slot is zeroed; the item keeps its length, so the offsets behind it
  // still hold.
  if ((tag == kFieldItemTag || tag == kMergeItemTag) && (item.flags() & kControlSlotFlag)) {
    const size_t slot =
        tag == kFieldItemTag ? FieldLayoutItem::kLabelOffset : MergeLayoutItem::kFixedLength;
    std::memset(p + slot, 0, FieldLayoutItem::kControlSlotSize);
  }
  if (tag == kBitmapItemTag) putLe16(p + BitmapLayoutItem::kPictureSlotOffset, 0);
  if (tag == kPictureItemTag) putLe16(p + PictureLayoutItem::kPictureSlotOffset, 0);
  if (tag == kFieldItemTag) {
    const ItemRectangle r = item.storedRectangle();
    // The stored line bits are not relied on. An item with top 3 and bottom 4 is one line high and
    // gets kItemOneLine; with bottom 5 it gets kItemSeveralLines. Field 0 gets kItemSeveralLines
    // whatever its height.
    uint8_t flags = item.flags() & ~kItemSeveralLines;
    flags |= item.fieldWord() != 0 && r.bottom == r.top + 1 ? kItemOneLine : kItemSeveralLines;
    item.setFlags(flags);
  }
  return item;
}

// Finds the item a control block belongs to: field items are searched before merge items, and an
// item that already has a control is passed over. Two blocks for one field therefore go to its
// first and second flagged items in stored order. Null when no item is left to take it.
LayoutItemData* controlTarget(std::vector<LayoutItemData>& items, int field) {
  for (uint8_t tag : {kFieldItemTag, kMergeItemTag})
    for (LayoutItemData& item : items)
      if (item.tag() == tag && item.fieldWord() == field && (item.flags() & kControlSlotFlag) &&
          !item.hasControl)
        return &item;
  return nullptr;
}

}  // namespace

// Items are taken in blob order, and pictures and controls attach to layout items already read, so
// the item list has to come before them. What depends on several items, such as the item objects,
// the tab order and the keyboard and toolbar sets, waits until the walk is over.
Status ReadFormatBlob(Format* format, const uint8_t* blob, size_t length) {
  Format& f = *format;
  // Every item is checked first, so that a damaged blob leaves no half-read
  // layout behind.
  if (const Status s = CheckClientFormatBlob(blob, length); s != kStatusOk) {
    TraceLog(1, 0, "Reading format returned error code %d", s);
    return s;
  }
  bool haveTabOrder = false;
  std::vector<uint16_t> storedTabOrder;
  // The check above has already covered the whole blob, so the statuses of the readers called in
  // the loop are dropped on purpose.
  BlobItemWalk walk(blob, length, kStatusDamagedFormat);
  BlobItem item;
  while (walk.next(&item)) {
    switch (item.tag) {
      case kLayoutHeaderTag:
        ReadClientLayoutHeaderItem(item, &f.header_);
        break;
      case kLayoutItemsTag: {
        std::vector<LayoutItemRef> refs;
        (void)ReadStoredLayoutItems(item, &refs);
        f.items_.clear();
        // An index is kept because items_ may move its elements while it grows. A '>' item stored
        // third gives 2; without one the value stays -1 and the layout is no list layout.
        f.growthItem_ = -1;
        for (const LayoutItemRef& ref : refs) {
          f.items_.push_back(keptItem(item.body() + ref.offset, ref.length));
          if (ref.tag == kGrowthItemTag) f.growthItem_ = static_cast<int>(f.items_.size() - 1);
        }
        break;
      }
      case kFontSetTag:
        f.hasFontSet_ = ReadFontSetDescription(item.body(), kFontSetDescriptionSize, &f.fontSet_);
        break;
      case kOldBitmapTag:
      case kPictureTag: {
        // A picture block names no item, so order alone pairs them: with a bitmap item, a field
        // item and a picture item, the first block goes to the bitmap item and the second to the
        // picture item. A block too many is ignored.
        const auto target = std::find_if(f.items_.begin(), f.items_.end(), [](const auto& i) {
          return isBitmapOrPicture(i) && !i.hasPicture;
        });
        if (target == f.items_.end()) break;
        target->hasPicture = true;
        target->picture = {item.tag,
                           std::vector<uint8_t>(item.body(), item.body() + item.bodyLength())};
        const uint8_t flags = target->flags();
        // The shown bit follows the kind of block that arrived, whatever the item's stored flags
        // said.
        target->setFlags(item.tag == kPictureTag ? flags | kPictureShown : flags & ~kPictureShown);
        break;
      }
      case kFieldControlTag: {
        FieldControlItemRef control;
        (void)ReadFieldControlItem(item, &control);
        if (LayoutItemData* target = controlTarget(f.items_, control.field)) {
          target->hasControl = true;
          target->control.assign(item.body(), item.body() + item.bodyLength());
        }
        break;
      }
      case kFontTableTag: {
        std::vector<FontTableEntryRef> refs;
        ReadFontTableItem(item, &refs);
        std::vector<FontTableEntry> entries(refs.size());
        for (size_t k = 0; k < refs.size(); ++k) {
          entries[k].useCount = refs[k].useCount;
          std::memcpy(&entries[k].font, refs[k].storedFont, sizeof(StoredFont));
        }
        // The new table is made before the old one is released, so fontTable_ still points to a
        // valid table when memory runs out.
        FontTable* table = FontTable::fromEntries(entries.data(), static_cast<int>(entries.size()));
        if (!table) return kStatusOutOfMemory;
        FontTable::release(f.fontTable_);
        f.fontTable_ = table;
        break;
      }
      case kItemAppearanceTag: {
        std::vector<ItemAppearanceRef> entries;
        (void)ReadItemAppearanceItem(item, &entries);
        // Bytes behind the last entry are dropped and a zeroed end mark takes their place. With
        // the last entry at offset 30 and 12 bytes long, 42 bytes are kept and appearance_ becomes
        // 52 long; without entries it is the 10-byte mark alone.
        const size_t used =
            entries.empty()
                ? 0
                : static_cast<size_t>(entries.back().entry - item.body()) + entries.back().length;
        f.appearance_.assign(item.body(), item.body() + used);
        f.appearance_.insert(f.appearance_.end(), kItemAppearanceEndSize, 0);
        f.appearanceEntries_.clear();
        // The copy starts at the body's first byte, so an offset in the body is also valid in
        // appearance_. Offsets are stored because the blob's memory is not the layout's.
        for (const ItemAppearanceRef& entry : entries)
          f.appearanceEntries_.push_back({entry.itemIndex,
                                          static_cast<size_t>(entry.entry - item.body()),
                                          entry.length, entry.styleCount});
        f.hasAppearance_ = true;
        break;
      }
      case kKeyboardTag:
        f.keyboard_.assign(item.body(), item.body() + item.bodyLength());
        break;
      case kCustomisationTag: {
        CustomisationRef list;
        (void)ReadCustomisationItem(item, &list);
        // The sub-tag chooses one of the four lists; a sub-tag without a slot is skipped.
        if (const int slot = CustomisationSlot(list.subTag); slot >= 0)
          f.customisation_[slot].assign(list.list, list.list + list.length);
        break;
      }
      case kTabOrderTag:
        // Only the first tab order of a blob counts.
        if (!haveTabOrder) (void)ReadFieldNumberItem(item, &storedTabOrder);
        haveTabOrder = true;
        break;
      case kGenerationTag:
        (void)ReadGenerationItem(item, &f.generation_);
        break;
      default:
        break;
    }
  }
  if (!f.hasFontSet_) f.fontSet_ = DefaultFontSetDescription();
  // A set made from the description read before is made again when asked.
  FontSet::release(f.fontSetObject_);
  f.fontSetObject_ = nullptr;
  if (const Status s = f.buildItems(); s != kStatusOk) {
    TraceLog(1, 0, "Reading format returned error code %d", s);
    return s;
  }
  if (haveTabOrder) {
    // The order as read is kept beside the placed one, because markShownFields places it again
    // whenever the shown fields change. Placing needs the fields shown, so it follows buildItems.
    f.storedTabOrder_ = std::move(storedTabOrder);
    f.applyTabOrder();
  }
  f.keyboardMap_.load(kLayoutKeyboardMap, f.file_ ? f.file_->keyboardMap() : nullptr, f.keyboard_);
  // The sets receive the address of customisation_ and keep it current, so the lists must be
  // filled before this call.
  f.toolbarSets_.load(kLayoutToolbarLevel, f.file_ ? &f.file_->toolbarSets() : nullptr,
                      &f.customisation_);
  return kStatusOk;
}

size_t WriteFormatBlob(const Format& f, uint8_t* out, size_t capacity) {
  BlobWriter writer = out ? BlobWriter(out, capacity) : BlobWriter();
  BlobWriter* w = &writer;
  // The flags are masked in a copy, leaving the layout's own untouched: 0x001D is stored as
  // 0x0004, without the edit lock and preview bits.
  ClientLayoutHeaderRef header = f.header_;
  header.layoutFlags &= static_cast<uint16_t>(~kLayoutFlagsNotStored);
  WriteClientLayoutHeaderItem(w, header);
  // The item list is written even when empty: a reader needs it.
  const size_t start = w->beginItem(kLayoutItemsTag);
  for (const LayoutItemData& item : f.items_) w->putBytes(item.bytes.data(), item.bytes.size());
  w->put8(kLayoutItemEndTag);
  w->endItem(start);
  // Blocks follow the item list in item order, which is what the reader pairs them by.
  for (const LayoutItemData& item : f.items_) {
    if (item.hasPicture)
      WriteBytesItem(w, item.picture.tag, item.picture.body.data(), item.picture.body.size());
    if (item.hasControl)
      WriteBytesItem(w, kFieldControlTag, item.control.data(), item.control.size());
  }
  // Written whether or not the layout came with a font set; one that had none stores the default
  // description.
  uint8_t fontSet[kFontSetDescriptionSize];
  WriteFontSetDescription(f.fontSet_, fontSet);
  WriteBytesItem(w, kFontSetTag, fontSet, sizeof fontSet);
  if (f.fontTable_ && f.fontTable_->size() > 0) {
    const size_t table = w->beginItem(kFontTableTag);
    for (int k = 0; k < f.fontTable_->size(); ++k) {
      const FontTableEntry& entry = f.fontTable_->entry(k);
      w->put16(entry.useCount);
      w->putBytes(reinterpret_cast<const uint8_t*>(&entry.font), sizeof(StoredFont));
    }
    w->endItem(table);
  }
  if (f.hasAppearance_) {
    // Logged only while measuring, so a caller that measures and then writes logs it once.
    if (w->measuring())
      TraceLog(1, 0, "Writing ITEMAPP block len=%lu", (unsigned long)f.appearance_.size());
    WriteBytesItem(w, kItemAppearanceTag, f.appearance_.data(), f.appearance_.size());
  }
  WriteCustomisationItems(w, f.keyboard_, f.customisation_);
  if (f.hasTabOrder_) {
    // The order as now placed is written, not the one kept from reading.
    std::vector<uint16_t> order(f.tabOrder_.begin(), f.tabOrder_.end());
    WriteFieldListItem(w, kTabOrderTag, order.data(), static_cast<uint16_t>(order.size()));
  }
  return writer.length();
}

Status ReadFormatBlob(Format* format, CMem* blob) {
  std::vector<uint8_t> bytes;
  if (const Status s = ReadBlobMemory(blob, &bytes); s != kStatusOk) {
    TraceLog(1, 0, "Reading format returned error code %d", s);
    return s;
  }
  return ReadFormatBlob(format, bytes.data(), bytes.size());
}

size_t WriteFormatBlob(const Format& format, CMem* out) {
  return WriteBlobMemory(
      out,
      [](const void* f, uint8_t* to, size_t room) {
        // The layout travels through the untyped argument, so the callback needs no capture.
        return WriteFormatBlob(*static_cast<const Format*>(f), to, room);
      },
      &format);
}

}  // namespace norvane::formats
