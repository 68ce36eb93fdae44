#pragma once
// The messages of format conversations, format creation and the named
// settings of a format file: listing formats (C_REQFORMATLIST / S_LIST),
// opening, editing and saving one (C_FORMAT_OPEN, C_FORMAT_EDIT_START,
// C_FORMAT_SAVE, ...), its change notices, creating a format
// (C_FORMAT_CREATE) and the ini-like settings (C_INIDATA_*). Engine, client
// and tests read and write these bodies only here. Every parser bounds each
// length by the message it reads and gives nothing for a body that does not
// fit.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace norvane::wire {

// The longest format name a request may carry (stored names are shorter).
inline constexpr uint32_t kFormatNameLimit = 255;
// The longest section or key name of the settings.
inline constexpr uint32_t kSettingsNameLimit = 80;
// The bytes of format names one S_LIST carries at most.
inline constexpr size_t kFormatListChunk = 400;

// C_REQFORMATLIST (1039): 14 reply conversation, 18 format-file
// conversation, 22 16-bit selector (0, 1 or 2); total 24.
inline constexpr size_t kFormatListCommandLength = 24;
std::vector<uint8_t> BuildFormatListCommand(uint32_t replyConversation, uint32_t formatFile,
                                            uint16_t selector);
std::optional<uint16_t> ParseFormatListSelector(const std::vector<uint8_t>& message);

// S_LIST (8): 14 byte count n, 18 n bytes of names, each zero-terminated.
std::vector<uint8_t> BuildNameListReply(uint32_t conversation, const std::vector<uint8_t>& names);
std::optional<std::vector<std::string>> ParseNameListReply(const std::vector<uint8_t>& message);

// C_REQFORMATDESC (1041) and C_FORMAT_OPEN (1035): 14 conversation, 18
// format-file conversation, 22 the name's length (not read), 26 the format
// name and a zero byte. The name is at most kFormatNameLimit bytes.
inline constexpr size_t kFormatNameOffset = 26;
inline constexpr size_t kFormatNameCommandMinLength = 27;
std::vector<uint8_t> BuildFormatNameCommand(uint16_t number, uint32_t conversation,
                                            uint32_t formatFile, std::string_view name);
std::optional<std::string> ParseFormatNameCommand(const std::vector<uint8_t>& message,
                                                  uint16_t number);

// S_FORMAT_OPEN (36), S_PRINTDATA (9076), S_INIDATA (9088) and
// S_FINAL_STRING (9010): 14 length n, 18 n bytes (S_FINAL_STRING adds a
// zero byte).
std::vector<uint8_t> BuildCountedReply(uint16_t number, uint32_t conversation, const uint8_t* bytes,
                                       size_t n);
std::optional<std::vector<uint8_t>> ParseCountedReply(const std::vector<uint8_t>& message,
                                                      uint16_t number);
std::vector<uint8_t> BuildFinalStringReply(uint32_t conversation, std::string_view text);
std::optional<std::string> ParseFinalStringReply(const std::vector<uint8_t>& message);

// S_FORMAT_STATUS (86): 14 16-bit the current profile's value for the
// format; 24 bytes in all, the last eight 0.
inline constexpr size_t kFormatStatusLength = 24;
std::vector<uint8_t> BuildFormatStatusNotice(uint32_t conversation, uint16_t value);

// C_FORMAT_EDIT_START (121) and C_FORMAT_EDIT_STOP (123) are 18 bytes
// (BuildConversationCommand); the 14-byte notices S_FORMAT_CHANGED,
// S_FMTFILE_CHANGED and S_FORMAT_CREATE are BuildNoticeReply's.

// C_FORMAT_SAVE (1115): 14 reply conversation, 18 format conversation, 22
// to 38 the 32-bit lengths of parts A to E, 42 16-bit flag word, 44 the
// parts in order: A the format's extra text, B the print specification, C
// the Format blob, D the FormatFile blob, E the term rules.
inline constexpr size_t kFormatSavePartsOffset = 44;
// The flag word is the client's format blob source's flags (0x02 the
// layout shows no field, 0x04 a list layout); the engine only carries it.
inline constexpr uint16_t kFormatSaveLargeBlob = 4;  // a list layout
struct FormatSaveCommand {
  uint32_t replyConversation = 0;
  uint32_t formatConversation = 0;
  uint16_t flags = 0;
  std::array<std::vector<uint8_t>, 5> parts;  // A to E
};
std::vector<uint8_t> BuildFormatSaveCommand(const FormatSaveCommand& command);
// Nothing when the five lengths reach past the message (summed in 64 bits).
std::optional<FormatSaveCommand> ParseFormatSaveCommand(const std::vector<uint8_t>& message);

// S_FORMAT_SAVE (9116): 14 status, 18 the format's number, 22 name length
// N, 26 N bytes of the editing client's name (status 54) and a zero byte.
struct FormatSaveReply {
  uint32_t conversation = 0;
  uint32_t status = 0;
  uint32_t formatNumber = 0;
  std::string holder;
};
std::vector<uint8_t> BuildFormatSaveReply(const FormatSaveReply& reply);
std::optional<FormatSaveReply> ParseFormatSaveReply(const std::vector<uint8_t>& message);

// C_FORMAT_MARK_DELETED (127): 14 format conversation, 18 8-bit mark;
// total 19.
inline constexpr size_t kFormatMarkDeletedLength = 19;
std::vector<uint8_t> BuildFormatMarkDeletedCommand(uint32_t formatConversation, uint8_t mark);
// The client's form: 18 16-bit mark (1 or 0); total 20. The engine reads
// its low byte.
inline constexpr size_t kFormatMarkDeletedWordLength = 20;
std::vector<uint8_t> BuildFormatMarkDeletedWordCommand(uint32_t formatConversation, uint16_t mark);

// C_FORMAT_SAVE_APPEARANCE (119): 14 format conversation, 18 length n, 22
// n bytes. Nothing when n reaches past the message.
std::vector<uint8_t> BuildFormatAppearanceCommand(uint32_t formatConversation,
                                                  const std::vector<uint8_t>& data);
std::optional<std::vector<uint8_t>> ParseFormatAppearanceCommand(
    const std::vector<uint8_t>& message);

// C_PRINTDATA_GET (1075): 14 reply conversation, 18 format conversation.
std::vector<uint8_t> BuildPrintDataCommand(uint32_t replyConversation, uint32_t formatConversation);

// C_SUPERSEDE (157) on a conversation: 18 32-bit value; total 22.
inline constexpr size_t kSupersedeLength = 22;
std::vector<uint8_t> BuildSupersedeCommand(uint32_t conversation, uint32_t value);

// C_FORMAT_CREATE (1117): 14 new format conversation, 18 format-file
// conversation, 22 starting format conversation or 0, 26 8-bit flags, 30
// name length n, 34 the name and a zero byte.
inline constexpr size_t kFormatCreateNameOffset = 34;
inline constexpr uint8_t kFormatCreateMayReplace = 1;
struct FormatCreateCommand {
  uint32_t conversation = 0;
  uint32_t formatFile = 0;
  uint32_t startFormat = 0;
  uint8_t flags = 0;
  std::string name;
};
std::vector<uint8_t> BuildFormatCreateCommand(const FormatCreateCommand& command);
std::optional<FormatCreateCommand> ParseFormatCreateCommand(const std::vector<uint8_t>& message);

// One entry of a settings section: 8-bit key length k, k bytes of key, a
// zero byte, 32-bit value length v, v bytes of value.
struct SettingsItem {
  std::string key;
  std::vector<uint8_t> value;
};
std::vector<uint8_t> EncodeSettingsItems(const std::vector<SettingsItem>& items);
// Nothing when an item reaches past the bytes.
std::optional<std::vector<SettingsItem>> DecodeSettingsItems(const uint8_t* bytes, size_t length);

// C_INIDATA_GET (1087): 14 reply conversation, 18 format-file conversation,
// 22 section name length (not trusted), 26 section name and a zero byte.
inline constexpr size_t kSettingsGetNameOffset = 26;
std::vector<uint8_t> BuildSettingsGetCommand(uint32_t replyConversation, uint32_t formatFile,
                                             std::string_view section);
// The section name: nothing unless zero-terminated inside the message and
// at most kSettingsNameLimit bytes.
std::optional<std::string> ParseSettingsGetCommand(const std::vector<uint8_t>& message);

// C_INIDATA_GETNEXTNAME (1149): 14 reply conversation, 18 format-file
// conversation, 22 the three-character prefix, 25 a zero byte; total 26.
inline constexpr size_t kSettingsNextNameLength = 26;
std::vector<uint8_t> BuildSettingsNextNameCommand(uint32_t replyConversation, uint32_t formatFile,
                                                  std::string_view prefix);
std::optional<std::string> ParseSettingsNextNameCommand(const std::vector<uint8_t>& message);

// C_INIDATA_SET_ITEM (145) on the format-file conversation: 18 s, 22 k, 26
// v, 30 section and a zero byte, then the key and a zero byte when k is not
// 0, then the value and a zero byte when v is not 0.
struct SettingsSetItemCommand {
  uint32_t formatFile = 0;
  std::string section;
  std::optional<std::string> key;    // none: delete the section
  std::optional<std::string> value;  // none: delete the key
};
std::vector<uint8_t> BuildSettingsSetItemCommand(const SettingsSetItemCommand& command);
// The client's form: the section, the key and the value each followed by a
// zero byte, an absent key or value as the empty text (s + k + v + 33
// bytes). The parser tells the two forms apart by that total.
std::vector<uint8_t> BuildSettingsSetItemTextsCommand(const SettingsSetItemCommand& command);
std::optional<SettingsSetItemCommand> ParseSettingsSetItemCommand(
    const std::vector<uint8_t>& message);

// C_INIDATA_SET_SECTION (147) on the format-file conversation: 18 s, 22 T
// the length of the items, 26 section and a zero byte, 27 + s the items up
// to 27 + s + T.
struct SettingsSetSectionCommand {
  uint32_t formatFile = 0;
  std::string section;
  std::vector<SettingsItem> items;
};
std::vector<uint8_t> BuildSettingsSetSectionCommand(const SettingsSetSectionCommand& command);
std::optional<SettingsSetSectionCommand> ParseSettingsSetSectionCommand(
    const std::vector<uint8_t>& message);
// The same with the items already written by the caller.
std::vector<uint8_t> BuildSettingsSetSectionDataCommand(uint32_t formatFile,
                                                        std::string_view section,
                                                        const uint8_t* data, size_t length);

}  // namespace norvane::wire
