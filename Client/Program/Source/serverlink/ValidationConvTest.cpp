/*
 * Drives a ValidationConv over a queue server, with no engine behind it. What the conversation
 * sends is taken from the queue and compared byte by byte or parsed, and replies are built here
 * and dispatched back to it. The fixture's open() brings the conversation past its opening, after
 * which sendTwoTerms() leaves a check pending for the next dispatched reply to end. What reaches
 * the owner is collected in answers_, so a test can tell a dropped reply from a delivered one.
 */
#include "Client/Program/Source/serverlink/ValidationConv.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Client/Program/Source/serverlink/LinkTestSupport.h"
#include "Engine/service/shared/ConversationReplies.h"
#include "Engine/service/shared/FieldTermMessages.h"
#include "Engine/service/shared/MessageNames.h"
#include "Engine/storage/shared/ByteOrder.h"

namespace norvane {
namespace {

using linktest::Message;
using linktest::numberOf;
using linktest::QueueServer;
using linktest::RecordingConv;

// Stands in for the owning cache and keeps each delivery as a separate entry, so the tests can
// check how many arrived as well as what they held.
class RecordedAnswers final : public ValidationAnswers {
 public:
  void storeAnswers(const ValidationAnswerBits& answers) override {
    std::vector<bool> bits;
    // The bits are copied out because the view points into the reply. The limit of 64 keeps a
    // reply that claims 1000000 terms from filling the vector.
    for (std::uint32_t i = 0; i < answers.count && i < 64; ++i) bits.push_back(answers.present(i));
    stored.push_back(bits);
  }
  void flushAnswers(std::uint32_t flags) override { flushes.push_back(flags); }
  std::vector<std::vector<bool>> stored;
  std::vector<std::uint32_t> flushes;
};

// Holds a signed-on server with two plain conversations that serve only as the database and the
// format file. Each test starts the conversation under test itself or through open().
class ValidationConvOnQueue : public ::testing::Test {
 protected:
  void SetUp() override {
    server_ = QueueServer::create();
    server_->signOn();
    dataFile_ = new RecordingConv(server_);
    formatFile_ = new RecordingConv(server_);
    (void)server_->takeSent();
  }
  // The conversations give up their references before the server does. conversation_ is still null
  // if a test stopped before start() succeeded.
  void TearDown() override {
    if (conversation_ != nullptr) conversation_->Release();
    dataFile_->Release();
    formatFile_->Release();
    server_->release();
  }
  // Started and opened.
  void open() {
    ASSERT_EQ(ValidationConv::start(&conversation_, dataFile_, formatFile_, 3, &answers_),
              kStatusOk);
    (void)server_->takeSent();
    // Without this reply the opening flag stays set, and the conversation would drop every answer
    // the tests dispatch.
    server_->dispatch(wire::BuildValidationOpenReply(conversation_->convId()));
    ASSERT_EQ(conversation_->status(), kStateDone);
  }
  void sendTwoTerms() {
    // The literal's own closing NUL ends the second key, so sizeof gives 9 bytes: RED and BLUE
    // with one terminator each.
    const char terms[] = "RED\0BLUE";
    ASSERT_EQ(
        conversation_->sendTerms(5, 2, reinterpret_cast<const std::uint8_t*>(terms), sizeof terms),
        kStatusOk);
    (void)server_->takeSent();
  }
  // Addressed to the conversation under test, so conversation_ must be set before this is called.
  Message fail(std::int32_t code) const {
    wire::FailReply reply;
    reply.conversation = conversation_->convId();
    reply.code = code;
    return wire::BuildFailReply(reply);
  }

  QueueServer* server_ = nullptr;
  RecordingConv* dataFile_ = nullptr;
  RecordingConv* formatFile_ = nullptr;
  ValidationConv* conversation_ = nullptr;
  RecordedAnswers answers_;
};

TEST_F(ValidationConvOnQueue, OpensWithTheDatabaseTheFormatFileAndTheField) {
  // The two bytes of 0x0102 differ, so a swapped byte order would show: 02 must come at offset 30
  // and 01 at 31.
  ASSERT_EQ(ValidationConv::start(&conversation_, dataFile_, formatFile_, 0x0102, &answers_),
            kStatusOk);
  EXPECT_TRUE(conversation_->opening());
  EXPECT_EQ(conversation_->status(), kStatePending);
  const std::vector<Message> sent = server_->takeSent();
  ASSERT_EQ(sent.size(), 1u);
  // 32 bytes: 14 of header, the conversation id, four zero bytes at 18, the two file ids and the
  // two-byte field. Starting from zeros also checks that the gap at 18 is zero.
  Message expected(32, 0);
  putLe32(expected.data() + wire::kTotalLengthOffset, 32);
  putLe16(expected.data() + wire::kNumberOffset, wire::C_VALIDATION_OPEN);
  putLe32(expected.data() + 14, conversation_->convId());
  putLe32(expected.data() + 22, dataFile_->convId());
  putLe32(expected.data() + 26, formatFile_->convId());
  putLe16(expected.data() + 30, 0x0102);
  // The header's flag and serial bytes are the link's.
  Message got = sent[0];
  // Only the length and the message number are compared within the header; its other bytes are
  // overwritten with the expected ones.
  for (std::size_t i = 0; i < 14; ++i) {
    const bool lengthOrNumber =
        (i >= wire::kTotalLengthOffset && i < wire::kTotalLengthOffset + 4) ||
        i == wire::kNumberOffset || i == wire::kNumberOffset + 1;
    if (!lengthOrNumber) got[i] = expected[i];
  }
  EXPECT_EQ(got, expected);

  // Answers before the opening are not the conversation's yet.
  std::vector<std::uint8_t> early = wire::BuildValidateTermsReply(conversation_->convId(), 1);
  server_->dispatch(early);
  server_->dispatch(wire::BuildValidationFlush(conversation_->convId(), 3));
  EXPECT_TRUE(answers_.stored.empty());
  EXPECT_TRUE(answers_.flushes.empty());
  EXPECT_EQ(conversation_->status(), kStatePending);

  server_->dispatch(wire::BuildValidationOpenReply(conversation_->convId()));
  EXPECT_FALSE(conversation_->opening());
  EXPECT_EQ(conversation_->status(), kStateDone);
}

TEST_F(ValidationConvOnQueue, AFailureWhileOpeningFailsTheOpening) {
  ASSERT_EQ(ValidationConv::start(&conversation_, dataFile_, formatFile_, 1, &answers_), kStatusOk);
  server_->dispatch(fail(47));
  EXPECT_EQ(conversation_->status(), FailedStatus(Status{47}));
  // The failure changes the status but not the flag, so term answers that come later are still
  // dropped.
  EXPECT_TRUE(conversation_->opening());
}

TEST_F(ValidationConvOnQueue, TheTermsGoOutWithTheRequestValueTheCountAndAFinalZero) {
  open();
  const char terms[] = "RED\0BLUE";  // both terminators are the keys'
  ASSERT_EQ(conversation_->sendTerms(0x01020304, 2, reinterpret_cast<const std::uint8_t*>(terms),
                                     sizeof terms),
            kStatusOk);
  EXPECT_EQ(conversation_->status(), kStatePending);
  const std::vector<Message> sent = server_->takeSent();
  ASSERT_EQ(sent.size(), 1u);
  ASSERT_EQ(numberOf(sent[0]), wire::C_VALIDATE_TERMS);
  // 34 bytes stand before the keys and one zero after them, so the nine bytes of keys make 44.
  ASSERT_EQ(sent[0].size(), sizeof terms + 35);
  EXPECT_EQ(getLe32(sent[0].data() + wire::kTotalLengthOffset), sizeof terms + 35);
  EXPECT_EQ(getLe32(sent[0].data() + 14), conversation_->convId());
  // The two words between the conversation id and the request value are sent as zero.
  for (std::size_t i = 18; i < 26; ++i) EXPECT_EQ(sent[0][i], 0) << i;
  EXPECT_EQ(getLe32(sent[0].data() + 26), 0x01020304u);
  EXPECT_EQ(getLe32(sent[0].data() + 30), 2u);
  EXPECT_EQ(std::memcmp(sent[0].data() + 34, terms, sizeof terms), 0);
  EXPECT_EQ(sent[0].back(), 0);
  // The engine reads it as two terms.
  const auto parsed = wire::ParseValidateTermsCommand(sent[0].data(), sent[0].size());
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->terms, (std::vector<std::string>{"RED", "BLUE"}));
}

TEST_F(ValidationConvOnQueue, AnswersAreReadOnlyAsFarAsTheReplyReaches) {
  open();
  // Bits count from the lowest of each byte: 0x05 finds terms 0 and 2, and 0x02 in the second byte
  // finds term 8 + 1 = 9. With that byte missing, term 9 reads as not found. An empty expected
  // list marks the row that is checked by a rule instead.
  const struct {
    const char* edge;
    std::uint32_t count;
    std::vector<std::uint8_t> bits;
    std::vector<bool> expected;
  } rows[] = {
      {"whole", 10, {0x05, 0x02}, {1, 0, 1, 0, 0, 0, 0, 0, 0, 1}},
      {"bits cut short", 10, {0x05}, {1, 0, 1, 0, 0, 0, 0, 0, 0, 0}},
      {"no bits at all", 3, {}, {0, 0, 0}},
      {"a count past the message", 1000000, {0xFF}, {}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.edge);
    // Every row needs a fresh check, since the status must go from pending to done by this row's
    // reply.
    sendTwoTerms();
    answers_.stored.clear();
    wire::MessageWriter w =
        wire::MessageWriter::reply(wire::S_VALIDATE_TERMS, conversation_->convId());
    // Built by hand because the count has to disagree with the number of bit bytes that follow.
    w.u32(0).u32(row.count);
    if (!row.bits.empty()) w.bytes(row.bits.data(), row.bits.size());
    server_->dispatch(w.finish());
    EXPECT_EQ(conversation_->status(), kStateDone);
    ASSERT_EQ(answers_.stored.size(), 1u);
    std::vector<bool> got = answers_.stored[0];
    if (row.expected.empty()) {
      // Every bit past the first byte reads as not found.
      ASSERT_EQ(got.size(), 64u);
      // The single byte 0xFF answers terms 0 to 7. The recorder stopped at 64, so the other 56
      // must be false.
      for (std::size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], i < 8) << i;
    } else {
      EXPECT_EQ(got, row.expected);
    }
  }
  // A reply too short to hold its count is not understood.
  sendTwoTerms();
  // The message ends after the word that precedes the count, so reading the count gives nothing
  // and the conversation fails.
  server_->dispatch(
      wire::MessageWriter::reply(wire::S_VALIDATE_TERMS, conversation_->convId()).u32(0).finish());
  EXPECT_EQ(StatusState(conversation_->status()), 3u);
}

TEST_F(ValidationConvOnQueue, AFailureAfterTheOpeningFailsTheWaitingCheckOnly) {
  open();
  // Nothing outstanding: the conversation stays as it was.
  server_->dispatch(fail(40));
  // The status was done, not pending, so there was no check for the failure to answer.
  EXPECT_EQ(conversation_->status(), kStateDone);
  sendTwoTerms();
  server_->dispatch(fail(40));
  EXPECT_EQ(conversation_->status(), FailedStatus(Status{40}));
  EXPECT_TRUE(answers_.stored.empty());
  // The next check goes out again.
  sendTwoTerms();
  // A failed check does not close the conversation: sending again replaces the failed status with
  // pending.
  EXPECT_EQ(conversation_->status(), kStatePending);
}

TEST_F(ValidationConvOnQueue, FlushesReachTheOwnerUntilItGoes) {
  open();
  server_->dispatch(wire::BuildValidationFlush(conversation_->convId(), 1));
  server_->dispatch(wire::BuildValidationFlush(conversation_->convId(), 2));
  // A flush too short for its flags is dropped.
  server_->dispatch(
      wire::MessageWriter::reply(wire::S_VALIDATION_FLUSH, conversation_->convId()).u8(1).finish());
  // The one-byte flush left no entry, not even a zero.
  EXPECT_EQ(answers_.flushes, (std::vector<std::uint32_t>{1, 2}));
  EXPECT_EQ(conversation_->status(), kStateDone);
  // From here on nothing may reach answers_, whether a flush or the reply to a check sent after
  // the owner went.
  conversation_->detach();
  server_->dispatch(wire::BuildValidationFlush(conversation_->convId(), 1));
  sendTwoTerms();
  server_->dispatch(wire::BuildValidateTermsReply(conversation_->convId(), 2));
  EXPECT_EQ(answers_.flushes.size(), 2u);
  EXPECT_TRUE(answers_.stored.empty());
}

}  // namespace
}  // namespace norvane
