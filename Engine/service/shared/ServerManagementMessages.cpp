/*
 * Lays out and reads back the messages of a server's administration conversation. The builders
 * chain writer calls in wire order, so the order of the calls is the layout. The parsers take a
 * raw pointer and size and do not look at the message number, so the caller must have picked the
 * parser by number first. Both parsers that carry text go through CountedText, which gives nothing
 * when the count reaches past the message.
 */
#include "Engine/service/shared/ServerManagementMessages.h"

#include "Engine/service/shared/Message.h"
#include "Engine/service/shared/MessageNames.h"

namespace norvane::wire {
namespace {

// The counted text at `countOffset` (its bytes follow the count); nothing
// when it reaches past the message.
std::optional<std::string> CountedText(const MessageReader& reader, size_t countOffset) {
  const std::optional<uint32_t> length = reader.u32(countOffset);
  // The count comes off the wire, so it is held against the message before the string is made from
  // it; a zero count gives an empty text, not nothing.
  if (!length || !reader.has(countOffset + 4, *length)) return std::nullopt;
  const char* text = reinterpret_cast<const char*>(reader.data() + countOffset + 4);
  return std::string(text, *length);
}

}  // namespace

std::vector<uint8_t> BuildServerManagementCommand(uint32_t conversation) {
  return MessageWriter::command(C_SERVER_MANAGEMENT, conversation).u32(0).finish();
}

std::vector<uint8_t> BuildServerManagementReply(uint32_t conversation, uint32_t grant) {
  return MessageWriter::reply(S_SERVER_MANAGEMENT, conversation).u32(grant).finish();
}

std::optional<uint32_t> ParseServerManagementReply(const uint8_t* message, size_t size) {
  // Replies have the conversation at 10 and their body from 14; in commands it stands at 14, so
  // their body starts at 18.
  return MessageReader(message, size).u32(14);
}

std::vector<uint8_t> BuildServerGetFileCommand(uint32_t conversation, uint32_t section) {
  return MessageWriter::command(C_SERVER_GETFILE, conversation).u32(section).finish();
}

std::optional<uint32_t> ParseServerGetFileCommand(const uint8_t* message, size_t size) {
  return MessageReader(message, size).u32(18);
}

std::vector<uint8_t> BuildServerGetFileReply(uint32_t conversation, const ServerFileSection& file) {
  // The mask keeps a section above 255 from reaching the read-only bit: section 1 read-only
  // becomes 0x101.
  return MessageWriter::reply(S_SERVER_GETFILE, conversation)
      .u32((file.section & 0xFF) | (file.readOnly ? kFileListReadOnly : 0))
      .u32(static_cast<uint32_t>(file.text.size()))
      .bytes(file.text.data(), file.text.size())
      .finish();
}

std::optional<ServerFileSection> ParseServerGetFileReply(const uint8_t* message, size_t size) {
  const MessageReader reader(message, size);
  const std::optional<uint32_t> word = reader.u32(14);
  std::optional<std::string> text = CountedText(reader, 18);
  if (!word || !text) return std::nullopt;
  return ServerFileSection{*word & 0xFF, (*word & kFileListReadOnly) != 0, std::move(*text)};
}

std::vector<uint8_t> BuildServerPutFileCommand(uint32_t conversation, uint32_t section,
                                               std::string_view text) {
  return MessageWriter::command(C_SERVER_PUTFILE, conversation)
      .u32(section)
      .u32(static_cast<uint32_t>(text.size()))
      .bytes(text.data(), text.size())
      .finish();
}

std::optional<ServerFileSection> ParseServerPutFileCommand(const uint8_t* message, size_t size) {
  const MessageReader reader(message, size);
  const std::optional<uint32_t> section = reader.u32(18);
  std::optional<std::string> text = CountedText(reader, 22);
  if (!section || !text) return std::nullopt;
  // The command has no read-only bit, so the flag is false here whatever the section word holds.
  return ServerFileSection{*section, false, std::move(*text)};
}

}  // namespace norvane::wire
