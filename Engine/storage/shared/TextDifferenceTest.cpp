/*
 * Pins the measure down with tables of text pairs, a limit and the expected count. The helpers
 * Difference and Paired take the lengths from the containers, so the tables hold only contents,
 * while the negative-length test calls the function directly. Several pairs appear twice with
 * different limits, because the limit decides which shifts are tried and so can change the answer.
 */
#include "Engine/storage/shared/TextDifference.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace norvane {
namespace {

std::int32_t Difference(const std::u16string& a, const std::u16string& b, std::int32_t limit) {
  return TextDifference(a.data(), static_cast<std::int32_t>(a.size()), b.data(),
                        static_cast<std::int32_t>(b.size()), limit);
}

std::int32_t Paired(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b,
                    std::int32_t limit) {
  return PairedTextDifference(a.data(), static_cast<std::int32_t>(a.size()), b.data(),
                              static_cast<std::int32_t>(b.size()), limit);
}

// For kitten and sitting the longest run is "itt". To its left k meets s and counts 1; to its
// right "en" meets "ing", where n matches and leaves e against i and a lone g, which makes 3. An
// expected value may exceed its limit: "abc" and "xxxxab" give 6 under limit 4, the longer length,
// because the run "ab" is out of reach, but 4 + 1 = 5 under limit 10.
TEST(TextDifference, CountsWhatTheLongestRunsLeaveUnmatched) {
  const struct {
    const char* edge;
    std::u16string a;
    std::u16string b;
    std::int32_t limit;
    std::int32_t expected;
  } cases[] = {
      {"identical texts", u"kitten", u"kitten", 10, 0},
      {"no common unit gives the longer length", u"abc", u"xy", 10, 3},
      {"no common unit, equal lengths", u"abc", u"xyz", 10, 3},
      {"length difference equal to the limit", u"abcd", u"a", 3, 3},
      {"limit 0", u"abc", u"xyz", 0, 0},
      {"negative limit gives itself", u"abc", u"abc", -5, -5},
      {"empty against a shorter text than the limit", u"", u"abcd", 10, 4},
      {"both empty", u"", u"", 1, 0},
      {"kitten and sitting", u"kitten", u"sitting", 10, 3},
      {"sitting and kitten", u"sitting", u"kitten", 10, 3},
      {"kitten and sitting, limit 2", u"kitten", u"sitting", 2, 2},
      {"left and right parts both measured", u"abXcd", u"abYcd", 10, 1},
      {"run in the middle, shorter text shifted", u"xxabcdyy", u"abcd", 10, 4},
      {"a small limit bounds the shifts of the longer text", u"abc", u"xxxxab", 4, 6},
      {"a large limit reaches the far shift", u"abc", u"xxxxab", 10, 5},
      {"a small limit skips the shifts of the shorter text", u"xab", u"abyyy", 3, 5},
      {"the shorter text shifted finds the run", u"xab", u"abyyy", 10, 4},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Difference(c.a, c.b, c.limit), c.expected) << c.edge;
  }
}

// The pointer is a real text in both places, so the 3 can only come from treating the negative
// length as empty against "abc".
TEST(TextDifference, NegativeLengthsCountAsEmpty) {
  const char16_t text[] = u"abc";
  EXPECT_EQ(TextDifference(text, -4, text, 3, 10), 3);
  EXPECT_EQ(TextDifference(text, -1, text, -7, 10), 0);
}

// Arithmetic on the limit must hold at both ends of the range. INT32_MIN has to come back
// unchanged, just as -5 does in the table above.
TEST(TextDifference, ExtremeLimitsDoNotOverflow) {
  EXPECT_EQ(Difference(u"kitten", u"sitting", INT32_MAX), 3);
  EXPECT_EQ(Difference(u"kitten", u"sitting", INT32_MIN), INT32_MIN);
}

TEST(PairedTextDifference, PairsPrimaryAndSecondaryBytesIntoOneUnit) {
  const struct {
    const char* edge;
    std::vector<std::uint8_t> a;
    std::vector<std::uint8_t> b;
    std::int32_t expected;
  } cases[] = {
      {"characters differing only in the second byte", {0x41, 0x81, 0x43}, {0x41, 0x82, 0x43}, 1},
      // Byte by byte 0x41 would match; as units 0x4181 meets 0x4100 and 0x4200.
      {"a byte below 0x80 after a primary byte is a unit of its own",
       {0x41, 0x81},
       {0x41, 0x42},
       2},
      {"equal keys", {0x41, 0x81, 0x42}, {0x41, 0x81, 0x42}, 0},
      {"a secondary byte pairs only once", {0x41, 0x81, 0x81}, {0x41, 0x81}, 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Paired(c.a, c.b, 10), c.expected) << c.edge;
  }
}

// The first text is one byte over the room and gives the limit even against itself; at exactly 512
// bytes the same comparison is measured and gives 0.
TEST(PairedTextDifference, TextsTooLongForTheUnitRoomAreTooFarApart) {
  std::vector<std::uint8_t> longText(kPairedTextMaxBytes + 1, 0x41);
  std::vector<std::uint8_t> fits(kPairedTextMaxBytes, 0x41);
  EXPECT_EQ(Paired(longText, longText, 3), 3);
  EXPECT_EQ(Paired(fits, fits, 3), 0);
}

}  // namespace
}  // namespace norvane
