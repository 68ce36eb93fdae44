#pragma once
// The bodies of the messages that open format files and databases and of
// the small commands on open files, for both sides of the link. Builders
// write the whole message; parsers check the message number and every
// length and offset against the message (its total length, never the
// buffer beyond it) and give nothing when a field does not fit.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Engine/service/shared/MessageNames.h"

namespace norvane::wire {

using Digest20 = std::array<uint8_t, 20>;
using Digest16 = std::array<uint8_t, 16>;

// The longest name the opening commands may carry.
inline constexpr uint32_t kOpenNameLimit = 512;

// Requested modes of C_FMTFILE_OPEN and C_DATAFILE_OPEN.
inline constexpr uint16_t kOpenReadOnly = 1;
inline constexpr uint16_t kOpenCreate = 8;
// C_FMTFILE_OPEN option: create the format file when it is missing.
inline constexpr uint8_t kOpenOptionCreateMissing = 2;

// C_FMTFILE_OPEN (1031): 18 signed 16-bit mode, 20 options, 21 17 zero
// bytes, 38 length n, 42 the name and a zero byte, 43+n the optional
// 20-byte macro-folder digest (the one last received, or zeros).
inline constexpr size_t kFmtFileOpenNameLengthOffset = 38;
inline constexpr size_t kFmtFileOpenNameOffset = 42;
inline constexpr size_t kFmtFileOpenMinLength = 43;
struct FmtFileOpenCommand {
  int16_t mode = 0;
  uint8_t options = kOpenOptionCreateMissing;
  std::string name;
  std::optional<Digest20> folderDigest;
};
std::vector<uint8_t> BuildFmtFileOpenCommand(uint32_t conversation,
                                             const FmtFileOpenCommand& command);
std::optional<FmtFileOpenCommand> ParseFmtFileOpenCommand(const std::vector<uint8_t>& message);

// S_FMTFILE_OPEN (32) and S_DATABASE_OPEN (164): 10 conversation, 14
// profile count, 18 signed default profile, 22 flags, 26 blob length b,
// 30 the blob; total 30 + b.
inline constexpr uint32_t kFmtFileOpenReadOnly = 1;
inline constexpr uint32_t kFmtFileOpenDeleteOnClose = 2;
inline constexpr uint32_t kDatabaseOpenFmtReadOnly = 1;
inline constexpr uint32_t kDatabaseOpenDataReadOnly = 2;
inline constexpr uint32_t kDatabaseOpenHeaderFlag128 = 4;
inline constexpr uint32_t kDatabaseOpenUtf8 = 8;
struct FmtFileOpenReply {
  uint32_t conversation = 0;
  uint32_t profileCount = 0;
  int32_t defaultProfile = -1;
  uint32_t flags = 0;
  std::vector<uint8_t> blob;
};
// `number` is S_FMTFILE_OPEN or S_DATABASE_OPEN.
std::vector<uint8_t> BuildFmtFileOpenReply(const FmtFileOpenReply& reply, uint16_t number);
std::optional<FmtFileOpenReply> ParseFmtFileOpenReply(const std::vector<uint8_t>& message,
                                                      uint16_t number);

// C_DATAFILE_OPEN (1017): 18 16-bit mode, 20 format-file conversation (0
// none), 24 the challenge c of the password check (non-zero: an answer is
// present), 28 the 16-byte answer, 44 length n, 48 the name and a zero
// byte, 49+n an optional 20-byte folder digest the engine does not examine.
inline constexpr size_t kDataFileOpenNameLengthOffset = 44;
inline constexpr size_t kDataFileOpenNameOffset = 48;
inline constexpr size_t kDataFileOpenMinLength = 49;
struct DataFileOpenCommand {
  uint16_t mode = 0;
  uint32_t formatFileConversation = 0;
  uint32_t challenge = 0;
  Digest16 answer{};
  std::string name;
  std::optional<Digest20> folderDigest;
};
std::vector<uint8_t> BuildDataFileOpenCommand(uint32_t conversation,
                                              const DataFileOpenCommand& command);
std::optional<DataFileOpenCommand> ParseDataFileOpenCommand(const std::vector<uint8_t>& message);

// S_DATAFILE_OPEN (18): 10 conversation, 14 flags; total 18.
inline constexpr uint32_t kDataFileOpenReadOnly = 1;
inline constexpr uint32_t kDataFileOpenHeaderFlag128 = 4;
inline constexpr uint32_t kDataFileOpenUtf8 = 8;
inline constexpr uint32_t kDataFileOpenCharacterSetShift = 5;  // two bits
inline constexpr uint32_t kDataFileOpenWarningShift = 8;
inline constexpr uint32_t kDataFileOpenOldVersion = 0x20000;

// C_DATABASE_OPEN (1163): 18 and 22 not examined, 42 challenge, 46 the
// 16-byte answer, 62 length n, 66 the name and a zero byte, 67+n the folder
// digest when the total is at least 87+n, 87+n an optional key text.
inline constexpr size_t kDatabaseOpenNameLengthOffset = 62;
inline constexpr size_t kDatabaseOpenNameOffset = 66;
inline constexpr size_t kDatabaseOpenMinLength = 67;
struct DatabaseOpenCommand {
  uint32_t challenge = 0;
  Digest16 answer{};
  std::string name;
  std::optional<Digest20> folderDigest;
  // The key text; only with a folder digest. Nothing when no zero byte
  // ends it inside the message.
  std::optional<std::string> keyText;
};
std::vector<uint8_t> BuildDatabaseOpenCommand(uint32_t conversation,
                                              const DatabaseOpenCommand& command);
std::optional<DatabaseOpenCommand> ParseDatabaseOpenCommand(const std::vector<uint8_t>& message);

// C_ENCRYPTION_KEY (217): 14 conversation, 18 signed 16-bit cipher kind, 20
// the key. The key's length is the caller's: on a reopen it follows the
// file's cipher kind (16 bytes for kind 0, 32 for kind 1).
inline constexpr size_t kEncryptionKeyKindOffset = 18;
inline constexpr size_t kEncryptionKeyOffset = 20;
std::vector<uint8_t> BuildEncryptionKeyCommand(uint32_t conversation, int16_t kind,
                                               const uint8_t* key, size_t keyLength);
// The key bytes when the message holds `keyLength` of them at offset 20.
std::optional<std::vector<uint8_t>> ParseEncryptionKey(const std::vector<uint8_t>& message,
                                                       size_t keyLength);
// The key length of a cipher kind: 16 for kind 0, 32 for kind 1, else 0.
size_t EncryptionKeyLength(int32_t cipherKind);

// S_PWD_CHALLENGE (212): 10 conversation, 14 16-bit cipher kind or key
// state, 16 16-bit challenge length L, 18 the challenge, zeros to 150.
inline constexpr size_t kPwdChallengeLength = 150;
inline constexpr size_t kPwdChallengeBytesOffset = 18;
struct PwdChallengeReply {
  uint32_t conversation = 0;
  uint16_t keyState = 0;
  std::vector<uint8_t> challenge;  // at most 132 bytes
};
std::optional<std::vector<uint8_t>> BuildPwdChallengeReply(const PwdChallengeReply& reply);
std::optional<PwdChallengeReply> ParsePwdChallengeReply(const std::vector<uint8_t>& message);

// A command whose only body is one 32-bit conversation number at 18:
// C_FMTFILE_DATABASE_LINK (67) names the data-file conversation there.
inline constexpr size_t kLinkedConversationOffset = 18;
std::vector<uint8_t> BuildFmtFileDatabaseLinkCommand(uint32_t formatFileConversation,
                                                     uint32_t dataFileConversation);
std::optional<uint32_t> ParseFmtFileDatabaseLinkCommand(const std::vector<uint8_t>& message);

// Replies of a conversation number and one 32-bit value at 14 (total 18):
// S_DATAFILE_OPEN's flags. With a 16-bit value (total 16):
// S_SEQUENCE_CUSTOM_FRESH's 1 (no built custom sequence) or 0.
struct ValueReply {
  uint32_t conversation = 0;
  uint32_t value = 0;
};
std::vector<uint8_t> BuildDataFileOpenReply(uint32_t conversation, uint32_t flags);
std::optional<ValueReply> ParseDataFileOpenReply(const std::vector<uint8_t>& message);
std::vector<uint8_t> BuildSequenceCustomFreshReply(uint32_t conversation,
                                                   uint16_t noCustomSequence);
std::optional<ValueReply> ParseSequenceCustomFreshReply(const std::vector<uint8_t>& message);

// S_GENERATION (226): 10 conversation, 14 the 20-byte generation; total 34.
struct GenerationReply {
  uint32_t conversation = 0;
  Digest20 generation{};
};
std::vector<uint8_t> BuildGenerationReply(uint32_t conversation, const Digest20& generation);
std::optional<GenerationReply> ParseGenerationReply(const std::vector<uint8_t>& message);

// S_REBUILDING (230): 10 conversation, 14 8-bit status, 15 0; total 16.
// S_REBUILT (232): the same and 16 the 20-byte generation; total 36.
struct RebuildReply {
  uint32_t conversation = 0;
  uint8_t status = 0;
  Digest20 generation{};
};
std::vector<uint8_t> BuildRebuildingReply(uint32_t conversation, uint8_t status);
std::vector<uint8_t> BuildRebuiltReply(uint32_t conversation, uint8_t status,
                                       const Digest20& generation);
// `number` is S_REBUILDING or S_REBUILT.
std::optional<RebuildReply> ParseRebuildReply(const std::vector<uint8_t>& message, uint16_t number);

// S_FILESIZE (142): 10 conversation, 14 low and 18 high half; total 22.
std::vector<uint8_t> BuildFileSizeReply(uint32_t conversation, uint64_t size);
std::optional<uint64_t> ParseFileSizeReply(const std::vector<uint8_t>& message);

// S_DESCRIPTION_CHANGED (138) and S_FILESIZE_CHANGED (144): only the
// conversation number; total 14.
std::vector<uint8_t> BuildNoticeReply(uint16_t number, uint32_t conversation);
std::optional<uint32_t> ParseNoticeReply(const std::vector<uint8_t>& message, uint16_t number);

// S_STRING (10): 10 conversation, 14 length t, 18 the text and a zero
// byte; total 19 + t. C_DESCRIPTION_SET (139): 18 length t, 22 the text.
inline constexpr size_t kDescriptionSetLengthOffset = 18;
inline constexpr size_t kDescriptionSetTextOffset = 22;
// S_FINAL_STRING (9010) has the same form.
std::vector<uint8_t> BuildStringReply(uint32_t conversation, std::string_view text,
                                      uint16_t number = S_STRING);
std::optional<std::string> ParseStringReply(const std::vector<uint8_t>& message);
std::vector<uint8_t> BuildDescriptionSetCommand(uint32_t conversation, std::string_view text);
std::optional<std::string> ParseDescriptionSetCommand(const std::vector<uint8_t>& message);
// The client's form adds a zero byte after the text (t + 23 bytes).
std::vector<uint8_t> BuildDescriptionSetTextCommand(uint32_t conversation, std::string_view text);

// C_REQFILELIST (1005): 14 the reply conversation, 18 32-bit flag (1 or 0);
// total 22. Answered by S_LIST (BuildNameListReply) and S_END.
inline constexpr size_t kFileListCommandLength = 22;
std::vector<uint8_t> BuildFileListCommand(uint32_t replyConversation, bool flag);
// C_REQFILEDESC (1009): 14 the reply conversation, 18 length n, 22 the
// file name and a zero byte; answered by S_FINAL_STRING.
inline constexpr size_t kFileDescriptionNameOffset = 22;
std::vector<uint8_t> BuildFileDescriptionCommand(uint32_t replyConversation, std::string_view name);

}  // namespace norvane::wire
