/*
 * Finds, stores, allocates and frees the entries of an on-disk table that maps slot numbers to
 * item addresses. A lookup splits the slot into positions, takes the range root from the header or
 * the directory, then the group's first sector from that root, and last loads the table sector;
 * with create, missing levels are made on the way. Allocation and release keep their counters and
 * the free chain's ends in the cached header and set headerDirty when they change them. Pointers
 * into cached blocks hold only until another sector is read, so the code goes back to sector
 * numbers between steps.
 */
#include "Engine/storage/shared/RecordSlots.h"

#include "Engine/storage/shared/BlockFile.h"
#include "Engine/storage/shared/ByteOrder.h"
#include "Engine/storage/shared/EngineLogSink.h"
#include "Engine/storage/shared/FileHeader.h"
#include "Engine/storage/shared/FreeSpaceMap.h"
#include "Engine/storage/shared/RecordBitmap.h"
#include "Engine/storage/shared/SlotWalk.h"

namespace norvane {

namespace {

uint32_t allOnesOfWidth(uint32_t bytes) {
  // Four bytes are handled apart because shifting a 32-bit value by 32 is undefined. Width 2 gives
  // 0xFFFF, width 3 gives 0xFFFFFF.
  return bytes >= 4 ? 0xFFFFFFFFu : (uint32_t{1} << (8 * bytes)) - 1;
}

// One sector, marked in use in the map and fresh in the cache (byte 0
// 0xFF, the rest 0, dirty).
Status allocateFreshSector(BlockFile& file, uint32_t* sector) {
  Status status = AllocateSectors(file, sector, kMapByteFree, 1, true, nullptr);
  if (status != kStatusOk) return status;
  BlockHandle h = nullptr;
  return CBRead(&file, *sector, CBR_FRESH, &h);
}

// Stores a 32-bit root number into a cached sector and marks it dirty.
Status storeRootNumber(BlockFile& file, uint32_t sector, uint32_t offset, uint32_t value) {
  BlockHandle h = nullptr;
  Status status = CBRead(&file, sector, CBR_LOAD, &h);
  if (status != kStatusOk) return status;
  {
    CacheWriteBracket bracket;
    putLe32(BlockData(h) + offset, value);
  }
  MarkBlockDirty(h);
  return kStatusOk;
}

Status readRootNumber(BlockFile& file, uint32_t sector, uint32_t offset, uint32_t* value) {
  BlockHandle h = nullptr;
  Status status = CBRead(&file, sector, CBR_LOAD, &h);
  if (status != kStatusOk) return status;
  *value = getLe32(BlockData(h) + offset);
  return kStatusOk;
}

Status checkedRoot(uint32_t sector) {
  return PlausibleTableRun(sector, 1) ? kStatusOk : kStatusBadDiskAddress;
}

Status makeDirectory(BlockFile& file) {
  uint32_t first = 0;
  Status status = AllocateSectors(file, &first, kMapByteFree, kDirectorySectors, true, nullptr);
  if (status != kStatusOk) return status;
  for (uint32_t i = 0; i < kDirectorySectors; ++i) {
    BlockHandle h = nullptr;
    status = CBRead(&file, first + i, CBR_FRESH, &h);
    if (status != kStatusOk) return status;
    // The store is needed for zero entries as well: a fresh sector has 0xFF in byte 0, which would
    // make its first directory entry read as a root number.
    CacheWriteBracket bracket;
    // Octet 0's place names the header, which is its root.
    putLe32(BlockData(h), i == 0 ? kHeaderSector : 0);
  }
  // Set only after all the sectors are initialised. After an earlier failure the field is still 0,
  // and the next create makes a directory anew.
  file.header_.directory = first;
  file.header_.headerDirty = true;
  return kStatusOk;
}

// The root of a range reached through a root sector's 32-bit number at
// offset; made (a fresh sector, owner marked dirty) with create.
Status rootNumberAt(BlockFile& file, uint32_t owner, uint32_t offset, bool create, bool octetRoot,
                    uint32_t* root) {
  Status status = readRootNumber(file, owner, offset, root);
  if (status != kStatusOk) return status;
  if (*root != 0) return checkedRoot(*root);
  if (!create) return kStatusSlotBeyondRange;
  status = allocateFreshSector(file, root);
  if (status != kStatusOk) return status;
  // An octet root names itself in the place for j = 0, as the header layout requires. This is done
  // before the owner points to it, so a failure here leaves the owner's number 0.
  if (octetRoot) {
    status = storeRootNumber(file, *root, kOctetRangeRootsOffset, *root);
    if (status != kStatusOk) return status;
  }
  return storeRootNumber(file, owner, offset, *root);
}

Status directoryRangeRoot(BlockFile& file, uint32_t range, bool create, uint32_t* root) {
  FileHeaderCopy& h = file.header_;
  if (h.directory == 0) {
    if (!create) return kStatusSlotBeyondRange;
    Status status = makeDirectory(file);
    if (status != kStatusOk) return status;
  } else if (!PlausibleTableRun(h.directory, kDirectorySectors)) {
    return kStatusBadDiskAddress;
  }
  // Range 21 is octet 2 with j = 5: directory sector 0, byte 8, then byte 216 + 20 = 236 of the
  // octet root. Range 520 is octet 65 with j = 0: directory sector 1, byte 4.
  const uint32_t octet = range >> kRangeOctetShift;
  const uint32_t directorySector = h.directory + (octet >> kDirectorySectorShift);
  const uint32_t offset = kDirectoryEntryBytes * (octet & (kDirectoryEntriesPerSector - 1));
  uint32_t octetRoot = 0;
  Status status = rootNumberAt(file, directorySector, offset, create, true, &octetRoot);
  if (status != kStatusOk) return status;
  const uint32_t j = range & (kRangesPerOctet - 1);
  // The octet root doubles as the root of the octet's first range, so no second step is needed.
  if (j == 0) {
    *root = octetRoot;
    return kStatusOk;
  }
  return rootNumberAt(file, octetRoot, kOctetRangeRootsOffset + kRangeRootBytes * j, create, false,
                      root);
}

// The range indexes the header's array, so the caller must keep it below kRangeRootCount. A new
// root enters the header only once its sector is allocated and loaded fresh.
Status headerRangeRoot(BlockFile& file, uint32_t range, bool create, uint32_t* root) {
  FileHeaderCopy& h = file.header_;
  if (range == 0) {
    *root = kHeaderSector;
    return kStatusOk;
  }
  *root = h.rangeRoot[range];
  if (*root != 0) return checkedRoot(*root);
  if (!create) return kStatusSlotBeyondRange;
  Status status = allocateFreshSector(file, root);
  if (status != kStatusOk) return status;
  h.rangeRoot[range] = *root;
  h.headerDirty = true;
  return kStatusOk;
}

// The first sector of group k of the range whose root is given; made with
// create (G sectors marked in use, fresh).
Status groupStart(BlockFile& file, uint32_t root, uint32_t group, bool create, uint32_t* first) {
  const LayoutValues& v = file.header_.values;
  const uint32_t offset = kGroupPointersOffset + group * v.sectorNumberWidth;
  // Group pointers must end by byte 195. With 3-byte sector numbers group 63 ends at 193 and is
  // accepted, while group 64 would end at 196 and is refused.
  if (offset + v.sectorNumberWidth > kGroupPointersLimit) return kStatusSlotBeyondRange;
  BlockHandle h = nullptr;
  Status status = CBRead(&file, root, CBR_LOAD, &h);
  if (status != kStatusOk) return status;
  *first = GetLeNumber(BlockData(h) + offset, v.sectorNumberWidth);
  if (*first != 0)
    return PlausibleTableRun(*first, v.tableGroupSectors) ? kStatusOk : kStatusBadDiskAddress;
  if (!create) return kStatusSlotBeyondRange;
  // The root's block is written again after the allocation, which may read other sectors, so it is
  // held meanwhile. The release comes before the status test so that a failed allocation does not
  // leave it held.
  HoldBlock(h);
  status = AllocateSectors(file, first, kMapByteFree, v.tableGroupSectors, true, nullptr);
  ReleaseBlock(h);
  if (status != kStatusOk) return status;
  {
    CacheWriteBracket bracket;
    PutLeNumber(BlockData(h) + offset, v.sectorNumberWidth, *first);
  }
  MarkBlockDirty(h);
  // Loading each sector fresh zeroes its entries, so slots not stored yet read as {0, 0}, empty.
  for (uint32_t i = 0; i < v.tableGroupSectors; ++i) {
    BlockHandle table = nullptr;
    status = CBRead(&file, *first + i, CBR_FRESH, &table);
    if (status != kStatusOk) return status;
  }
  return kStatusOk;
}

// The header is loaded and the slot within the width's range (22).
Status checkSlot(BlockFile& file, uint32_t slot, bool check) {
  Status status = LoadHeaderAndLayout(file);
  if (status != kStatusOk) return status;
  const FileHeaderCopy& h = file.header_;
  if (slot > SlotNumberMask(h.values)) return kStatusSlotBeyondRange;
  // None has to be tested by itself: its value is all ones and would compare as at or above every
  // slot, letting lookups into an empty table through.
  if (check && (IsSlotNone(h.values, h.highestEntry) || h.highestEntry < slot))
    return kStatusSlotBeyondRange;
  return kStatusOk;
}

// The entry of a slot whose table sector exists, after checkSlot.
Status existingEntry(BlockFile& file, uint32_t slot, bool check, BlockHandle* handle,
                     uint8_t** entry) {
  Status status = checkSlot(file, slot, check);
  if (status != kStatusOk) return status;
  return LocateSlotEntry(file, slot, false, handle, entry);
}

bool isFreedMark(const DiskAddress& entry) {
  // {0, 0} is an empty entry, not a freed one, so the last slot of the chain needs a non-zero
  // sector value too.
  return entry.offsetByte == kOffsetNoItem && entry.sector != 0;
}

// The head of the free chain, taken off the chain; false when there is
// none to reuse. A head whose entry is not a freed mark (the chain is
// damaged: following it would hand out a slot that may hold an object) is
// logged and the chain is dropped.
bool takeFreeHead(BlockFile& file, uint32_t* slot) {
  FileHeaderCopy& h = file.header_;
  if (IsSlotNone(h.values, h.freeHead)) return false;
  DiskAddress entry;
  // Read without check, since a sound head is a freed slot and check would turn that into
  // kStatusSlotFree.
  Status status = GetSlotAddress(file, h.freeHead, &entry, false);
  // A head beyond the table is as damaged as one that is not free; a read
  // failure may pass, and the chain is kept for the next time.
  const bool damaged = status == kStatusSlotBeyondRange || status == kStatusBadDiskAddress;
  if (status != kStatusOk && !damaged) return false;
  if (damaged || !isFreedMark(entry)) {
    EngineLogPrintf(
        1, 0, "AllocateSlot: slot %X on the free chain is not free (%d: %02X,%X); chain reset",
        h.freeHead, StatusCode(status), entry.offsetByte, entry.sector);
    h.freeHead = h.freeTail = kSlotNone;
    h.headerDirty = true;
    return false;
  }
  *slot = h.freeHead;
  // The sector field of a freed entry is the next slot of the chain. When it means none, the slot
  // taken was the last one and the tail is cleared with the head. The header is marked dirty by
  // coverSlot, which AllocateSlot calls next.
  h.freeHead = entry.sector;
  if (IsSlotNone(h.values, h.freeHead)) h.freeTail = kSlotNone;
  return true;
}

// The slot's table entry exists; highestEntry is raised to it.
Status coverSlot(BlockFile& file, uint32_t slot) {
  FileHeaderCopy& h = file.header_;
  // Set before the early return because the caller has already changed freeHead or
  // highestAllocated, even when the slot is covered.
  h.headerDirty = true;
  if (!IsSlotNone(h.values, h.highestEntry) && slot <= h.highestEntry) return kStatusOk;
  BlockHandle handle = nullptr;
  uint8_t* entry = nullptr;
  Status status = LocateSlotEntry(file, slot, true, &handle, &entry);
  if (status != kStatusOk) return status;
  // Raised only after the entry was located or made, so highestEntry does not name a slot without
  // a table sector.
  h.highestEntry = slot;
  return kStatusOk;
}

}  // namespace

uint32_t FirstRecordSlot(uint8_t version) {
  return version < kVersionWithTenReservedSlots ? kFirstRecordSlotBeforeV4 : kFirstRecordSlotFromV4;
}

uint32_t SlotNumberMask(const LayoutValues& values) {
  return allOnesOfWidth(values.recordNumberWidth);
}

bool IsSlotNone(const LayoutValues& values, uint32_t slot) {
  const uint32_t mask = SlotNumberMask(values);
  // Only the bytes of the record-number width count. At width 2 both 0xFFFF and 0xFFFFFFFF mean
  // none.
  return (slot & mask) == mask;
}

SlotPosition SlotPositionOf(const LayoutValues& values, uint32_t slot) {
  // With 50 entries per sector and 32 sectors per group (shift 5, mask 31), slot 70570 is range 1
  // and lo 5034. Then q = 100 and the entry is 34, in sector 4 of group 3.
  const uint32_t lo = slot & kSlotRangeLowMask;
  const uint32_t q = lo / values.slotEntriesPerSector;
  return {slot >> kSlotRangeShift, q >> values.groupShift, q & values.groupMask,
          lo % values.slotEntriesPerSector};
}

uint32_t GroupsPerRange(const LayoutValues& values) {
  // The range's last slot lies in its last group. In the same example 65535 / 50 = 1310 and 1310
  // >> 5 = 40, so there are 41 groups.
  return SlotPositionOf(values, kSlotRangeLowMask).group + 1;
}

bool PlausibleTableRun(uint32_t first, uint32_t count) {
  // A run may end exactly on the group boundary: sector 0x1FC with count 4 gives 252 + 4 = 256 and
  // passes, 0x1FD does not.
  if (first < kInitialSectors || count == 0 || (first & 0xFF) + count > kSectorsPerGroup)
    return false;
  // Map sectors lie at the first four places of a group.
  for (uint32_t s = first; s < first + count && (s & 0xFF) < kMapLevels; ++s) {
    if (IsMapSector(s)) return false;
  }
  return true;
}

Status LocateSlotEntry(BlockFile& file, uint32_t slot, bool create, BlockHandle* handle,
                       uint8_t** entry) {
  *handle = nullptr;
  *entry = nullptr;
  Status status = LoadHeaderAndLayout(file);
  if (status != kStatusOk) return status;
  const LayoutValues& v = file.header_.values;
  const SlotPosition p = SlotPositionOf(v, slot);
  uint32_t root = 0;
  status = p.range < kRangeRootCount ? headerRangeRoot(file, p.range, create, &root)
                                     : directoryRangeRoot(file, p.range, create, &root);
  if (status != kStatusOk) return status;
  uint32_t first = 0;
  status = groupStart(file, root, p.group, create, &first);
  if (status != kStatusOk) return status;
  // The table sector is read last, after any allocation above, so the entry pointer is valid on
  // return. On an earlier failure it stays null.
  status = CBRead(&file, first + p.sectorInGroup, CBR_LOAD, handle);
  if (status != kStatusOk) return status;
  *entry = BlockData(*handle) + kSlotEntriesOffset + p.entry * v.diskAddressWidth;
  return kStatusOk;
}

Status GetSlotAddress(BlockFile& file, uint32_t slot, DiskAddress* address, bool check) {
  *address = DiskAddress{};
  BlockHandle handle = nullptr;
  uint8_t* entry = nullptr;
  Status status = existingEntry(file, slot, check, &handle, &entry);
  if (status != kStatusOk) return status;
  UnpackDiskAddress(file.header_.values.diskAddressWidth, entry, address);
  // The address is already filled in here, so a caller that gets kStatusSlotFree still sees the
  // freed mark.
  if (check && isFreedMark(*address)) return kStatusSlotFree;
  return kStatusOk;
}

Status SetSlotAddress(BlockFile& file, uint32_t slot, uint8_t offsetByte, uint32_t sector,
                      bool check) {
  BlockHandle handle = nullptr;
  uint8_t* entry = nullptr;
  Status status = existingEntry(file, slot, check, &handle, &entry);
  if (status != kStatusOk) return status;
  // Keeps a checked store from forming a freed mark, which needs a non-zero sector. ReleaseSlot
  // writes its marks with check off for this reason.
  if (check && offsetByte == kOffsetNoItem) sector = 0;
  {
    CacheWriteBracket bracket;
    PackDiskAddress(file.header_.values.diskAddressWidth, entry, offsetByte, sector);
  }
  MarkBlockDirty(handle);
  return kStatusOk;
}

Status AllocateSlot(BlockFile& file, uint32_t* slot, bool reuse) {
  Status status = LoadHeaderAndLayout(file);
  if (status != kStatusOk) return status;
  FileHeaderCopy& h = file.header_;
  // A reused slot normally has its entry already; coverSlot still runs to mark the header dirty.
  if (reuse && takeFreeHead(file, slot)) return coverSlot(file, *slot);

  const uint32_t mask = SlotNumberMask(h.values);
  const uint32_t next = IsSlotNone(h.values, h.highestAllocated) ? 0 : h.highestAllocated + 1;
  // The all-ones value means none and is never handed out.
  if (next >= mask) return kStatusRecordNumbersExhausted;
  *slot = next;
  h.highestAllocated = next;
  return coverSlot(file, next);
}

Status ReleaseSlot(BlockFile& file, uint32_t slot, bool link) {
  Status status = LoadHeaderAndLayout(file);
  if (status != kStatusOk) return status;
  FileHeaderCopy& h = file.header_;
  // A slot without a table entry never joins the chain.
  BlockHandle handle = nullptr;
  uint8_t* entry = nullptr;
  status = existingEntry(file, slot, false, &handle, &entry);
  if (status != kStatusOk) return status;
  // Appending makes the old tail's entry point to this slot. If 12 is the only freed slot,
  // releasing 15 turns entry 12 into {0, 15}, leaves the head at 12 and moves the tail to 15.
  if (link) {
    // A tail whose entry cannot be written ends the chain: it starts again
    // at this slot.
    if (IsSlotNone(h.values, h.freeTail) ||
        SetSlotAddress(file, h.freeTail, kOffsetNoItem, slot, false) != kStatusOk) {
      h.freeHead = slot;
    }
    h.freeTail = slot;
    h.headerDirty = true;
  }
  // The all-ones sector ends the chain. The entry is located again by slot number, because writing
  // the old tail may have read another sector since the lookup above.
  return SetSlotAddress(file, slot, kOffsetNoItem, allOnesOfWidth(h.values.sectorNumberWidth),
                        false);
}

Status EnsureSlotEntries(BlockFile& file, uint32_t slot) {
  Status status = LoadHeaderAndLayout(file);
  if (status != kStatusOk) return status;
  FileHeaderCopy& h = file.header_;
  const LayoutValues& v = h.values;
  if (slot >= SlotNumberMask(v)) return kStatusSlotBeyondRange;
  const bool noEntries = IsSlotNone(v, h.highestEntry);
  if (!noEntries && h.highestEntry >= slot) return kStatusOk;

  BlockHandle handle = nullptr;
  uint8_t* entry = nullptr;
  // Starts at the base of the range holding the first uncovered slot. Groups that exist there are
  // found again and left as they are.
  const uint32_t fromRange = noEntries ? 0 : (h.highestEntry + 1) >> kSlotRangeShift;
  const uint32_t slotsPerGroup = uint32_t{v.slotEntriesPerSector} * v.tableGroupSectors;
  for (uint32_t range = fromRange; range <= slot >> kSlotRangeShift; ++range) {
    const uint32_t base = range << kSlotRangeShift;
    // One slot per group is enough, since making a group makes all its sectors; 50 entries and 32
    // sectors give steps of 1600. Each range starts again at its base because its last group may
    // be only partly used. In the top range first can wrap past 32 bits, and the unsigned
    // difference still ends the loop.
    for (uint32_t first = base; first - base <= kSlotRangeLowMask && first <= slot;
         first += slotsPerGroup) {
      status = LocateSlotEntry(file, first, true, &handle, &entry);
      if (status != kStatusOk) return status;
    }
  }
  status = LocateSlotEntry(file, slot, true, &handle, &entry);
  if (status != kStatusOk) return status;
  h.highestEntry = slot;
  // Counting in AllocateSlot goes on from highestAllocated, so it must not lag behind and hand out
  // a slot covered here.
  if (IsSlotNone(v, h.highestAllocated) || h.highestAllocated < slot) h.highestAllocated = slot;
  h.headerDirty = true;
  return kStatusOk;
}

Status BuildSlotBitmap(BlockFile& file, RecordBitmap* bitmap, uint32_t* count, uint32_t* last) {
  *count = 0;
  *last = kSlotNone;
  RecordBitmap::clear(bitmap);
  Status status = LoadHeaderAndLayout(file);
  if (status != kStatusOk) return status;
  Status setStatus = kStatusOk;
  auto visit = [&](uint32_t slot, uint8_t offsetByte, uint32_t) {
    if (offsetByte == kOffsetNoItem) return 1;
    int state = 1;
    // The visitor's answer cannot carry a status, so a failure is kept in setStatus and returned
    // after the walk.
    setStatus = RecordBitmap::set(bitmap, slot, &state);
    if (setStatus != kStatusOk) return 0;
    ++*count;
    *last = slot;
    return 1;
  };
  // Starting at the first record slot keeps the file's reserved objects out of the bitmap and the
  // count.
  SlotWalk walk(file, visit, FirstRecordSlot(file.header_.version));
  status = walk.run();
  // The walk's own failure takes precedence. After either failure, count and last describe only
  // the slots reached so far.
  return status != kStatusOk ? status : setStatus;
}

}  // namespace norvane
