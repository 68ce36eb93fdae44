/*
 * Tests the baseset against real database files in a temporary folder. The fixture formats a file,
 * writes records straight into the slot table, flushes and reopens it, while the tests drive
 * Baseset and compare three things: the set in memory, the stored bitmap and the slot 1 item.
 * Baseset does not write record items itself, so a test that reloads must also call PutRecord,
 * then Flush and Reopen. A file whose transfers fail on demand covers the broken slot walk.
 */
#include "Engine/storage/Baseset.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Engine/storage/shared/BlockFile.h"
#include "Engine/storage/shared/BlockFileTestSupport.h"
#include "Engine/storage/shared/ByteOrder.h"
#include "Engine/storage/shared/FileHeader.h"
#include "Engine/storage/shared/MemHandle.h"
#include "Engine/storage/shared/OsFile.h"
#include "Engine/storage/shared/PageCache.h"
#include "Engine/storage/shared/RecordSlots.h"
#include "Engine/storage/shared/SlotItems.h"
#include "Platform/testing/TestEnvironment.h"

namespace norvane {
namespace {

using testing_support::EngineLogCapture;

constexpr uint8_t kLayoutWidth3 = 0;
constexpr uint8_t kLayoutWidth5 = 5;

// A block file whose transfers can be made to fail, as a disk that stops
// answering does.
class FaultyBlockFile : public BlockFile {
 public:
  // The flag is read on each call, so a test can break and mend the same open file.
  Status acquireOsFile(OsFile** out) override {
    if (failTransfers) return kStatusReadFailure;
    return BlockFile::acquireOsFile(out);
  }
  bool failTransfers = false;
};

class BasesetTest : public ::testing::Test {
 protected:
  void SetUp() override { path_ = testing_env::makeTempFolder() + "/base.fil"; }
  // Also called by hand at the end of a loop round; close returns at once when no file is open, so
  // the fixture's own later call finds nothing to do. Memory protection is a static setting and
  // would otherwise stay on for later tests.
  void TearDown() override {
    close();
    PageCache::setMemoryProtection(false);
  }

  // A new database: slots 0 to the last reserved one allocated.
  void Create(uint8_t layout = kLayoutWidth5, uint8_t version = kVersionWithTenReservedSlots) {
    open(true);
    PageCache::setMemoryProtection(true);
    ASSERT_EQ(FormatNewFile(file(), layout, 2), kStatusOk);
    // Set before the slots are made: the load works out the first record slot from this version,
    // and the entries must end just below it. Version 4 gets slots 0 to 9, version 3 gets 0 to 2.
    file().header_.version = version;
    ASSERT_EQ(EnsureSlotEntries(file(), FirstRecordSlot(version) - 1), kStatusOk);
  }
  // A record in the slot table, as a record save leaves it.
  void PutRecord(uint32_t slot) {
    // Makes the table entries up to the slot first, so that a record far up, such as 5000, can be
    // written without its predecessors.
    ASSERT_EQ(EnsureSlotEntries(file(), slot), kStatusOk);
    const uint8_t text[] = {2, 'a'};
    ASSERT_EQ(WriteSlotItem(file(), slot, text, sizeof text), kStatusOk);
  }
  void Flush() {
    // close calls no flush, so a test that reopens the file has to come through here first.
    ASSERT_TRUE(succeeded(WriteFileHeader(&file())));
    ASSERT_TRUE(succeeded(WriteMapDepth(&file())));
    ASSERT_EQ(CBFlush(&file()), kStatusOk);
  }
  // Opens the same file again as a new object, as a new session does.
  void Reopen() {
    // A Baseset keeps a bare pointer to its file, so one made on the old object must not be used
    // after this.
    close();
    open(false);
  }

  std::vector<uint8_t> SlotOneItem() {
    uint8_t* data = nullptr;
    uint32_t length = 0;
    EXPECT_EQ(ReadSlotItem(file(), baseset_layout::kSlot, &data, &length), kStatusOk);
    // Copied out, so the result does not depend on how long the pointer from the read stays good.
    return std::vector<uint8_t>(data, data + length);
  }
  std::vector<uint8_t> Stored(const DiskAddress& at) {
    MemHandle h;
    MemHandleInit(&h);
    EXPECT_EQ(MemHandleOpen(&h, &file(), at.offsetByte, at.sector), kStatusOk);
    uint32_t size = 0;
    EXPECT_EQ(MemHandleSize(&h, &size), kStatusOk);
    std::vector<uint8_t> bytes(size);
    // The last argument 1 reads; Baseset passes 0 there to write.
    EXPECT_EQ(MemHandleReadWrite(&h, 0, bytes.data(), size, 1), kStatusOk);
    return bytes;
  }
  static bool Bit(const std::vector<uint8_t>& bytes, uint32_t n) {
    // A record past the end counts as clear. Record 4096 is bit 0 of byte 512, just beyond a
    // bitmap of one step.
    return (n >> 3) < bytes.size() && (bytes[n >> 3] >> (n & 7) & 1) != 0;
  }
  static std::vector<uint32_t> Records(const RecordBitmap* bitmap) {
    // Sized by the count beforehand, because toList is told the width of an element but not how
    // many fit.
    std::vector<uint32_t> list(RecordBitmap::countUpTo(bitmap, RecordBitmap::kNoRecord));
    RecordBitmap::toList(bitmap, list.data(), sizeof(uint32_t));
    return list;
  }

  FaultyBlockFile& file() { return *file_; }

  std::string path_;
  std::unique_ptr<FaultyBlockFile> file_;

 private:
  void open(bool create) {
    file_ = std::make_unique<FaultyBlockFile>();
    file_->path_ = path_;
    file_->osFile_ =
        create ? OpenOsFileReadWrite(path_.c_str(), true) : OpenOsFileExisting(path_.c_str());
    ASSERT_NE(file_->osFile_, nullptr);
    EXPECT_EQ(ReadInUseAtOpen(*file_), kStatusOk);
  }
  void close() {
    if (!file_) return;
    // Cleared first so that a test which left transfers failing can still close its file. The
    // cache then drops the file while the object exists, and the object goes last.
    file_->failTransfers = false;
    CBDiscardFile(file_.get());
    EXPECT_EQ(file_->releaseOsFile(), kStatusOk);
    file_.reset();
  }
};

TEST_F(BasesetTest, NewDatabaseIsEmptyAndItsFirstRecordFollowsTheReservedSlots) {
  struct Case {
    uint8_t layout;
    uint8_t version;
    uint32_t firstRecord;
  };
  for (const Case& c :
       {Case{kLayoutWidth5, 4, 10}, Case{kLayoutWidth3, 7, 10}, Case{kLayoutWidth5, 3, 3}}) {
    SCOPED_TRACE(testing::Message() << "layout " << int{c.layout} << " version " << int{c.version});
    // A longer name each round, so that every case formats a file of its own.
    path_ += "x";
    Create(c.layout, c.version);
    Baseset baseset(&file());
    EXPECT_FALSE(baseset.loaded());
    RecordBitmap copy;
    EXPECT_EQ(BasesetLoad(&baseset, &copy), kStatusOk);
    EXPECT_TRUE(baseset.loaded());
    EXPECT_EQ(baseset.liveCount(), 0u);
    EXPECT_TRUE(RecordBitmap::isEmpty(&copy));
    // Without a live record no stored bitmap is made, so there is nothing to save and the baseset
    // stays clean.
    EXPECT_EQ(baseset.storedAddress().offsetByte, kOffsetNoItem);
    EXPECT_FALSE(baseset.dirty());
    // Raised to the last reserved slot by the load, which is why the first new record lands right
    // after it.
    EXPECT_EQ(file().header_.highestAllocated, c.firstRecord - 1);
    EXPECT_EQ(baseset.save(), kStatusNothingToDo);

    uint32_t record = 0;
    ASSERT_EQ(baseset.addNewRecord(&record), kStatusOk);
    EXPECT_EQ(record, c.firstRecord);
    ASSERT_EQ(baseset.addNewRecord(&record), kStatusOk);
    EXPECT_EQ(record, c.firstRecord + 1);
    EXPECT_EQ(baseset.liveCount(), 2u);
    EXPECT_TRUE(baseset.dirty());
    TearDown();
  }
}

TEST_F(BasesetTest, SaveWritesTheStoredAddressAndCountOnceAndOnlyWhenDirty) {
  Create(kLayoutWidth3);
  Baseset baseset(&file());
  uint32_t record = 0;
  ASSERT_EQ(baseset.addNewRecord(&record), kStatusOk);
  const DiskAddress at = baseset.storedAddress();
  ASSERT_NE(at.offsetByte, kOffsetNoItem);
  std::vector<uint8_t> stored = Stored(at);
  EXPECT_EQ(stored.size(), 512u);
  // Record 10 is bit 2 of byte 1.
  EXPECT_TRUE(Bit(stored, 10));

  ASSERT_EQ(baseset.save(), kStatusOk);
  EXPECT_FALSE(baseset.dirty());
  std::vector<uint8_t> item = SlotOneItem();
  ASSERT_EQ(item.size(), 9u);
  // Always the 5-byte address form, even in a file of 3-byte addresses.
  EXPECT_EQ(item[0], at.offsetByte);
  EXPECT_EQ(getLe32(&item[1]), at.sector);
  EXPECT_EQ(getLe32(&item[5]), 1u);
  EXPECT_EQ(baseset.save(), kStatusNothingToDo);

  // Making a live record live again changes nothing stored.
  ASSERT_EQ(baseset.addRecord(10), kStatusOk);
  EXPECT_EQ(baseset.liveCount(), 1u);
  EXPECT_FALSE(baseset.dirty());
}

TEST_F(BasesetTest, RecordsBeyondTheStoredBitmapGrowItIn512ByteSteps) {
  Create();
  Baseset baseset(&file());
  // addRecord does not look at the slot table, so the record needs no item here.
  ASSERT_EQ(baseset.addRecord(20), kStatusOk);
  ASSERT_EQ(baseset.save(), kStatusOk);
  const DiskAddress small = baseset.storedAddress();
  EXPECT_EQ(Stored(small).size(), 512u);

  // The first record past one step: 4096 / 4096 + 1 = 2 steps, so the object must grow to 1024
  // bytes. The new address has to reach slot 1, or the item would go on naming the old place.
  ASSERT_EQ(baseset.addRecord(4096), kStatusOk);
  const DiskAddress grown = baseset.storedAddress();
  EXPECT_TRUE(grown.offsetByte != small.offsetByte || grown.sector != small.sector);
  EXPECT_TRUE(baseset.dirty());
  std::vector<uint8_t> stored = Stored(grown);
  EXPECT_EQ(stored.size(), 1024u);
  EXPECT_TRUE(Bit(stored, 20));
  EXPECT_TRUE(Bit(stored, 4096));
  EXPECT_FALSE(Bit(stored, 4095));

  ASSERT_EQ(baseset.save(), kStatusOk);
  std::vector<uint8_t> item = SlotOneItem();
  EXPECT_EQ(item[0], grown.offsetByte);
  EXPECT_EQ(getLe32(&item[1]), grown.sector);
  EXPECT_EQ(getLe32(&item[5]), 2u);

  struct Case {
    uint32_t record;
    size_t size;
  };
  // 8191 is the last record of the second step and needs no growth, 8192 opens the third, and
  // 40000 (40000 / 4096 + 1 = 10 steps) jumps over several steps at once.
  for (const Case& c : {Case{8191, 1024}, Case{8192, 1536}, Case{40000, 5120}}) {
    ASSERT_EQ(baseset.addRecord(c.record), kStatusOk);
    stored = Stored(baseset.storedAddress());
    EXPECT_EQ(stored.size(), c.size) << c.record;
    EXPECT_TRUE(Bit(stored, c.record) && Bit(stored, 20) && Bit(stored, 4096)) << c.record;
  }
}

TEST_F(BasesetTest, RemovingClearsTheStoredBitAndBeyondItsEndOnlyTheSetInMemory) {
  Create();
  Baseset baseset(&file());
  ASSERT_EQ(baseset.addRecord(30), kStatusOk);
  ASSERT_EQ(baseset.addRecord(31), kStatusOk);
  ASSERT_EQ(baseset.save(), kStatusOk);

  ASSERT_EQ(baseset.removeRecord(30), kStatusOk);
  EXPECT_EQ(baseset.liveCount(), 1u);
  // The stored bit changed, which is enough to make the baseset dirty even if the object stays
  // where it is.
  EXPECT_TRUE(baseset.dirty());
  EXPECT_FALSE(Bit(Stored(baseset.storedAddress()), 30));
  EXPECT_TRUE(Bit(Stored(baseset.storedAddress()), 31));
  ASSERT_EQ(baseset.save(), kStatusOk);

  // In memory only (a set beyond the stored end would grow it).
  int state = 1;
  // Goes past addRecord, so liveCount_ does not include 9000. Removing it still counts down, which
  // is why the count is not looked at afterwards.
  ASSERT_EQ(RecordBitmap::set(baseset.bitmap(), 9000, &state), kStatusOk);
  DiskAddress at = baseset.storedAddress();
  // Starts as true so that the false expected below must come from the call.
  bool changed = true;
  EXPECT_EQ(ClearStoredBasesetBit(file(), 9000, &at, &changed), kStatusSlotBeyondRange);
  EXPECT_FALSE(changed);
  // removeRecord turns the 22 seen above into success: a record without a stored bit needs none
  // cleared. Nothing stored changed, so the baseset stays clean.
  ASSERT_EQ(baseset.removeRecord(9000), kStatusOk);
  EXPECT_EQ(RecordBitmap::test(baseset.bitmap(), 9000), 0);
  EXPECT_FALSE(baseset.dirty());

  // A default address names no object, which is answered like a record beyond the end.
  DiskAddress none;
  EXPECT_EQ(ClearStoredBasesetBit(file(), 12, &none, &changed), kStatusSlotBeyondRange);
}

TEST_F(BasesetTest, CopyWindowPutsTheFirstRecordAtBitZero) {
  Create();
  Baseset baseset(&file());
  for (uint32_t r : {13u, 14u, 22u, 40u}) ASSERT_EQ(baseset.addRecord(r), kStatusOk);
  // 20 records take 3 bytes; they must start as 0 because copyWindow only sets bits and clears
  // none.
  uint8_t window[3] = {};
  ASSERT_EQ(baseset.copyWindow(window, 13, 20), kStatusOk);
  EXPECT_EQ(window[0], 0x03);  // 13 and 14
  EXPECT_EQ(window[1], 0x02);  // 22 = 13 + 9
  EXPECT_EQ(window[2], 0x00);  // 40 lies beyond the window
}

TEST_F(BasesetTest, ReloadTakesTheSlotTableAndIgnoresAStaleStoredBitmap) {
  Create();
  {
    Baseset baseset(&file());
    uint32_t record = 0;
    for (int i = 0; i < 3; ++i) {
      ASSERT_EQ(baseset.addNewRecord(&record), kStatusOk);
      // addNewRecord gives the slot and sets the bit but writes no item; without this the walk
      // after reopening would not find the record.
      PutRecord(record);
    }
    ASSERT_EQ(baseset.removeRecord(11), kStatusOk);
    // removeRecord leaves the slot table alone, so the item is emptied separately; otherwise the
    // reload would bring record 11 back.
    ASSERT_EQ(WriteSlotItem(file(), 11, nullptr, 0), kStatusOk);
    ASSERT_EQ(baseset.save(), kStatusOk);
  }
  // Records the stored bitmap never heard of, as after a crash between a
  // record's save and the next flush.
  PutRecord(20);
  PutRecord(5000);
  Flush();
  Reopen();

  Baseset baseset(&file());
  RecordBitmap copy;
  ASSERT_EQ(BasesetLoad(&baseset, &copy), kStatusOk);
  EXPECT_EQ(Records(&copy), (std::vector<uint32_t>{10, 12, 20, 5000}));
  EXPECT_EQ(baseset.liveCount(), 4u);  // not the stored 2
  // The load does not compare the stored count or bits with the walk, so the stale item stays in
  // the file until a later change makes the baseset dirty.
  EXPECT_FALSE(baseset.dirty());
  EXPECT_EQ(file().header_.highestAllocated, 5000u);
  uint32_t record = 0;
  ASSERT_EQ(baseset.addNewRecord(&record), kStatusOk);
  EXPECT_EQ(record, 5001u);
}

TEST_F(BasesetTest, AStoredAddressThatNamesNoSoundBitmapIsReplacedByAFreshOne) {
  Create(kLayoutWidth5);
  MemHandle odd;
  MemHandleInit(&odd);
  DiskAddress oddSize;
  // A sound object of the wrong size: 300 is no multiple of 512, so it passes the address check
  // and is dropped by the size check alone.
  ASSERT_EQ(MemHandleCreate(&odd, &file(), 300, &oddSize), kStatusOk);
  struct Case {
    const char* name;
    DiskAddress address;
  };
  for (const Case& c :
       {Case{"the header sector", {1, kHeaderSector}}, Case{"beyond the file", {3, 900000}},
        Case{"a map sector", {kOffsetWholeSector, 0}}, Case{"not whole 512-byte steps", oddSize}}) {
    SCOPED_TRACE(c.name);
    PutRecord(10);
    PutRecord(12);
    uint8_t item[9] = {};
    PackDiskAddress(5, item, c.address.offsetByte, c.address.sector);
    // A count that fits no case; finding 2 after the load shows that the walk replaced it.
    putLe32(item + 5, 77);
    ASSERT_EQ(WriteSlotItem(file(), baseset_layout::kSlot, item, sizeof item), kStatusOk);

    // Made anew each round, after slot 1 is written, because a baseset loads only once.
    Baseset baseset(&file());
    ASSERT_EQ(baseset.ensureLoaded(), kStatusOk);
    EXPECT_EQ(baseset.liveCount(), 2u);
    // Slot 1 still holds the bad address at this point; being dirty makes the save below replace
    // it.
    EXPECT_TRUE(baseset.dirty());
    const DiskAddress fresh = baseset.storedAddress();
    ASSERT_NE(fresh.offsetByte, kOffsetNoItem);
    EXPECT_EQ(MemHandleVerify(&file(), fresh.offsetByte, fresh.sector), kVerifyValid);
    std::vector<uint8_t> stored = Stored(fresh);
    EXPECT_EQ(stored.size(), 512u);
    EXPECT_TRUE(Bit(stored, 10) && Bit(stored, 12) && !Bit(stored, 11));
    ASSERT_EQ(baseset.save(), kStatusOk);
    EXPECT_EQ(getLe32(&SlotOneItem()[1]), fresh.sector);
  }
  // The object the address named was left alone.
  EXPECT_EQ(MemHandleVerify(&file(), oddSize.offsetByte, oddSize.sector), kVerifyValid);
}

TEST_F(BasesetTest, AFailedSaveKeepsTheBasesetDirtyForTheNextFlush) {
  Create();
  Baseset baseset(&file());
  // Loads the baseset while slot 1 is still good, so that only the save meets the damaged entry.
  ASSERT_EQ(baseset.addRecord(15), kStatusOk);
  DiskAddress slotOne;
  ASSERT_EQ(GetSlotAddress(file(), baseset_layout::kSlot, &slotOne, true), kStatusOk);
  // Slot 1 made to name the header as its item: the write is refused.
  ASSERT_EQ(SetSlotAddress(file(), baseset_layout::kSlot, 1, kHeaderSector, false), kStatusOk);
  EXPECT_NE(baseset.save(), kStatusOk);
  EXPECT_TRUE(baseset.dirty());

  // Puts the kept address back; the same baseset can then write its item without any new change,
  // since the failed save left it dirty.
  ASSERT_EQ(
      SetSlotAddress(file(), baseset_layout::kSlot, slotOne.offsetByte, slotOne.sector, false),
      kStatusOk);
  EXPECT_EQ(baseset.save(), kStatusOk);
  EXPECT_FALSE(baseset.dirty());
  EXPECT_EQ(getLe32(&SlotOneItem()[5]), 1u);
}

TEST_F(BasesetTest, AFailedSlotWalkKeepsTheHighestSlotsReportsAndAsksForARebuild) {
  Create();
  uint32_t record = 0;
  {
    Baseset baseset(&file());
    for (int i = 0; i < 3; ++i) {
      ASSERT_EQ(baseset.addNewRecord(&record), kStatusOk);
      PutRecord(record);
    }
    ASSERT_EQ(baseset.save(), kStatusOk);
  }
  Flush();
  Reopen();
  // Read while transfers still work: a header failure would leave the baseset unloaded and the
  // walk would not be tried.
  ASSERT_EQ(LoadHeaderAndLayout(file()), kStatusOk);
  ASSERT_EQ(file().header_.highestAllocated, 12u);

  file().failTransfers = true;
  EngineLogCapture log;
  Baseset baseset(&file());
  RecordBitmap copy;
  EXPECT_EQ(BasesetLoad(&baseset, &copy), kStatusReadFailure);
  ASSERT_FALSE(log.lines().empty());
  EXPECT_EQ(log.lines().back(), "BasesetLoad returned 2");
  EXPECT_TRUE(baseset.loaded());
  // The load may only raise this field. Its floor is the last reserved slot, 9, which lies below
  // 12 and so changes nothing.
  EXPECT_EQ(file().header_.highestAllocated, 12u);
  EXPECT_NE(file().header_.status & kHeaderStatusNeedsRebuild, 0);
  EXPECT_TRUE(file().header_.headerDirty);

  // Reported once; the next record does not take a live one's number.
  file().failTransfers = false;
  // Returns 0 because the baseset already counts as loaded; the walk is not repeated. Number 13
  // therefore comes from the highest slot kept in the header, not from the records in the bitmap.
  EXPECT_EQ(baseset.ensureLoaded(), kStatusOk);
  ASSERT_EQ(baseset.addNewRecord(&record), kStatusOk);
  EXPECT_EQ(record, 13u);
}

}  // namespace
}  // namespace norvane
