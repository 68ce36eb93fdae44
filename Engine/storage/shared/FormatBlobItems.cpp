/*
 * Decodes the items of a Format blob into small structs of numbers and pointers, and encodes two
 * kinds of item back. CheckClientFormatBlob sends each item through checkFormatItem, which picks a
 * reader by tag; a layout list goes deeper, through ReadStoredLayoutItems to
 * CheckStoredLayoutItem, and a merge text on to MergeTextWalk. Readers that can refuse an item
 * first make sure its fixed part fits, because the counts lie there, and only then hold those
 * counts against the bytes left. Since the pointers lead into the blob's own bytes, results are
 * usable only while those bytes stay alive and unmoved.
 */
#include "Engine/storage/shared/FormatBlobItems.h"

#include <algorithm>
#include <cstring>

#include "Engine/storage/shared/ByteOrder.h"
#include "Engine/storage/shared/FormatFileBlobItems.h"

namespace norvane {

using namespace format_blob;

namespace {

constexpr Status kDamagedItem = kStatusDamagedFormat;

int32_t signed32(const uint8_t* p) { return static_cast<int32_t>(getLe32(p)); }

// The fixed length of an 'F' or 'M' item: with flags bit kControlSlotFlag
// a 4-byte control slot follows the fixed part.
size_t withControlSlot(const uint8_t* item, size_t fixedLength) {
  // The flags byte is read before any length check, so the item must already be known to reach it.
  return item[LayoutItem::kFlagsOffset] & kControlSlotFlag
             ? fixedLength + FieldLayoutItem::kControlSlotSize
             : fixedLength;
}

// The label starts after the optional slot, so its room is counted from there. A 26-byte item with
// the slot flag set has a fixed part of 18 + 4 = 22 bytes and room for a label of 4. Bytes left
// over after the label are accepted and stay out of the tail.
Status checkFieldItem(const uint8_t* item, size_t length, StoredItemTail* tail) {
  const size_t fixed = withControlSlot(item, FieldLayoutItem::kLabelOffset);
  // This must come before the subtraction below: both values are unsigned, so a short item would
  // otherwise seem to have a huge room for its label.
  if (length < fixed) return kDamagedItem;
  const uint16_t labelLength = getLe16(item + FieldLayoutItem::kLabelLengthOffset);
  if (labelLength > length - fixed) return kDamagedItem;
  *tail = {fixed, labelLength};
  return kStatusOk;
}

Status checkMergeItem(const uint8_t* item, size_t length, StoredItemTail* tail) {
  const size_t fixed = withControlSlot(item, MergeLayoutItem::kFixedLength);
  if (length < fixed) return kDamagedItem;
  // The merge text has no stored length. It is walked to its end code to find out how long it is,
  // and the bytes after that code are tolerated but not counted in the tail.
  MergeTextWalk walk(item + fixed, length - fixed);
  MergeRun run;
  while (walk.next(&run)) {
  }
  // next() also returns false on damage, so the end of the loop alone does not prove that the text
  // was whole.
  if (!walk.ended()) return kDamagedItem;
  *tail = {fixed, walk.consumed()};
  return kStatusOk;
}

// An item of the given fixed length whose tail is the rest of the item.
Status checkFixedItem(size_t length, size_t fixed, bool hasTail, StoredItemTail* tail) {
  if (length < fixed) return kDamagedItem;
  // Without a tail the output keeps the empty value that CheckStoredLayoutItem gave it.
  if (hasTail) *tail = {fixed, length - fixed};
  return kStatusOk;
}

}  // namespace

void ReadClientLayoutHeaderItem(const BlobItem& item, ClientLayoutHeaderRef* out) {
  // A zeroed copy of full length lets every field below be read at its fixed offset, even from a
  // short item. A field cut in half keeps its low byte, and bytes beyond the known header are
  // dropped.
  uint8_t header[LayoutHeaderItem::kLength] = {};
  std::memcpy(header, item.bytes, std::min<size_t>(sizeof header, item.length));
  out->width = getLe16(header + ClientLayoutHeader::kWidthOffset);
  out->height = getLe16(header + ClientLayoutHeader::kHeightOffset);
  out->headerValue3 = getLe16Signed(header + ClientLayoutHeader::kHeaderValue3Offset);
  out->layoutFlags = getLe16(header + ClientLayoutHeader::kLayoutFlagsOffset);
  for (size_t i = 0; i < ClientLayoutHeader::kBandCount; ++i)
    out->bandHeights[i] = getLe16Signed(header + ClientLayoutHeader::kBandHeightsOffset + 2 * i);
  out->headerValue8 = getLe32(header + ClientLayoutHeader::kHeaderValue8Offset);
}

Status CheckStoredLayoutItem(const uint8_t* item, size_t length, StoredItemTail* tail) {
  StoredItemTail ignored;
  // Pointing at a local lets the checks below write the tail without testing for null.
  if (!tail) tail = &ignored;
  *tail = StoredItemTail();
  switch (item[LayoutItem::kTagOffset]) {
    case kFieldItemTag:
      return checkFieldItem(item, length, tail);
    case kMergeItemTag:
      return checkMergeItem(item, length, tail);
    case kLineItemTag:
      return checkFixedItem(length, LineLayoutItem::kLength, false, tail);
    case kTextItemTag:
      return checkFixedItem(length, TextLayoutItem::kFixedLength, true, tail);
    case kBitmapItemTag:
      return checkFixedItem(length, BitmapLayoutItem::kLength, false, tail);
    case kPictureItemTag:
      return checkFixedItem(length, PictureLayoutItem::kFixedLength, true, tail);
    // The table is decoded only to be checked; its positions and rows are not reported as a tail.
    case kGrowthItemTag: {
      GrowthTableRef growth;
      return ReadGrowthTable(item, length, &growth);
    }
    // An item type without a rule here is accepted as it is, so a list that holds one still reads.
    default:
      return kStatusOk;
  }
}

// The offsets in the result count from the item's body, not from its tag, so callers must add them
// to item.body().
Status ReadStoredLayoutItems(const BlobItem& item, std::vector<LayoutItemRef>* items) {
  items->clear();
  // Items gather in a local list and move out only at the end, so damage in a late item does not
  // leave the earlier ones in the output.
  std::vector<LayoutItemRef> parsed;
  LayoutItemWalk walk(item.body(), item.bodyLength());
  LayoutItemRef sub;
  while (walk.next(&sub)) {
    if (CheckStoredLayoutItem(item.body() + sub.offset, sub.length) != kStatusOk)
      return kDamagedItem;
    parsed.push_back(sub);
  }
  // The walk stops in the same way at the end of the list and at damage; only its status tells the
  // two apart.
  if (walk.status() != kStatusOk) return kDamagedItem;
  *items = std::move(parsed);
  return kStatusOk;
}

// Takes one run from offset_ and moves past it. A run uses at least two bytes, the NUL and the
// code, so a loop over next() comes to an end. The run with the end code is still handed out with
// true, and the call after it returns false. On damage offset_ stays at the start of the bad run,
// while *run may already be partly filled and must not be used.
bool MergeTextWalk::next(MergeRun* run) {
  if (ended_ || damaged_) return false;
  const uint8_t* start = text_ + offset_;
  const size_t left = length_ - offset_;
  const auto* nul = static_cast<const uint8_t*>(std::memchr(start, 0, left));
  // The literal text's NUL and the code byte lie in the text.
  if (!nul || size_t(nul - start) + 2 > left) {
    damaged_ = true;
    return false;
  }
  *run = MergeRun();
  run->text = start;
  run->textLength = static_cast<size_t>(nul - start);
  run->code = nul[1];
  size_t at = offset_ + run->textLength + 2;
  if (run->code == merge_code::kFieldByNumber) {
    if (length_ - at < 2) {
      damaged_ = true;
      return false;
    }
    // Each byte gives its low 7 bits, the first one the high half: 0x81 0x05 becomes 1 * 128 + 5 =
    // 133. The mask drops the top bits.
    run->field = static_cast<uint16_t>((text_[at] & 0x7F) << 7 | (text_[at + 1] & 0x7F));
    at += 2;
  } else if (run->code == merge_code::kDate) {
    // With no bytes left the search covers zero bytes and finds nothing, which counts as a missing
    // NUL.
    const auto* formEnd = static_cast<const uint8_t*>(std::memchr(text_ + at, 0, length_ - at));
    if (!formEnd) {
      damaged_ = true;
      return false;
    }
    run->dateForm = text_ + at;
    run->dateFormLength = static_cast<size_t>(formEnd - (text_ + at));
    at += run->dateFormLength + 1;
  }
  offset_ = at;
  ended_ = run->code == merge_code::kEnd;
  return true;
}

// The two counts sit where other layout items keep their ordinal and field. The output is filled
// only after the last check, so a refused table leaves it empty.
Status ReadGrowthTable(const uint8_t* item, size_t length, GrowthTableRef* out) {
  *out = GrowthTableRef();
  if (length < GrowthLayoutItem::kFixedLength) return kDamagedItem;
  const int16_t positions = getLe16Signed(item + LayoutItem::kOrdinalOffset);
  const int16_t growing = getLe16Signed(item + LayoutItem::kFieldOffset);
  const uint16_t rowBytes = getLe16(item + GrowthLayoutItem::kRowBytesOffset);
  // The counts are stored signed; a negative one must be refused before the casts below turn it
  // into a huge unsigned number.
  if (positions < 0 || growing < 0) return kDamagedItem;
  // Each row holds a bit for every position and one more.
  if (uint64_t(positions) + 1 > uint64_t{rowBytes} * 8) return kDamagedItem;
  // For 9 positions, 2 growing items and 2-byte rows this is 10 + 2 * 2 + 3 * 2 = 20 bytes. The
  // largest counts give more than 2^31, hence the 64-bit sum.
  const uint64_t needed =
      GrowthLayoutItem::kFixedLength + 2 * uint64_t(growing) + (uint64_t(growing) + 1) * rowBytes;
  if (needed > length) return kDamagedItem;
  out->positionCount = static_cast<uint16_t>(positions);
  out->itemCount = static_cast<uint16_t>(growing);
  out->rowBytes = rowBytes;
  out->positions = item + GrowthLayoutItem::kPositionsOffset;
  out->rows = out->positions + 2 * size_t(growing);
  return kStatusOk;
}

Status ReadFontSetItem(const BlobItem& item, const uint8_t** description) {
  *description = nullptr;
  // The limit counts the whole item with its head, not just the description. A longer item passes,
  // and its extra bytes are not reported.
  if (item.length < kFontSetItemLength) return kDamagedItem;
  *description = item.body();
  return kStatusOk;
}

void ReadFontTableItem(const BlobItem& item, std::vector<FontTableEntryRef>* entries) {
  entries->clear();
  // The division rounds down, so a body of 155 bytes with 52-byte entries gives 2. No entry can
  // then leave the item, which is why this reader has no status to return.
  const size_t count = item.bodyLength() / FontTableItemEntry::kLength;
  for (size_t k = 0; k < count; ++k) {
    const uint8_t* entry = item.body() + k * FontTableItemEntry::kLength;
    entries->push_back({getLe16(entry + FontTableItemEntry::kUseCountOffset),
                        entry + FontTableItemEntry::kStoredFontOffset});
  }
}

Status ReadItemAppearanceItem(const BlobItem& item, std::vector<ItemAppearanceRef>* entries) {
  entries->clear();
  std::vector<ItemAppearanceRef> parsed;
  const uint8_t* body = item.body();
  const size_t size = item.bodyLength();
  size_t at = 0;
  // The kind byte is tested before the head is known to fit, so a lone 0 byte can close the list
  // without a full head after it.
  while (at < size && body[at + ItemAppearanceEntry::kKindOffset] != 0) {
    if (size - at < ItemAppearanceEntry::kHeadSize) return kDamagedItem;
    const uint8_t* entry = body + at;
    const uint16_t length = getLe16(entry + ItemAppearanceEntry::kLengthOffset);
    const uint16_t stylesSize = getLe16(entry + ItemAppearanceEntry::kStylesSizeOffset);
    // The lower limit on length also keeps the loop moving: an entry of length 0 would be read
    // again for ever. The sum is made in size_t so that a large style size cannot wrap at 16 bits.
    if (stylesSize % ItemAppearanceEntry::kBytesPerStyle != 0 ||
        length < ItemAppearanceEntry::kHeadSize + size_t{stylesSize} || length > size - at)
      return kDamagedItem;
    parsed.push_back({entry[ItemAppearanceEntry::kKindOffset],
                      getLe16(entry + ItemAppearanceEntry::kItemIndexOffset),
                      getLe16(entry + ItemAppearanceEntry::kLineWidthOffset),
                      static_cast<uint16_t>(stylesSize / ItemAppearanceEntry::kBytesPerStyle),
                      entry, length});
    at += length;
  }
  *entries = std::move(parsed);
  return kStatusOk;
}

Status ReadOldBitmapItem(const BlobItem& item, OldBitmapRef* out) {
  *out = OldBitmapRef();
  if (item.length < OldBitmapItem::kHeadSize) return kDamagedItem;
  const uint8_t* p = item.bytes;
  OldBitmapRef bitmap;
  bitmap.type = signed32(p + OldBitmapItem::kTypeOffset);
  bitmap.width = signed32(p + OldBitmapItem::kWidthOffset);
  bitmap.height = signed32(p + OldBitmapItem::kHeightOffset);
  bitmap.bytesPerRow = signed32(p + OldBitmapItem::kBytesPerRowOffset);
  bitmap.planes = getLe16(p + OldBitmapItem::kPlanesOffset);
  bitmap.bitsPerPixel = getLe16(p + OldBitmapItem::kBitsPerPixelOffset);
  // Negative values must go before the product: a height of -1 with -4 bytes per row would
  // multiply to a harmless-looking 4.
  if (bitmap.width < 0 || bitmap.height < 0 || bitmap.bytesPerRow < 0) return kDamagedItem;
  // At most 2^31 * 2^31 * 2^16: no overflow in 64 bits.
  bitmap.bitsLength = uint64_t(bitmap.height) * uint64_t(bitmap.bytesPerRow) * bitmap.planes;
  if (bitmap.bitsLength > item.length - OldBitmapItem::kHeadSize) return kDamagedItem;
  bitmap.bits = p + OldBitmapItem::kBitsOffset;
  *out = bitmap;
  return kStatusOk;
}

Status ReadFieldControlItem(const BlobItem& item, FieldControlItemRef* out) {
  *out = FieldControlItemRef();
  if (item.length < FieldControlItem::kHeadSize) return kDamagedItem;
  const uint8_t* p = item.bytes;
  FieldControlItemRef control;
  control.field = getLe16Signed(p + FieldControlItem::kFieldOffset);
  control.textLength = getLe16(p + FieldControlItem::kTextLengthOffset);
  control.dataALength = getLe32(p + FieldControlItem::kDataALengthOffset);
  control.dataBLength = getLe32(p + FieldControlItem::kDataBLengthOffset);
  // Summed in 64 bits, as two 32-bit lengths can pass 2^32: 2 + 0xFFFFFFFF + 3 would wrap to 4.
  const uint64_t parts =
      uint64_t{control.textLength} + control.dataALength + uint64_t{control.dataBLength};
  if (parts > item.length - FieldControlItem::kHeadSize) return kDamagedItem;
  // The three parts follow each other without gaps, so each start depends on the lengths before
  // it.
  control.text = p + FieldControlItem::kTextOffset;
  control.dataA = control.text + control.textLength;
  control.dataB = control.dataA + control.dataALength;
  *out = control;
  return kStatusOk;
}

Status ReadGenerationItem(const BlobItem& item, uint16_t* generation) {
  *generation = 0;
  if (item.length < GenerationItem::kLength) return kDamagedItem;
  *generation = getLe16(item.bytes + GenerationItem::kGenerationOffset);
  return kStatusOk;
}

// The order of the puts is the layout: it has to match the offsets that ReadClientLayoutHeaderItem
// uses. The casts keep the bits of negative values, which the signed reads restore.
void WriteClientLayoutHeaderItem(BlobWriter* w, const ClientLayoutHeaderRef& header) {
  const size_t start = w->beginItem(kLayoutHeaderTag);
  w->put16(header.width);
  w->put16(header.height);
  w->put16(static_cast<uint16_t>(header.headerValue3));
  w->put16(header.layoutFlags);
  for (int16_t band : header.bandHeights) w->put16(static_cast<uint16_t>(band));
  w->put32(header.headerValue8);
  w->endItem(start);
}

void WriteFieldLayoutItem(BlobWriter* w, const FieldLayoutItemValues& item) {
  // A longer label would not fit the item's 16-bit length: it is cut.
  const uint16_t labelLength = std::min(item.labelLength, kFieldItemLabelLimit);
  w->put8(kFieldItemTag);
  // No slot is written, so its flag has to be cleared; otherwise checkFieldItem would take the
  // first 4 label bytes for the slot.
  w->put8(static_cast<uint8_t>(item.flags & ~kControlSlotFlag));
  // The stored length counts from the tag, so "Name" gives 18 + 4 = 22.
  w->put16(static_cast<uint16_t>(FieldLayoutItem::kLabelOffset + labelLength));
  w->put16(item.value1);
  w->put16(static_cast<uint16_t>(item.field));
  for (int16_t edge : {item.left, item.top, item.right, item.bottom})
    w->put16(static_cast<uint16_t>(edge));
  w->put16(labelLength);
  w->putBytes(item.label, labelLength);
}

namespace {

// Runs the reader for the item's tag and throws its output away; only the status matters. Tags
// without a case pass, among them the header, which can be read at any length.
Status checkFormatItem(const BlobItem& item) {
  switch (item.tag) {
    case kLayoutItemsTag: {
      std::vector<LayoutItemRef> items;
      return ReadStoredLayoutItems(item, &items);
    }
    case kFontSetTag: {
      const uint8_t* description;
      return ReadFontSetItem(item, &description);
    }
    case kItemAppearanceTag: {
      std::vector<ItemAppearanceRef> entries;
      return ReadItemAppearanceItem(item, &entries);
    }
    case kOldBitmapTag: {
      OldBitmapRef bitmap;
      return ReadOldBitmapItem(item, &bitmap);
    }
    case kFieldControlTag: {
      FieldControlItemRef control;
      return ReadFieldControlItem(item, &control);
    }
    case kTabOrderTag: {
      std::vector<uint16_t> fields;
      return ReadFieldNumberItem(item, &fields);
    }
    case kCustomisationTag: {
      CustomisationRef list;
      return ReadCustomisationItem(item, &list);
    }
    case kGenerationTag: {
      uint16_t generation;
      return ReadGenerationItem(item, &generation);
    }
    default:
      return kStatusOk;
  }
}

}  // namespace

Status CheckClientFormatBlob(const uint8_t* blob, size_t length) {
  // The two tags listed are the ones a blob must contain, even when all its items are sound.
  return CheckBlobItemsWith(blob, length, checkFormatItem, {kLayoutHeaderTag, kLayoutItemsTag});
}

}  // namespace norvane
