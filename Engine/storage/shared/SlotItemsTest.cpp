/*
 * Runs slot items against a freshly formatted file and checks that a slot's address keeps up with
 * its item as it grows, moves, is deleted or fails to be written. Most cases start from two items
 * sharing one sector, so that growing one forces it out while the other must stay intact.
 */
#include "Engine/storage/shared/SlotItems.h"

#include <gtest/gtest.h>

#include <vector>

#include "Engine/storage/shared/BlockFile.h"
#include "Engine/storage/shared/BlockFileTestSupport.h"
#include "Engine/storage/shared/DiskAddress.h"
#include "Engine/storage/shared/FileHeader.h"
#include "Engine/storage/shared/FreeSpaceMap.h"
#include "Engine/storage/shared/ItemFileTestSupport.h"
#include "Engine/storage/shared/PageCache.h"
#include "Engine/storage/shared/RecordSlots.h"

namespace norvane {
namespace {

using testing_support::FormattedFileTest;
using testing_support::TempBlockFile;

class SlotItemsTest : public FormattedFileTest {
 protected:
  void SetUp() override { Format(0); }
  // Returns a copy, because the bytes handed out by ReadSlotItem() last only until another sector
  // is read through the cache. An empty item may come back as a null pointer and becomes an empty
  // vector.
  std::vector<uint8_t> Read(uint32_t slot) {
    uint8_t* data = nullptr;
    uint32_t length = 0;
    EXPECT_EQ(ReadSlotItem(file(), slot, &data, &length), kStatusOk);
    return data == nullptr ? std::vector<uint8_t>() : std::vector<uint8_t>(data, data + length);
  }
  DiskAddress Address(uint32_t slot) {
    DiskAddress a;
    EXPECT_EQ(GetSlotAddress(file(), slot, &a, true), kStatusOk);
    return a;
  }

  // A 10-byte and a 200-byte item in one sector.
  void CreateSharingPair(uint32_t* slot, uint32_t* neighbour) {
    ASSERT_EQ(CreateSlotItem(file(), slot, small_.data(), 10), kStatusOk);
    ASSERT_EQ(CreateSlotItem(file(), neighbour, other_.data(), 200), kStatusOk);
    // The tests that use the pair rely on this: without a shared sector the growing item might
    // have room to stay where it is.
    ASSERT_EQ(Address(*slot).sector, Address(*neighbour).sector);
  }

  const std::vector<uint8_t> small_ = std::vector<uint8_t>(10, 's');
  const std::vector<uint8_t> other_ = std::vector<uint8_t>(200, 'o');
};

TEST_F(SlotItemsTest, TheSlotFollowsItsItemWhenItMoves) {
  uint32_t slot = 0;
  uint32_t neighbour = 0;
  CreateSharingPair(&slot, &neighbour);
  EXPECT_EQ(slot, 0u);
  EXPECT_EQ(neighbour, 1u);
  EXPECT_EQ(Read(slot), small_);
  const DiskAddress before = Address(slot);

  // 220 bytes do not fit beside the neighbour's 200, so the item has to leave the sector.
  const std::vector<uint8_t> grown(220, 'g');
  ASSERT_EQ(WriteSlotItem(file(), slot, grown.data(), 220), kStatusOk);
  EXPECT_NE(Address(slot).sector, before.sector) << "moved, and the slot knows";
  EXPECT_EQ(Read(slot), grown);
  // At 254 bytes the item takes a sector to itself, which the address shows by kOffsetWholeSector
  // in place of an item number.
  const std::vector<uint8_t> whole(254, 'w');
  ASSERT_EQ(WriteSlotItem(file(), slot, whole.data(), 254), kStatusOk);
  EXPECT_EQ(Address(slot).offsetByte, kOffsetWholeSector);
  EXPECT_EQ(Read(slot), whole);
  EXPECT_EQ(Read(neighbour), other_);

  // Deleting the item keeps the slot: its address becomes 0/0 and reading still succeeds with no
  // bytes. Only ReleaseSlot() makes a slot refuse access.
  ASSERT_EQ(WriteSlotItem(file(), slot, nullptr, 0), kStatusOk);
  const DiskAddress gone = Address(slot);
  EXPECT_EQ(gone.offsetByte, 0);
  EXPECT_EQ(gone.sector, 0u);
  EXPECT_TRUE(Read(slot).empty());
}

TEST_F(SlotItemsTest, FreedAndUnknownSlotsAreRefused) {
  uint32_t slot = 0;
  const uint8_t byte = 'x';
  ASSERT_EQ(CreateSlotItem(file(), &slot, &byte, 1), kStatusOk);
  ASSERT_EQ(WriteSlotItem(file(), slot, nullptr, 0), kStatusOk);
  ASSERT_EQ(ReleaseSlot(file(), slot, true), kStatusOk);
  uint8_t* data = nullptr;
  uint32_t length = 0;
  EXPECT_EQ(ReadSlotItem(file(), slot, &data, &length), kStatusSlotFree);
  EXPECT_EQ(WriteSlotItem(file(), slot, &byte, 1), kStatusSlotFree);
  // Slot 0 is the only one created so far, so 7 lies beyond the range, which is a different status
  // from a freed slot.
  EXPECT_EQ(ReadSlotItem(file(), 7, &data, &length), kStatusSlotBeyondRange);
  uint32_t next = 0;
  ASSERT_EQ(CreateSlotItem(file(), &next, &byte, 1), kStatusOk);
  EXPECT_EQ(next, 1u) << "creating never reuses";
}

// A write that removed the old item and then failed must not leave the
// slot naming the old item's number, which the sector may give to another.
TEST_F(SlotItemsTest, AFailedMoveLeavesTheSlotEmptyNotDangling) {
  uint32_t slot = 0;
  uint32_t neighbour = 0;
  CreateSharingPair(&slot, &neighbour);
  const DiskAddress old = Address(slot);
  // The grown item needs a new sector beyond the end of the file, and the
  // file cannot grow.
  file().openFlags_ |= kOpenFlagReadOnly;
  const std::vector<uint8_t> big(240, 'b');
  // The status of the failed write is what comes back, although the slot's entry is updated after
  // it.
  EXPECT_EQ(WriteSlotItem(file(), slot, big.data(), 240), kStatusReadOnly);
  // Cleared again so that the newcomer below can be written.
  file().openFlags_ &= ~kOpenFlagReadOnly;
  EXPECT_EQ(Address(slot).offsetByte, 0) << "the slot no longer names item " << int{old.offsetByte};

  // The freed number goes to the next item of that sector.
  const std::vector<uint8_t> third(5, 't');
  uint32_t newcomer = 0;
  ASSERT_EQ(CreateSlotItem(file(), &newcomer, third.data(), 5), kStatusOk);
  EXPECT_EQ(Address(newcomer).offsetByte, old.offsetByte);
  EXPECT_EQ(Address(newcomer).sector, old.sector);
  // Had the slot kept its old address, this would return the newcomer's five bytes.
  EXPECT_TRUE(Read(slot).empty());
}

}  // namespace
}  // namespace norvane
