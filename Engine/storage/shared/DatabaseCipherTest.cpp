/*
 * Drives both sector ciphers through the DatabaseCipher interface, so one set of checks covers
 * kind 0 and kind 1. The parameterised fixture gives each test a fresh cipher with its key already
 * set; the tests then compare results between calls, since the unit number alone separates one
 * unit's key stream from another's. The plain tests after it build concrete ciphers, to look at
 * the bytes a destructor leaves, to check AES blocks against a published vector, and to hold both
 * ciphers to fixed stored results.
 */
#include "Engine/storage/shared/DatabaseCipher.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "Engine/storage/shared/AesCipher.h"
#include "Engine/storage/shared/CipherTestBytes.h"
#include "Engine/storage/shared/OldCipher.h"

namespace norvane {
namespace {

using cipher_test::filler;
using cipher_test::fromHex;
using Bytes = std::vector<std::uint8_t>;

// A kind other than kCipherKindOld gives an AesCipher, so an unknown kind is not refused here.
std::unique_ptr<DatabaseCipher> makeCipher(int kind) {
  if (kind == kCipherKindOld) return std::make_unique<OldCipher>();
  return std::make_unique<AesCipher>();
}

// The bytes count up from first, so the key has no repeated bytes and is easy to search for: first
// 0x30 with kind 0 gives 0x30 to 0x3F.
Bytes keyOf(int kind, std::uint8_t first = 0) {
  Bytes key(KeyLengthOfKind(kind));
  for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(first + i);
  return key;
}

// The unit must lie wholly inside bytes; nothing here checks the range.
Bytes unitOf(const Bytes& bytes, std::size_t unit) {
  return Bytes(bytes.begin() + unit * kCipherUnitBytes,
               bytes.begin() + (unit + 1) * kCipherUnitBytes);
}

class EveryCipher : public testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    cipher_ = makeCipher(GetParam());
    const Bytes key = keyOf(GetParam());
    // A fatal failure in SetUp makes the test framework skip the test body, so the tests may rely
    // on a set key.
    ASSERT_EQ(cipher_->setKey(key.data(), key.size()), kStatusOk);
  }
  std::unique_ptr<DatabaseCipher> cipher_;
};

TEST_P(EveryCipher, UnitsRoundTripAndDifferByUnitNumber) {
  // Four units of one and the same plain text.
  const Bytes unit = filler(kCipherUnitBytes, 7);
  Bytes plain;
  for (int i = 0; i < 4; ++i) plain.insert(plain.end(), unit.begin(), unit.end());
  Bytes data = plain;
  // The four units are numbered 10 to 13. Their plain text is equal, so a difference between their
  // results can only come from the unit number.
  ASSERT_EQ(cipher_->encrypt(data.data(), 4, 10), kStatusOk);
  for (std::size_t u = 0; u < 4; ++u) {
    EXPECT_NE(unitOf(data, u), unit) << "unit " << u;
    // With v below u each pair is compared once, six pairs for four units.
    for (std::size_t v = 0; v < u; ++v) EXPECT_NE(unitOf(data, u), unitOf(data, v));
  }
  // Deciphering has to start at the same unit number, 10, or it would use other key streams.
  ASSERT_EQ(cipher_->decrypt(data.data(), 4, 10), kStatusOk);
  EXPECT_EQ(data, plain);
}

TEST_P(EveryCipher, RangeInOneCallEqualsOneCallPerUnit) {
  const Bytes plain = filler(5 * kCipherUnitBytes, 11);
  Bytes whole = plain;
  Bytes single = plain;
  // The units are 65534 to 65538. If the step from one unit to the next inside a call lost the
  // carry past 65535, the result would differ from the calls that are given each number outright.
  ASSERT_EQ(cipher_->encrypt(whole.data(), 5, 65534), kStatusOk);  // crosses 16-bit unit numbers
  for (std::uint32_t u = 0; u < 5; ++u) {
    ASSERT_EQ(cipher_->encrypt(single.data() + u * kCipherUnitBytes, 1, 65534 + u), kStatusOk);
  }
  EXPECT_EQ(whole, single);
}

// The buffer is 1636 bytes: units 0 to 3 stay plain, units 4 to 11 are enciphered, and the last
// 100 bytes are less than a unit and stay as they are.
TEST_P(EveryCipher, FileRangesRoundTripWithSectorsZeroAndOnePlain) {
  // Six sectors and a 100-byte tail read from the start of a file.
  const Bytes plain = filler(6 * 256 + 100, 3);
  Bytes data = plain;
  ASSERT_EQ(EncryptFileRange(*cipher_, data.data(), static_cast<std::int64_t>(data.size()), 0),
            kStatusOk);
  EXPECT_TRUE(std::equal(plain.begin(), plain.begin() + 512, data.begin()));
  EXPECT_TRUE(std::equal(plain.end() - 100, plain.end(), data.end() - 100));
  Bytes direct(plain.begin() + 512, plain.begin() + 6 * 256);
  // Bytes 512 to 1535 are 8 units, and the first has number 512 / 128 = 4. The range function must
  // give the same bytes as this direct call.
  ASSERT_EQ(cipher_->encrypt(direct.data(), 8, 4), kStatusOk);
  EXPECT_TRUE(std::equal(direct.begin(), direct.end(), data.begin() + 512));
  ASSERT_EQ(DecryptFileRange(*cipher_, data.data(), static_cast<std::int64_t>(data.size()), 0),
            kStatusOk);
  EXPECT_EQ(data, plain);

  // The same sectors read in pieces: sector 1 alone stays plain, and a
  // range from sector 3 is numbered from unit 6.
  Bytes sectorOne(plain.begin() + 256, plain.begin() + 512);
  // The range ends exactly at offset 512, so all of it is below the plain limit and the call
  // succeeds without changing anything.
  ASSERT_EQ(EncryptFileRange(*cipher_, sectorOne.data(), 256, 256), kStatusOk);
  EXPECT_TRUE(std::equal(sectorOne.begin(), sectorOne.end(), plain.begin() + 256));
  Bytes fromThree(plain.begin() + 768, plain.begin() + 6 * 256);
  ASSERT_EQ(EncryptFileRange(*cipher_, fromThree.data(),
                             static_cast<std::int64_t>(fromThree.size()), 768),
            kStatusOk);
  // File offset 768 is 256 bytes into direct, which starts at offset 512.
  EXPECT_TRUE(std::equal(fromThree.begin(), fromThree.end(), direct.begin() + 256));
}

TEST_P(EveryCipher, RefusesBadRangesAndWorkWithoutAKey) {
  Bytes data = filler(1024, 5);
  const Bytes before = data;
  // 600 is 4 * 128 + 88, so it falls inside a unit.
  EXPECT_EQ(EncryptFileRange(*cipher_, data.data(), 1024, 600), kStatusBadDiskAddress);
  EXPECT_EQ(EncryptFileRange(*cipher_, data.data(), -1, 512), kStatusBadDiskAddress);
  // -128 is a multiple of 128, so only its sign can get it refused.
  EXPECT_EQ(DecryptFileRange(*cipher_, data.data(), 1024, -128), kStatusBadDiskAddress);

  const Bytes shortKey(KeyLengthOfKind(GetParam()) - 1, 1);
  // SetUp has already set a good key. A refused setKey must drop that one too, which the checks
  // below depend on.
  EXPECT_EQ(cipher_->setKey(shortKey.data(), shortKey.size()), kStatusKeyNeeded);
  EXPECT_FALSE(cipher_->hasKey());
  EXPECT_EQ(cipher_->encrypt(data.data(), 8, 0), kStatusKeyNeeded);
  EXPECT_EQ(cipher_->decrypt(data.data(), 8, 0), kStatusKeyNeeded);
  // The offset is past the plain 512 bytes, so the range reaches the cipher and its own status
  // comes back.
  EXPECT_EQ(EncryptFileRange(*cipher_, data.data(), 1024, 1024), kStatusKeyNeeded);
  // One comparison at the end covers the refused calls above: none of them may have touched the
  // buffer.
  EXPECT_EQ(data, before);
}

TEST_P(EveryCipher, HoldsExactlyTheKeyItWasGiven) {
  Bytes key = keyOf(GetParam());
  EXPECT_EQ(cipher_->kind(), GetParam());
  EXPECT_EQ(cipher_->keyLength(), key.size());
  EXPECT_TRUE(cipher_->holdsKey(key.data(), key.size()));
  EXPECT_TRUE(std::equal(key.begin(), key.end(), cipher_->key()));
  EXPECT_FALSE(cipher_->holdsKey(key.data(), key.size() - 1));
  // The length stays right and only the last byte differs, so a comparison that stopped early
  // would still answer true.
  key.back() ^= 1;
  EXPECT_FALSE(cipher_->holdsKey(key.data(), key.size()));
}

// The lambda's text becomes the suffix of each test's name, so a failure shows the cipher as Old
// or Aes instead of an index.
INSTANTIATE_TEST_SUITE_P(Kinds, EveryCipher, testing::Values(kCipherKindOld, kCipherKindAes),
                         [](const testing::TestParamInfo<int>& info) {
                           return info.param == kCipherKindOld ? std::string("Old")
                                                               : std::string("Aes");
                         });

// The destructor runs in storage the test owns, so the bytes it leaves are
// visible afterwards.
template <typename Cipher>
Bytes storageAfterDestruction(const Bytes& key, std::ptrdiff_t* keyAreaOffset) {
  // The buffer needs the alignment of Cipher because the object is constructed directly in it.
  alignas(Cipher) std::uint8_t storage[sizeof(Cipher)];
  auto* cipher = new (storage) Cipher();
  // An ASSERT macro returns without a value, which this function cannot do, so a failure is only
  // recorded.
  EXPECT_EQ(cipher->setKey(key.data(), key.size()), kStatusOk);
  *keyAreaOffset = cipher->key() - storage;
  // An object built by placement new is destroyed by an explicit call; delete would try to free
  // the local buffer.
  cipher->~Cipher();
  return Bytes(storage, storage + sizeof storage);
}

bool contains(const Bytes& haystack, const Bytes& needle) {
  return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end()) !=
         haystack.end();
}

TEST(DatabaseCipher, DestructorsOverwriteKeyMaterialWithEA) {
  std::ptrdiff_t keyArea = 0;
  const Bytes oldKey = keyOf(kCipherKindOld, 0x30);
  const Bytes old = storageAfterDestruction<OldCipher>(oldKey, &keyArea);
  // Four consecutive key bytes are enough to show a surviving piece of the key's start anywhere in
  // the object.
  EXPECT_FALSE(contains(old, Bytes(oldKey.begin(), oldKey.begin() + 4)));
  // The old key fills only 16 bytes, but all 32 of the area must be overwritten.
  EXPECT_EQ(std::count(old.begin() + keyArea, old.begin() + keyArea + 32, 0xEA), 32);
  // The key area and the 128-byte block key.
  EXPECT_GE(std::count(old.begin(), old.end(), 0xEA), 32 + 128);

  const Bytes aesKey = keyOf(kCipherKindAes, 0x40);
  const Bytes aes = storageAfterDestruction<AesCipher>(aesKey, &keyArea);
  EXPECT_FALSE(contains(aes, Bytes(aesKey.begin(), aesKey.begin() + 4)));
  EXPECT_EQ(std::count(aes.begin() + keyArea, aes.begin() + keyArea + 32, 0xEA), 32);
}

TEST(AesCipher, BlocksAreAes256AsInFips197) {
  // FIPS-197 appendix C.3. Each block is chosen so that, XORed with the
  // vector or with the ciphertext of the block after it, it gives the
  // example's plain text; every block then enciphers to its ciphertext.
  const Bytes key = fromHex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");
  const Bytes plain = fromHex("00112233445566778899aabbccddeeff");
  const Bytes expected = fromHex("8ea2b7ca516745bfeafc49904b496089");
  const std::uint32_t unitNumber = 0x01020304;
  // The unit number goes in low byte first, so 0x01020304 becomes 04 03 02 01; resize then fills
  // the other 12 bytes.
  Bytes iv = {0x04, 0x03, 0x02, 0x01};
  iv.resize(16, kAesUnitIvFill);
  Bytes unit(kCipherUnitBytes);
  for (int k = 0; k < 8; ++k) {
    // The chain runs from the last block to the first: block 7 is XORed with the IV, and block k
    // with the ciphertext of block k + 1. For byte 0 that stores 0x00 ^ 0x04 = 0x04 in block 7 and
    // 0x00 ^ 0x8e = 0x8e in the others.
    for (int i = 0; i < 16; ++i) unit[16 * k + i] = plain[i] ^ (k == 7 ? iv[i] : expected[i]);
  }
  AesCipher cipher;
  ASSERT_EQ(cipher.setKey(key.data(), key.size()), kStatusOk);
  ASSERT_EQ(cipher.encrypt(unit.data(), 1, unitNumber), kStatusOk);
  for (int k = 0; k < 8; ++k) {
    EXPECT_EQ(Bytes(unit.begin() + 16 * k, unit.begin() + 16 * k + 16), expected) << "block " << k;
  }
}

// Stored files can only be read with the ciphers exactly as they were; these
// fixed results guard every table and constant of both.
TEST(DatabaseCipher, KnownUnitsStayAsStored) {
  Bytes pattern(kCipherUnitBytes);
  for (std::size_t i = 0; i < pattern.size(); ++i) pattern[i] = static_cast<std::uint8_t>(i);
  // The expected text is the hex of the 128 enciphered bytes, split only for line length. Unit
  // 70000 does not fit in 16 bits, so the AES case also covers a large unit number.
  struct Case {
    int kind;
    std::uint32_t unit;
    const char* expected;
  } cases[] = {
      {kCipherKindOld, 5,
       "9f37bd5ae118e574d8850b21ed3f1db4c65e77e26918c08a3a957f35310624893dd584a2942598d5df8a9d21220"
       "91ae7"
       "2f782b40e3fa57f1b92116a77eedf80b094d6f1a1565e30fdd4772036dcba9bf34516d5615ff67373c2d668fb3f"
       "c4d25"
       "9513dc925f2986d68825078d486a2fc608f62a88495984a5eafdec4ac408e8de"},
      {kCipherKindAes, 70000,
       "11d240e163fde1c1c29964bf21e9b82d22d4468047b585f0db8289f19d6f4705f5105cce322ba96be9de259a653"
       "4779b"
       "aaef7623ca92e529742e25962ac2f50241aee41d22c8830f755f87213f19bcb82ad69da67c9848a8d7a4cf7314b"
       "888b2"
       "866aeeea7d7cea20041f6cc9732866adc5b055d7b797a4e5c4ddc623fc2b2bee"},
  };
  for (const Case& c : cases) {
    auto cipher = makeCipher(c.kind);
    const Bytes key = keyOf(c.kind);
    ASSERT_EQ(cipher->setKey(key.data(), key.size()), kStatusOk);
    Bytes unit = pattern;
    ASSERT_EQ(cipher->encrypt(unit.data(), 1, c.unit), kStatusOk);
    EXPECT_EQ(unit, fromHex(c.expected)) << "kind " << c.kind;
    // Deciphering the fixed bytes shows that stored units can still be read, not only that new
    // ones are written the same way.
    ASSERT_EQ(cipher->decrypt(unit.data(), 1, c.unit), kStatusOk);
    EXPECT_EQ(unit, pattern);
  }
}

}  // namespace
}  // namespace norvane
