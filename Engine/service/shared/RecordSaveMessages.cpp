/*
 * Turns the messages for record editing, saving and automatic numbering into bytes and back. The
 * build functions chain a MessageWriter in wire order; the message parsers first obtain a
 * MessageReader for the expected number and check that the fixed part is present before they use
 * what it returns. A full save is checked in one place, the in-place parser, and the copying
 * parser turns its result into owned texts. The numbering messages share one entry writer and one
 * entry reader, which keeps the layout equal in both directions.
 */
#include "Engine/service/shared/RecordSaveMessages.h"

#include <cstring>

#include "Engine/service/shared/Message.h"
#include "Engine/service/shared/MessageNames.h"
#include "Engine/storage/shared/ByteOrder.h"

namespace norvane::wire {
namespace {

// A received command's trailer is taken off its total length when it is
// dispatched, so the total is the message's own length field.
std::optional<MessageReader> readerFor(const uint8_t* message, size_t size, uint16_t number) {
  return readerOfMessage(message, size, number);
}

std::optional<MessageReader> readerFor(const std::vector<uint8_t>& message, uint16_t number) {
  return readerOfMessage(message, number);
}

}  // namespace

std::vector<uint8_t> BuildRecordEditCommand(uint16_t number, uint32_t recordConversation) {
  return MessageWriter::command(number, recordConversation).finish();
}

// The length field leaves out the closing zero byte: for the holder "A" it says 1 and two bytes
// follow.
std::vector<uint8_t> BuildRecordEditStartReply(const RecordEditStartReply& reply, uint16_t number) {
  return MessageWriter::reply(number, reply.conversation)
      .u32(reply.status)
      .u32(static_cast<uint32_t>(reply.holder.size()))
      .cString(reply.holder)
      .finish();
}

std::optional<RecordEditStartReply> ParseRecordEditStartReply(const std::vector<uint8_t>& message,
                                                              uint16_t number) {
  const std::optional<MessageReader> reader = readerFor(message, number);
  if (!reader) return std::nullopt;
  const std::optional<uint32_t> length = reader->u32(kEditStartNameLengthOffset);
  // The + 1 asks for the zero byte too, and the 64-bit sum keeps a length of 0xFFFFFFFF from
  // wrapping to 0. Once this holds, the fields before the name are inside the message as well, so
  // the reads below can be dereferenced.
  if (!length || !reader->has(kEditStartNameOffset, static_cast<uint64_t>(*length) + 1))
    return std::nullopt;
  RecordEditStartReply out;
  out.conversation = *reader->u32(kReplyConversationOffset);
  out.status = *reader->u32(kReplyHeaderSize);
  out.holder.assign(reinterpret_cast<const char*>(reader->data() + kEditStartNameOffset), *length);
  return out;
}

std::vector<uint8_t> BuildRecordMarkDeletedCommand(uint32_t recordConversation, bool deleted) {
  return MessageWriter::command(C_RECORD_MARK_DELETED, recordConversation)
      .u16(deleted ? 1 : 0)
      .finish();
}

std::vector<uint8_t> BuildRecordSaveCommand(const RecordSaveCommand& command) {
  MessageWriter w = MessageWriter::command(C_RECORD_SAVE, command.replyConversation, command.flags);
  const size_t n = command.entries.size();
  w.u32(command.dataFileConversation)
      .u32(command.formatFileConversation)
      .u32(command.record)
      .u16(command.saveAsNew)
      .u16(static_cast<uint16_t>(n))
      .u16(static_cast<uint16_t>(kSaveEntriesOffset + kSaveEntrySize * n));
  // The whole entry table comes before the first text, because a reader finds each text by adding
  // up the lengths of those before it. The count is written as given and not compared with the
  // text, so the caller must keep text.size() equal to characters times the width chosen by the
  // flags.
  for (const RecordSaveEntry& e : command.entries) w.u16(e.field).u32(e.characters);
  for (const RecordSaveEntry& e : command.entries) w.bytes(e.text.data(), e.text.size());
  return w.finish();
}

std::optional<RecordSaveCommand> ParseRecordSaveHead(const std::vector<uint8_t>& message) {
  const std::optional<MessageReader> reader = readerFor(message, C_RECORD_SAVE);
  // Reaching offset 36 covers the fixed reads below. The entry count and the entries are not
  // examined, so a head can be returned for a save that the full parser refuses.
  if (!reader || !reader->has(0, kSaveEntriesOffset)) return std::nullopt;
  RecordSaveCommand out;
  out.flags = *reader->u16(kFlagsOffset);
  out.replyConversation = *reader->u32(kSaveReplyConversationOffset);
  out.dataFileConversation = *reader->u32(kSaveDataFileOffset);
  out.formatFileConversation = *reader->u32(kSaveFormatFileOffset);
  out.record = *reader->u32(kSaveRecordOffset);
  out.saveAsNew = *reader->u16(kSaveAsNewOffset);
  return out;
}

Status ParseRecordSaveCommandInPlace(const uint8_t* message, size_t size, RecordSaveCommand* out,
                                     std::vector<RecordSaveTextEntry>* entries) {
  const std::optional<MessageReader> reader = readerFor(message, size, C_RECORD_SAVE);
  if (!reader || !reader->has(0, kSaveEntriesOffset)) return kStatusDamagedFormat;
  const uint64_t total = reader->size();
  const uint64_t count = *reader->u16(kSaveCountOffset);
  const uint64_t textOffset = *reader->u16(kSaveTextOffsetOffset);
  // Two entries need a text offset of at least 48. A gap between table and texts is accepted, and
  // the offset may equal the total when there is no text. Keeping it within the total also lets
  // the loop below start with a remainder that is not negative.
  if (kSaveEntriesOffset + kSaveEntrySize * count > textOffset || textOffset > total)
    return kStatusDamagedFormat;
  const uint16_t flags = *reader->u16(kFlagsOffset);
  const uint64_t width = (flags & kSaveOneBytePerCharacter) != 0 ? 1 : 2;

  out->flags = flags;
  out->replyConversation = *reader->u32(kSaveReplyConversationOffset);
  out->dataFileConversation = *reader->u32(kSaveDataFileOffset);
  out->formatFileConversation = *reader->u32(kSaveFormatFileOffset);
  out->record = *reader->u32(kSaveRecordOffset);
  out->saveAsNew = *reader->u16(kSaveAsNewOffset);
  out->entries.clear();
  // Resizing drops entries left from an earlier call, and the loop overwrites every member of
  // those that remain.
  entries->resize(count);
  uint64_t at = textOffset;
  for (uint64_t i = 0; i < count; ++i) {
    const size_t entry = kSaveEntriesOffset + kSaveEntrySize * i;
    RecordSaveTextEntry& e = (*entries)[i];
    e.field = *reader->u16(entry);
    e.characters = *reader->u32(entry + 2);
    // The product is taken in 64 bits: 0x80000000 characters of two bytes give 0x100000000, where
    // 32 bits would give 0 and pass the check below.
    const uint64_t bytes = width * e.characters;
    // Comparing with the remaining bytes keeps at from passing total, so the subtraction cannot
    // wrap in a later round.
    if (e.field > kSaveHighestField || bytes > total - at) return kStatusDamagedFormat;
    e.text = message + at;
    at += bytes;
  }
  // Bytes left over after the last text are not an error.
  return kStatusOk;
}

Status ParseRecordSaveCommand(const uint8_t* message, size_t size, RecordSaveCommand* out) {
  // Parsing into a local leaves *out untouched on failure, which the in-place parser does not
  // promise.
  RecordSaveCommand parsed;
  std::vector<RecordSaveTextEntry> entries;
  const Status status = ParseRecordSaveCommandInPlace(message, size, &parsed, &entries);
  if (status != kStatusOk) return status;
  // This must choose the width by the same flag as the in-place parser, since the copies below
  // rely on the bounds it checked with that width.
  const size_t width = (parsed.flags & kSaveOneBytePerCharacter) != 0 ? 1 : 2;
  parsed.entries.resize(entries.size());
  for (size_t i = 0; i < entries.size(); ++i) {
    RecordSaveEntry& e = parsed.entries[i];
    e.field = entries[i].field;
    e.characters = entries[i].characters;
    e.text.assign(entries[i].text, entries[i].text + width * e.characters);
  }
  *out = std::move(parsed);
  return kStatusOk;
}

std::vector<uint8_t> BuildRecordSaveReply(const RecordSaveReply& reply) {
  return MessageWriter::reply(S_FINAL_RECORD_SAVE, reply.conversation)
      .u32(reply.status)
      .u32(reply.record)
      .finish();
}

std::optional<RecordSaveReply> ParseRecordSaveReply(const std::vector<uint8_t>& message) {
  const std::optional<MessageReader> reader = readerFor(message, S_FINAL_RECORD_SAVE);
  // 22 bytes cover the three 32-bit reads at 10, 14 and 18.
  if (!reader || !reader->has(0, 22)) return std::nullopt;
  return RecordSaveReply{*reader->u32(kReplyConversationOffset), *reader->u32(14),
                         *reader->u32(18)};
}

// The field goes out low byte first, as getLe16 reads it back. The text must hold no zero byte,
// because the reader ends it at the first one and would take the rest for another entry.
void AppendNumberingEntry(std::vector<uint8_t>* out, const NumberingEntry& entry) {
  out->push_back(static_cast<uint8_t>(entry.field));
  out->push_back(static_cast<uint8_t>(entry.field >> 8));
  out->insert(out->end(), entry.text.begin(), entry.text.end());
  out->push_back(0);
}

std::vector<NumberingEntry> ReadNumberingEntries(const uint8_t* begin, const uint8_t* end) {
  std::vector<NumberingEntry> entries;
  const uint8_t* p = begin;
  // The smallest entry has three bytes, a field and the zero byte of an empty text: {9, ""} is 9,
  // 0, 0. With two bytes or fewer left there is no room for one.
  while (end - p > 2) {
    const uint8_t* text = p + 2;
    const void* zero = std::memchr(text, 0, static_cast<size_t>(end - text));
    // Entries collected before the incomplete one are still returned.
    if (zero == nullptr) break;
    const uint8_t* stop = static_cast<const uint8_t*>(zero);
    entries.push_back({getLe16(p), std::string(reinterpret_cast<const char*>(text), stop - text)});
    p = stop + 1;
  }
  return entries;
}

std::vector<uint8_t> BuildNumberingEditCommand(uint32_t dataFileConversation) {
  return MessageWriter::command(C_NUMBERING_EDIT, dataFileConversation).finish();
}

std::vector<uint8_t> BuildNumberingSaveCommand(uint32_t dataFileConversation,
                                               const std::vector<NumberingEntry>& entries) {
  std::vector<uint8_t> body;
  for (const NumberingEntry& e : entries) AppendNumberingEntry(&body, e);
  return MessageWriter::command(C_NUMBERING_SAVE, dataFileConversation)
      .bytes(body.data(), body.size())
      .finish();
}

std::vector<NumberingEntry> ParseNumberingSaveCommand(const uint8_t* message, size_t size) {
  const std::optional<MessageReader> reader = readerFor(message, size, C_NUMBERING_SAVE);
  // Without this check a shorter message would put the start of the entries behind their end. An
  // empty result stands for a refused message as well as for one without entries.
  if (!reader || reader->size() < kNumberingSaveEntriesOffset) return {};
  return ReadNumberingEntries(message + kNumberingSaveEntriesOffset, message + reader->size());
}

std::vector<uint8_t> BuildNumberingEditReply(const NumberingEditReply& reply) {
  std::vector<uint8_t> body;
  if (reply.status == static_cast<uint32_t>(kStatusOk)) {
    for (const NumberingEntry& e : reply.entries) AppendNumberingEntry(&body, e);
  } else if (reply.status == static_cast<uint32_t>(kStatusInUse)) {
    body.assign(reply.holder.begin(), reply.holder.end());
  }
  MessageWriter w = MessageWriter::reply(S_NUMBERING_EDIT, reply.conversation);
  w.u32(reply.status).u32(static_cast<uint32_t>(body.size())).bytes(body.data(), body.size());
  // The entries of a successful reply bring their own zero bytes; the other statuses get one here,
  // outside the length already written. The holder "first" gives length 5 and six bytes.
  if (reply.status != static_cast<uint32_t>(kStatusOk)) w.u8(0);
  return w.finish();
}

std::optional<NumberingEditReply> ParseNumberingEditReply(const std::vector<uint8_t>& message) {
  const std::optional<MessageReader> reader = readerFor(message, S_NUMBERING_EDIT);
  if (!reader) return std::nullopt;
  const std::optional<uint32_t> length = reader->u32(18);
  // Only the counted bytes are required, so the zero byte after a holder's name is not checked.
  if (!length || !reader->has(kNumberingReplyBodyOffset, *length)) return std::nullopt;
  NumberingEditReply out;
  out.conversation = *reader->u32(kReplyConversationOffset);
  out.status = *reader->u32(kReplyHeaderSize);
  const uint8_t* body = reader->data() + kNumberingReplyBodyOffset;
  if (out.status == static_cast<uint32_t>(kStatusOk)) {
    out.entries = ReadNumberingEntries(body, body + *length);
  } else if (out.status == static_cast<uint32_t>(kStatusInUse)) {
    out.holder.assign(reinterpret_cast<const char*>(body), *length);
  }
  return out;
}

}  // namespace norvane::wire
