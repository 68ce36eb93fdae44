/*
 * Turns the messages of the record conversations into bytes and back. The parsers test the length
 * of the fixed part before dereferencing reads in it, and test counted parts against the message's
 * end before copying them. Both lists of field numbers are read through numbersAt. A record-data
 * reply is made in three steps, start, fill per entry and finish; BuildRecordDataReply runs them
 * over texts already in memory, while another sender can append texts straight into the message.
 * On the way back ParseRecordDataSpans holds the checks and ParseRecordDataReply copies what it
 * found.
 */
#include "Engine/service/shared/RecordMessages.h"

#include "Engine/service/shared/Message.h"
#include "Engine/service/shared/MessageNames.h"
#include "Engine/storage/shared/ByteOrder.h"

namespace norvane::wire {
namespace {

// n 16-bit numbers from offset; nothing when they reach beyond the message.
std::optional<std::vector<uint16_t>> numbersAt(const MessageReader& reader, size_t offset,
                                               uint64_t n) {
  // The size is compared in 64 bits first, so the cast to size_t cannot cut a large n down to one
  // that seems to fit. Three numbers at offset 16 need bytes 16 to 21.
  if (n * 2 > reader.size() || !reader.has(offset, static_cast<size_t>(n * 2))) return std::nullopt;
  std::vector<uint16_t> numbers(static_cast<size_t>(n));
  for (size_t i = 0; i < numbers.size(); ++i) numbers[i] = getLe16(reader.data() + offset + 2 * i);
  return numbers;
}

// A null fields leaves the count out altogether, as C_RECORD_DATA_ALL needs; an empty list still
// writes a count of 0. The list has to stay within kRecordDataFieldLimit, because the parser takes
// a larger count as negative and refuses it.
std::vector<uint8_t> fieldsCommand(uint16_t number, uint32_t conversation,
                                   const std::vector<uint16_t>* fields, bool utf8) {
  MessageWriter w = MessageWriter::command(number, conversation, utf8 ? kFlagUtf8 : 0);
  if (fields != nullptr) {
    w.u16(static_cast<uint16_t>(fields->size()));
    for (const uint16_t f : *fields) w.u16(f);
  }
  return w.finish();
}

}  // namespace

std::vector<uint8_t> BuildRecordHeaderCommand(const RecordHeaderCommand& command) {
  return MessageWriter::command(C_RECORD_HEADER, command.conversation)
      .u32(command.dataFileConversation)
      .u32(command.record)
      .finish();
}

std::optional<RecordHeaderCommand> ParseRecordHeaderCommand(const std::vector<uint8_t>& message) {
  const std::optional<MessageReader> reader = readerOfMessage(message, C_RECORD_HEADER);
  // 12 bytes from offset 14: the three 32-bit fields read below.
  if (!reader || !reader->has(kCommandConversationOffset,
                              kRecordHeaderCommandLength - kCommandConversationOffset)) {
    return std::nullopt;
  }
  return RecordHeaderCommand{*reader->u32(kCommandConversationOffset),
                             *reader->u32(kRecordHeaderDataFileOffset),
                             *reader->u32(kRecordHeaderRecordOffset)};
}

std::vector<uint8_t> BuildRecordHeaderReply(const RecordHeaderReply& reply) {
  MessageWriter w = MessageWriter::reply(S_RECORD_HEADER, reply.conversation);
  w.u16(static_cast<uint16_t>(reply.fields.size()));
  for (const uint16_t f : reply.fields) w.u16(f);
  // The reason takes the place of the first field number, so it is written just when there are
  // none. A readable record without fields ends after its count.
  if (reply.fields.empty() && reply.reason != 0) w.u16(reply.reason);
  return w.finish();
}

std::optional<RecordHeaderReply> ParseRecordHeaderReply(const std::vector<uint8_t>& message) {
  return ParseRecordHeaderReply(message.data(), message.size());
}

std::optional<RecordHeaderReply> ParseRecordHeaderReply(const uint8_t* message, size_t size) {
  const std::optional<MessageReader> reader = readerOfMessage(message, size, S_RECORD_HEADER);
  // 4 bytes of conversation and 2 of count.
  if (!reader || !reader->has(kReplyConversationOffset, 6)) return std::nullopt;
  RecordHeaderReply reply;
  reply.conversation = *reader->u32(kReplyConversationOffset);
  std::optional<std::vector<uint16_t>> fields =
      numbersAt(*reader, kRecordHeaderFieldsOffset, *reader->u16(kRecordHeaderCountOffset));
  if (!fields) return std::nullopt;
  reply.fields = std::move(*fields);
  // A message that ends after a count of 0 gives reason 0, a record without fields. With a count
  // above 0 these bytes are a field number and must not be read as a reason.
  if (reply.fields.empty()) reply.reason = reader->u16(kRecordHeaderFieldsOffset).value_or(0);
  return reply;
}

std::vector<uint8_t> BuildRecordDataFieldsCommand(uint32_t conversation,
                                                  const std::vector<uint16_t>& fields, bool utf8) {
  return fieldsCommand(C_RECORD_DATA_FIELDS, conversation, &fields, utf8);
}

std::vector<uint8_t> BuildRecordDataAllCommand(uint32_t conversation, bool utf8) {
  return fieldsCommand(C_RECORD_DATA_ALL, conversation, nullptr, utf8);
}

// The message number is not checked here, so the caller must already know which command it holds.
// An empty list and nothing are different answers: no fields asked for, and a malformed request.
std::optional<std::vector<uint16_t>> ParseRecordDataFields(const uint8_t* message, size_t total) {
  const MessageReader reader(message, total);
  const std::optional<uint16_t> count = reader.u16(kRecordDataCountOffset);
  if (!count) return std::vector<uint16_t>{};
  if (static_cast<int16_t>(*count) < 0) return std::nullopt;
  return numbersAt(reader, kRecordDataFieldsOffset, *count);
}

std::vector<uint8_t> BuildRecordDataReply(const RecordDataReply& reply) {
  // The texts are summed first so that room for the whole reply can be asked for at once.
  size_t texts = 0;
  for (const RecordDataEntry& e : reply.entries) texts += e.text.size();
  std::vector<uint8_t> message =
      StartRecordDataReply(reply.conversation, reply.entries.size(), texts);
  for (size_t i = 0; i < reply.entries.size(); ++i) {
    const std::vector<uint8_t>& text = reply.entries[i].text;
    message.insert(message.end(), text.begin(), text.end());
    SetRecordDataEntry(&message, i, reply.entries[i].field, static_cast<uint32_t>(text.size()));
  }
  FinishRecordDataReply(&message);
  return message;
}

// The text offset goes out in 16 bits, so n must not exceed kRecordDataEntryLimit, 10919. For n =
// 2 the texts start at 18 + 6 * 2 = 30.
std::vector<uint8_t> StartRecordDataReply(uint32_t conversation, size_t n, size_t textRoom) {
  const size_t textOffset = kRecordDataReplyEntriesOffset + kRecordDataEntrySize * n;
  MessageWriter w = MessageWriter::reply(S_RECORD_DATA, conversation);
  w.reserve(textOffset + textRoom)
      .u16(static_cast<uint16_t>(n))
      .u16(static_cast<uint16_t>(textOffset));
  std::vector<uint8_t> message = w.finish();
  // finish() saw the 18 bytes of the head alone. The entries' room is added zeroed here and the
  // texts follow later, which is why the total has to be written again by FinishRecordDataReply.
  message.resize(textOffset);
  return message;
}

void SetRecordDataEntry(std::vector<uint8_t>* message, size_t i, uint16_t field, uint32_t length) {
  // Worked out anew on each call, since appending a text may have moved the buffer.
  uint8_t* entry = message->data() + kRecordDataReplyEntriesOffset + kRecordDataEntrySize * i;
  putLe16(entry, field);
  putLe32(entry + 2, length);
}

// Must come after the last text is appended, as it takes the vector's size at that moment for the
// total.
void FinishRecordDataReply(std::vector<uint8_t>* message) {
  putLe32(message->data() + kTotalLengthOffset, static_cast<uint32_t>(message->size()));
}

// The lengths are added up from the text offset to find where each text starts. On false, entries
// may still hold the spans found before the one that failed, so it is to be used after true alone.
bool ParseRecordDataSpans(const uint8_t* message, size_t size,
                          std::vector<RecordDataSpan>* entries) {
  entries->clear();
  const std::optional<MessageReader> reader = readerOfMessage(message, size, S_RECORD_DATA);
  if (!reader || !reader->has(kReplyConversationOffset, 8)) return false;
  const uint64_t n = *reader->u16(kRecordDataReplyCountOffset);
  const uint64_t textOffset = *reader->u16(kRecordDataReplyTextOffset);
  // The offset follows from n, so any other value is refused: with n = 2 it must be 30. Testing it
  // against the size also proves that the whole entry table is present.
  if (textOffset != kRecordDataReplyEntriesOffset + kRecordDataEntrySize * n ||
      textOffset > reader->size()) {
    return false;
  }
  entries->reserve(n);
  uint64_t at = textOffset;
  for (uint64_t i = 0; i < n; ++i) {
    const uint8_t* entry =
        reader->data() + kRecordDataReplyEntriesOffset + kRecordDataEntrySize * i;
    const uint64_t length = getLe32(entry + 2);
    // at starts no greater than the size and grows by lengths that passed this test, so the
    // subtraction cannot wrap below zero.
    if (length > reader->size() - at) return false;
    entries->push_back(
        RecordDataSpan{getLe16(entry), reader->data() + at, static_cast<uint32_t>(length)});
    at += length;
  }
  return true;
}

std::optional<RecordDataReply> ParseRecordDataReply(const std::vector<uint8_t>& message) {
  std::vector<RecordDataSpan> spans;
  if (!ParseRecordDataSpans(message.data(), message.size(), &spans)) return std::nullopt;
  RecordDataReply reply;
  // Can be read without a check, because ParseRecordDataSpans has already required these bytes.
  // The texts are copied below, so the reply may outlive the message.
  reply.conversation = getLe32(message.data() + kReplyConversationOffset);
  reply.entries.reserve(spans.size());
  for (const RecordDataSpan& span : spans) {
    reply.entries.push_back(
        RecordDataEntry{span.field, std::vector<uint8_t>(span.text, span.text + span.length)});
  }
  return reply;
}

std::vector<uint8_t> BuildConversationCommand(uint16_t number, uint32_t conversation) {
  return MessageWriter::command(number, conversation).finish();
}

std::vector<uint8_t> BuildRecordsAddedNotice(const RecordsAddedNotice& notice) {
  return MessageWriter::reply(S_RECORDS_ADDED, notice.conversation)
      .u32(notice.first)
      .u32(static_cast<uint32_t>(notice.packed.size()))
      .bytes(notice.packed.data(), notice.packed.size())
      .finish();
}

std::optional<RecordsAddedNotice> ParseRecordsAddedNotice(const std::vector<uint8_t>& message) {
  const std::optional<MessageReader> reader = readerOfMessage(message, S_RECORDS_ADDED);
  if (!reader ||
      !reader->has(kReplyConversationOffset, kRecordsAddedBodyOffset - kReplyConversationOffset)) {
    return std::nullopt;
  }
  const uint64_t length = *reader->u32(kRecordsAddedLengthOffset);
  // The fixed part was tested above, so the size is at least 22 and the subtraction cannot wrap. A
  // packed length of 0 passes and gives an empty vector.
  if (length > reader->size() - kRecordsAddedBodyOffset) return std::nullopt;
  const uint8_t* packed = reader->data() + kRecordsAddedBodyOffset;
  return RecordsAddedNotice{*reader->u32(kReplyConversationOffset),
                            *reader->u32(kRecordsAddedFirstOffset),
                            std::vector<uint8_t>(packed, packed + length)};
}

// The bits are written as given, without padding: the caller supplies (fieldCount + 7) / 8 bytes,
// or the parser will find too few.
std::vector<uint8_t> BuildNumericFieldsNotice(const NumericFieldsNotice& notice) {
  return MessageWriter::reply(S_NUMERIC_FIELDS, notice.conversation)
      .u16(notice.fieldCount)
      .bytes(notice.bits.data(), notice.bits.size())
      .finish();
}

std::optional<NumericFieldsNotice> ParseNumericFieldsNotice(const std::vector<uint8_t>& message) {
  const std::optional<MessageReader> reader = readerOfMessage(message, S_NUMERIC_FIELDS);
  if (!reader || !reader->has(kReplyConversationOffset, 6)) return std::nullopt;
  const uint16_t count = *reader->u16(kNumericFieldsCountOffset);
  // Rounds up to whole bytes: 8 fields take 1 byte, 9 take 2, and 0 take none.
  const size_t bytes = (size_t{count} + 7) / 8;
  if (!reader->has(kNumericFieldsBitsOffset, bytes)) return std::nullopt;
  const uint8_t* bits = reader->data() + kNumericFieldsBitsOffset;
  return NumericFieldsNotice{*reader->u32(kReplyConversationOffset), count,
                             std::vector<uint8_t>(bits, bits + bytes)};
}

}  // namespace norvane::wire
