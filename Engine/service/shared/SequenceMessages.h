#pragma once
// The messages of the sequence conversations: the requests that put a set
// of records in order (C_SEQUENCE_BUILD, C_SEQUENCE_BUILD_ONEFIELD,
// C_SEQUENCE_BUILD_CUSTOM), build the database's custom sequence
// (C_ORDER_DATABASE and the same with key texts in its progress, 1167),
// read and change the custom sequence's definition (C_SEQUENCE_CUSTOM_GET,
// C_SEQUENCE_CUSTOM_SET), and the reply that carries the order
// (S_FINAL_SEQUENCE_DATA). Sort keys are 16-bit: bits 0 to 11 the field
// number, bit value 0x8000 descending.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace norvane::wire {

// C_SEQUENCE_BUILD (1169): 14 the new conversation, 18 the database
// conversation, 22 the bitmap conversation, 26 16-bit field, 28 16-bit
// option; total 30.
inline constexpr size_t kSequenceBuildDatabaseOffset = 18;
inline constexpr size_t kSequenceBuildBitmapOffset = 22;
inline constexpr size_t kSequenceBuildFieldOffset = 26;
inline constexpr size_t kSequenceBuildOptionOffset = 28;
inline constexpr size_t kSequenceBuildLength = 30;
// C_SEQUENCE_BUILD_ONEFIELD (1045): 14 the new conversation, 18 the
// data-file conversation, 22 the format-file conversation or 0, 26 the
// bitmap conversation, 30 16-bit field, 32 16-bit option; total 34.
inline constexpr size_t kOneFieldDataFileOffset = 18;
inline constexpr size_t kOneFieldFormatFileOffset = 22;
inline constexpr size_t kOneFieldBitmapOffset = 26;
inline constexpr size_t kOneFieldFieldOffset = 30;
inline constexpr size_t kOneFieldOptionOffset = 32;
inline constexpr size_t kOneFieldLength = 34;
// The field that asks for the custom sequence.
inline constexpr uint16_t kSequenceCustomField = 0xFFFF;

struct SequenceBuildCommand {
  uint16_t number = 0;  // C_SEQUENCE_BUILD or C_SEQUENCE_BUILD_ONEFIELD
  uint32_t conversation = 0;
  uint32_t database = 0;    // the data-file (or database) conversation
  uint32_t formatFile = 0;  // ONEFIELD: 0 = none; C_SEQUENCE_BUILD: the database conversation's
  uint32_t bitmap = 0;
  uint16_t field = 0;
  uint16_t option = 0;  // non-zero: descending
};
std::vector<uint8_t> BuildSequenceBuildCommand(const SequenceBuildCommand& command);
// Nothing for another message or one too short.
std::optional<SequenceBuildCommand> ParseSequenceBuildCommand(const uint8_t* message, size_t size);

// C_SEQUENCE_BUILD_CUSTOM (1235): 14 the new conversation, 18 the data-file
// conversation, 22 the format-file conversation, 26 the bitmap
// conversation, 30 32-bit options, 34 16-bit key count n, 36 n keys.
inline constexpr size_t kCustomBuildOptionsOffset = 30;
inline constexpr size_t kCustomBuildCountOffset = 34;
inline constexpr size_t kCustomBuildKeysOffset = 36;
inline constexpr uint32_t kCustomBuildToFront = 1;  // the finished order goes to the cache's front
inline constexpr uint32_t kCustomBuildIfMissing = 2;  // build unless the cache holds an order
// At most this many keys (the cache's entries are 16-bit words).
inline constexpr uint32_t kMaxSortKeys = 4096;
struct CustomSequenceBuildCommand {
  uint32_t conversation = 0;
  uint32_t dataFile = 0;
  uint32_t formatFile = 0;
  uint32_t bitmap = 0;
  uint32_t options = 0;
  std::vector<uint16_t> keys;
};
std::vector<uint8_t> BuildCustomSequenceBuildCommand(const CustomSequenceBuildCommand& command);
// Nothing for another message, or keys that reach past it.
std::optional<CustomSequenceBuildCommand> ParseCustomSequenceBuildCommand(const uint8_t* message,
                                                                          size_t size);

// C_ORDER_DATABASE (1043) and 1167: 14 the new conversation, 18 the
// data-file (1167: database) conversation; total 22.
inline constexpr size_t kOrderDatabaseConversationOffset = 18;
inline constexpr size_t kOrderDatabaseLength = 22;
std::vector<uint8_t> BuildOrderDatabaseCommand(uint16_t number, uint32_t conversation,
                                               uint32_t database, uint16_t flags = 0);
// The client's C_ORDER_DATABASE names the conversation it orders from at
// 22 (26 bytes in all); the engine reads the first 22.
inline constexpr size_t kOrderDatabaseSourceOffset = 22;
std::vector<uint8_t> BuildOrderDatabaseRequest(uint32_t conversation, uint32_t dataFile,
                                               uint32_t source);

// S_FINAL_SEQUENCE_DATA (9046): 10 the conversation, 14 32-bit width w,
// 18 32-bit data length, 22 the record numbers big-endian in w bytes.
inline constexpr size_t kSequenceDataWidthOffset = 14;
inline constexpr size_t kSequenceDataLengthOffset = 18;
inline constexpr size_t kSequenceDataOffset = 22;
// A reply with room for count records, all 0; the engine writes them in
// place from kSequenceDataOffset and then sets the number it wrote.
std::vector<uint8_t> BuildSequenceDataReply(uint32_t conversation, uint32_t width, uint32_t count);
// Cuts the reply to count records (never more than it has room for).
void SetSequenceDataCount(std::vector<uint8_t>* reply, uint32_t count);
struct SequenceDataReply {
  uint32_t conversation = 0;
  uint32_t width = 0;
  std::vector<uint32_t> records;
};
// Nothing for another message, a width other than 2 to 4, or a length
// that is no multiple of it or reaches past the message.
std::optional<SequenceDataReply> ParseSequenceDataReply(const std::vector<uint8_t>& message);

// C_SEQUENCE_CUSTOM_GET (81): 14 the format-file conversation (total 18).
// C_SEQUENCE_CUSTOM_SET (155): 14 the format-file conversation, 18 16-bit
// count n, 20 n entries.
inline constexpr size_t kCustomSetCountOffset = 18;
inline constexpr size_t kCustomSetKeysOffset = 20;
std::vector<uint8_t> BuildSequenceCustomGetCommand(uint32_t formatFile);
std::vector<uint8_t> BuildSequenceCustomSetCommand(uint32_t formatFile,
                                                   const std::vector<uint16_t>& keys);
// The client's form ends with one reserved zero byte (2n + 21 bytes).
std::vector<uint8_t> BuildSequenceCustomSetReservedCommand(uint32_t formatFile,
                                                           const uint16_t* keys, uint16_t count);
// The keys; nothing when they reach past the message.
std::optional<std::vector<uint16_t>> ParseSequenceCustomSetCommand(const uint8_t* message,
                                                                   size_t size);

// S_SEQUENCE_CUSTOM (82): 10 the format-file conversation, 14 the list
// bytes (the cache's entries {n, n keys, state}, or the format file's
// {n, n keys}).
inline constexpr size_t kSequenceCustomListOffset = 14;
std::vector<uint8_t> BuildSequenceCustomReply(uint32_t formatFile, const uint8_t* list,
                                              size_t length);

// S_SEQUENCE_CUSTOM_CHANGED (85): 10 the format-file conversation (14 bytes).
std::vector<uint8_t> BuildSequenceCustomChangedReply(uint32_t formatFile);

}  // namespace norvane::wire
