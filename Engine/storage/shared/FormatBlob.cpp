/*
 * Validates, reads and rebuilds Format blobs, which are sequences of tagged items with a nested
 * list of sub-items inside 'I'. Readers go through checkFormat(), which walks the top level and
 * sends each 'I' body through LayoutItemWalk, so later reads at fixed offsets stay within bounds.
 * The functions that take a bare layout list walk it themselves. Writers append to a BlobWriter in
 * order and report the length even when the output does not fit.
 */
#include "Engine/storage/shared/FormatBlob.h"

#include <algorithm>
#include <new>

#include "Engine/storage/shared/ByteOrder.h"

namespace norvane {

using namespace format_blob;

namespace {

constexpr Status kDamaged = kStatusDamagedFormat;

bool refusedAtTopLevel(uint8_t tag) {
  return std::find(std::begin(kRefusedTopLevelTags), std::end(kRefusedTopLevelTags), tag) !=
         std::end(kRefusedTopLevelTags);
}

Status checkLayoutItems(const BlobItem& item) {
  LayoutItemWalk walk(item.body(), item.bodyLength());
  LayoutItemRef sub;
  // The loop body is empty because next() does the checking; only the status tells a proper end
  // from a damaged sub-item.
  while (walk.next(&sub)) {
  }
  return walk.status();
}

// The checks every top-level item must pass, wherever it comes from.
Status checkTopLevelItem(const BlobItem& item) {
  if (refusedAtTopLevel(item.tag)) return kDamaged;
  // ReadFormatLayout() reads the flags at a fixed offset without a length test of its own and
  // depends on this check.
  if (item.tag == kLayoutHeaderTag && item.length < LayoutHeaderItem::kFlagsEnd) return kDamaged;
  if (item.tag == kLayoutItemsTag) return checkLayoutItems(item);
  return kStatusOk;
}

// Walks the blob once, checking every item; hands out the last 'H' and 'I'.
Status checkFormat(const uint8_t* blob, size_t length, BlobItem* header, BlobItem* items) {
  bool haveHeader = false;
  bool haveItems = false;
  BlobItemWalk walk(blob, length, kDamaged);
  BlobItem item;
  while (walk.next(&item)) {
    if (const Status s = checkTopLevelItem(item); s != kStatusOk) return s;
    // A repeated 'H' or 'I' is not refused: each one is checked, and the last one found is the one
    // handed out.
    if (item.tag == kLayoutHeaderTag) {
      *header = item;
      haveHeader = true;
    } else if (item.tag == kLayoutItemsTag) {
      *items = item;
      haveItems = true;
    }
  }
  if (walk.status() != kStatusOk) return walk.status();
  return haveHeader && haveItems ? kStatusOk : kDamaged;
}

}  // namespace

bool LayoutItemWalk::next(LayoutItemRef* item) {
  if (ended_) return false;
  // offset_ never exceeds length_, since a step is taken only after the sub-item is known to fit,
  // so this cannot wrap. A null list has length 0 and ends at once.
  const uint64_t remaining = uint64_t{length_} - offset_;
  if (remaining == 0 || list_[offset_] == kLayoutItemEndTag) {
    ended_ = true;
    return false;
  }
  ended_ = true;  // until the sub-item proves whole
  if (remaining < LayoutItem::kLengthOffset + 2) {
    status_ = kDamaged;
    return false;
  }
  const uint8_t* p = list_ + offset_;
  const uint16_t itemLength = getLe16(p + LayoutItem::kLengthOffset);
  const size_t minLength = p[LayoutItem::kTagOffset] == kFieldItemTag ? LayoutItem::kWithFieldLength
                                                                      : LayoutItem::kMinLength;
  // The lower bound also guarantees progress: a length of 0 would leave offset_ where it is and
  // the walk would never end. A field item needs the larger minimum so that its field number can
  // be read.
  if (itemLength < minLength || itemLength > remaining) {
    status_ = kDamaged;
    return false;
  }
  ended_ = false;
  item->tag = p[LayoutItem::kTagOffset];
  item->offset = offset_;
  item->length = itemLength;
  offset_ += itemLength;
  return true;
}

Status CheckFormatBlob(const uint8_t* blob, size_t length) {
  BlobItem header;
  BlobItem items;
  return checkFormat(blob, length, &header, &items);
}

Status ReadFormatLayout(const uint8_t* blob, size_t length, FormatLayout* out) {
  BlobItem header;
  BlobItem items;
  *out = FormatLayout();
  if (const Status s = checkFormat(blob, length, &header, &items); s != kStatusOk) return s;
  try {
    // Copies the body, so the layout does not depend on the caller's blob. The flags are set only
    // afterwards; a failed allocation leaves `out` in its default state.
    out->items.assign(items.body(), items.body() + items.bodyLength());
  } catch (const std::bad_alloc&) {
    return kStatusOutOfMemory;
  }
  out->flags = getLe32(header.bytes + LayoutHeaderItem::kFlagsOffset);
  return kStatusOk;
}

Status MarkShownFields(uint8_t* items, size_t length, const FormatFileDefinitions& fields) {
  // Check the whole list before changing a byte of it.
  LayoutItemWalk check(items, length);
  LayoutItemRef sub;
  while (check.next(&sub)) {
  }
  if (check.status() != kStatusOk) return check.status();

  LayoutItemWalk walk(items, length);
  while (walk.next(&sub)) {
    if (sub.tag != kFieldItemTag) continue;
    uint8_t* p = items + sub.offset;
    // The stored 16 bits are a signed number: 0xFFFF is field -1, not 65535. FormatShowsField()
    // must convert the same way for its comparison with an int to match.
    const int16_t field = static_cast<int16_t>(getLe16(p + LayoutItem::kFieldOffset));
    if (fields.fieldShown(field))
      p[LayoutItem::kFlagsOffset] |= kFieldItemShown;
    else
      p[LayoutItem::kFlagsOffset] &= static_cast<uint8_t>(~kFieldItemShown);
  }
  return kStatusOk;
}

bool FormatShowsField(const uint8_t* items, size_t length, int field) {
  LayoutItemWalk walk(items, length);
  LayoutItemRef sub;
  while (walk.next(&sub)) {
    if (sub.tag != kFieldItemTag) continue;
    const uint8_t* p = items + sub.offset;
    // The first match decides, so sub-items behind it are neither looked at nor checked.
    if (static_cast<int16_t>(getLe16(p + LayoutItem::kFieldOffset)) == field)
      return (p[LayoutItem::kFlagsOffset] & kFieldItemShown) != 0;
  }
  return false;
}

void WriteLayoutHeaderItem(BlobWriter* w, const LayoutHeader& header) {
  const size_t start = w->beginItem(kLayoutHeaderTag);
  w->put16(header.width);
  w->put16(header.height);
  // The writer only appends, so the order of these calls fixes the offsets. After the 5-byte item
  // head and two 16-bit sizes, this zero word fills offsets 9 and 10 and puts the flags at 11; six
  // more zeros then bring the trailing value to 21.
  w->put16(0);
  w->put32(header.flags);
  w->putZeros(LayoutHeaderItem::kTrailingValueOffset - LayoutHeaderItem::kFlagsEnd);
  w->put32(header.trailingValue);
  w->endItem(start);
}

void WriteGenerationItem(BlobWriter* w, uint16_t generation) {
  const size_t start = w->beginItem(kGenerationTag);
  w->put16(generation);
  w->endItem(start);
}

void WriteNewFormatBlob(BlobWriter* w) {
  LayoutHeader header;
  header.width = 60;
  header.height = 1;
  header.trailingValue = 1;
  WriteLayoutHeaderItem(w, header);
  const size_t start = w->beginItem(kLayoutItemsTag);
  // The first zero byte reads as the end tag, so the list walks as valid with no sub-items. With
  // its head this item takes 11 bytes, after the 25 of 'H'.
  w->putZeros(LayoutItem::kMinLength);
  w->endItem(start);
}

Status ReplaceFontSet(uint8_t* out, size_t capacity, size_t* length, const uint8_t* blob,
                      size_t blobLength, const uint8_t* block, size_t blockLength) {
  size_t blockItems = 0;
  if (const Status s = CheckBlobItems(block, blockLength, kDamaged, &blockItems); s != kStatusOk)
    return s;
  // The result is valid when the kept items are (they keep 'H' and 'I')
  // and every item of the block passes the checks of a top-level item.
  if (const Status s = CheckFormatBlob(blob, blobLength); s != kStatusOk) return s;
  // Only the item sequence is walked and later copied, so an end tag in the block does not land in
  // the middle of the result.
  BlobItemWalk blockWalk(block, blockItems, kDamaged);
  BlobItem item;
  while (blockWalk.next(&item))
    if (const Status s = checkTopLevelItem(item); s != kStatusOk) return s;

  // The checks above come first, so a refused blob or block leaves `out` and *length untouched.
  BlobWriter w(out, capacity);
  BlobItemWalk walk(blob, blobLength, kDamaged);
  while (walk.next(&item))
    if (item.tag != kFontSetTag) w.putBytes(item.bytes, item.length);
  w.putBytes(block, blockItems);
  w.put8(blob_item::kEndTag);
  *length = w.length();
  return w.overflowed() ? kStatusObjectTooLarge : kStatusOk;
}

Status WriteFormatBody(uint8_t* out, size_t capacity, size_t* length, const uint8_t* blob,
                       size_t blobLength, uint16_t generation) {
  // A stored blob may end with a tag 0 (see ReplaceFontSet); 'y' goes
  // before it, where a reader still finds it.
  size_t sequenceLength = 0;
  if (const Status s = CheckBlobItems(blob, blobLength, kDamaged, &sequenceLength); s != kStatusOk)
    return s;
  BlobWriter w(out, capacity);
  // Anything from the end tag on is dropped. The 36-byte blob of a new format, with or without a
  // closing 0, gives 36 bytes plus 7 for 'y', 43 in all.
  w.putBytes(blob, sequenceLength);
  WriteGenerationItem(&w, generation);
  *length = w.length();
  return w.overflowed() ? kStatusObjectTooLarge : kStatusOk;
}

}  // namespace norvane
