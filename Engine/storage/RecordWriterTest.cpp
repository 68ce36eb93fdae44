/*
 * Writes records into a test database and checks the outcome from two sides: the raw item bytes
 * the slot points at, and the field values a record object reads back. The usual path is a stored
 * record, edits on it, WriteRecord with the fixture's format file, then itemAt or fieldBytes.
 * Reading through a newly opened record shows that the values come from the written item, not from
 * pending edits. Limits that would need huge values are put to PlanRecordItem directly, with
 * lengths alone. The copy tests need a slot entry in the target before WriteRecordCopy.
 */
#include "Engine/storage/RecordWriter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Engine/storage/RecordIndexingTestSupport.h"
#include "Engine/storage/ReferenceList.h"
#include "Engine/storage/shared/ByteOrder.h"

namespace norvane {
namespace {

using testing_support::FieldText;
using testing_support::Filled;
using testing_support::RecordFields;

class RecordWriterTest : public testing_support::RecordFileFixture {
 protected:
  // The bytes of the record item the slot points at.
  std::vector<uint8_t> itemAt(uint32_t slot) {
    // The checks here are EXPECT because ASSERT returns without a value and does not compile in a
    // function that returns bytes.
    DiskAddress a;
    EXPECT_EQ(GetSlotAddress(*file_, slot, &a, true), kStatusOk);
    MemHandle h;
    MemHandleInit(&h);
    EXPECT_EQ(MemHandleOpen(&h, file_, a.offsetByte, a.sector), kStatusOk);
    uint32_t size = 0;
    EXPECT_EQ(MemHandleSize(&h, &size), kStatusOk);
    std::vector<uint8_t> bytes(size);
    EXPECT_EQ(MemHandleReadWrite(&h, 0, bytes.data(), size, 1), kStatusOk);
    return bytes;
  }
  // A stored record with its fields replaced by edits, written.
  std::vector<uint8_t> writeWith(uint32_t slot, const RecordFields& edits,
                                 Status expected = kStatusOk) {
    // The empty edit takes out the stored field 1, so the item holds just the given edits. A later
    // edit of field 1 in the list replaces the empty one.
    DbRecord* r = storedRecord(slot, {{1, FieldText("x")}});
    edit(r, 1, {});
    for (const auto& [f, bytes] : edits) edit(r, f, bytes);
    EXPECT_EQ(WriteRecord(r, 0, &format_, false), expected);
    return itemAt(slot);
  }
};

TEST_F(RecordWriterTest, CompactLayoutPresenceBytesForFewAndManyFields) {
  // Fields 1 and 5 of 10 bytes: 4 presence bytes, lengths 10 and 10.
  const std::vector<uint8_t> few = writeWith(20, {{1, Filled(10, 'a')}, {5, Filled(10, 'k')}});
  // 4 presence bytes, two 2-byte lengths and 20 bytes of data: 4 + 4 + 20 = 28, so the values
  // start at offset 8.
  ASSERT_EQ(few.size(), 28u);
  EXPECT_EQ(getLe32(few.data()), (1u << 1) | (1u << 5));
  EXPECT_EQ(getLe16(few.data() + 4), 10);
  EXPECT_EQ(getLe16(few.data() + 6), 10);
  EXPECT_EQ(std::vector<uint8_t>(few.begin() + 8, few.begin() + 18), Filled(10, 'a'));
  // Field 40 is bit 41: 8 presence bytes with bit 0 of the first set.
  const std::vector<uint8_t> many = writeWith(21, {{2, Filled(3, 'a')}, {40, Filled(4, 'z')}});
  ASSERT_EQ(many.size(), 8u + 4u + 7u);
  // Bit 0 stands for no field; set, it tells that 8 presence bytes follow instead of 4.
  EXPECT_EQ(getLe32(many.data()) & 1u, 1u);
  // Field 0 takes bit 27, which moves fields from 27 on up by one. Field 40 is thus bit 41: byte
  // 5, mask 2.
  EXPECT_EQ(many[41 / 8] & (1u << (41 % 8)), 1u << (41 % 8));
  // The highest compact field, 52, is bit 53, so byte 7 (bits 56 to 63) stays 0. The extended
  // layout keeps its format mark in this byte.
  EXPECT_EQ(many[7], 0);
  // The record object reads its new item back.
  DbRecord* r = RecordOpen(file_, 21);
  open_.push_back(r);
  EXPECT_EQ(fieldBytes(r, 40), Filled(4, 'z'));
  EXPECT_TRUE(fieldBytes(r, 1).empty());
}

TEST_F(RecordWriterTest, CompactValuesFollowTheirPresenceBitsAroundFieldZero) {
  // Field 0 (its descriptor of the extended text) has the bit after field
  // 26's, and fields from 27 on the bits after it: each value must lie
  // where its bit's order puts it.
  const RecordFields fields = {{0, Filled(40, 'e')}, {1, Filled(3, 'a')},  {26, Filled(5, 'b')},
                               {27, Filled(6, 'c')}, {30, Filled(2, 'd')}, {45, Filled(9, 'f')}};
  // In bit order the values lie as fields 1, 26, 0, 27, 30, 45, with lengths 3, 5, 40, 6, 2, 9.
  // The lengths all differ, so a value taken from the wrong place shows up.
  writeWith(23, fields);
  DbRecord* r = RecordOpen(file_, 23);
  open_.push_back(r);
  ASSERT_EQ(RecordReadHeader(r), kStatusOk);
  for (const auto& [field, bytes] : fields) EXPECT_EQ(fieldBytes(r, field), bytes) << field;
}

TEST_F(RecordWriterTest, EachWriteHoldsItsOwnFieldsAlone) {
  // Writes one after another share the writer's room: none may carry a
  // field, a length or field 0's text of the write before into its item.
  DbRecord* first =
      storedRecord(70, {{1, FieldText("one")}, {4, FieldText("four")}, {9, Filled(300, 'n')}});
  edit(first, 0, Filled(500, 'e'));
  edit(first, 2, FieldText("two"));
  ASSERT_EQ(WriteRecord(first, 0, &format_, false), kStatusOk);
  // Stored fields read and kept, a shorter edit, no field 0.
  DbRecord* second = storedRecord(71, {{3, FieldText("three")}});
  edit(second, 1, FieldText("x"));
  ASSERT_EQ(WriteRecord(second, 0, &format_, false), kStatusOk);
  // The first again, in place: its stored fields and text stay, one edit.
  edit(first, 4, FieldText("vier"));
  ASSERT_EQ(WriteRecord(first, 0, &format_, false), kStatusOk);

  DbRecord* again = RecordOpen(file_, 71);
  open_.push_back(again);
  ASSERT_EQ(RecordReadHeader(again), kStatusOk);
  // Fields 1 and 3. A count above 2 would mean that something of the first record's write, such as
  // its field 9, was carried over.
  EXPECT_EQ(again->tables_.fieldCount, 2u);
  EXPECT_EQ(fieldBytes(again, 1), FieldText("x"));
  EXPECT_EQ(fieldBytes(again, 3), FieldText("three"));
  EXPECT_TRUE(fieldBytes(again, 0).empty());
  const RecordFields expected = {{0, Filled(500, 'e')},
                                 {1, FieldText("one")},
                                 {2, FieldText("two")},
                                 {4, FieldText("vier")},
                                 {9, Filled(300, 'n')}};
  for (const auto& [f, bytes] : expected) EXPECT_EQ(fieldBytes(first, f), bytes) << f;
  // Field 0 counts as a field here, which makes five.
  EXPECT_EQ(first->tables_.fieldCount, expected.size());
}

TEST_F(RecordWriterTest, TrailingSeparatorsAreDroppedAndALoneSeparatorRemovesTheField) {
  // FieldText gives 5 bytes here, a leading separator and four letters. The two bytes appended
  // make 7, and the written length must be 5 again.
  std::vector<uint8_t> value = FieldText("word");
  value.push_back(2);
  value.push_back(5);
  const std::vector<uint8_t> item = writeWith(22, {{3, value}, {4, {2}}});
  EXPECT_EQ(getLe32(item.data()), 1u << 3);
  EXPECT_EQ(getLe16(item.data() + 4), 5);
}

TEST_F(RecordWriterTest, TheExtendedLayoutRaisesTheVersionToFive) {
  struct Case {
    const char* name;
    RecordFields edits;
  };
  // Both cases sit outside the compact layout for one reason each: a field number of 53 or more,
  // and a total of 40,000 + 24,000, which is exactly the limit and so no longer below it.
  const Case cases[] = {
      {"field 60", {{60, Filled(5, 'a')}}},
      {"64,000 bytes in total", {{2, Filled(40000, 'a')}, {3, Filled(24000, 'a')}}},
  };
  uint32_t slot = 30;
  for (const Case& c : cases) {
    // Set back for each case, since the first one leaves the version at 5 and the second would
    // then pass without raising it.
    file_->header_.version = 4;
    const std::vector<uint8_t> item = writeWith(slot, c.edits);
    EXPECT_EQ(file_->header_.version, kExtendedLayoutVersion) << c.name;
    EXPECT_TRUE(file_->header_.headerDirty) << c.name;
    ASSERT_GE(item.size(), 8u);
    EXPECT_EQ(item[7], kRecordFormatMark) << c.name;
    // The first byte is 1 for an item of up to 65,535 bytes and 3 for a wide one. The second case,
    // 64,000 bytes and a small header, is still not wide.
    EXPECT_EQ(item[0], 1) << c.name;
    DbRecord* r = RecordOpen(file_, static_cast<int32_t>(slot++));
    open_.push_back(r);
    for (const auto& [f, bytes] : c.edits) EXPECT_EQ(fieldBytes(r, f), bytes) << c.name;
  }
  // Above 65,535 bytes the item is wide.
  const std::vector<uint8_t> wide = writeWith(40, {{2, Filled(70000, 'a')}});
  EXPECT_EQ(wide[0], 3);
}

TEST_F(RecordWriterTest, ALongExtendedTextGetsTheElevenByteDescriptor) {
  for (uint32_t length : {1000u, 40000u}) {
    // The remainder gives the two lengths separate slots: 1,000 goes to slot 56 and 40,000 to slot
    // 52.
    DbRecord* r = storedRecord(50 + length % 7, {{1, FieldText("x")}});
    edit(r, 0, Filled(length, 9));
    ASSERT_EQ(WriteRecord(r, 0, &format_, false), kStatusOk);
    const std::vector<uint8_t> item = itemAt(static_cast<uint32_t>(r->slot_));
    const uint32_t bits = getLe32(item.data());
    ASSERT_TRUE(bits & (1u << kCompactFieldZeroBit));
    const uint16_t entry = getLe16(item.data() + 4);  // bit 1 first, then bit 27
    const uint16_t descriptorLength = getLe16(item.data() + 6);
    EXPECT_EQ(entry, 2);
    // The descriptor starts at offset 10: 4 presence bytes, two 2-byte lengths, then the 2 bytes
    // of field 1, whose bit comes before bit 27.
    const uint8_t* d = item.data() + 8 + entry;
    if (length >= kShortTextLimit) {
      EXPECT_EQ(descriptorLength, 11);
      // A long text has the mark where a short one has its length; the real length is the 4 bytes
      // at offset 7, which end the 11-byte descriptor.
      EXPECT_EQ(getLe16(d), kLongTextMark);
      EXPECT_EQ(getLe32(d + 7), length);
    } else {
      EXPECT_EQ(descriptorLength, 7);
      EXPECT_EQ(getLe16(d), length);
    }
    EXPECT_EQ(fieldBytes(r, 0), Filled(length, 9));
  }
}

TEST_F(RecordWriterTest, LengthsTheLayoutCannotHoldGive46) {
  FieldLengthTable lengths(kRecordFieldLimit);
  // A length must fit in 30 bits: 1,073,741,824 is refused and one less is accepted.
  lengths[3] = 1u << 30;
  RecordItemPlan plan;
  EXPECT_EQ(PlanRecordItem(&lengths, &plan), kStatusRecordTooLong);
  lengths[3] = (1u << 30) - 1;
  EXPECT_EQ(PlanRecordItem(&lengths, &plan), kStatusOk);
  EXPECT_TRUE(plan.extended);
  // A presence bitmap beyond 255 bytes.
  FieldLengthTable high(kRecordFieldLimit);
  // The bitmap runs up to the highest present field: field 2100 needs 263 bytes, while field 2039
  // needs exactly 255. The length is 4 because a length of 1 would count as empty.
  high[2100] = 4;
  EXPECT_EQ(PlanRecordItem(&high, &plan), kStatusRecordTooLong);
  high[2100] = 0;
  high[2039] = 4;
  EXPECT_EQ(PlanRecordItem(&high, &plan), kStatusOk);
  // Through the writer: nothing is written, the edits stay.
  DbRecord* r = storedRecord(60, {{1, FieldText("x")}});
  const std::vector<uint8_t> before = itemAt(60);
  // Field 3000 passes the check on field numbers, which ends at 4,095, and fails in the plan with
  // a bitmap of 376 bytes.
  edit(r, 3000, Filled(8));
  EXPECT_EQ(WriteRecord(r, 0, &format_, true), kStatusRecordTooLong);
  EXPECT_EQ(itemAt(60), before);
  EXPECT_GE(RecordEditIndex(r, 3000), 0);
}

TEST_F(RecordWriterTest, AnEditBeyondField4095IsRefusedBeforeUse) {
  DbRecord* r = storedRecord(61, {{1, FieldText("x")}});
  const std::vector<uint8_t> before = itemAt(61);
  for (uint16_t field : {uint16_t{4096}, uint16_t{40000}}) {
    edit(r, field, Filled(3));
    EXPECT_EQ(WriteRecord(r, 0, &format_, false), kStatusObjectMissing) << field;
    EXPECT_EQ(itemAt(61), before);
    // The refused edit is still pending, so without this the second round would be refused because
    // of field 4096 and prove nothing about 40000.
    r->edits_->clear();
  }
}

TEST_F(RecordWriterTest, UndefinedFieldsArePurgedUnlessOnlyChangesAreWritten) {
  DbRecord* r = storedRecord(62, {{2, FieldText("keep")}, {9, FieldText("gone")}});
  // The field is marked deleted after the record was stored and no edit is made. With
  // onlyIfChanged the write therefore leaves the item alone; without it the item is rebuilt and
  // field 9 dropped.
  format_.definitions_.attributes[9] |= format_file_blob::kAttributeDeleted;
  const std::vector<uint8_t> before = itemAt(62);
  EXPECT_EQ(WriteRecord(r, 0, &format_, true), kStatusOk);
  EXPECT_EQ(itemAt(62), before);
  EXPECT_EQ(WriteRecord(r, 0, &format_, false), kStatusOk);
  EXPECT_EQ(getLe32(itemAt(62).data()), 1u << 2);
  EXPECT_TRUE(fieldBytes(r, 9).empty());
}

struct CountingStore : ObjectReferenceCounter {
  Status addTextReferences(DataFile*, const uint8_t* text) override { return note(&gained, text); }
  Status releaseTextReferences(DataFile*, const uint8_t* text) override {
    return note(&lost, text);
  }
  // Splits the text into words at bytes of 32 or less, which covers separators and the closing 0.
  // The test for 0 comes after the split, so the last word is stored too: 3, "Hnew", 0 gives
  // "Hnew". The text must end in 0.
  static Status note(std::vector<std::string>* out, const uint8_t* text) {
    std::string word;
    for (const uint8_t* p = text;; ++p) {
      if (*p > 32)
        word.push_back(static_cast<char>(*p));
      else if (!word.empty())
        out->push_back(std::exchange(word, {}));
      if (*p == 0) return kStatusOk;
    }
  }
  std::vector<std::string> gained;
  std::vector<std::string> lost;
};

TEST_F(RecordWriterTest, AChangedPictureFieldListsTheLostAndTheGainedReference) {
  format_.definitions_.attributes[8] =
      format_file_blob::kAttributeExists | format_file_blob::kAttributePicture;
  CountingStore store;
  // The store is a local object, so it has to be unset before the test returns. The write below is
  // checked with EXPECT, as a failed ASSERT would skip that.
  SetObjectReferenceCounter(&store);
  DbRecord* r = storedRecord(63, {{8, {3, 'H', 'o', 'l', 'd'}}, {2, FieldText("text")}});
  edit(r, 8, {3, 'H', 'n', 'e', 'w'});
  // Field 2 changes as well but is no picture field, so neither "text" nor "other" may be reported
  // as a reference.
  edit(r, 2, FieldText("other"));
  EXPECT_EQ(WriteRecord(r, 0, &format_, false), kStatusOk);
  SetObjectReferenceCounter(nullptr);
  EXPECT_EQ(store.gained, std::vector<std::string>{"Hnew"});
  EXPECT_EQ(store.lost, std::vector<std::string>{"Hold"});
}

TEST_F(RecordWriterTest, ACopyUnderANewSlotLeavesTheRecordAndCopiesTheExtendedText) {
  DbRecord* r = storedRecord(64, {{1, FieldText("x")}});
  edit(r, 0, Filled(500, 1));
  ASSERT_EQ(WriteRecord(r, 0, &format_, false), kStatusOk);
  ASSERT_EQ(EnsureSlotEntries(*file_, 65), kStatusOk);
  const std::vector<uint8_t> original = itemAt(64);
  ASSERT_EQ(WriteRecordCopy(r, 65, &format_, file_, false), kStatusOk);
  EXPECT_EQ(itemAt(64), original);
  DbRecord* copy = RecordOpen(file_, 65);
  open_.push_back(copy);
  ASSERT_EQ(RecordReadHeader(copy), kStatusOk);
  EXPECT_EQ(fieldBytes(copy, 0), Filled(500, 1));
  EXPECT_NE(itemAt(65), original);  // a descriptor of its own text item
  ASSERT_EQ(EnsureSlotEntries(*file_, 66), kStatusOk);
  ASSERT_EQ(WriteRecordCopy(r, 66, &format_, file_, true), kStatusOk);
  // With dropExtendedText the copy has field 1 alone; bit 27, field 0's, is clear.
  EXPECT_EQ(getLe32(itemAt(66).data()), 1u << 1);
}

}  // namespace
}  // namespace norvane

namespace norvane {
namespace {

TEST_F(RecordWriterTest, ACopyIntoAUtf8DatabaseConvertsTheText) {
  const std::string targetPath = testing_env::makeTempFolder() + "/u.fil";
  ASSERT_EQ(testing_support::CreateDatabase(targetPath, 1, 4), kStatusOk);
  DataFile* target = nullptr;
  ASSERT_EQ(testing_support::OpenPlain(&target, targetPath), kStatusOk);
  target->header_.utf8Mark = true;
  ASSERT_EQ(EnsureSlotEntries(*target, 70), kStatusOk);
  // 0xE9 is one byte in the record's own file and becomes C3 A9 in UTF-8, so the field grows from
  // 5 to 6 bytes and its written length has to be that of the converted text.
  DbRecord* r = storedRecord(70, {{2, {2, 'c', 'a', 'f', 0xE9}}});
  ASSERT_EQ(WriteRecordCopy(r, 70, &format_, target, false), kStatusOk);
  DbRecord* copy = RecordOpen(target, 70);
  ASSERT_EQ(RecordReadHeader(copy), kStatusOk);
  EXPECT_EQ(fieldBytes(copy, 2), (std::vector<uint8_t>{2, 'c', 'a', 'f', 0xC3, 0xA9}));
  // Released by hand, and before target, because the record was opened on that file.
  RecordRelease(copy);
  target->header_.utf8Mark = false;
  DataFile::release(target);
}

}  // namespace
}  // namespace norvane
