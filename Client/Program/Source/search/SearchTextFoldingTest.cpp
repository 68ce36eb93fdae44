/*
 * Checks each folding option alone and then combined against literal expected texts, along with
 * the two conversions that turn a search condition's bytes and flags into input for the folding.
 * Every folding row passes through one helper, which also holds the returned length to the size of
 * the output.
 */
#include "Client/Program/Source/search/SearchTextFolding.h"

#include <gtest/gtest.h>

#include <string>

#include "Client/Program/Source/search/SearchSpec.h"
#include "Engine/storage/shared/CodePageTables.h"

namespace norvane {
namespace {

std::u16string folded(const std::u16string& text, unsigned options) {
  std::u16string out;
  const size_t count = FoldSearchText(&out, text.data(), text.size(), options);
  EXPECT_EQ(count, out.size());
  return out;
}

// Decomposing does two things in its row: the accented e loses its mark, and the single unit
// U+FB01 becomes the two letters fi. With punctuation dropped as well, * and ? must still come out
// as units 2 and 1 while the full stop goes.
TEST(SearchTextFolding, EachOptionFoldsItsOwnPart) {
  const struct {
    const char* name;
    std::u16string text;
    unsigned options;
    std::u16string expected;
  } rows[] = {
      {"nothing", u"Caf\u00E9, o'Neil", 0, u"Caf\u00E9, o'Neil"},
      {"upper case", u"Caf\u00E9", kFoldUpperCase, u"CAF\u00C9"},
      {"normal form KD drops the accent", u"Caf\u00E9 \uFB01", kFoldDecompose, u"Cafe fi"},
      {"punctuation dropped", u"o'Neil, Jr.", kFoldDropPunctuation, u"oNeil Jr"},
      {"wildcards as units", u"a*b?", kFoldWildcards, u"a\u0002b\u0001"},
      {"wildcards kept through punctuation", u"a*b?.", kFoldWildcards | kFoldDropPunctuation,
       u"a\u0002b\u0001"},
      {"all of them", u"\u00E9t\u00E9*", kFoldUpperCase | kFoldDecompose | kFoldWildcards,
       u"ETE\u0002"},
  };
  for (const auto& row : rows) EXPECT_EQ(folded(row.text, row.options), row.expected) << row.name;
  // The old content must go even when there is nothing to fold.
  std::u16string out = u"old";
  EXPECT_EQ(FoldSearchText(&out, nullptr, 0, kFoldUpperCase), 0u);
  EXPECT_TRUE(out.empty());
}

TEST(SearchTextFolding, ConditionTextsAndFlagsConvert) {
  const uint8_t ansi[] = {'c', 'a', 'f', 0xE9};
  EXPECT_EQ(SearchTextToUtf16(ansi, sizeof ansi, kCodePageKindAnsi), u"caf\u00E9");
  const uint8_t utf8[] = {'c', 'a', 'f', 0xC3, 0xA9};
  EXPECT_EQ(SearchTextToUtf16(utf8, sizeof utf8, kCodePageKindUtf8), u"caf\u00E9");
  // Condition flags ask for exactness, so each one that is set takes a folding away.
  EXPECT_EQ(FoldOptionsOfCondition(0), kFoldUpperCase | kFoldDecompose | kFoldDropPunctuation);
  EXPECT_EQ(FoldOptionsOfCondition(kConditionMatchCase | kConditionMatchAccents |
                                   kConditionMatchPunctuation),
            0u);
}

}  // namespace
}  // namespace norvane
