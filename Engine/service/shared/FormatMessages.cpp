/*
 * Turns requests and replies about formats and format-file settings into message bytes and back. A
 * builder starts a MessageWriter with the message number and conversation, then appends the body
 * fields, so the order of its calls is the wire layout. A parser gets a reader for the expected
 * number, proves that the body fits, and only then dereferences fixed offsets; anything that does
 * not fit gives nothing instead of a partial result. Name lists travel through the counted reply
 * pair, and whole settings sections through the item encoder and decoder. No state is kept between
 * calls.
 */
#include "Engine/service/shared/FormatMessages.h"

#include <cstring>

#include "Engine/service/shared/Message.h"
#include "Engine/service/shared/MessageNames.h"

namespace norvane::wire {
namespace {

// The zero-terminated text at offset, at most limit bytes long.
std::optional<std::string> boundedText(const MessageReader& reader, size_t offset, size_t limit) {
  const std::optional<std::string_view> text = reader.cString(offset);
  // The limit counts the text without its zero byte, so with a limit of 255 a text of 255 bytes
  // passes and one of 256 gives nothing.
  if (!text || text->size() > limit) return std::nullopt;
  return std::string(*text);
}

}  // namespace

std::vector<uint8_t> BuildFormatListCommand(uint32_t replyConversation, uint32_t formatFile,
                                            uint16_t selector) {
  return MessageWriter::command(C_REQFORMATLIST, replyConversation)
      .u32(formatFile)
      .u16(selector)
      .finish();
}

// Hands back the selector as it was read; a value other than 0, 1 or 2 is not refused here.
std::optional<uint16_t> ParseFormatListSelector(const std::vector<uint8_t>& message) {
  const std::optional<MessageReader> reader = readerOfMessage(message, C_REQFORMATLIST);
  if (!reader) return std::nullopt;
  return reader->u16(22);
}

std::vector<uint8_t> BuildNameListReply(uint32_t conversation, const std::vector<uint8_t>& names) {
  return BuildCountedReply(S_LIST, conversation, names.data(), names.size());
}

// Splits the counted bytes at each zero byte. The five bytes "ab", 0, "c", 0 give "ab" and "c" and
// leave start at 5, the size. Without the last zero start stays at 3 while the size is 4, and the
// whole list is refused. No bytes at all give an empty list, and two zero bytes in a row give an
// empty name.
std::optional<std::vector<std::string>> ParseNameListReply(const std::vector<uint8_t>& message) {
  const std::optional<std::vector<uint8_t>> bytes = ParseCountedReply(message, S_LIST);
  if (!bytes) return std::nullopt;
  std::vector<std::string> names;
  size_t start = 0;
  for (size_t i = 0; i < bytes->size(); ++i) {
    if ((*bytes)[i] != 0) continue;
    names.emplace_back(reinterpret_cast<const char*>(bytes->data()) + start, i - start);
    start = i + 1;
  }
  if (start != bytes->size()) return std::nullopt;  // a name without its zero byte
  return names;
}

// The caller picks the message number because opening a format and asking for its description
// share this layout; ParseFormatNameCommand must be given the same number.
std::vector<uint8_t> BuildFormatNameCommand(uint16_t number, uint32_t conversation,
                                            uint32_t formatFile, std::string_view name) {
  return MessageWriter::command(number, conversation)
      .u32(formatFile)
      .u32(static_cast<uint32_t>(name.size()))
      .cString(name)
      .finish();
}

// Finds the end of the name by its zero byte and never looks at the length sent at 22, so a wrong
// length there changes nothing.
std::optional<std::string> ParseFormatNameCommand(const std::vector<uint8_t>& message,
                                                  uint16_t number) {
  const std::optional<MessageReader> reader = readerOfMessage(message, number);
  if (!reader) return std::nullopt;
  return boundedText(*reader, kFormatNameOffset, kFormatNameLimit);
}

// The length is written as 32 bits before the bytes, and no zero byte is added. Text that needs a
// terminator goes through BuildFinalStringReply instead.
std::vector<uint8_t> BuildCountedReply(uint16_t number, uint32_t conversation, const uint8_t* bytes,
                                       size_t n) {
  return MessageWriter::reply(number, conversation)
      .u32(static_cast<uint32_t>(n))
      .bytes(bytes, n)
      .finish();
}

std::optional<std::vector<uint8_t>> ParseCountedReply(const std::vector<uint8_t>& message,
                                                      uint16_t number) {
  const std::optional<MessageReader> reader = readerOfMessage(message, number);
  if (!reader) return std::nullopt;
  const std::optional<uint32_t> n = reader->u32(kReplyHeaderSize);
  // The length has to be read before the bytes it promises can be checked. A length of 5 needs
  // bytes 18 to 22 in the message; bytes beyond those are ignored.
  if (!n || !reader->has(kReplyHeaderSize + 4, *n)) return std::nullopt;
  const uint8_t* start = reader->data() + kReplyHeaderSize + 4;
  return std::vector<uint8_t>(start, start + *n);
}

std::vector<uint8_t> BuildFinalStringReply(uint32_t conversation, std::string_view text) {
  return MessageWriter::reply(S_FINAL_STRING, conversation)
      .u32(static_cast<uint32_t>(text.size()))
      .cString(text)
      .finish();
}

// Differs from ParseCountedReply in that the text must also be followed by its zero byte, which
// the sent length does not include.
std::optional<std::string> ParseFinalStringReply(const std::vector<uint8_t>& message) {
  const std::optional<MessageReader> reader = readerOfMessage(message, S_FINAL_STRING);
  if (!reader) return std::nullopt;
  const std::optional<uint32_t> n = reader->u32(kReplyHeaderSize);
  if (!n || !holdsTerminatedText(*reader, kReplyHeaderSize + 4, *n)) return std::nullopt;
  return textAt(*reader, kReplyHeaderSize + 4, *n);
}

// The two 32-bit zeros bring the body to 10 bytes, which with the 14 of the header makes
// kFormatStatusLength.
std::vector<uint8_t> BuildFormatStatusNotice(uint32_t conversation, uint16_t value) {
  return MessageWriter::reply(S_FORMAT_STATUS, conversation).u16(value).u32(0).u32(0).finish();
}

std::vector<uint8_t> BuildFormatSaveCommand(const FormatSaveCommand& command) {
  MessageWriter w = MessageWriter::command(C_FORMAT_SAVE, command.replyConversation);
  w.u32(command.formatConversation);
  // All five lengths come before the flag word and the first part, so a reader can work out where
  // each part starts. They fill 22 to 41, the flags 42 and 43. The last loop must write the parts
  // in this same order.
  for (const std::vector<uint8_t>& part : command.parts) w.u32(static_cast<uint32_t>(part.size()));
  w.u16(command.flags);
  for (const std::vector<uint8_t>& part : command.parts) w.bytes(part.data(), part.size());
  return w.finish();
}

std::optional<FormatSaveCommand> ParseFormatSaveCommand(const std::vector<uint8_t>& message) {
  const std::optional<MessageReader> reader = readerOfMessage(message, C_FORMAT_SAVE);
  // With at least 44 bytes present, the fixed fields, lengths and flags all lie inside the
  // message, so the reads below can be dereferenced without a check of their own.
  if (!reader || reader->size() < kFormatSavePartsOffset) return std::nullopt;
  FormatSaveCommand out;
  out.replyConversation = *reader->u32(kCommandConversationOffset);
  out.formatConversation = *reader->u32(18);
  out.flags = *reader->u16(42);
  // Five 32-bit lengths can add up to more than 32 bits hold, hence the 64-bit sum. Lengths 10, 0,
  // 3, 0, 0 give an end of 57. The comparison must come before the copying, which does no checks
  // of its own.
  uint64_t end = kFormatSavePartsOffset;
  for (size_t i = 0; i < out.parts.size(); ++i) end += *reader->u32(22 + 4 * i);
  if (end > reader->size()) return std::nullopt;
  // Parts have no separators, so each one starts where the last ended: with lengths 10, 0, 3 the
  // first three start at 44, 54 and 54. A length of 0 leaves that part empty.
  size_t at = kFormatSavePartsOffset;
  for (size_t i = 0; i < out.parts.size(); ++i) {
    const size_t n = *reader->u32(22 + 4 * i);
    out.parts[i].assign(reader->data() + at, reader->data() + at + n);
    at += n;
  }
  return out;
}

std::vector<uint8_t> BuildFormatSaveReply(const FormatSaveReply& reply) {
  return MessageWriter::reply(S_FORMAT_SAVE, reply.conversation)
      .u32(reply.status)
      .u32(reply.formatNumber)
      .u32(static_cast<uint32_t>(reply.holder.size()))
      .cString(reply.holder)
      .finish();
}

std::optional<FormatSaveReply> ParseFormatSaveReply(const std::vector<uint8_t>& message) {
  const std::optional<MessageReader> reader = readerOfMessage(message, S_FORMAT_SAVE);
  if (!reader) return std::nullopt;
  const std::optional<uint32_t> n = reader->u32(22);
  // A length read at 22 proves that the status at 14 and the number at 18 are present too. An
  // empty holder is valid but still needs its zero byte at 26.
  if (!n || !holdsTerminatedText(*reader, 26, *n)) return std::nullopt;
  FormatSaveReply out;
  out.conversation = *reader->u32(kReplyConversationOffset);
  out.status = *reader->u32(14);
  out.formatNumber = *reader->u32(18);
  out.holder = textAt(*reader, 26, *n);
  return out;
}

std::vector<uint8_t> BuildFormatMarkDeletedCommand(uint32_t formatConversation, uint8_t mark) {
  return MessageWriter::command(C_FORMAT_MARK_DELETED, formatConversation).u8(mark).finish();
}

// Uses the same message number as the one-byte form, so only the total, 20 bytes against 19, tells
// the two apart.
std::vector<uint8_t> BuildFormatMarkDeletedWordCommand(uint32_t formatConversation, uint16_t mark) {
  return MessageWriter::command(C_FORMAT_MARK_DELETED, formatConversation).u16(mark).finish();
}

std::vector<uint8_t> BuildSupersedeCommand(uint32_t conversation, uint32_t value) {
  return MessageWriter::command(C_SUPERSEDE, conversation).u32(value).finish();
}

std::vector<uint8_t> BuildFormatAppearanceCommand(uint32_t formatConversation,
                                                  const std::vector<uint8_t>& data) {
  return MessageWriter::command(C_FORMAT_SAVE_APPEARANCE, formatConversation)
      .u32(static_cast<uint32_t>(data.size()))
      .bytes(data.data(), data.size())
      .finish();
}

std::optional<std::vector<uint8_t>> ParseFormatAppearanceCommand(
    const std::vector<uint8_t>& message) {
  const std::optional<MessageReader> reader = readerOfMessage(message, C_FORMAT_SAVE_APPEARANCE);
  if (!reader) return std::nullopt;
  const std::optional<uint32_t> n = reader->u32(18);
  // A length of 0 is accepted and gives an empty vector, which a caller must keep apart from
  // nothing, the answer for a body that does not fit.
  if (!n || !reader->has(22, *n)) return std::nullopt;
  return std::vector<uint8_t>(reader->data() + 22, reader->data() + 22 + *n);
}

std::vector<uint8_t> BuildPrintDataCommand(uint32_t replyConversation,
                                           uint32_t formatConversation) {
  return MessageWriter::command(C_PRINTDATA_GET, replyConversation)
      .u32(formatConversation)
      .finish();
}

std::vector<uint8_t> BuildFormatCreateCommand(const FormatCreateCommand& command) {
  // Three zero bytes after the flags at 26 put the name length at 30, where
  // ParseFormatCreateCommand reads it.
  const uint8_t pad[3] = {};
  return MessageWriter::command(C_FORMAT_CREATE, command.conversation)
      .u32(command.formatFile)
      .u32(command.startFormat)
      .u8(command.flags)
      .bytes(pad, sizeof pad)
      .u32(static_cast<uint32_t>(command.name.size()))
      .cString(command.name)
      .finish();
}

std::optional<FormatCreateCommand> ParseFormatCreateCommand(const std::vector<uint8_t>& message) {
  const std::optional<MessageReader> reader = readerOfMessage(message, C_FORMAT_CREATE);
  if (!reader) return std::nullopt;
  const std::optional<uint32_t> n = reader->u32(30);
  // A read at 30 that succeeds also covers the earlier fixed fields dereferenced below. The name
  // must satisfy both the limit and its stated length plus a zero byte.
  if (!n || *n > kFormatNameLimit || !holdsTerminatedText(*reader, kFormatCreateNameOffset, *n))
    return std::nullopt;
  FormatCreateCommand out;
  out.conversation = *reader->u32(kCommandConversationOffset);
  out.formatFile = *reader->u32(18);
  out.startFormat = *reader->u32(22);
  out.flags = *reader->u8(26);
  out.name = textAt(*reader, kFormatCreateNameOffset, *n);
  // A name with a zero byte inside names a shorter format than it claims.
  if (out.name.find('\0') != std::string::npos) return std::nullopt;
  return out;
}

// Writes the items back to back with no count in front; the reader knows the end only from the
// total length, which has to be sent alongside.
std::vector<uint8_t> EncodeSettingsItems(const std::vector<SettingsItem>& items) {
  std::vector<uint8_t> out;
  for (const SettingsItem& item : items) {
    out.push_back(static_cast<uint8_t>(item.key.size()));
    out.insert(out.end(), item.key.begin(), item.key.end());
    out.push_back(0);
    const uint32_t v = static_cast<uint32_t>(item.value.size());
    // The value length goes out low byte first whatever the machine's own byte order: 300 becomes
    // 44, 1, 0, 0. DecodeSettingsItems puts it together the same way.
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
    out.insert(out.end(), item.value.begin(), item.value.end());
  }
  return out;
}

// Walks the items until the bytes are used up exactly. Key "ab" with a one-byte value takes 9
// bytes: the key length at 0, the key at 1, its zero at 3, the value length at 4 and the value at
// 8. One bad item refuses the whole list; a length of 0 gives an empty list.
std::optional<std::vector<SettingsItem>> DecodeSettingsItems(const uint8_t* bytes, size_t length) {
  std::vector<SettingsItem> items;
  size_t at = 0;
  while (at < length) {
    const size_t k = bytes[at];
    // Checks the fixed part of an item, k + 6 bytes, before any of it is read. Subtracting cannot
    // wrap because the loop keeps at below length.
    if (length - at < 1 + k + 1 + 4) return std::nullopt;
    SettingsItem item;
    item.key.assign(reinterpret_cast<const char*>(bytes) + at + 1, k);
    if (bytes[at + 1 + k] != 0) return std::nullopt;
    const uint8_t* p = bytes + at + 2 + k;
    const uint64_t v =
        uint64_t{p[0]} | uint64_t{p[1]} << 8 | uint64_t{p[2]} << 16 | uint64_t{p[3]} << 24;
    at += 2 + k + 4;
    // Compares the value length with what is left instead of adding it to at, so a huge length
    // cannot wrap past the check. A value of 0 bytes at the very end is accepted.
    if (v > length - at) return std::nullopt;
    item.value.assign(bytes + at, bytes + at + v);
    at += static_cast<size_t>(v);
    items.push_back(std::move(item));
  }
  return items;
}

std::vector<uint8_t> BuildSettingsGetCommand(uint32_t replyConversation, uint32_t formatFile,
                                             std::string_view section) {
  return MessageWriter::command(C_INIDATA_GET, replyConversation)
      .u32(formatFile)
      .u32(static_cast<uint32_t>(section.size()))
      .cString(section)
      .finish();
}

std::optional<std::string> ParseSettingsGetCommand(const std::vector<uint8_t>& message) {
  const std::optional<MessageReader> reader = readerOfMessage(message, C_INIDATA_GET);
  if (!reader) return std::nullopt;
  return boundedText(*reader, kSettingsGetNameOffset, kSettingsNameLimit);
}

std::vector<uint8_t> BuildSettingsNextNameCommand(uint32_t replyConversation, uint32_t formatFile,
                                                  std::string_view prefix) {
  // The buffer starts as four zero bytes and at most three are overwritten, so the fourth stays as
  // the terminator. A prefix "a" is sent as "a" and three zeros, and "abcd" is cut to "abc".
  char three[4] = {};
  std::memcpy(three, prefix.data(), prefix.size() < 3 ? prefix.size() : 3);
  return MessageWriter::command(C_INIDATA_GETNEXTNAME, replyConversation)
      .u32(formatFile)
      .bytes(three, 4)
      .finish();
}

std::optional<std::string> ParseSettingsNextNameCommand(const std::vector<uint8_t>& message) {
  const std::optional<MessageReader> reader = readerOfMessage(message, C_INIDATA_GETNEXTNAME);
  // Only the three prefix bytes are required; the zero byte at 25 is not checked.
  if (!reader || !reader->has(22, 3)) return std::nullopt;
  std::string prefix = textAt(*reader, 22, 3);
  // Drops the zero padding of a short prefix: "a", 0, 0 comes back as the one-character text "a".
  prefix.resize(std::strlen(prefix.c_str()));
  return prefix;
}

std::vector<uint8_t> BuildSettingsSetItemCommand(const SettingsSetItemCommand& command) {
  MessageWriter w = MessageWriter::command(C_INIDATA_SET_ITEM, command.formatFile);
  // An absent key or value and an empty one are both sent as length 0, so the receiver cannot tell
  // them apart.
  w.u32(static_cast<uint32_t>(command.section.size()))
      .u32(command.key ? static_cast<uint32_t>(command.key->size()) : 0)
      .u32(command.value ? static_cast<uint32_t>(command.value->size()) : 0)
      .cString(command.section);
  // Length 0 means that neither a text nor its zero byte follows. The lengths above and these two
  // conditions must agree, or the parser would look for the value in the wrong place.
  if (command.key && !command.key->empty()) w.cString(*command.key);
  if (command.value && !command.value->empty()) w.cString(*command.value);
  return w.finish();
}

// Writes three zero bytes whatever the lengths are, giving 30 + (s + 1) + (k + 1) + (v + 1) = 33 +
// s + k + v bytes, the total that ParseSettingsSetItemCommand compares with.
std::vector<uint8_t> BuildSettingsSetItemTextsCommand(const SettingsSetItemCommand& command) {
  const std::string_view key = command.key ? std::string_view(*command.key) : std::string_view();
  const std::string_view value =
      command.value ? std::string_view(*command.value) : std::string_view();
  return MessageWriter::command(C_INIDATA_SET_ITEM, command.formatFile)
      .u32(static_cast<uint32_t>(command.section.size()))
      .u32(static_cast<uint32_t>(key.size()))
      .u32(static_cast<uint32_t>(value.size()))
      .cString(command.section)
      .cString(key)
      .cString(value)
      .finish();
}

std::optional<SettingsSetItemCommand> ParseSettingsSetItemCommand(
    const std::vector<uint8_t>& message) {
  const std::optional<MessageReader> reader = readerOfMessage(message, C_INIDATA_SET_ITEM);
  if (!reader || !reader->has(18, 12)) return std::nullopt;
  // The lengths are widened to 64 bits so that the total compared below cannot wrap. Section and
  // key are held to kSettingsNameLimit; the value is bounded only by the message.
  const uint64_t s = *reader->u32(18);
  const uint64_t k = *reader->u32(22);
  const uint64_t v = *reader->u32(26);
  if (s > kSettingsNameLimit || k > kSettingsNameLimit) return std::nullopt;
  SettingsSetItemCommand out;
  out.formatFile = *reader->u32(kCommandConversationOffset);
  size_t at = 30;
  if (!holdsTerminatedText(*reader, at, s)) return std::nullopt;
  out.section = textAt(*reader, at, s);
  at += s + 1;
  // The client's form keeps the zero byte of an empty key too.
  const bool allTexts = reader->size() == 33 + s + k + v;
  // The two forms differ for the parser only when the key is empty. With s = 3, k = 0 and v = 2
  // the client's form has 38 bytes and its value at 35; the other has 37 bytes and its value at
  // 34.
  if (k != 0) {
    if (!holdsTerminatedText(*reader, at, k)) return std::nullopt;
    out.key = textAt(*reader, at, k);
    at += k + 1;
  } else if (allTexts) {
    // Steps over the lone zero byte of the empty key so that the value is read from its first
    // character.
    at += 1;
  }
  // A length of 0 leaves the value unset, which the command takes as deleting the key, so an empty
  // value is not kept as an empty text.
  if (v != 0) {
    if (!holdsTerminatedText(*reader, at, v)) return std::nullopt;
    out.value = textAt(*reader, at, v);
  }
  return out;
}

// Encodes the items and leaves the layout to the function below, so that both ways of sending a
// section write the same message.
std::vector<uint8_t> BuildSettingsSetSectionCommand(const SettingsSetSectionCommand& command) {
  const std::vector<uint8_t> items = EncodeSettingsItems(command.items);
  return BuildSettingsSetSectionDataCommand(command.formatFile, command.section, items.data(),
                                            items.size());
}

// Copies the item bytes as given, without checking them. They must be in the form
// EncodeSettingsItems writes, or ParseSettingsSetSectionCommand will refuse the message.
std::vector<uint8_t> BuildSettingsSetSectionDataCommand(uint32_t formatFile,
                                                        std::string_view section,
                                                        const uint8_t* data, size_t length) {
  return MessageWriter::command(C_INIDATA_SET_SECTION, formatFile)
      .u32(static_cast<uint32_t>(section.size()))
      .u32(static_cast<uint32_t>(length))
      .cString(section)
      .bytes(data, length)
      .finish();
}

std::optional<SettingsSetSectionCommand> ParseSettingsSetSectionCommand(
    const std::vector<uint8_t>& message) {
  const std::optional<MessageReader> reader = readerOfMessage(message, C_INIDATA_SET_SECTION);
  if (!reader || !reader->has(18, 8)) return std::nullopt;
  const uint64_t s = *reader->u32(18);
  const uint64_t t = *reader->u32(22);
  if (s > kSettingsNameLimit || !holdsTerminatedText(*reader, 26, s)) return std::nullopt;
  // The items start after the name and its zero byte: a four-byte name at 26 puts them at 31. The
  // name was checked together with that zero byte, so itemsAt is at most the message size and the
  // subtraction below cannot wrap.
  const uint64_t itemsAt = 27 + s;
  if (t > reader->size() - itemsAt) return std::nullopt;
  // Decodes exactly t bytes, so an item may not run into bytes that follow them. With t = 0 the
  // section arrives with no items, which is a valid command.
  std::optional<std::vector<SettingsItem>> items =
      DecodeSettingsItems(reader->data() + itemsAt, static_cast<size_t>(t));
  if (!items) return std::nullopt;
  SettingsSetSectionCommand out;
  out.formatFile = *reader->u32(kCommandConversationOffset);
  out.section = textAt(*reader, 26, s);
  out.items = std::move(*items);
  return out;
}

}  // namespace norvane::wire
