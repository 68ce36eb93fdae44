/*
 * Writes and reads the fixed-length goodbye; the vector builder goes through the buffer writer, so
 * both forms carry the same bytes.
 */
#include "Engine/service/shared/GoodbyeMessage.h"

#include <cstring>

#include "Engine/service/shared/Message.h"
#include "Engine/service/shared/MessageNames.h"
#include "Engine/storage/shared/ByteOrder.h"

namespace norvane::wire {

void WriteGoodbyeReply(uint8_t* out, uint32_t helloNumber, uint32_t reason) {
  // Clearing first leaves the client id and the flags, which are not written below, at 0 whatever
  // the buffer held. The caller must provide kGoodbyeLength bytes.
  std::memset(out, 0, kGoodbyeLength);
  putLe32(out + kTotalLengthOffset, static_cast<uint32_t>(kGoodbyeLength));
  putLe16(out + kNumberOffset, S_GOODBYE);
  putLe32(out + kReplyConversationOffset, helloNumber);
  putLe32(out + kGoodbyeReasonOffset, reason);
}

std::vector<uint8_t> BuildGoodbyeReply(uint32_t helloNumber, uint32_t reason) {
  std::vector<uint8_t> message(kGoodbyeLength);
  WriteGoodbyeReply(message.data(), helloNumber, reason);
  return message;
}

std::optional<uint32_t> ParseGoodbyeReply(const uint8_t* message, size_t size) {
  const std::optional<MessageReader> reader = readerOfMessage(message, size, S_GOODBYE);
  if (!reader) return std::nullopt;
  // The reason fills bytes 14 to 17, so a message of 17 bytes gives nothing.
  return reader->u32(kGoodbyeReasonOffset);
}

std::optional<uint32_t> ParseGoodbyeReply(const std::vector<uint8_t>& message) {
  return ParseGoodbyeReply(message.data(), message.size());
}

}  // namespace norvane::wire
