// The baseset as the data file owns it: loaded on first use, stored by the
// file's flush, dropped with the file's block state.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Engine/storage/Baseset.h"
#include "Engine/storage/DataFile.h"
#include "Engine/storage/DataFileTestSupport.h"
#include "Engine/storage/shared/ByteOrder.h"
#include "Engine/storage/shared/OsFile.h"
#include "Engine/storage/shared/OsFileFaults.h"
#include "Engine/storage/shared/RecordSlots.h"
#include "Engine/storage/shared/SlotItems.h"
#include "Platform/testing/TestEnvironment.h"

namespace norvane {
namespace {

using testing_support::CreateDatabase;
using testing_support::OpenPlain;

// Each test gets its own fixture object and so its own folder, which lets the tests use fixed file
// names. The helpers report failures with EXPECT because those that return a value cannot use
// ASSERT.
class DataFileBasesetTest : public ::testing::Test {
 protected:
  std::string folder_ = testing_env::makeTempFolder();
  std::string path(const char* name) const { return folder_ + "/" + name; }

  // Creates the file, kept when it is closed.
  static Status CreateKept(DataFile** f, const std::string& name, int32_t role) {
    Status status =
        OpenDataFile(f, name.c_str(), role, kOpenCreate, nullptr, 0, nullptr, nullptr, kStatusOk);
    // Destroying a file that is still marked deletes it, and a test that reopens the path after
    // the release would find nothing. The mark is touched only on success, when *f is an open
    // file.
    if (status == kStatusOk) (*f)->deleteOnClose_ = false;
    return status;
  }
  // A new record as a record save leaves it: a live number with an item.
  static uint32_t AddRecord(DataFile* f) {
    uint32_t record = 0;
    EXPECT_EQ(f->baseset_.addNewRecord(&record), kStatusOk);
    const uint8_t text[] = {2, 'r'};
    EXPECT_EQ(WriteSlotItem(*f, record, text, sizeof text), kStatusOk);
    return record;
  }
  // The slot-1 item as stored (empty when there is none).
  static std::vector<uint8_t> SlotOne(DataFile* f) {
    uint8_t* data = nullptr;
    uint32_t length = 0;
    // Any failed read gives an empty vector, so an empty result does not tell a missing item from
    // an unreadable one.
    if (ReadSlotItem(*f, baseset_layout::kSlot, &data, &length) != kStatusOk) return {};
    return std::vector<uint8_t>(data, data + length);
  }
  static bool Live(DataFile* f, uint32_t record) {
    // Loading comes first because the bitmap may not have been read yet or may have been dropped.
    // A check of loaded() must therefore come before a call of this helper.
    EXPECT_EQ(f->baseset_.ensureLoaded(), kStatusOk);
    return RecordBitmap::test(f->baseset_.bitmap(), record) != 0;
  }
};

TEST_F(DataFileBasesetTest, NewDatabaseHasAnEmptyBasesetAndNothingToStore) {
  const std::string a = path("new.fil");
  DataFile* f = nullptr;
  ASSERT_EQ(CreateKept(&f, a, kRoleDatabase), kStatusOk);
  EXPECT_FALSE(f->baseset_.loaded());
  RecordBitmap copy;
  ASSERT_EQ(BasesetLoad(&f->baseset_, &copy), kStatusOk);
  EXPECT_EQ(f->baseset_.liveCount(), 0u);
  EXPECT_TRUE(RecordBitmap::isEmpty(&copy));
  // No record slot is taken yet: if the first one were 10, the highest allocated would be 9.
  EXPECT_EQ(f->header_.highestAllocated, FirstRecordSlot(f->header_.version) - 1);
  // Loading an empty baseset must not make it dirty, or the flush below would write a slot-1 item
  // for a file without records.
  EXPECT_FALSE(f->baseset_.dirty());
  EXPECT_EQ(DataFile::flush(f), kStatusOk);
  EXPECT_FALSE(f->hasUnsavedState());
  EXPECT_TRUE(SlotOne(f).empty());
  DataFile::release(f);

  ASSERT_EQ(OpenPlain(&f, a), kStatusOk);
  ASSERT_EQ(BasesetLoad(&f->baseset_, &copy), kStatusOk);
  EXPECT_EQ(f->baseset_.liveCount(), 0u);
  EXPECT_TRUE(RecordBitmap::isEmpty(&copy));
  DataFile::release(f);
}

TEST_F(DataFileBasesetTest, AddedRecordIsStoredByTheFlushAndLiveAfterReopening) {
  const std::string a = path("add.fil");
  ASSERT_EQ(CreateDatabase(a, 1, kVersionWithTenReservedSlots), kStatusOk);
  DataFile* f = nullptr;
  ASSERT_EQ(OpenPlain(&f, a), kStatusOk);
  const uint32_t record = AddRecord(f);
  EXPECT_EQ(record, kFirstRecordSlotFromV4);
  ASSERT_TRUE(f->baseset_.dirty());
  EXPECT_TRUE(DataFile::needsFlush(f));
  EXPECT_TRUE(f->hasUnsavedState());

  ASSERT_EQ(DataFile::flush(f), kStatusOk);
  EXPECT_FALSE(f->baseset_.dirty());
  EXPECT_FALSE(f->hasUnsavedState());
  EXPECT_FALSE(DataFile::needsFlush(f));
  // Copied now because the release drops the last use and destroys the object with its baseset.
  const DiskAddress stored = f->baseset_.storedAddress();
  DataFile::release(f);

  ASSERT_EQ(OpenPlain(&f, a), kStatusOk);
  // Slot 1 is read before Live loads the baseset, so the bytes checked are those the earlier flush
  // left in the file.
  const std::vector<uint8_t> item = SlotOne(f);
  ASSERT_EQ(item.size(), baseset_layout::kItemBytes);
  // The item starts with the bitmap's address, the offset byte at 0 and the little-endian sector
  // at 1 to 4. The record count follows at its own offset and is 1 here.
  EXPECT_EQ(item[0], stored.offsetByte);
  EXPECT_EQ(getLe32(&item[1]), stored.sector);
  EXPECT_EQ(getLe32(&item[baseset_layout::kCountOffset]), 1u);
  EXPECT_TRUE(Live(f, record));
  EXPECT_EQ(f->baseset_.liveCount(), 1u);
  // The next new record follows it.
  EXPECT_EQ(AddRecord(f), record + 1);
  DataFile::release(f);
}

TEST_F(DataFileBasesetTest, FailedWriteIsReportedAndTheRetriedFlushKeepsTheRecord) {
  const std::string a = path("fault.fil");
  ASSERT_EQ(CreateDatabase(a), kStatusOk);
  DataFile* f = nullptr;
  ASSERT_EQ(OpenPlain(&f, a), kStatusOk);
  const uint32_t record = AddRecord(f);
  {
    ScopedWriteFault fault(1);
    EXPECT_NE(DataFile::flush(f), kStatusOk);
    // Shows that the flush got as far as writing, and did not fail for some earlier reason.
    EXPECT_GT(fault.writesSeen(), 0);
    // The failure must leave the state unsaved, otherwise the retry would find nothing to write
    // and the record would be lost.
    EXPECT_TRUE(f->hasUnsavedState());
    EXPECT_TRUE(Live(f, record));
  }
  // The fault ended with the block above, so this flush can write.
  ASSERT_EQ(DataFile::flush(f), kStatusOk);
  EXPECT_FALSE(f->hasUnsavedState());
  DataFile::release(f);

  ASSERT_EQ(OpenPlain(&f, a), kStatusOk);
  // A failed flush keeps the in-use mark on disk; the successful retry must let it be cleared, or
  // this opening would warn.
  EXPECT_EQ(DataFile::warningBits(f) & kWarningWasInUse, 0u);
  // With at(), an empty item throws and fails the test instead of reading out of bounds. The
  // temporary vector lives until getLe32 has read from it.
  EXPECT_EQ(getLe32(&SlotOne(f).at(baseset_layout::kCountOffset)), 1u);
  EXPECT_TRUE(Live(f, record));
  EXPECT_EQ(f->baseset_.liveCount(), 1u);
  DataFile::release(f);
}

TEST_F(DataFileBasesetTest, ReplacementByTheRebuiltCopyDropsTheOldBaseset) {
  const std::string a = path("r.fil");
  ASSERT_EQ(CreateDatabase(a, 1, 3, kRoleDatabase, nullptr, nullptr, "old record"), kStatusOk);
  ASSERT_EQ(CreateDatabase(path("r.tmp")), kStatusOk);
  DataFile* f = nullptr;
  ASSERT_EQ(OpenPlain(&f, a), kStatusOk);
  // Loads the old bitmap, so that the replacement has something to drop.
  EXPECT_TRUE(Live(f, 10));
  EXPECT_EQ(f->baseset_.liveCount(), 1u);
  OsFile* temp = OpenOsFileExisting(path("r.tmp").c_str());
  ASSERT_NE(temp, nullptr);
  // Kind -1 with no key selects no cipher. The call closes the handle passed in and puts one for
  // the "bak" file in its place, which the test then has to close.
  ASSERT_EQ(DataFile::replaceByRebuilt(f, &temp, -1, nullptr), kStatusOk);
  OsFile::close(temp);
  // Must precede Live, which would load the baseset again.
  EXPECT_FALSE(f->baseset_.loaded());
  EXPECT_FALSE(Live(f, 10));
  // The rebuilt copy has no records; a bitmap kept from the old contents would still give 1.
  EXPECT_EQ(f->baseset_.liveCount(), 0u);
  DataFile::release(f);
}

TEST_F(DataFileBasesetTest, FormatFileNeverStoresABasesetOverItsSlotOne) {
  const std::string a = path("form.fmt");
  DataFile* f = nullptr;
  ASSERT_EQ(CreateKept(&f, a, kRoleFormatFile), kStatusOk);
  const std::string blob = "FormatFile blob, not an address";
  ASSERT_EQ(WriteSlotItem(*f, kSlotFormatFileBlob, reinterpret_cast<const uint8_t*>(blob.data()),
                          static_cast<uint32_t>(blob.size())),
            kStatusOk);
  // Writes the blob out first, so that the dirty baseset is all that a later flush could store.
  ASSERT_EQ(DataFile::flush(f), kStatusOk);
  // Read as a baseset, the blob names no sound stored bitmap: the baseset
  // wants its slot 1 rewritten.
  (void)f->baseset_.ensureLoaded();
  // Without a dirty baseset the checks below would pass without proving anything.
  ASSERT_TRUE(f->baseset_.dirty());
  // In a format file a dirty baseset does not count as something to flush, and it stays dirty
  // without being reported as unsaved.
  EXPECT_FALSE(DataFile::needsFlush(f));
  EXPECT_EQ(DataFile::flush(f), kStatusOk);
  EXPECT_FALSE(f->hasUnsavedState());
  DataFile::release(f);

  ASSERT_EQ(OpenPlain(&f, a, kRoleFormatFile), kStatusOk);
  const std::vector<uint8_t> item = SlotOne(f);
  // Compared after reopening: a stored baseset would have replaced the text with a bitmap address
  // and a count.
  EXPECT_EQ(std::string(item.begin(), item.end()), blob);
  DataFile::release(f);
}

}  // namespace
}  // namespace norvane
