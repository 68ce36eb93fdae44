/*
 * Converts secrets to and from stored form. Fixed 20-byte secrets and named UTF-16 texts both pass
 * through ProtectUserData and UnprotectUserData, while an own record is deciphered by the block
 * mixer and accepted on its SHA-1 digest. FindRememberedPassword tries entries through
 * UnprotectSecret, and GetSecret and PutSecret use the registry as their store under the same
 * converted name. Failures to unprotect are traced and reach the caller as "no secret" rather than
 * as an error.
 */
#include "Client/Program/Source/services/secrets/ProtectedSecrets.h"

#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "Client/Program/Source/services/diagnostics/TraceLog.h"
#include "Client/Program/Source/services/secrets/UserKeyProtection.h"
#include "Client/Program/Source/services/settings/RegistrySettings.h"
#include "Client/Program/Source/services/text/AnsiText.h"
#include "Client/Program/Source/services/text/SmallHelpers.h"
#include "Client/Program/Source/services/text/WideString.h"
#include "Engine/storage/shared/ByteBuffer.h"
#include "Platform/core/Utf16Text.h"

namespace norvane {
namespace {

// 40 / 2 = 20 bytes, the length of a SHA-1 digest, so one round's output covers a half exactly.
constexpr std::size_t kHalfBytes = kMixBlockBytes / 2;
// Part of the record format: another count would make existing records undecipherable.
constexpr int kMixRounds = 20;

// Zero stays zero, which is S_OK; 5 becomes 0x80070005. The code is ORed in whole, so it must fit
// in the low 16 bits to leave the prefix intact.
HRESULT HresultFromSystemCode(std::uint32_t code) {
  return static_cast<HRESULT>(code > 0 ? 0x80070000u | code : code);
}

// F(h) = SHA-1(h, selector little-endian, key).
void RoundFunction(const std::uint8_t* half, std::uint32_t selector, const std::uint8_t* key,
                   std::uint8_t out[kHalfBytes]) {
  // 20 + 4 + 40 = 64 bytes, hashed as one message.
  std::uint8_t input[kHalfBytes + 4 + kMixKeyBytes];
  std::memcpy(input, half, kHalfBytes);
  // Written byte by byte so that the result does not depend on the host's byte order: 77 gives 4D
  // 00 00 00.
  for (int i = 0; i < 4; ++i)
    input[kHalfBytes + i] = static_cast<std::uint8_t>(selector >> (8 * i));
  std::memcpy(input + kHalfBytes + 4, key, kMixKeyBytes);
  Sha1Digest(out, input, sizeof input);
  // The buffer held a copy of the key and of half the block.
  WipeKeyBytes(input, sizeof input);
}

}  // namespace

void MixSecretBlock(const std::uint8_t key[kMixKeyBytes], std::uint8_t block[kMixBlockBytes],
                    std::uint32_t selector, MixDirection direction) {
  // Deciphering runs the same rounds with the halves swapped, which
  // retraces the enciphering rounds backwards.
  std::uint8_t* xHalf = direction == MixDirection::kEncipher ? block : block + kHalfBytes;
  std::uint8_t* yHalf = direction == MixDirection::kEncipher ? block + kHalfBytes : block;
  std::uint8_t x[kHalfBytes];
  std::uint8_t y[kHalfBytes];
  std::memcpy(x, xHalf, kHalfBytes);
  std::memcpy(y, yHalf, kHalfBytes);
  // Each round turns (x, y) into (y, x XOR F(y)). The old x is folded into mixed before y
  // overwrites it, so the order of these steps matters.
  for (int round = 0; round < kMixRounds; ++round) {
    std::uint8_t mixed[kHalfBytes];
    RoundFunction(y, selector, key, mixed);
    for (std::size_t i = 0; i < kHalfBytes; ++i) mixed[i] ^= x[i];
    std::memcpy(x, y, kHalfBytes);
    std::memcpy(y, mixed, kHalfBytes);
    WipeKeyBytes(mixed, sizeof mixed);
  }
  // The results go back through the same pointers, so after deciphering the halves are in their
  // original order again.
  std::memcpy(xHalf, x, kHalfBytes);
  std::memcpy(yHalf, y, kHalfBytes);
  WipeKeyBytes(x, sizeof x);
  WipeKeyBytes(y, sizeof y);
}

int UnprotectOwnRecord(const std::uint8_t* record, std::size_t size,
                       const std::uint8_t machineValue[kMixKeyBytes],
                       std::uint8_t secret[kSecretBytes]) {
  // Checked before any read, as the code below takes bytes 0 to 43 without further tests.
  if (record == nullptr || size != kOwnRecordBytes || machineValue == nullptr) return 0;
  // The casts to unsigned come before the shifts, because a top byte of 0x80 or more shifted as
  // int would reach the sign bit. Bytes 34 12 00 80 give 0x80001234.
  const std::uint32_t salt =
      static_cast<std::uint32_t>(record[0]) | static_cast<std::uint32_t>(record[1]) << 8 |
      static_cast<std::uint32_t>(record[2]) << 16 | static_cast<std::uint32_t>(record[3]) << 24;
  std::uint8_t block[kMixBlockBytes];
  std::memcpy(block, record + 4, sizeof block);
  MixSecretBlock(machineValue, block, salt, MixDirection::kDecipher);
  std::uint8_t digest[kSecretBytes];
  Sha1Digest(digest, block, kSecretBytes);
  // A wrong machine value or a changed byte deciphers to noise whose digest does not fit. The
  // caller's secret is written only on a match and otherwise keeps its content.
  const bool matches = std::memcmp(digest, block + kSecretBytes, kSecretBytes) == 0;
  if (matches) std::memcpy(secret, block, kSecretBytes);
  WipeKeyBytes(block, sizeof block);
  return matches ? 1 : 0;
}

void ProtectSecret(TextBuffer* entry, const std::uint8_t secret[kSecretBytes]) {
  const std::uint32_t status = ProtectUserData(secret, kSecretBytes, entry);
  if (status != kProtectionOk) {
    entry->setLength(0);
    TraceLog(1, 0, "CryptProtectData failed: error code = %08X", status);
  }
}

int UnprotectSecret(const TextBuffer& entry, std::uint8_t secret[kSecretBytes]) {
  // An empty entry means nothing is stored. Leaving here keeps it out of the trace log, where it
  // would otherwise appear as a failure.
  if (entry.length() == 0) return 0;
  TextBuffer plain;
  const std::uint32_t status = UnprotectUserData(entry.data(), entry.length(), &plain);
  if (status != kProtectionOk) {
    TraceLog(1, 0, "CryptUnprotectData failed: error code = %08X", status);
    return 0;
  }
  // An authentic blob may hold any length, so this test keeps the copy from reading past a shorter
  // one.
  const bool exact = plain.length() == static_cast<std::int32_t>(kSecretBytes);
  if (exact) std::memcpy(secret, plain.data(), kSecretBytes);
  plain.wipe();
  return exact ? 1 : 0;
}

int FindRememberedPassword(RememberedPasswords* settings, const std::uint8_t* tag,
                           std::size_t tagLength) {
  if (settings->count > 0) {
    settings->flags |= kRememberedEntriesFlag;
  } else {
    settings->flags &= ~kRememberedEntriesFlag;
  }
  // Reset before the checks below, so that each return of 0 leaves no current entry.
  settings->current = -1;
  // A tag longer than 20 bytes would put the comparison before the start of the secret. A
  // zero-length tag matches the first entry that can be unprotected.
  if (tag == nullptr || tagLength > kSecretBytes) return 0;
  // The count may exceed the array, so it is capped at 4; a negative one skips the loop.
  const int count =
      settings->count < kRememberedEntryCount ? settings->count : kRememberedEntryCount;
  for (int index = 0; index < count; ++index) {
    std::uint8_t secret[kSecretBytes];
    // Compares the tail: an 8-byte tag is held against bytes 12 to 19.
    if (UnprotectSecret(settings->entries[index], secret) == 1 &&
        std::memcmp(secret + kSecretBytes - tagLength, tag, tagLength) == 0) {
      std::memcpy(settings->secret, secret, kSecretBytes);
      WipeKeyBytes(secret, sizeof secret);
      settings->flags |= kRememberedPasswordFlag | kRememberedEntriesFlag;
      settings->current = index;
      return 1;
    }
    WipeKeyBytes(secret, sizeof secret);
  }
  return 0;
}

HRESULT GetSecret(const char16_t* name, BSTR* text) {
  if (text == nullptr) return E_POINTER;
  *text = nullptr;
  if (name == nullptr) return E_INVALIDARG;
  const std::string valueName = Utf16ToAnsiText(name);
  std::uint8_t* stored = nullptr;
  std::uint32_t size = 0;
  GetRegistryBinary(kSecretsSubkey, valueName.c_str(), &stored, &size);
  if (stored == nullptr) return S_OK;
  TextBuffer plain;
  const std::uint32_t status = UnprotectUserData(stored, size, &plain);
  // The buffer belongs to this function and is released before the status is looked at, so both
  // outcomes free it.
  std::free(stored);
  if (status != kProtectionOk) {
    TraceLog(1, 0, "Secret(%s)=%08X", Utf16ToUtf8(name).c_str(),
             static_cast<unsigned>(HresultFromSystemCode(status)));
    return S_OK;
  }
  // The secret's UTF-16 text, an odd last byte left out.
  const UINT units = static_cast<UINT>(plain.length() / 2);
  std::u16string wide(units, u'\0');
  if (units != 0) std::memcpy(wide.data(), plain.data(), units * 2);
  plain.wipe();
  *text = SysAllocStringLen(wide.data(), units);
  WipeKeyBytes(wide.data(), static_cast<std::int64_t>(units) * 2);
  // A null BSTR stands for an empty text, so it counts as a failed allocation only when there were
  // units to copy.
  return *text != nullptr || units == 0 ? S_OK : E_OUTOFMEMORY;
}

HRESULT PutSecret(const char16_t* name, const char16_t* text) {
  if (name == nullptr) return E_INVALIDARG;
  const std::size_t units = WideLength(text);
  // Null and empty texts both end here, before the registry is touched, so this call cannot clear
  // a secret.
  if (units == 0) return S_OK;
  TextBuffer blob;
  // The length is in bytes and leaves out the terminator; GetSecret halves it again to get the
  // units.
  const std::uint32_t status = ProtectUserData(text, units * 2, &blob);
  if (status != kProtectionOk) return HresultFromSystemCode(status);
  const std::string valueName = Utf16ToAnsiText(name);
  const registry::Result written = SetRegistryBinary(kSecretsSubkey, valueName.c_str(), blob.data(),
                                                     static_cast<std::uint32_t>(blob.length()));
  return HresultFromSystemCode(static_cast<std::uint32_t>(written));
}

int IsSharedMacroFolderDefault(const char* sharedFolder, const char* defaultFolder) {
  if (sharedFolder == nullptr || defaultFolder == nullptr) return 0;
  // Only letter case is ignored: a trailing slash or another spelling of the same folder counts as
  // different.
  return strcasecmp(sharedFolder, defaultFolder) == 0 ? 1 : 0;
}

}  // namespace norvane
