#include "Engine/service/shared/EncryptionMessages.h"

#include <cstring>

#include "Engine/service/shared/Message.h"
#include "Engine/service/shared/MessageNames.h"

namespace norvane::wire {

std::vector<uint8_t> BuildStartEncryptionCommand(uint32_t conversation, uint32_t dataFile) {
  return MessageWriter::command(C_START_ENCRYPTION, conversation).u32(dataFile).finish();
}

std::optional<uint32_t> ParseStartEncryptionCommand(const std::vector<uint8_t>& message) {
  const std::optional<MessageReader> reader = readerOfMessage(message, C_START_ENCRYPTION);
  if (!reader) return std::nullopt;
  return reader->u32(18);
}

std::vector<uint8_t> BuildStartEncryptionReply(uint32_t conversation, uint8_t flags) {
  return MessageWriter::reply(S_START_ENCRYPTION, conversation).u8(flags).finish();
}

std::optional<uint8_t> ParseStartEncryptionReply(const std::vector<uint8_t>& message) {
  const std::optional<MessageReader> reader = readerOfMessage(message, S_START_ENCRYPTION);
  if (!reader) return std::nullopt;
  return reader->u8(14);
}

std::vector<uint8_t> BuildPwdResponseCommand(uint32_t conversation, const std::array<uint8_t, kKeyProofBytes>& answer) {
  return MessageWriter::command(C_PWD_RESPONSE, conversation).u32(0).bytes(answer.data(), answer.size()).finish();
}

std::optional<std::array<uint8_t, kKeyProofBytes>> ParsePwdResponseCommand(const std::vector<uint8_t>& message) {
  const std::optional<MessageReader> reader = readerOfMessage(message, C_PWD_RESPONSE);
  if (!reader || !reader->has(kPwdResponseAnswerOffset, kKeyProofBytes)) return std::nullopt;
  std::array<uint8_t, kKeyProofBytes> answer;
  std::memcpy(answer.data(), reader->data() + kPwdResponseAnswerOffset, answer.size());
  return answer;
}

}  // namespace norvane::wire
