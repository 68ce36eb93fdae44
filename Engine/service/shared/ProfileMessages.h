#pragma once
// The messages of the profile conversations: listing the profiles of a
// format file (C_PROFILE_LIST / S_LIST), loading one with its password
// proof (C_PROFILE_LOAD / S_PROFILE) and, for the administrator, reading,
// saving and deleting profiles inside an editing conversation
// (C_PROFILE_START_EDITING, C_PROFILE_GET, C_PROFILE_SAVE,
// C_PROFILE_DELETE). C_PROFILE_MAKE_CURRENT is a bare command
// (BuildConversationCommand). Engine, client and tests read and write
// these bodies only here. Every parser bounds each length by the message
// it reads and gives nothing for a body that does not fit.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace norvane::wire {

inline constexpr size_t kProfileDigestBytes = 16;
inline constexpr uint16_t kNewProfileNumber = 65535;
inline constexpr int16_t kProfileByName = -1;

// C_PROFILE_LIST (1079): 14 reply conversation, 18 format-file
// conversation, 22 8-bit flags (read only when the message has them).
inline constexpr size_t kProfileListCommandLength = 22;
inline constexpr uint8_t kProfileListListedOnly = 1;
inline constexpr uint32_t kProfileOptionListed = 0x10000;
std::vector<uint8_t> BuildProfileListCommand(uint32_t conversation, uint32_t formatFile,
                                             std::optional<uint8_t> flags);
// Whether the request asks for the listed profiles only.
bool ProfileListAsksListedOnly(const std::vector<uint8_t>& message);

// One entry of the S_LIST answer: 32-bit profile number, the name and a
// zero byte. The S_LIST itself is BuildNameListReply's form.
struct ProfileListEntry {
  int32_t number = 0;
  std::string name;
};
void AppendProfileListEntry(std::vector<uint8_t>& entries, int32_t number, const std::string& name);
std::optional<std::vector<ProfileListEntry>> ParseProfileListReply(
    const std::vector<uint8_t>& message);

// C_PROFILE_LOAD (1077): 14 new conversation, 18 format-file conversation,
// 22 signed 16-bit profile (-1: by name), 24 32-bit challenge, 28 16-byte
// password answer, 44 the name and a zero byte.
inline constexpr size_t kProfileLoadNameOffset = 44;
struct ProfileLoadCommand {
  uint32_t conversation = 0;
  uint32_t formatFile = 0;
  int16_t profile = 0;
  uint32_t challenge = 0;
  std::array<uint8_t, kProfileDigestBytes> answer{};
  std::string name;
};
std::vector<uint8_t> BuildProfileLoadCommand(const ProfileLoadCommand& command);
// The name is empty when no zero byte ends it inside the message.
std::optional<ProfileLoadCommand> ParseProfileLoadCommand(const std::vector<uint8_t>& message);

// S_PROFILE (78): 14 16-bit profile, 16 16-bit verdict (0 accepted, 1 the
// password is wrong, 2 refused), 18 16-bit F, 20 32-bit options, 24 16-bit
// L, 26 the name and a zero byte, the F field-rights bytes, then main
// format, short and long user name, each with a zero byte.
inline constexpr uint16_t kProfileVerdictAccepted = 0;
inline constexpr uint16_t kProfileVerdictWrongPassword = 1;
inline constexpr uint16_t kProfileVerdictRefused = 2;
struct ProfileReply {
  uint32_t conversation = 0;
  uint16_t profile = 0;
  bool refused = false;  // any verdict but 0
  uint16_t verdict = 0;  // when not 0 it is sent in place of `refused`
  uint32_t options = 0;
  std::string name;
  std::vector<uint8_t> fieldRights;
  std::string mainFormat;
  std::string shortUserName;
  std::string longUserName;
};
std::vector<uint8_t> BuildProfileReply(const ProfileReply& reply);
// Nothing when the header, the name or the field rights do not fit or the
// name's zero byte is not where L says. A text that reaches the end of the
// message without its zero byte is not taken (it and the texts after it
// stay empty).
std::optional<ProfileReply> ParseProfileReply(const std::vector<uint8_t>& message);

// C_PROFILE_START_EDITING (1215): 14 new conversation, 18 format-file
// conversation, 22 32-bit for the client. S_PROFILE_START_EDITING (216) is
// a 14-byte notice (BuildNoticeReply).
inline constexpr size_t kProfileStartEditingLength = 26;
std::vector<uint8_t> BuildProfileStartEditingCommand(uint32_t conversation, uint32_t formatFile,
                                                     uint32_t value = 0);

// C_PROFILE_GET (1133): 14 reply conversation, 18 format-file
// conversation, 22 signed 16-bit profile.
inline constexpr size_t kProfileGetCommandLength = 24;
std::vector<uint8_t> BuildProfileGetCommand(uint32_t conversation, uint32_t formatFile,
                                            int16_t profile);
std::optional<int16_t> ParseProfileGetCommand(const std::vector<uint8_t>& message);

// S_PROFILE_GET (9134): 14 options, 18 flags, 22 16-bit item count k (the
// engine sends 7), 24 the k 32-bit item lengths, 24 + 4k the items back to
// back: name, field rights, format list, main format, short user name, long
// user name, IP address (texts with their zero bytes).
inline constexpr uint32_t kProfileGetDefault = 1;
inline constexpr uint32_t kProfileGetProtected = 2;
inline constexpr size_t kProfileItemCount = 7;
struct ProfileGetReply {
  uint32_t conversation = 0;
  uint32_t options = 0;
  uint32_t flags = 0;
  std::array<std::vector<uint8_t>, kProfileItemCount> items;
  // The items the message carries: the first min(k, 7) are read, the rest
  // stay empty. Built: the first `itemCount` items go out.
  uint16_t itemCount = kProfileItemCount;
};
std::vector<uint8_t> BuildProfileGetReply(const ProfileGetReply& reply);
// Nothing when the k lengths or an item of the first seven run past the
// message.
std::optional<ProfileGetReply> ParseProfileGetReply(const std::vector<uint8_t>& message);

// The format list of S_PROFILE_GET and C_PROFILE_SAVE: entries of a code
// character, a format name and a zero byte, ended by a single zero byte.
struct FormatListEntry {
  char code = 0;
  std::string name;
};
std::vector<uint8_t> BuildFormatList(const std::vector<FormatListEntry>& entries);
// Nothing when an entry or the end is not terminated inside the bytes.
std::optional<std::vector<FormatListEntry>> ParseFormatList(const std::vector<uint8_t>& bytes);

// C_PROFILE_SAVE (135), on the editing conversation: 18 16-bit profile
// (65535 new), 20 signed 16-bit F, 22 8-bit flags (1: make it the
// default), 26 options, 30 signed 16-bit L, 32 32-bit G, 36 32-bit
// password mask (0: no password given), 40 16 masked digest bytes, 56 the
// name (L bytes) and a zero byte, the F field-rights bytes, the G bytes of
// the format list, then main format, short and long user name and IP
// address, each ended by a zero byte.
inline constexpr size_t kProfileSaveNameOffset = 56;
inline constexpr uint8_t kProfileSaveMakeDefault = 1;
inline constexpr int32_t kProfileNameLimit = 255;
struct ProfileSaveCommand {
  uint32_t conversation = 0;
  uint16_t profile = 0;
  uint8_t flags = 0;
  uint32_t options = 0;
  uint32_t passwordMask = 0;
  std::array<uint8_t, kProfileDigestBytes> maskedDigest{};
  std::string name;
  std::vector<uint8_t> fieldRights;
  std::vector<uint8_t> formatList;
  std::string mainFormat;
  std::string shortUserName;
  std::string longUserName;
  std::string ipAddress;
};
std::vector<uint8_t> BuildProfileSaveCommand(const ProfileSaveCommand& command);
// Nothing unless 0 <= F <= fieldLimit, 0 <= L <= 255, 57 + L + F + G fits
// the message, the name's zero byte is at 56 + L and every text that
// starts inside the message ends there. A text missing at the end counts
// as empty.
std::optional<ProfileSaveCommand> ParseProfileSaveCommand(const std::vector<uint8_t>& message,
                                                          uint32_t fieldLimit);

// C_PROFILE_DELETE (131), on the editing conversation: 18 signed 16-bit
// profile.
inline constexpr size_t kProfileDeleteCommandLength = 20;
std::vector<uint8_t> BuildProfileDeleteCommand(uint32_t conversation, int16_t profile);
std::optional<int16_t> ParseProfileDeleteCommand(const std::vector<uint8_t>& message);

}  // namespace norvane::wire
