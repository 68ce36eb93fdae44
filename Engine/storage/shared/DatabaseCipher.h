#pragma once
// The interface of a database file's sector cipher. A file's bytes are
// enciphered in 128-byte units; unit n is the 128 bytes at file offset
// 128 * n, and the unit number alone makes each unit's key stream, so any
// range of units can be enciphered or deciphered on its own. The first 512
// bytes of a file (sectors 0 and 1: the free-space map root and the header)
// are always stored plain.
//
// Two kinds exist: kind 0, the older cipher with a 16-byte key
// (OldCipher.h), and kind 1, AES-256 with a 32-byte key (AesCipher.h).
// Not thread-aware: an object belongs to the thread that uses it.

#include <cstddef>
#include <cstdint>

#include "Engine/storage/shared/Status.h"

namespace norvane {

inline constexpr int kCipherKindOld = 0;
inline constexpr int kCipherKindAes = 1;

inline constexpr std::int64_t kCipherUnitBytes = 128;
// File offsets below this stay plain in every enciphered file.
inline constexpr std::int64_t kPlainFileBytes = 512;

// 16 for kind 0, 32 for kind 1, 0 for any other kind.
std::size_t KeyLengthOfKind(int kind);

class DatabaseCipher {
 public:
  static constexpr std::size_t kKeyAreaBytes = 32;

  DatabaseCipher() = default;
  DatabaseCipher(const DatabaseCipher&) = delete;
  DatabaseCipher& operator=(const DatabaseCipher&) = delete;
  // Overwrites the key area with 0xEA (a derived cipher first wipes its own
  // key schedule or block key the same way).
  virtual ~DatabaseCipher();

  // Takes a key of exactly keyLength() bytes. 0 on success; 48 for a key
  // of another length; 255 when memory for the key schedule runs out.
  // On failure the cipher holds no key afterwards.
  virtual Status setKey(const std::uint8_t* key, std::size_t length) = 0;
  // Work in place on `units` consecutive 128-byte units of buffer, the
  // first numbered firstUnit, each following one the next number. 0, or 48
  // (buffer unchanged) when no key has been set. Should the cipher library
  // ever fail, encrypt gives 5 and decrypt 2.
  virtual Status encrypt(std::uint8_t* buffer, std::uint32_t units, std::uint32_t firstUnit) = 0;
  virtual Status decrypt(std::uint8_t* buffer, std::uint32_t units, std::uint32_t firstUnit) = 0;
  virtual int kind() const = 0;

  bool hasKey() const { return hasKey_; }
  std::size_t keyLength() const { return KeyLengthOfKind(kind()); }
  // The key last set (keyLength() bytes), for giving another file's
  // cipher the same key. Never log or show it.
  const std::uint8_t* key() const { return key_; }
  // True when a key is set and it equals these bytes (compared in
  // constant time).
  bool holdsKey(const std::uint8_t* key, std::size_t length) const;

 protected:
  // Copies the key into the key area (the rest of the area is wiped).
  void keepKey(const std::uint8_t* key, std::size_t length);
  // Fills the key area with 0xEA and forgets the key.
  void dropKey();

  std::uint8_t key_[kKeyAreaBytes] = {};
  bool hasKey_ = false;
};

// Encipher or decipher in place the bytes of a file range that starts at
// fileOffset, a multiple of 128: whole units only (a tail shorter than a
// unit is left as it is), each numbered by its file offset / 128, leaving
// file offsets below 512 untouched. 0; 244 (nothing changed) for a negative
// length or an offset that is negative or not a multiple of 128; the
// cipher's own status (48 without a key).
Status EncryptFileRange(DatabaseCipher& cipher, std::uint8_t* bytes, std::int64_t length,
                        std::int64_t fileOffset);
Status DecryptFileRange(DatabaseCipher& cipher, std::uint8_t* bytes, std::int64_t length,
                        std::int64_t fileOffset);

}  // namespace norvane
