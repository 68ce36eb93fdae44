#include "Engine/service/proxy/ProxyValidator.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Engine/service/proxy/CardConversationsTestSupport.h"
#include "Engine/service/shared/FieldTermMessages.h"
#include "Engine/service/shared/MessageNames.h"
#include "Engine/storage/PendingIndexChanges.h"
#include "Engine/storage/RecordIndexing.h"

namespace norvane::engine {
namespace {

using proxy_testing::CardConversations;
using proxy_testing::kDatabase;
using proxy_testing::kFormat;
using proxy_testing::NumberOfReply;
using proxy_testing::Replies;
using proxy_testing::TestClient;

constexpr uint32_t kValidator = 50;

class Validation : public CardConversations {
 protected:
  void SetUp() override {
    CardConversations::SetUp();
    cards_ = store({
        {{3, "apple"}},            // 0: the only holder of apple
        {{3, "berry"}, {4, "x"}},  // 1
        {{3, "berry"}},            // 2
    });
  }
  Replies open(TestClient& c, uint32_t number, uint16_t field, uint32_t formatFile = kFormat) {
    return c.run(wire::BuildValidationOpenCommand({number, kDatabase, formatFile, field}));
  }
  std::vector<bool> validate(TestClient& c, uint32_t number, const std::vector<std::string>& words,
                             int32_t leaveOut = 0) {
    wire::ValidateTermsCommand request;
    request.conversation = number;
    request.leaveOut = leaveOut;
    request.count = static_cast<uint32_t>(words.size());
    for (const std::string& w : words) request.terms.push_back(keyOf(w));
    return answers(c.run(wire::BuildValidateTermsCommand(request)));
  }
  static std::vector<bool> answers(const Replies& replies) {
    EXPECT_EQ(replies.size(), 1u);
    if (replies.size() != 1) return {};
    const std::optional<std::vector<bool>> present = wire::ParseValidateTermsReply(replies[0]);
    EXPECT_TRUE(present.has_value());
    return present.value_or(std::vector<bool>{});
  }
  // Indexes a record anew (a save of a new copy) or takes it out (deleted),
  // and applies the changes.
  void reindex(uint32_t record, int mode) {
    DbRecord* r = RecordOpen(file_, static_cast<int32_t>(record));
    ASSERT_EQ(RecordReadHeader(r), kStatusOk);
    EXPECT_EQ(UpdateRecordIndex(r, mode, &format_), kStatusOk);
    RecordRelease(r);
    ApplyAllPendingChanges();
  }
  static std::vector<uint32_t> flushes(TestClient& c, uint32_t number) {
    std::vector<uint32_t> out;
    for (const auto& m : c.port.replies) {
      if (NumberOfReply(m) == wire::S_VALIDATION_FLUSH && getLe32(m.data() + 10) == number) {
        out.push_back(wire::ParseValidationFlush(m).value_or(0));
      }
    }
    c.port.replies.clear();
    return out;
  }

  std::vector<uint32_t> cards_;
};

TEST_F(Validation, OpeningNeedsTheDataFileAndFormatFileConversations) {
  TestClient c(1, 3200, file_, &format_);
  Replies replies = open(c, kValidator, 3);
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(NumberOfReply(replies[0]), wire::S_VALIDATION_OPEN);
  EXPECT_EQ(replies[0].size(), 14u);
  EXPECT_EQ(file_->termWatchers_.size(), 1u);

  replies = open(c, kValidator + 1, 3, kFormat + 10);
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(NumberOfReply(replies[0]), wire::S_FAIL);
  EXPECT_EQ(getLe32(replies[0].data() + 14), static_cast<uint32_t>(kStatusObjectMissing));
  c.client->run();  // the failed validator goes with its entry
  EXPECT_EQ(file_->termWatchers_.size(), 1u);
}

TEST_F(Validation, AnswersWhichTermsTheFieldHolds) {
  TestClient c(1, 3200, file_, &format_);
  open(c, kValidator, 3);
  EXPECT_EQ(validate(c, kValidator, {"apple", "berry", "cherry"}),
            (std::vector<bool>{true, true, false}));
  // Leaving out the only record of apple answers it absent; berry has
  // another record.
  EXPECT_EQ(validate(c, kValidator, {"apple", "berry"}, static_cast<int32_t>(cards_[0])),
            (std::vector<bool>{false, true}));
  EXPECT_EQ(validate(c, kValidator, {}), std::vector<bool>{});
  // Nine terms take two answer bytes; term 8 is bit value 1 of the second.
  std::vector<std::string> nine(8, "cherry");
  nine.push_back("berry");
  const std::vector<bool> answered = validate(c, kValidator, nine);
  ASSERT_EQ(answered.size(), 9u);
  EXPECT_TRUE(answered[8]);
  // Another field's term is not in this field.
  EXPECT_EQ(validate(c, kValidator, {"x"}), std::vector<bool>{false});
}

TEST_F(Validation, LongTermsAreCutAndTheReadingStopsAtTheMessageEnd) {
  TestClient c(1, 3200, file_, &format_);
  open(c, kValidator, 3);
  wire::ValidateTermsCommand request;
  request.conversation = kValidator;
  request.count = 2;
  request.terms = {std::string(70, 'q'), keyOf("apple")};
  EXPECT_EQ(answers(c.run(wire::BuildValidateTermsCommand(request))),
            (std::vector<bool>{false, true}));

  // The second term has no terminator before the message ends: absent.
  request.terms = {keyOf("apple")};
  std::vector<uint8_t> message = wire::BuildValidateTermsCommand(request);
  const std::string rest = keyOf("berry");
  message.insert(message.end(), rest.begin(), rest.end());
  putLe32(message.data() + wire::kTotalLengthOffset, static_cast<uint32_t>(message.size()));
  EXPECT_EQ(answers(c.run(message)), (std::vector<bool>{true, false}));

  // A count beyond the bytes that follow is refused before it runs.
  request.count = 1000;
  EXPECT_TRUE(c.run(wire::BuildValidateTermsCommand(request)).empty());
}

TEST_F(Validation, DeletingTheOnlyHolderOfAPresentTermFlushesPresentAnswers) {
  TestClient c(1, 3200, file_, &format_);
  open(c, kValidator, 3);
  ASSERT_EQ(validate(c, kValidator, {"apple"}), std::vector<bool>{true});
  // A new term of another field changes nothing for field 3.
  store({{{4, "newword"}}});
  EXPECT_TRUE(flushes(c, kValidator).empty());

  reindex(cards_[0], kIndexDeleted);
  EXPECT_EQ(flushes(c, kValidator), std::vector<uint32_t>{wire::kFlushPresentAnswers});
  EXPECT_EQ(validate(c, kValidator, {"apple"}), std::vector<bool>{false});
  // The notice cleared the flags: the absent answer is now the one that a
  // returning term makes wrong.
  reindex(cards_[0], kIndexReadded);
  EXPECT_EQ(flushes(c, kValidator), std::vector<uint32_t>{wire::kFlushAbsentAnswers});
}

TEST_F(Validation, ANewTermConcernsOnlyTheValidatorsOfItsField) {
  TestClient c(1, 3200, file_, &format_);
  open(c, kValidator, 3);
  open(c, kValidator + 1, 4);
  ASSERT_EQ(validate(c, kValidator, {"date"}), std::vector<bool>{false});
  ASSERT_EQ(validate(c, kValidator + 1, {"date"}), std::vector<bool>{false});
  store({{{3, "date"}}});
  EXPECT_EQ(flushes(c, kValidator), std::vector<uint32_t>{wire::kFlushAbsentAnswers});
  EXPECT_TRUE(flushes(c, kValidator + 1).empty());
}

}  // namespace
}  // namespace norvane::engine
