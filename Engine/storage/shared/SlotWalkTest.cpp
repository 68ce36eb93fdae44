/*
 * Runs slot walks over formatted block files and compares what the visitor was handed with the
 * entries each test set. A test picks a layout with Format, makes the table exist, sets a few slot
 * addresses and then runs the walk. The fixture's recorder gathers the non-empty entries in
 * visits_, which Walk() clears before each run, so a resumed walk returns only what its own run
 * found. The cases cover stopping and resuming, unsaved table sectors, the larger directory layout
 * and unusable table pointers. The last one checks BuildSlotBitmap, which reports the slots that
 * hold items.
 */
#include "Engine/storage/shared/SlotWalk.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "Engine/storage/shared/BlockFile.h"
#include "Engine/storage/shared/BlockFileTestSupport.h"
#include "Engine/storage/shared/FileHeader.h"
#include "Engine/storage/shared/ItemFileTestSupport.h"
#include "Engine/storage/shared/PageCache.h"
#include "Engine/storage/shared/RecordBitmap.h"
#include "Engine/storage/shared/RecordSlots.h"

namespace norvane {
namespace {

using testing_support::FormattedFileTest;
using testing_support::TempBlockFile;

// One recorded call of the visitor, with the fields in the visitor's argument order. The equality
// operator lets EXPECT_EQ compare whole vectors of visits, so order counts as well as content.
struct Visit {
  uint32_t slot;
  uint8_t offsetByte;
  uint32_t sector;
  bool operator==(const Visit& o) const {
    return slot == o.slot && offsetByte == o.offsetByte && sector == o.sector;
  }
};

class SlotWalkTest : public FormattedFileTest {
 protected:
  void Make(uint32_t slot, uint8_t offsetByte, uint32_t sector) {
    BlockHandle h = nullptr;
    uint8_t* entry = nullptr;
    // The handle and entry pointer are dropped: the directory test calls no EnsureSlotEntries, so
    // this call has to make the entry reachable before the address is set. A failed ASSERT leaves
    // only this helper, and the calling test goes on.
    ASSERT_EQ(LocateSlotEntry(file(), slot, true, &h, &entry), kStatusOk);
    ASSERT_EQ(SetSlotAddress(file(), slot, offsetByte, sector, false), kStatusOk);
  }
  // The visits of non-empty entries from start; stopAt ends the walk there.
  std::vector<Visit> Walk(SlotWalk& walk) {
    visits_.clear();
    // EXPECT and not ASSERT, because ASSERT macros return without a value and so work only in void
    // functions.
    EXPECT_EQ(walk.run(), kStatusOk);
    return visits_;
  }
  SlotWalk::Visitor Recorder(uint32_t stopAt = kSlotNone) {
    return [this, stopAt](uint32_t slot, uint8_t offsetByte, uint32_t sector) {
      // The walk visits every slot of an existing table sector, hundreds of them empty; dropping
      // those lets a test list only the slots it set. The stop check below still sees every slot,
      // empty or not.
      if (offsetByte != 0 || sector != 0) visits_.push_back({slot, offsetByte, sector});
      return slot == stopAt ? 0 : 1;
    };
  }
  // Saves the header and the dirty sectors, then drops the file's sectors from the cache. The
  // flush must come before the discard, or the entries set so far would be gone from both places.
  void FlushAndForget() {
    ASSERT_TRUE(succeeded(WriteFileHeader(&file())));
    ASSERT_TRUE(succeeded(CBFlush(&file())));
    CBDiscardFile(&file());
  }

  std::vector<Visit> visits_;
};

TEST_F(SlotWalkTest, AStoppedWalkResumesAtTheNextSlot) {
  Format(1);
  ASSERT_EQ(EnsureSlotEntries(file(), 30), kStatusOk);
  std::vector<uint32_t> seen;
  // The start of 10 lies inside a table sector, so this also checks that the slots before it in
  // the same sector are not handed out.
  SlotWalk walk(
      file(),
      [&](uint32_t slot, uint8_t, uint32_t) {
        seen.push_back(slot);
        return slot == 17 ? 0 : 1;
      },
      10);
  ASSERT_EQ(walk.run(), kStatusOk);
  EXPECT_TRUE(walk.stopped());
  // Slot 17 was visited before the visitor answered 0, so the walk goes on at 18 and no slot is
  // seen twice or missed.
  EXPECT_EQ(walk.start(), 18u);
  EXPECT_EQ(seen, (std::vector<uint32_t>{10, 11, 12, 13, 14, 15, 16, 17}));
  seen.clear();
  ASSERT_EQ(walk.run(), kStatusOk);
  EXPECT_FALSE(walk.stopped());
  EXPECT_TRUE(walk.finished());
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.front(), 18u);
  // Every entry of the one table group: 32 sectors of 63 entries.
  EXPECT_EQ(seen.back(), 32u * 63 - 1);
  // Slots 18 to 2015 are left, 2016 - 18 = 1998 visits: the walk covers the whole group, not just
  // the slots up to the 30 asked for.
  EXPECT_EQ(seen.size(), 32u * 63 - 18);
}

TEST_F(SlotWalkTest, SeesDirtyCachedSectorsWithoutFillingTheCache) {
  Format(0);  // 85 entries a sector, 8 sectors a group
  ASSERT_EQ(EnsureSlotEntries(file(), 2000), kStatusOk);
  ASSERT_EQ(SetSlotAddress(file(), 5, 1, 100, false), kStatusOk);
  ASSERT_EQ(SetSlotAddress(file(), 1500, 2, 200, false), kStatusOk);
  FlushAndForget();
  // Unsaved: a changed entry and a new one, in cached dirty sectors only.
  ASSERT_EQ(SetSlotAddress(file(), 5, 3, 300, false), kStatusOk);
  // Slot 1999 lies in table sector 23 (1999 / 85), the last of group 2, the same group as slot
  // 1500. This is why a read-ahead may already have brought in the sector probed below.
  ASSERT_EQ(SetSlotAddress(file(), 1999, 4, 400, false), kStatusOk);
  // Slot 1500 lies in table sector 17 = group 2, sector 1, which no call
  // since the flush has read.
  BlockHandle header = nullptr;
  ASSERT_EQ(CBRead(&file(), kHeaderSector, CBR_LOAD, &header), kStatusOk);
  // Group pointers are two bytes each, so group 2's is four bytes in; it names the group's first
  // sector, and adding 1 gives the one with slot 1500.
  const uint32_t untouched = GetLeNumber(BlockData(header) + kGroupPointersOffset + 2 * 2, 2) + 1;
  ASSERT_GT(untouched, 2u);

  // A miss may have read the group's sectors ahead already; the walk itself
  // adds no sector of the file to the cache.
  auto cachedSectors = [this] {
    CacheEntry* entries[kCacheEntries];
    PageCache::listInOrder(entries);
    std::vector<uint32_t> sectors;
    for (CacheEntry* e : entries) {
      if (e != nullptr && e->valid_ != 0 && e->file_ == &file()) sectors.push_back(e->sector_);
    }
    // Sorted so that the comparison is about which sectors are cached and not about the order in
    // which the cache lists them.
    std::sort(sectors.begin(), sectors.end());
    return sectors;
  };
  BlockHandle probe = nullptr;
  // The probe answers success whether or not the sector is cached; only the handle tells, being
  // null when it is not.
  ASSERT_EQ(CBRead(&file(), untouched, CBR_PROBE, &probe), kStatusOk);
  const bool cachedBefore = probe != nullptr;
  const std::vector<uint32_t> before = cachedSectors();

  SlotWalk walk(file(), Recorder(), 0);
  EXPECT_EQ(Walk(walk), (std::vector<Visit>{{5, 3, 300}, {1500, 2, 200}, {1999, 4, 400}}));
  EXPECT_EQ(cachedSectors(), before) << "the walk filled the cache";
  ASSERT_EQ(CBRead(&file(), untouched, CBR_PROBE, &probe), kStatusOk);
  EXPECT_EQ(probe != nullptr, cachedBefore) << "the walk read the group past the cache";
}

TEST_F(SlotWalkTest, WalksThroughTheDirectoryInSlotOrder) {
  Format(3);
  // The slots sit at the edges of the directory's steps: the first slot of range 3, a slot in
  // range 8, which opens octet 1, and the last slot of range 9. A range holds 65536 slots and an
  // octet 8 ranges, so range 40 falls in octet 5.
  Make(12, 1, 0x10);
  Make(3u << 16, 2, 0x20);
  Make((8u << 16) + 7, 3, 0x30);
  Make((9u << 16) + 65535, 4, 0x40);
  Make((40u << 16) + 1, 5, 0x50);  // octet 5
  const std::vector<Visit> all = {{12, 1, 0x10},
                                  {3u << 16, 2, 0x20},
                                  {(8u << 16) + 7, 3, 0x30},
                                  {(9u << 16) + 65535, 4, 0x40},
                                  {(40u << 16) + 1, 5, 0x50}};
  SlotWalk fromZero(file(), Recorder(), 0);
  EXPECT_EQ(Walk(fromZero), all);
  // Starting at 9 << 16 passes over octet 0 and range 8 and leaves the last two visits.
  SlotWalk fromRangeNine(file(), Recorder(), 9u << 16);
  EXPECT_EQ(Walk(fromRangeNine), std::vector<Visit>(all.begin() + 3, all.end()));

  SlotWalk stopping(file(), Recorder((8u << 16) + 7), 0);
  EXPECT_EQ(Walk(stopping), std::vector<Visit>(all.begin(), all.begin() + 3));
  EXPECT_EQ(stopping.start(), (8u << 16) + 8);
  // The same walk object goes on from its stored start. Its recorder still has the old stop slot,
  // but that now lies below the start and cannot come up again.
  EXPECT_EQ(Walk(stopping), std::vector<Visit>(all.begin() + 3, all.end()));
}

TEST_F(SlotWalkTest, SkipsTablePointersThatCannotNameTableSpace) {
  Format(0);
  ASSERT_EQ(EnsureSlotEntries(file(), 1000), kStatusOk);
  ASSERT_EQ(SetSlotAddress(file(), 3, 1, 9, false), kStatusOk);
  // With 8 sectors of 85 entries a group holds 680 slots, so slot 700 is entry 20 of group 1 and
  // does not depend on group 0's pointer.
  ASSERT_EQ(SetSlotAddress(file(), 700, 1, 7, false), kStatusOk);  // group 1
  BlockHandle h = nullptr;
  ASSERT_EQ(CBRead(&file(), kHeaderSector, CBR_LOAD, &h), kStatusOk);
  {
    CacheWriteBracket bracket;
    PutLeNumber(BlockData(h) + kGroupPointersOffset, 2, 256);  // group 0 now names a map sector
  }
  SlotWalk walk(file(), Recorder(), 0);
  // Slot 3 is lost with its group, yet Walk() still expects success: an unusable pointer is passed
  // over and does not end the walk.
  EXPECT_EQ(Walk(walk), (std::vector<Visit>{{700, 1, 7}}));
}

TEST_F(SlotWalkTest, BuildSlotBitmapMarksTheSlotsThatHoldItems) {
  Format(1);  // version 3: records from slot 3
  ASSERT_EQ(EnsureSlotEntries(file(), 300), kStatusOk);
  // Slot 1 gets an address too but lies below the first record slot, so it must not be counted.
  for (uint32_t slot : {1u, 3u, 40u, 299u})
    ASSERT_EQ(SetSlotAddress(file(), slot, 1, 5, false), kStatusOk);
  ASSERT_EQ(ReleaseSlot(file(), 41, true), kStatusOk);  // freed: no item
  RecordBitmap* bitmap = RecordBitmap::create();
  ASSERT_NE(bitmap, nullptr);
  int state = 1;
  ASSERT_EQ(RecordBitmap::set(bitmap, 100, &state), kStatusOk);  // cleared first
  uint32_t count = 0;
  uint32_t last = 0;
  ASSERT_EQ(BuildSlotBitmap(file(), bitmap, &count, &last), kStatusOk);
  EXPECT_EQ(count, 3u);
  EXPECT_EQ(last, 299u);
  // Running to 320 takes in the freed slot 41, the bit 100 set beforehand and some slots past the
  // last item, all of which must read as clear.
  for (uint32_t slot = 0; slot < 320; ++slot) {
    const bool expected = slot == 3 || slot == 40 || slot == 299;
    EXPECT_EQ(RecordBitmap::test(bitmap, slot), expected ? 1 : 0) << slot;
  }
  RecordBitmap::release(bitmap);
}

}  // namespace
}  // namespace norvane
