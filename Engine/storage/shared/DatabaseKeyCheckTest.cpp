#include "Engine/storage/shared/DatabaseKeyCheck.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Engine/storage/shared/AesCipher.h"
#include "Engine/storage/shared/CipherTestBytes.h"
#include "Engine/storage/shared/GuardedBytes.h"
#include "Engine/storage/shared/OldCipher.h"

namespace norvane {
namespace {

using cipher_test::filler;
using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t kSector = 256;

// A stored file of `sectors` sectors: sector 0 holds the level-0 map of
// group 0, every other sector noise until a test gives it content.
struct StoredFile {
  explicit StoredFile(std::size_t sectors) : bytes(filler(sectors * kSector, 99)) {
    std::memset(bytes.data(), 0, kSector);
    bytes[1] = 255;  // the header
  }
  // A small-item sector holding one item of n bytes: {end, 1, n, data, 0xFF}.
  void smallItemSector(std::size_t s, std::uint8_t n) {
    std::uint8_t* p = &bytes[s * kSector];
    const std::uint8_t end = static_cast<std::uint8_t>(3 + n);
    p[0] = end;
    p[1] = 1;
    p[2] = n;
    p[end] = 0xFF;
    bytes[s] = end;
  }
  void mapByte(std::size_t s, std::uint8_t value) { bytes[s] = value; }
  // Enciphers everything from sector 2 on, as the block layer stores it.
  Bytes storedUnder(const Bytes& key) const {
    OldCipher cipher;
    EXPECT_EQ(cipher.setKey(key.data(), key.size()), kStatusOk);
    Bytes stored = bytes;
    EXPECT_EQ(EncryptFileRange(cipher, stored.data(), static_cast<std::int64_t>(stored.size()), 0),
              kStatusOk);
    return stored;
  }
  Bytes bytes;
};

Bytes oldCheck(const Bytes& key) {
  Bytes check(kKeyCheckBytes);
  OldCipherKeyCheck(check.data(), key.data());
  return check;
}

Bytes keyFrom(std::uint32_t seed) { return filler(16, seed); }

class OldCipherKeyProof : public testing::Test {
 protected:
  void SetUp() override {
    right_ = keyFrom(1);
    // A wrong key that the one-byte header check accepts, as one key in
    // 256 is, and one that it refuses.
    for (std::uint32_t seed = 2; colliding_.empty() || refused_.empty(); ++seed) {
      const Bytes key = keyFrom(seed);
      (oldCheck(key) == oldCheck(right_) ? colliding_ : refused_) = key;
    }
  }
  Status check(const Bytes& key, const Bytes& stored) const {
    return CheckDatabaseKey(kCipherKindOld, oldCheck(right_).data(), key.data(), key.size(),
                            stored.data(), stored.size());
  }
  Bytes right_, colliding_, refused_;
};

TEST_F(OldCipherKeyProof, WrongKeyPassingTheHeaderCheckIsRefusedBySectors) {
  StoredFile file(6);
  file.smallItemSector(3, 20);
  file.smallItemSector(5, 200);
  const Bytes stored = file.storedUnder(right_);
  EXPECT_EQ(check(right_, stored), kStatusOk);
  EXPECT_EQ(check(colliding_, stored), kStatusKeyNeeded);
  EXPECT_EQ(check(refused_, stored), kStatusKeyNeeded);
}

TEST_F(OldCipherKeyProof, OneStaleSectorDoesNotLockOutTheRightKey) {
  StoredFile file(8);
  file.smallItemSector(2, 10);
  file.smallItemSector(6, 40);
  file.mapByte(2, 60);  // the map says more than the sector holds, as after a crash
  const Bytes stored = file.storedUnder(right_);
  EXPECT_EQ(check(right_, stored), kStatusOk);
  EXPECT_EQ(check(colliding_, stored), kStatusKeyNeeded);
}

TEST_F(OldCipherKeyProof, MapSectorOfGroupOneProvesWhenGroupZeroHasNoSmallItems) {
  StoredFile file(260);
  for (std::size_t s = 2; s < 256; ++s) file.mapByte(s, s % 3 == 0 ? 255 : (s % 3 == 1 ? 0 : 253));
  file.bytes[256 * kSector] = 0xFF;
  file.bytes[256 * kSector + 1] = 0xFF;
  const Bytes stored = file.storedUnder(right_);
  EXPECT_EQ(check(right_, stored), kStatusOk);
  EXPECT_EQ(check(colliding_, stored), kStatusKeyNeeded);
  // Only sectors 0 to 256 are needed.
  const Bytes leading(stored.begin(), stored.begin() + kKeyCheckFileBytes);
  EXPECT_EQ(check(colliding_, leading), kStatusKeyNeeded);
}

TEST_F(OldCipherKeyProof, FileWithNothingToProveOnPassesOnTheHeaderCheck) {
  // A new file (sectors 0 and 1 only), and one whose group-0 sectors are
  // free, whole-sector items or in use for other things.
  StoredFile fresh(2);
  EXPECT_EQ(check(colliding_, fresh.storedUnder(right_)), kStatusOk);
  StoredFile noSmallItems(5);
  noSmallItems.mapByte(2, 255);
  noSmallItems.mapByte(3, 254);
  EXPECT_EQ(check(colliding_, noSmallItems.storedUnder(right_)), kStatusOk);
  EXPECT_EQ(check(refused_, noSmallItems.storedUnder(right_)), kStatusKeyNeeded);
  // Sectors that were never written hold zeros on disk, whatever the map
  // says of them.
  StoredFile unwritten(260);
  unwritten.smallItemSector(2, 30);
  Bytes stored = unwritten.storedUnder(right_);
  std::memset(&stored[2 * kSector], 0, kSector);
  std::memset(&stored[256 * kSector], 0, kSector);
  EXPECT_EQ(check(right_, stored), kStatusOk);
}

TEST_F(OldCipherKeyProof, ReadsOnlyWholeSectorsOfTheBytesGiven) {
  // Sector 3 is a small-item sector per the map but only 100 of its bytes
  // are given: it is not tried, and nothing past the bytes is read.
  StoredFile file(4);
  file.smallItemSector(3, 20);
  const Bytes stored = file.storedUnder(right_);
  const std::size_t given = 3 * kSector + 100;
  GuardedBytes guarded = GuardedBytes::atEnd(stored.data(), given);
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(guarded.data());
  const Bytes check0 = oldCheck(right_);
  EXPECT_EQ(CheckDatabaseKey(kCipherKindOld, check0.data(), colliding_.data(), 16, bytes, given),
            kStatusOk);
  EXPECT_EQ(CheckDatabaseKey(kCipherKindOld, check0.data(), colliding_.data(), 16, bytes, 1),
            kStatusOk);
  EXPECT_EQ(CheckDatabaseKey(kCipherKindOld, check0.data(), colliding_.data(), 16, nullptr, 0),
            kStatusOk);
}

TEST(DatabaseKeyCheck, AesKeyIsCheckedByItsCheckValue) {
  const Bytes right = filler(32, 5);
  Bytes stored(kKeyCheckBytes);
  ASSERT_EQ(KeyCheckValue(stored.data(), right.data()), kStatusOk);
  Bytes wrong = right;
  wrong[31] ^= 0x80;
  const Bytes file = filler(4 * kSector, 8);
  struct Case {
    const char* name;
    int kind;
    const std::uint8_t* key;
    std::size_t length;
    Status expected;
  } cases[] = {
      {"right", kCipherKindAes, right.data(), 32, kStatusOk},
      {"wrong", kCipherKindAes, wrong.data(), 32, kStatusKeyNeeded},
      {"short", kCipherKindAes, right.data(), 16, kStatusKeyNeeded},
      {"missing", kCipherKindAes, nullptr, 0, kStatusKeyNeeded},
      {"unknown kind", 3, right.data(), 32, kStatusKeyNeeded},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CheckDatabaseKey(c.kind, stored.data(), c.key, c.length, file.data(), file.size()),
              c.expected)
        << c.name;
  }
}

}  // namespace
}  // namespace norvane
