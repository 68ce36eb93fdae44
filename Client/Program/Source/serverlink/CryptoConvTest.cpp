/*
 * Checks the encryption request at two levels. On a queue server the tests play the engine by
 * hand: they dispatch challenges, confirmations and progress reports and compare the queued answer
 * with a proof computed here. On a real engine database a plain file is enciphered and then asked
 * for its key. The request builds on an open data-file conversation, so the fixture opens that
 * first and releases it after the request.
 */
#include "Client/Program/Source/serverlink/CryptoConv.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "Client/Program/Source/serverlink/DataFileConversation.h"
#include "Client/Program/Source/serverlink/EngineDatabaseTestSupport.h"
#include "Client/Program/Source/serverlink/LinkTestSupport.h"
#include "Client/Program/Source/serverlink/SyncWaits.h"
#include "Client/Program/Source/services/commands/ProgressDisplayTestSupport.h"
#include "Client/Program/Source/services/text/SmallHelpers.h"
#include "Engine/service/shared/EncryptionMessages.h"
#include "Engine/service/shared/MessageNames.h"
#include "Engine/service/shared/OpeningMessages.h"
#include "Engine/service/shared/PasswordExchange.h"
#include "Engine/service/shared/ProgressMessages.h"

namespace norvane {
namespace {

using linktest::Message;
using linktest::numberOf;
using linktest::PumpUntil;
using linktest::QueueServer;

class CryptoConvOnQueue : public ::testing::Test {
 protected:
  void SetUp() override {
    server_ = QueueServer::create();
    server_->signOn();
    DatabaseKey key;
    ASSERT_EQ(ROpenDataFile::openOnServer(&file_, server_, "/data/cards.fil", 0, 0, nullptr, key,
                                          nullptr),
              kStatusOk);
    // Answers the open by hand, so that the data-file conversation is ready without an engine.
    server_->dispatch(
        wire::MessageWriter::reply(wire::S_DATAFILE_OPEN, file_->convId()).u32(0).finish());
    server_->takeSent();
  }
  void TearDown() override {
    // Null when a test has released its request itself or never started one. The request goes
    // before the file because it holds a reference to it.
    if (crypto_ != nullptr) crypto_->Release();
    file_->Release();
    server_->release();
  }
  // An ASSERT in here leaves only this helper, so callers wrap it in ASSERT_NO_FATAL_FAILURE to
  // stop the test as well.
  void start(const char* keyText, ProgressDisplay* progress = nullptr) {
    ASSERT_EQ(RCryptoConv::start(file_, &crypto_, 1, keyText, progress), kStatusOk);
    const std::vector<Message> sent = server_->takeSent();
    ASSERT_EQ(sent.size(), 1u);
    ASSERT_EQ(numberOf(sent[0]), wire::C_START_ENCRYPTION);
    // The 18-byte header, 4 bytes for the data-file conversation's number and 4 for the mode.
    EXPECT_EQ(sent[0].size(), 26u);
    EXPECT_EQ(wire::MessageReader(sent[0]).u32(18), file_->convId());
    EXPECT_EQ(wire::MessageReader(sent[0]).u32(22), 1u);
  }
  // Addressed to the request's own number, not the file's. Dispatch runs the handler before it
  // returns, so the answer can be read from the queue right afterwards.
  void challenge(std::uint16_t selector, const std::vector<std::uint8_t>& value) {
    wire::PwdChallengeReply reply;
    reply.conversation = crypto_->convId();
    reply.keyState = selector;
    reply.challenge = value;
    server_->dispatch(*wire::BuildPwdChallengeReply(reply));
  }

  QueueServer* server_ = nullptr;
  ROpenDataFile* file_ = nullptr;
  RCryptoConv* crypto_ = nullptr;
};

// Every row uses the same key text, so only the selector decides between key set, form of answer
// and failure. The expected proof is computed on the server's side from the same check value.
TEST_F(CryptoConvOnQueue, TheChallengeSelectorChoosesTheKeySetAndTheFormOfTheAnswer) {
  DatabaseKey key;
  ASSERT_TRUE(key.setFromText("sesame"));
  const std::vector<std::uint8_t> plainChallenge = {0x11, 0x22, 0x33, 0x44};
  struct Row {
    const char* name;
    std::uint16_t selector;
    bool exchange;
    std::uint32_t failure;  // 0: answered
  };
  const Row rows[] = {
      {"0: the plain digest of set 0", 0, false, 0},
      {"1: the plain digest of set 1", 1, false, 0},
      {"2: the exchange over set 0", 2, true, 0},
      {"4: no such key set", 4, false, 35},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ASSERT_NO_FATAL_FAILURE(start("sesame"));
    // The low bit is the set: selectors 0 and 2 give set 0, selector 1 gives set 1. For 4 the
    // result is not used, because that row expects no answer.
    const DatabaseKey::KeySet& set = key.keySet(row.selector & 1);
    PasswordExchange server;
    std::vector<std::uint8_t> value = plainChallenge;
    if (row.exchange) {
      // Both sides must start from the same base, made from the set's check value, or they do not
      // reach the same shared secret.
      const std::array<std::uint8_t, 20> base = ExchangeBase(set.check, 20, nullptr, 0);
      ASSERT_EQ(server.start(base.data(), base.size()), kStatusOk);
      value = server.ownValue();
    }
    challenge(row.selector, value);
    const std::vector<Message> sent = server_->takeSent();
    if (row.failure != 0) {
      EXPECT_TRUE(sent.empty());
      EXPECT_EQ(crypto_->status(), FailedStatus(static_cast<Status>(row.failure)));
    } else {
      ASSERT_EQ(sent.size(), 1u);
      ASSERT_EQ(numberOf(sent[0]), wire::C_PWD_RESPONSE);
      // Both forms have the same size, so the length does not tell which one was sent; the value
      // and the proof do.
      EXPECT_EQ(sent[0].size(), 174u);
      const std::optional<wire::PwdResponseCommand> answer = wire::ParsePwdResponseCommand(sent[0]);
      ASSERT_TRUE(answer);
      std::array<std::uint8_t, 20> expected{};
      if (row.exchange) {
        std::array<std::uint8_t, 20> shared{};
        // The server completes the exchange with the client's value, and the proof expected from
        // the client follows from the secret they now share.
        ASSERT_EQ(server.finish(answer->value.data(), answer->value.size(), &shared), kStatusOk);
        expected = ExchangeProof(shared);
      } else {
        std::vector<std::uint8_t> input(set.check, set.check + 20);
        input.insert(input.end(), value.begin(), value.end());
        Sha1Digest(expected.data(), input.data(), input.size());
        EXPECT_EQ(answer->value, std::vector<std::uint8_t>(20, 0));
      }
      EXPECT_EQ(answer->proof, expected);
      // An answer alone finishes nothing; the request waits for the server's verdict.
      EXPECT_EQ(crypto_->status(), kStatePending);
    }
    crypto_->Release();
    crypto_ = nullptr;
    // Releasing the request may queue a cancel or a close. If it stayed, start would find two
    // messages in the next row where it expects one.
    server_->takeSent();
  }
}

TEST_F(CryptoConvOnQueue, AnEmptyKeyTextFailsTheChallengeWith48AndAConfirmationIsIgnored) {
  ASSERT_NO_FATAL_FAILURE(start(""));
  server_->dispatch(wire::BuildPwdConfirmReply(crypto_->convId(), {}));
  // The confirmation falls through to the default case, so it neither fails nor completes the
  // request.
  EXPECT_EQ(crypto_->status(), kStatePending);
  challenge(0, {1, 2, 3, 4});
  EXPECT_TRUE(server_->takeSent().empty());
  EXPECT_EQ(crypto_->status(), FailedStatus(kStatusKeyNeeded));
}

// Report 3 shows 40. Report 2 is older and is dropped, and report 4 is newer but has the same
// position, so the display hears of 40 just once.
TEST_F(CryptoConvOnQueue, AnOlderProgressReportChangesNothingAndACancelFailsWith249) {
  WatchedProgressDisplay display;
  ASSERT_NO_FATAL_FAILURE(start("sesame", &display));
  auto report = [&](std::uint32_t sequence, std::uint32_t position) {
    server_->dispatch(wire::BuildSearchProgressReply(
        {crypto_->convId(), sequence, position, 100, wire::kSearchProgressNoField, ""}));
  };
  report(3, 40);
  report(2, 10);
  report(4, 40);
  EXPECT_EQ(display.positions, std::vector<std::int32_t>({40}));
  EXPECT_EQ(crypto_->status(), kStatePending);
  display.cancelled = 1;
  // The cancel is noticed when a report is handled, so one more with a higher sequence number is
  // needed.
  report(5, 60);
  EXPECT_EQ(crypto_->status(), FailedStatus(kStatusCancelled));
}

// A progress display that counts what it is shown.
class CountingDisplay : public StubProgressDisplay {
 public:
  void setDone(std::int32_t) override { ++positions; }
  int positions = 0;
};

using CryptoConvOnEngine = enginetest::EngineDatabase;

// Goes through both halves: the plain database takes a new key from the caller, and the enciphered
// one then demands that key.
TEST_F(CryptoConvOnEngine, EnciphersAPlainDatabaseWithProgressAndKeepsTheEncryptionState) {
  CountingDisplay display;
  RCryptoConv* crypto = nullptr;
  ASSERT_EQ(RCryptoConv::start(database_, &crypto, 1, "sesame", &display), kStatusOk);
  // Done here means that the engine accepted the command. The copy has not begun, as the new key
  // is sent only below.
  ASSERT_EQ(WaitForConversation(crypto, nullptr), kStatusOk);
  // Not enciphered yet, AES possible on the sample's layout.
  EXPECT_EQ(database_->encryptionState(), wire::kEncryptionAesPossible);
  DatabaseKey key;
  ASSERT_TRUE(key.setFromText("sesame"));
  const std::vector<std::uint8_t> newKey =
      wire::BuildEncryptionKeyCommand(0, 1, key.keySet(1).key, DatabaseKey::kKeyBytes);
  ASSERT_EQ(crypto->sendBlock(wire::C_ENCRYPTION_KEY, newKey.data(), newKey.size(), 0), 1);
  // Waits for the final flag because the status has been 2 since the command was accepted; waiting
  // for the status would end before the copy does.
  ASSERT_TRUE(PumpUntil([&] { return (crypto->flags() & IRConv::kFlagFinal) != 0; }));
  EXPECT_EQ(crypto->status(), kStateDone);
  EXPECT_GT(display.positions, 0);
  crypto->Release();

  // Now the engine asks for the key: a wrong one is refused, the right one
  // proves it and the database reports itself enciphered.
  struct Row {
    const char* keyText;
    std::uint32_t status;
  };
  // The wrong text comes first, which also shows that a refused attempt does not block the next
  // one.
  for (const Row& row : {Row{"wrong", FailedStatus(kStatusKeyNeeded)}, Row{"sesame", kStateDone}}) {
    SCOPED_TRACE(row.keyText);
    ASSERT_EQ(RCryptoConv::start(database_, &crypto, 1, row.keyText, nullptr), kStatusOk);
    (void)WaitForConversation(crypto, nullptr);
    EXPECT_EQ(crypto->status(), row.status);
    crypto->Release();
  }
  // Tests this one bit, as the state may carry others beside it.
  EXPECT_NE(database_->encryptionState() & wire::kEncryptionNowEnciphered, 0);
}

}  // namespace
}  // namespace norvane
