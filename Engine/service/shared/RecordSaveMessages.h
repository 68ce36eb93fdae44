#pragma once
// The messages of record editing and saving and of automatic numbering:
// taking a record for editing (C_RECORD_EDIT_START / S_RECORD_EDIT_START,
// C_RECORD_EDIT_STOP), saving its field texts (C_RECORD_SAVE /
// S_FINAL_RECORD_SAVE), deleting and undeleting it (C_RECORD_MARK_DELETED)
// and editing the automatic-number counters (C_NUMBERING_EDIT /
// S_NUMBERING_EDIT, C_NUMBERING_SAVE). Engine, client and tests read and
// write these bodies only here.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Engine/service/shared/RecordMessages.h"
#include "Engine/storage/shared/Status.h"

namespace norvane::wire {

// C_RECORD_EDIT_START (111) and C_RECORD_EDIT_STOP (113): 14 the
// record-header conversation; total 18.
std::vector<uint8_t> BuildRecordEditCommand(uint16_t number, uint32_t recordConversation);

// S_RECORD_EDIT_START (112): 10 conversation, 14 status, 18 name length N,
// 22 N bytes of the holder's name and a zero byte.
inline constexpr size_t kEditStartNameLengthOffset = 18;
inline constexpr size_t kEditStartNameOffset = 22;
struct RecordEditStartReply {
  uint32_t conversation = 0;
  uint32_t status = 0;
  std::string holder;  // set only with status 54
};
// S_FORMAT_EDIT_START (122) has the same body; number picks the message.
std::vector<uint8_t> BuildRecordEditStartReply(const RecordEditStartReply& reply,
                                               uint16_t number = 112);
std::optional<RecordEditStartReply> ParseRecordEditStartReply(const std::vector<uint8_t>& message,
                                                              uint16_t number = 112);

// C_RECORD_MARK_DELETED (69): 14 the record-header conversation, 18 16-bit
// mark (not 0 delete, 0 undelete); total 20.
inline constexpr size_t kMarkDeletedMarkOffset = 18;
inline constexpr size_t kMarkDeletedLength = 20;
std::vector<uint8_t> BuildRecordMarkDeletedCommand(uint32_t recordConversation, bool deleted);

// C_RECORD_SAVE (1065): 14 the conversation for the reply, 18 the data-file
// conversation, 22 the format-file conversation, 26 the record number
// (kNewRecordNumber for a new record), 30 16-bit save-as-new (not 0: store
// under a newly allocated number), 32 16-bit entry count n, 34 16-bit offset
// of the text area, 36 n entries {16-bit field, 32-bit character count},
// then the texts in entry order. Flags: kSaveOneBytePerCharacter, else two
// bytes per character {character, attribute}; kFlagUtf8 for UTF-8 text.
inline constexpr size_t kSaveReplyConversationOffset = 14;
inline constexpr size_t kSaveDataFileOffset = 18;
inline constexpr size_t kSaveFormatFileOffset = 22;
inline constexpr size_t kSaveRecordOffset = 26;
inline constexpr size_t kSaveAsNewOffset = 30;
inline constexpr size_t kSaveCountOffset = 32;
inline constexpr size_t kSaveTextOffsetOffset = 34;
inline constexpr size_t kSaveEntriesOffset = 36;
inline constexpr size_t kSaveEntrySize = 6;
inline constexpr uint16_t kSaveOneBytePerCharacter = 4;
inline constexpr uint32_t kSaveHighestField = 4095;

struct RecordSaveEntry {
  uint16_t field = 0;
  uint32_t characters = 0;
  std::vector<uint8_t> text;  // characters × 1 or 2 bytes
};
struct RecordSaveCommand {
  uint32_t replyConversation = 0;
  uint32_t dataFileConversation = 0;
  uint32_t formatFileConversation = 0;
  uint32_t record = kNewRecordNumber;
  uint16_t saveAsNew = 0;
  uint16_t flags = 0;  // message flags: kSaveOneBytePerCharacter, kFlagUtf8
  std::vector<RecordSaveEntry> entries;
};
// Writes the entries' texts as given; the count of an entry is its
// characters.
std::vector<uint8_t> BuildRecordSaveCommand(const RecordSaveCommand& command);
// The fixed fields at 14 to 30 (the message must reach offset 36).
std::optional<RecordSaveCommand> ParseRecordSaveHead(const std::vector<uint8_t>& message);
// The whole command: 0, or 34 when the entries or the text area do not lie
// inside the message (36 + 6n <= text offset <= total, the texts within the
// total) or an entry names a field above 4,095. The total is the message's
// own length field, which may not exceed size.
Status ParseRecordSaveCommand(const uint8_t* message, size_t size, RecordSaveCommand* out);
// An entry whose text is left where it lies in the message.
struct RecordSaveTextEntry {
  uint16_t field = 0;
  uint32_t characters = 0;
  const uint8_t* text = nullptr;  // characters × 1 or 2 bytes
};
// The same checks as ParseRecordSaveCommand; the fixed fields go to *out
// (its entries left empty) and the entries to *entries, their texts
// pointing into the message, which must outlive them. On failure both are
// left in an unspecified state.
Status ParseRecordSaveCommandInPlace(const uint8_t* message, size_t size, RecordSaveCommand* out,
                                     std::vector<RecordSaveTextEntry>* entries);

// S_FINAL_RECORD_SAVE (9066): 10 conversation, 14 status, 18 record
// number; total 22.
struct RecordSaveReply {
  uint32_t conversation = 0;
  uint32_t status = 0;
  uint32_t record = 0;
};
std::vector<uint8_t> BuildRecordSaveReply(const RecordSaveReply& reply);
std::optional<RecordSaveReply> ParseRecordSaveReply(const std::vector<uint8_t>& message);

// Automatic-number entries, in both directions: 16-bit field, the counter
// text, a zero byte.
struct NumberingEntry {
  uint16_t field = 0;
  std::string text;
};
void AppendNumberingEntry(std::vector<uint8_t>* out, const NumberingEntry& entry);
// Walks entries back to back from begin to end; stops at an entry whose
// text would start beyond the end or has no zero byte before it.
std::vector<NumberingEntry> ReadNumberingEntries(const uint8_t* begin, const uint8_t* end);

// C_NUMBERING_EDIT (173): no body. C_NUMBERING_SAVE (175): entries from 18.
inline constexpr size_t kNumberingSaveEntriesOffset = 18;
std::vector<uint8_t> BuildNumberingEditCommand(uint32_t dataFileConversation);
std::vector<uint8_t> BuildNumberingSaveCommand(uint32_t dataFileConversation,
                                               const std::vector<NumberingEntry>& entries);
// The entries of a C_NUMBERING_SAVE as far as they are whole.
std::vector<NumberingEntry> ParseNumberingSaveCommand(const uint8_t* message, size_t size);

// S_NUMBERING_EDIT (174): 10 conversation, 14 status, 18 n, 22 n bytes: the
// entries (status 0), the holder's name and a zero byte (54, n without the
// zero byte), or nothing and a zero byte (other statuses).
inline constexpr size_t kNumberingReplyBodyOffset = 22;
struct NumberingEditReply {
  uint32_t conversation = 0;
  uint32_t status = 0;
  std::vector<NumberingEntry> entries;  // status 0
  std::string holder;                   // status 54
};
std::vector<uint8_t> BuildNumberingEditReply(const NumberingEditReply& reply);
std::optional<NumberingEditReply> ParseNumberingEditReply(const std::vector<uint8_t>& message);

}  // namespace norvane::wire
