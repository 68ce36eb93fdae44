/*
 * Checks index stepping through the message interface: each test opens a client on a small
 * database, sends step commands and examines the replies. SetUp() stores the three records from
 * which the expected terms come. step() builds a command, runs it and parses its single reply, so
 * the tests of results compare just the text and the number flag. The refusal test builds its
 * messages itself, because it needs wrong conversation numbers and a damaged text.
 */
#include "Engine/service/proxy/IndexFindNext.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>

#include "Engine/service/proxy/CardConversationsTestSupport.h"
#include "Engine/service/shared/FieldTermMessages.h"
#include "Engine/service/shared/MessageNames.h"

namespace norvane::engine {
namespace {

using proxy_testing::CardConversations;
using proxy_testing::kDatabase;
using proxy_testing::kFormat;
using proxy_testing::NumberOfReply;
using proxy_testing::Replies;
using proxy_testing::TestClient;

constexpr uint32_t kReply = 40;
constexpr uint32_t kWord = 1;  // options: a word key

// Results are brought to capitals before they are compared, so the tests do not depend on the case
// in which a term comes back. The lambda takes an unsigned char because std::toupper is undefined
// for negative values other than EOF.
std::string Upper(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return s;
}

class IndexStepping : public CardConversations {
 protected:
  void SetUp() override {
    CardConversations::SetUp();
    // Field 3 gets its words out of order, so a neighbour has to come from the index and not from
    // the record order. Field 4 holds 12 and 7: compared as text 12 would come first, compared as
    // numbers 7 does.
    store({
        {{3, "berry"}, {4, "12"}},
        {{3, "apple"}, {2, "secret"}},
        {{3, "cherry"}, {4, "7"}, {1, "zebra"}},
    });
  }
  // The reply to a step from the text in field with these options.
  wire::IndexFindNextReply step(TestClient& c, uint16_t field, const std::string& text,
                                uint32_t options) {
    wire::IndexFindNextCommand request;
    request.conversation = kReply;
    request.dataFile = kDatabase;
    request.formatFile = kFormat;
    request.options = options;
    request.field = field;
    request.text = text;
    const Replies replies = c.run(wire::BuildIndexFindNextCommand(request));
    EXPECT_EQ(replies.size(), 1u);
    // EXPECT_EQ lets the test run on after a failure, so this return keeps front() from being
    // called on an empty list.
    if (replies.empty()) return {};
    const std::optional<wire::IndexFindNextReply> reply =
        wire::ParseIndexFindNextReply(replies.front());
    EXPECT_TRUE(reply.has_value()) << NumberOfReply(replies.front());
    if (!reply) return {};
    EXPECT_EQ(reply->conversation, kReply);
    return *reply;
  }
};

TEST_F(IndexStepping, StepsToTheNeighbouringTermOfTheField) {
  TestClient c(1, 3200, file_, &format_);
  struct Case {
    const char* name;
    const char* text;
    uint32_t options;
    const char* expected;
  };
  // BANANA is in no record and sorts between APPLE and BERRY, which shows that the start need not
  // be a term itself. The step past CHERRY must give an empty text although the index goes on with
  // field 4.
  const Case cases[] = {
      {"a term forwards gives the next", "BERRY", kWord, "CHERRY"},
      {"inclusive gives the term itself", "BERRY", kWord | wire::kFindNextInclusive, "BERRY"},
      {"backwards gives the previous", "BERRY", kWord | wire::kFindNextBackwards, "APPLE"},
      {"a text between terms forwards", "BANANA", kWord, "BERRY"},
      {"a text between terms backwards", "BANANA", kWord | wire::kFindNextBackwards, "APPLE"},
      {"past the field's last term", "CHERRY", kWord, ""},
      {"an empty text forwards: the first word", "", kWord, "APPLE"},
      {"an empty text backwards: the last word", "", kWord | wire::kFindNextBackwards, "CHERRY"},
      {"the kind decided by the rules", "BERRY", wire::kFindNextKindByRules, "CHERRY"},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(Upper(step(c, 3, k.text, k.options).text), k.expected) << k.name;
  }
}

TEST_F(IndexStepping, NumberModeFindsTheFirstAndLastNumberTerms) {
  TestClient c(1, 3200, file_, &format_);
  const wire::IndexFindNextReply first = step(c, 4, "", wire::kFindNextKindNumber);
  EXPECT_EQ(first.text, "7");
  EXPECT_TRUE(first.numberTerm);
  const wire::IndexFindNextReply last =
      step(c, 4, "", wire::kFindNextKindNumber | wire::kFindNextBackwards);
  EXPECT_EQ(last.text, "12");
  EXPECT_TRUE(last.numberTerm);
  // A word field has no number term.
  EXPECT_EQ(step(c, 3, "", wire::kFindNextKindNumber).text, "");
  // The step from APPLE lands on BERRY, a word, so the flag must be off.
  EXPECT_FALSE(step(c, 3, "APPLE", kWord).numberTerm);
}

TEST_F(IndexStepping, TheLastTermOfTheWholeIndexAndAHiddenFieldGiveNothing) {
  TestClient c(1, 3200, file_, &format_);
  // 12 in field 4 is the last term of the whole index.
  EXPECT_EQ(step(c, 4, "12", wire::kFindNextKindNumber).text, "");
  // The profile hides field 2.
  EXPECT_EQ(step(c, 2, "", kWord).text, "");
}

TEST_F(IndexStepping, ALongTextIsCutToTheLongestKey) {
  TestClient c(1, 3200, file_, &format_);
  // The cut takes away only z's at the end, so the key still sorts after BERRY and before CHERRY,
  // and each direction has one right answer.
  EXPECT_EQ(Upper(step(c, 3, "b" + std::string(200, 'z'), kWord).text), "CHERRY");
  EXPECT_EQ(Upper(step(c, 3, "b" + std::string(200, 'z'), kWord | wire::kFindNextBackwards).text),
            "BERRY");
}

TEST_F(IndexStepping, AMissingConversationOrAShortTextIsRefused) {
  TestClient c(1, 3200, file_, &format_);
  wire::IndexFindNextCommand request;
  request.conversation = kReply;
  request.dataFile = kDatabase + 10;
  request.formatFile = kFormat;
  request.field = 3;
  Replies replies = c.run(wire::BuildIndexFindNextCommand(request));
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(NumberOfReply(replies[0]), wire::S_FAIL);
  EXPECT_EQ(getLe32(replies[0].data() + 14), static_cast<uint32_t>(kStatusConversationNotOpen));

  // Now the data-file number is right and the format-file number wrong, which must give a
  // different status.
  request.dataFile = kDatabase;
  request.formatFile = kFormat + 10;
  replies = c.run(wire::BuildIndexFindNextCommand(request));
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(getLe32(replies[0].data() + 14), static_cast<uint32_t>(kStatusObjectMissing));

  // The text must end with a zero byte inside the message: dropped before
  // it runs.
  request.formatFile = kFormat;
  request.text = "APPLE";
  std::vector<uint8_t> message = wire::BuildIndexFindNextCommand(request);
  // This removes the zero after APPLE. The total length is then lowered to the new size, so that
  // the lacking terminator is all that is wrong with the message.
  message.pop_back();
  putLe32(message.data() + wire::kTotalLengthOffset, static_cast<uint32_t>(message.size()));
  EXPECT_TRUE(c.run(message).empty());
}

}  // namespace
}  // namespace norvane::engine
