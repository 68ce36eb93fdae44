/*
 * Derives password keys and database keys from text, and passes database keys on through a named
 * shared memory cache. Each cache operation opens the mapping through a KeyCacheView, finds the
 * slot from the path's digest and unmaps again on return. Without a usable cache, storing and
 * forgetting do nothing and loading returns false, so callers need no separate check. The cache
 * name is state shared by all cache operations.
 */
#include "Client/Program/Source/services/secrets/PasswordKeys.h"

#include <cstring>
#include <string>

#include "Client/Program/Source/services/text/SmallHelpers.h"
#include "Engine/storage/shared/CipherKey.h"
#include "Engine/storage/shared/Hash64.h"
#include "Platform/core/SharedMemory.h"

namespace norvane {
namespace {

constexpr std::size_t kPathDigestBytes = 20;
static_assert(kPathDigestBytes + DatabaseKey::kMaterialBytes == kKeyCacheSlotBytes);
// 117 slots of 140 bytes take 16380 of the 16384 bytes.
static_assert(kKeyCacheSlots * kKeyCacheSlotBytes <= kKeyCacheMapBytes);

// Looked up again at each operation, so a change of name takes effect with the next one.
std::string g_cacheName = kKeyCacheName;

// Writing through volatile keeps the compiler from dropping the fill as a dead store, which it
// could do with a plain memset just before an object ends.
void volatileFill(void* bytes, std::uint8_t value, std::size_t count) {
  auto* p = static_cast<volatile std::uint8_t*>(bytes);
  for (std::size_t i = 0; i < count; ++i) {
    p[i] = value;
  }
}

// The cache mapped read-write for one operation; closed when it goes.
class KeyCacheView {
 public:
  KeyCacheView() {
    // A mapping too small for all slots is closed again, since a high slot number would reach past
    // its end; slotOf then sees no cache.
    if (memory_.open(g_cacheName, platform::SharedMemory::Access::kReadWrite) !=
            platform::kErrorSuccess ||
        memory_.size() < kKeyCacheSlots * kKeyCacheSlotBytes) {
      memory_.close();
    }
  }
  ~KeyCacheView() { memory_.close(); }
  KeyCacheView(const KeyCacheView&) = delete;
  KeyCacheView& operator=(const KeyCacheView&) = delete;

  // The path's slot and its digest; null without a cache.
  std::uint8_t* slotOf(const char* path, std::uint8_t digest[kPathDigestBytes]) {
    // The digest stays unwritten on this path, so callers must test the pointer before they use
    // it.
    if (!memory_.isOpen()) {
      return nullptr;
    }
    HashDatabasePath(path, digest);
    // Digest bytes 34 12 make 0x1234, or 4660; mod 117 that is slot 97, at offset 13580. The
    // pointer is valid only while this view lives.
    const std::size_t slot = (digest[0] | (std::size_t{digest[1]} << 8)) % kKeyCacheSlots;
    return memory_.data() + slot * kKeyCacheSlotBytes;
  }

 private:
  platform::SharedMemory memory_;
};

}  // namespace

void HashText64Fast(std::uint8_t out[8], const char* text) {
  HashBytes64Fast(out, text, static_cast<std::int64_t>(std::strlen(text)));
}

void PasswordKeyFromText(std::uint8_t key[kPasswordKeyBytes], const char* text) {
  if (text == nullptr) {
    std::memcpy(key, DefaultPasswordKey(), kPasswordKeyBytes);
    return;
  }
  const auto length = static_cast<std::int64_t>(std::strlen(text));
  HashBytes64Fast(key, text, length);
  HashBytes64(key + 8, text, length);
}

const std::uint8_t* DefaultPasswordKey() {
  // Made on the first call and kept for the life of the program, so callers may hold the pointer.
  static const auto key = [] {
    struct Key {
      std::uint8_t bytes[kPasswordKeyBytes];
    } made{};
    // Must be the empty text and not null: null would call DefaultPasswordKey again while its
    // static is still being made.
    PasswordKeyFromText(made.bytes, "");
    return made;
  }();
  return key.bytes;
}

void ClearPasswordKey(std::uint8_t key[kPasswordKeyBytes]) {
  volatileFill(key, 0, kPasswordKeyBytes);
}

bool PasswordKeysEqual(const std::uint8_t* a, const std::uint8_t* b) {
  return std::memcmp(a, b, kPasswordKeyBytes) == 0;
}

bool IsDefaultPasswordKey(const std::uint8_t key[kPasswordKeyBytes]) {
  return PasswordKeysEqual(key, DefaultPasswordKey());
}

void DatabaseKey::reset() {
  // Only the key sets are wiped; the selector keeps its value.
  volatileFill(sets_, kWipeByte, sizeof sets_);
  unset_ = 1;
}

bool DatabaseKey::setFromText(std::string_view keyText) {
  reset();
  // The older cipher fills just half of its 32-byte field. Zeroing first gives the rest a fixed
  // value, so equal texts give equal material.
  std::memset(sets_, 0, sizeof sets_);
  OldCipherSetKey(sets_[0].key, keyText);
  OldCipherKeyCheck(sets_[0].check, sets_[0].key);
  // If either step fails, set 0 is wiped as well, so no half-made key remains.
  if (DeriveKeyFromPassword(sets_[1].key, keyText) != kStatusOk ||
      KeyCheckValue(sets_[1].check, sets_[1].key) != kStatusOk) {
    reset();
    return false;
  }
  unset_ = 0;
  return true;
}

void DatabaseKey::copyMaterial(std::uint8_t out[kMaterialBytes]) const {
  // Copies from the start of the object: 104 bytes of key sets, 4 of selector and 12 more, ending
  // just before unset_. The order of the members is therefore part of the cache format.
  std::memcpy(out, static_cast<const void*>(this), kMaterialBytes);
}

void DatabaseKey::setMaterial(const std::uint8_t material[kMaterialBytes]) {
  std::memcpy(static_cast<void*>(this), material, kMaterialBytes);
  // The flag lies outside the copied bytes and has to be set on its own.
  unset_ = 0;
}

void DatabaseKey::storeInCache(const char* databasePath) const {
  if (!isSet()) {
    return;
  }
  KeyCacheView cache;
  std::uint8_t digest[kPathDigestBytes];
  std::uint8_t* slot = cache.slotOf(databasePath, digest);
  if (slot != nullptr) {
    // Whatever key the slot held for another path is overwritten.
    std::memcpy(slot, digest, kPathDigestBytes);
    copyMaterial(slot + kPathDigestBytes);
  }
}

bool DatabaseKey::loadFromCache(const char* databasePath) {
  KeyCacheView cache;
  std::uint8_t digest[kPathDigestBytes];
  const std::uint8_t* slot = cache.slotOf(databasePath, digest);
  // Different paths can share a slot, so the full digest decides. On a miss this object is left
  // unchanged.
  if (slot == nullptr || std::memcmp(slot, digest, kPathDigestBytes) != 0) {
    return false;
  }
  setMaterial(slot + kPathDigestBytes);
  return true;
}

void HashDatabasePath(const char* path, std::uint8_t digest[20]) {
  // "/data/cards.fil" is hashed as "/data/cards", so files that differ only in their extension
  // share one digest and one slot.
  const char* dot = std::strrchr(path, '.');
  const std::size_t length =
      dot != nullptr ? static_cast<std::size_t>(dot - path) : std::strlen(path);
  Sha1Digest(digest, path, length);
}

void ForgetCachedKey(const char* databasePath) {
  KeyCacheView cache;
  std::uint8_t digest[kPathDigestBytes];
  std::uint8_t* slot = cache.slotOf(databasePath, digest);
  if (slot != nullptr) {
    volatileFill(slot, 0, kKeyCacheSlotBytes);
  }
}

void SetKeyCacheName(const char* name) { g_cacheName = name != nullptr ? name : kKeyCacheName; }

}  // namespace norvane
