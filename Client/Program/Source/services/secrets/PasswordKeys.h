#pragma once
// The secrets that guard a database, as the client keeps them.
//
// Password key: 16 bytes made from a typed password, the fast and the full
// 64-bit shift-register hash (Hash64.h) of its bytes. The engine stores the
// first half as a database's password digest; profile passwords use either
// half. The key of the empty text is the default key.
//
// DatabaseKey: the two key sets of an encrypted database (the older
// cipher's and the AES cipher's key, each with its check value), the set
// the engine asked for, and an unset flag. 128 bytes, copied as a whole;
// the first 120 are the key material the shared key cache keeps. While
// unset the key sets hold 0xEA throughout, and every reset writes 0xEA
// over them again.
//
// Shared key cache: a named mapping "Fxztjou-DK" that a separate key
// keeper creates; 117 slots of 140 bytes (a 20-byte path digest, then the
// 120 bytes of key material), the slot of a path being the first two bytes
// of its digest, little-endian, mod 117. Slots are not locked: the last
// writer wins, and a load checks the stored digest. The platform's named
// shared memory refuses a mapping that is not the user's or is open to
// others; the cache then behaves as if there were none.
//
// Keys, digests and key texts are never logged.
//
// REQUIRES: UI thread.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace norvane {

inline constexpr std::size_t kPasswordKeyBytes = 16;

// The key of the text's bytes (null: the default key).
void PasswordKeyFromText(std::uint8_t key[kPasswordKeyBytes], const char* text);
// The key of the empty text, made once.
const std::uint8_t* DefaultPasswordKey();
void ClearPasswordKey(std::uint8_t key[kPasswordKeyBytes]);
bool PasswordKeysEqual(const std::uint8_t* a, const std::uint8_t* b);
bool IsDefaultPasswordKey(const std::uint8_t key[kPasswordKeyBytes]);
// HashBytes64Fast over a zero-terminated text.
void HashText64Fast(std::uint8_t out[8], const char* text);

inline constexpr std::size_t kKeyCacheSlots = 117;
inline constexpr std::size_t kKeyCacheSlotBytes = 140;
inline constexpr std::size_t kKeyCacheMapBytes = 16384;
inline constexpr const char* kKeyCacheName = "Fxztjou-DK";

class DatabaseKey {
 public:
  static constexpr std::size_t kKeyBytes = 32;
  static constexpr std::size_t kCheckBytes = 20;
  static constexpr std::size_t kMaterialBytes = 120;
  static constexpr std::uint8_t kWipeByte = 0xEA;

  struct KeySet {
    std::uint8_t key[kKeyBytes];
    std::uint8_t check[kCheckBytes];
  };

  DatabaseKey() { reset(); }
  ~DatabaseKey() { reset(); }
  DatabaseKey(const DatabaseKey&) = default;
  DatabaseKey& operator=(const DatabaseKey&) = default;

  // Wipes the key sets with 0xEA and marks the key unset.
  void reset();
  // Set 0 from the older cipher's key setup of the text (16 of its 32
  // bytes used), set 1 from DeriveKeyFromPassword; each with its check
  // value. False (and unset) when a digest cannot be made.
  bool setFromText(std::string_view keyText);

  bool isSet() const { return unset_ == 0; }
  // The set the engine asked for: 0 or 1.
  std::uint32_t selector() const { return selector_; }
  void setSelector(std::uint32_t selector) { selector_ = selector; }
  const KeySet& keySet(std::uint32_t index) const { return sets_[index & 1]; }

  // The 120 bytes of key material, as the key cache and workspaces keep
  // them; setting them marks the key set.
  void copyMaterial(std::uint8_t out[kMaterialBytes]) const;
  void setMaterial(const std::uint8_t material[kMaterialBytes]);

  // The shared key cache, keyed by the database's path.
  void storeInCache(const char* databasePath) const;
  // True when the slot holds this path's key: copied in, and set.
  bool loadFromCache(const char* databasePath);

 private:
  KeySet sets_[2];
  std::uint32_t selector_ = 0;
  // Kept for the record's stored size and order; nothing reads them.
  [[maybe_unused]] std::uint8_t further_[12] = {};
  std::uint32_t unset_ = 1;
  [[maybe_unused]] std::uint32_t reserved_ = 0;
};
static_assert(sizeof(DatabaseKey) == 128, "the database key record is 128 bytes");

// SHA-1 over the path up to its last '.', or over all of it without one.
void HashDatabasePath(const char* path, std::uint8_t digest[20]);
// Zeroes the path's slot.
void ForgetCachedKey(const char* databasePath);
// The name the cache is opened by; tests give their own (null: the real
// one).
void SetKeyCacheName(const char* name);

}  // namespace norvane
