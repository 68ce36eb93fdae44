/*
 * Checks how record objects are fetched, shared, marked deleted and edited over a test server
 * link, and how a list linked by block offsets is sorted. The record tests open a database through
 * the base fixture, act on records, and compare the message numbers that reached the server with
 * the expected ones. Header and field replies are dispatched by hand, so a record stays unanswered
 * until a test feeds it a reply. The null record is called directly, without a database, and the
 * sort test builds its nodes in a plain byte block.
 */
#include "Client/Program/Source/search/RECHDR.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "Client/Program/Source/search/OffsetListSort.h"
#include "Client/Program/Source/search/OpenDatabaseTestSupport.h"
#include "Client/Program/Source/services/text/ErrorCodes.h"
#include "Engine/service/shared/ConversationReplies.h"
#include "Engine/service/shared/MessageNames.h"
#include "Engine/service/shared/RecordMessages.h"

namespace norvane::selection {
namespace {

using testing_support::OpenDatabaseTest;

class RECHDRTest : public OpenDatabaseTest {
 protected:
  void TearDown() override {
    // An entry stands for one use taken, so a record fetched twice is released twice. This runs
    // before the base fixture is torn down, and afterwards the record list has to be empty.
    for (RECHDR* r : records_) RECHDR::release(r);
    EXPECT_EQ(RECHDR::first(), nullptr);
    OpenDatabaseTest::TearDown();
  }
  RECHDR* get(LFCB* database, std::int32_t number) {
    RECHDR* record = RECHDR::get(database, number);
    // A null result carries no use, so there is nothing to give back for it in TearDown.
    if (record != nullptr) records_.push_back(record);
    return record;
  }
  // Taking the sent messages also empties the server's list, so a result covers what was sent
  // since the previous call. Tests call this and drop the result to start from a clean list.
  std::vector<std::uint16_t> sentNumbers() {
    std::vector<std::uint16_t> out;
    for (const linktest::Message& m : server_->takeSent()) out.push_back(linktest::numberOf(m));
    return out;
  }
  std::vector<RECHDR*> records_;
};

TEST_F(RECHDRTest, SameRecordIsSharedAndNewRecordsAreNot) {
  LFCB* database = openDatabase();
  RECHDR* a = get(database, 12);
  RECHDR* b = get(database, 12);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a, b);
  // The two gets made one object with two uses, and the header was requested once, by the first
  // get.
  EXPECT_EQ(a->useCount, 2u);
  EXPECT_EQ(sentNumbers(), std::vector<std::uint16_t>{wire::C_RECORD_HEADER});
  // The argument is the same both times, yet two objects must come back: new records are not
  // matched with one another as numbered ones are.
  RECHDR* n1 = get(database, RECHDR::kNewRecord);
  RECHDR* n2 = get(database, RECHDR::kNewRecord);
  ASSERT_NE(n1, nullptr);
  EXPECT_NE(n1, n2);
  // Another database's record 12 is another object.
  EXPECT_NE(get(openDatabase("/data/other.fil"), 12), a);
  EXPECT_EQ(RECHDR::get(nullptr, 12), nullptr);
}

TEST_F(RECHDRTest, NullRecordContactsNothingAndIsUnavailable) {
  LFCB* database = openDatabase();
  RECHDR* record = get(database, RECHDR::kNullRecord);
  ASSERT_NE(record, nullptr);
  // Unlike a get of a numbered record, this one asks the server for no header, so the list stays
  // empty.
  EXPECT_TRUE(sentNumbers().empty());
  EXPECT_EQ(record->record(), nullptr);
  EXPECT_TRUE(RECHDR::isUnavailable(record));
  EXPECT_TRUE(RECHDR::isDeletedOrUnavailable(record));
  EXPECT_EQ(NullRecord::instance().recordStatus(), kStatusNoRecord);
  // The two refusals come in different kinds: beginEdit answers with an HRESULT, markDeleted with
  // a link status.
  RecordEditRequest* edit = nullptr;
  EXPECT_EQ(RECHDR::beginEdit(record, &edit), E_FAIL);
  EXPECT_EQ(RECHDR::markDeleted(record, true), kStatusNoServer);
}

TEST_F(RECHDRTest, DeletingRemovesBothTagsAndUndeletingRestoresThem) {
  LFCB* database = openDatabase();
  // Both tags are set before the record is fetched, so that deleting has something to take away
  // and undeleting something to bring back.
  ASSERT_EQ(tag(database, 7, true, ROpenDataFile::kTagBlack), kStatusOk);
  ASSERT_EQ(tag(database, 7, true, ROpenDataFile::kTagRed), kStatusOk);
  RECHDR* record = get(database, 7);
  // Drops the messages sent by the steps above, so that the next comparison sees the deletion
  // alone.
  sentNumbers();
  EXPECT_EQ(RECHDR::markDeleted(record, true), kStatusOk);
  EXPECT_EQ(sentNumbers(), std::vector<std::uint16_t>{wire::C_RECORD_MARK_DELETED});
  EXPECT_TRUE(tagsOf(database, ROpenDataFile::kTagBlack).empty());
  EXPECT_TRUE(tagsOf(database, ROpenDataFile::kTagRed).empty());
  EXPECT_NE(record->flags & RECHDR::kFlagDeleted, 0u);
  // The test does not tag the record again, so the black and red tags must have been remembered
  // while it was deleted.
  EXPECT_EQ(RECHDR::markDeleted(record, false), kStatusOk);
  EXPECT_EQ(tagsOf(database, ROpenDataFile::kTagBlack), std::vector<uint32_t>{7});
  EXPECT_EQ(tagsOf(database, ROpenDataFile::kTagRed), std::vector<uint32_t>{7});
  EXPECT_EQ(record->flags & RECHDR::kFlagDeleted, 0u);
}

TEST_F(RECHDRTest, SecondBeginEditIsRefusedAsBeingEdited) {
  LFCB* database = openDatabase();
  RECHDR* record = get(database, 3);
  sentNumbers();
  RecordEditRequest* first = nullptr;
  // COMMAND_PENDING is the good answer here: the start of the edit has been sent and is not yet
  // answered, but the record already counts as being edited.
  EXPECT_EQ(RECHDR::beginEdit(record, &first), COMMAND_PENDING);
  EXPECT_NE(first, nullptr);
  EXPECT_EQ(sentNumbers(), std::vector<std::uint16_t>{wire::C_RECORD_EDIT_START});
  EXPECT_TRUE(RECHDR::isEditingOrNew(record));
  EXPECT_TRUE(RECHDR::anyBeingEdited(database));
  RecordEditRequest* second = nullptr;
  // The second attempt is turned down without a message, and its out pointer stays null, so the
  // first request remains the one in force.
  EXPECT_EQ(static_cast<std::uint32_t>(RECHDR::beginEdit(record, &second)), 0x8004123Du);
  EXPECT_EQ(second, nullptr);
  EXPECT_TRUE(sentNumbers().empty());
  RECHDR::endEdit(record);
  EXPECT_FALSE(RECHDR::isEditingOrNew(record));
  EXPECT_EQ(RECHDR::beginEdit(nullptr, &second), E_POINTER);
}

// The null record's answers, by the record operation they stand for.
TEST_F(RECHDRTest, AFieldCanChangeOnlyWhileItsDataIsStillToComeAndNoValueHoldsIt) {
  LFCB* database = openDatabase();
  EXPECT_FALSE(RECHDR::canChangeField(get(database, RECHDR::kNullRecord), 1));
  EXPECT_FALSE(RECHDR::canChangeField(nullptr, 1));
  RECHDR* record = get(database, 12);
  ASSERT_NE(record, nullptr);
  EXPECT_FALSE(RECHDR::canChangeField(record, 1)) << "the header has not come: status not 0";
  // Replies find their record by conversation number, so it is read from the record's copy before
  // any reply is built.
  const std::uint32_t conversation = record->recordCopy->convId();
  server_->dispatch(wire::BuildRecordHeaderReply({conversation, {0, 1, 2, 3}, 0}));
  // Field 1 was refused a moment ago; nothing but the header reply has come in between.
  EXPECT_TRUE(RECHDR::canChangeField(record, 1));
  EXPECT_TRUE(RECHDR::canChangeField(record, 2));
  // Field 2's data arrives: state 3.
  ASSERT_EQ(record->recordCopy->wantFields(std::vector<std::uint16_t>{2}.data(), 1), kStatusOk);
  ASSERT_EQ(record->recordCopy->requestData(), kStatusOk);
  wire::RecordDataReply data;
  data.conversation = conversation;
  data.entries.push_back({2, {5, 'a', 'b'}});
  server_->dispatch(wire::BuildRecordDataReply(data));
  EXPECT_FALSE(RECHDR::canChangeField(record, 2));
  // A value the record holds for field 3 (being edited).
  AttributedText* value = nullptr;
  // No data has arrived for field 3, so the value held for it is what blocks the change. Field 1
  // stays changeable, which shows that the block is per field.
  ASSERT_EQ(record->recordCopy->newFieldValue(&value, 3), kStatusOk);
  EXPECT_FALSE(RECHDR::canChangeField(record, 3));
  EXPECT_TRUE(RECHDR::canChangeField(record, 1));

  // A record the server could not read has a status other than 0.
  RECHDR* failed = get(database, 13);
  // Record 13 gets a failure instead of a header, so it leaves its waiting state with an error and
  // its fields stay closed to changes.
  wire::FailReply fail;
  fail.conversation = failed->recordCopy->convId();
  fail.code = 35;
  server_->dispatch(wire::BuildFailReply(fail));
  EXPECT_NE(failed->recordCopy->recordStatus(), kStatusOk);
  EXPECT_FALSE(RECHDR::canChangeField(failed, 1));
}

TEST(NullRecord, AnswersEveryRecordOperationWithItsFixedValue) {
  NullRecord& n = NullRecord::instance();
  AttributedText* value = reinterpret_cast<AttributedText*>(&n);
  TextSource* source = reinterpret_cast<TextSource*>(&n);
  IStream* stream = reinterpret_cast<IStream*>(&n);
  RecordEditRequest* edit = reinterpret_cast<RecordEditRequest*>(&n);
  std::int32_t count = 9;
  // Some rows pack two answers into one number: status code times 10, plus 1 for a null out
  // pointer. So 41 is code 4 with null, and 441 is code 44 with null. For the cell calls, 10 is a
  // null result with a count of 0. The edit row adds its 1 to a negative HRESULT, hence the signed
  // cast before the sum is widened.
  const struct {
    const char* operation;
    std::function<std::int64_t()> call;
    std::int64_t expected;
  } rows[] = {
      {"lowestFieldState", [&] { return n.lowestFieldState(); }, 3},
      {"fieldSetState", [&] { return n.fieldSetState(nullptr, 0); }, 3},
      {"mergeTextState", [&] { return n.mergeTextState(nullptr, 0); }, 3},
      {"formatState", [&] { return n.formatState(nullptr); }, 3},
      {"recordStatus", [&] { return StatusCode(n.recordStatus()); }, 44},
      {"anyFieldRequested", [&] { return n.anyFieldRequested(); }, 0},
      {"isUnicode", [&] { return n.isUnicode(); }, 0},
      {"wantMergeTextFields",
       [&] { return StatusCode(n.wantMergeTextFields(nullptr, nullptr, 0)); }, 0},
      {"wantWholeRecord", [&] { return StatusCode(n.wantWholeRecord()); }, 0},
      {"wantFields", [&] { return StatusCode(n.wantFields(nullptr, 0)); }, 0},
      {"wantFormatFields", [&] { return StatusCode(n.wantFormatFields(nullptr)); }, 0},
      {"requestData", [&] { return StatusCode(n.requestData()); }, 0},
      {"fieldDataLength", [&] { return n.fieldDataLength(1); }, 0},
      {"getFieldValue",
       [&] { return StatusCode(n.getFieldValue(&value, 1)) * 10 + (value == nullptr); }, 41},
      {"newFieldValue",
       [&] { return StatusCode(n.newFieldValue(&value, 1)) * 10 + (value == nullptr); }, 41},
      {"findFieldValue",
       [&] { return StatusCode(n.findFieldValue(&value, 1)) * 10 + (value == nullptr); }, 41},
      {"absorbValues", [&] { return StatusCode(n.absorbValues()); }, 0},
      {"requestEdit", [&] { return n.requestEdit(&edit) + (edit == nullptr); },
       static_cast<std::int32_t>(0x80041214u) + 1},
      {"isEditGranted", [&] { return n.isEditGranted(); }, 0},
      {"hasEditRequest", [&] { return n.hasEditRequest(); }, 0},
      {"save", [&] { return StatusCode(n.save()); }, 4},
      {"saveAsNew", [&] { return StatusCode(n.saveAsNew()); }, 4},
      {"saveChanged", [&] { return StatusCode(n.saveChanged()); }, 0},
      {"markDeleted", [&] { return StatusCode(n.markDeleted(1)); }, 4},
      {"fieldCells", [&] { return (n.fieldCells(1, &count) == nullptr) * 10 + count; }, 10},
      {"formattedFieldCells",
       [&] { return (n.formattedFieldCells(nullptr, 1, &count) == nullptr) * 10 + count; }, 10},
      {"openFieldStream",
       [&] { return StatusCode(n.openFieldStream(&stream, 1)) * 10 + (stream == nullptr); }, 441},
      {"fieldTextSource",
       [&] { return StatusCode(n.fieldTextSource(&source, 1)) * 10 + (source == nullptr); }, 441},
      {"leadTextSource",
       [&] { return StatusCode(n.leadTextSource(&source, 1)) * 10 + (source == nullptr); }, 441},
  };
  for (const auto& row : rows) EXPECT_EQ(row.call(), row.expected) << row.operation;

  // Copies and requesters are the singletons with one more reference.
  NullRecord* copy = nullptr;
  EXPECT_EQ(n.makeCopy(&copy), kStatusOk);
  EXPECT_EQ(copy, &n);
  // Gives back the reference that makeCopy added; the singleton itself lives on and is used again
  // below.
  copy->Release();
  NullRequester* requester = nullptr;
  EXPECT_EQ(n.newRequester(&requester), kStatusOk);
  EXPECT_EQ(requester, &NullRequester::instance());
  EXPECT_EQ(requester->recordStatus(), kStatusNoRecord);
  EXPECT_EQ(requester->lowestWantedState(), 3u);
  EXPECT_EQ(requester->fieldState(2), 3u);
  EXPECT_EQ(requester->requestMissing(), kStatusOk);
  requester->Release();
  // Every field of the null record is present and empty.
  TextSource* item = nullptr;
  ASSERT_EQ(n.mergeItemSource(&item, 0x4000), kStatusOk);
  EXPECT_EQ(item->length(), 0);
  item->release();
  EXPECT_EQ(StatusState(n.status()), kStateDone);
  EXPECT_STREQ(n.name(), "NULL_RECORD");
  EXPECT_STREQ(NullRequester::instance().name(), "NULL_REQUESTER");
}

// Nodes of a block: the next node's offset, then a key.
struct OffsetNode {
  // Counted from the start of the block; 0 ends the list, which works because no node lies at
  // offset 0.
  std::uint32_t next;
  std::int32_t key;
  // The node's place in the input. CompareKeys ignores it, so it can show whether equal keys kept
  // their order.
  std::int32_t order;
};

// Plain subtraction gives the sign; the keys used here run from 0 to 9, so it cannot overflow.
int CompareKeys(const void* a, const void* b) {
  return static_cast<const OffsetNode*>(a)->key - static_cast<const OffsetNode*>(b)->key;
}

TEST(SortOffsetList, SortsStablyAndKeepsTheLinksOffsets) {
  const struct {
    const char* name;
    std::vector<std::int32_t> keys;
  } rows[] = {{"empty", {}}, {"one", {4}}, {"reversed with ties", {5, 3, 3, 9, 1, 3, 0}}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Node i at offset 16 + 12 i, linked in input order.
    std::vector<std::uint8_t> block(16 + 12 * row.keys.size() + 4, 0xEE);
    // Node 0 links to offset 28, node 1 to 40, and the last node gets 0. The four bytes after the
    // last node keep the 0xEE fill as a guard.
    for (std::size_t i = 0; i < row.keys.size(); ++i) {
      OffsetNode node{i + 1 < row.keys.size() ? static_cast<std::uint32_t>(16 + 12 * (i + 1)) : 0,
                      row.keys[i], static_cast<std::int32_t>(i)};
      std::memcpy(block.data() + 16 + 12 * i, &node, sizeof node);
    }
    const std::uint32_t head =
        SortOffsetList(block.data(), row.keys.empty() ? 0 : 16, &CompareKeys);
    std::vector<std::int32_t> keys;
    // Lower than any key in the rows, so the first node is not taken for a tie.
    std::int32_t lastKey = -1;
    std::int32_t lastOrder = -1;
    for (std::uint32_t at = head; at != 0;) {
      // Stops a bad link before memcpy reads outside the block. With seven nodes the last starts
      // at 88 and ends at 100, below the block size of 104.
      ASSERT_LT(at + sizeof(OffsetNode), block.size());
      OffsetNode node;
      std::memcpy(&node, block.data() + at, sizeof node);
      // The three nodes with key 3 entered at places 1, 2 and 5 and must come out in that order.
      if (node.key == lastKey) {
        EXPECT_GT(node.order, lastOrder);
      }
      lastKey = node.key;
      lastOrder = node.order;
      keys.push_back(node.key);
      at = node.next;
    }
    std::vector<std::int32_t> sorted = row.keys;
    std::sort(sorted.begin(), sorted.end());
    // Comparing whole vectors also catches a node that was lost or linked twice.
    EXPECT_EQ(keys, sorted);
    // Nothing beyond the nodes was written.
    EXPECT_EQ(block.back(), 0xEE);
  }
}

}  // namespace
}  // namespace norvane::selection
