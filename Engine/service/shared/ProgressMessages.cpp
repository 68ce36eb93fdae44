/*
 * Builds and parses the two progress replies, one general and one for searches. Both carry fixed
 * numbers, then a text length and the text without a zero byte. They differ on a text that does
 * not fit: the general parser refuses the message, while the search parser shortens the text.
 */
#include "Engine/service/shared/ProgressMessages.h"

#include <algorithm>

#include "Engine/service/shared/Message.h"
#include "Engine/service/shared/MessageNames.h"

namespace norvane::wire {

std::vector<uint8_t> BuildProgressReply(const ProgressReply& reply) {
  return MessageWriter::reply(S_PROGRESS, reply.conversation)
      .u32(reply.sequence)
      .u32(reply.value)
      .u32(static_cast<uint32_t>(reply.text.size()))
      .bytes(reply.text.data(), reply.text.size())
      .finish();
}

std::optional<ProgressReply> ParseProgressReply(const uint8_t* message, size_t size) {
  const std::optional<MessageReader> reader = readerOfMessage(message, size, S_PROGRESS);
  if (!reader) return std::nullopt;
  const std::optional<uint32_t> length = reader->u32(kProgressTextLengthOffset);
  // The length is the last fixed field, so once it could be read, the fields before it can be
  // dereferenced too. Bytes behind the text are ignored.
  if (!length || !reader->has(kProgressTextOffset, *length)) return std::nullopt;
  ProgressReply out;
  out.conversation = *reader->u32(kReplyConversationOffset);
  out.sequence = *reader->u32(kProgressSequenceOffset);
  out.value = *reader->u32(kProgressValueOffset);
  out.text.assign(reinterpret_cast<const char*>(reader->data() + kProgressTextOffset), *length);
  return out;
}

std::vector<uint8_t> BuildSearchProgressReply(const SearchProgressReply& reply) {
  return MessageWriter::reply(S_SEARCH_PROGRESS, reply.conversation)
      .u32(reply.sequence)
      .u32(reply.value)
      .u32(reply.total)
      .u16(reply.field)
      .u16(static_cast<uint16_t>(reply.text.size()))
      .bytes(reply.text.data(), reply.text.size())
      .finish();
}

std::optional<SearchProgressReply> ParseSearchProgressReply(const uint8_t* message, size_t size) {
  const std::optional<MessageReader> reader = readerOfMessage(message, size, S_SEARCH_PROGRESS);
  // Covers all fixed fields at once and also keeps the subtraction below from wrapping under zero.
  if (!reader || !reader->has(0, kSearchProgressTextOffset)) return std::nullopt;
  SearchProgressReply out;
  out.conversation = *reader->u32(kReplyConversationOffset);
  out.sequence = *reader->u32(kProgressSequenceOffset);
  out.value = *reader->u32(kSearchProgressValueOffset);
  out.total = *reader->u32(kSearchProgressTotalOffset);
  out.field = *reader->u16(kSearchProgressFieldOffset);
  // Takes the smaller of the stated length and the bytes left: a length of 10 with 4 bytes
  // remaining gives a text of 4 bytes.
  const size_t length = std::min<size_t>(*reader->u16(kSearchProgressTextLengthOffset),
                                         reader->size() - kSearchProgressTextOffset);
  out.text.assign(reinterpret_cast<const char*>(reader->data() + kSearchProgressTextOffset),
                  length);
  return out;
}

}  // namespace norvane::wire
