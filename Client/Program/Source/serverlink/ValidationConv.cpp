/*
 * Moves one conversation through its opening and its term checks, with kFlagOpening deciding which
 * replies count. start() sends the opening command, and S_VALIDATION_OPEN clears the flag. Until
 * then term answers and flushes are dropped, so sendTerms() is of use only once opening() is
 * false. Each check sets the status pending, and its reply or an S_FAIL ends that wait. The
 * answers themselves pass through to answers_ and are not kept here.
 */
#include "Client/Program/Source/serverlink/ValidationConv.h"

#include <optional>

#include "Client/Program/Source/serverlink/RequestSupport.h"
#include "Engine/service/shared/FieldTermMessages.h"
#include "Engine/service/shared/MessageNames.h"

namespace norvane {
namespace {

// S_VALIDATION_FLUSH: the flag word after the reply header.
constexpr std::size_t kFlushFlagsOffset = 14;

}  // namespace

ValidationConv::ValidationConv(IRServer* server, ValidationAnswers* answers)
    : IRConv(server, "ValidationConv"), answers_(answers) {
  setFlags(kFlagOpening);
}

Status ValidationConv::start(ValidationConv** out, IRConv* dataFile, IRConv* formatFile,
                             std::uint16_t field, ValidationAnswers* answers) {
  *out = nullptr;
  // The database's conversation picks the server. formatFile must live on the same one, because
  // only its id travels in the message.
  IRServer* server = dataFile != nullptr ? dataFile->server() : nullptr;
  if (server == nullptr || formatFile == nullptr) return kStatusOutOfMemory;
  auto* conversation = new ValidationConv(server, answers);
  if (conversation == nullptr) return kStatusOutOfMemory;
  wire::ValidationOpenCommand open;
  open.conversation = conversation->convId();
  open.dataFile = dataFile->convId();
  open.formatFile = formatFile->convId();
  open.field = field;
  const std::vector<std::uint8_t> built = wire::BuildValidationOpenCommand(open);
  return HandOut(conversation, out, SendPending(conversation, wire::C_VALIDATION_OPEN, built));
}

std::vector<std::uint8_t> ValidationConv::buildTerms(std::uint32_t conversation,
                                                     std::uint32_t requestValue,
                                                     std::uint32_t count, const std::uint8_t* terms,
                                                     std::size_t length) {
  // Conversation id at 14, two zero words at 18 and 22, request value at 26, count at 30, keys
  // from 34. Nine bytes of keys give a message of 34 + 9 + 1 = 44 bytes.
  wire::MessageWriter w = wire::MessageWriter::command(wire::C_VALIDATE_TERMS, conversation);
  w.u32(0).u32(0).u32(requestValue).u32(count);
  if (length != 0) w.bytes(terms, length);
  // This zero comes on top of each key's own terminator, and is written even when there are no
  // keys.
  return w.u8(0).finish();
}

Status ValidationConv::sendTerms(std::uint32_t requestValue, std::uint32_t count,
                                 const std::uint8_t* terms, std::size_t length) {
  const std::vector<std::uint8_t> built = buildTerms(convId(), requestValue, count, terms, length);
  return SendPending(this, wire::C_VALIDATE_TERMS, built) ? kStatusOk : kStatusNotQueued;
}

void ValidationConv::onMessage(std::uint16_t code, const wire::MessageReader& message) {
  switch (code) {
    case wire::S_VALIDATION_OPEN:
      // A repeated opening reply is ignored, so it cannot mark a waiting check as done.
      if (!opening()) break;
      clearFlags(kFlagOpening);
      setStatus(kStateDone);
      break;
    case wire::S_FAIL:
      // After the opening a failure answers the check that waits, if any;
      // the answers cached before it stay.
      if (opening() || StatusState(status()) == kStatePending) setStatus(StatusOfFail(message));
      break;
    case wire::S_VALIDATE_TERMS: {
      if (opening()) break;
      const std::optional<std::uint32_t> count = message.u32(wire::kValidateReplyCountOffset);
      if (!count) {
        failNotUnderstood();
        return;
      }
      // bits points into the received message itself, so storeAnswers() has to take what it needs
      // during the call. A reply that ends at its count leaves bits null and length 0, and
      // present() then answers false without reading.
      ValidationAnswerBits answers;
      answers.count = *count;
      if (message.size() > wire::kValidateReplyBitsOffset) {
        answers.bits = message.data() + wire::kValidateReplyBitsOffset;
        answers.length = message.size() - wire::kValidateReplyBitsOffset;
      }
      // After detach() the answers are dropped, but the status still becomes done so that the
      // check does not stay pending.
      if (answers_ != nullptr) answers_->storeAnswers(answers);
      setStatus(kStateDone);
      break;
    }
    case wire::S_VALIDATION_FLUSH: {
      if (opening()) break;
      const std::optional<std::uint32_t> flags = message.u32(kFlushFlagsOffset);
      // The status is left alone: a flush may arrive while a check is outstanding and does not
      // answer it.
      if (flags && answers_ != nullptr) answers_->flushAnswers(*flags);
      break;
    }
    default:
      break;
  }
}

}  // namespace norvane
