/*
 * Runs one encryption request from its command to its final status. The start method keeps the key
 * text and sends the command; after that the server's messages drive the request through
 * onMessage. A challenge goes to answerChallenge, which derives the key sets from the kept text,
 * lets the selector pick one and answers by the password exchange or by sendPlainDigest. The text
 * has to stay in the object because the challenge arrives after start has returned.
 */
#include "Client/Program/Source/serverlink/CryptoConv.h"

#include <cstring>
#include <optional>
#include <vector>

#include "Client/Program/Source/serverlink/DataFileConversation.h"
#include "Client/Program/Source/serverlink/RequestSupport.h"
#include "Client/Program/Source/services/text/SmallHelpers.h"
#include "Engine/service/shared/EncryptionMessages.h"
#include "Engine/service/shared/MessageNames.h"
#include "Engine/service/shared/OpeningMessages.h"
#include "Engine/service/shared/PasswordExchange.h"

namespace norvane {
namespace {

constexpr std::size_t kChallengeSelectorOffset = 14;
constexpr std::size_t kChallengeLengthOffset = 16;
// Bit 1 of the selector asks for the password exchange.
constexpr std::uint16_t kSelectorWantsExchange = 0x2;
constexpr Status kStatusNoSuchKeySet{35};

}  // namespace

RCryptoConv::RCryptoConv(IRServer* server, ROpenDataFile* dataFile, ProgressDisplay* progress)
    : IRConv(server, "RCryptoConv"), dataFile_(dataFile) {
  // The password exchange is given only the owner, so it must know its conversation before the
  // first challenge comes.
  owner_.conversation = this;
  progress_.setDisplay(progress);
}

RCryptoConv::~RCryptoConv() {
  keyText_.wipe();
  key_.reset();
}

Status RCryptoConv::start(ROpenDataFile* dataFile, RCryptoConv** out, std::uint32_t mode,
                          const char* keyText, ProgressDisplay* progress) {
  *out = nullptr;
  IRServer* server = dataFile != nullptr ? dataFile->server() : nullptr;
  if (server == nullptr) return kStatusOutOfMemory;
  auto* request = new RCryptoConv(server, dataFile, progress);
  if (request == nullptr) return kStatusOutOfMemory;
  request->keyText_.assign(keyText);
  if (request->keyText_.status() != 0) {
    // Drops the constructor's reference, which deletes the request; the caller's pointer is still
    // null.
    request->Release();
    return kStatusOutOfMemory;
  }
  // The body names the data-file conversation, as the request itself runs under a number of its
  // own.
  const std::vector<std::uint8_t> built =
      wire::BuildStartEncryptionCommand(0, dataFile->convId(), mode);
  const Status sent = HandOut(request, out, SendPending(request, wire::C_START_ENCRYPTION, built));
  return sent;
}

void RCryptoConv::onMessage(std::uint16_t code, const wire::MessageReader& message) {
  switch (code) {
    case wire::S_PWD_CHALLENGE: {
      const Status result = answerChallenge(message);
      // Only a failure changes the status. After a queued answer the request stays pending until
      // the server accepts or refuses it.
      if (result != kStatusOk) setStatus(FailedStatus(result));
      break;
    }
    case wire::S_SEARCH_PROGRESS:
      progress_.follow(this, message);
      break;
    case wire::S_START_ENCRYPTION: {
      const std::optional<std::uint8_t> state = message.u8(14);
      if (!state) {
        failNotUnderstood();
        return;
      }
      // Stored before the status changes, because setStatus runs the callbacks and one of them may
      // read the new state.
      dataFile_->setEncryptionState(*state);
      setStatus(kStateDone);
      break;
    }
    case wire::S_END:
      // After S_START_ENCRYPTION the status is already 2, so the end of the copy cannot be
      // recognised by the status alone.
      setStatus(kStateDone);
      break;
    case wire::S_FAIL:
      setStatus(StatusOfFail(message));
      break;
    default:
      // S_PWD_CONFIRM among them: the engine checks the answer itself.
      break;
  }
}

Status RCryptoConv::answerChallenge(const wire::MessageReader& challenge) {
  const char* text = keyText_.c_str();
  // Tested before the challenge is read, so a missing key text is reported even when the message
  // is malformed.
  if (text == nullptr || *text == '\0') return kStatusKeyNeeded;
  const std::optional<std::uint16_t> selector = challenge.u16(kChallengeSelectorOffset);
  if (!selector) return kStatusNotUnderstood;
  // Without the exchange bit the selector is the key set's number: 2 is set 0 with the exchange, 3
  // is set 1 with it, and 4 stays 4 and is refused below, before it can be used to pick a set.
  const std::uint16_t set = *selector & ~kSelectorWantsExchange;
  if (set > 1) return kStatusNoSuchKeySet;
  if (!key_.setFromText(text)) return kStatusOutOfMemory;
  key_.setSelector(set);
  const std::uint8_t* check = key_.keySet(set).check;
  if ((*selector & kSelectorWantsExchange) != 0) {
    return AnswerPasswordChallenge(&owner_, challenge, check, DatabaseKey::kCheckBytes);
  }
  return sendPlainDigest(challenge, check);
}

// C_PWD_RESPONSE with SHA-1(check value, the challenge's bytes) as proof
// and a zero value of 20 bytes.
Status RCryptoConv::sendPlainDigest(const wire::MessageReader& challenge,
                                    const std::uint8_t check[20]) {
  const std::optional<std::uint16_t> length = challenge.u16(kChallengeLengthOffset);
  // The length comes from the message itself, so the bytes it promises must be present before they
  // are copied.
  if (!length || !challenge.has(wire::kPwdChallengeBytesOffset, *length)) {
    return kStatusNotUnderstood;
  }
  // The check value goes first and the challenge after it; the server hashes in the same order or
  // the proofs differ. A challenge of 4 bytes makes an input of 24.
  std::vector<std::uint8_t> input(check, check + DatabaseKey::kCheckBytes);
  input.insert(input.end(), challenge.data() + wire::kPwdChallengeBytesOffset,
               challenge.data() + wire::kPwdChallengeBytesOffset + *length);
  wire::PwdResponseCommand answer;
  Sha1Digest(answer.proof.data(), input.data(), input.size());
  answer.value.assign(DatabaseKey::kCheckBytes, 0);
  std::memset(input.data(), 0, input.size());
  const std::optional<std::vector<std::uint8_t>> built = wire::BuildPwdResponseCommand(answer);
  answer.proof.fill(0);
  if (!built) return kStatusOutOfMemory;
  return SendOn(this, wire::C_PWD_RESPONSE, *built);
}

}  // namespace norvane
