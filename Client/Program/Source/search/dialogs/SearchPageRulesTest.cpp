/*
 * Checks the page rules against literal numbers, so a changed flag bit or string id shows up here
 * even when the constants still agree with one another. Each test calls the functions directly,
 * with no window or fixture.
 */
#include "Client/Program/Source/search/dialogs/SearchPageRules.h"

#include <gtest/gtest.h>

#include "Client/Program/Source/search/SearchCommands.h"
#include "Client/Program/Source/search/SearchSpec.h"

namespace norvane::selection {
namespace {

TEST(SearchPageRules, APasteBecomesOneLineOfSingleSpaces) {
  EXPECT_EQ(CollapseSearchBlanks(u"red\r\n\tgreen  \n\nblue"), u"red green blue");
  // Runs at the ends shrink to one space and are not trimmed away.
  EXPECT_EQ(CollapseSearchBlanks(u"\tone\r"), u" one ");
  EXPECT_EQ(CollapseSearchBlanks(u"plain"), u"plain");
}

TEST(SearchPageRules, TheMessageLineShowsTheParserErrorsAndStaysBlankOtherwise) {
  EXPECT_EQ(SearchMessageString(kParseOk), 0u);
  EXPECT_EQ(SearchMessageString(kParseEmpty), 0u);
  // Walks the whole range that has messages, both ends included; the codes just below it and 99
  // above it must give 0.
  for (int code = kParseBadNumber; code <= kParseSyntax; ++code) {
    EXPECT_EQ(SearchMessageString(code), static_cast<std::uint32_t>(4210 + code)) << code;
  }
  EXPECT_EQ(SearchMessageString(kParseSyntax), 4222u);
  EXPECT_EQ(SearchMessageString(99), 0u);
}

TEST(SearchPageRules, EachPageGivesItsConditionFlags) {
  // Both incoming term options must vanish, since unique is off and the parser choice sets no bit.
  EXPECT_EQ(IndexPageFlags(kConditionAllWords | kConditionUnique, false, TermKindChoice::kParser),
            0u);
  EXPECT_EQ(IndexPageFlags(0, true, TermKindChoice::kNumbers), 0x1100u);
  EXPECT_EQ(IndexPageFlags(0, false, TermKindChoice::kWords), 0x200u);
  DataPageOptions options;
  options.matchCase = true;
  options.noExtraText = true;
  // Level 5 is the last one without the Unicode bit; level 6 below adds 0x10000.
  EXPECT_EQ(DataPageFlags(options, 5), 0x1u | 0x2000 | 0x8000);
  options.entireField = true;
  EXPECT_EQ(DataPageFlags(options, 6), 0x1u | 0x1000 | 0x2000 | 0x8000 | 0x10000);
  EXPECT_EQ(KeptPageFlags(KeptChoice::kPrivate), 0x208u);
  EXPECT_EQ(KeptPageFlags(KeptChoice::kShared), 0x210u);
  EXPECT_EQ(KeptPageFlags(KeptChoice::kBoth), 0x218u);
}

TEST(SearchPageRules, VerbNamesAndMixedCase) {
  EXPECT_EQ(VerbNameString(kVerbSelect), 1000u);
  EXPECT_EQ(VerbNameString(kVerbInclude), 1004u);
  EXPECT_EQ(VerbNameString(kVerbStepBrowse), 4318u);
  EXPECT_TRUE(MixesLetterCases(u"London"));
  EXPECT_FALSE(MixesLetterCases(u"LONDON 12"));
  EXPECT_FALSE(MixesLetterCases(u"london"));
}

}  // namespace
}  // namespace norvane::selection
