/*
 * Checks memory handles against a temporary local file: how objects of different sizes are laid
 * out, that written bytes come back, and how resize, copy, duplicate and the handle tracker
 * behave. SetUp gives each test a new file; handles passed through keep are dropped in TearDown
 * before the file is deleted. Layout checks look into the handle's stored chains, while content
 * checks go through the CMem calls.
 */
#include "Client/Program/Source/services/localfiles/CMem.h"

#include <gtest/gtest.h>

#include <vector>

#include "Client/Program/Source/services/localfiles/HandleTracker.h"
#include "Client/Program/Source/services/localfiles/LocalFiles.h"
#include "Client/Program/Source/services/localfiles/LocalFilesTestSupport.h"
#include "Client/Program/Source/services/text/PrivateHeap.h"
#include "Engine/storage/shared/Items.h"
#include "Engine/storage/shared/LargeObjectLayout.h"

namespace norvane {
namespace {

// i * 13 taken as a byte repeats after 256 positions; adding i >> 8 shifts each further block of
// 256, so neighbouring blocks differ and bytes from the wrong block show up. The seed sets the
// contents of different objects apart.
std::vector<uint8_t> Pattern(uint32_t n, uint8_t seed) {
  std::vector<uint8_t> bytes(n);
  for (uint32_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(seed + i * 13 + (i >> 8));
  return bytes;
}

// A temporary local file of layout 0 (3-byte disk addresses).
class CMemTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing_support::WritePrivateIni("");
    ASSERT_EQ(OpenLocalDataFile(&file_, nullptr, kLocalOpenCreate | kLocalOpenTemporary),
              kStatusOk);
    ASSERT_EQ(file_->header_.values.diskAddressWidth, 3);
  }
  void TearDown() override {
    // Handles go before the file they refer to. CMemDrop takes null, so a create that failed needs
    // no check here.
    for (CMem* h : handles_) CMemDrop(h);
    DeleteLocalDataFile(file_);
  }
  // Records h for TearDown. A test that frees a handle itself has to take it out of handles_, or
  // it would be dropped again.
  CMem* keep(CMem* h) {
    handles_.push_back(h);
    return h;
  }
  CMem* create(uint32_t size, DiskAddress* address = nullptr) {
    CMem* h = nullptr;
    EXPECT_EQ(CMemCreate(&h, file_, size, address), kStatusOk);
    return keep(h);
  }
  // The length of the tail item of a single-chain object, 0 when none.
  uint32_t tailLength(CMem* h) {
    const DiskAddress tail = h->stored.chainA.tail;
    if ((tail.offsetByte & kOffsetItemMask) == kOffsetNoItem) return 0;
    uint8_t* data = nullptr;
    uint32_t length = 0;
    EXPECT_EQ(ReadAtAddress(*file_, tail.offsetByte, tail.sector, false, &data, &length),
              kStatusOk);
    return length;
  }

  LLFCB* file_ = nullptr;
  std::vector<CMem*> handles_;
};

TEST_F(CMemTest, SmallObjectsLieInWholeSectorsAndATailItem) {
  struct Row {
    uint32_t size, sectors, tail;
  };
  // With no whole sector the tail is four bytes longer than the object: 250 gives 254 and 0 gives
  // 4. At 251 the bytes move into a sector, and 252 leaves 1 for the tail. In the 1000-byte object
  // the tail holds 239, so the three sectors hold 761, more than three times 251.
  for (const Row& row :
       {Row{250, 0, 254}, Row{251, 1, 0}, Row{252, 1, 1}, Row{0, 0, 4}, Row{1000, 3, 239}}) {
    SCOPED_TRACE(row.size);
    DiskAddress address;
    CMem* h = create(row.size, &address);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->kind, kCMemStored);
    EXPECT_EQ(h->stored.chainA.count, row.sectors);
    EXPECT_EQ(tailLength(h), row.tail);
    if (row.sectors == 0) {
      EXPECT_EQ(address.sector, h->stored.chainA.tail.sector);  // the tail is the head
    } else {
      EXPECT_EQ(address.offsetByte, kOffsetWholeSector);
    }
    std::vector<uint8_t> bytes = Pattern(row.size, static_cast<uint8_t>(row.size));
    ASSERT_EQ(CMemReadWrite(h, 0, bytes.data(), row.size, kCMemWrite), kStatusOk);

    CMem* opened = nullptr;
    // Opened a second time by address, so the size and bytes come from what was stored and not
    // from the state of the handle that wrote them.
    ASSERT_EQ(CMemOpen(&opened, file_, address.offsetByte, address.sector), kStatusOk);
    keep(opened);
    uint32_t size = 0;
    ASSERT_EQ(CMemGetSize(opened, &size), kStatusOk);
    EXPECT_EQ(size, row.size);
    std::vector<uint8_t> back(row.size);
    ASSERT_EQ(CMemReadWrite(opened, 0, back.data(), row.size, kCMemRead), kStatusOk);
    EXPECT_EQ(back, bytes);
    // One byte at the size is beyond the end, and reads nothing.
    uint8_t one = 0x5C;
    EXPECT_EQ(CMemReadWrite(opened, row.size, &one, 1, kCMemRead), kStatusOffsetBeyondObject);
    EXPECT_EQ(one, 0x5C);
  }
}

TEST_F(CMemTest, ObjectsAbove64500BytesAreSegmented) {
  CMem* whole = create(64500);
  EXPECT_EQ(whole->kind, kCMemStored);
  EXPECT_FALSE(whole->stored.twoLevel);

  DiskAddress address;
  CMem* large = create(64501, &address);
  EXPECT_EQ(large->kind, kCMemLarge);
  ASSERT_TRUE(large->stored.twoLevel);
  uint32_t tableSize = 0;
  ASSERT_EQ(ChainSize(large->stored.chainA, &tableSize), kStatusOk);
  EXPECT_EQ(tableSize, 10u);
  std::vector<uint8_t> bytes = Pattern(64501, 3);
  ASSERT_EQ(CMemReadWrite(large, 0, bytes.data(), 64501, kCMemWrite), kStatusOk);
  // chainB is looked at after the write, which ended in the second segment; that one holds 64501 -
  // 64500 = 1 byte.
  uint32_t lastSegment = 0;
  ASSERT_EQ(ChainSize(large->stored.chainB, &lastSegment), kStatusOk);
  EXPECT_EQ(lastSegment, 1u);
  // The descriptor item at the object's address.
  uint8_t* item = nullptr;
  uint32_t length = 0;
  ASSERT_EQ(ReadAtAddress(*file_, address.offsetByte, address.sector, false, &item, &length),
            kStatusOk);
  ASSERT_EQ(length, kTopItemBytes);
  EXPECT_EQ(item[0], 0xFF);
  // Two-byte numbers lie in the item low byte first, so 64500 (0xFBF4) is 0xF4 followed by 0xFB.
  EXPECT_EQ(item[1] | item[2] << 8, 64500);
  EXPECT_EQ(item[3] | item[4] << 8, 4000);

  CMem* opened = nullptr;
  ASSERT_EQ(CMemOpen(&opened, file_, address.offsetByte, address.sector), kStatusOk);
  keep(opened);
  EXPECT_EQ(opened->kind, kCMemLarge);
  uint32_t size = 0;
  ASSERT_EQ(CMemGetSize(opened, &size), kStatusOk);
  EXPECT_EQ(size, 64501u);
  std::vector<uint8_t> back(64501);
  ASSERT_EQ(CMemReadWrite(opened, 0, back.data(), 64501, kCMemRead), kStatusOk);
  EXPECT_EQ(back, bytes);
}

TEST_F(CMemTest, ResizeKeepsTheHandleAndZeroFillsTheGrowth) {
  DiskAddress first;
  CMem* h = create(100, &first);
  std::vector<uint8_t> bytes = Pattern(100, 9);
  ASSERT_EQ(CMemReadWrite(h, 0, bytes.data(), 100, kCMemWrite), kStatusOk);
  DiskAddress moved;
  // Growing from 100 to 70000 crosses the 64,500-byte limit, so the object also changes from a
  // single chain to a segmented one under the same handle.
  ASSERT_EQ(CMemResize(h, 70000, true, &moved), kStatusOk);
  EXPECT_EQ(handles_.back(), h);
  EXPECT_EQ(h->kind, kCMemLarge);
  DiskAddress now;
  ASSERT_EQ(CMemGetDiskad(h, &now), kStatusOk);
  EXPECT_EQ(now.sector, moved.sector);
  EXPECT_EQ(now.offsetByte, moved.offsetByte);
  uint32_t size = 0;
  ASSERT_EQ(CMemGetSize(h, &size), kStatusOk);
  EXPECT_EQ(size, 70000u);
  // Filled with 0xEE first, so the 69,900 zeros counted below can only come from the read.
  std::vector<uint8_t> back(70000, 0xEE);
  ASSERT_EQ(CMemReadWrite(h, 0, back.data(), 70000, kCMemRead), kStatusOk);
  EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), back.begin()));
  EXPECT_EQ(std::count(back.begin() + 100, back.end(), 0), 70000 - 100);
  // The old object is gone.
  CMem* old = nullptr;
  EXPECT_NE(CMemOpen(&old, file_, first.offsetByte, first.sector), kStatusOk);
  EXPECT_EQ(old, nullptr);
}

TEST_F(CMemTest, MemoryHandlesRefuseRangesPastTheirEnd) {
  uint8_t memory[16];
  for (int i = 0; i < 16; ++i) memory[i] = static_cast<uint8_t>(i);
  CMem* h = nullptr;
  ASSERT_EQ(CMemFromMemory(&h, memory, 16), kStatusOk);
  keep(h);
  const uint8_t four[4] = {0xA0, 0xA1, 0xA2, 0xA3};
  // 13 + 4 = 17 runs past 16, and the range is checked before any byte moves, so the memory keeps
  // its values. At 12 the range ends exactly at 16. The const_cast is needed because one buffer
  // parameter serves both directions; a write only reads from it.
  EXPECT_EQ(CMemReadWrite(h, 13, const_cast<uint8_t*>(four), 4, kCMemWrite),
            kStatusOffsetBeyondObject);
  EXPECT_EQ(memory[13], 13);
  EXPECT_EQ(memory[15], 15);
  EXPECT_EQ(CMemReadWrite(h, 12, const_cast<uint8_t*>(four), 4, kCMemWrite), kStatusOk);
  EXPECT_EQ(memory[15], 0xA3);
  uint32_t size = 0;
  ASSERT_EQ(CMemGetSize(h, &size), kStatusOk);
  EXPECT_EQ(size, 16u);
  EXPECT_EQ(CMemResize(h, 100, true, nullptr), kStatusOk);
  EXPECT_EQ(CMemGetLLFCB(h), nullptr);
  DiskAddress address;
  EXPECT_EQ(CMemGetDiskad(h, &address), kStatusObjectMissing);
  uint8_t* pointer = nullptr;
  uint32_t count = 0;
  EXPECT_EQ(CMemGetPointer(h, 0, &pointer, &count, false), kStatusOffsetBeyondObject);
}

TEST_F(CMemTest, CopiesBetweenKindsAndPaddedCopiesAndDuplicates) {
  std::vector<uint8_t> source = Pattern(700, 1);
  CMem* memory = nullptr;
  ASSERT_EQ(CMemFromMemory(&memory, source.data(), 700), kStatusOk);
  keep(memory);
  CMem* stored = create(1000);
  // 700 bytes take two pieces, 512 and 188, so the join between them is covered too.
  ASSERT_EQ(CMemCopy(stored, 100, memory, 0, 700), kStatusOk);
  // Of the 200 bytes asked for, source offsets 600 to 699 exist and land at 800 to 899; the rest
  // is 0x2A at 900 to 999.
  ASSERT_EQ(CMemCopyPadded(stored, 800, memory, 600, 200, 0x2A), kStatusOk);
  std::vector<uint8_t> back(1000);
  ASSERT_EQ(CMemReadWrite(stored, 0, back.data(), 1000, kCMemRead), kStatusOk);
  EXPECT_TRUE(std::equal(source.begin(), source.end(), back.begin() + 100));
  EXPECT_TRUE(std::equal(source.begin() + 600, source.end(), back.begin() + 800));
  EXPECT_EQ(std::count(back.begin() + 900, back.end(), 0x2A), 100);

  CMem* copy = nullptr;
  ASSERT_EQ(CMemDuplicate(&copy, stored, nullptr), kStatusOk);
  keep(copy);
  EXPECT_EQ(CMemGetLLFCB(copy), file_);
  std::vector<uint8_t> copied(1000);
  ASSERT_EQ(CMemReadWrite(copy, 0, copied.data(), 1000, kCMemRead), kStatusOk);
  EXPECT_EQ(copied, back);
  EXPECT_EQ(CMemCopy(stored, 900, memory, 0, 200), kStatusOffsetBeyondObject);
  ASSERT_EQ(CMemDuplicate(&copy, nullptr, file_), kStatusOk);
  EXPECT_EQ(copy, nullptr);
  EXPECT_EQ(CMemReadWrite(nullptr, 0, copied.data(), 1, kCMemRead), kStatusObjectMissing);
}

TEST_F(CMemTest, EveryHandleIsTrackedAndAFailedCreateLeavesNone) {
  // The counts below are absolute, so the table is emptied before the first handle is made.
  ThingResetForTests();
  ASSERT_NE(create(10), nullptr);
  EXPECT_EQ(ThingLiveCount(), 1u);
  PrivateHeapFailNext(1);  // the handle's block
  CMem* failed = reinterpret_cast<CMem*>(1);
  EXPECT_EQ(CMemCreate(&failed, file_, 10, nullptr), kStatusOutOfMemory);
  PrivateHeapFailNext(0);
  EXPECT_EQ(failed, nullptr);
  // Too large for any object: the stored-object status, and no handle.
  EXPECT_EQ(CMemCreate(&failed, file_, UINT32_MAX, nullptr), kStatusObjectTooLarge);
  EXPECT_EQ(failed, nullptr);
  // The reservation of the failed creates waits for the next handle.
  EXPECT_EQ(ThingLiveCount(), 2u);
  // Takes over the waiting reservation, which was already counted, so the live count stays at 2.
  CMem* g = create(20);
  EXPECT_EQ(ThingLiveCount(), 2u);
  EXPECT_EQ(ThingUse(kThingMemoryHandle, reinterpret_cast<ThingHandle>(g)),
            reinterpret_cast<ThingHandle>(g));
  CMemDrop(g);  // a second use remains
  EXPECT_EQ(ThingLiveCount(), 2u);
  // Stored objects are deleted first because that goes through the handle, which the drop then
  // frees.
  for (CMem* each : handles_) {
    (void)CMemDeleteStored(each);
    CMemDrop(each);
  }
  // The handles are freed by now, so TearDown must not see them again.
  handles_.clear();
  EXPECT_EQ(ThingLiveCount(), 0u);
}

}  // namespace
}  // namespace norvane
