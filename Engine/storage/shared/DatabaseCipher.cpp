/*
 * Keeps the key bytes of a cipher and runs that cipher over ranges of a file. key_ and hasKey_
 * change together: keepKey sets them, dropKey clears them. EncryptFileRange and DecryptFileRange
 * differ only in the member function they hand to applyToFileRange, which leaves the plain start
 * of the file alone and numbers units from the file's beginning.
 */
#include "Engine/storage/shared/DatabaseCipher.h"

#include <openssl/crypto.h>

#include <cstring>
#include <limits>

#include "Engine/storage/shared/ByteBuffer.h"

namespace norvane {

std::size_t KeyLengthOfKind(int kind) {
  if (kind == kCipherKindOld) return 16;
  if (kind == kCipherKindAes) return 32;
  return 0;
}

DatabaseCipher::~DatabaseCipher() { WipeKeyBytes(key_, sizeof key_); }

bool DatabaseCipher::holdsKey(const std::uint8_t* key, std::size_t length) const {
  if (!hasKey_ || key == nullptr || length != keyLength()) return false;
  // CRYPTO_memcmp takes time that depends on the length, not on where the bytes first differ.
  return CRYPTO_memcmp(key_, key, length) == 0;
}

void DatabaseCipher::keepKey(const std::uint8_t* key, std::size_t length) {
  // Wiping first clears the tail of a longer earlier key. The argument must therefore not point
  // into key_, and length must not exceed its size.
  WipeKeyBytes(key_, sizeof key_);
  std::memcpy(key_, key, length);
  hasKey_ = true;
}

void DatabaseCipher::dropKey() {
  WipeKeyBytes(key_, sizeof key_);
  hasKey_ = false;
}

namespace {

using UnitOperation = Status (DatabaseCipher::*)(std::uint8_t*, std::uint32_t, std::uint32_t);

Status applyToFileRange(DatabaseCipher& cipher, UnitOperation operation, std::uint8_t* bytes,
                        std::int64_t length, std::int64_t fileOffset) {
  if (length < 0 || fileOffset < 0 || fileOffset % kCipherUnitBytes != 0) {
    return kStatusBadDiskAddress;
  }
  if (!cipher.hasKey()) return kStatusKeyNeeded;
  std::int64_t skip = fileOffset < kPlainFileBytes ? kPlainFileBytes - fileOffset : 0;
  if (skip >= length) return kStatusOk;
  // With 128-byte units, 300 bytes after the skip give 2 units; the last 44 bytes stay as they
  // are.
  std::int64_t units = (length - skip) / kCipherUnitBytes;
  std::int64_t unit = (fileOffset + skip) / kCipherUnitBytes;
  std::uint8_t* p = bytes + skip;
  // Unit numbers are 32-bit; a file's map never reaches 2^32 units, so the
  // truncation below never wraps in practice.
  constexpr std::int64_t kMaxUnitsPerCall = std::numeric_limits<std::int32_t>::max();
  while (units > 0) {
    const std::int64_t n = units < kMaxUnitsPerCall ? units : kMaxUnitsPerCall;
    const Status status =
        (cipher.*operation)(p, static_cast<std::uint32_t>(n), static_cast<std::uint32_t>(unit));
    // Units of earlier rounds stay converted when a later round fails.
    if (status != kStatusOk) return status;
    p += n * kCipherUnitBytes;
    unit += n;
    units -= n;
  }
  return kStatusOk;
}

}  // namespace

Status EncryptFileRange(DatabaseCipher& cipher, std::uint8_t* bytes, std::int64_t length,
                        std::int64_t fileOffset) {
  return applyToFileRange(cipher, &DatabaseCipher::encrypt, bytes, length, fileOffset);
}

Status DecryptFileRange(DatabaseCipher& cipher, std::uint8_t* bytes, std::int64_t length,
                        std::int64_t fileOffset) {
  return applyToFileRange(cipher, &DatabaseCipher::decrypt, bytes, length, fileOffset);
}

}  // namespace norvane
