#include "Engine/storage/shared/DatabaseKeyCheck.h"

#include <openssl/crypto.h>

#include <cstring>

#include "Engine/storage/shared/ByteBuffer.h"
#include "Engine/storage/shared/DatabaseCipher.h"
#include "Engine/storage/shared/OldCipher.h"

namespace norvane {

namespace {

constexpr std::size_t kSectorBytes = 256;
constexpr std::uint32_t kGroupSectors = 256;
// Level-0 map bytes 1 to 252 mark a small-item sector whose end marker 0xFF
// lies at that offset (value 1 is always stored as 0, so it never occurs).
constexpr std::uint8_t kLargestSmallItemEnd = 252;
constexpr std::uint8_t kEndMarker = 0xFF;
constexpr std::uint32_t kFirstItemSector = 2;
constexpr std::uint32_t kGroupOneMapSector = 256;

// Deciphers one stored sector and compares its known plain start.
bool sectorMatches(OldCipher& cipher, const std::uint8_t* fileBytes, std::uint32_t sector) {
  std::uint8_t plain[kSectorBytes];
  std::memcpy(plain, fileBytes + std::size_t{sector} * kSectorBytes, kSectorBytes);
  const std::uint32_t unitsPerSector = kSectorBytes / kCipherUnitBytes;
  (void)cipher.decrypt(  // the caller has given it its key
      plain, unitsPerSector, sector * unitsPerSector);
  if (sector == kGroupOneMapSector) return plain[0] == 0xFF && plain[1] == 0xFF;
  const std::uint8_t end = fileBytes[sector];  // its map byte in sector 0
  return plain[0] == end && plain[end] == kEndMarker;
}

// A sector whose stored bytes are all 0 was never written (a file grown
// ahead of need, then not cut back because of a crash, holds zeros), so it
// proves nothing either way.
bool hasKnownStart(const std::uint8_t* fileBytes, std::uint32_t sector) {
  if (sector != kGroupOneMapSector) {
    const std::uint8_t mapByte = fileBytes[sector];
    if (mapByte < 2 || mapByte > kLargestSmallItemEnd) return false;
  }
  const std::uint8_t* stored = fileBytes + std::size_t{sector} * kSectorBytes;
  for (std::size_t i = 0; i < kSectorBytes; ++i) {
    if (stored[i] != 0) return true;
  }
  return false;
}

Status proveOldCipherKey(const std::uint8_t* key, const std::uint8_t* fileBytes,
                         std::size_t fileByteCount) {
  if (fileBytes == nullptr) return kStatusOk;
  const std::size_t limit = fileByteCount < kKeyCheckFileBytes ? fileByteCount : kKeyCheckFileBytes;
  const auto sectors = static_cast<std::uint32_t>(limit / kSectorBytes);
  OldCipher cipher;
  (void)cipher.setKey(key, OldCipher::kKeyBytes);  // kKeyBytes: always taken
  int tried = 0;
  for (std::uint32_t s = kFirstItemSector;
       s < sectors && s <= kGroupSectors && tried < kKeyProofSectors; ++s) {
    if (!hasKnownStart(fileBytes, s)) continue;
    ++tried;
    if (sectorMatches(cipher, fileBytes, s)) return kStatusOk;
  }
  return tried == 0 ? kStatusOk : kStatusKeyNeeded;
}

}  // namespace

Status CheckDatabaseKey(int kind, const std::uint8_t storedCheck[kKeyCheckBytes],
                        const std::uint8_t* key, std::size_t keyLength,
                        const std::uint8_t* fileBytes, std::size_t fileByteCount) {
  std::uint8_t check[kKeyCheckBytes];
  const Status status = KeyCheckForKind(check, kind, key, keyLength);
  if (status != kStatusOk) return status;
  const bool headerMatches = CRYPTO_memcmp(check, storedCheck, kKeyCheckBytes) == 0;
  WipeKeyBytes(check, sizeof check);
  if (!headerMatches) return kStatusKeyNeeded;
  if (kind != kCipherKindOld) return kStatusOk;
  return proveOldCipherKey(key, fileBytes, fileByteCount);
}

}  // namespace norvane
