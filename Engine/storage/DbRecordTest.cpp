/*
 * Checks the shared record objects against a real database file. Each test stores hand-built
 * record bytes as objects, points a slot at them, then opens the record, reads its header and asks
 * for fields, in that order. Deletion tests go on to the last release, because that is when a
 * deleted record's objects leave the file. The hooks, the list of live records and the spare edit
 * buffers outlive a single test, so each test has to release what it opened.
 */
#include "Engine/storage/DbRecord.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Engine/storage/Baseset.h"
#include "Engine/storage/DataFileTestSupport.h"
#include "Engine/storage/FmtFile.h"
#include "Engine/storage/RecordTestBytes.h"
#include "Engine/storage/StoredObject.h"
#include "Engine/storage/shared/BlobItemLayouts.h"
#include "Engine/storage/shared/ByteOrder.h"
#include "Engine/storage/shared/RecordSlots.h"
#include "Platform/testing/TestEnvironment.h"

namespace norvane {
namespace {

using testing_support::CompactRecord;
using testing_support::CreateDatabase;
using testing_support::ExtendedRecord;
using testing_support::Filled;
using testing_support::OpenPlain;

// Gives each test its own database file plus helpers that write stored bytes directly. Building
// items by hand lets a test use damaged or unusual layouts.
class DbRecordTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(CreateDatabase(path_, 1, 4), kStatusOk);
    ASSERT_EQ(OpenPlain(&file_, path_), kStatusOk);
  }
  // The hooks are global and may capture locals of the test body, which are already gone here, so
  // both are cleared. The list check comes before the file is released because every record object
  // holds a use of that file; a record left in the list means a missing release.
  void TearDown() override {
    SetRecordBasesetFinder({});
    SetPictureRefsDropper({});
    EXPECT_EQ(RecordListHead(), nullptr);
    DataFile::release(file_);
  }
  // A new large object holding bytes.
  DiskAddress storeObject(const std::vector<uint8_t>& bytes) {
    DiskAddress address;
    EXPECT_EQ(StoreNewObject(*file_, bytes.data(), static_cast<uint32_t>(bytes.size()), &address),
              kStatusOk);
    return address;
  }
  // The slot's entry must exist before an address can be set in it, hence the order. The returned
  // address lets a test ask later whether the same object is still in the file.
  DiskAddress storeRecord(uint32_t slot, const std::vector<uint8_t>& bytes) {
    EXPECT_EQ(EnsureSlotEntries(*file_, slot), kStatusOk);
    DiskAddress address = storeObject(bytes);
    EXPECT_EQ(SetSlotAddress(*file_, slot, address.offsetByte, address.sector, true), kStatusOk);
    return address;
  }
  // Builds the entry that points field 0 at its extended text: length in bytes 0 and 1, offset
  // byte at 2, sector at 3 to 6. In the 11-byte form the first two bytes are zero and the length
  // takes four bytes at 7. A length of 900 in the 7-byte form starts 0x84 0x03. An entryLength of
  // 9 leaves bytes 7 and 8 zero.
  static std::vector<uint8_t> descriptor(DiskAddress text, uint32_t length, uint32_t entryLength) {
    std::vector<uint8_t> d(entryLength, 0);
    putLe16(d.data(), static_cast<uint16_t>(entryLength == 11 ? 0 : length));
    d[2] = text.offsetByte;
    putLe32(d.data() + 3, text.sector);
    if (entryLength == 11) putLe32(d.data() + 7, length);
    return d;
  }
  // Reads through the handle the lookup returned, so it serves fields inside the record item and
  // extended text in its own object alike. The handle belongs to the record, so the bytes must be
  // copied before the record is released.
  static std::vector<uint8_t> fieldBytes(const RecordFieldRef& ref) {
    std::vector<uint8_t> bytes(ref.length);
    EXPECT_EQ(MemHandleReadWrite(ref.handle, ref.offset, bytes.data(), ref.length, 1), kStatusOk);
    return bytes;
  }
  // Opening a handle at the address fails once the object has been freed, which makes freeing
  // visible from outside.
  bool objectThere(DiskAddress a) {
    MemHandle h;
    MemHandleInit(&h);
    return MemHandleOpen(&h, file_, a.offsetByte, a.sector) == kStatusOk;
  }

  std::string path_ = testing_env::makeTempFolder() + "/r.fil";
  DataFile* file_ = nullptr;
};

TEST_F(DbRecordTest, BothLayoutsGiveTheirFieldsAndFieldZeroTheExtendedText) {
  const std::vector<uint8_t> text = Filled(900, 3);
  const DiskAddress textAddress = storeObject(text);
  struct Case {
    const char* name;
    bool extended;
    uint32_t descriptorBytes;
  };
  // The descriptor's length selects its form in both layouts, so each layout is tried with both.
  // The 9-byte entry must still yield all 900 bytes, its two extra bytes being ignored.
  const Case cases[] = {{"compact, 7-byte descriptor", false, 7},
                        {"compact, 11-byte descriptor", false, 11},
                        {"compact, 9-byte entry read as 7", false, 9},
                        {"extended, 11-byte descriptor", true, 11},
                        {"extended, 7-byte descriptor", true, 7}};
  uint32_t slot = 10;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> d =
        descriptor(textAddress, static_cast<uint32_t>(text.size()), c.descriptorBytes);
    // The two builders take different numbers for the same fields. The extended form uses the
    // field number itself, while the compact form keeps the text descriptor at 27 and field 40 at
    // 41. Field 4 is 4 in both, so the lookups below need no case of their own.
    const std::vector<uint8_t> item =
        c.extended ? ExtendedRecord({{0, d}, {4, {'f', 'o', 'u', 'r'}}, {40, Filled(300)}})
                   : CompactRecord({{4, {'f', 'o', 'u', 'r'}}, {27, d}, {41, Filled(300)}});
    storeRecord(slot, item);
    DbRecord* record = RecordOpen(file_, static_cast<int32_t>(slot));
    ASSERT_NE(record, nullptr);
    ASSERT_EQ(RecordReadHeader(record), kStatusOk);
    RecordFieldRef ref;
    ASSERT_TRUE(RecordGetField(record, 4, &ref));
    EXPECT_EQ(fieldBytes(ref), (std::vector<uint8_t>{'f', 'o', 'u', 'r'}));
    ASSERT_TRUE(RecordGetField(record, 40, &ref));
    EXPECT_EQ(fieldBytes(ref), Filled(300));
    EXPECT_FALSE(RecordGetField(record, 5, &ref));
    // ref still held field 40's place from the lookup before, so this shows that a failed lookup
    // clears it.
    EXPECT_EQ(ref.handle, nullptr);
    ASSERT_TRUE(RecordGetField(record, 0, &ref));
    EXPECT_EQ(ref.handle, &record->extendedText_);
    EXPECT_EQ(fieldBytes(ref), text);
    EXPECT_TRUE(RecordGetField(record, 0, &ref));  // the handle kept open
    EXPECT_TRUE(RecordRelease(record));
    ++slot;
  }
}

TEST_F(DbRecordTest, OneObjectPerSlotAndNewRecordsAlwaysFresh) {
  storeRecord(10, CompactRecord({{1, {'a'}}}));
  DbRecord* a = RecordOpen(file_, 10);
  DbRecord* b = RecordOpen(file_, 10);
  EXPECT_EQ(a, b);
  // Both opens reach one object, so the count goes to 2. The first release below brings it to 1
  // and answers false, the second ends the object and answers true.
  EXPECT_EQ(a->useCount_, 2u);
  DbRecord* n1 = RecordOpen(file_, kRecordSlotNew);
  DbRecord* n2 = RecordOpen(file_, kRecordSlotNew);
  EXPECT_NE(n1, n2);
  EXPECT_EQ(RecordReadHeader(n1), kStatusOk);  // no item yet: no fields
  EXPECT_EQ(n1->tables_.fieldCount, 0u);
  EXPECT_EQ(RecordFlags(n1) & kRecordNew, 0);
  EXPECT_FALSE(RecordRelease(a));
  EXPECT_TRUE(RecordRelease(b));
  EXPECT_TRUE(RecordRelease(n1));
  EXPECT_TRUE(RecordRelease(n2));
  EXPECT_TRUE(RecordRelease(nullptr));
  EXPECT_EQ(RecordFlags(nullptr), kRecordFlagsOfNull);
}

TEST_F(DbRecordTest, HeaderReadResults) {
  EXPECT_EQ(RecordReadHeader(nullptr), kStatusNoRecord);
  // Creates the entry for slot 12 without giving it an item, so the read answers a free slot and
  // not a missing record.
  ASSERT_EQ(EnsureSlotEntries(*file_, 12), kStatusOk);
  DbRecord* empty = RecordOpen(file_, 12);
  EXPECT_EQ(RecordReadHeader(empty), kStatusSlotFree);
  EXPECT_NE(RecordFlags(empty) & kRecordLastReadFailed, 0);
  RecordRelease(empty);
  DbRecord* none = RecordOpen(file_, kRecordSlotNone);
  EXPECT_EQ(RecordReadHeader(none), kStatusNoRecord);
  RecordRelease(none);

  // A compact record running past 65536 bytes, and newer-form headers
  // that would have the fields read outside the item: refused on every
  // read, and no field is handed out.
  std::vector<uint8_t> tooLong = CompactRecord({{1, Filled(40000)}, {2, Filled(30000)}});
  std::vector<uint8_t> pastItem = ExtendedRecord({{1, Filled(40)}, {2, Filled(20)}});
  // Cutting 5 bytes leaves the header as it was, so the last field now claims 20 bytes where only
  // 15 remain.
  pastItem.resize(pastItem.size() - 5);
  std::vector<uint8_t> negativeArea = ExtendedRecord({{1, Filled(40)}});
  putLe16(negativeArea.data() + kRecordHeaderLengthOffset, 4);
  const struct {
    uint32_t slot;
    std::vector<uint8_t> item;
    Status expected;
  } rows[] = {{13, tooLong, kStatusRecordTooLong},
              {14, pastItem, kStatusDamagedFormat},
              {15, negativeArea, kStatusDamagedFormat}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.slot);
    storeRecord(row.slot, row.item);
    DbRecord* record = RecordOpen(file_, static_cast<int32_t>(row.slot));
    EXPECT_EQ(RecordReadHeader(record), row.expected);
    EXPECT_FALSE(record->header_.valid);
    // The failed read closed the handle, so this read has to reach the same verdict again and must
    // not take the earlier attempt for a parsed header.
    EXPECT_EQ(RecordReadHeader(record), row.expected);
    RecordFieldRef ref;
    EXPECT_FALSE(RecordGetField(record, 1, &ref));
    RecordRelease(record);
  }
}

TEST_F(DbRecordTest, CompactLengthsPastTheItemAreNeverReadOutsideIt) {
  std::vector<uint8_t> item = CompactRecord({{1, Filled(10)}});
  // Overwrites the length of the only field, which follows the four leading bytes. At 4000 the
  // record stays below the compact limit, so the header read succeeds and the lookup passes on the
  // false length. The handle's own bounds check is what refuses the read.
  putLe16(item.data() + 4, 4000);  // the item holds 10 of them
  storeRecord(10, item);
  DbRecord* record = RecordOpen(file_, 10);
  ASSERT_EQ(RecordReadHeader(record), kStatusOk);
  RecordFieldRef ref;
  ASSERT_TRUE(RecordGetField(record, 1, &ref));
  std::vector<uint8_t> bytes(ref.length);
  EXPECT_EQ(MemHandleReadWrite(ref.handle, ref.offset, bytes.data(), ref.length, 1),
            kStatusOffsetBeyondObject);
  RecordRelease(record);
}

TEST_F(DbRecordTest, DeletedRecordsItemsAreFreedAtTheLastRelease) {
  const DiskAddress text = storeObject(Filled(500));
  const DiskAddress item =
      storeRecord(10, CompactRecord({{1, {'a'}}, {27, descriptor(text, 500, 7)}}));
  Baseset baseset(file_);
  ASSERT_EQ(baseset.ensureLoaded(), kStatusOk);
  const uint32_t live = baseset.liveCount();
  // The hook refers to this local baseset, so deletions and releases that may call it have to
  // happen while the test body runs.
  SetRecordBasesetFinder([&baseset](DataFile&) { return &baseset; });

  DbRecord* record = RecordOpen(file_, 10);
  // A second use keeps the deleted record alive after the first release, which separates the
  // slot's disconnection at deletion from the freeing of the items.
  DbRecord* other = RecordOpen(file_, 10);
  ASSERT_EQ(MarkRecordDeleted(nullptr, record, kDeleteRecord), kStatusOk);
  EXPECT_EQ(baseset.liveCount(), live - 1);
  EXPECT_EQ(RecordReadHeader(other), kStatusSlotFree);  // seen by every user
  DiskAddress slotAddress;
  EXPECT_EQ(GetSlotAddress(*file_, 10, &slotAddress, false), kStatusOk);
  EXPECT_EQ(slotAddress.offsetByte, kOffsetNoItem);
  EXPECT_FALSE(RecordRelease(record));
  // One use is left, so the item must still be readable although its slot no longer points to it.
  // Undeleting depends on this.
  EXPECT_TRUE(objectThere(item));
  EXPECT_TRUE(RecordRelease(other));
  EXPECT_FALSE(objectThere(item));
  EXPECT_FALSE(objectThere(text));
}

TEST_F(DbRecordTest, UndeleteReconnectsTheSameItemAndKeepKeepsTheItems) {
  const DiskAddress item = storeRecord(10, CompactRecord({{1, {'a'}}}));
  DbRecord* record = RecordOpen(file_, 10);
  ASSERT_EQ(MarkRecordDeleted(nullptr, record, kDeleteRecord), kStatusOk);
  ASSERT_EQ(MarkRecordDeleted(nullptr, record, kUndeleteRecord), kStatusOk);
  DiskAddress slotAddress;
  ASSERT_EQ(GetSlotAddress(*file_, 10, &slotAddress, true), kStatusOk);
  // The slot must get back the very same offset byte and sector; an equal copy stored elsewhere
  // would fail here.
  EXPECT_EQ(slotAddress.offsetByte, item.offsetByte);
  EXPECT_EQ(slotAddress.sector, item.sector);
  EXPECT_EQ(RecordReadHeader(record), kStatusOk);
  RecordFieldRef ref;
  EXPECT_TRUE(RecordGetField(record, 1, &ref));
  RecordRelease(record);
  // The undelete also has to cancel the freeing, or this last release would remove an item that
  // the slot points to.
  EXPECT_TRUE(objectThere(item));

  const DiskAddress kept = storeRecord(11, CompactRecord({{1, {'b'}}}));
  record = RecordOpen(file_, 11);
  ASSERT_EQ(MarkRecordDeleted(nullptr, record, kKeepDeletedRecord), kStatusOk);
  EXPECT_EQ(record->flags_ & kRecordKeepStorage, 0);  // not deleted: nothing to keep
  ASSERT_EQ(MarkRecordDeleted(nullptr, record, kDeleteRecord), kStatusOk);
  // Keeping takes effect only between the deletion and the last release. The slot stays
  // disconnected, but the object survives.
  ASSERT_EQ(MarkRecordDeleted(nullptr, record, kKeepDeletedRecord), kStatusOk);
  RecordRelease(record);
  EXPECT_TRUE(objectThere(kept));
}

TEST_F(DbRecordTest, DeletionCollectsPictureAndKeyFieldValues) {
  using namespace format_file_blob;
  storeRecord(10, CompactRecord({{1, {'k', 'e', 'y'}}, {2, {'n'}}, {4, {'p', 'i', 'c'}}}));
  FmtFile formatFile;
  formatFile.definitions_.fieldCount = 6;
  // Indexed by field number. Fields 1 to 4 cover a key, a plain field, a picture with no value in
  // the record and a picture with one; only the plain field 2 has a value that must not be
  // collected.
  formatFile.definitions_.attributes = {0,
                                        kAttributeExists | kFieldKey,
                                        kAttributeExists,
                                        kAttributeExists | kAttributePicture,
                                        kAttributeExists | kAttributePicture,
                                        kAttributeExists};
  std::vector<uint8_t> dropped;
  SetPictureRefsDropper(
      [&dropped](DataFile&, const std::vector<uint8_t>& refs) { dropped = refs; });
  DbRecord* record = RecordOpen(file_, 10);
  // Nothing has read this record's header yet, so the deletion must do so itself to find the
  // values.
  ASSERT_EQ(MarkRecordDeleted(&formatFile, record, kDeleteRecord), kStatusOk);
  // The collected values reach the dropper only here, when the storage is freed.
  RecordRelease(record);
  // Field 1 (key), field 3 (absent picture), field 4 (picture).
  EXPECT_EQ(dropped, (std::vector<uint8_t>{3, 'k', 'e', 'y', 3, 3, 'p', 'i', 'c', 0}));
}

TEST_F(DbRecordTest, RepairCheckJudgesHeaderAndExtendedText) {
  const DiskAddress text = storeObject(Filled(500));
  std::vector<uint8_t> badMark = ExtendedRecord({{1, {'a'}}});
  badMark[kRecordFormatMarkOffset] = 2;  // read, but not as written
  std::vector<uint8_t> reservedBits = CompactRecord({{1, {'a'}}, {54, {'b'}}});
  std::vector<uint8_t> padded = ExtendedRecord({{1, Filled(10)}});
  padded.resize(padded.size() + 3);
  // Each expected value is the text status times 256 plus the header status. A sound record with
  // matching text gives 3 * 256 + 3 = 771. In the row with a text of 499 bytes the object holds
  // 500; both need two steps of 255, so the text half is 4 and not 3.
  const struct {
    const char* name;
    std::vector<uint8_t> item;
    int expected;
  } rows[] = {
      {"compact with text", CompactRecord({{1, {'a'}}, {27, descriptor(text, 500, 7)}}),
       3 * 256 + 3},
      {"extended with text", ExtendedRecord({{0, descriptor(text, 500, 11)}, {2, {'b'}}}),
       3 * 256 + 3},
      {"text shorter than its object", CompactRecord({{27, descriptor(text, 499, 7)}}),
       4 * 256 + 3},
      {"field 0 of 9 bytes", CompactRecord({{27, Filled(9)}}), 1 * 256 + 1},
      {"format mark not 1", badMark, 2 * 256 + 1},
      {"bits 54 and 55 set", reservedBits, 2 * 256 + 1},
      {"item longer in the same step", padded, 2 * 256 + 4},
      {"damaged wrapping header",
       [] {
         std::vector<uint8_t> b = ExtendedRecord({{1, Filled(40)}});
         b.resize(b.size() - 1);
         return b;
       }(),
       2 * 256 + 1},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const DiskAddress a = storeObject(row.item);
    EXPECT_EQ(RecordCheckItem(file_, a.offsetByte, a.sector), row.expected);
  }
  // An empty address names no item, so both halves answer 2.
  EXPECT_EQ(RecordCheckItem(file_, 0, 0), 2 * 256 + 2);
}

TEST_F(DbRecordTest, DroppedEditsLeaveTheirRoomButNothingOfThemToTheNextRecord) {
  // The spare buffers are the process's: those that earlier records left
  // (a full store keeps no more) are taken first.
  while (TakeEditBuffer().capacity() != 0) {
  }
  DbRecord* a = RecordOpen(file_, kRecordSlotNew);
  ASSERT_NE(a, nullptr);
  // Of the two dropped values only the 40-byte buffer is small enough to be kept, so it is the one
  // that the next TakeEditBuffer can hand out.
  ASSERT_TRUE(SetPendingField(a, 3, Filled(40, 'a')));
  ASSERT_TRUE(SetPendingField(a, 5, Filled(20000, 'b')));  // too large to be kept
  RecordDropEdits(a);
  EXPECT_EQ(a->edits_, nullptr);

  DbRecord* b = RecordOpen(file_, kRecordSlotNew);
  ASSERT_NE(b, nullptr);
  // The buffer comes back with its old room but no contents. The checks after it is filled make
  // sure that record b has exactly one edit, with two bytes and none of the earlier 'a' values.
  std::vector<uint8_t> buffer = TakeEditBuffer();
  EXPECT_TRUE(buffer.empty());
  EXPECT_GE(buffer.capacity(), 40u);
  buffer.assign({2, 'x'});
  ASSERT_TRUE(SetPendingField(b, 3, std::move(buffer)));
  ASSERT_NE(b->edits_, nullptr);
  ASSERT_EQ(b->edits_->size(), 1u);
  EXPECT_EQ((*b->edits_)[0].field, 3);
  EXPECT_EQ((*b->edits_)[0].bytes, (std::vector<uint8_t>{2, 'x'}));
  EXPECT_TRUE(RecordRelease(a));
  EXPECT_TRUE(RecordRelease(b));
}

TEST_F(DbRecordTest, WrittenEmptyRecordHasNoFields) {
  ASSERT_EQ(EnsureSlotEntries(*file_, 10), kStatusOk);
  // The item written is four zero bytes, which must read back as a valid record with a field count
  // of 0, unlike a free slot, where the read fails.
  ASSERT_EQ(RecordWriteEmpty(file_, 10), kStatusOk);
  DbRecord* record = RecordOpen(file_, 10);
  EXPECT_EQ(RecordReadHeader(record), kStatusOk);
  EXPECT_EQ(record->tables_.fieldCount, 0u);
  RecordRelease(record);
}

}  // namespace
}  // namespace norvane
