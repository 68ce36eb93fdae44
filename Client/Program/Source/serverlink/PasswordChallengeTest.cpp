/*
 * Runs password-protected opens against a scripted server and checks what the client sends and
 * which status it ends in. An open sends its command, the scripted server on the link's thread
 * challenges, checks the proof and confirms, and the client then sends its encryption key or
 * fails. The fixture holds the key, the link and the opened file, and pumps the message loop until
 * the open has ended before a test reads what the peer recorded. A separate test calls
 * ScramblePasswordKey directly and recomputes its results for remote and local servers.
 */
#include "Client/Program/Source/serverlink/PasswordChallenge.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "Client/Program/Source/serverlink/DataFileConversation.h"
#include "Client/Program/Source/serverlink/LinkTestSupport.h"
#include "Client/Program/Source/services/secrets/PasswordKeys.h"
#include "Client/Program/Source/services/settings/RegistrySettings.h"
#include "Engine/service/shared/OpeningMessages.h"
#include "Engine/service/shared/PasswordExchange.h"
#include "Engine/storage/shared/Hash64.h"
#include "Platform/core/MessageLoop.h"

namespace norvane {
namespace {

using namespace linktest;
using Digest = std::array<std::uint8_t, 20>;

// The setting outlasts the test that writes it, so whoever turns it on has to leave it off again
// for the tests that follow.
void allowInsecureConnections(bool allowed) {
  SetRegistryDword("Security", "Allow Insecure Connections", allowed ? 1 : 0, 0);
}

// The server's side of the password exchange over a database's key, on the
// peer's connection thread: challenge on C_DATAFILE_OPEN, check the proof
// of C_PWD_RESPONSE and confirm, open on C_ENCRYPTION_KEY.
class ChallengingServer {
 public:
  // Secret and binding must equal the client's, or the two sides derive different bases and the
  // proof does not match. The selector is only passed on in the challenge; it does not choose the
  // secret here.
  ChallengingServer(const Digest& secret, std::vector<std::uint8_t> binding, std::uint16_t selector)
      : secret_(secret), binding_(std::move(binding)), selector_(selector) {}

  // The server's value B, or none for its own exchange value.
  std::optional<std::vector<std::uint8_t>> forcedValue;
  // To be set before the link opens, as the script reads it on the peer's thread.
  bool wrongConfirmation = false;

  // The returned function keeps a pointer to this object, which therefore has to live as long as
  // the link can run the script. The open stores the conversation number and starts the exchange
  // that the response finishes, so the commands must come in that order.
  ScriptedPeer::Script script() {
    const ScriptedPeer::Script hello = ScriptedPeer::signOn(19, 0);
    return [this, hello](ScriptedPeer& peer, const Message& command) {
      hello(peer, command);
      std::lock_guard<std::mutex> hold(lock_);
      if (numberOf(command) == wire::C_DATAFILE_OPEN) {
        conversation_ = at14(command);
        const Digest base =
            ExchangeBase(secret_.data(), secret_.size(), binding_.data(), binding_.size());
        ASSERT_EQ(exchange_.start(base.data(), base.size()), kStatusOk);
        // value_or tells an unset value from an empty one: a forcedValue holding an empty vector
        // goes out with length 0 and is not replaced by the server's own value.
        peer.reply(*wire::BuildPwdChallengeReply(
            {conversation_, selector_, forcedValue.value_or(exchange_.ownValue())}));
      } else if (numberOf(command) == wire::C_PWD_RESPONSE) {
        const auto response = wire::ParsePwdResponseCommand(command);
        ASSERT_TRUE(response.has_value());
        clientValues.push_back(response->value);
        Digest shared{};
        ASSERT_EQ(exchange_.finish(response->value.data(), response->value.size(), &shared),
                  kStatusOk);
        // Compared before the shared value may be altered below, so proofMatched stays true to the
        // client's answer even when the confirmation is spoilt.
        proofMatched = response->proof == ExchangeProof(shared);
        if (wrongConfirmation) {
          // A single bit differs, so a client check that stopped before byte 7 would let this
          // confirmation pass.
          shared[7] ^= 1;
        }
        peer.reply(wire::BuildPwdConfirmReply(conversation_, shared));
      } else if (numberOf(command) == wire::C_ENCRYPTION_KEY) {
        keyMessage = command;
        peer.reply(wire::BuildDataFileOpenReply(conversation_, 0));
      }
    };
  }

  std::vector<std::vector<std::uint8_t>> clientValues;
  bool proofMatched = false;
  Message keyMessage;

 private:
  std::mutex lock_;
  Digest secret_;
  std::vector<std::uint8_t> binding_;
  std::uint16_t selector_;
  PasswordExchange exchange_;
  std::uint32_t conversation_ = 0;
};

class RemoteChallengeTest : public ::testing::Test {
 protected:
  // The secret is the check value of key set 1, and the key expected later comes from the same
  // set.
  void SetUp() override {
    ASSERT_TRUE(key_.setFromText("the database key text"));
    std::memcpy(secret_.data(), key_.keySet(1).check, secret_.size());
    server_ = ScriptedServer::create(&peer_, "cards.example");
    ASSERT_NE(server_, nullptr);
  }
  // The file is released before its server. The loop is then pumped until the peer has seen the
  // server deleted, since peer_ and challenger_ must not go away while the link's thread can still
  // use them.
  void TearDown() override {
    allowInsecureConnections(false);
    if (file_ != nullptr) {
      file_->Release();
    }
    server_->release();
    EXPECT_TRUE(PumpUntil([&] { return peer_.serverDeleted(); }));
  }
  // Opens the database over the link and waits for the open to end.
  void openWith(ChallengingServer& challenger, int securityLevel,
                std::vector<std::uint8_t> binding) {
    // Set before the link opens, so the whole exchange runs with them. A failing ASSERT leaves
    // only this helper; the calling test runs on.
    server_->setSecurityLevel(securityLevel);
    server_->setChannelBinding(std::move(binding));
    peer_.setScript(challenger.script());
    ASSERT_EQ(server_->open(), kStatusOk);
    ASSERT_EQ(
        ROpenDataFile::openOnServer(&file_, server_, "/cards.fil", 0, 0, nullptr, key_, nullptr),
        kStatusOk);
    // Failed opens have to end this wait too, as tests that expect a failure come through here;
    // hence a lower bound and not equality.
    ASSERT_TRUE(PumpUntil([&] { return StatusState(file_->status()) >= kStateDone; }));
  }
  bool sent(std::uint16_t number) {
    const std::vector<std::uint16_t> numbers = peer_.commandNumbers();
    return std::find(numbers.begin(), numbers.end(), number) != numbers.end();
  }

  // Made by the test; outlives the link, whose thread runs its script.
  ChallengingServer& challenger(std::vector<std::uint8_t> binding, std::uint16_t selector) {
    // A second call destroys the previous server, which an installed script may still point to, so
    // a test calls this once.
    challenger_ = std::make_unique<ChallengingServer>(secret_, std::move(binding), selector);
    return *challenger_;
  }

  DatabaseKey key_;
  Digest secret_{};
  // Declared before peer_ and so destroyed after it, because the script given to peer_ points
  // here.
  std::unique_ptr<ChallengingServer> challenger_;
  ScriptedPeer peer_;
  ScriptedServer* server_ = nullptr;
  ROpenDataFile* file_ = nullptr;
};

TEST_F(RemoteChallengeTest, OverTlsTheServerConfirmsTheProofAndThenGetsTheKey) {
  const std::vector<std::uint8_t> binding = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 0xAA, 0xBB};
  ChallengingServer& challenger = this->challenger(binding, 1);
  openWith(challenger, 1, binding);
  EXPECT_EQ(file_->status(), ROpenDataFile::kStatusOpened);
  EXPECT_TRUE(challenger.proofMatched);
  ASSERT_EQ(challenger.clientValues.size(), 1u);
  EXPECT_GE(challenger.clientValues[0].size(), 100u);  // G^r of a 256-bit r fills the group
  const auto key = wire::ParseEncryptionKey(challenger.keyMessage, 32);
  ASSERT_TRUE(key.has_value());
  EXPECT_EQ(std::memcmp(key->data(), key_.keySet(1).key, 32), 0);
  // The kind sent with the key is 1, like the challenge's selector and the key set compared above.
  EXPECT_EQ(getLe16(challenger.keyMessage.data() + wire::kEncryptionKeyKindOffset), 1);
}

TEST_F(RemoteChallengeTest, WithoutChannelBindingTheBaseIsTheSecretAloneAndTheKeyNeedsConsent) {
  // Turned on before the open: at level 0 without a binding, the open would otherwise end as in
  // the next test.
  allowInsecureConnections(true);
  ChallengingServer& challenger = this->challenger({}, 1);
  openWith(challenger, 0, {});
  EXPECT_TRUE(challenger.proofMatched);
  EXPECT_EQ(file_->status(), ROpenDataFile::kStatusOpened);
}

TEST_F(RemoteChallengeTest, OnAPlainLinkTheKeyStaysUnlessInsecureConnectionsAreAllowed) {
  ChallengingServer& challenger = this->challenger({}, 1);
  openWith(challenger, 0, {});
  // The proof is given even on a plain link, as it does not carry the key; only the key command is
  // held back, and the open fails with 11200.
  EXPECT_TRUE(challenger.proofMatched);
  EXPECT_EQ(file_->status(), FailedStatus(kStatusLinkNotSecure));
  EXPECT_FALSE(sent(wire::C_ENCRYPTION_KEY));
}

TEST_F(RemoteChallengeTest, AWrongConfirmationFailsTheServerWith11202AndSaysGoodbye) {
  const std::vector<std::uint8_t> binding = {1, 2, 3};
  ChallengingServer& challenger = this->challenger(binding, 1);
  challenger.wrongConfirmation = true;
  openWith(challenger, 1, binding);
  // The server itself holds 11202. The file is only required to be failed, since it goes down with
  // its server.
  EXPECT_EQ(StatusError(server_->status()), StatusCode(kStatusConfirmMismatch));
  EXPECT_EQ(StatusState(server_->status()), kStateFailed);
  EXPECT_EQ(StatusState(file_->status()), kStateFailed);
  // The goodbye leaves on the link's thread, so it is waited for before the record is searched for
  // a key command.
  EXPECT_TRUE(PumpUntil([&] { return sent(wire::C_GOODBYE); }));
  EXPECT_FALSE(sent(wire::C_ENCRYPTION_KEY));
}

TEST_F(RemoteChallengeTest, AServerValueOutsideTheGroupIsRefusedWithoutAnAnswer) {
  // P - 1: the last byte of P is 0xFF.
  std::vector<std::uint8_t> pMinusOne(ExchangeModulus().begin(), ExchangeModulus().end());
  // Nothing to borrow: 0xFF becomes 0xFE. P - 1 is the first value above the allowed upper end, P
  // - 2.
  pMinusOne.back() -= 1;
  const std::vector<std::vector<std::uint8_t>> values = {
      {},
      {0},
      {1},
      pMinusOne,
      std::vector<std::uint8_t>(ExchangeModulus().begin(), ExchangeModulus().end()),
      std::vector<std::uint8_t>(129, 0x01)};
  ChallengingServer& challenger = this->challenger({1}, 0);
  challenger.forcedValue = values[0];
  openWith(challenger, 1, {1});
  EXPECT_EQ(file_->status(), FailedStatus(kStatusNotUnderstood));
  for (std::size_t i = 1; i < values.size(); ++i) {
    SCOPED_TRACE(i);
    // Handed to the conversation directly: the connection stays as it is.
    file_->Release();
    file_ = nullptr;
    ASSERT_EQ(
        ROpenDataFile::openOnServer(&file_, server_, "/cards.fil", 0, 0, nullptr, key_, nullptr),
        kStatusOk);
    // Laid out as a real challenge: selector at 14, length at 16 and the value from 18.
    wire::MessageWriter writer = wire::MessageWriter::reply(wire::S_PWD_CHALLENGE, file_->convId());
    writer.u16(0)
        .u16(static_cast<std::uint16_t>(values[i].size()))
        .bytes(values[i].data(), values[i].size());
    const Message challenge = writer.finish();
    // Runs the handler on the test's own thread, so the status can be read at once without
    // pumping.
    file_->onMessage(wire::S_PWD_CHALLENGE, wire::MessageReader(challenge));
    EXPECT_EQ(file_->status(), FailedStatus(kStatusNotUnderstood));
  }
  // Whatever was queued has reached the peer once the link thread has
  // run a task posted after it.
  std::atomic<bool> reached{false};
  server_->onConnectionThread([&] { reached = true; });
  ASSERT_TRUE(PumpUntil([&] { return reached.load(); }));
  EXPECT_FALSE(sent(wire::C_PWD_RESPONSE));
}

// ScramblePasswordKey by the link a key goes over.
TEST(ScramblePasswordKey, PlainRemoteLinksWithholdKeysTlsBindsThemAndTheLocalEngineSaltsThem) {
  // Kept as the reference: ScramblePasswordKey overwrites its argument, so key has to be filled
  // again before each call.
  std::uint8_t typed[kPasswordKeyBytes];
  PasswordKeyFromText(typed, "profile password");
  ScriptedPeer peer;
  ScriptedServer* remote = ScriptedServer::create(&peer, "cards.example");
  ASSERT_NE(remote, nullptr);

  // A plain remote link: the key stays home, unless the user allowed it.
  remote->setSecurityLevel(0);
  std::uint8_t key[kPasswordKeyBytes];
  std::memcpy(key, typed, sizeof key);
  EXPECT_EQ(ScramblePasswordKey(key, remote, false), kKeyWithheld);
  EXPECT_EQ(std::count(key, key + sizeof key, 0), 16);
  std::memcpy(key, DefaultPasswordKey(), sizeof key);  // the default key guards nothing
  EXPECT_NE(ScramblePasswordKey(key, remote, false), kKeyWithheld);
  allowInsecureConnections(true);
  std::memcpy(key, typed, sizeof key);
  EXPECT_NE(ScramblePasswordKey(key, remote, false), kKeyWithheld);
  allowInsecureConnections(false);

  // Over TLS each half becomes SHA-1(binding, counter, half).
  const std::vector<std::uint8_t> binding = {0x10, 0x20, 0x30};
  remote->setSecurityLevel(1);
  remote->setChannelBinding(binding);
  std::memcpy(key, typed, sizeof key);
  const std::uint32_t counter = ScramblePasswordKey(key, remote, false);
  ASSERT_NE(counter, 0u);
  // Rebuilds the hashed bytes: 3 of binding, 4 of counter in little-endian order and 8 of one
  // half, 15 in all. The first 8 bytes of the digest replace that half.
  std::vector<std::uint8_t> input = binding;
  input.resize(binding.size() + 4);
  putLe32(input.data() + binding.size(), counter);
  for (int half = 0; half < 2; ++half) {
    std::vector<std::uint8_t> hashed = input;
    hashed.insert(hashed.end(), typed + half * 8, typed + half * 8 + 8);
    std::uint8_t digest[20];
    Sha1Digest(digest, hashed.data(), hashed.size());
    EXPECT_EQ(std::memcmp(key + half * 8, digest, 8), 0) << half;
  }
  std::memcpy(key, typed, sizeof key);
  // The counter moves on by one per call, so the same key gives different bytes the next time.
  EXPECT_EQ(ScramblePasswordKey(key, remote, false), counter + 1);
  remote->release();

  // The local engine: XOR with the hash of the salt sent beside it; with the
  // refuse flag a server announcing TLS gets no key at all.
  QueueServer* local = QueueServer::create();
  local->signOn(19, kOptionTls);
  std::memcpy(key, typed, sizeof key);
  const std::uint32_t salt = ScramblePasswordKey(key, local, false);
  ASSERT_NE(salt, 0u);
  std::uint8_t saltBytes[4];
  putLe32(saltBytes, salt);
  std::uint8_t hash[8];
  HashBytes64(hash, saltBytes, sizeof saltBytes);
  for (int i = 0; i < 16; ++i) {
    // Both halves use the same 8 hash bytes: key byte 9 takes hash[1], as 9 & 7 is 1.
    EXPECT_EQ(key[i], typed[i] ^ hash[i & 7]) << i;
  }
  // Same server and same key as before; the flag alone turns a salted key into a withheld one.
  std::memcpy(key, typed, sizeof key);
  EXPECT_EQ(ScramblePasswordKey(key, local, true), kKeyWithheld);
  EXPECT_EQ(std::count(key, key + sizeof key, 0), 16);
  local->release();
}

}  // namespace
}  // namespace norvane
