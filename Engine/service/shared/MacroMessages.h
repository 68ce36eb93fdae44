#pragma once
// The messages of macros kept beside a database: listing them
// (C_MACRO_LIST / S_LIST), reading one (C_MACRO_GET / S_MACRO_GET),
// editing one through a conversation of its own (C_MACRO_EDIT_START,
// C_MACRO_SAVE), renaming, deleting and making folders (C_MACRO_RENAME),
// and the notice that a cached macro changed (S_MACRO_FLUSH_CACHE). Engine,
// client and tests read and write these bodies only here. Every parser
// bounds each length by the message it reads and gives nothing for a body
// that does not fit.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace norvane::wire {

// The bytes of entries one S_LIST of macros carries at most.
inline constexpr size_t kMacroListChunk = 400;

// C_MACRO_LIST (1187): 14 reply conversation, 18 format-file conversation,
// 22 options (read only when the message is at least 26 bytes), 26 length L
// of a scope text, 30 the scope text. A scope starting with '.' lists the
// database's own macros.
inline constexpr uint32_t kMacroListFolders = 1;  // report folders
inline constexpr uint32_t kMacroListDescend = 2;  // descend into folders
struct MacroListCommand {
  uint32_t replyConversation = 0;
  uint32_t formatFile = 0;
  uint32_t options = 0;
  bool ownMacros = false;
};
std::vector<uint8_t> BuildMacroListCommand(const MacroListCommand& command);
std::optional<MacroListCommand> ParseMacroListCommand(const std::vector<uint8_t>& message);

// C_MACRO_GET (189) on the format-file conversation: 18 name length (not
// used), 22 flags, 23 the name and a zero byte.
inline constexpr uint8_t kMacroGetBody = 1;
inline constexpr uint8_t kMacroGetDescription = 2;
inline constexpr uint8_t kMacroGetFound = 4;  // added by the reply
inline constexpr size_t kMacroGetNameOffset = 23;
struct MacroGetCommand {
  uint32_t formatFile = 0;
  uint8_t flags = 0;
  std::string name;
};
std::vector<uint8_t> BuildMacroGetCommand(const MacroGetCommand& command);
// Nothing unless the name ends with its zero byte inside the message.
std::optional<MacroGetCommand> ParseMacroGetCommand(const std::vector<uint8_t>& message);

// S_MACRO_GET (190): 14 flags, 15 name length N, 19 description length D,
// 23 body length B, 27 the name hash, 28 the name and a zero byte, 29 + N
// the description, 29 + N + D the body.
struct MacroGetReply {
  uint32_t conversation = 0;
  uint8_t flags = 0;
  uint8_t nameHash = 0;
  std::string name;
  std::string description;
  std::string body;
};
std::vector<uint8_t> BuildMacroGetReply(const MacroGetReply& reply);
std::optional<MacroGetReply> ParseMacroGetReply(const std::vector<uint8_t>& message);

// C_MACRO_EDIT_START (1191): 14 the new edit conversation, 18 format-file
// conversation, 22 name length (not used), 26 flags, 27 the name and a zero
// byte. S_MACRO_EDIT_START (194) is a 14-byte notice (BuildNoticeReply).
inline constexpr uint8_t kMacroEditMustExist = 4;
inline constexpr uint8_t kMacroEditMustBeNew = 8;
inline constexpr uint8_t kMacroEditDelete = 16;
inline constexpr size_t kMacroEditNameOffset = 27;
struct MacroEditStartCommand {
  uint32_t conversation = 0;
  uint32_t formatFile = 0;
  uint8_t flags = 0;
  std::string name;
};
std::vector<uint8_t> BuildMacroEditStartCommand(const MacroEditStartCommand& command);
std::optional<MacroEditStartCommand> ParseMacroEditStartCommand(
    const std::vector<uint8_t>& message);

// C_MACRO_SAVE (9193) on the edit conversation: 18 not read, 19
// description length D, 23 body length B, 27 the description, then the
// body, without terminators. Nothing when D + B reach past the message.
inline constexpr size_t kMacroSaveTextOffset = 27;
struct MacroSaveCommand {
  uint32_t conversation = 0;
  std::string description;
  std::string body;
};
std::vector<uint8_t> BuildMacroSaveCommand(const MacroSaveCommand& command);
std::optional<MacroSaveCommand> ParseMacroSaveCommand(const std::vector<uint8_t>& message);

// C_MACRO_RENAME (1259): 14 reply conversation, 18 format-file
// conversation, 22 length A of the old name, 26 length B of the new name,
// 30 the old name and a zero byte, 31 + A the new name and a zero byte.
// Only the old name deletes, only the new name makes a folder, both rename.
inline constexpr size_t kMacroRenameNamesOffset = 30;
struct MacroRenameCommand {
  uint32_t replyConversation = 0;
  uint32_t formatFile = 0;
  std::string oldName;
  std::string newName;
};
std::vector<uint8_t> BuildMacroRenameCommand(const MacroRenameCommand& command);
// Nothing unless both names lie inside the message with their zero bytes
// where the lengths put them.
std::optional<MacroRenameCommand> ParseMacroRenameCommand(const std::vector<uint8_t>& message);

// S_MACRO_FLUSH_CACHE (192): 14 the name hash; total 15.
std::vector<uint8_t> BuildMacroFlushCacheNotice(uint32_t conversation, uint8_t nameHash);
std::optional<uint8_t> ParseMacroFlushCacheNotice(const std::vector<uint8_t>& message);

}  // namespace norvane::wire
