/*
 * Builds and reads the messages that step through index terms and that ask which of a list of
 * terms are present. Each parser checks the message number and the length of the fixed part before
 * it dereferences any field, and returns nothing if either fails. The answer to a validation is
 * made in two steps: BuildValidateTermsReply lays out one clear bit per term, then SetTermPresent
 * sets bits in the finished bytes, which ParseValidateTermsReply turns into a vector of bools.
 */
#include "Engine/service/shared/FieldTermMessages.h"

#include "Engine/service/shared/Message.h"
#include "Engine/service/shared/MessageNames.h"

namespace norvane::wire {

std::vector<uint8_t> BuildIndexFindNextCommand(const IndexFindNextCommand& c) {
  // Whether the text is UTF-8 travels in the message head's flags, not in the body.
  MessageWriter w =
      MessageWriter::command(C_INDEX_FINDNEXT, c.conversation, c.utf8 ? kFlagUtf8 : 0);
  return w.u32(c.dataFile)
      .u32(c.formatFile)
      .u32(c.options)
      .u16(c.field)
      .u8(0)
      .cString(c.text)
      .finish();
}

std::optional<IndexFindNextCommand> ParseIndexFindNextCommand(const uint8_t* message, size_t size) {
  const std::optional<MessageReader> reader = readerOfMessage(message, size, C_INDEX_FINDNEXT);
  // The length check covers the fixed fields, so the dereferences below cannot meet an empty
  // optional.
  if (!reader || !reader->has(0, kFindNextMinLength)) return std::nullopt;
  const std::optional<std::string_view> text = reader->cString(kFindNextTextOffset);
  if (!text) return std::nullopt;
  IndexFindNextCommand c;
  c.conversation = *reader->u32(kCommandConversationOffset);
  c.dataFile = *reader->u32(kFindNextDataFileOffset);
  c.formatFile = *reader->u32(kFindNextFormatFileOffset);
  c.options = *reader->u32(kFindNextOptionsOffset);
  c.field = *reader->u16(kFindNextFieldOffset);
  // Only the UTF-8 bit is looked at; other flags do not affect the result.
  c.utf8 = (*reader->u16(kFlagsOffset) & kFlagUtf8) != 0;
  c.text.assign(text->data(), text->size());
  return c;
}

std::vector<uint8_t> BuildIndexFindNextReply(const IndexFindNextReply& r) {
  // The limit counts bytes, not characters; a shorter text goes out whole. The reply is marked
  // UTF-8 whatever the command's flag was.
  const std::string text = r.text.substr(0, kFindNextReplyTextLimit);
  return MessageWriter::reply(S_INDEX_FINDNEXT, r.conversation, kFlagUtf8)
      .u8(r.numberTerm ? 1 : 0)
      .cString(text)
      .finish();
}

std::optional<IndexFindNextReply> ParseIndexFindNextReply(const std::vector<uint8_t>& message) {
  const std::optional<MessageReader> reader = readerOfMessage(message, S_INDEX_FINDNEXT);
  // 16 bytes are the 14 of the head, the number-term byte and the terminator of an empty text, the
  // shortest reply there can be.
  if (!reader || !reader->has(0, 16)) return std::nullopt;
  const std::optional<std::string_view> text = reader->cString(15);
  if (!text) return std::nullopt;
  IndexFindNextReply r;
  r.conversation = *reader->u32(kReplyConversationOffset);
  r.numberTerm = *reader->u8(14) != 0;
  r.text.assign(text->data(), text->size());
  return r;
}

std::vector<uint8_t> BuildValidationOpenCommand(const ValidationOpenCommand& c) {
  return MessageWriter::command(C_VALIDATION_OPEN, c.conversation)
      .u32(0)
      .u32(c.dataFile)
      .u32(c.formatFile)
      .u16(c.field)
      .finish();
}

std::optional<ValidationOpenCommand> ParseValidationOpenCommand(const uint8_t* message,
                                                                size_t size) {
  const std::optional<MessageReader> reader = readerOfMessage(message, size, C_VALIDATION_OPEN);
  if (!reader || !reader->has(0, kValidationOpenLength)) return std::nullopt;
  ValidationOpenCommand c;
  c.conversation = *reader->u32(kCommandConversationOffset);
  c.dataFile = *reader->u32(kValidationOpenDataFileOffset);
  c.formatFile = *reader->u32(kValidationOpenFormatFileOffset);
  c.field = *reader->u16(kValidationOpenFieldOffset);
  return c;
}

std::vector<uint8_t> BuildValidationOpenReply(uint32_t conversation) {
  return MessageWriter::reply(S_VALIDATION_OPEN, conversation).finish();
}

std::vector<uint8_t> BuildValidateTermsCommand(const ValidateTermsCommand& c) {
  MessageWriter w = MessageWriter::command(C_VALIDATE_TERMS, c.conversation);
  // The signed leaveOut travels as its 32-bit pattern, -1 as 0xFFFFFFFF, and the parser casts it
  // back. The count is written as the caller gave it, not taken from terms.size(), so the caller
  // has to keep the two equal.
  w.u32(0).u32(0).u32(static_cast<uint32_t>(c.leaveOut)).u32(c.count);
  for (const std::string& term : c.terms) w.cString(term);
  return w.finish();
}

std::optional<ValidateTermsCommand> ParseValidateTermsCommand(const uint8_t* message, size_t size) {
  const std::optional<MessageReader> reader = readerOfMessage(message, size, C_VALIDATE_TERMS);
  if (!reader || !reader->has(0, kValidateTermsOffset)) return std::nullopt;
  ValidateTermsCommand c;
  c.conversation = *reader->u32(kCommandConversationOffset);
  c.leaveOut = static_cast<int32_t>(*reader->u32(kValidateRecordOffset));
  c.count = *reader->u32(kValidateCountOffset);
  // A term takes at least its terminator byte, so a count above the bytes that remain cannot be
  // true and is refused before the loop. The length check above keeps this subtraction from
  // wrapping.
  if (c.count > reader->size() - kValidateTermsOffset) return std::nullopt;
  size_t offset = kValidateTermsOffset;
  for (uint32_t i = 0; i < c.count; ++i) {
    // A term without its terminator inside the message ends the reading.
    const std::optional<std::string_view> term = reader->cString(offset);
    if (!term) break;
    c.terms.emplace_back(term->data(), term->size());
    // The extra 1 steps over the terminator, so even an empty term moves the offset on.
    offset += term->size() + 1;
  }
  // The count stays as it was sent even if the loop ended early, so terms can hold fewer entries
  // than count says.
  return c;
}

std::vector<uint8_t> BuildValidateTermsReply(uint32_t conversation, uint32_t count) {
  MessageWriter w = MessageWriter::reply(S_VALIDATE_TERMS, conversation);
  w.u32(0).u32(count);
  // Rounds up to whole bytes: 8 terms need 1 byte, 9 need 2, none need 0. Widening to size_t first
  // keeps the addition from wrapping at 32 bits where size_t is larger.
  const std::vector<uint8_t> bits((size_t{count} + 7) / 8, 0);
  if (!bits.empty()) w.bytes(bits.data(), bits.size());
  return w.finish();
}

// Lowest bit first: term 10 is bit 2 of the second byte, mask 4. The OR leaves terms already
// marked as they are, and a term whose byte lies past the reply's end changes nothing.
void SetTermPresent(std::vector<uint8_t>* reply, uint32_t term) {
  const size_t at = kValidateReplyBitsOffset + term / 8;
  if (at < reply->size()) (*reply)[at] = static_cast<uint8_t>((*reply)[at] | (1u << (term % 8)));
}

std::optional<std::vector<bool>> ParseValidateTermsReply(const std::vector<uint8_t>& message) {
  const std::optional<MessageReader> reader = readerOfMessage(message, S_VALIDATE_TERMS);
  if (!reader || !reader->has(0, kValidateReplyBitsOffset)) return std::nullopt;
  const uint32_t count = *reader->u32(kValidateReplyCountOffset);
  // With this check the vector is no larger than the bits the message really carries, and each u8
  // read in the loop finds its byte.
  if (!reader->has(kValidateReplyBitsOffset, (size_t{count} + 7) / 8)) return std::nullopt;
  std::vector<bool> present(count);
  for (uint32_t i = 0; i < count; ++i) {
    // The bit order must stay the same as in SetTermPresent.
    present[i] = (*reader->u8(kValidateReplyBitsOffset + i / 8) & (1u << (i % 8))) != 0;
  }
  return present;
}

// Uses the reply form, whose body starts at 14, so the parser needs 14 + 4 = 18 bytes.
std::vector<uint8_t> BuildValidationFlush(uint32_t conversation, uint32_t flags) {
  return MessageWriter::reply(S_VALIDATION_FLUSH, conversation).u32(flags).finish();
}

std::optional<uint32_t> ParseValidationFlush(const std::vector<uint8_t>& message) {
  const std::optional<MessageReader> reader = readerOfMessage(message, S_VALIDATION_FLUSH);
  if (!reader || !reader->has(0, 18)) return std::nullopt;
  return *reader->u32(14);
}

}  // namespace norvane::wire
