/*
 * Builds and reads S_FAIL. The vector form of ParseFailReply and FailCodeOr both end in the
 * pointer form, so its length checks hold for them too.
 */
#include "Engine/service/shared/ConversationReplies.h"

#include "Engine/service/shared/Message.h"
#include "Engine/service/shared/MessageNames.h"

namespace norvane::wire {

std::vector<uint8_t> BuildFailReply(const FailReply& reply) {
  return MessageWriter::reply(S_FAIL, reply.conversation)
      .u32(static_cast<uint32_t>(reply.code))
      .u16(reply.detail)
      .finish();
}

std::optional<FailReply> ParseFailReply(const uint8_t* message, size_t size) {
  const std::optional<MessageReader> reader = readerOfMessage(message, size, S_FAIL);
  if (!reader) return std::nullopt;
  const std::optional<uint32_t> code = reader->u32(kFailCodeOffset);
  if (!code) return std::nullopt;
  // The conversation lies before the code, so once the code was read this dereference has a value.
  // A message of 18 or 19 bytes has the code but no whole detail.
  return FailReply{*reader->u32(kReplyConversationOffset), static_cast<int32_t>(*code),
                   reader->u16(kFailDetailOffset).value_or(0)};
}

std::optional<FailReply> ParseFailReply(const std::vector<uint8_t>& message) {
  return ParseFailReply(message.data(), message.size());
}

int32_t FailCodeOr(const std::vector<uint8_t>& message, int32_t otherwise) {
  const std::optional<FailReply> fail = ParseFailReply(message);
  return fail ? fail->code : otherwise;
}

}  // namespace norvane::wire
