/*
 * Builds and parses the change notice and its acknowledgement, which carry the same two 32-bit
 * words behind different headers. Both parsers go through WordsAt and differ only in the message
 * number and the offset of the words.
 */
#include "Engine/service/shared/ChangedMessages.h"

#include "Engine/service/shared/Message.h"
#include "Engine/service/shared/MessageNames.h"

namespace norvane::wire {
namespace {

// Takes the reader as an optional, so callers can pass on a refused message unchecked. Both words
// must be inside the message: one that ends after the first gives nothing, not half a pair.
std::optional<ChangeWords> WordsAt(const std::optional<MessageReader>& reader, size_t offset) {
  if (!reader) return std::nullopt;
  const std::optional<uint32_t> first = reader->u32(offset);
  const std::optional<uint32_t> second = reader->u32(offset + 4);
  if (!first || !second) return std::nullopt;
  return ChangeWords{*first, *second};
}

}  // namespace

std::vector<uint8_t> BuildChangedNotice(uint32_t conversation, ChangeWords words) {
  return MessageWriter::reply(S_CHANGED, conversation).u32(words.first).u32(words.second).finish();
}

std::optional<ChangeWords> ParseChangedNotice(const uint8_t* message, size_t size) {
  return WordsAt(readerOfMessage(message, size, S_CHANGED), kChangedWordsOffset);
}

std::optional<ChangeWords> ParseChangedNotice(const std::vector<uint8_t>& message) {
  return ParseChangedNotice(message.data(), message.size());
}

std::vector<uint8_t> BuildChangedAck(uint32_t conversation, ChangeWords words) {
  return MessageWriter::command(C_CHANGED_ACK, conversation)
      .u32(words.first)
      .u32(words.second)
      .finish();
}

std::optional<ChangeWords> ParseChangedAck(const std::vector<uint8_t>& message) {
  return WordsAt(readerOfMessage(message, C_CHANGED_ACK), kChangedAckWordsOffset);
}

}  // namespace norvane::wire
