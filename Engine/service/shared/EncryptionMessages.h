#pragma once
// The messages of changing a database's encryption: the start of an
// encryption conversation on an open data-file conversation
// (C_START_ENCRYPTION / S_START_ENCRYPTION) and the proof of the current key
// (S_PWD_CHALLENGE, whose form is OpeningMessages.h's, answered by
// C_PWD_RESPONSE). The new key comes in C_ENCRYPTION_KEY
// (OpeningMessages.h). Engine, client and tests read and write these bodies
// only here.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace norvane::wire {

inline constexpr size_t kKeyProofBytes = 20;

// C_START_ENCRYPTION (1219): 14 new conversation, 18 data-file
// conversation.
inline constexpr size_t kStartEncryptionCommandLength = 22;
std::vector<uint8_t> BuildStartEncryptionCommand(uint32_t conversation, uint32_t dataFile);
// The client's form: 22 the 32-bit mode its encryption command chose
// (encrypt, change the key, remove the encryption); total 26. The engine
// reads the mode from the C_ENCRYPTION_KEY that follows.
inline constexpr size_t kStartEncryptionModeOffset = 22;
std::vector<uint8_t> BuildStartEncryptionCommand(uint32_t conversation, uint32_t dataFile,
                                                 uint32_t mode);
std::optional<uint32_t> ParseStartEncryptionCommand(const std::vector<uint8_t>& message);

// S_START_ENCRYPTION (220): 14 8-bit flags; 15 bytes.
inline constexpr uint8_t kEncryptionNowEnciphered = 1;
inline constexpr uint8_t kEncryptionAesPossible = 2;
inline constexpr size_t kStartEncryptionReplyLength = 15;
std::vector<uint8_t> BuildStartEncryptionReply(uint32_t conversation, uint8_t flags);
std::optional<uint8_t> ParseStartEncryptionReply(const std::vector<uint8_t>& message);

// C_PWD_RESPONSE (213) is read and built by PasswordExchange.h: an
// encryption conversation is answered with the proof (KeyProofAnswer of the
// key check value and the challenge) and no value.

}  // namespace norvane::wire
