/*
 * Builds and parses the bitmap and status messages as byte vectors. Each builder appends its
 * fields in wire order through MessageWriter. Each parser first gets a reader that accepts the
 * message number and bounds the message, then checks or reads the fixed fields, and takes a packed
 * body through bodyAt. A parser gives nothing when a required part is missing, and its results
 * hold copies, so the message may be freed afterwards.
 */
#include "Engine/service/shared/BitmapMessages.h"

#include "Engine/service/shared/Message.h"
#include "Engine/service/shared/MessageNames.h"
#include "Engine/storage/shared/BitmapWireForm.h"

namespace norvane::wire {
namespace {

// The message as far as its own total length reaches, or nothing when it
// is not one of the numbers or claims more bytes than it has.
std::optional<MessageReader> readerFor(const std::vector<uint8_t>& message, uint16_t number,
                                       uint16_t other) {
  // A message with a single valid number is parsed by passing that number twice.
  std::optional<MessageReader> reader = readerOfMessage(message, number);
  return reader ? reader : readerOfMessage(message, other);
}

// The body behind the 32-bit length at lengthOffset, checked by the bitmap
// reader's rule.
std::optional<std::vector<uint8_t>> bodyAt(const MessageReader& reader, size_t lengthOffset) {
  const uint8_t* body = nullptr;
  uint32_t length = 0;
  if (LocateBitmapBody(reader.data(), reader.size(), lengthOffset, &body, &length) != kStatusOk)
    return std::nullopt;
  return std::vector<uint8_t>(body, body + length);
}

}  // namespace

std::vector<uint8_t> BuildBitmapBasesetCommand(uint32_t conversation,
                                               uint32_t dataFileConversation) {
  return MessageWriter::command(C_BITMAP_BASESET, conversation).u32(dataFileConversation).finish();
}

std::optional<uint32_t> ParseBitmapBasesetCommand(const std::vector<uint8_t>& message) {
  const std::optional<MessageReader> reader =
      readerFor(message, C_BITMAP_BASESET, C_BITMAP_BASESET);
  if (!reader) return std::nullopt;
  // Gives nothing when the message ends before this field, since the reader checks its bounds.
  return reader->u32(kBitmapDataFileOffset);
}

std::vector<uint8_t> BuildBitmapDataCommand(const BitmapDataCommand& command, bool withDataFile) {
  MessageWriter w = MessageWriter::command(C_BITMAP_DATA, command.conversation);
  // The length field is taken from the body itself, so the two agree; the parser relies on it to
  // find the field behind the body.
  w.u32(static_cast<uint32_t>(command.body.size())).bytes(command.body.data(), command.body.size());
  if (withDataFile) w.u32(command.dataFileConversation);
  return w.finish();
}

std::optional<BitmapDataCommand> ParseBitmapDataCommand(const std::vector<uint8_t>& message) {
  const std::optional<MessageReader> reader = readerFor(message, C_BITMAP_DATA, C_BITMAP_DATA);
  // This check is what lets the conversation be dereferenced below without a test of its own.
  if (!reader || !reader->has(kCommandConversationOffset, 4)) return std::nullopt;
  std::optional<std::vector<uint8_t>> body = bodyAt(*reader, kBitmapRequestLengthOffset);
  if (!body) return std::nullopt;
  BitmapDataCommand command;
  command.conversation = *reader->u32(kCommandConversationOffset);
  command.body = std::move(*body);
  // The field's place depends on the body: 8 body bytes put it at 22 + 8 = 30. A message that ends
  // before the field is complete gives 0 instead of failing.
  command.dataFileConversation =
      reader->u32(kBitmapDataBodyOffset + command.body.size()).value_or(0);
  return command;
}

std::vector<uint8_t> BuildBitmapDataReply(uint16_t number, uint32_t conversation,
                                          const std::vector<uint8_t>& body) {
  return BuildBitmapDataReply(number, conversation, body.data(), body.size());
}

std::vector<uint8_t> BuildBitmapDataReply(uint16_t number, uint32_t conversation,
                                          const uint8_t* body, size_t bodyLength) {
  return MessageWriter::reply(number, conversation)
      .u32(static_cast<uint32_t>(bodyLength))
      .bytes(body, bodyLength)
      .finish();
}

std::optional<BitmapDataReply> ParseBitmapDataReply(const std::vector<uint8_t>& message) {
  const std::optional<MessageReader> reader =
      readerFor(message, S_BITMAP_DATA, S_FINAL_BITMAP_DATA);
  // The number needs no check of its own, because readerFor accepted the message by it.
  if (!reader || !reader->has(kReplyConversationOffset, 4)) return std::nullopt;
  std::optional<std::vector<uint8_t>> body = bodyAt(*reader, kBitmapReplyLengthOffset);
  if (!body) return std::nullopt;
  return BitmapDataReply{*reader->u16(kNumberOffset), *reader->u32(kReplyConversationOffset),
                         std::move(*body)};
}

std::vector<uint8_t> BuildStatusReply(uint32_t conversation, uint32_t status) {
  return MessageWriter::reply(S_STATUS, conversation).u32(status).finish();
}

std::optional<StatusReply> ParseStatusReply(const std::vector<uint8_t>& message) {
  const std::optional<MessageReader> reader = readerFor(message, S_STATUS, S_STATUS);
  // The status takes bytes 14 to 17, so having it means the conversation at 10 is there too.
  if (!reader || !reader->has(14, 4)) return std::nullopt;
  return StatusReply{*reader->u32(kReplyConversationOffset), *reader->u32(14)};
}

}  // namespace norvane::wire
