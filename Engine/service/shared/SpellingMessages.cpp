/*
 * Builds and reads the spelling conversation's messages: the request for a word list, the list,
 * the answer to an edit request, blocks of words and the change notice. Each parser first goes
 * through readerOfMessage with the number it expects and reads fields only from the reader that
 * gives back. Failure differs between them: the request parser falls back to zeros, while the
 * others return nothing.
 */
#include "Engine/service/shared/SpellingMessages.h"

#include "Engine/service/shared/ChangedMessages.h"
#include "Engine/service/shared/Message.h"
#include "Engine/service/shared/MessageNames.h"

namespace norvane::wire {

std::vector<uint8_t> BuildSpellingGetCommand(const SpellingGetCommand& command) {
  return MessageWriter::command(C_SPELLING_GET, command.conversation)
      .u32(command.formatFile)
      .u32(command.language)
      .finish();
}

SpellingGetCommand ParseSpellingGetCommand(const std::vector<uint8_t>& message) {
  // A message that readerOfMessage turns down is replaced by an empty reader, so all three fields
  // come out as 0; the caller can't tell this from a request that holds zeros.
  const MessageReader reader =
      readerOfMessage(message, C_SPELLING_GET).value_or(MessageReader(nullptr, 0));
  return SpellingGetCommand{reader.u32(kCommandConversationOffset).value_or(0),
                            reader.u32(18).value_or(0), reader.u32(22).value_or(0)};
}

std::vector<uint8_t> BuildSpellingListReply(uint32_t conversation, std::string_view words,
                                            std::string_view pending) {
  const uint8_t tail[6] = {};
  // The length counts both texts and the newline between them, but not the 6 closing zero bytes.
  // Words "ab" and pending "c" give length 4, text "ab\nc" and 32 bytes in all. The newline is
  // written even when both texts are empty, so the length is at least 1.
  return MessageWriter::reply(S_SPELLING_GET, conversation)
      .u32(0)
      .u32(static_cast<uint32_t>(words.size() + 1 + pending.size()))
      .bytes(words.data(), words.size())
      .u8('\n')
      .bytes(pending.data(), pending.size())
      .bytes(tail, sizeof tail)
      .finish();
}

std::optional<std::string> ParseSpellingListReply(const std::vector<uint8_t>& message) {
  const std::optional<MessageReader> reader = readerOfMessage(message, S_SPELLING_GET);
  if (!reader) return std::nullopt;
  const std::optional<uint32_t> n = reader->u32(18);
  if (!n || !reader->has(22, *n)) return std::nullopt;
  // Returns the words and the pending words as one text, still joined by the newline; the closing
  // zero bytes lie past n and are left out.
  return std::string(reinterpret_cast<const char*>(reader->data()) + 22, *n);
}

std::vector<uint8_t> BuildSpellingEditStartReply(uint32_t conversation, uint32_t status) {
  return MessageWriter::reply(S_SPELLING_EDIT_START, conversation).u32(status).u16(0).finish();
}

std::optional<uint32_t> ParseSpellingEditStartReply(const std::vector<uint8_t>& message) {
  const std::optional<MessageReader> reader = readerOfMessage(message, S_SPELLING_EDIT_START);
  if (!reader) return std::nullopt;
  return reader->u32(kReplyHeaderSize);
}

// The block limit is not checked here: words longer than kSpellingBlockLimit still make a message,
// but ParseSpellingBlockCommand returns nothing for it.
std::vector<uint8_t> BuildSpellingBlockCommand(uint16_t number,
                                               const SpellingBlockCommand& command) {
  return MessageWriter::command(number, command.conversation)
      .u32(command.options)
      .u32(static_cast<uint32_t>(command.words.size()))
      .bytes(command.words.data(), command.words.size())
      .finish();
}

std::optional<SpellingBlockCommand> ParseSpellingBlockCommand(const std::vector<uint8_t>& message,
                                                              uint16_t number) {
  const std::optional<MessageReader> reader = readerOfMessage(message, number);
  if (!reader) return std::nullopt;
  const std::optional<uint32_t> options = reader->u32(18);
  const std::optional<uint32_t> n = reader->u32(22);
  // The length is signed on the wire, so 0xFFFFFFFF counts as -1 and is turned down. A block of
  // exactly kSpellingBlockLimit bytes still passes, provided the message holds them all.
  if (!options || !n || static_cast<int32_t>(*n) < 0 || *n > kSpellingBlockLimit ||
      !reader->has(kSpellingBlockOffset, *n)) {
    return std::nullopt;
  }
  SpellingBlockCommand out;
  out.conversation = reader->u32(kCommandConversationOffset).value_or(0);
  out.options = *options;
  out.words.assign(reinterpret_cast<const char*>(reader->data()) + kSpellingBlockOffset, *n);
  return out;
}

std::vector<uint8_t> BuildSpellingChangedNotice(uint32_t conversation) {
  return BuildChangedNotice(conversation, {});
}

}  // namespace norvane::wire
