/*
 * Checks that keys survive the trip through text with the right salt, and that malformed text
 * gives no key.
 */
#include "Engine/service/shared/DatabaseKeyText.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace norvane::wire {
namespace {

std::vector<uint8_t> Bytes(size_t n) {
  std::vector<uint8_t> v(n);
  // The odd factor makes all bytes of such a short key differ, so swapped bytes show up.
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(i * 37 + 11);
  return v;
}

TEST(DatabaseKeyText, KeysOfEveryLengthComeBackWithTheSameSalt) {
  // 45 bytes cross two keystream block boundaries.
  for (size_t length : {0u, 16u, 20u, 21u, 32u, 45u}) {
    const std::vector<uint8_t> key = Bytes(length);
    const std::string text = EncodeDatabaseKeyText(key.data(), key.size(), 977);
    EXPECT_EQ(text.size(), 2 * length);
    EXPECT_EQ(DecodeDatabaseKeyText(text, 977), key) << length;
    // An empty key is the same under either salt.
    if (length > 0) {
      EXPECT_NE(DecodeDatabaseKeyText(text, 978), key) << length;
    }
  }
}

TEST(DatabaseKeyText, DigitsOfEitherCaseReadAlike) {
  EXPECT_EQ(DecodeDatabaseKeyText("aBcD", 5), DecodeDatabaseKeyText("AbCd", 5));
}

TEST(DatabaseKeyText, TextThatIsNotWholeHexPairsGivesNoKey) {
  // An odd length, a letter past f, a blank, a sign and bytes that are not digits.
  for (const char* text : {"abc", "0g", "12 4", "-1", "\xff\x01"}) {
    EXPECT_FALSE(DecodeDatabaseKeyText(text, 0)) << text;
  }
}

}  // namespace
}  // namespace norvane::wire
