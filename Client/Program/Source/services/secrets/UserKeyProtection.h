#pragma once
// Protection of secrets at rest under a per-user key: the key file
// "secrets.key" in the user's configuration folder holds 32 random bytes
// (mode 0600, created exclusively on first use). A protected value is a
// blob of its own mark, a random 12-byte nonce, the AES-256-GCM ciphertext
// and the 16-byte tag; the mark is also authenticated. A key file that is
// not the user's own, is open to others or is damaged is never used:
// nothing is protected or unprotected and a trace line says why.
//
// Any thread may call; the key is read from its file for each call and
// wiped after use.

#include <cstddef>
#include <cstdint>
#include <string>

#include "Engine/storage/shared/TextBuffer.h"

namespace norvane {

inline constexpr char kProtectedBlobMark[4] = {'N', 'V', 'P', '1'};
inline constexpr std::size_t kProtectedNonceBytes = 12;
inline constexpr std::size_t kProtectedTagBytes = 16;
inline constexpr std::size_t kProtectedOverheadBytes =
    sizeof kProtectedBlobMark + kProtectedNonceBytes + kProtectedTagBytes;
inline constexpr std::size_t kUserKeyBytes = 32;
inline constexpr const char* kUserKeyFileName = "secrets.key";

// System codes of a failed protection (reported as 0x80070000 | code).
inline constexpr std::uint32_t kProtectionOk = 0;
inline constexpr std::uint32_t kProtectionKeyRefused = 5;  // access denied
inline constexpr std::uint32_t kProtectionOutOfMemory = 14;
inline constexpr std::uint32_t kProtectionBadData = 13;  // not a blob, or not authentic
inline constexpr std::uint32_t kProtectionFailed = 31;   // the cipher or the random source

// True when the bytes carry the blob's mark and room for nonce and tag.
bool IsProtectedBlob(const void* bytes, std::size_t size);

// Protects size bytes into blob (replacing what it held). A status above.
std::uint32_t ProtectUserData(const void* data, std::size_t size, TextBuffer* blob);
// Unprotects a blob into data (replacing what it held). kProtectionBadData
// for anything that is not an authentic blob under the user's key.
std::uint32_t UnprotectUserData(const void* blob, std::size_t size, TextBuffer* data);

// The key file's path; empty when no configuration folder is known.
std::string UserKeyFilePath();

}  // namespace norvane
