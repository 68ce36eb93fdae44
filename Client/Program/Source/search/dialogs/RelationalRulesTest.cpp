/*
 * Checks the relational dialog's rules as plain functions, with no window or dialog. The option
 * words are compared as whole numbers, so a changed flag value fails as well as a changed rule;
 * the other tests probe both sides of their conditions.
 */
#include "Client/Program/Source/search/dialogs/RelationalRules.h"

#include <gtest/gtest.h>

#include "Client/Program/Source/search/SearchCommands.h"
#include "Client/Program/Source/search/SearchSpec.h"

namespace norvane::selection {
namespace {

TEST(RelationalRules, TheOptionWordFollowsTheChoices) {
  struct Row {
    const char* name;
    RelationalChoices choices;
    std::uint32_t verb;
    std::uint32_t word;
  };
  // The defaults set recalculate, indexed, unindexed, words and numbers: five bits, 0xF20.
  RelationalChoices defaults;
  // The first-term and range-start bits add 0x42 to the defaults, giving 0xF62.
  RelationalChoices firstAsStart;
  firstAsStart.termUse = kRelFirstTerm;
  firstAsStart.firstTermUse = kRelRangeStart;
  RelationalChoices rangeEndNotFirst;  // the range choice counts only with 1st term only
  rangeEndNotFirst.firstTermUse = kRelRangeEnd;
  // Without numbers and unindexed terms the defaults shrink to 0x520; all terms and wildcards add
  // 0x0C, giving 0x52C.
  RelationalChoices allTermsWildcards;
  allTermsWildcards.termUse = kRelAllTerms;
  allTermsWildcards.rangesAndWildcards = true;
  allTermsWildcards.numbers = false;
  allTermsWildcards.unindexed = false;
  // Used with two verbs: the blank-match bit 0x10 appears for Select and is left out for Select
  // also.
  RelationalChoices empty;
  empty.matchEmpty = true;
  const Row rows[] = {
      {"defaults", defaults, kVerbSelect, 0xF20},
      {"first term as range start", firstAsStart, kVerbSelect, 0xF62},
      {"range end without first term", rangeEndNotFirst, kVerbSelect, 0xF20},
      {"all terms, wildcards, words, indexed", allTermsWildcards, kVerbExclude, 0x52C},
      {"empty matches all under Select", empty, kVerbSelect, 0xF30},
      {"empty matches all is Select's only", empty, kVerbSelectAlso, 0xF20},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(RelationalOptionWord(row.choices, row.verb), row.word);
  }
}

TEST(RelationalRules, TheLastBoxOfAPairSwitchedOffSwitchesTheOtherOn) {
  bool other = false;
  KeepOneTicked(false, &other);
  EXPECT_TRUE(other);
  other = false;
  KeepOneTicked(true, &other);
  EXPECT_FALSE(other);
}

TEST(RelationalRules, AFuzzyValueForcesWordsDiscardAndExactMatch) {
  RelationalChoices choices;
  // These two start away from the forced values, so the checks below fail if nothing is written.
  choices.rangesAndWildcards = true;
  choices.firstTermUse = kRelRangeEnd;
  ForceFuzzyChoices(&choices);
  EXPECT_TRUE(choices.words);
  EXPECT_FALSE(choices.numbers);
  EXPECT_FALSE(choices.rangesAndWildcards);
  EXPECT_EQ(choices.firstTermUse, kRelExact);
  for (int id : {kRelWords, kRelNumbers, kRelWildcards, kRelRangeStart, kRelRangeEnd}) {
    EXPECT_TRUE(ClearsFuzzyValue(id)) << id;
  }
  for (int id : {kRelIndexed, kRelDiscard, kRelExact, kRelFirstTerm}) {
    EXPECT_FALSE(ClearsFuzzyValue(id)) << id;
  }
}

TEST(RelationalRules, OnlyFieldsTheIndexHoldsAreIndexed) {
  EXPECT_TRUE(IsIndexedFieldAttributes(0x80));
  EXPECT_TRUE(IsIndexedFieldAttributes(0x82));
  EXPECT_FALSE(IsIndexedFieldAttributes(0x00));
  // Bit 0x80 is set here, but 0x08 rules the field out; 0x82 above passes because bit 0x02 is not
  // looked at.
  EXPECT_FALSE(IsIndexedFieldAttributes(0x88));
  EXPECT_FALSE(IsIndexedFieldAttributes(0x90));
}

}  // namespace
}  // namespace norvane::selection
