/*
 * Builds and parses the messages that create sequences, order databases, carry sequence data and
 * get or set custom sort keys. Parsers check the number and the fixed length before they
 * dereference any field, and return nullopt for a message that does not fit. A sequence data reply
 * is made in two steps: it is created with room for a number of records, and SetSequenceDataCount
 * can later cut it to fewer and correct its stored lengths.
 */
#include "Engine/service/shared/SequenceMessages.h"

#include "Engine/service/shared/Message.h"
#include "Engine/service/shared/MessageNames.h"
#include "Engine/storage/shared/ByteOrder.h"

namespace norvane::wire {

std::vector<uint8_t> BuildSequenceBuildCommand(const SequenceBuildCommand& c) {
  MessageWriter w = MessageWriter::command(c.number, c.conversation);
  // Only the one-field command has room for a format file, between database and bitmap. For any
  // other number c.formatFile is not sent.
  if (c.number == C_SEQUENCE_BUILD_ONEFIELD) {
    w.u32(c.database).u32(c.formatFile).u32(c.bitmap);
  } else {
    w.u32(c.database).u32(c.bitmap);
  }
  return w.u16(c.field).u16(c.option).finish();
}

std::optional<SequenceBuildCommand> ParseSequenceBuildCommand(const uint8_t* message, size_t size) {
  // The one-field form is tried first. If its number matches but it is too short, it is refused
  // without trying the other form.
  std::optional<MessageReader> reader = readerOfMessage(message, size, C_SEQUENCE_BUILD_ONEFIELD);
  SequenceBuildCommand c;
  if (reader) {
    if (!reader->has(0, kOneFieldLength)) return std::nullopt;
    c.number = C_SEQUENCE_BUILD_ONEFIELD;
    c.database = *reader->u32(kOneFieldDataFileOffset);
    c.formatFile = *reader->u32(kOneFieldFormatFileOffset);
    c.bitmap = *reader->u32(kOneFieldBitmapOffset);
    c.field = *reader->u16(kOneFieldFieldOffset);
    c.option = *reader->u16(kOneFieldOptionOffset);
  } else {
    // The same reader variable is reused so that the conversation can be read once below for both
    // forms.
    reader = readerOfMessage(message, size, C_SEQUENCE_BUILD);
    if (!reader || !reader->has(0, kSequenceBuildLength)) return std::nullopt;
    c.number = C_SEQUENCE_BUILD;
    c.database = *reader->u32(kSequenceBuildDatabaseOffset);
    // The short form names no separate format file, so the database stands in for it. Callers can
    // use formatFile without asking which command arrived.
    c.formatFile = c.database;
    c.bitmap = *reader->u32(kSequenceBuildBitmapOffset);
    c.field = *reader->u16(kSequenceBuildFieldOffset);
    c.option = *reader->u16(kSequenceBuildOptionOffset);
  }
  c.conversation = *reader->u32(kCommandConversationOffset);
  return c;
}

std::vector<uint8_t> BuildCustomSequenceBuildCommand(const CustomSequenceBuildCommand& c) {
  MessageWriter w = MessageWriter::command(C_SEQUENCE_BUILD_CUSTOM, c.conversation);
  w.u32(c.dataFile)
      .u32(c.formatFile)
      .u32(c.bitmap)
      .u32(c.options)
      .u16(static_cast<uint16_t>(c.keys.size()));
  for (const uint16_t key : c.keys) w.u16(key);
  return w.finish();
}

std::optional<CustomSequenceBuildCommand> ParseCustomSequenceBuildCommand(const uint8_t* message,
                                                                          size_t size) {
  const std::optional<MessageReader> reader =
      readerOfMessage(message, size, C_SEQUENCE_BUILD_CUSTOM);
  if (!reader || !reader->has(0, kCustomBuildKeysOffset)) return std::nullopt;
  const uint16_t n = *reader->u16(kCustomBuildCountOffset);
  // The limit and the space are both checked before the keys are reserved or read; 3 keys need 6
  // bytes after the count.
  if (n > kMaxSortKeys || !reader->has(kCustomBuildKeysOffset, size_t{n} * 2)) return std::nullopt;
  CustomSequenceBuildCommand c;
  c.conversation = *reader->u32(kCommandConversationOffset);
  c.dataFile = *reader->u32(18);
  c.formatFile = *reader->u32(22);
  c.bitmap = *reader->u32(26);
  c.options = *reader->u32(kCustomBuildOptionsOffset);
  c.keys.reserve(n);
  for (uint16_t i = 0; i < n; ++i)
    c.keys.push_back(*reader->u16(kCustomBuildKeysOffset + size_t{i} * 2));
  return c;
}

// The caller picks the command number, and the body is a single database conversation.
// BuildOrderDatabaseRequest has a fixed number and sends two conversations instead.
std::vector<uint8_t> BuildOrderDatabaseCommand(uint16_t number, uint32_t conversation,
                                               uint32_t database, uint16_t flags) {
  return MessageWriter::command(number, conversation, flags).u32(database).finish();
}

std::vector<uint8_t> BuildOrderDatabaseRequest(uint32_t conversation, uint32_t dataFile,
                                               uint32_t source) {
  return MessageWriter::command(C_ORDER_DATABASE, conversation).u32(dataFile).u32(source).finish();
}

// Makes a reply with zeroed room for count records of width bytes each, so records can be written
// in place. Four records of width 3 add 12 bytes after the fixed part.
std::vector<uint8_t> BuildSequenceDataReply(uint32_t conversation, uint32_t width, uint32_t count) {
  std::vector<uint8_t> reply =
      MessageWriter::reply(S_FINAL_SEQUENCE_DATA, conversation).u32(width).u32(0).finish();
  reply.resize(kSequenceDataOffset + size_t{count} * width, 0);
  // The message was finished before it grew, so its record length is still 0 and its total length
  // is too small; this call sets both.
  SetSequenceDataCount(&reply, count);
  return reply;
}

// Shrinks a reply to count records, and never grows it. The width is read back from the reply,
// which must therefore already hold its whole fixed part.
void SetSequenceDataCount(std::vector<uint8_t>* reply, uint32_t count) {
  const uint32_t width = getLe32(reply->data() + kSequenceDataWidthOffset);
  // A width of 0 gives no room, which avoids dividing by zero. With 12 data bytes of width 3 there
  // is room for 4 records, so a count of 6 becomes 4.
  const size_t room = width == 0 ? 0 : (reply->size() - kSequenceDataOffset) / width;
  if (count > room) count = static_cast<uint32_t>(room);
  reply->resize(kSequenceDataOffset + size_t{count} * width);
  putLe32(reply->data() + kSequenceDataLengthOffset, count * width);
  // Has to come after the resize, since it stores the new size.
  putLe32(reply->data() + kTotalLengthOffset, static_cast<uint32_t>(reply->size()));
}

std::optional<SequenceDataReply> ParseSequenceDataReply(const std::vector<uint8_t>& message) {
  const std::optional<MessageReader> reader = readerOfMessage(message, S_FINAL_SEQUENCE_DATA);
  if (!reader || !reader->has(0, kSequenceDataOffset)) return std::nullopt;
  SequenceDataReply reply;
  reply.conversation = *reader->u32(kReplyConversationOffset);
  reply.width = *reader->u32(kSequenceDataWidthOffset);
  const uint32_t length = *reader->u32(kSequenceDataLengthOffset);
  // The width is tested before the remainder, so a width of 0 never reaches the division. The
  // length must be a whole number of records: 7 bytes of width 3 are refused, while 0 bytes give
  // an empty list.
  if (reply.width < 2 || reply.width > 4 || length % reply.width != 0 ||
      !reader->has(kSequenceDataOffset, length)) {
    return std::nullopt;
  }
  const uint8_t* p = reader->data() + kSequenceDataOffset;
  for (uint32_t at = 0; at < length; at += reply.width) {
    reply.records.push_back(getBe(p + at, static_cast<int>(reply.width)));
  }
  return reply;
}

// The format file takes the place of the conversation in the header, and there is no body.
std::vector<uint8_t> BuildSequenceCustomGetCommand(uint32_t formatFile) {
  return MessageWriter::command(C_SEQUENCE_CUSTOM_GET, formatFile).finish();
}

std::vector<uint8_t> BuildSequenceCustomSetCommand(uint32_t formatFile,
                                                   const std::vector<uint16_t>& keys) {
  MessageWriter w = MessageWriter::command(C_SEQUENCE_CUSTOM_SET, formatFile);
  w.u16(static_cast<uint16_t>(keys.size()));
  for (const uint16_t key : keys) w.u16(key);
  return w.finish();
}

// Writes the same count and keys as BuildSequenceCustomSetCommand, from an array that must hold
// count entries, and then one more zero byte.
std::vector<uint8_t> BuildSequenceCustomSetReservedCommand(uint32_t formatFile,
                                                           const uint16_t* keys, uint16_t count) {
  MessageWriter w = MessageWriter::command(C_SEQUENCE_CUSTOM_SET, formatFile);
  w.u16(count);
  for (uint16_t i = 0; i < count; ++i) w.u16(keys[i]);
  return w.u8(0).finish();
}

// A count of 0 gives an empty list, which is different from the nullopt of a malformed message.
// Only the keys are returned; the format file in the header has to be read separately.
std::optional<std::vector<uint16_t>> ParseSequenceCustomSetCommand(const uint8_t* message,
                                                                   size_t size) {
  const std::optional<MessageReader> reader = readerOfMessage(message, size, C_SEQUENCE_CUSTOM_SET);
  if (!reader || !reader->has(0, kCustomSetKeysOffset)) return std::nullopt;
  const uint16_t n = *reader->u16(kCustomSetCountOffset);
  // Asks only that the keys fit, so the extra byte of the reserved form does not matter to this
  // check.
  if (!reader->has(kCustomSetKeysOffset, size_t{n} * 2)) return std::nullopt;
  std::vector<uint16_t> keys;
  keys.reserve(n);
  for (uint16_t i = 0; i < n; ++i)
    keys.push_back(*reader->u16(kCustomSetKeysOffset + size_t{i} * 2));
  return keys;
}

// The list goes out byte for byte, with no count or length added in front, so it must already be
// in wire form.
std::vector<uint8_t> BuildSequenceCustomReply(uint32_t formatFile, const uint8_t* list,
                                              size_t length) {
  return MessageWriter::reply(S_SEQUENCE_CUSTOM, formatFile).bytes(list, length).finish();
}

std::vector<uint8_t> BuildSequenceCustomChangedReply(uint32_t formatFile) {
  return MessageWriter::reply(S_SEQUENCE_CUSTOM_CHANGED, formatFile).finish();
}

}  // namespace norvane::wire
