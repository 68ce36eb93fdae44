/*
 * Builds and reads the messages that open format files, data files and databases, along with those
 * for keys, challenges, generations, rebuilds, sizes, notices, texts and descriptions. Builders
 * append fields in wire order to a MessageWriter, so the order of the calls is the layout. Parsers
 * get a MessageReader for the expected message number, check that the needed bytes are present,
 * and only then dereference the reader's optional values. In the shown layouts a command's own
 * fields start at offset 18 and a reply's at 14. Nothing is shared between calls; results own
 * their bytes.
 */
#include "Engine/service/shared/OpeningMessages.h"

#include <cstring>

#include "Engine/service/shared/Message.h"
#include "Engine/service/shared/MessageNames.h"

namespace norvane::wire {
namespace {

std::optional<MessageReader> readerFor(const std::vector<uint8_t>& message, uint16_t number) {
  return readerOfMessage(message, number);
}

// Gives nothing when fewer than N bytes remain at the offset. The open parsers rely on this to
// tell an omitted trailing digest from one that was sent, since no flag in the message says which
// it is.
template <size_t N>
std::optional<std::array<uint8_t, N>> arrayAt(const MessageReader& reader, size_t offset) {
  if (!reader.has(offset, N)) return std::nullopt;
  std::array<uint8_t, N> out;
  std::memcpy(out.data(), reader.data() + offset, N);
  return out;
}

// The name of an opening command: length n at `lengthOffset` with
// 0 <= n <= 512, the name at `nameOffset` and its zero byte inside the
// message. Gives the name and where the bytes after its zero start.
std::optional<std::string> nameAt(const MessageReader& reader, size_t lengthOffset,
                                  size_t nameOffset) {
  // The length is held to the limit before it is used to look for the text, so a huge value is
  // refused at once. It does not count the zero byte: a 3-character name has n = 3 and takes 4
  // bytes.
  const std::optional<uint32_t> n = reader.u32(lengthOffset);
  if (!n || *n > kOpenNameLimit) return std::nullopt;
  if (!holdsTerminatedText(reader, nameOffset, *n)) return std::nullopt;
  return textAt(reader, nameOffset, *n);
}

// Writes the counterpart of what nameAt reads: the length without the zero byte, then the text.
// The limit is not applied here, so a name longer than kOpenNameLimit is written but refused by
// the open parsers.
void writeName(MessageWriter& w, std::string_view name) {
  w.u32(static_cast<uint32_t>(name.size())).cString(name);
}

// Reads a single 32-bit field for messages that need nothing else. A message without a reader for
// this number and one that ends before the field both give nothing.
std::optional<uint32_t> wordAt(const std::vector<uint8_t>& message, uint16_t number,
                               size_t offset) {
  const std::optional<MessageReader> reader = readerFor(message, number);
  if (!reader) return std::nullopt;
  return reader->u32(offset);
}

}  // namespace

// The mode goes to 18, the options to 20 and 17 zero bytes to 21, which puts the name's length at
// 38 and the name at 42. The padding must keep its size or the parser looks for the name in the
// wrong place. The digest is last because it may be left out.
std::vector<uint8_t> BuildFmtFileOpenCommand(uint32_t conversation,
                                             const FmtFileOpenCommand& command) {
  MessageWriter w = MessageWriter::command(C_FMTFILE_OPEN, conversation);
  const uint8_t zeros[17] = {};
  w.u16(static_cast<uint16_t>(command.mode)).u8(command.options).bytes(zeros, sizeof zeros);
  writeName(w, command.name);
  if (command.folderDigest) w.bytes(command.folderDigest->data(), command.folderDigest->size());
  return w.finish();
}

std::optional<FmtFileOpenCommand> ParseFmtFileOpenCommand(const std::vector<uint8_t>& message) {
  const std::optional<MessageReader> reader = readerFor(message, C_FMTFILE_OPEN);
  if (!reader || reader->size() < kFmtFileOpenMinLength) return std::nullopt;
  std::optional<std::string> name =
      nameAt(*reader, kFmtFileOpenNameLengthOffset, kFmtFileOpenNameOffset);
  if (!name) return std::nullopt;
  FmtFileOpenCommand command;
  // The mode and options lie before the name's length, which nameAt has already read, so these
  // dereferences find their bytes.
  command.mode = static_cast<int16_t>(*reader->u16(18));
  command.options = *reader->u8(20);
  // The digest has no fixed offset: it starts right after the name's zero byte, so a 5-character
  // name puts it 6 bytes past the name's start. This must come before the name is moved out below,
  // because it uses the name's size.
  command.folderDigest = arrayAt<20>(*reader, kFmtFileOpenNameOffset + name->size() + 1);
  command.name = std::move(*name);
  return command;
}

// The number is the caller's choice, so one layout serves more than one reply;
// ParseFmtFileOpenReply must be given the same number. The blob's length goes to 26 and its bytes
// to 30.
std::vector<uint8_t> BuildFmtFileOpenReply(const FmtFileOpenReply& reply, uint16_t number) {
  return MessageWriter::reply(number, reply.conversation)
      .u32(reply.profileCount)
      .u32(static_cast<uint32_t>(reply.defaultProfile))
      .u32(reply.flags)
      .u32(static_cast<uint32_t>(reply.blob.size()))
      .bytes(reply.blob.data(), reply.blob.size())
      .finish();
}

std::optional<FmtFileOpenReply> ParseFmtFileOpenReply(const std::vector<uint8_t>& message,
                                                      uint16_t number) {
  const std::optional<MessageReader> reader = readerFor(message, number);
  if (!reader) return std::nullopt;
  const std::optional<uint32_t> blobLength = reader->u32(26);
  // This one check covers the fixed fields too, as they all lie before 30. An empty blob is
  // accepted, while a length reaching past the message gives nothing.
  if (!blobLength || !reader->has(30, *blobLength)) return std::nullopt;
  FmtFileOpenReply reply;
  reply.conversation = *reader->u32(kReplyConversationOffset);
  reply.profileCount = *reader->u32(14);
  reply.defaultProfile = static_cast<int32_t>(*reader->u32(18));
  reply.flags = *reader->u32(22);
  reply.blob.assign(reader->data() + 30, reader->data() + 30 + *blobLength);
  return reply;
}

// The fields fall at 18 (mode), 20 (format-file conversation), 24 (challenge) and 28 (16-byte
// answer), so the name's length lands at 44 and the name at 48.
std::vector<uint8_t> BuildDataFileOpenCommand(uint32_t conversation,
                                              const DataFileOpenCommand& command) {
  MessageWriter w = MessageWriter::command(C_DATAFILE_OPEN, conversation);
  w.u16(command.mode).u32(command.formatFileConversation).u32(command.challenge);
  w.bytes(command.answer.data(), command.answer.size());
  writeName(w, command.name);
  if (command.folderDigest) w.bytes(command.folderDigest->data(), command.folderDigest->size());
  return w.finish();
}

std::optional<DataFileOpenCommand> ParseDataFileOpenCommand(const std::vector<uint8_t>& message) {
  const std::optional<MessageReader> reader = readerFor(message, C_DATAFILE_OPEN);
  if (!reader || reader->size() < kDataFileOpenMinLength) return std::nullopt;
  std::optional<std::string> name =
      nameAt(*reader, kDataFileOpenNameLengthOffset, kDataFileOpenNameOffset);
  if (!name) return std::nullopt;
  DataFileOpenCommand command;
  command.mode = *reader->u16(18);
  command.formatFileConversation = *reader->u32(20);
  command.challenge = *reader->u32(24);
  // The answer ends where the name's length begins, so it is present once nameAt has succeeded.
  // The digest on the next line may be absent and therefore stays optional.
  command.answer = *arrayAt<16>(*reader, 28);
  command.folderDigest = arrayAt<20>(*reader, kDataFileOpenNameOffset + name->size() + 1);
  command.name = std::move(*name);
  return command;
}

// After 24 zero bytes come the challenge at 42, the answer at 46, the name's length at 62 and the
// name at 66. The digest and the key text follow the name, and each may be absent.
std::vector<uint8_t> BuildDatabaseOpenCommand(uint32_t conversation,
                                              const DatabaseOpenCommand& command) {
  MessageWriter w = MessageWriter::command(C_DATABASE_OPEN, conversation);
  const uint8_t zeros[24] = {};
  w.bytes(zeros, sizeof zeros)
      .u32(command.challenge)
      .bytes(command.answer.data(), command.answer.size());
  writeName(w, command.name);
  // The key text is found only by its distance from the digest. With a key text but no digest, 20
  // zero bytes hold the digest's place, and the parser then reports a digest made of those zeros.
  if (command.folderDigest || command.keyText) {
    const Digest20 digest = command.folderDigest.value_or(Digest20{});
    w.bytes(digest.data(), digest.size());
  }
  if (command.keyText) w.cString(*command.keyText);
  return w.finish();
}

std::optional<DatabaseOpenCommand> ParseDatabaseOpenCommand(const std::vector<uint8_t>& message) {
  const std::optional<MessageReader> reader = readerFor(message, C_DATABASE_OPEN);
  if (!reader || reader->size() < kDatabaseOpenMinLength) return std::nullopt;
  std::optional<std::string> name =
      nameAt(*reader, kDatabaseOpenNameLengthOffset, kDatabaseOpenNameOffset);
  if (!name) return std::nullopt;
  DatabaseOpenCommand command;
  command.challenge = *reader->u32(42);
  command.answer = *arrayAt<16>(*reader, 46);
  const size_t digestOffset = kDatabaseOpenNameOffset + name->size() + 1;
  command.folderDigest = arrayAt<20>(*reader, digestOffset);
  // The key text is looked for only when bytes remain after the digest. With a 4-character name
  // the digest starts at 66 + 4 + 1 = 71 and the key text at 91. If no text can be read there, the
  // command is still accepted, without a key text.
  if (command.folderDigest && reader->size() > digestOffset + 20) {
    const std::optional<std::string_view> key = reader->cString(digestOffset + 20);
    if (key) command.keyText = std::string(*key);
  }
  command.name = std::move(*name);
  return command;
}

// Gives the key's size in bytes, and 0 for a kind other than 0 or 1, so callers need to treat 0 as
// unsupported.
size_t EncryptionKeyLength(int32_t cipherKind) {
  if (cipherKind == 0) return 16;
  if (cipherKind == 1) return 32;
  return 0;
}

std::vector<uint8_t> BuildEncryptionKeyCommand(uint32_t conversation, int16_t kind,
                                               const uint8_t* key, size_t keyLength) {
  return MessageWriter::command(C_ENCRYPTION_KEY, conversation)
      .u16(static_cast<uint16_t>(kind))
      .bytes(key, keyLength)
      .finish();
}

// The message carries no key length, so the caller must know it beforehand. A message too short
// for that many bytes gives nothing, and bytes beyond them are ignored. The kind written by the
// builder is not returned.
std::optional<std::vector<uint8_t>> ParseEncryptionKey(const std::vector<uint8_t>& message,
                                                       size_t keyLength) {
  const std::optional<MessageReader> reader = readerFor(message, C_ENCRYPTION_KEY);
  if (!reader || !reader->has(kEncryptionKeyOffset, keyLength)) return std::nullopt;
  const uint8_t* key = reader->data() + kEncryptionKeyOffset;
  return std::vector<uint8_t>(key, key + keyLength);
}

std::optional<std::vector<uint8_t>> BuildPwdChallengeReply(const PwdChallengeReply& reply) {
  // This bound has to come before the padding is sized: a longer challenge would make the unsigned
  // subtraction below wrap to a huge count.
  if (reply.challenge.size() > kPwdChallengeLength - kPwdChallengeBytesOffset) return std::nullopt;
  MessageWriter w = MessageWriter::reply(S_PWD_CHALLENGE, reply.conversation);
  w.u16(reply.keyState).u16(static_cast<uint16_t>(reply.challenge.size()));
  w.bytes(reply.challenge.data(), reply.challenge.size());
  // Zero bytes fill the message to kPwdChallengeLength whatever the challenge's size, so the real
  // size is carried in the 16-bit field at 16.
  const std::vector<uint8_t> zeros(kPwdChallengeLength - w.size(), 0);
  w.bytes(zeros.data(), zeros.size());
  return w.finish();
}

std::optional<PwdChallengeReply> ParsePwdChallengeReply(const std::vector<uint8_t>& message) {
  const std::optional<MessageReader> reader = readerFor(message, S_PWD_CHALLENGE);
  if (!reader) return std::nullopt;
  const std::optional<uint16_t> length = reader->u16(16);
  // Only the challenge's stated bytes must be present; the padding after them is not required.
  if (!length || !reader->has(kPwdChallengeBytesOffset, *length)) return std::nullopt;
  PwdChallengeReply reply;
  reply.conversation = *reader->u32(kReplyConversationOffset);
  reply.keyState = *reader->u16(14);
  const uint8_t* at = reader->data() + kPwdChallengeBytesOffset;
  reply.challenge.assign(at, at + *length);
  return reply;
}

// The command is addressed to the format file's conversation and carries the data file's as its
// one field, which is the value the parser returns. Swapping the arguments compiles but links the
// wrong way round.
std::vector<uint8_t> BuildFmtFileDatabaseLinkCommand(uint32_t formatFileConversation,
                                                     uint32_t dataFileConversation) {
  return MessageWriter::command(C_FMTFILE_DATABASE_LINK, formatFileConversation)
      .u32(dataFileConversation)
      .finish();
}

std::optional<uint32_t> ParseFmtFileDatabaseLinkCommand(const std::vector<uint8_t>& message) {
  return wordAt(message, C_FMTFILE_DATABASE_LINK, kLinkedConversationOffset);
}

std::vector<uint8_t> BuildDataFileOpenReply(uint32_t conversation, uint32_t flags) {
  return MessageWriter::reply(S_DATAFILE_OPEN, conversation).u32(flags).finish();
}

std::optional<ValueReply> ParseDataFileOpenReply(const std::vector<uint8_t>& message) {
  const std::optional<MessageReader> reader = readerFor(message, S_DATAFILE_OPEN);
  if (!reader || !reader->has(14, 4)) return std::nullopt;
  return ValueReply{*reader->u32(kReplyConversationOffset), *reader->u32(14)};
}

std::vector<uint8_t> BuildSequenceCustomFreshReply(uint32_t conversation,
                                                   uint16_t noCustomSequence) {
  return MessageWriter::reply(S_SEQUENCE_CUSTOM_FRESH, conversation).u16(noCustomSequence).finish();
}

// The field is 16 bits on the wire and is widened into the ValueReply, so just 2 bytes are
// required at 14, where ParseDataFileOpenReply needs 4.
std::optional<ValueReply> ParseSequenceCustomFreshReply(const std::vector<uint8_t>& message) {
  const std::optional<MessageReader> reader = readerFor(message, S_SEQUENCE_CUSTOM_FRESH);
  if (!reader || !reader->has(14, 2)) return std::nullopt;
  return ValueReply{*reader->u32(kReplyConversationOffset), *reader->u16(14)};
}

std::vector<uint8_t> BuildGenerationReply(uint32_t conversation, const Digest20& generation) {
  return MessageWriter::reply(S_GENERATION, conversation)
      .bytes(generation.data(), generation.size())
      .finish();
}

std::optional<GenerationReply> ParseGenerationReply(const std::vector<uint8_t>& message) {
  const std::optional<MessageReader> reader = readerFor(message, S_GENERATION);
  if (!reader) return std::nullopt;
  const std::optional<Digest20> generation = arrayAt<20>(*reader, 14);
  if (!generation) return std::nullopt;
  return GenerationReply{*reader->u32(kReplyConversationOffset), *generation};
}

std::vector<uint8_t> BuildRebuildingReply(uint32_t conversation, uint8_t status) {
  return MessageWriter::reply(S_REBUILDING, conversation).u8(status).u8(0).finish();
}

// Starts like BuildRebuildingReply, with the status at 14 and a zero byte at 15, and adds the
// generation at 16. That shared start lets ParseRebuildReply read both.
std::vector<uint8_t> BuildRebuiltReply(uint32_t conversation, uint8_t status,
                                       const Digest20& generation) {
  return MessageWriter::reply(S_REBUILT, conversation)
      .u8(status)
      .u8(0)
      .bytes(generation.data(), generation.size())
      .finish();
}

std::optional<RebuildReply> ParseRebuildReply(const std::vector<uint8_t>& message,
                                              uint16_t number) {
  const std::optional<MessageReader> reader = readerFor(message, number);
  if (!reader || !reader->has(14, 2)) return std::nullopt;
  RebuildReply reply;
  reply.conversation = *reader->u32(kReplyConversationOffset);
  reply.status = *reader->u8(14);
  // Only S_REBUILT carries a generation, and there a missing one refuses the whole message. For
  // another number the field keeps its initial value.
  if (number == S_REBUILT) {
    const std::optional<Digest20> generation = arrayAt<20>(*reader, 16);
    if (!generation) return std::nullopt;
    reply.generation = *generation;
  }
  return reply;
}

// The size travels as two 32-bit halves, low first: 0x100000005 is sent as 5 and then 1.
std::vector<uint8_t> BuildFileSizeReply(uint32_t conversation, uint64_t size) {
  return MessageWriter::reply(S_FILESIZE, conversation)
      .u32(static_cast<uint32_t>(size))
      .u32(static_cast<uint32_t>(size >> 32))
      .finish();
}

std::optional<uint64_t> ParseFileSizeReply(const std::vector<uint8_t>& message) {
  const std::optional<MessageReader> reader = readerFor(message, S_FILESIZE);
  if (!reader || !reader->has(14, 8)) return std::nullopt;
  // The high half is widened before the shift, because shifting a 32-bit value by 32 is undefined.
  return uint64_t{*reader->u32(14)} | (uint64_t{*reader->u32(18)} << 32);
}

// A notice has no fields of its own: its number is the message and its conversation says whom it
// concerns.
std::vector<uint8_t> BuildNoticeReply(uint16_t number, uint32_t conversation) {
  return MessageWriter::reply(number, conversation).finish();
}

std::optional<uint32_t> ParseNoticeReply(const std::vector<uint8_t>& message, uint16_t number) {
  return wordAt(message, number, kReplyConversationOffset);
}

std::vector<uint8_t> BuildStringReply(uint32_t conversation, std::string_view text,
                                      uint16_t number) {
  MessageWriter w = MessageWriter::reply(number, conversation);
  writeName(w, text);
  return w.finish();
}

// Reads S_STRING only, although BuildStringReply can write the same layout under another number.
std::optional<std::string> ParseStringReply(const std::vector<uint8_t>& message) {
  const std::optional<MessageReader> reader = readerFor(message, S_STRING);
  if (!reader) return std::nullopt;
  const std::optional<uint32_t> length = reader->u32(14);
  // One is added for the zero byte after the text. The sum is made in 64 bits, as a length of
  // 0xFFFFFFFF would otherwise become 0 and pass the check.
  if (!length || !reader->has(18, uint64_t{*length} + 1)) return std::nullopt;
  return std::string(reinterpret_cast<const char*>(reader->data()) + 18, *length);
}

std::vector<uint8_t> BuildDescriptionSetCommand(uint32_t conversation, std::string_view text) {
  return MessageWriter::command(C_DESCRIPTION_SET, conversation)
      .u32(static_cast<uint32_t>(text.size()))
      .bytes(text.data(), text.size())
      .finish();
}

// Differs from BuildDescriptionSetCommand only in the zero byte after the text, which the length
// does not count.
std::vector<uint8_t> BuildDescriptionSetTextCommand(uint32_t conversation, std::string_view text) {
  return MessageWriter::command(C_DESCRIPTION_SET, conversation)
      .u32(static_cast<uint32_t>(text.size()))
      .cString(text)
      .finish();
}

// The conversation passed here is the one replies should go to, and it fills the place in the head
// that other commands use for their own.
std::vector<uint8_t> BuildFileListCommand(uint32_t replyConversation, bool flag) {
  return MessageWriter::command(C_REQFILELIST, replyConversation).u32(flag ? 1 : 0).finish();
}

std::vector<uint8_t> BuildFileDescriptionCommand(uint32_t replyConversation,
                                                 std::string_view name) {
  return MessageWriter::command(C_REQFILEDESC, replyConversation)
      .u32(static_cast<uint32_t>(name.size()))
      .cString(name)
      .finish();
}

std::optional<std::string> ParseDescriptionSetCommand(const std::vector<uint8_t>& message) {
  const std::optional<MessageReader> reader = readerFor(message, C_DESCRIPTION_SET);
  if (!reader) return std::nullopt;
  const std::optional<uint32_t> length = reader->u32(kDescriptionSetLengthOffset);
  // Asks for no zero byte after the text, so the messages of both description builders are read
  // alike. A length of 0 gives an empty text, which differs from the nothing given for a message
  // that does not fit.
  if (!length || !reader->has(kDescriptionSetTextOffset, *length)) return std::nullopt;
  return std::string(reinterpret_cast<const char*>(reader->data()) + kDescriptionSetTextOffset,
                     *length);
}

}  // namespace norvane::wire
