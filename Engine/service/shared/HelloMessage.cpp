#include "Engine/service/shared/HelloMessage.h"

#include "Engine/service/shared/Message.h"
#include "Engine/service/shared/MessageNames.h"

namespace norvane::wire {

std::vector<uint8_t> BuildHelloCommand(uint16_t clientId, uint32_t helloNumber, std::string_view name,
                                       uint32_t version, uint32_t options) {
  return MessageWriter::command(C_HALLO, helloNumber)
      .u16(static_cast<uint16_t>(kHelloNameOffset))
      .u16(static_cast<uint16_t>(name.size()))
      .cString(name)
      .u32(version)
      .u32(options)
      .finish(clientId);
}

std::optional<HelloReply> ParseHelloReply(const std::vector<uint8_t>& message) {
  const std::optional<MessageHead> head = parseHead(message.data(), message.size());
  if (!head || head->number != S_HALLO || head->totalLength > message.size()) return std::nullopt;
  const MessageReader reader(message.data(), head->totalLength);
  HelloReply reply;
  const std::optional<uint32_t> hello = reader.u32(kReplyConversationOffset);
  const std::optional<uint32_t> length = reader.u32(kReplyHeaderSize);
  if (!hello || !length || !reader.has(18, uint64_t{*length} + 1)) return std::nullopt;
  reply.helloNumber = *hello;
  reply.banner.assign(reinterpret_cast<const char*>(reader.data()) + 18, *length);
  reply.protocolLevel = reader.u32(19 + size_t{*length}).value_or(0);
  reply.options = reader.u32(23 + size_t{*length}).value_or(0);
  return reply;
}

}  // namespace norvane::wire
