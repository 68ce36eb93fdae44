/*
 * Pins the Base32 digest conversion in both directions: known values, round trips, lower case,
 * short or bad text, and the limit of 32 characters read. Encoding goes through a helper that also
 * watches the byte after the output.
 */
#include "Engine/storage/shared/Base32.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "Engine/storage/shared/GuardedBytes.h"

namespace norvane {
namespace {

std::string encode(const std::uint8_t* digest) {
  char out[33];
  std::memset(out, '#', sizeof out);
  DigestToBase32(out, digest);
  EXPECT_EQ(out[32], '#');  // exactly 32 characters, no terminator
  return std::string(out, 32);
}

TEST(Base32, AllOnesDigestAndLowerCaseReadBack) {
  std::uint8_t ones[20];
  std::memset(ones, 0xFF, sizeof ones);
  EXPECT_EQ(encode(ones), std::string(32, 'V'));

  std::uint8_t back[20] = {};
  Base32ToDigest(back, std::string(32, 'v').c_str());
  EXPECT_EQ(std::memcmp(back, ones, 20), 0);
}

TEST(Base32, KnownDigestAndRoundTrip) {
  std::uint8_t digest[20];
  // The largest value is 19 * 13 + 1 = 248, so no byte wraps.
  for (int i = 0; i < 20; ++i) digest[i] = static_cast<std::uint8_t>(i * 13 + 1);
  // Group 1 is 01 0E 1B 28 35: 00000 00100 00111 00001 10110 01010 00001 10101.
  EXPECT_EQ(encode(digest).substr(0, 8), "0471MA1L");
  std::uint8_t back[20] = {};
  Base32ToDigest(back, encode(digest).c_str());
  EXPECT_EQ(std::memcmp(back, digest, 20), 0);
}

TEST(Base32, ShortTextCountsAsFollowedByZerosAndBadCharactersAreZero) {
  std::uint8_t back[20];
  // The filler shows that all 20 bytes are written, even for a one-character text.
  std::memset(back, 0xAA, sizeof back);
  Base32ToDigest(back, "V");
  // V is 31, so the first byte is 11111 followed by three zero bits.
  EXPECT_EQ(back[0], 0xF8);
  for (int i = 1; i < 20; ++i) EXPECT_EQ(back[i], 0) << i;

  const std::string withBad = "W" + std::string(31, 'V');  // 'W' and beyond give 0
  Base32ToDigest(back, withBad.c_str());
  // W gives 00000 and the next V supplies 111.
  EXPECT_EQ(back[0], 0x07);
  EXPECT_EQ(back[19], 0xFF);
}

TEST(Base32, ReadsNoMoreThan32Characters) {
  const std::string text(32, '7');
  GuardedBytes guarded = GuardedBytes::atEnd(text.data(), 32);  // no terminator
  std::uint8_t back[20];
  Base32ToDigest(back, guarded.data());
  std::uint8_t sevens[20];
  // Characters after the 32nd must not change the result.
  Base32ToDigest(sevens, (text + "VVVV").c_str());
  EXPECT_EQ(std::memcmp(back, sevens, 20), 0);
}

}  // namespace
}  // namespace norvane
