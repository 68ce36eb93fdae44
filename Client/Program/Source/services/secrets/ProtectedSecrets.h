#pragma once
// Secrets kept on the user's machine: remembered database passwords (in the
// workspace settings), the named secrets of the application's Secret
// property (binary values under the program key's subkey "Secrets"), and
// the 40-byte block mixer that protected option values and the workspace
// and format code share. Every protection goes through the per-user key of
// UserKeyProtection.h; the 44-byte own record of older systems is still
// read, never written.
//
// REQUIRES: UI thread.

#include <cstddef>
#include <cstdint>

#include "Engine/storage/shared/TextBuffer.h"
#include "Platform/com/Bstr.h"

namespace norvane {

inline constexpr std::size_t kMixBlockBytes = 40;
inline constexpr std::size_t kMixKeyBytes = 40;
inline constexpr std::size_t kSecretBytes = 20;
inline constexpr std::size_t kOwnRecordBytes = 44;
inline constexpr const char* kSecretsSubkey = "Secrets";

enum class MixDirection { kEncipher, kDecipher };

// A balanced Feistel network of 20 rounds on the block's two 20-byte
// halves; the round function is SHA-1 over the half, the selector
// (little-endian) and the key. Deciphering with the same key and selector
// undoes enciphering; the key is only read.
void MixSecretBlock(const std::uint8_t key[kMixKeyBytes], std::uint8_t block[kMixBlockBytes],
                    std::uint32_t selector, MixDirection direction);

// The own record: 32-bit salt, then the secret and its SHA-1 digest
// enciphered with MixSecretBlock under the machine value and the salt.
// 1 with the secret when the record is 44 bytes and its digest matches,
// else 0.
int UnprotectOwnRecord(const std::uint8_t* record, std::size_t size,
                       const std::uint8_t machineValue[kMixKeyBytes],
                       std::uint8_t secret[kSecretBytes]);

// Protects a 20-byte secret into entry (emptied first; left empty on
// failure, which is traced). UnprotectSecret: 1 with the secret when the
// entry unprotects to exactly 20 bytes, else 0.
void ProtectSecret(TextBuffer* entry, const std::uint8_t secret[kSecretBytes]);
int UnprotectSecret(const TextBuffer& entry, std::uint8_t secret[kSecretBytes]);

// The remembered passwords of the workspace settings.
inline constexpr std::uint32_t kRememberedPasswordFlag = 0x2;
inline constexpr std::uint32_t kRememberedEntriesFlag = 0x4;
inline constexpr int kRememberedEntryCount = 4;
struct RememberedPasswords {
  std::uint32_t flags = 0;
  std::uint8_t secret[kSecretBytes] = {};
  TextBuffer entries[kRememberedEntryCount];
  std::int32_t count = 0;
  std::int32_t current = -1;
};

// Marks whether entries exist and makes the first entry whose secret ends
// with the tag the current one (its secret copied, both flags set); 1 when
// one matched, else 0 with no current entry.
int FindRememberedPassword(RememberedPasswords* settings, const std::uint8_t* tag,
                           std::size_t tagLength);

// The application's Secret property. Get: E_POINTER for a null out; a
// secret never written, empty, or that cannot be unprotected (traced)
// gives an empty text and S_OK. Put: an empty text stores nothing and keeps
// an earlier value; a failed protection or registry write returns
// 0x80070000 | its code.
[[nodiscard]] HRESULT GetSecret(const char16_t* name, BSTR* text);
[[nodiscard]] HRESULT PutSecret(const char16_t* name, const char16_t* text);

// 1 when the shared macro folder equals the default folder under the
// user's documents, ignoring case; 0 when either is missing.
int IsSharedMacroFolderDefault(const char* sharedFolder, const char* defaultFolder);

}  // namespace norvane
