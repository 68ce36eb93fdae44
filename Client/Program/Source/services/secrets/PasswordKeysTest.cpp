/*
 * Compares password keys and key sets with direct calls to the hash and cipher functions, then
 * exercises the key cache on real shared memory. The cache tests share a fixture that plays the
 * key keeper: it picks a private name, points the client code at it and creates the mapping only
 * when a test asks. Because the test holds a mapping of its own, it can inspect the slots that the
 * client code writes through another.
 */
#include "Client/Program/Source/services/secrets/PasswordKeys.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "Client/Program/Source/services/text/SmallHelpers.h"
#include "Engine/storage/shared/CipherKey.h"
#include "Engine/storage/shared/Hash64.h"
#include "Platform/core/SharedMemory.h"

namespace norvane {
namespace {

TEST(PasswordKey, IsTheFastThenTheFullHashAndNullIsTheEmptyText) {
  std::uint8_t key[kPasswordKeyBytes];
  PasswordKeyFromText(key, "secret words");
  std::uint8_t fast[8];
  std::uint8_t full[8];
  // 12 is the length of the text without its terminator, which is what strlen gives the code under
  // test.
  HashBytes64Fast(fast, "secret words", 12);
  HashBytes64(full, "secret words", 12);
  EXPECT_EQ(std::memcmp(key, fast, 8), 0);
  EXPECT_EQ(std::memcmp(key + 8, full, 8), 0);
  // The buffer is reused here; its full hash was already compared above.
  HashText64Fast(full, "secret words");
  EXPECT_EQ(std::memcmp(full, fast, 8), 0);

  std::uint8_t empty[kPasswordKeyBytes];
  std::uint8_t null[kPasswordKeyBytes];
  PasswordKeyFromText(empty, "");
  PasswordKeyFromText(null, nullptr);
  EXPECT_TRUE(PasswordKeysEqual(empty, null));
  EXPECT_TRUE(IsDefaultPasswordKey(null));
  EXPECT_FALSE(IsDefaultPasswordKey(key));
  ClearPasswordKey(key);
  EXPECT_EQ(std::count(key, key + kPasswordKeyBytes, 0), 16);
}

TEST(DatabaseKey, KeySetsComeFromTheKeyTextAndResetWipesThem) {
  DatabaseKey key;
  EXPECT_FALSE(key.isSet());
  // A raw view of the record, which stays valid for the check after reset. The two key sets come
  // first and take 2 * (32 + 20) = 104 bytes.
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(&key);
  EXPECT_EQ(std::count(bytes, bytes + 104, DatabaseKey::kWipeByte), 104);

  ASSERT_TRUE(key.setFromText("an encryption key"));
  EXPECT_TRUE(key.isSet());
  // The older cipher's key is 16 bytes, so only the first half of set 0's key field is compared.
  std::uint8_t old16[16];
  std::uint8_t check[20];
  OldCipherSetKey(old16, "an encryption key");
  OldCipherKeyCheck(check, old16);
  EXPECT_EQ(std::memcmp(key.keySet(0).key, old16, 16), 0);
  EXPECT_EQ(std::memcmp(key.keySet(0).check, check, 20), 0);
  std::uint8_t aes[32];
  ASSERT_EQ(DeriveKeyFromPassword(aes, "an encryption key"), kStatusOk);
  ASSERT_EQ(KeyCheckValue(check, aes), kStatusOk);
  EXPECT_EQ(std::memcmp(key.keySet(1).key, aes, 32), 0);
  EXPECT_EQ(std::memcmp(key.keySet(1).check, check, 20), 0);

  key.reset();
  EXPECT_FALSE(key.isSet());
  // Checks every byte, so key, check value and unused half must all be overwritten.
  EXPECT_EQ(std::count(bytes, bytes + 104, DatabaseKey::kWipeByte), 104);
}

TEST(DatabasePath, DigestStopsAtTheLastDot) {
  std::uint8_t a[20];
  std::uint8_t b[20];
  std::uint8_t whole[20];
  HashDatabasePath("/data/cards.fil", a);
  HashDatabasePath("/data/cards.idx", b);
  EXPECT_EQ(std::memcmp(a, b, 20), 0);  // a database and a file beside it share a digest
  // 11 is the length of "/data/cards", the part before the dot.
  Sha1Digest(whole, "/data/cards", 11);
  EXPECT_EQ(std::memcmp(a, whole, 20), 0);
  HashDatabasePath("/data/cards", b);  // no dot: the whole path
  EXPECT_EQ(std::memcmp(b, whole, 20), 0);
}

// A key cache of the test's own name, as the key keeper would create it.
class KeyCacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test runs going on at the same time from sharing one mapping.
    name_ = "KeyCacheTest-" + std::to_string(::getpid());
    SetKeyCacheName(name_.c_str());
    // Two different keys, so that a test can tell whose material a slot holds.
    ASSERT_TRUE(first_.setFromText("the first key text"));
    ASSERT_TRUE(second_.setFromText("the second key text"));
  }
  // The name is global to the process, so it is put back for whatever runs next.
  void TearDown() override { SetKeyCacheName(nullptr); }
  // Kept out of SetUp because one test needs the cache to be missing.
  void createCache() {
    ASSERT_EQ(cache_.create(name_, kKeyCacheMapBytes), platform::kErrorSuccess);
  }
  // Repeats the slot rule on its own, so that a change in the placement of keys shows up as a
  // failing test.
  static std::size_t slotOf(const std::string& path) {
    std::uint8_t digest[20];
    HashDatabasePath(path.c_str(), digest);
    return (digest[0] | (std::size_t{digest[1]} << 8)) % kKeyCacheSlots;
  }

  std::string name_;
  platform::SharedMemory cache_;
  DatabaseKey first_;
  DatabaseKey second_;
};

TEST_F(KeyCacheTest, WithoutACacheNothingIsStoredOrFound) {
  first_.storeInCache("/data/a.fil");
  DatabaseKey loaded;
  EXPECT_FALSE(loaded.loadFromCache("/data/a.fil"));
  EXPECT_FALSE(loaded.isSet());
  // Passes by simply returning, since there is no slot to clear.
  ForgetCachedKey("/data/a.fil");
}

TEST_F(KeyCacheTest, AStoredKeyIsLoadedForItsPathAndForgotten) {
  createCache();
  // A selector other than the initial 0 shows that it travels with the key material.
  first_.setSelector(1);
  first_.storeInCache("/data/a.fil");
  // Points into the fixture's own mapping and so sees what the client code stores and clears.
  const std::uint8_t* slot = cache_.data() + slotOf("/data/a.fil") * kKeyCacheSlotBytes;
  std::uint8_t digest[20];
  HashDatabasePath("/data/a.fil", digest);
  EXPECT_EQ(std::memcmp(slot, digest, 20), 0);

  DatabaseKey loaded;
  ASSERT_TRUE(loaded.loadFromCache("/data/a.fil"));
  EXPECT_TRUE(loaded.isSet());
  EXPECT_EQ(std::memcmp(&loaded, &first_, DatabaseKey::kMaterialBytes), 0);
  EXPECT_EQ(loaded.selector(), 1u);

  ForgetCachedKey("/data/a.fil");
  EXPECT_EQ(std::count(slot, slot + kKeyCacheSlotBytes, 0), static_cast<long>(kKeyCacheSlotBytes));
  DatabaseKey again;
  // The zeroed slot no longer holds the path's digest, so the load misses.
  EXPECT_FALSE(again.loadFromCache("/data/a.fil"));
  DatabaseKey unset;
  unset.storeInCache("/data/a.fil");  // an unset key stores nothing
  EXPECT_EQ(std::count(slot, slot + kKeyCacheSlotBytes, 0), static_cast<long>(kKeyCacheSlotBytes));
}

TEST_F(KeyCacheTest, TwoPathsSharingASlotReplaceEachOthersKey) {
  createCache();
  const std::string a = "/data/a.fil";
  std::string b;
  // Tries names until one lands in the slot of a; with 117 slots this takes about that many tries
  // on average.
  for (int i = 0; b.empty(); ++i) {
    const std::string candidate = "/data/b" + std::to_string(i) + ".fil";
    if (slotOf(candidate) == slotOf(a)) {
      b = candidate;
    }
  }
  first_.storeInCache(a.c_str());
  second_.storeInCache(b.c_str());
  DatabaseKey loaded;
  // The slot is filled at this point, but with the digest of b, so it is the digest comparison
  // that refuses it.
  EXPECT_FALSE(loaded.loadFromCache(a.c_str()));
  ASSERT_TRUE(loaded.loadFromCache(b.c_str()));
  EXPECT_EQ(std::memcmp(&loaded, &second_, DatabaseKey::kMaterialBytes), 0);
  first_.storeInCache(a.c_str());
  EXPECT_TRUE(loaded.loadFromCache(a.c_str()));
  // Storing a again has pushed out b in turn.
  EXPECT_FALSE(DatabaseKey().loadFromCache(b.c_str()));
}

TEST_F(KeyCacheTest, ACacheOpenToOthersCountsAsNone) {
  createCache();
  first_.storeInCache("/data/a.fil");
  // Linux shows shared memory objects as files below /dev/shm, which lets the test change the mode
  // of the mapping.
  const std::string object = "/dev/shm" + platform::NamedSegment::objectNameFor(name_, ::geteuid());
  ASSERT_EQ(::chmod(object.c_str(), 0644), 0) << object;
  DatabaseKey loaded;
  EXPECT_FALSE(loaded.loadFromCache("/data/a.fil"));
  // This store must not reach the slot while the mapping is open to others. The load after the
  // mode is restored shows that, by finding the first key still there.
  second_.storeInCache("/data/a.fil");
  ASSERT_EQ(::chmod(object.c_str(), 0600), 0);
  ASSERT_TRUE(loaded.loadFromCache("/data/a.fil"));
  EXPECT_EQ(std::memcmp(&loaded, &first_, DatabaseKey::kMaterialBytes),
            0);  // nothing was written meanwhile
}

}  // namespace
}  // namespace norvane
