#include "Client/Program/Source/search/SequenceOrdering.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <random>
#include <set>
#include <vector>

#include "Client/Program/Source/search/SelectionTestSupport.h"
#include "Client/Program/Source/search/SequenceTestSupport.h"
#include "Client/Program/Source/serverlink/LinkTestSupport.h"
#include "Client/Program/Source/serverlink/ScriptedPeer.h"
#include "Client/Program/Source/services/ProgressDisplayTestSupport.h"
#include "Engine/service/shared/ConversationReplies.h"
#include "Engine/service/shared/MessageNames.h"
#include "Engine/service/shared/OpeningMessages.h"
#include "Engine/service/shared/SequenceMessages.h"

namespace norvane::selection {
namespace {

using namespace linktest;
using testing_support::FieldTable;
using testing_support::MakeBitmap;

// An order cursor holding the records in the order given.
IDESC* MakeOrder(LLFCB* file, const std::vector<std::uint32_t>& records) {
  IDESC* cursor = IDESC::createTemporary(file);
  std::vector<std::uint8_t> keys(records.size() * 3);
  for (size_t i = 0; i < records.size(); ++i) PutKeyNumber(3, keys.data() + 3 * i, records[i]);
  EXPECT_EQ(IDESC::appendFixedKeys(cursor, 3, keys.data(), static_cast<uint32_t>(keys.size())),
            kStatusOk);
  return cursor;
}

std::vector<std::uint32_t> KeysOf(IDESC* cursor) {
  std::vector<std::uint32_t> out;
  EXPECT_EQ(cursor->keyWidth(), 3u);
  cursor->clearPosition();
  const std::uint8_t* key = nullptr;
  std::uint32_t length = 0;
  std::uint32_t run = 0;
  for (Status st = IDESC::step(cursor, &key, &length, nullptr, nullptr, 1, &run); st == kStatusOk;
       st = IDESC::step(cursor, &key, &length, nullptr, nullptr, static_cast<int>(run), &run)) {
    for (std::uint32_t i = 0; i < run; ++i) out.push_back(KeyNumberAt(3, key + 3 * i));
  }
  return out;
}

FieldSpec OneField(std::uint16_t field, bool descending) {
  FieldSpec spec;
  spec.setField(field, descending);
  return spec;
}

FieldSpec List(const std::vector<std::uint16_t>& codes) {
  FieldSpec spec;
  spec.setList(static_cast<int>(codes.size()), codes.data());
  return spec;
}

// A database and its format file open on the scripted peer, which answers
// the sequence requests with the order the test sets and the database-order
// request with S_END or the failure the test sets.
class SequenceOrdering : public testing_support::LocalFileTest {
 protected:
  void open(std::uint32_t level) {
    const ScriptedPeer::Script hello = ScriptedPeer::signOn(level, 0);
    peer_.setScript([this, hello](ScriptedPeer& peer, const Message& command) {
      hello(peer, command);
      const std::uint16_t number = numberOf(command);
      const std::uint32_t conversation = at14(command);
      if (number == wire::C_DATAFILE_OPEN) {
        peer.reply(wire::BuildDataFileOpenReply(conversation, 0));
      } else if (number == wire::C_FMTFILE_OPEN) {
        wire::FmtFileOpenReply reply;
        reply.conversation = conversation;
        peer.reply(wire::BuildFmtFileOpenReply(reply, wire::S_FMTFILE_OPEN));
      } else if (number == wire::C_SEQUENCE_BUILD_ONEFIELD ||
                 number == wire::C_SEQUENCE_BUILD_CUSTOM) {
        if (!answerSequences_) return;
        peer.reply(sequenceReply(conversation));
        if (number == wire::C_SEQUENCE_BUILD_CUSTOM) {
          peer.reply(replyTo(conversation, wire::S_END));
        }
      } else if (number == wire::C_ORDER_DATABASE) {
        if (orderFailure_ == 0) {
          peer.reply(replyTo(conversation, wire::S_END));
        } else {
          wire::FailReply fail;
          fail.conversation = conversation;
          fail.code = orderFailure_;
          peer.reply(wire::BuildFailReply(fail));
        }
      }
    });
    server_ = ScriptedServer::create(&peer_);
    ASSERT_NE(server_, nullptr);
    ASSERT_EQ(server_->open(), kStatusOk);
    ROpenDataFile* file = nullptr;
    ASSERT_EQ(ROpenDataFile::openOnServer(&file, server_, "/cards.fil", 0, 0, nullptr,
                                          DatabaseKey(), nullptr),
              kStatusOk);
    database_ = new LFCB();
    database_->conversation = file;
    database_->addRef();
    ASSERT_EQ(RFORMATFILE::openOnServer(&format_, server_, "/cards.fmt", nullptr, 0, false, nullptr,
                                        nullptr),
              S_OK);
    ASSERT_TRUE(PumpUntil([&] {
      return StatusState(file->status()) >= kStateDone && format_->status() != 0 &&
             format_->status() != RFORMATFILE::kStatusOpenSent;
    }));
    ASSERT_EQ(format_->status(), RFORMATFILE::kStatusOpened);
    fields_.conversation_ = format_;
  }
  void TearDown() override {
    for (BMCB* b : bitmaps_) BMCB::release(b);
    if (order_ != nullptr) DiscardOrder(order_);
    fields_.conversation_ = nullptr;
    if (format_ != nullptr) format_->Release();
    LFCB::safeRelease(database_);
    if (server_ != nullptr) {
      server_->release();
      EXPECT_TRUE(PumpUntil([&] { return peer_.serverDeleted(); }));
    }
    LocalFileTest::TearDown();
  }

  Message sequenceReply(std::uint32_t conversation) const {
    Message reply = wire::BuildSequenceDataReply(conversation, width_,
                                                 static_cast<std::uint32_t>(sequence_.size()));
    for (size_t i = 0; i < sequence_.size(); ++i) {
      PutKeyNumber(static_cast<int>(width_), reply.data() + wire::kSequenceDataOffset + i * width_,
                   sequence_[i]);
    }
    return reply;
  }
  BMCB* bitmap(const std::vector<std::uint32_t>& records) {
    bitmaps_.push_back(MakeBitmap(records));
    return bitmaps_.back();
  }
  // SeqBuild waiting for its request.
  Status build(FieldSpec spec, BMCB* records, bool storeCustom = false, bool reorder = false) {
    return SeqBuild(&order_, nullptr, database_, file_, &spec, storeCustom, reorder, records,
                    &fields_, nullptr);
  }
  std::vector<Message> sent(std::uint16_t number) const {
    std::vector<Message> out;
    for (const Message& m : peer_.commands())
      if (numberOf(m) == number) out.push_back(m);
    return out;
  }
  // The numbers of the sequence-related commands, in the order sent.
  std::vector<std::uint16_t> sequenceCommands() const {
    const std::set<std::uint16_t> wanted = {wire::C_SEQUENCE_CUSTOM_SET, wire::C_ORDER_DATABASE,
                                            wire::C_SEQUENCE_BUILD_ONEFIELD,
                                            wire::C_SEQUENCE_BUILD_CUSTOM};
    std::vector<std::uint16_t> out;
    for (std::uint16_t n : peer_.commandNumbers())
      if (wanted.count(n) != 0) out.push_back(n);
    return out;
  }
  std::uint32_t bitmapConversation(BMCB* records) const {
    return records->serverCopy() != nullptr ? records->serverCopy()->convId() : 0;
  }

  ScriptedPeer peer_;
  ScriptedServer* server_ = nullptr;
  LFCB* database_ = nullptr;
  RFORMATFILE* format_ = nullptr;
  FieldTable fields_;
  std::vector<BMCB*> bitmaps_;
  IDESC* order_ = nullptr;
  std::atomic<bool> answerSequences_{true};
  std::vector<std::uint32_t> sequence_;
  std::uint32_t width_ = 3;
  std::int32_t orderFailure_ = 0;
};

TEST_F(SequenceOrdering, AtMostOneRecordIsOrderedWithoutAnyRequest) {
  open(19);
  const std::vector<std::vector<std::uint32_t>> rows = {{}, {42}};
  for (const std::vector<std::uint32_t>& records : rows) {
    SCOPED_TRACE(records.size());
    ASSERT_EQ(build(OneField(1, false), bitmap(records)), kStatusOk);
    ASSERT_NE(order_, nullptr);
    EXPECT_EQ(KeysOf(order_), records);
    DiscardOrder(order_);
    order_ = nullptr;
  }
  // A record that a 3-byte key cannot hold is refused and nothing is made.
  EXPECT_EQ(build(OneField(1, false), bitmap({1u << 24})), kStatusRecordBeyondKeyWidth);
  EXPECT_EQ(order_, nullptr);
  for (int i = 0; i < 20; ++i) PumpUntil([] { return true; });
  EXPECT_TRUE(sent(wire::C_SEQUENCE_BUILD_ONEFIELD).empty());
  EXPECT_TRUE(sent(wire::C_BITMAP_DATA).empty());
}

TEST_F(SequenceOrdering, OneFieldSendsItsRequestAndTheSequenceDataFillTheOrder) {
  open(19);
  sequence_ = {12, 5, 9};
  BMCB* records = bitmap({5, 9, 12});
  ASSERT_EQ(build(OneField(2, true), records), kStatusOk);
  EXPECT_EQ(KeysOf(order_), sequence_);
  const std::vector<Message> requests = sent(wire::C_SEQUENCE_BUILD_ONEFIELD);
  ASSERT_EQ(requests.size(), 1u);
  const Message& m = requests[0];
  ASSERT_EQ(m.size(), 34u);
  EXPECT_EQ(getLe32(m.data() + 18), database_->conversation->convId());
  EXPECT_EQ(getLe32(m.data() + 22), format_->convId());
  EXPECT_NE(bitmapConversation(records), 0u);
  EXPECT_EQ(getLe32(m.data() + 26), bitmapConversation(records));
  EXPECT_EQ(getLe16(m.data() + 30), 2);
  EXPECT_EQ(getLe16(m.data() + 32), 1);
}

TEST_F(SequenceOrdering, RecordNumbersOfAnyWidthBecomeThreeByteKeysOrAreRefusedWhole) {
  open(19);
  struct Row {
    const char* name;
    std::uint32_t width;
    std::vector<std::uint32_t> sequence;
    Status status;
  };
  const Row rows[] = {
      {"two-byte numbers", 2, {300, 7, 65535}, kStatusOk},
      {"four-byte numbers", 4, {0xFFFFFF, 3, 70000}, kStatusOk},
      {"a four-byte number beyond three bytes", 4, {3, 1u << 24, 5}, kStatusRecordBeyondKeyWidth},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    width_ = row.width;
    sequence_ = row.sequence;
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

TEST_F(SequenceOrdering, AFieldListOnLevel15SendsTheCustomBuild) {
  open(15);
  sequence_ = {3, 1, 2};
  BMCB* records = bitmap({1, 2, 3});
  ASSERT_EQ(build(List({1, 0x8002}), records, true, false), kStatusOk);
  EXPECT_EQ(KeysOf(order_), sequence_);
  const std::vector<Message> requests = sent(wire::C_SEQUENCE_BUILD_CUSTOM);
  ASSERT_EQ(requests.size(), 1u);
  const Message& m = requests[0];
  ASSERT_EQ(m.size(), 40u);
  EXPECT_EQ(getLe32(m.data() + 18), database_->conversation->convId());
  EXPECT_EQ(getLe32(m.data() + 22), format_->convId());
  EXPECT_EQ(getLe32(m.data() + 26), bitmapConversation(records));
  EXPECT_EQ(getLe32(m.data() + 30), 1u);  // store-custom, no reorder
  EXPECT_EQ(getLe16(m.data() + 34), 2);
  EXPECT_EQ(getLe16(m.data() + 36), 1);
  EXPECT_EQ(getLe16(m.data() + 38), 0x8002);
  EXPECT_EQ(sequenceCommands(), (std::vector<std::uint16_t>{wire::C_SEQUENCE_BUILD_CUSTOM}));
  EXPECT_TRUE(fields_.stored.empty());
}

TEST_F(SequenceOrdering, AFieldListOnLevel14StoresTheCustomSequenceThenOrdersAndFetches) {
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
  EXPECT_EQ(getLe32(fetch.data() + 22), 0u);  // no format file
  EXPECT_EQ(getLe16(fetch.data() + 30), kCurrentOrderField);
}

TEST_F(SequenceOrdering, WithoutStoringOrReorderingAListOnLevel14FetchesTheCurrentOrder) {
  open(14);
  sequence_ = {2, 1};
  ASSERT_EQ(build(List({1}), bitmap({1, 2})), kStatusOk);
  EXPECT_EQ(KeysOf(order_), sequence_);
  EXPECT_EQ(sequenceCommands(), (std::vector<std::uint16_t>{wire::C_SEQUENCE_BUILD_ONEFIELD}));
  EXPECT_EQ(getLe16(sent(wire::C_SEQUENCE_BUILD_ONEFIELD)[0].data() + 30), kCurrentOrderField);
  EXPECT_TRUE(fields_.stored.empty());
}

TEST_F(SequenceOrdering, AFailedDatabaseOrderFailsTheCompoundOrderingWithItsCode) {
  open(19);
  orderFailure_ = 230;
  FieldSpec all;
  ASSERT_EQ(all.parse(u"*", nullptr), S_OK);
  // Waited for: the build fails with the code and makes no order.
  EXPECT_EQ(build(all, bitmap({1, 2}), false, true), 230);
  EXPECT_EQ(order_, nullptr);
  // Handed out: the conversation fails with the same code.
  IRConv* request = nullptr;
  ASSERT_EQ(SeqBuild(&order_, &request, database_, file_, &all, false, true, bitmap({1, 2}),
                     &fields_, nullptr),
            kStatusOk);
  ASSERT_NE(request, nullptr);
  EXPECT_STREQ(request->name(), "CompoundOrderingConv");
  ASSERT_TRUE(PumpUntil([&] { return StatusState(request->status()) == kStateFailed; }));
  EXPECT_EQ(StatusError(request->status()), 230u);
  request->Release();
  EXPECT_TRUE(sent(wire::C_SEQUENCE_BUILD_ONEFIELD).empty());
}

TEST_F(SequenceOrdering, AHandedOutCompoundOrderingFollowsItsSecondRequest) {
  open(19);
  answerSequences_ = false;
  FieldSpec all;
  ASSERT_EQ(all.parse(u"*", nullptr), S_OK);
  IRConv* request = nullptr;
  ASSERT_EQ(SeqBuild(&order_, &request, database_, file_, &all, false, true, bitmap({4, 8}),
                     &fields_, nullptr),
            kStatusOk);
  ASSERT_TRUE(PumpUntil([&] { return !sent(wire::C_SEQUENCE_BUILD_ONEFIELD).empty(); }));
  EXPECT_EQ(StatusState(request->status()), kStatePending);
  sequence_ = {8, 4};
  peer_.reply(sequenceReply(at14(sent(wire::C_SEQUENCE_BUILD_ONEFIELD)[0])));
  ASSERT_TRUE(PumpUntil([&] { return StatusState(request->status()) == kStateDone; }));
  EXPECT_EQ(KeysOf(order_), sequence_);
  request->Release();
}

TEST_F(SequenceOrdering, NoSequenceGivesNoOrder) {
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
  EXPECT_EQ(KeysOf(order), (std::vector<std::uint32_t>{7, 3, 4}));
  IDESC::release(order);

  // A cancel from the display ends it with 249 and no order.
  class Cancelling : public WatchedProgressDisplay {
   public:
    int reportDue() override { return 1; }
  } display;
  display.cancelled = 1;
  EXPECT_EQ(SeqRestrict(&order, existing, file_, records, &display), kStatusCancelled);
  EXPECT_EQ(order, nullptr);
  BMCB::release(records);
  IDESC::release(existing);
}

TEST_F(SequenceRestriction, AnOrderOfManyBlocksAgreesWithAModel) {
  std::mt19937 random(17);
  std::vector<std::uint32_t> existingRecords;
  for (std::uint32_t r = 1; r <= 3000; ++r) existingRecords.push_back(r * 2);
  std::shuffle(existingRecords.begin(), existingRecords.end(), random);
  std::set<std::uint32_t> wanted;
  for (std::uint32_t r : existingRecords)
    if (random() % 3 == 0) wanted.insert(r);
  for (int i = 0; i < 200; ++i) wanted.insert(static_cast<std::uint32_t>(random() % 7000) | 1);
  std::vector<std::uint32_t> expected;
  for (std::uint32_t r : existingRecords)
    if (wanted.count(r) != 0) expected.push_back(r);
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
  EXPECT_TRUE(std::is_sorted(display.positions.begin(), display.positions.end()));
  IDESC::release(order);
  BMCB::release(records);
  IDESC::release(existing);
}

}  // namespace
}  // namespace norvane::selection
