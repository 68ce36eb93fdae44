/*
 * Runs the sequence conversations end to end: test clients send built messages, and the tests
 * check the replies, the order cache and the notices to other clients. The fixture stores five
 * small cards whose terms cover a missing field, a number and a tie. Expected orders are written
 * as card indexes and turned into record numbers, so they hold whatever numbers the store gives
 * out. Within a test every command gets a conversation number of its own, counted up from
 * kSequenceCommand.
 */
#include "Engine/service/proxy/SequenceCommands.h"

#include <gtest/gtest.h>

#include <vector>

#include "Engine/service/CommandTable.h"
#include "Engine/service/proxy/CardConversationsTestSupport.h"
#include "Engine/service/proxy/ProxyBitmap.h"
#include "Engine/service/proxy/ProxyTestClient.h"
#include "Engine/service/shared/MessageNames.h"
#include "Engine/service/shared/OpeningMessages.h"
#include "Engine/service/shared/SequenceMessages.h"
#include "Engine/storage/DataFileHooks.h"
#include "Engine/storage/FmtFile.h"
#include "Engine/storage/OrderCache.h"
#include "Engine/storage/RecordOrderingTestSupport.h"
#include "Engine/storage/shared/ByteOrder.h"
#include "Engine/storage/shared/RecordBitmap.h"

namespace norvane::engine {
namespace {

using proxy_testing::kDatabase;
using proxy_testing::kFormat;
using proxy_testing::TestClient;
using Replies = std::vector<std::vector<uint8_t>>;

// The right a client must have for its change of the custom sequence to be accepted; the clients
// opened with 0 lack it.
constexpr uint32_t kRightSetCustom = 128;
constexpr uint32_t kSequenceBitmap = 30;
constexpr uint32_t kSequenceCommand = 40;

using proxy_testing::numberOf;
uint32_t conversationOf(const std::vector<uint8_t>& m) {
  return getLe32(m.data() + wire::kReplyConversationOffset);
}

// The replies other than progress reports.
std::vector<uint16_t> FinalNumbers(const Replies& replies, uint32_t conversation) {
  std::vector<uint16_t> out;
  for (const auto& m : replies) {
    const uint16_t n = numberOf(m);
    if (n != wire::S_PROGRESS && n != wire::S_SEARCH_PROGRESS && conversationOf(m) == conversation)
      out.push_back(n);
  }
  return out;
}

// Reads the first sequence reply. A missing or unreadable one is recorded as a failure, so the
// empty list returned then cannot pass for a correctly empty sequence.
std::vector<uint32_t> SequenceOf(const Replies& replies) {
  for (const auto& m : replies) {
    if (numberOf(m) != wire::S_FINAL_SEQUENCE_DATA) continue;
    const std::optional<wire::SequenceDataReply> reply = wire::ParseSequenceDataReply(m);
    EXPECT_TRUE(reply.has_value());
    return reply ? reply->records : std::vector<uint32_t>{};
  }
  ADD_FAILURE() << "no S_FINAL_SEQUENCE_DATA";
  return {};
}

// A database of indexed cards with the conversations of one or two clients.
class SequenceConversations : public proxy_testing::CardConversations {
 protected:
  void SetUp() override {
    CardConversations::SetUp();
    // Cards 0 and 3 tie on "pear" in field 1 and differ in field 2, which shows whether a second
    // sort key is applied.
    cards_ = store({
        {{1, "pear"}, {2, "b"}},  // 0
        {{1, "apple"}},           // 1
        {{2, "x"}},               // 2: no term in field 1
        {{1, "pear"}, {2, "a"}},  // 3
        {{1, "12"}},              // 4
    });
  }
  // A bitmap conversation of the client holding the records.
  static void openBitmap(TestClient& c, const std::vector<uint32_t>& records) {
    proxy_testing::OpenBitmapConversation(c, kSequenceBitmap, records);
  }
  // A one-field build by field 1 of the bitmap conversation's records.
  static wire::SequenceBuildCommand oneField(uint32_t conversation) {
    wire::SequenceBuildCommand request;
    request.number = wire::C_SEQUENCE_BUILD_ONEFIELD;
    request.conversation = conversation;
    request.database = kDatabase;
    request.bitmap = kSequenceBitmap;
    request.field = 1;
    return request;
  }
  // Turns positions in the list above into the record numbers the store assigned.
  std::vector<uint32_t> cards(std::initializer_list<int> indexes) const {
    std::vector<uint32_t> out;
    for (const int i : indexes) out.push_back(cards_[static_cast<size_t>(i)]);
    return out;
  }

  std::vector<uint32_t> cards_;
};

TEST_F(SequenceConversations, OneFieldBuildsAnswerTheRecordsInOrder) {
  TestClient c(1, 3200, file_, &format_);
  openBitmap(c, cards_);
  wire::SequenceBuildCommand request = oneField(kSequenceCommand);
  // By field 1: card 2 has no term and comes first, then "12", "apple" and the two "pear" cards,
  // which keep their record order, 0 before 3.
  const std::vector<uint32_t> ascending = cards({2, 4, 1, 0, 3});
  Replies replies = c.run(wire::BuildSequenceBuildCommand(request));
  EXPECT_EQ(FinalNumbers(replies, kSequenceCommand),
            std::vector<uint16_t>{wire::S_FINAL_SEQUENCE_DATA});
  EXPECT_EQ(SequenceOf(replies), ascending);

  request.conversation = kSequenceCommand + 1;
  request.option = 1;  // descending
  request.formatFile = kFormat;
  // Descending is the exact reverse, 3, 0, 1, 4, 2: the tied cards swap as well, and the card
  // without a term moves to the end.
  EXPECT_EQ(SequenceOf(c.run(wire::BuildSequenceBuildCommand(request))),
            std::vector<uint32_t>(ascending.rbegin(), ascending.rend()));

  // The same order through the other command, which takes its format file from the database
  // conversation and reports with S_SEARCH_PROGRESS.
  request.number = wire::C_SEQUENCE_BUILD;
  request.conversation = kSequenceCommand + 2;
  request.option = 0;
  replies = c.run(wire::BuildSequenceBuildCommand(request));
  EXPECT_EQ(SequenceOf(replies), ascending);
  EXPECT_GT(std::count_if(replies.begin(), replies.end(),
                          [](const auto& m) { return numberOf(m) == wire::S_SEARCH_PROGRESS; }),
            0);
}

TEST_F(SequenceConversations, AnEmptySetGivesNoRecordsAndAMissingBitmapFails) {
  TestClient c(1, 3200, file_, &format_);
  openBitmap(c, {});
  wire::SequenceBuildCommand request = oneField(kSequenceCommand);
  // No records is a valid result: the client still gets its sequence reply, with nothing in it,
  // and no S_FAIL.
  EXPECT_EQ(SequenceOf(c.run(wire::BuildSequenceBuildCommand(request))), std::vector<uint32_t>{});

  request.conversation = kSequenceCommand + 1;
  // Conversation 31 was never opened, so prepare finds no bitmap and refuses.
  request.bitmap = kSequenceBitmap + 1;
  const Replies replies = c.run(wire::BuildSequenceBuildCommand(request));
  ASSERT_EQ(FinalNumbers(replies, kSequenceCommand + 1), std::vector<uint16_t>{wire::S_FAIL});
  // The status of an S_FAIL is read at byte 14 of the reply.
  EXPECT_EQ(getLe32(replies.back().data() + 14), static_cast<uint32_t>(kStatusObjectMissing));
}

TEST_F(SequenceConversations, ACustomBuildEndsWithTheSequenceThenEndAndKeepsTheOrder) {
  TestClient c(1, 3200, file_, &format_);
  // Card 2 is left out, so the result also shows that the order is limited to the bitmap's
  // records.
  openBitmap(c, cards({0, 1, 3, 4}));
  wire::CustomSequenceBuildCommand request;
  request.conversation = kSequenceCommand;
  request.dataFile = kDatabase;
  request.formatFile = kFormat;
  request.bitmap = kSequenceBitmap;
  request.options = wire::kCustomBuildIfMissing;
  request.keys = {1, 2};
  const Replies replies = c.run(wire::BuildCustomSequenceBuildCommand(request));
  EXPECT_EQ(FinalNumbers(replies, kSequenceCommand),
            (std::vector<uint16_t>{wire::S_FINAL_SEQUENCE_DATA, wire::S_END}));
  // "12" and "apple" come first; the tie on "pear" is then settled by field 2, where card 3 has
  // "a" and card 0 has "b".
  EXPECT_EQ(SequenceOf(replies), cards({4, 1, 3, 0}));
  uint16_t state = 0;
  DiskAddress address;
  // The build leaves its order in the cache, so a later request for the same keys finds it
  // current.
  file_->orderCache_.lookup(2, request.keys.data(), &state, &address);
  EXPECT_EQ(static_cast<int16_t>(state), kOrderCurrent);

  // Without the build option and without an order: ascending records.
  request.conversation = kSequenceCommand + 1;
  request.options = 0;
  request.keys = {2};
  // A build by field 2 would put card 3 ("a") before card 0 ("b"), so this result shows that none
  // took place.
  EXPECT_EQ(SequenceOf(c.run(wire::BuildCustomSequenceBuildCommand(request))), cards({0, 1, 3, 4}));
}

TEST_F(SequenceConversations, SettingTheCustomSequenceNeedsItsRightAndTellsTheOthersOnce) {
  // A format file on disk, where the custom sequence is stored too.
  FmtFile* formats = nullptr;
  ASSERT_EQ(OpenFormatFile(&formats, (testing_env::makeTempFolder() + "/s.fmt").c_str(),
                           kOpenCreate, false),
            kStatusOk);
  // Declared before the clients and therefore destroyed after them, also when a later ASSERT
  // leaves the test early.
  struct Release {
    FmtFile* f;
    ~Release() { FmtFileRelease(f); }
  } release{formats};
  TestClient setter(1, 3200, file_, formats, kRightSetCustom);
  TestClient refused(2, 3200, file_, formats, 0);
  TestClient other(3, 3200, file_, formats, 0);
  // Asking for the custom sequence is what entitles this client to one notice of a change.
  Replies got = other.run(wire::BuildSequenceCustomGetCommand(kFormat));
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(numberOf(got[0]), wire::S_SEQUENCE_CUSTOM);

  // Without the right the request gets no reply whatever, not even S_FAIL, and neither the cache
  // nor the other client sees a change.
  EXPECT_TRUE(refused.run(wire::BuildSequenceCustomSetCommand(kFormat, {3})).empty());
  EXPECT_TRUE(file_->orderCache_.customKeys().empty());
  EXPECT_TRUE(other.port.replies.empty());

  // The key is field 1 with the descending flag in the same number. The change must reach both the
  // order cache and the format file.
  setter.run(wire::BuildSequenceCustomSetCommand(kFormat, {1 | kSortDescending}));
  EXPECT_EQ(file_->orderCache_.customKeys(), std::vector<uint16_t>{1 | kSortDescending});
  std::vector<uint16_t> keys;
  EXPECT_EQ(ReadDefaultSequence(formats, &keys), 1u);
  ASSERT_EQ(other.port.replies.size(), 1u);
  EXPECT_EQ(numberOf(other.port.replies[0]), wire::S_SEQUENCE_CUSTOM_CHANGED);
  EXPECT_EQ(conversationOf(other.port.replies[0]), kFormat);
  EXPECT_TRUE(refused.port.replies.empty());  // it never asked

  other.port.replies.clear();
  // The first notice used up the client's request, and it has not asked again, so a second change
  // stays silent.
  setter.run(wire::BuildSequenceCustomSetCommand(kFormat, {2}));
  EXPECT_TRUE(other.port.replies.empty());  // it must ask again
}

TEST_F(SequenceConversations,
       OrderingTheDatabaseBuildsTheCustomSequenceAndTellsItsFreshnessOnChange) {
  TestClient c(1, 3200, file_, &format_);
  const uint16_t key = 1;
  // Defines the custom sequence without an order, so the command has something to build.
  ASSERT_EQ(file_->orderCache_.setCustom(1, &key, kOrderNone, nullptr), 1);
  // The build turns the value from 1 to 0, and that difference from the last value sent is what
  // triggers the notice.
  c.database->customFreshSent_ = 1;  // told: no order yet
  Replies replies =
      c.run(wire::BuildOrderDatabaseCommand(wire::C_ORDER_DATABASE, kSequenceCommand, kDatabase));
  // Collected over all conversations, because the freshness notice goes to the database's
  // conversation and FinalNumbers would drop it.
  std::vector<uint16_t> numbers;
  for (const auto& m : replies) {
    if (numberOf(m) != wire::S_PROGRESS) numbers.push_back(numberOf(m));
  }
  EXPECT_EQ(numbers, (std::vector<uint16_t>{wire::S_SEQUENCE_CUSTOM_FRESH, wire::S_END}));
  // The notice is the last reply but one, just ahead of S_END.
  EXPECT_EQ(wire::ParseSequenceCustomFreshReply(replies[replies.size() - 2])->value, 0u);
  EXPECT_EQ(testing_support::OrderStateOf(file_->orderCache_, key), kOrderCurrent);

  // The custom sequence order serves a one-field build of field 0xFFFF.
  openBitmap(c, cards_);
  wire::SequenceBuildCommand request = oneField(kSequenceCommand + 1);
  request.field = wire::kSequenceCustomField;
  // The custom key is field 1 ascending, so the result equals a plain build by field 1, with card
  // 2 first for want of a term.
  EXPECT_EQ(SequenceOf(c.run(wire::BuildSequenceBuildCommand(request))), cards({2, 4, 1, 0, 3}));

  replies = c.run(
      wire::BuildOrderDatabaseCommand(wire::C_ORDER_DATABASE, kSequenceCommand + 2, kDatabase));
  // The order was current before this second build and is current after it, so the value stays 0
  // and S_END comes alone.
  EXPECT_EQ(FinalNumbers(replies, kSequenceCommand + 2), std::vector<uint16_t>{wire::S_END});
  EXPECT_TRUE(std::none_of(replies.begin(), replies.end(), [](const auto& m) {
    return numberOf(m) == wire::S_SEQUENCE_CUSTOM_FRESH;
  }));
}

}  // namespace
}  // namespace norvane::engine
