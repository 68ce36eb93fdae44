/*
 * Checks the parsers by tables of texts with their expected values and, for the signed parser, the
 * offset where the scan stopped. The last test runs them over texts whose final byte is the
 * terminator, to show that they read no further.
 */
#include "Engine/storage/shared/NumberParsing.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "Engine/storage/shared/GuardedBytes.h"

namespace norvane {
namespace {

TEST(NumberParsing, HexDigitValue) {
  EXPECT_EQ(HexDigitValue('0'), 0);
  EXPECT_EQ(HexDigitValue('9'), 9);
  EXPECT_EQ(HexDigitValue('A'), 10);
  EXPECT_EQ(HexDigitValue('f'), 15);
  // These are the neighbours of the three digit ranges, where a wrong bound would show first.
  for (int c : {'G', 'g', '/', ':', '@', '`', ' ', '\0'}) EXPECT_EQ(HexDigitValue(c), -1) << c;
  // 0xC1 is 'A' with the top bit set and 256 + '1' has the low byte of a digit, so a decoder that
  // dropped high bits would accept both.
  for (int c : {0xC1, -5, 256 + '1'}) EXPECT_EQ(HexDigitValue(c), -1) << c;
}

TEST(NumberParsing, ParseHex64) {
  const struct {
    const char* text;
    std::uint64_t value;
  } cases[] = {
      {"1A.dat", 26},
      {"1G", 0},
      {"", 0},
      {"ffFF", 0xFFFF},
      {".dat", 0},
      {"12.3.4", 0x12},
      {"FFFFFFFFFFFFFFFF", 0xFFFFFFFFFFFFFFFFULL},
      {"123456789ABCDEF01", 0x23456789ABCDEF01ULL},  // the top digit shifts out
      {"1 ", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseHex64(c.text), c.value) << c.text;
  EXPECT_EQ(ParseHex64(nullptr), 0u);
}

TEST(NumberParsing, ParseInteger64) {
  // The offset tells a parsed zero from no number at all: "0" and "x" both give 0, but the scan
  // ends at 1 and at 0. The last row is 2^64 + 1, which wraps to 1.
  const struct {
    const char* text;
    int base;
    std::int64_t value;
    std::ptrdiff_t end;  // offset of the scan's end
  } cases[] = {
      {"  -0x1f", 0, -31, 7},
      {"017", 0, 15, 3},
      {"x", 10, 0, 0},
      {"", 0, 0, 0},
      {"0", 0, 0, 1},
      {"\t\n+42z", 10, 42, 5},
      {"0X1F", 16, 31, 4},
      {"1F", 16, 31, 2},
      {"0x1F", 10, 0, 1},
      {"019", 0, 1, 2},
      {"777", 8, 511, 3},
      {"9223372036854775807", 10, INT64_MAX, 19},
      {"-9223372036854775808", 10, INT64_MIN, 20},
      {"18446744073709551617", 10, 1, 20},  // wraps without notice
  };
  for (const auto& c : cases) {
    const char* end = nullptr;
    EXPECT_EQ(ParseInteger64(c.text, &end, c.base), c.value) << c.text;
    EXPECT_EQ(end - c.text, c.end) << c.text;
  }
  EXPECT_EQ(ParseInteger64("12", nullptr, 10), 12);
}

TEST(NumberParsing, ParsersStopAtTheTerminator) {
  for (const char* text : {"0", "-", "0x", " ", "1A", "12."}) {
    // The length counts the terminator, so it is the last byte handed over.
    GuardedBytes guarded = GuardedBytes::atEnd(text, std::strlen(text) + 1);
    const char* end = nullptr;
    // Base 0 makes the parser look one character past a leading 0, which for "0" is the terminator
    // itself.
    ParseInteger64(guarded.data(), &end, 0);
    EXPECT_LE(end - guarded.data(), static_cast<std::ptrdiff_t>(std::strlen(text))) << text;
    ParseHex64(guarded.data());
  }
}

}  // namespace
}  // namespace norvane
