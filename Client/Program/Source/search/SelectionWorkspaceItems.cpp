// The workspace items of the selection objects: record bitmaps (5), index
// cursors (6) and record sets (7). Bitmaps and trees keep their bulk as
// objects of the workspace's own block file; the item holds where.

#include <cstring>
#include <new>
#include <vector>

#include "Client/Program/Source/search/BMCB.h"
#include "Client/Program/Source/search/IDESC.h"
#include "Client/Program/Source/search/Scan.h"
#include "Client/Program/Source/services/files/WorkspaceItems.h"
#include "Client/Program/Source/services/localfiles/CMem.h"
#include "Engine/storage/shared/ByteOrder.h"

namespace norvane::selection {
namespace {

constexpr std::uint32_t kItemBitmap = 5;
constexpr std::uint32_t kItemCursor = 6;
constexpr std::uint32_t kItemRecordSet = 7;
// Three little-endian values of four bytes: the record count at 0, then the offset byte at 4 and
// the sector at 8 of the stored words.
constexpr std::uint32_t kBitmapItemBytes = 12;
// Key width and data width in two bytes each, then the offset byte at 4 and the sector at 8 of the
// tree's root.
constexpr std::uint32_t kCursorItemBytes = 12;
// Four values of four bytes: the record count at 0, the bitmap's item id at 4, the cursor's item
// id at 8 and the flags at 12.
constexpr std::uint32_t kRecordSetItemBytes = 16;
// Packed words are read back for the widest record numbers.
constexpr int kWorkspaceRecordWidth = 4;

// Stores the bitmap's packed words as one large object of the file.
Status StorePackedBitmap(const BMCB* bitmap, LLFCB* file, DiskAddress* address) {
  // Packing works on a duplicate, so the caller's const bitmap stays as it is.
  BMCB* copy = BMCB::duplicate(bitmap);
  if (copy == nullptr) return kStatusOutOfMemory;
  BitmapBodyHeader header;
  // Called without a buffer, packInto only gives the length; the second call fills a body of that
  // size. The header is not stored.
  const std::uint32_t length = BMCB::packInto(nullptr, &header, copy);
  std::vector<std::uint8_t> body;
  try {
    body.resize(length);
  } catch (const std::bad_alloc&) {
    BMCB::release(copy);
    return kStatusOutOfMemory;
  }
  BMCB::packInto(body.data(), &header, copy);
  BMCB::release(copy);
  CMem* handle = nullptr;
  Status status = CMemCreateLarge(&handle, file, length, address);
  if (status != kStatusOk) return status;
  status = CMemReadWriteHuge(handle, 0, body.data(), length, kCMemWrite);
  // The handle is dropped whether or not the write succeeded; the caller learns of a failed write
  // from the status.
  CMemDrop(handle);
  return status;
}

void* ThawBitmap(WorkspaceItemReader* reader, const std::uint8_t* data, std::uint32_t length) {
  if (length != kBitmapItemBytes) return nullptr;
  BMCB* bitmap = BMCB::create();
  if (bitmap == nullptr) return nullptr;
  // An offset byte of 0 marks a bitmap that had no words when it was written. Nothing was stored
  // for it, so the new empty bitmap is already the answer.
  const auto offsetByte = static_cast<std::uint8_t>(getLe32(data + 4));
  if (offsetByte == 0) return bitmap;
  LLFCB* file = reader->itemFile();
  CMem* handle = nullptr;
  if (file == nullptr || CMemOpenLarge(&handle, file, offsetByte, getLe32(data + 8)) != kStatusOk) {
    BMCB::release(bitmap);
    return nullptr;
  }
  std::uint32_t size = 0;
  std::vector<std::uint8_t> body;
  bool read = CMemGetSize(handle, &size) == kStatusOk;
  if (read) {
    try {
      // The words are two bytes wide, so an odd last byte is left out: a size of 7 reads 6 bytes.
      // A body that ends up empty is not read at all.
      body.resize(size & ~1u);
      read = body.empty() ||
             CMemReadWriteHuge(handle, 0, body.data(), static_cast<std::uint32_t>(body.size()),
                               kCMemRead) == kStatusOk;
    } catch (const std::bad_alloc&) {
      read = false;
    }
  }
  CMemDrop(handle);
  // Either a whole bitmap comes back or null; one that was only partly loaded is released here.
  if (!read ||
      BMCB::loadPacked(bitmap, body.data(), body.size(), kWorkspaceRecordWidth) != kStatusOk) {
    BMCB::release(bitmap);
    return nullptr;
  }
  return bitmap;
}

void ReleaseBitmapObject(void* object) { BMCB::release(static_cast<BMCB*>(object)); }

void* ThawCursor(WorkspaceItemReader* reader, const std::uint8_t* data, std::uint32_t length) {
  if (length != kCursorItemBytes || reader->itemFile() == nullptr || reader->workFile() == nullptr)
    return nullptr;
  // The stored tree is only read: a cursor that does not own it.
  IDESC* stored = IDESC::create(reader->itemFile());
  if (stored == nullptr) return nullptr;
  // The widths and the root are all that is needed to reach the stored tree. Its contents are then
  // copied into the work file, so the cursor handed out does not use the workspace's block file.
  stored->setWidths(getLe16(data), getLe16(data + 2));
  TreeAddress root;
  root.offsetByte = static_cast<std::uint8_t>(getLe32(data + 4));
  root.sector = getLe32(data + 8);
  stored->setRoot(root);
  IDESC* copy = nullptr;
  const Status status = IDESC::copyTree(&copy, stored, reader->workFile());
  IDESC::release(stored);
  return status == kStatusOk ? copy : nullptr;
}

void ReleaseCursorObject(void* object) { IDESC::release(static_cast<IDESC*>(object)); }

}  // namespace

// Returns the item id for the bitmap, writing it on first sight only. The writer knows objects by
// kind and address, so a bitmap shared by several record sets is stored once and they all name the
// same id. If the words cannot be stored, the id is returned with no item written.
int32_t BMCB::writeItem(const BMCB* bitmap, WorkspaceItemWriter* writer) {
  std::int32_t id = 0;
  if (writer->itemFor(kItemBitmap, reinterpret_cast<std::uintptr_t>(bitmap), &id) != 0) return id;
  std::uint8_t item[kBitmapItemBytes] = {};
  putLe32(item, countUpTo(bitmap, kNoRecord));
  DiskAddress address;
  address.offsetByte = 0;
  if (bitmap->wordCount() != 0) {
    LLFCB* file = writer->itemFile();
    if (file == nullptr || StorePackedBitmap(bitmap, file, &address) != kStatusOk) return id;
  }
  putLe32(item + 4, address.offsetByte);
  putLe32(item + 8, address.sector);
  (void)writer->writeItem(id, item, sizeof item);
  return id;
}

BMCB* BMCB::readItem(WorkspaceItemReader* reader, int32_t itemId) {
  auto* bitmap =
      static_cast<BMCB*>(reader->objectFor(kItemBitmap, ReleaseBitmapObject, itemId, ThawBitmap));
  // The reader's object is given back through ReleaseBitmapObject, so the caller gets a use of its
  // own and must release it.
  return addRef(bitmap);
}

// Works as for bitmaps: one item for each cursor, known by its address. The tree is first copied
// into the workspace's file, and the item then records the widths and root of that copy, not those
// of the live cursor, whose addresses belong to another file.
int32_t IDESC::writeItem(IDESC* cursor, WorkspaceItemWriter* writer) {
  std::int32_t id = 0;
  if (writer->itemFor(kItemCursor, reinterpret_cast<std::uintptr_t>(cursor), &id) != 0) return id;
  LLFCB* file = writer->itemFile();
  if (file == nullptr) return id;
  // A cursor that does not own its tree: the copy stays in the workspace.
  IDESC* copy = create(file);
  if (copy == nullptr) return id;
  const Status status = copyFrom(copy, cursor);
  if (status == kStatusOk) {
    std::uint8_t item[kCursorItemBytes] = {};
    putLe16(item, static_cast<std::uint16_t>(copy->keyWidth()));
    putLe16(item + 2, static_cast<std::uint16_t>(copy->dataWidth()));
    putLe32(item + 4, copy->root().offsetByte);
    putLe32(item + 8, copy->root().sector);
    (void)writer->writeItem(id, item, sizeof item);
  }
  release(copy);
  return id;
}

IDESC* IDESC::readItem(WorkspaceItemReader* reader, int32_t itemId) {
  auto* cursor =
      static_cast<IDESC*>(reader->objectFor(kItemCursor, ReleaseCursorObject, itemId, ThawCursor));
  if (cursor != nullptr) cursor->addRef();
  return cursor;
}

// Rebuilds a record set from the items it names. The bitmap is required, and without it there is
// no set; the cursor is looked up only when the stored flags say the set is ordered.
void* Scan::thawItem(WorkspaceItemReader* reader, const std::uint8_t* data, std::uint32_t length) {
  if (length != kRecordSetItemBytes) return nullptr;
  BMCB* bitmap = BMCB::readItem(reader, static_cast<std::int32_t>(getLe32(data + 4)));
  if (bitmap == nullptr) return nullptr;
  const auto flags = static_cast<std::uint8_t>(getLe32(data + 12));
  IDESC* order = nullptr;
  if ((flags & Scan::kOrdered) != 0) {
    order = IDESC::readItem(reader, static_cast<std::int32_t>(getLe32(data + 8)));
  }
  Scan* set = Scan::create();
  if (set != nullptr) {
    set->flags_ = flags;
    Scan::attach(set, order, bitmap);
  }
  // The set took its own uses in attach, so the ones from the two readItem calls are given back
  // here, also when no set could be created.
  IDESC::release(order);
  BMCB::release(bitmap);
  return set;
}

namespace {

void ReleaseRecordSetObject(void* object) { Scan::release(static_cast<Scan*>(object)); }

}  // namespace

// The set's id is settled first, then the bitmap and any cursor are written as items of their own,
// and the set's item stores their ids. In an unordered set the bytes at 8 stay zero, and thawItem
// does not read them.
std::int32_t Scan::writeItem(Scan* set, WorkspaceItemWriter* writer) {
  std::int32_t id = 0;
  if (writer->itemFor(kItemRecordSet, reinterpret_cast<std::uintptr_t>(set), &id) != 0) return id;
  std::uint8_t item[kRecordSetItemBytes] = {};
  putLe32(item, set->count_);
  putLe32(item + 4, static_cast<std::uint32_t>(BMCB::writeItem(getBitmap(set), writer)));
  if ((set->flags_ & kOrdered) != 0) {
    putLe32(item + 8, static_cast<std::uint32_t>(IDESC::writeItem(set->cursor_, writer)));
  }
  putLe32(item + 12, set->flags_);
  (void)writer->writeItem(id, item, sizeof item);
  return id;
}

Scan* Scan::readItem(WorkspaceItemReader* reader, std::int32_t itemId) {
  auto* set = static_cast<Scan*>(
      reader->objectFor(kItemRecordSet, ReleaseRecordSetObject, itemId, thawItem));
  return set != nullptr ? addRef(set) : nullptr;
}

}  // namespace norvane::selection
