/*
 * Builds and reads the two opening messages, with a different tolerance for each. The command
 * reader cannot report failure: it starts from zeros and fills in what the message holds. The
 * reply reader gives nothing unless the number, the stated length and the banner fit, and only
 * then lets the level and options be absent.
 */
#include "Engine/service/shared/HelloMessage.h"

#include "Engine/service/shared/Message.h"
#include "Engine/service/shared/MessageNames.h"

namespace norvane::wire {

std::vector<uint8_t> BuildHelloCommand(uint16_t clientId, uint32_t helloNumber,
                                       std::string_view name, uint32_t version, uint32_t options) {
  return MessageWriter::command(C_HALLO, helloNumber)
      .u16(static_cast<uint16_t>(kHelloNameOffset))
      .u16(static_cast<uint16_t>(name.size()))
      .cString(name)
      .u32(version)
      .u32(options)
      .finish(clientId);
}

HelloCommand ParseHelloCommand(const uint8_t* message, size_t size) {
  HelloCommand hello;
  const std::optional<MessageHead> head = parseHead(message, size);
  if (!head) return hello;
  const size_t total = requestLength(message, size);
  const MessageReader reader(message, total);
  hello.clientId = head->clientId;
  hello.helloNumber = reader.u32(kCommandConversationOffset).value_or(0);
  const uint64_t nameOffset = reader.u16(kHelloNameOffsetField).value_or(0);
  const uint64_t nameLength = reader.u16(kHelloNameLengthField).value_or(0);
  // A name said to start inside the header would make the version and
  // options words overlap the header: they then read as 0.
  if (nameOffset < kHelloNameLengthField + 2) return hello;
  // The closing zero is not required here: a name ending exactly at the message's end is kept,
  // while version and options stay 0.
  if (nameOffset + nameLength <= total) {
    hello.name.assign(reinterpret_cast<const char*>(message + nameOffset), nameLength);
  }
  // The 1 steps over the name's zero byte. With the name at 26 and 4 bytes long, the version is at
  // 31 and the options at 35, so both need 39 bytes.
  const uint64_t versionAt = nameOffset + nameLength + 1;
  if (versionAt + 4 <= total) hello.version = *reader.u32(versionAt);
  if (versionAt + 8 <= total) hello.options = *reader.u32(versionAt + 4);
  return hello;
}

std::vector<uint8_t> BuildHelloReply(const HelloReply& reply, uint16_t clientId) {
  return MessageWriter::reply(S_HALLO, reply.helloNumber)
      .u32(static_cast<uint32_t>(reply.banner.size()))
      .cString(reply.banner)
      .u32(reply.protocolLevel)
      .u32(reply.options)
      .u32(0)
      .finish(clientId);
}

std::optional<HelloReply> ParseHelloReply(const std::vector<uint8_t>& message) {
  const std::optional<MessageHead> head = parseHead(message.data(), message.size());
  if (!head || head->number != S_HALLO || head->totalLength > message.size()) return std::nullopt;
  // The reader ends at the stated length, so bytes behind it in the buffer are not taken for
  // fields.
  const MessageReader reader(message.data(), head->totalLength);
  HelloReply reply;
  const std::optional<uint32_t> hello = reader.u32(kReplyConversationOffset);
  const std::optional<uint32_t> length = reader.u32(kReplyHeaderSize);
  // The sum is made in 64 bits because a length of 0xFFFFFFFF plus the zero byte would wrap to 0
  // in 32 bits and pass.
  if (!hello || !length || !reader.has(18, uint64_t{*length} + 1)) return std::nullopt;
  reply.helloNumber = *hello;
  reply.banner = textAt(reader, 18, *length);
  reply.protocolLevel = reader.u32(19 + size_t{*length}).value_or(0);
  reply.options = reader.u32(23 + size_t{*length}).value_or(0);
  return reply;
}

std::string PlainLinkBanner(const std::string& banner) {
  // Without a line break the search gives npos, and substr then keeps the whole banner.
  return banner.substr(0, banner.find_first_of("\r\n"));
}

}  // namespace norvane::wire
