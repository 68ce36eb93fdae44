/*
 * Drives the record slot table of a block file: counting out slot numbers, reusing released ones,
 * and finding the table entry that holds a slot's disk address. A test formats a file with one
 * layout, allocates, sets and releases slots, then checks the statuses together with header fields
 * and raw sectors. Bad pointers, broken free chains and a bad header are planted on purpose, to
 * see that they are refused or dropped and not followed.
 */
#include "Engine/storage/shared/RecordSlots.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Engine/storage/shared/BlockFile.h"
#include "Engine/storage/shared/BlockFileTestSupport.h"
#include "Engine/storage/shared/ByteOrder.h"
#include "Engine/storage/shared/FileHeader.h"
#include "Engine/storage/shared/FreeSpaceMap.h"
#include "Engine/storage/shared/ItemFileTestSupport.h"
#include "Engine/storage/shared/PageCache.h"

namespace norvane {
namespace {

using testing_support::FormattedFileTest;
using testing_support::TempBlockFile;

// Returns a copy, so a test can compare it with the sector after later calls; a failed read gives
// an empty vector.
std::vector<uint8_t> SectorOf(BlockFile& file, uint32_t sector) {
  BlockHandle h = nullptr;
  EXPECT_EQ(CBRead(&file, sector, CBR_LOAD, &h), kStatusOk);
  return h == nullptr ? std::vector<uint8_t>()
                      : std::vector<uint8_t>(BlockData(h), BlockData(h) + kSectorBytes);
}

// The header and map depth are written before the flush so that it takes them along. Any
// succeeding status becomes kStatusOk, which lets callers compare with that one value.
Status FlushAll(BlockFile& file) {
  Status status = WriteFileHeader(&file);
  if (!succeeded(status)) return status;
  status = WriteMapDepth(&file);
  if (!succeeded(status)) return status;
  status = CBFlush(&file);
  return succeeded(status) ? kStatusOk : status;
}

class RecordSlotsTest : public FormattedFileTest {
 protected:
  uint32_t Allocate(bool reuse) {
    // A value no test expects, so a call that succeeds without setting the slot shows up.
    uint32_t slot = 0xEEEEEEEE;
    EXPECT_EQ(AllocateSlot(file(), &slot, reuse), kStatusOk);
    return slot;
  }
  // With check, released slots and slots not yet allocated are refused; without it the raw entry
  // is read, which is how the tests see the links of the free chain.
  DiskAddress Get(uint32_t slot, bool check, Status expected = kStatusOk) {
    DiskAddress a;
    EXPECT_EQ(GetSlotAddress(file(), slot, &a, check), expected) << slot;
    return a;
  }
};

TEST(SlotLayoutTest, GroupPointersStayBelowTheHeaderFields) {
  for (uint32_t layout = 0; layout <= kHighestLayout; ++layout) {
    const LayoutValues& v = *LayoutValuesOf(layout);
    // The last slot of a range lies in its highest group, so its pointer reaches furthest. In
    // layout 1 a group has 63 x 32 = 2016 entries and slot 65535 falls in group 32: 33 pointers of
    // 3 bytes, 99 bytes.
    const SlotPosition last = SlotPositionOf(v, kSlotRangeLowMask);
    const uint32_t pointerEnd = kGroupPointersOffset + (last.group + 1) * v.sectorNumberWidth;
    EXPECT_LE(pointerEnd, layout == 0 ? kGroupPointersLimit : kHdrKeyCheckBlock) << layout;
    EXPECT_LE(kSlotEntriesOffset + v.slotEntriesPerSector * v.diskAddressWidth, kSectorBytes)
        << layout;
    EXPECT_EQ(GroupsPerRange(v), last.group + 1);
  }
}

TEST_F(RecordSlotsTest, TheFirstSlotOfANewFileIsZeroAndEmpty) {
  Format(1);
  EXPECT_EQ(Allocate(false), 0u);
  DiskAddress a = Get(0, true);
  EXPECT_EQ(a.offsetByte, 0);
  EXPECT_EQ(a.sector, 0u);
  EXPECT_EQ(header().highestEntry, 0u);
  EXPECT_EQ(header().highestAllocated, 0u);
  EXPECT_TRUE(header().headerDirty);
  EXPECT_EQ(Allocate(false), 1u);
  Get(2, true, kStatusSlotBeyondRange);
}

// In layout 0 a free entry's sector field holds the next free slot and 0xFFFF ends the chain, so a
// slot numbered 65535 could not be told from the end.
TEST_F(RecordSlotsTest, Layout0CountsTo65534AndNeverGives65535) {
  Format(0);
  for (uint32_t expected = 0; expected <= 65534; ++expected) {
    uint32_t slot = 0;
    ASSERT_EQ(AllocateSlot(file(), &slot, false), kStatusOk) << expected;
    ASSERT_EQ(slot, expected);
  }
  uint32_t slot = 0;
  EXPECT_EQ(AllocateSlot(file(), &slot, false), kStatusRecordNumbersExhausted);
  EXPECT_EQ(AllocateSlot(file(), &slot, true), kStatusRecordNumbersExhausted);
  EXPECT_EQ(header().highestAllocated, 65534u);
  Get(65535, false);  // addressable, in the last table sector
  Get(65536, false, kStatusSlotBeyondRange);
  EXPECT_EQ(EnsureSlotEntries(file(), 65535), kStatusSlotBeyondRange);
}

// A release links the slot in at the tail and an allocation with reuse takes the head, so slots
// come back first in, first out. The link is kept in the released entry itself.
TEST_F(RecordSlotsTest, FreedSlotsAreReusedInTheOrderTheyWereReleased) {
  Format(0);
  for (int i = 0; i < 20; ++i) Allocate(false);
  ASSERT_EQ(ReleaseSlot(file(), 12, true), kStatusOk);
  ASSERT_EQ(ReleaseSlot(file(), 15, true), kStatusOk);
  // Slot 17 gets the same mark as the end of a chain but is not handed out again: after 12 and 15
  // comes 20.
  ASSERT_EQ(ReleaseSlot(file(), 17, false), kStatusOk);  // not on the chain

  Get(12, true, kStatusSlotFree);
  EXPECT_EQ(Get(12, false).sector, 15u) << "12 -> 15";
  EXPECT_EQ(Get(15, false).sector, 0xFFFFu) << "the chain's end, all-ones of the sector width";
  EXPECT_EQ(Get(17, false).sector, 0xFFFFu);

  EXPECT_EQ(Allocate(true), 12u);
  EXPECT_EQ(Allocate(true), 15u);
  EXPECT_EQ(header().freeTail, kSlotNone);
  EXPECT_EQ(Allocate(true), 20u) << "then counting goes on";
  EXPECT_EQ(ReleaseSlot(file(), 5000, true), kStatusSlotBeyondRange) << "no table entry";
  EXPECT_TRUE(IsSlotNone(header().values, header().freeHead)) << "and not on the chain";
  EXPECT_EQ(Allocate(false), 21u);
}

// A free chain whose head is not a freed mark is damaged: handing the slot
// out would give a new record a number whose entry may still reach another
// object.
TEST_F(RecordSlotsTest, ADamagedFreeChainIsDroppedNotFollowed) {
  // With head 15 the entry of slot 15 is overwritten with offsetByte and sector; otherwise head
  // replaces the link in slot 12.
  struct Case {
    const char* name;
    uint8_t offsetByte;
    uint32_t sector;
    uint32_t head;
  } cases[] = {
      {"the slot holds an object again", 3, 40, 15},
      {"the slot is empty", 0, 0, 15},
      {"the chain leads beyond the table", 0, 0, 30000},
  };
  for (const Case& c : cases) {
    TempBlockFile fresh;
    BlockFile& f = fresh.file();
    ASSERT_EQ(FormatNewFile(f, 0, 2), kStatusOk);
    uint32_t slot = 0;
    for (int i = 0; i < 20; ++i) ASSERT_EQ(AllocateSlot(f, &slot, false), kStatusOk);
    ASSERT_EQ(ReleaseSlot(f, 12, true), kStatusOk);
    ASSERT_EQ(ReleaseSlot(f, 15, true), kStatusOk);
    if (c.head == 15) {
      ASSERT_EQ(SetSlotAddress(f, 15, c.offsetByte, c.sector, false), kStatusOk);
    } else {
      // Without check, because with it an offset byte of 0 would store {0, 0} and lose the link.
      ASSERT_EQ(SetSlotAddress(f, 12, 0, c.head, false), kStatusOk);
    }

    std::vector<std::string> slotLogLines;
    {
      testing_support::EngineLogCapture log;
      // Slot 12 is still a freed entry and is handed out, which moves the head on to the damaged
      // place. The second call meets the damage: it logs one line, empties the chain and counts on
      // from 19 to 20.
      ASSERT_EQ(AllocateSlot(f, &slot, true), kStatusOk);
      EXPECT_EQ(slot, 12u) << c.name;
      ASSERT_EQ(AllocateSlot(f, &slot, true), kStatusOk);
      slotLogLines = log.lines();
    }
    EXPECT_EQ(slot, 20u) << c.name << ": counted on";
    EXPECT_EQ(f.header_.freeHead, kSlotNone) << c.name;
    EXPECT_EQ(f.header_.freeTail, kSlotNone) << c.name;
    ASSERT_EQ(slotLogLines.size(), 1u) << c.name;
    EXPECT_NE(slotLogLines[0].find("chain reset"), std::string::npos) << slotLogLines[0];
    if (c.head == 15) {
      DiskAddress a;
      ASSERT_EQ(GetSlotAddress(f, 15, &a, false), kStatusOk);
      EXPECT_EQ(a.offsetByte, c.offsetByte) << c.name << ": left as it was";
    }
    ASSERT_EQ(AllocateSlot(f, &slot, true), kStatusOk);
    EXPECT_EQ(slot, 21u) << c.name;
  }
}

TEST_F(RecordSlotsTest, ChecksOfGetAndSet) {
  Format(1);
  for (int i = 0; i < 5; ++i) Allocate(false);
  ASSERT_EQ(SetSlotAddress(file(), 4, 0, 77, true), kStatusOk);
  EXPECT_EQ(Get(4, false).sector, 0u) << "with check no item is stored as {0, 0}";
  ASSERT_EQ(SetSlotAddress(file(), 4, 9, 0x123456, true), kStatusOk);
  DiskAddress a = Get(4, true);
  EXPECT_EQ(a.offsetByte, 9);
  EXPECT_EQ(a.sector, 0x123456u);
  // Slot 5 is one past the highest allocated slot, 4. Check refuses it, while without check an
  // existing table sector is enough.
  EXPECT_EQ(SetSlotAddress(file(), 5, 1, 2, true), kStatusSlotBeyondRange);
  EXPECT_EQ(SetSlotAddress(file(), 5, 1, 2, false), kStatusOk) << "the table sector exists";
  EXPECT_EQ(SetSlotAddress(file(), 70000, 1, 2, false), kStatusSlotBeyondRange)
      << "beyond the width";
  EXPECT_EQ(SetSlotAddress(file(), 5000, 1, 2, false), kStatusSlotBeyondRange)
      << "no table group yet";
}

// Slot 5000 lies in group 5000 / 2016 = 2, so groups 0 to 2 are made and the fourth pointer stays
// zero. Allocation then counts on from the raised highest slot.
TEST_F(RecordSlotsTest, EnsureSlotEntriesMakesEveryGroupUpToTheSlot) {
  Format(1);  // 63 entries a sector, 32 sectors a group
  ASSERT_EQ(EnsureSlotEntries(file(), 5000), kStatusOk);
  EXPECT_EQ(header().highestEntry, 5000u);
  EXPECT_EQ(header().highestAllocated, 5000u);
  const std::vector<uint8_t> root = SectorOf(file(), kHeaderSector);
  for (uint32_t k = 0; k < 3; ++k) EXPECT_NE(GetLeNumber(root.data() + 1 + 3 * k, 3), 0u) << k;
  EXPECT_EQ(GetLeNumber(root.data() + 1 + 3 * 3, 3), 0u);
  Get(5000, true);
  Get(5001, true, kStatusSlotBeyondRange);
  EXPECT_EQ(Allocate(false), 5001u);
  EXPECT_EQ(EnsureSlotEntries(file(), 10), kStatusOk) << "nothing to do below highestEntry";
}

// A range is 65536 slots and eight ranges form an octet. The header holds the range roots for
// slots below 8 x 65536 = 524288; from there on a directory of octet roots is needed, made on
// first use.
TEST_F(RecordSlotsTest, TheDirectoryIsMadeWithSlot524288) {
  Format(3);  // three-byte record numbers
  BlockHandle h = nullptr;
  uint8_t* entry = nullptr;
  ASSERT_EQ(LocateSlotEntry(file(), 524287, true, &h, &entry), kStatusOk);
  EXPECT_EQ(header().directory, 0u) << "range 7 has its root in the header";
  EXPECT_NE(header().rangeRoot[7], 0u);
  EXPECT_EQ(LocateSlotEntry(file(), 524288, false, &h, &entry), kStatusSlotBeyondRange);

  ASSERT_EQ(LocateSlotEntry(file(), 524288, true, &h, &entry), kStatusOk);
  const uint32_t directory = header().directory;
  ASSERT_NE(directory, 0u);
  EXPECT_TRUE(header().headerDirty);
  uint8_t* mapByte = nullptr;
  for (uint32_t i = 0; i < kDirectorySectors; ++i) {
    ASSERT_EQ(MapByteOf(file(), directory + i, &mapByte), kStatusOk);
    EXPECT_EQ(*mapByte, kMapByteInUse) << i;
  }
  std::vector<uint8_t> dir0 = SectorOf(file(), directory);
  EXPECT_EQ(getLe32(dir0.data()), kHeaderSector) << "octet 0 is the header";
  // Directory entries take four bytes, one for each octet; slot 524288 is in octet 1.
  const uint32_t octetRoot = getLe32(dir0.data() + 4);
  ASSERT_NE(octetRoot, 0u);
  EXPECT_EQ(getLe32(SectorOf(file(), directory + 1).data()), 0u);
  std::vector<uint8_t> root = SectorOf(file(), octetRoot);
  // An octet root is also the root of its own first range, so the first of its range roots points
  // back to itself.
  EXPECT_EQ(getLe32(root.data() + kOctetRangeRootsOffset), octetRoot) << "its own number";
  const uint32_t group = GetLeNumber(root.data() + 1, 3);
  EXPECT_NE(group, 0u) << "one table group";
  EXPECT_EQ(GetLeNumber(root.data() + 4, 3), 0u);
  BlockHandle table = nullptr;
  ASSERT_EQ(CBRead(&file(), group, CBR_PROBE, &table), kStatusOk);
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(entry, BlockData(table) + kSlotEntriesOffset) << "slot 524,288 is entry 0 of the group";

  // Range 9 is reached through byte 220 of the same octet root.
  ASSERT_EQ(LocateSlotEntry(file(), 9u << 16, true, &h, &entry), kStatusOk);
  EXPECT_EQ(header().directory, directory);
  EXPECT_NE(getLe32(SectorOf(file(), octetRoot).data() + kOctetRangeRootsOffset + 4), 0u);
  // Slot 0xFFFFFE: the last octet of three-byte numbers, in directory sector 0.
  ASSERT_EQ(LocateSlotEntry(file(), 0xFFFFFE, true, &h, &entry), kStatusOk);
  // 0xFFFFFE >> 16 is range 255, and 255 / 8 gives octet 31, whose entry starts at byte 124.
  EXPECT_NE(getLe32(SectorOf(file(), directory).data() + 4 * 31), 0u);
}

// Table pointers that name sector 0, a map sector or a run across a group
// are damage; following them would read and write the map as slot entries.
TEST_F(RecordSlotsTest, DamagedTablePointersAre244) {
  Format(3);
  ASSERT_EQ(EnsureSlotEntries(file(), 10), kStatusOk);
  const std::vector<uint8_t> map0 = SectorOf(file(), 0);
  struct Case {
    const char* name;
    uint32_t pointer;
  } cases[] = {
      {"a map sector", 256}, {"the header", 1}, {"across its group", 250}, {"a level-1 map", 257}};
  // The bad value goes straight into the header sector's first group pointer, which slot 5 and the
  // next slot to be counted, 11, both depend on. Reading, writing and allocating each have to
  // refuse it.
  for (const Case& c : cases) {
    BlockHandle h = nullptr;
    ASSERT_EQ(CBRead(&file(), kHeaderSector, CBR_LOAD, &h), kStatusOk);
    {
      CacheWriteBracket bracket;
      PutLeNumber(BlockData(h) + kGroupPointersOffset, 3, c.pointer);
    }
    DiskAddress a;
    EXPECT_EQ(GetSlotAddress(file(), 5, &a, true), kStatusBadDiskAddress) << c.name;
    EXPECT_EQ(SetSlotAddress(file(), 5, 1, 2, true), kStatusBadDiskAddress) << c.name;
    uint32_t slot = 0;
    EXPECT_EQ(AllocateSlot(file(), &slot, false), kStatusBadDiskAddress) << c.name;
  }
  EXPECT_EQ(SectorOf(file(), 0), map0) << "the map was never written through a table pointer";

  // A range root in the header is held to the same rule as a group pointer. Locating with creation
  // allowed must not take the bad root for a missing one and replace it.
  header().rangeRoot[1] = 256;
  DiskAddress a;
  EXPECT_EQ(GetSlotAddress(file(), 65536 + 5, &a, false), kStatusBadDiskAddress) << "a range root";
  BlockHandle h = nullptr;
  uint8_t* entry = nullptr;
  EXPECT_EQ(LocateSlotEntry(file(), 65536 + 5, true, &h, &entry), kStatusBadDiskAddress);
  EXPECT_EQ(header().rangeRoot[1], 256u) << "not replaced";
  header().directory = 512;
  EXPECT_EQ(LocateSlotEntry(file(), 8u << 16, true, &h, &entry), kStatusBadDiskAddress)
      << "the directory";
}

TEST_F(RecordSlotsTest, SlotsSurviveAFlushAndReopen) {
  Format(4);
  for (int i = 0; i < 200; ++i) Allocate(false);
  ASSERT_EQ(SetSlotAddress(file(), 150, 4, 0xABCDE, true), kStatusOk);
  ASSERT_EQ(ReleaseSlot(file(), 33, true), kStatusOk);
  // Highest slot and free chain are header fields, so they must reach the file before it is
  // reopened.
  ASSERT_EQ(FlushAll(file()), kStatusOk);
  t_.reopen();
  DiskAddress a = Get(150, true);
  EXPECT_EQ(a.offsetByte, 4);
  EXPECT_EQ(a.sector, 0xABCDEu);
  Get(33, true, kStatusSlotFree);
  EXPECT_EQ(header().highestAllocated, 199u);
  EXPECT_EQ(Allocate(true), 33u);
  EXPECT_EQ(Allocate(true), 200u);
}

TEST_F(RecordSlotsTest, ABadHeaderFailsEverySlotOperation) {
  Format(1);
  // The bad version has to be flushed and read back to take effect; after that even the calls
  // without check fail.
  header().version = 8;
  ASSERT_EQ(FlushAll(file()), kStatusOk);
  t_.reopen();
  uint32_t slot = 0;
  DiskAddress a;
  BlockHandle h = nullptr;
  uint8_t* entry = nullptr;
  EXPECT_EQ(AllocateSlot(file(), &slot, false), kStatusBadHeader);
  EXPECT_EQ(GetSlotAddress(file(), 0, &a, false), kStatusBadHeader);
  EXPECT_EQ(SetSlotAddress(file(), 0, 1, 2, false), kStatusBadHeader);
  EXPECT_EQ(ReleaseSlot(file(), 0, true), kStatusBadHeader);
  EXPECT_EQ(EnsureSlotEntries(file(), 0), kStatusBadHeader);
  EXPECT_EQ(LocateSlotEntry(file(), 0, true, &h, &entry), kStatusBadHeader);
}

}  // namespace
}  // namespace norvane
