/*
 * Checks the conversion tables by pointer and by value: first refused sets and pairs that need no
 * table, then single bytes with exact, base-letter, unknown and control results.
 */
#include "Engine/storage/CharsetConversion.h"

#include <gtest/gtest.h>

namespace norvane {
namespace {

TEST(CharsetConversion, PairsIdentitiesAndSetsOutsideTheRange) {
  EXPECT_EQ(CharsetConversionTable(0, 3, false), nullptr);
  EXPECT_EQ(CharsetConversionTable(3, 5, false), nullptr);
  EXPECT_EQ(CharsetConversionTable(3, 3, true), nullptr);
  EXPECT_EQ(CharsetConversionTable(1, 4, true), nullptr);
  const uint8_t* same = CharsetConversionTable(2, 2, false);
  ASSERT_NE(same, nullptr);
  for (int b = 0; b < 256; ++b) EXPECT_EQ(same[b], b);
  // Compares pointers: a 7-bit source and equal sets share one identity table, whatever the
  // target.
  EXPECT_EQ(CharsetConversionTable(3, 4, false), same);
}

TEST(CharsetConversion, CharactersKeepTheirMeaning) {
  struct Case {
    int to, from;
    uint8_t in, out;
  } cases[] = {
      {3, 1, 0x82, 0xE9},                      // é
      {1, 3, 0xE9, 0x82}, {2, 3, 0xC9, 0x90},  // É
      {3, 2, 0x9D, 0xD8},                      // Ø
      {1, 3, 0xC3, 'A'},                       // Ã has no form in 437: its base letter
      {4, 3, 0xE9, 'e'},  {4, 1, 0x82, 'e'},  {4, 3, 0xB0, '?'},  // °
      {4, 3, 0x07, '?'},  {4, 3, 0x03, 0x03}, {3, 1, 'A', 'A'},  {3, 1, 0x0A, 0x0A},
  };
  for (const Case& c : cases) {
    // With onlyIfNeeded set, a null here would mean the pair was refused or taken for an identity.
    const uint8_t* table = CharsetConversionTable(c.to, c.from, true);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table[c.in], c.out) << c.to << " from " << c.from << " byte " << int(c.in);
  }
}

}  // namespace
}  // namespace norvane
