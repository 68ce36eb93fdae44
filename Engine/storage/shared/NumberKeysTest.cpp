/*
 * Tests number keys from both sides: the exact bytes each term gives, and the order those bytes
 * sort in. A small helper turns a term into a byte vector, so that the tests can compare keys with
 * the vector operators, which order bytewise as the index does. Further tests cover terms that
 * give no key, the numeric value of a term, and the choice of number terms under different rule
 * sets. The rule sets come from built-in tables and from one table written as text in the test
 * itself.
 */
#include "Engine/storage/shared/NumberKeys.h"

#include "Engine/storage/shared/RuleSetUse.h"
#include "Engine/storage/shared/TermRules.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace norvane {
namespace {

using Bytes = std::vector<uint8_t>;

// An empty result stands for a returned length of 0, so tests of failure ask only whether the
// vector is empty. The default room is the longest key plus its NUL.
Bytes numberKey(const std::u32string& term, int mode = kNumberKeyPlain, bool strict = false,
                size_t room = kMaxTermKeyBytes + 1) {
  uint8_t key[kMaxTermKeyBytes + 1] = {};
  const size_t length = NormaliseNumber(key, room, term.data(), term.size(), strict, mode);
  // The NUL is promised only behind a key, so it is not looked for after a failure.
  if (length > 0) {
    EXPECT_EQ(key[length], 0);
  }
  return Bytes(key, key + length);
}

// The expected bytes follow the layout in the header. For 100 the digits become the nibbles 3, 2,
// 2 and a padding 2, and the trailing 0x22 goes, which leaves C3 32. For -7 the bytes C1 92 become
// C1 91 through the marker, and inverting them gives BE 6E.
TEST(NumberKeys, TermsGiveTheirKeys) {
  const struct {
    std::u32string term;
    int mode;
    Bytes key;
  } cases[] = {
      {U"0", 0, {0xC0}},
      {U"0.0", 0, {0xC0}},
      {U"-0", 0, {0xC0}},  // zero has no sign
      {U"007", 0, {0xC1, 0x92}},
      {U"12", 0, {0xC2, 0x34}},
      {U"+12", 0, {0xC2, 0x34}},
      {U"100", 0, {0xC3, 0x32}},
      {U"-12", 0, {0xBD, 0xCB, 0xED}},
      {U"12-", 0, {0xBD, 0xCB, 0xED}},  // a final minus
      {U"-7", 0, {0xBE, 0x6E}},
      {U"1.5", 0, {0xC1, 0x37}},
      {U"0.05", 0, {0xC0, 0x27}},
      {U"25/12/1999", 0, {0xC4, 0x3B, 0xBB, 0x34, 0x47}},
      {U"12-25-1999", 0, {0xC4, 0x3B, 0xBB, 0x34, 0x47}},
      {U"12/1999", 0, {0xC4, 0x3B, 0xBB, 0x34}},  // 1999.1200
      {U"1.2.3", 0, {0xC1, 0x32, 0x42, 0x52}},    // 1.0203
      {U"1,234.5", 0, {0xC4, 0x34, 0x56, 0x72}},
      {U"1a2", 0, {0xC2, 0x34}},
      {U"\u0661\u0662", 0, {0xC2, 0x34}},  // Arabic-Indic digits
      {U"12*", 1, {0xC2, 0x34}},
      {U"12*", 2, {0xC2, 0x34, 0xC2}},
      {U"12*", 0, {0xC2, 0x34}},  // plain mode has no wildcard
      {U"12/1999*", 1, {0xC4, 0x3B, 0xBB, 0x34}},
      // Date groups are read back after the year: padded, or cut to two.
      {U"1/5/2004", 0, {0xC4, 0x42, 0x26, 0x27, 0x23}},     // 2004.0501
      {U"123/12/1999", 0, {0xC4, 0x3B, 0xBB, 0x34, 0x45}},  // 1999.1223
      {U"5-1999*", 2, {0xC4, 0x3B, 0xBB, 0x27, 0xC2}},      // 1999.05, then *0
      // A version: pairs after the second point, a dash after a point read
      // as an other separator.
      {U"0.0.26-3", 0, {0xC0, 0x22, 0x48, 0x25}},  // 0.0002603
  };
  // The message narrows each character to one byte, so the Arabic-Indic term prints badly there;
  // the comparison itself uses the full characters.
  for (const auto& c : cases) {
    EXPECT_EQ(numberKey(c.term, c.mode), c.key) << std::string(c.term.begin(), c.term.end());
  }
}

TEST(NumberKeys, ReadingFailures) {
  // Byte 0 has six bits for the count of integer digits, so 63 nines still fit and 64 do not.
  EXPECT_TRUE(numberKey(std::u32string(64, U'9')).empty());
  EXPECT_FALSE(numberKey(std::u32string(63, U'9')).empty());
  EXPECT_TRUE(numberKey(std::u32string(68, U'1')).empty());  // more than the working digits
  // Padded pairs up to the working digits exactly, and one pair past them.
  std::u32string pairs = U"1";
  // The leading 1 and 33 pairs of 01 make 67 digits, which fill 34 bytes; with byte 0 the key has
  // 35.
  for (int i = 0; i < 33; ++i) pairs += U".1";
  EXPECT_EQ(numberKey(pairs).size(), 35u);
  EXPECT_TRUE(numberKey(pairs + U".1").empty());
  EXPECT_TRUE(numberKey(U"1a2", 0, true).empty());
  EXPECT_TRUE(numberKey(U"1.2.345", 0, true).empty());  // a pair group of three digits
  EXPECT_EQ(numberKey(U"1.2.345"), (Bytes{0xC1, 0x32, 0x46, 0x72}));  // 1.0245: the last two
  // The key C2 34 takes two bytes and its NUL a third, so room for two gives nothing and room for
  // three is just enough.
  EXPECT_TRUE(numberKey(U"12", 0, false, 2).empty());                 // no room for the NUL
  EXPECT_EQ(numberKey(U"12", 0, false, 3), (Bytes{0xC2, 0x34}));
}

TEST(NumberKeys, KeysSortInNumericOrder) {
  const std::u32string ascending[] = {U"-1000", U"-75", U"-70",  U"-7.5", U"-7.05",   U"-7",
                                      U"-0.5",  U"0",   U"0.05", U"0.5",  U"7",       U"7.05",
                                      U"7.5",   U"12",  U"70",   U"100",  U"1/1/2000"};
  // Comparing neighbours is enough, since the order is transitive. Among the negatives, -7.5,
  // -7.05 and -7 give BE 68 ED, BE 6D 8E and BE 6E, which rise as the numbers do.
  for (size_t i = 1; i < std::size(ascending); ++i) {
    EXPECT_LT(numberKey(ascending[i - 1]), numberKey(ascending[i]))
        << std::string(ascending[i].begin(), ascending[i].end());
  }
  // A prefix range holds every number it starts, negative ones included.
  EXPECT_LE(numberKey(U"12*", 1), numberKey(U"12.5"));
  // The key of 12.5 is C2 34 72 and the high end is C2 34 C2: the wildcard nibble 12 lies above
  // the nibble of any digit, at most 11.
  EXPECT_LT(numberKey(U"12.5"), numberKey(U"12*", 2));
  // Below zero a longer number lies lower, so here the low end must reach below -12.5.
  EXPECT_LT(numberKey(U"-12*", 1), numberKey(U"-12.5"));
  EXPECT_LT(numberKey(U"-12.5"), numberKey(U"-12*", 2));
}

TEST(NumberKeys, ValuesOfTerms) {
  EXPECT_DOUBLE_EQ(NumberTermValue(U"12", 2), 12.0);
  EXPECT_DOUBLE_EQ(NumberTermValue(U"-1.5", 4), -1.5);
  EXPECT_DOUBLE_EQ(NumberTermValue(U"2.5-", 4), -2.5);
  EXPECT_DOUBLE_EQ(NumberTermValue(U"25/12/1999", 10), 1999.1225);
  EXPECT_DOUBLE_EQ(NumberTermValue(U"1.2.3", 5), 1.0203);
  const std::u32string longNumber(30, U'1');
  // Thirty digits are more than a double can hold, so the value is compared with a tolerance,
  // about 1e-14 of its size.
  EXPECT_NEAR(NumberTermValue(longNumber.data(), longNumber.size()), 1.111111111111111e29, 1e15);
  const std::u32string tooLong(68, U'1');
  EXPECT_EQ(NumberTermValue(tooLong.data(), tooLong.size()), 0.0);
}

using Use = RuleSetUse;

// Puts the two bytes FF FF before the rules text and adds no terminator; the table's length is
// passed along with it.
Bytes rulesText(const std::string& text) {
  Bytes bytes = {0xFF, 0xFF};
  bytes.insert(bytes.end(), text.begin(), text.end());
  return bytes;
}

TEST(NumberKeys, NumberTermsByTheRules) {
  Use whole(TermRules::builtIn(0));  // CHECKWHOLETERM
  Use plain(TermRules::builtIn(3));  // '$' ignorable, no whole-term check
  const Bytes noNumbersText = rulesText("NONUMBERS\n65: A a\n");
  Use none(TermRules::fromTable(noNumbersText.data(), noNumbersText.size()));
  // Stops the test here if the table was refused, because the cases below call through this
  // pointer.
  ASSERT_NE(none.rules, nullptr);
  const struct {
    TermRules* rules;
    std::u32string term;
    int expected;
  } cases[] = {
      {whole.rules, U"12/10/2004", 1}, {whole.rules, U"12abc", 0}, {whole.rules, U"12!", 1},
      {whole.rules, U"!12", 0},        {whole.rules, U"-.,/", 0},  {whole.rules, U"#12", 1},
      {plain.rules, U"$12", 1},        {plain.rules, U"x12", 0},   {plain.rules, U"-x", 1},
      {plain.rules, U"\u20AC12", 1},   {plain.rules, U"", 0},      {plain.rules, U"\u0663", 1},
      {none.rules, U"12", 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.rules->isNumberTerm(c.term.data(), c.term.size(), false), c.expected)
        << std::string(c.term.begin(), c.term.end());
  }
  // The same rules gave 0 for this term in the table above; only the force argument differs.
  EXPECT_EQ(none.rules->isNumberTerm(U"12", 2, true), 1);
  EXPECT_EQ(IsNumberText(plain.rules, u"$12", 3), 1);
  EXPECT_EQ(IsNumberText(plain.rules, u"x12", 3), 0);
}

}  // namespace
}  // namespace norvane
