#pragma once
// Record slots: the table that maps slot numbers (record numbers and the
// reserved top-level objects of a block file) to the DiskAddress of each
// object's item, so that a number stays stable while its item moves.
//
// A slot splits into its range hi = slot >> 16 and lo = slot & 0xFFFF.
// With the layout's E entries per table sector and G sectors per group:
// q = lo / E, r = lo % E, group k = q >> shift, sector t = q & mask.
//   - A range root holds, at byte 1 + k * SNW (SNW-byte little-endian),
//     the first sector of group k (0 = not made yet); every layout keeps
//     these pointers below byte 195 (below 175 in layouts 1 to 5).
//   - A group is G consecutive sectors; entry r of its sector t is the
//     packed DiskAddress at byte 1 + r * DAW (byte 0 stays 0xFF).
//   - Ranges 0 to 7 have their roots in the header (range 0's root is the
//     header sector itself). Ranges from 8 on are reached through the
//     directory of 128 consecutive sectors: octet o = hi >> 3 has its root
//     sector at byte 4 * (o & 63) of directory sector o >> 6 (32-bit, 0 =
//     none; octet 0's place holds 1, the header). An octet root is laid out
//     like the header: bytes 216 + 4j hold the roots of ranges 8o + j (byte
//     216 its own number) and bytes 1 onwards the group pointers of range
//     8o. The directory is made with the first slot of 524,288 or above.
//
// Entry values: {0, 0} empty; {n, sector} the object's item; {0, s != 0}
// freed, s = the next slot of the free chain, or all-ones of the
// sector-number width at its end (and for a freed slot not on the chain).
//
// Pointers read from table sectors are checked before use: one that names
// sector 0, the header, a map sector or a run crossing its 256-sector group
// gives 244. The table and the directory only grow.
//
// REQUIRES: the engine's window thread (see BlockFile.h).

#include <cstdint>

#include "Engine/storage/shared/DiskAddress.h"
#include "Engine/storage/shared/FileLayout.h"
#include "Engine/storage/shared/PageCache.h"
#include "Engine/storage/shared/Status.h"

namespace norvane {

class BlockFile;
class RecordBitmap;

inline constexpr uint32_t kSlotRangeShift = 16;
inline constexpr uint32_t kSlotRangeLowMask = 0xFFFF;
inline constexpr uint32_t kRangesPerOctet = 8;
inline constexpr uint32_t kRangeOctetShift = 3;
inline constexpr uint32_t kOctetSlotShift = kSlotRangeShift + kRangeOctetShift;
// Range and group roots.
inline constexpr uint32_t kGroupPointersOffset = 1;
inline constexpr uint32_t kGroupPointersLimit = 195;
inline constexpr uint32_t kOctetRangeRootsOffset = 216;
inline constexpr uint32_t kRangeRootBytes = 4;
// Table sectors.
inline constexpr uint32_t kSlotEntriesOffset = 1;
// The directory.
inline constexpr uint32_t kDirectorySectors = 128;
inline constexpr uint32_t kDirectoryEntriesPerSector = 64;
inline constexpr uint32_t kDirectoryEntryBytes = 4;
inline constexpr uint32_t kDirectorySectorShift = 6;  // octet >> 6: its directory sector
inline constexpr uint32_t kFirstDirectorySlot = 0x80000;
// The first slot of a record: slots below it are reserved for the file's
// own objects (3 below format version 4, 10 from version 4 on).
inline constexpr uint32_t kFirstRecordSlotBeforeV4 = 3;
inline constexpr uint32_t kFirstRecordSlotFromV4 = 10;
inline constexpr uint8_t kVersionWithTenReservedSlots = 4;

uint32_t FirstRecordSlot(uint8_t version);

// The all-ones value of the layout's record-number width: the highest slot
// number, which itself means "none" and is never handed out.
uint32_t SlotNumberMask(const LayoutValues& values);
bool IsSlotNone(const LayoutValues& values, uint32_t slot);

// Where a slot's entry lies in the table.
struct SlotPosition {
  uint32_t range;          // hi
  uint32_t group;          // k
  uint32_t sectorInGroup;  // t
  uint32_t entry;          // r
};
SlotPosition SlotPositionOf(const LayoutValues& values, uint32_t slot);
// The number of groups of a 65,536-slot range.
uint32_t GroupsPerRange(const LayoutValues& values);

// True when count sectors from first can be table space: none of them is
// sector 0, the header or a map sector, and they stay inside one
// 256-sector group.
bool PlausibleTableRun(uint32_t first, uint32_t count);

// Looks up a slot's entry. check: the slot may not be above highestEntry
// (22), and a freed slot gives 23. 18 bad header; 22 beyond the width or a
// table part missing; 244 a damaged table pointer.
Status GetSlotAddress(BlockFile& file, uint32_t slot, DiskAddress* address, bool check);
// Stores an entry into an existing table sector (the same checks, 22).
// With check, an offset byte of 0 is stored as {0, 0}.
Status SetSlotAddress(BlockFile& file, uint32_t slot, uint8_t offsetByte, uint32_t sector,
                      bool check);
// Finds, and with create makes, the table sector of a slot: its cached
// handle and a pointer to the entry (DAW bytes). The entry stays valid
// until the next cache read of another sector. Without create a missing
// part gives 22; allocation and cache failures are passed on.
Status LocateSlotEntry(BlockFile& file, uint32_t slot, bool create, BlockHandle* handle,
                       uint8_t** entry);
// Gives a slot for a new object: with reuse the head of the free chain when
// its entry is a freed mark, else the next slot by counting. 21 when the
// slot numbers are exhausted. A chain whose head does not hold a freed
// mark is logged and dropped, and counting goes on.
Status AllocateSlot(BlockFile& file, uint32_t* slot, bool reuse);
// Marks a slot freed, appending it to the free chain when link is set. The
// slot's object is not touched (its owner deletes it first).
Status ReleaseSlot(BlockFile& file, uint32_t slot, bool link);
// Makes the table entries of every slot up to slot and raises highestEntry
// and highestAllocated to it. 22 for the width's all-ones value or above.
Status EnsureSlotEntries(BlockFile& file, uint32_t slot);
// Clears bitmap and sets the bit of every slot from the first record slot
// on whose entry has a non-zero offset byte; count = their number, last =
// the highest (kSlotNone when there is none).
Status BuildSlotBitmap(BlockFile& file, RecordBitmap* bitmap, uint32_t* count, uint32_t* last);

}  // namespace norvane
