/*
 * Turns macro requests and replies into byte vectors and back, with one stateless Build and Parse
 * pair per message. In a builder the order and width of the chained writer calls alone decide
 * where each field lands, while its parser reads the same fields at absolute offsets, so adding,
 * moving or resizing a field means changing both. Each parser first asks readerOfMessage for a
 * reader for its message number, and gives nullopt when that or a required field is missing. Where
 * lengths locate text, the sums are made in 64 bits and checked before anything is copied out.
 */
#include "Engine/service/shared/MacroMessages.h"

#include "Engine/service/shared/Message.h"
#include "Engine/service/shared/MessageNames.h"

namespace norvane::wire {
std::vector<uint8_t> BuildMacroListCommand(const MacroListCommand& command) {
  // Own macros travel as a scope of length 2; otherwise the length is 0 and the text empty. The
  // length does not count the zero byte cString adds.
  const std::string_view scope = command.ownMacros ? "./" : "";
  return MessageWriter::command(C_MACRO_LIST, command.replyConversation)
      .u32(command.formatFile)
      .u32(command.options)
      .u32(static_cast<uint32_t>(scope.size()))
      .cString(scope)
      .finish();
}

std::optional<MacroListCommand> ParseMacroListCommand(const std::vector<uint8_t>& message) {
  const std::optional<MessageReader> reader = readerOfMessage(message, C_MACRO_LIST);
  if (!reader) return std::nullopt;
  MacroListCommand out;
  out.replyConversation = reader->u32(kCommandConversationOffset).value_or(0);
  // The format file is the one body field a request must have; a shorter message still parses,
  // with options 0 and no own macros.
  const std::optional<uint32_t> formatFile = reader->u32(18);
  if (!formatFile) return std::nullopt;
  out.formatFile = *formatFile;
  out.options = reader->u32(22).value_or(0);
  // Length and first byte must both agree: "./" gives 2 at offset 26 and '.' at 30, so the result
  // is true. A length of 0 gives false whatever byte follows, and the rest of the scope is not
  // looked at.
  out.ownMacros = reader->u32(26).value_or(0) != 0 && reader->u8(30).value_or(0) == '.';
  return out;
}

std::vector<uint8_t> BuildMacroGetCommand(const MacroGetCommand& command) {
  // The format-file conversation travels in the header here, so the body starts straight with the
  // name length.
  return MessageWriter::command(C_MACRO_GET, command.formatFile)
      .u32(static_cast<uint32_t>(command.name.size()))
      .u8(command.flags)
      .cString(command.name)
      .finish();
}

std::optional<MacroGetCommand> ParseMacroGetCommand(const std::vector<uint8_t>& message) {
  const std::optional<MessageReader> reader = readerOfMessage(message, C_MACRO_GET);
  if (!reader) return std::nullopt;
  const std::optional<uint8_t> flags = reader->u8(22);
  // The name runs to its zero byte, not to the length at offset 18, so a wrong length there
  // changes nothing.
  const std::optional<std::string_view> name = reader->cString(kMacroGetNameOffset);
  if (!flags || !name) return std::nullopt;
  return MacroGetCommand{reader->u32(kCommandConversationOffset).value_or(0), *flags,
                         std::string(*name)};
}

// Only the name gets a zero byte. The description and body are raw bytes bounded by their lengths
// alone, so they may contain zero bytes themselves.
std::vector<uint8_t> BuildMacroGetReply(const MacroGetReply& reply) {
  return MessageWriter::reply(S_MACRO_GET, reply.conversation)
      .u8(reply.flags)
      .u32(static_cast<uint32_t>(reply.name.size()))
      .u32(static_cast<uint32_t>(reply.description.size()))
      .u32(static_cast<uint32_t>(reply.body.size()))
      .u8(reply.nameHash)
      .cString(reply.name)
      .bytes(reply.description.data(), reply.description.size())
      .bytes(reply.body.data(), reply.body.size())
      .finish();
}

std::optional<MacroGetReply> ParseMacroGetReply(const std::vector<uint8_t>& message) {
  const std::optional<MessageReader> reader = readerOfMessage(message, S_MACRO_GET);
  if (!reader) return std::nullopt;
  const std::optional<uint8_t> flags = reader->u8(14);
  const std::optional<uint32_t> n = reader->u32(15);
  const std::optional<uint32_t> d = reader->u32(19);
  const std::optional<uint32_t> b = reader->u32(23);
  const std::optional<uint8_t> hash = reader->u8(27);
  // The presence tests must come first: the short circuit keeps *n from being read when the length
  // is absent.
  if (!flags || !n || !d || !b || !hash || !holdsTerminatedText(*reader, 28, *n))
    return std::nullopt;
  // 28 plus the name plus its zero byte. For "Name", "d" and "bb" the description is at 33, the
  // body at 34 and the end at 36. In 32 bits a huge length could wrap to a small sum and pass the
  // check below.
  const uint64_t descriptionAt = 29 + uint64_t{*n};
  if (descriptionAt + *d + *b > reader->size()) return std::nullopt;
  MacroGetReply out;
  out.conversation = reader->u32(kReplyConversationOffset).value_or(0);
  out.flags = *flags;
  out.nameHash = *hash;
  out.name = textAt(*reader, 28, *n);
  // The narrowing casts lose nothing, since both positions were just shown to lie within the
  // reader's size.
  out.description = textAt(*reader, static_cast<size_t>(descriptionAt), *d);
  out.body = textAt(*reader, static_cast<size_t>(descriptionAt + *d), *b);
  return out;
}

// The header carries the new edit conversation, so the format file needs a body field of its own,
// which moves flags and name four bytes further than in BuildMacroGetCommand.
std::vector<uint8_t> BuildMacroEditStartCommand(const MacroEditStartCommand& command) {
  return MessageWriter::command(C_MACRO_EDIT_START, command.conversation)
      .u32(command.formatFile)
      .u32(static_cast<uint32_t>(command.name.size()))
      .u8(command.flags)
      .cString(command.name)
      .finish();
}

std::optional<MacroEditStartCommand> ParseMacroEditStartCommand(
    const std::vector<uint8_t>& message) {
  const std::optional<MessageReader> reader = readerOfMessage(message, C_MACRO_EDIT_START);
  if (!reader) return std::nullopt;
  const std::optional<uint32_t> formatFile = reader->u32(18);
  const std::optional<uint8_t> flags = reader->u8(26);
  const std::optional<std::string_view> name = reader->cString(kMacroEditNameOffset);
  if (!formatFile || !flags || !name) return std::nullopt;
  return MacroEditStartCommand{reader->u32(kCommandConversationOffset).value_or(0), *formatFile,
                               *flags, std::string(*name)};
}

std::vector<uint8_t> BuildMacroSaveCommand(const MacroSaveCommand& command) {
  return MessageWriter::command(C_MACRO_SAVE, command.conversation)
      .u8(0)
      .u32(static_cast<uint32_t>(command.description.size()))
      .u32(static_cast<uint32_t>(command.body.size()))
      .bytes(command.description.data(), command.description.size())
      .bytes(command.body.data(), command.body.size())
      .finish();
}

std::optional<MacroSaveCommand> ParseMacroSaveCommand(const std::vector<uint8_t>& message) {
  const std::optional<MessageReader> reader = readerOfMessage(message, C_MACRO_SAVE);
  if (!reader) return std::nullopt;
  const std::optional<uint32_t> d = reader->u32(19);
  const std::optional<uint32_t> b = reader->u32(23);
  // Lengths that end before the message does are accepted, and the surplus bytes are ignored.
  if (!d || !b || kMacroSaveTextOffset + uint64_t{*d} + *b > reader->size()) return std::nullopt;
  MacroSaveCommand out;
  out.conversation = reader->u32(kCommandConversationOffset).value_or(0);
  out.description = textAt(*reader, kMacroSaveTextOffset, *d);
  out.body = textAt(*reader, kMacroSaveTextOffset + *d, *b);
  return out;
}

std::vector<uint8_t> BuildMacroRenameCommand(const MacroRenameCommand& command) {
  return MessageWriter::command(C_MACRO_RENAME, command.replyConversation)
      .u32(command.formatFile)
      .u32(static_cast<uint32_t>(command.oldName.size()))
      .u32(static_cast<uint32_t>(command.newName.size()))
      .cString(command.oldName)
      .cString(command.newName)
      .finish();
}

// Either name may be empty, and so may both: no combination is refused here, so telling delete,
// new folder and rename apart is left to the caller.
std::optional<MacroRenameCommand> ParseMacroRenameCommand(const std::vector<uint8_t>& message) {
  const std::optional<MessageReader> reader = readerOfMessage(message, C_MACRO_RENAME);
  if (!reader) return std::nullopt;
  const std::optional<uint32_t> formatFile = reader->u32(18);
  const std::optional<uint32_t> a = reader->u32(22);
  const std::optional<uint32_t> b = reader->u32(26);
  if (!formatFile || !a || !b) return std::nullopt;
  // The extra 1 steps over the old name's zero byte: "old" puts the new name at 34, an empty old
  // name at 31.
  const uint64_t newAt = kMacroRenameNamesOffset + uint64_t{*a} + 1;
  // Both terminators must be where the lengths say, so a wrong A cannot shift bytes from one name
  // into the other.
  if (!holdsTerminatedText(*reader, kMacroRenameNamesOffset, *a) ||
      !holdsTerminatedText(*reader, newAt, *b)) {
    return std::nullopt;
  }
  MacroRenameCommand out;
  out.replyConversation = reader->u32(kCommandConversationOffset).value_or(0);
  out.formatFile = *formatFile;
  out.oldName = textAt(*reader, kMacroRenameNamesOffset, *a);
  out.newName = textAt(*reader, static_cast<size_t>(newAt), *b);
  // A zero byte inside a name would make its checked and its used forms differ.
  if (out.oldName.find('\0') != std::string::npos || out.newName.find('\0') != std::string::npos) {
    return std::nullopt;
  }
  return out;
}

std::vector<uint8_t> BuildMacroFlushCacheNotice(uint32_t conversation, uint8_t nameHash) {
  return MessageWriter::reply(S_MACRO_FLUSH_CACHE, conversation).u8(nameHash).finish();
}

std::optional<uint8_t> ParseMacroFlushCacheNotice(const std::vector<uint8_t>& message) {
  const std::optional<MessageReader> reader = readerOfMessage(message, S_MACRO_FLUSH_CACHE);
  if (!reader) return std::nullopt;
  // A notice without its hash byte gives nullopt, which differs from a hash of 0.
  return reader->u8(kReplyHeaderSize);
}

}  // namespace norvane::wire
