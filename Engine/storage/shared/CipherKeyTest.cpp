/*
 * Checks the key functions against fixed hexadecimal results and against the older cipher itself.
 * The fixed values pin the exact bytes, while the comparisons show that KeyCheckForKind hands a
 * key to the function of its kind and refuses kinds, lengths and null keys that do not fit. Where
 * a raw key is needed, it comes from countingKey.
 */
#include "Engine/storage/shared/CipherKey.h"

#include <gtest/gtest.h>

#include <vector>

#include "Engine/storage/shared/CipherTestBytes.h"
#include "Engine/storage/shared/DatabaseCipher.h"
#include "Engine/storage/shared/OldCipher.h"

namespace norvane {
namespace {

using cipher_test::fromHex;
using Bytes = std::vector<std::uint8_t>;

// Consecutive byte values starting at first: n = 16 with first = 0xF0 gives 0xF0 to 0xFF. Larger
// sums keep their low 8 bits.
Bytes countingKey(std::size_t n, std::uint8_t first = 0) {
  Bytes key(n);
  for (std::size_t i = 0; i < n; ++i) key[i] = static_cast<std::uint8_t>(first + i);
  return key;
}

TEST(CipherKey, PasswordKeysAreTwoPrefixedDigests) {
  // Expected: SHA-1(0x00 || text) followed by the first 12 bytes of
  // SHA-1(0x01 || text); for the empty text, of the single bytes 0 and 1.
  struct Case {
    std::string_view password;
    const char* expected;
  } cases[] = {
      {"",
       "5ba93c9db0cff93f52b521d7420e43f6eda2784f"
       "bf8b4530d8d246dd74ac53a1"},
      {"secret",
       "848b7772d9ac64936354c4eaaa495d8bc1689244"
       "5704c4bcc0b8cf02ed167358"},
  };
  for (const Case& c : cases) {
    Bytes key(32);
    ASSERT_EQ(DeriveKeyFromPassword(key.data(), c.password), kStatusOk);
    EXPECT_EQ(key, fromHex(c.expected)) << "password \"" << c.password << "\"";
  }
  // The text's bytes count without a terminator, embedded zeros included.
  Bytes withZero(32), plain(32);
  // The length 7 is given because a string_view made from the literal alone stops at the first
  // NUL; both passwords would then be "secret" and the keys equal.
  ASSERT_EQ(DeriveKeyFromPassword(withZero.data(), std::string_view("secret\0", 7)), kStatusOk);
  ASSERT_EQ(DeriveKeyFromPassword(plain.data(), "secret"), kStatusOk);
  EXPECT_NE(withZero, plain);
}

TEST(CipherKey, AesCheckValueIsDigestOfPrefixAndKey) {
  const Bytes key = countingKey(32);
  Bytes check(kKeyCheckBytes);
  ASSERT_EQ(KeyCheckValue(check.data(), key.data()), kStatusOk);
  EXPECT_EQ(check, fromHex("12c75f6fc12c97c47ee063898d982c183dbc4ab1"));
  Bytes byKind(kKeyCheckBytes);
  ASSERT_EQ(KeyCheckForKind(byKind.data(), kCipherKindAes, key.data(), key.size()), kStatusOk);
  EXPECT_EQ(byKind, check);
}

TEST(CipherKey, OldCheckValueHoldsOnlyTheFirstEncipheredByteTwice) {
  for (std::uint8_t first : {0, 0x11, 0x80, 0xF0}) {
    const Bytes key = countingKey(16, first);
    // The expected byte is worked out with a separate OldCipher by the same route: the key is set,
    // then one zero unit is enciphered as unit 0.
    OldCipher cipher;
    ASSERT_EQ(cipher.setKey(key.data(), key.size()), kStatusOk);
    Bytes zeros(kCipherUnitBytes);
    ASSERT_EQ(cipher.encrypt(zeros.data(), 1, 0), kStatusOk);

    // Filled with 0x77 so that bytes 1 to 18 come out as 0 only if the function writes them.
    Bytes check(kKeyCheckBytes, 0x77);
    OldCipherKeyCheck(check.data(), key.data());
    Bytes expected(kKeyCheckBytes, 0);
    expected.front() = expected.back() = zeros[0];
    EXPECT_EQ(check, expected) << "key from " << int{first};
    Bytes byKind(kKeyCheckBytes);
    ASSERT_EQ(KeyCheckForKind(byKind.data(), kCipherKindOld, key.data(), key.size()), kStatusOk);
    EXPECT_EQ(byKind, check);
  }
  Bytes check(kKeyCheckBytes);
  // The temporary key vector lives until the end of the call, so its pointer stays valid. The loop
  // above would follow a change in the cipher, as both sides use it; the literal 136 would not.
  OldCipherKeyCheck(check.data(), countingKey(16).data());
  EXPECT_EQ(check.front(), 136);  // fixed: stored headers hold it
}

TEST(CipherKey, CheckForKindRefusesUnknownKindsAndKeyLengths) {
  const Bytes key = countingKey(32);
  Bytes check(kKeyCheckBytes);
  EXPECT_EQ(KeyCheckForKind(check.data(), 2, key.data(), 32), kStatusKeyNeeded);
  EXPECT_EQ(KeyCheckForKind(check.data(), -1, key.data(), 16), kStatusKeyNeeded);
  // In this call and the next the length is the right one for the other kind, so only the pairing
  // of kind and length can cause the refusal.
  EXPECT_EQ(KeyCheckForKind(check.data(), kCipherKindOld, key.data(), 32), kStatusKeyNeeded);
  EXPECT_EQ(KeyCheckForKind(check.data(), kCipherKindAes, key.data(), 16), kStatusKeyNeeded);
  // Kind and length fit here, which leaves the null pointer as the only reason to refuse.
  EXPECT_EQ(KeyCheckForKind(check.data(), kCipherKindAes, nullptr, 32), kStatusKeyNeeded);
}

TEST(CipherKey, OldKeysFromTextsStayAsStored) {
  struct Case {
    std::string_view text;
    const char* expected;
  } cases[] = {
      {"", "ef49832d85646c9ef6d721fcd4a9158f"},
      {"password", "8624d75fcb6a953f08768c77f17ad8c6"},
  };
  for (const Case& c : cases) {
    Bytes key(16);
    OldCipherSetKey(key.data(), c.text);
    EXPECT_EQ(key, fromHex(c.expected)) << "text \"" << c.text << "\"";
  }
  // A last byte changed reaches every key byte through the zero steps.
  Bytes a(16), b(16);
  // Both texts are nine bytes long, so the two runs take the same number of steps and differ only
  // in the input of the ninth.
  OldCipherSetKey(a.data(), "password1");
  OldCipherSetKey(b.data(), "password2");
  for (int i = 0; i < 16; ++i) EXPECT_NE(a[i], b[i]) << "byte " << i;
}

}  // namespace
}  // namespace norvane
