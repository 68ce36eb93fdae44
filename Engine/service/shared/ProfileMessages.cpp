/*
 * Turns profile messages into bytes and back, so that both ends of a conversation share one
 * layout. Builders append fields to a MessageWriter in wire order, because the parsers find the
 * fixed fields by byte offset. A parser of a fixed layout first gets a reader for the expected
 * message number, then checks the size, and only then dereferences its optional reads. Variable
 * parts come last, at positions summed from lengths in the message, so a length is checked before
 * the bytes it covers are copied.
 */
#include "Engine/service/shared/ProfileMessages.h"

#include <algorithm>
#include <cstring>

#include "Engine/service/shared/FormatMessages.h"
#include "Engine/service/shared/Message.h"
#include "Engine/service/shared/MessageNames.h"
#include "Engine/storage/shared/ByteOrder.h"

namespace norvane::wire {
namespace {

// Reads back to back texts, each ended by a zero byte, from `at`.
class TextCursor {
 public:
  // Keeps a reference, so the reader must outlive the cursor. Both parsers that use a cursor pass
  // a reader local to the same call.
  TextCursor(const MessageReader& reader, size_t at) : reader_(reader), at_(at) {}
  // The next text; empty when the message ends first. Nothing when a text
  // starts but no zero byte ends it inside the message.
  std::optional<std::string> next() {
    if (at_ >= reader_.size()) return std::string();
    const std::optional<std::string_view> text = reader_.cString(at_);
    if (!text) return std::nullopt;
    // Steps over the text and its zero byte: "Main" at 79 moves the position to 84.
    at_ += text->size() + 1;
    return std::string(*text);
  }
  size_t at() const { return at_; }

 private:
  const MessageReader& reader_;
  size_t at_;
};

// The signed 16-bit profile number of a command of that number.
std::optional<int16_t> profileNumberAt(const std::vector<uint8_t>& message, uint16_t number,
                                       size_t offset) {
  const std::optional<MessageReader> reader = readerOfMessage(message, number);
  const std::optional<uint16_t> profile = reader ? reader->u16(offset) : std::nullopt;
  if (!profile) return std::nullopt;
  // The cast gives the wire value its sign back: 0xFFFF becomes -1, which is kProfileByName.
  return static_cast<int16_t>(*profile);
}

}  // namespace

std::vector<uint8_t> BuildProfileListCommand(uint32_t conversation, uint32_t formatFile,
                                             std::optional<uint8_t> flags) {
  MessageWriter w = MessageWriter::command(C_PROFILE_LIST, conversation);
  w.u32(formatFile);
  // Without flags the byte is left out altogether, which ProfileListAsksListedOnly treats like a
  // zero byte.
  if (flags) w.u8(*flags);
  return w.finish();
}

bool ProfileListAsksListedOnly(const std::vector<uint8_t>& message) {
  const std::optional<MessageReader> reader = readerOfMessage(message, C_PROFILE_LIST);
  // The flag byte sits at offset 22, so the message needs at least 23 bytes before the dereference
  // below is valid.
  if (!reader || reader->size() <= kProfileListCommandLength) return false;
  // Only the lowest bit counts: flags 3 gives true, flags 2 gives false.
  return (*reader->u8(kProfileListCommandLength) & kProfileListListedOnly) != 0;
}

// Appends behind the entries already in the buffer; number 12 with "Twelve" takes 4 + 6 + 1 = 11
// bytes. The name must hold no zero byte, because ParseProfileListReply would end it there and
// read the rest as the next number.
void AppendProfileListEntry(std::vector<uint8_t>& entries, int32_t number,
                            const std::string& name) {
  // Kept as an offset, not a pointer, because resize can move the buffer.
  const size_t at = entries.size();
  entries.resize(at + 4);
  putLe32(entries.data() + at, static_cast<uint32_t>(number));
  entries.insert(entries.end(), name.begin(), name.end());
  entries.push_back(0);
}

// ParseCountedReply takes off the frame and the loop walks the entries inside it. An empty body
// gives an empty list, while a single cut entry makes the whole result nothing.
std::optional<std::vector<ProfileListEntry>> ParseProfileListReply(
    const std::vector<uint8_t>& message) {
  const std::optional<std::vector<uint8_t>> bytes = ParseCountedReply(message, S_LIST);
  if (!bytes) return std::nullopt;
  std::vector<ProfileListEntry> out;
  const MessageReader reader(*bytes);
  for (size_t at = 0; at < bytes->size();) {
    const std::optional<uint32_t> number = reader.u32(at);
    // A missing number also yields no name, so the one test below covers both.
    const std::optional<std::string_view> name = number ? reader.cString(at + 4) : std::nullopt;
    if (!name) return std::nullopt;
    out.push_back({static_cast<int32_t>(*number), std::string(*name)});
    // "Twelve" followed by "Zero" moves the position from 0 to 11 and then to 20, the end of the
    // bytes.
    at += 4 + name->size() + 1;
  }
  return out;
}

// From offset 18 the fields take 4 + 2 + 4 + 16 bytes, which puts the name at 44, where
// ParseProfileLoadCommand looks for it. A profile of -1 goes out as 0xFFFF.
std::vector<uint8_t> BuildProfileLoadCommand(const ProfileLoadCommand& c) {
  return MessageWriter::command(C_PROFILE_LOAD, c.conversation)
      .u32(c.formatFile)
      .u16(static_cast<uint16_t>(c.profile))
      .u32(c.challenge)
      .bytes(c.answer.data(), c.answer.size())
      .cString(c.name)
      .finish();
}

std::optional<ProfileLoadCommand> ParseProfileLoadCommand(const std::vector<uint8_t>& message) {
  const std::optional<MessageReader> reader = readerOfMessage(message, C_PROFILE_LOAD);
  // The 16 answer bytes end just before offset 44, so this one check covers every fixed read
  // below.
  if (!reader || reader->size() < kProfileLoadNameOffset) return std::nullopt;
  ProfileLoadCommand c;
  c.conversation = *reader->u32(kCommandConversationOffset);
  c.formatFile = *reader->u32(18);
  c.profile = static_cast<int16_t>(*reader->u16(22));
  c.challenge = *reader->u32(24);
  std::memcpy(c.answer.data(), reader->data() + 28, c.answer.size());
  c.name = std::string(reader->cString(kProfileLoadNameOffset).value_or(""));
  return c;
}

std::vector<uint8_t> BuildProfileReply(const ProfileReply& r) {
  return MessageWriter::reply(S_PROFILE, r.conversation)
      .u16(r.profile)
      .u16(r.verdict != 0 ? r.verdict
                          : (r.refused ? kProfileVerdictWrongPassword : kProfileVerdictAccepted))
      .u16(static_cast<uint16_t>(r.fieldRights.size()))
      .u32(r.options)
      .u16(static_cast<uint16_t>(r.name.size()))
      .cString(r.name)
      .bytes(r.fieldRights.data(), r.fieldRights.size())
      .cString(r.mainFormat)
      .cString(r.shortUserName)
      .cString(r.longUserName)
      .finish();
}

std::optional<ProfileReply> ParseProfileReply(const std::vector<uint8_t>& message) {
  const std::optional<MessageReader> reader = readerOfMessage(message, S_PROFILE);
  if (!reader || reader->size() < 26) return std::nullopt;
  ProfileReply r;
  r.conversation = *reader->u32(kReplyConversationOffset);
  r.profile = *reader->u16(14);
  r.verdict = *reader->u16(16);
  r.refused = r.verdict != kProfileVerdictAccepted;
  const size_t fields = *reader->u16(18);
  r.options = *reader->u32(20);
  const size_t nameLength = *reader->u16(24);
  // L leaves out the name's zero byte, hence the + 1. The range check must come first, since it
  // makes the byte at 26 + L readable. For "Four" with two rights, the zero byte is at 30, the
  // rights are at 31 and 32, and the texts start at 33.
  if (!reader->has(26, nameLength + 1 + fields) || reader->data()[26 + nameLength] != 0)
    return std::nullopt;
  r.name.assign(reinterpret_cast<const char*>(reader->data()) + 26, nameLength);
  const uint8_t* rights = reader->data() + 27 + nameLength;
  r.fieldRights.assign(rights, rights + fields);
  TextCursor texts(*reader, 27 + nameLength + fields);
  // The cursor only moves forward, so this order must match the one in BuildProfileReply.
  for (std::string* text : {&r.mainFormat, &r.shortUserName, &r.longUserName}) {
    std::optional<std::string> next = texts.next();
    if (!next) break;  // unterminated: it runs to the end, so nothing follows
    *text = std::move(*next);
  }
  return r;
}

std::vector<uint8_t> BuildProfileStartEditingCommand(uint32_t conversation, uint32_t formatFile,
                                                     uint32_t value) {
  return MessageWriter::command(C_PROFILE_START_EDITING, conversation)
      .u32(formatFile)
      .u32(value)
      .finish();
}

std::vector<uint8_t> BuildProfileGetCommand(uint32_t conversation, uint32_t formatFile,
                                            int16_t profile) {
  return MessageWriter::command(C_PROFILE_GET, conversation)
      .u32(formatFile)
      .u16(static_cast<uint16_t>(profile))
      .finish();
}

std::optional<int16_t> ParseProfileGetCommand(const std::vector<uint8_t>& message) {
  // Two 32-bit conversations, at 14 and 18, precede the number here. A delete command carries just
  // one, so its number is at 18.
  return profileNumberAt(message, C_PROFILE_GET, 22);
}

std::vector<uint8_t> BuildProfileGetReply(const ProfileGetReply& r) {
  MessageWriter w = MessageWriter::reply(S_PROFILE_GET, r.conversation);
  // The caller can set itemCount above the array size, so it is capped before it indexes `items`.
  // The capped value is also the one sent, which keeps count, lengths and items in step.
  const size_t count = std::min<size_t>(r.itemCount, kProfileItemCount);
  w.u32(r.options).u32(r.flags).u16(static_cast<uint16_t>(count));
  // All lengths go before the first item, so a reader can work out where each item starts. With
  // seven items the data begins at 24 + 28 = 52, and a first item of 2 bytes puts the second at
  // 54.
  for (size_t i = 0; i < count; ++i) w.u32(static_cast<uint32_t>(r.items[i].size()));
  for (size_t i = 0; i < count; ++i) w.bytes(r.items[i].data(), r.items[i].size());
  return w.finish();
}

std::optional<ProfileGetReply> ParseProfileGetReply(const std::vector<uint8_t>& message) {
  const std::optional<MessageReader> reader = readerOfMessage(message, S_PROFILE_GET);
  if (!reader || reader->size() < 24) return std::nullopt;
  const uint16_t count = *reader->u16(22);
  // The whole length table must fit, even past the seventh entry, because the items start behind
  // all k lengths.
  if (!reader->has(24, uint64_t{4} * count)) return std::nullopt;
  ProfileGetReply r;
  r.conversation = *reader->u32(kReplyConversationOffset);
  r.options = *reader->u32(14);
  r.flags = *reader->u32(18);
  // Holds the count as sent, which may exceed 7, so it is no valid bound for indexing `items`.
  r.itemCount = count;
  uint64_t at = 24 + uint64_t{4} * count;
  for (size_t i = 0; i < std::min<size_t>(count, kProfileItemCount); ++i) {
    const uint32_t length = *reader->u32(24 + 4 * i);
    if (!reader->has(at, length)) return std::nullopt;
    r.items[i].assign(reader->data() + at, reader->data() + at + length);
    // Moves only after the item was found to fit, so the position stays within the message.
    at += length;
  }
  return r;
}

// The closing zero byte reads as an empty entry, which is how ParseFormatList knows the end; no
// entries give one zero byte. A code of 0 must not occur, as it could end the list early.
std::vector<uint8_t> BuildFormatList(const std::vector<FormatListEntry>& entries) {
  std::vector<uint8_t> out;
  for (const FormatListEntry& e : entries) {
    out.push_back(static_cast<uint8_t>(e.code));
    out.insert(out.end(), e.name.begin(), e.name.end());
    out.push_back(0);
  }
  out.push_back(0);
  return out;
}

std::optional<std::vector<FormatListEntry>> ParseFormatList(const std::vector<uint8_t>& bytes) {
  std::vector<FormatListEntry> out;
  const MessageReader reader(bytes);
  // The loop ends only at an empty entry or an unterminated one. Any other pass moves at least two
  // bytes forward, and bytes behind the end mark are ignored.
  for (size_t at = 0;;) {
    const std::optional<std::string_view> entry = reader.cString(at);
    if (!entry) return std::nullopt;
    if (entry->empty()) return out;
    out.push_back({(*entry)[0], std::string(entry->substr(1))});
    at += entry->size() + 1;
  }
}

std::vector<uint8_t> BuildProfileSaveCommand(const ProfileSaveCommand& c) {
  MessageWriter w = MessageWriter::command(C_PROFILE_SAVE, c.conversation);
  // Fills offsets 23 to 25, so that the options land at 26.
  const uint8_t gap[3] = {};
  w.u16(c.profile)
      .u16(static_cast<uint16_t>(c.fieldRights.size()))
      .u8(c.flags)
      .bytes(gap, sizeof gap);
  w.u32(c.options)
      .u16(static_cast<uint16_t>(c.name.size()))
      .u32(static_cast<uint32_t>(c.formatList.size()));
  w.u32(c.passwordMask).bytes(c.maskedDigest.data(), c.maskedDigest.size());
  w.cString(c.name)
      .bytes(c.fieldRights.data(), c.fieldRights.size())
      .bytes(c.formatList.data(), c.formatList.size());
  // An empty text still sends its zero byte, which keeps the later texts in their places.
  for (const std::string* text : {&c.mainFormat, &c.shortUserName, &c.longUserName, &c.ipAddress})
    w.cString(*text);
  return w.finish();
}

std::optional<ProfileSaveCommand> ParseProfileSaveCommand(const std::vector<uint8_t>& message,
                                                          uint32_t fieldLimit) {
  const std::optional<MessageReader> reader = readerOfMessage(message, C_PROFILE_SAVE);
  if (!reader || reader->size() < kProfileSaveNameOffset) return std::nullopt;
  // Read as signed, so 0xFFFF becomes -1 and fails the range test instead of meaning 65535 fields.
  // The list length stays unsigned.
  const int64_t fields = static_cast<int16_t>(*reader->u16(20));
  const int64_t nameLength = static_cast<int16_t>(*reader->u16(30));
  const int64_t listLength = *reader->u32(32);
  if (fields < 0 || fields > int64_t{fieldLimit} || nameLength < 0 ||
      nameLength > kProfileNameLimit) {
    return std::nullopt;
  }
  // Summed in 64 bits, so a list length near 4 GB cannot wrap to a small offset. L = 6, F = 3 and
  // G = 13 give 63, 66 and 79.
  const uint64_t rightsAt = kProfileSaveNameOffset + static_cast<uint64_t>(nameLength) + 1;
  const uint64_t listAt = rightsAt + static_cast<uint64_t>(fields);
  const uint64_t textsAt = listAt + static_cast<uint64_t>(listLength);
  // The size test comes first, because passing it puts the byte at 56 + L inside the message.
  if (textsAt > reader->size() || reader->data()[kProfileSaveNameOffset + nameLength] != 0)
    return std::nullopt;
  ProfileSaveCommand c;
  c.conversation = *reader->u32(kCommandConversationOffset);
  c.profile = *reader->u16(18);
  c.flags = *reader->u8(22);
  c.options = *reader->u32(26);
  c.passwordMask = *reader->u32(36);
  std::memcpy(c.maskedDigest.data(), reader->data() + 40, c.maskedDigest.size());
  // The name ends at its first zero byte, as a text does.
  c.name = std::string(*reader->cString(kProfileSaveNameOffset));
  // These positions come from L, not from the name as read, so a zero byte within the name does
  // not shift the rights.
  c.fieldRights.assign(reader->data() + rightsAt, reader->data() + listAt);
  c.formatList.assign(reader->data() + listAt, reader->data() + textsAt);
  TextCursor texts(*reader, static_cast<size_t>(textsAt));
  for (std::string* text : {&c.mainFormat, &c.shortUserName, &c.longUserName, &c.ipAddress}) {
    std::optional<std::string> next = texts.next();
    // Stricter than ParseProfileReply, which keeps what it has read when a text is unterminated.
    if (!next) return std::nullopt;
    *text = std::move(*next);
  }
  return c;
}

std::vector<uint8_t> BuildProfileDeleteCommand(uint32_t conversation, int16_t profile) {
  return MessageWriter::command(C_PROFILE_DELETE, conversation)
      .u16(static_cast<uint16_t>(profile))
      .finish();
}

std::optional<int16_t> ParseProfileDeleteCommand(const std::vector<uint8_t>& message) {
  return profileNumberAt(message, C_PROFILE_DELETE, 18);
}

}  // namespace norvane::wire
