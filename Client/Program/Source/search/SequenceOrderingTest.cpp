/*
 * Checks the order builds against a simulated server and the local restriction against known
 * results. The SequencePeerTest cases choose a server level with open(), set the sequence the peer
 * will answer with, run a build, and compare both the keys in order_ and the messages the peer
 * received. The answer has to be set before build(), which waits for it. The SequenceRestriction
 * cases need no peer and call SeqRestrict on a local file.
 */
#include "Client/Program/Source/search/SequenceOrdering.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <vector>

#include "Client/Program/Source/search/SequenceTestSupport.h"
#include "Client/Program/Source/services/commands/ProgressDisplayTestSupport.h"
#include "Engine/service/shared/MessageNames.h"
#include "Engine/service/shared/SequenceMessages.h"

namespace norvane::selection {
namespace {

using namespace linktest;
using namespace testing_support;

// Covers the local branch for 0 and 1 records, where the order has to exist even when it is empty.
TEST_F(SequencePeerTest, AtMostOneRecordIsOrderedWithoutAnyRequest) {
  open(19);
  const std::vector<std::vector<std::uint32_t>> rows = {{}, {42}};
  for (const std::vector<std::uint32_t>& records : rows) {
    SCOPED_TRACE(records.size());
    ASSERT_EQ(build(OneField(1, false), bitmap(records)), kStatusOk);
    ASSERT_NE(order_, nullptr);
    EXPECT_EQ(KeysOf(order_), records);
    // The fixture's order_ is reused by the next row, so it is dropped and cleared by hand.
    DiscardOrder(order_);
    order_ = nullptr;
  }
  // A record that a 3-byte key cannot hold is refused and nothing is made.
  EXPECT_EQ(build(OneField(1, false), bitmap({1u << 24})), kStatusRecordBeyondKeyWidth);
  EXPECT_EQ(order_, nullptr);
  // Gives a wrongly sent message time to arrive; without the pumping the two checks for empty
  // lists could pass too early.
  PumpAWhile();
  EXPECT_TRUE(sent(wire::C_SEQUENCE_BUILD_ONEFIELD).empty());
  EXPECT_TRUE(sent(wire::C_BITMAP_DATA).empty());
}

TEST_F(SequencePeerTest, OneFieldSendsItsRequestAndTheSequenceDataFillTheOrder) {
  open(19);
  // Neither ascending nor descending, so a build that sorted the keys itself would be noticed.
  sequence_ = {12, 5, 9};
  BMCB* records = bitmap({5, 9, 12});
  ASSERT_EQ(build(OneField(2, true), records), kStatusOk);
  EXPECT_EQ(KeysOf(order_), sequence_);
  const std::vector<Message> requests = sent(wire::C_SEQUENCE_BUILD_ONEFIELD);
  ASSERT_EQ(requests.size(), 1u);
  const Message& m = requests[0];
  // The fields start at byte 18: three 4-byte conversation numbers and two 2-byte values make 16
  // bytes, and 18 + 16 = 34.
  ASSERT_EQ(m.size(), 34u);
  EXPECT_EQ(getLe32(m.data() + 18), database_->conversation->convId());
  EXPECT_EQ(getLe32(m.data() + 22), format_->convId());
  EXPECT_NE(bitmapConversation(records), 0u);
  EXPECT_EQ(getLe32(m.data() + 26), bitmapConversation(records));
  EXPECT_EQ(getLe16(m.data() + 30), 2);
  // The second value is 1 because the field was asked for in descending order.
  EXPECT_EQ(getLe16(m.data() + 32), 1);
}

TEST_F(SequencePeerTest, RecordNumbersOfAnyWidthBecomeThreeByteKeysOrAreRefusedWhole) {
  open(19);
  struct Row {
    const char* name;
    std::uint32_t width;
    std::vector<std::uint32_t> sequence;
    Status status;
  };
  // The rows sit on the limits: 65535 is the largest 2-byte number, 0xFFFFFF the largest that fits
  // a key, and 2^24 the first that does not. The last one stands between two good numbers, so a
  // partial result would not go unnoticed.
  const Row rows[] = {
      {"two-byte numbers", 2, {300, 7, 65535}, kStatusOk},
      {"four-byte numbers", 4, {0xFFFFFF, 3, 70000}, kStatusOk},
      {"a four-byte number beyond three bytes", 4, {3, 1u << 24, 5}, kStatusRecordBeyondKeyWidth},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    width_ = row.width;
    sequence_ = row.sequence;
    // Three records force a request; the peer answers with the row's sequence, whatever the bitmap
    // holds.
    ASSERT_EQ(build(OneField(1, false), bitmap({3, 5, 7})), row.status);
    if (row.status == kStatusOk) {
      EXPECT_EQ(KeysOf(order_), row.sequence);
      DiscardOrder(order_);
      order_ = nullptr;
    } else {
      EXPECT_EQ(order_, nullptr);
    }
  }
}

// Above level 14 a list travels in a single message, including the wish to store it.
TEST_F(SequencePeerTest, AFieldListOnLevel15SendsTheCustomBuild) {
  open(15);
  sequence_ = {3, 1, 2};
  BMCB* records = bitmap({1, 2, 3});
  ASSERT_EQ(build(List({1, 0x8002}), records, true, false), kStatusOk);
  EXPECT_EQ(KeysOf(order_), sequence_);
  const std::vector<Message> requests = sent(wire::C_SEQUENCE_BUILD_CUSTOM);
  ASSERT_EQ(requests.size(), 1u);
  const Message& m = requests[0];
  // After the 18 leading bytes come four 4-byte values, a 2-byte count and two 2-byte codes: 18 +
  // 16 + 2 + 4 = 40.
  ASSERT_EQ(m.size(), 40u);
  EXPECT_EQ(getLe32(m.data() + 18), database_->conversation->convId());
  EXPECT_EQ(getLe32(m.data() + 22), format_->convId());
  EXPECT_EQ(getLe32(m.data() + 26), bitmapConversation(records));
  EXPECT_EQ(getLe32(m.data() + 30), 1u);  // store-custom, no reorder
  EXPECT_EQ(getLe16(m.data() + 34), 2);
  EXPECT_EQ(getLe16(m.data() + 36), 1);
  EXPECT_EQ(getLe16(m.data() + 38), 0x8002);
  EXPECT_EQ(sequenceCommands(), (std::vector<std::uint16_t>{wire::C_SEQUENCE_BUILD_CUSTOM}));
  // The store flag went to the server, so the client must not store the sequence a second time
  // through the format file.
  EXPECT_TRUE(fields_.stored.empty());
}

// The same wish on level 14 takes three messages, and their order matters: store the list, sort
// the database by it, then fetch.
TEST_F(SequencePeerTest, AFieldListOnLevel14StoresTheCustomSequenceThenOrdersAndFetches) {
  open(14);
  sequence_ = {2, 3, 1};
  ASSERT_EQ(build(List({0x8003, 1}), bitmap({1, 2, 3}), true, false), kStatusOk);
  EXPECT_EQ(KeysOf(order_), sequence_);
  EXPECT_EQ(fields_.stored, (std::vector<std::vector<std::uint16_t>>{{0x8003, 1}}));
  ASSERT_TRUE(PumpUntil([&] { return sequenceCommands().size() >= 3; }));
  EXPECT_EQ(sequenceCommands(),
            (std::vector<std::uint16_t>{wire::C_SEQUENCE_CUSTOM_SET, wire::C_ORDER_DATABASE,
                                        wire::C_SEQUENCE_BUILD_ONEFIELD}));
  const Message order = sent(wire::C_ORDER_DATABASE)[0];
  EXPECT_EQ(getLe32(order.data() + 18), database_->conversation->convId());
  EXPECT_EQ(getLe32(order.data() + 22), format_->convId());
  const Message fetch = sent(wire::C_SEQUENCE_BUILD_ONEFIELD)[0];
  // The second request of a compound ordering is started without a format file, which appears as
  // conversation number 0.
  EXPECT_EQ(getLe32(fetch.data() + 22), 0u);  // no format file
  EXPECT_EQ(getLe16(fetch.data() + 30), kCurrentOrderField);
}

// With neither flag set the list itself is not sent; the records come in whatever order the
// database has now.
TEST_F(SequencePeerTest, WithoutStoringOrReorderingAListOnLevel14FetchesTheCurrentOrder) {
  open(14);
  sequence_ = {2, 1};
  ASSERT_EQ(build(List({1}), bitmap({1, 2})), kStatusOk);
  EXPECT_EQ(KeysOf(order_), sequence_);
  EXPECT_EQ(sequenceCommands(), (std::vector<std::uint16_t>{wire::C_SEQUENCE_BUILD_ONEFIELD}));
  EXPECT_EQ(getLe16(sent(wire::C_SEQUENCE_BUILD_ONEFIELD)[0].data() + 30), kCurrentOrderField);
  EXPECT_TRUE(fields_.stored.empty());
}

// Runs the same failure through both ways of calling, since a waiting caller gets the code as the
// return value and the other one reads it from the conversation.
TEST_F(SequencePeerTest, AFailedDatabaseOrderFailsTheCompoundOrderingWithItsCode) {
  open(19);
  orderFailure_ = 230;
  FieldSpec all = AllFields();
  // Waited for: the build fails with the code and makes no order.
  EXPECT_EQ(build(all, bitmap({1, 2}), false, true), kStatusRebuildRunning);
  EXPECT_EQ(order_, nullptr);
  // Handed out: the conversation fails with the same code.
  IRConv* request = nullptr;
  // Succeeds although the ordering will fail, because only the start of the request is reported
  // here.
  ASSERT_EQ(SeqBuild(&order_, &request, database_, file_, &all, false, true, bitmap({1, 2}),
                     &fields_, nullptr),
            kStatusOk);
  ASSERT_NE(request, nullptr);
  EXPECT_STREQ(request->name(), "CompoundOrderingConv");
  ASSERT_TRUE(PumpUntil([&] { return StatusState(request->status()) == kStateFailed; }));
  EXPECT_EQ(StatusError(request->status()), 230u);
  request->Release();
  // The fetch is started when the first request is done, so a failed one must leave no trace of
  // it.
  EXPECT_TRUE(sent(wire::C_SEQUENCE_BUILD_ONEFIELD).empty());
}

TEST_F(SequencePeerTest, AHandedOutCompoundOrderingFollowsItsSecondRequest) {
  open(19);
  // Holds the sequence reply back so that the state between the two requests can be observed.
  answerSequences_ = false;
  FieldSpec all = AllFields();
  IRConv* request = nullptr;
  ASSERT_EQ(SeqBuild(&order_, &request, database_, file_, &all, false, true, bitmap({4, 8}),
                     &fields_, nullptr),
            kStatusOk);
  ASSERT_TRUE(PumpUntil([&] { return !sent(wire::C_SEQUENCE_BUILD_ONEFIELD).empty(); }));
  // The database order is finished at this point, yet the compound must not report done before the
  // records are fetched.
  EXPECT_EQ(StatusState(request->status()), kStatePending);
  sequence_ = {8, 4};
  peer_.reply(sequenceReply(at14(sent(wire::C_SEQUENCE_BUILD_ONEFIELD)[0])));
  ASSERT_TRUE(PumpUntil([&] { return StatusState(request->status()) == kStateDone; }));
  // The keys arrive in the cursor that was handed out before the reply existed.
  EXPECT_EQ(KeysOf(order_), sequence_);
  request->Release();
}

// A default field list asks for no ordering, which is a success without a cursor and not an error.
TEST_F(SequencePeerTest, NoSequenceGivesNoOrder) {
  open(19);
  EXPECT_EQ(build(FieldSpec(), bitmap({1, 2})), kStatusOk);
  EXPECT_EQ(order_, nullptr);
}

class SequenceRestriction : public testing_support::LocalFileTest {};

TEST_F(SequenceRestriction, TheOrderIsRestrictedToTheBitmapAndTheOthersFollowInRecordOrder) {
  IDESC* existing = MakeOrder(file_, {7, 3, 5});
  BMCB* records = MakeBitmap({3, 4, 7});
  IDESC* order = nullptr;
  ASSERT_EQ(SeqRestrict(&order, existing, file_, records, nullptr), kStatusOk);
  // 7 and 3 keep their places from the existing order, 5 is not in the bitmap, and 4 comes last as
  // the one record the existing order lacks.
  EXPECT_EQ(KeysOf(order), (std::vector<std::uint32_t>{7, 3, 4}));
  IDESC::release(order);

  // A cancel from the display ends it with 249 and no order.
  class Cancelling : public WatchedProgressDisplay {
   public:
    int reportDue() override { return 1; }
  } display;
  display.cancelled = 1;
  EXPECT_EQ(SeqRestrict(&order, existing, file_, records, &display), kStatusCancelled);
  // Before the call order still held the address of the released cursor, so null shows that the
  // output is cleared on a cancel.
  EXPECT_EQ(order, nullptr);
  BMCB::release(records);
  IDESC::release(existing);
}

// Compares a long restriction with a simple model. The existing order holds the even numbers 2 to
// 6000 shuffled, so an odd number in the bitmap is sure to be missing from it.
TEST_F(SequenceRestriction, AnOrderOfManyBlocksAgreesWithAModel) {
  // A fixed seed makes a failure repeatable.
  std::mt19937 random(17);
  std::vector<std::uint32_t> existingRecords;
  for (std::uint32_t r = 1; r <= 3000; ++r) existingRecords.push_back(r * 2);
  std::shuffle(existingRecords.begin(), existingRecords.end(), random);
  std::set<std::uint32_t> wanted;
  for (std::uint32_t r : existingRecords)
    if (random() % 3 == 0) wanted.insert(r);
  // Setting the lowest bit makes each number odd, at most 6999; repeated draws merge in the set.
  for (int i = 0; i < 200; ++i) wanted.insert(static_cast<std::uint32_t>(random() % 7000) | 1);
  std::vector<std::uint32_t> expected;
  for (std::uint32_t r : existingRecords)
    if (wanted.count(r) != 0) expected.push_back(r);
  // The set iterates in ascending order, which is the record order expected of the leftovers.
  for (std::uint32_t r : wanted)
    if (r % 2 == 1) expected.push_back(r);

  IDESC* existing = MakeOrder(file_, existingRecords);
  BMCB* records = MakeBitmap(std::vector<std::uint32_t>(wanted.begin(), wanted.end()));
  class Counting : public WatchedProgressDisplay {
   public:
    int reportDue() override { return 1; }
  } display;
  IDESC* order = nullptr;
  ASSERT_EQ(SeqRestrict(&order, existing, file_, records, &display), kStatusOk);
  EXPECT_EQ(KeysOf(order), expected);
  // The display heard how far the walk got, run by run.
  EXPECT_GT(display.positions.size(), 2u);
  // Progress counts the keys read, not the keys kept, so it must not go backwards.
  EXPECT_TRUE(std::is_sorted(display.positions.begin(), display.positions.end()));
  IDESC::release(order);
  BMCB::release(records);
  IDESC::release(existing);
}

}  // namespace
}  // namespace norvane::selection
