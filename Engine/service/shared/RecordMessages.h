#pragma once
// The messages of the record conversations: opening a record-header
// conversation on one record (C_RECORD_HEADER), asking for its field list
// (S_RECORD_HEADER) and for the text of its fields (C_RECORD_DATA_FIELDS,
// C_RECORD_DATA_ALL, answered by S_RECORD_DATA), the change notice
// (S_RECORD_CHANGED), and the notices of the data-file conversation
// (S_RECORDS_ADDED, S_NUMERIC_FIELDS, S_IMAGE_FORMAT_UPGRADED) with their
// acknowledgements. Offsets are wire offsets; every parser checks that what
// it reads lies inside the message's own total length.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "Engine/service/shared/OpeningMessages.h"

namespace norvane::wire {

// The record number that names the new, not yet saved record.
inline constexpr uint32_t kNewRecordNumber = 0xFFFFFFFE;
// Every record, in a change broadcast.
inline constexpr uint32_t kAnyRecordNumber = 0xFFFFFFFF;

// C_RECORD_HEADER (1023): 14 the new conversation, 18 the data-file
// conversation, 22 the record number; total 26.
inline constexpr size_t kRecordHeaderDataFileOffset = 18;
inline constexpr size_t kRecordHeaderRecordOffset = 22;
inline constexpr size_t kRecordHeaderCommandLength = 26;
struct RecordHeaderCommand {
  uint32_t conversation = 0;
  uint32_t dataFileConversation = 0;
  uint32_t record = 0;
};
std::vector<uint8_t> BuildRecordHeaderCommand(const RecordHeaderCommand& command);
std::optional<RecordHeaderCommand> ParseRecordHeaderCommand(const std::vector<uint8_t>& message);

// S_RECORD_HEADER (24): 10 the conversation, 14 the count n, 16 n field
// numbers. A record that could not be read: count 0 and at 16 the reason.
inline constexpr size_t kRecordHeaderCountOffset = 14;
inline constexpr size_t kRecordHeaderFieldsOffset = 16;
inline constexpr uint16_t kRecordUnreadableSlotFree = 1;
inline constexpr uint16_t kRecordUnreadableOther = 2;
struct RecordHeaderReply {
  uint32_t conversation = 0;
  std::vector<uint16_t> fields;
  uint16_t reason =
      0;  // with no fields: 0 for a record without fields, else why it could not be read
};
std::vector<uint8_t> BuildRecordHeaderReply(const RecordHeaderReply& reply);
std::optional<RecordHeaderReply> ParseRecordHeaderReply(const std::vector<uint8_t>& message);
std::optional<RecordHeaderReply> ParseRecordHeaderReply(const uint8_t* message, size_t size);

// C_RECORD_DATA_FIELDS (25): 14 the record-header conversation, 18 the
// count n, 20 n field numbers. C_RECORD_DATA_ALL (27): 14 the conversation.
// Flag bit value 1 on either asks for the text as UTF-8.
inline constexpr size_t kRecordDataCountOffset = 18;
inline constexpr size_t kRecordDataFieldsOffset = 20;
inline constexpr uint16_t kRecordDataFieldLimit = 0x7FFF;
std::vector<uint8_t> BuildRecordDataFieldsCommand(uint32_t conversation,
                                                  const std::vector<uint16_t>& fields, bool utf8);
std::vector<uint8_t> BuildRecordDataAllCommand(uint32_t conversation, bool utf8);
// The field numbers a C_RECORD_DATA_FIELDS asks for: nothing when the count
// is negative or the numbers reach beyond the message. A message that ends
// before the count asks for none.
std::optional<std::vector<uint16_t>> ParseRecordDataFields(const uint8_t* message, size_t total);

// S_RECORD_DATA (26): 10 the conversation, 14 the entry count n, 16 the
// offset of the text area (18 + 6 n), 18 n entries {16-bit field, 32-bit
// length}, then the texts back to back.
inline constexpr size_t kRecordDataReplyCountOffset = 14;
inline constexpr size_t kRecordDataReplyTextOffset = 16;
inline constexpr size_t kRecordDataReplyEntriesOffset = 18;
inline constexpr size_t kRecordDataEntrySize = 6;
// The most entries whose text-area offset fits its 16 bits; a sender leaves
// out the fields beyond.
inline constexpr size_t kRecordDataEntryLimit =
    (0xFFFF - kRecordDataReplyEntriesOffset) / kRecordDataEntrySize;
struct RecordDataEntry {
  uint16_t field = 0;
  std::vector<uint8_t> text;
};
struct RecordDataReply {
  uint32_t conversation = 0;
  std::vector<RecordDataEntry> entries;
};
std::vector<uint8_t> BuildRecordDataReply(const RecordDataReply& reply);
// The same reply built in place, for a sender that reads each text straight
// behind the entries: StartRecordDataReply gives the head and the n entries'
// room (with textRoom bytes more taken for the texts), SetRecordDataEntry
// names entry i once its text is appended, FinishRecordDataReply writes the
// message's length.
std::vector<uint8_t> StartRecordDataReply(uint32_t conversation, size_t n, size_t textRoom);
void SetRecordDataEntry(std::vector<uint8_t>* message, size_t i, uint16_t field, uint32_t length);
void FinishRecordDataReply(std::vector<uint8_t>* message);
// Nothing when the text-area offset is not 18 + 6 n or a text reaches
// beyond the message.
std::optional<RecordDataReply> ParseRecordDataReply(const std::vector<uint8_t>& message);
// The same entries where they lie in the message, their texts uncopied
// (valid while the message is): false where ParseRecordDataReply answers
// nothing.
struct RecordDataSpan {
  uint16_t field = 0;
  const uint8_t* text = nullptr;
  uint32_t length = 0;
};
bool ParseRecordDataSpans(const uint8_t* message, size_t size,
                          std::vector<RecordDataSpan>* entries);

// S_RECORD_CHANGED (30), S_IMAGE_FORMAT_UPGRADED (186), and the
// acknowledgements C_RECORDS_ADDED_ACK (159), C_NUMERIC_FIELDS_ACK (161)
// carry the conversation alone. The notices are the form of
// BuildNoticeReply (OpeningMessages.h), under the names these
// conversations use.
inline std::vector<uint8_t> BuildConversationNotice(uint16_t number, uint32_t conversation) {
  return BuildNoticeReply(number, conversation);
}
inline std::optional<uint32_t> ParseConversationNotice(const std::vector<uint8_t>& message,
                                                       uint16_t number) {
  return ParseNoticeReply(message, number);
}
std::vector<uint8_t> BuildConversationCommand(uint16_t number, uint32_t conversation);

// S_RECORDS_ADDED (160): 10 the data-file conversation, 14 the first record
// number covered (a multiple of 8), 18 the packed length L, 22 L packed bytes
// (the byte form of the bitmap wire form).
inline constexpr size_t kRecordsAddedFirstOffset = 14;
inline constexpr size_t kRecordsAddedLengthOffset = 18;
inline constexpr size_t kRecordsAddedBodyOffset = 22;
struct RecordsAddedNotice {
  uint32_t conversation = 0;
  uint32_t first = 0;
  std::vector<uint8_t> packed;
};
std::vector<uint8_t> BuildRecordsAddedNotice(const RecordsAddedNotice& notice);
std::optional<RecordsAddedNotice> ParseRecordsAddedNotice(const std::vector<uint8_t>& message);

// S_NUMERIC_FIELDS (162): 10 the data-file conversation, 14 the field count
// n, 16 (n + 7) / 8 bytes of bits, field f = bit f mod 8 of byte f / 8.
inline constexpr size_t kNumericFieldsCountOffset = 14;
inline constexpr size_t kNumericFieldsBitsOffset = 16;
struct NumericFieldsNotice {
  uint32_t conversation = 0;
  uint16_t fieldCount = 0;
  std::vector<uint8_t> bits;
};
std::vector<uint8_t> BuildNumericFieldsNotice(const NumericFieldsNotice& notice);
std::optional<NumericFieldsNotice> ParseNumericFieldsNotice(const std::vector<uint8_t>& message);

}  // namespace norvane::wire
