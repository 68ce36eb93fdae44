/*
 * Checks the preparing of a find text, its matching in cells and the text conversions for dialogs
 * and automation. A table of cases drives findInFieldText over whole texts; separate tests cover
 * what the table cannot express, such as starts inside the text, mixed index marks and refused
 * ranges. A specification is prepared again after its options change, because the search works
 * from the prepared pattern.
 */
#include "Client/Program/Source/search/find/FindSpecification.h"

#include "Client/Program/Source/search/find/FindTestSupport.h"

#include <gtest/gtest.h>

namespace norvane {
namespace {

using find_testing::Cells;
using find_testing::Join;

// One row of the table. Start and length count cells, not characters, so an accented letter in
// UTF-8 has length 2.
struct FindCase {
  const char* name;
  const char16_t* find;
  std::uint32_t options;
  std::vector<TextCell> text;
  bool unicode;
  std::int32_t start;   // expected match start, -1 none
  std::int32_t length;  // expected length in cells
};

// The multi-byte rows check the way back from units to cells. In the two-byte row the first letter
// takes cells 0 and 1 and the space cell 2, so the hit starts at 3, and its own two-byte letter
// plus "ber" makes 5 cells. In the four-byte row the character is two UTF-16 units but four cells,
// giving start 4 + 1 = 5 and length 4 + 1 = 5. Some literals are split after a hex escape because
// a following "b" would be read as another hex digit.
std::vector<FindCase> FindCases() {
  // In the word rows, brackets and full stops around a word are passed over but do not count in
  // the length: "(word)" gives start 3 and length 4. A bracket in the find text itself does count,
  // so "(word" gives 0 and 5.
  return {
      {"EmptyFindTextNeverMatches", u"", 3, Cells("abc"), false, -1, 0},
      {"WithoutCaseLowerFindsUpper", u"abc", 3, Cells("xx ABC"), false, 3, 3},
      {"WithCaseLowerMissesUpper", u"abc", 3 | kFindMatchCase, Cells("xx ABC"), false, -1, 0},
      {"WithoutAccentsPlainFindsAccented", u"e", 3, Cells("caf\xC3\xA9"), true, 3, 2},
      {"WithAccentsPlainMissesAccented", u"e", 3 | kFindMatchAccents, Cells("caf\xC3\xA9"), true,
       -1, 0},
      {"SingleByteAccentedFound", u"CAFE", 3, Cells("a caf\xE9"), false, 2, 4},
      {"BreveACapitalComparedAsItself", u"\u0102", 3 | kFindMatchAccents | kFindMatchCase,
       Cells("x\xC4\x82y"), true, 1, 2},
      {"BreveACapitalNotASeparator", u"\u0102", 3 | kFindMatchAccents | kFindMatchCase,
       Cells("x\x02y"), true, -1, 0},
      {"SeparatorTwoIsSpace", u"a b", 3,
       Cells("a\x02"
             "b"),
       false, 0, 3},
      {"SeparatorThreeIsSpace", u"a b", 3,
       Cells("a\x03"
             "b"),
       false, 0, 3},
      {"SeparatorFourIsLineFeed", u"a\nb", 3,
       Cells("a\x04"
             "b"),
       false, 0, 3},
      {"SeparatorFiveIsLineFeed", u"a\nb", 3,
       Cells("a\x05"
             "b"),
       false, 0, 3},
      {"SeparatorSixIsTab", u"a\tb", 3,
       Cells("a\x06"
             "b"),
       false, 0, 3},
      {"SeparatorSevenIsTab", u"a\tb", 3,
       Cells("a\x07"
             "b"),
       false, 0, 3},
      {"WordsOnlySpacesFindNothing", u"   ", 3 | kFindMatchWords, Cells("a   b"), false, -1, 0},
      {"WordsBracketedWordMatches", u"word", 3 | kFindMatchWords, Cells("a (word) b"), false, 3, 4},
      {"WordsSpacesAroundFindTextTrimmed", u" word ", 3 | kFindMatchWords, Cells("a word"), false,
       2, 4},
      {"WordsHyphenatedCompoundNoMatch", u"multi", 3 | kFindMatchWords, Cells("multi-part"), false,
       -1, 0},
      {"WordsUnderscoreNotPassedOver", u"word", 3 | kFindMatchWords, Cells("_word_"), false, -1, 0},
      {"WordsPartOfWordNoMatch", u"art", 3 | kFindMatchWords, Cells("part art"), false, 5, 3},
      {"WordsPunctuationInPatternNeedsIt", u"(word", 3 | kFindMatchWords, Cells("(word) word"),
       false, 0, 5},
      {"WordsAtEndOfText", u"end", 3 | kFindMatchWords, Cells("the end."), false, 4, 3},
      {"PlainFindsInsideWord", u"art", 3, Cells("part"), false, 1, 3},
      {"TwoByteCharactersMapToCells", u"\u00FCber", 3 | kFindMatchAccents,
       Cells("\xC3\xA4 \xC3\xBC"
             "ber"),
       true, 3, 5},
      {"ThreeByteCharactersMapToCells", u"\u20AC5", 3,
       Cells("\xE2\x82\xAC"
             "1 \xE2\x82\xAC"
             "5"),
       true, 5, 4},
      {"FourByteCharactersMapToCells", u"\U0001F600!", 3,
       Cells("\xF0\x9F\x98\x80 \xF0\x9F\x98\x80!"), true, 5, 5},
  };
}

// GoogleTest finds this by name and prints the case's name in place of its raw bytes.
void PrintTo(const FindCase& c, std::ostream* os) { *os << c.name; }

class FindInFieldTextTable : public testing::TestWithParam<FindCase> {};

TEST_P(FindInFieldTextTable, MatchesAndMapsBackToCells) {
  const FindCase& c = GetParam();
  FindSpecification specification;
  specification.options = c.options;
  specification.findText = c.find;
  ASSERT_TRUE(specification.prepare());
  // No match can have the length -7, so a search that forgot to set it would show.
  std::int32_t length = -7;
  std::int32_t hit = specification.findInFieldText(c.text.data(), 0, std::int32_t(c.text.size()),
                                                   c.unicode, &length);
  EXPECT_EQ(hit, c.start);
  // On a miss only the start is compared.
  if (c.start >= 0) {
    EXPECT_EQ(length, c.length);
  }
}

// The row's name becomes part of the test's name, so names must be unique and made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(Cases, FindInFieldTextTable, testing::ValuesIn(FindCases()),
                         [](const testing::TestParamInfo<FindCase>& info) {
                           return std::string(info.param.name);
                         });

TEST(FindSpecification, LookAtIndexedOrUnindexedOnlySearchesThoseRuns) {
  // "cat" unindexed, then "cat" indexed, then "cat" unindexed again.
  auto text = Join(Join(Cells("cat ", 1), Cells("cat ", 2)), Cells("cat", 0));
  // Cells 0..3 carry mark 1, cells 4..7 mark 2 and cells 8..10 mark 0; both 0 and 1 count as
  // unindexed.
  FindSpecification specification;
  specification.findText = u"cat";
  std::int32_t length = 0;
  specification.options = kFindIndexed;
  specification.prepare();
  EXPECT_EQ(specification.findInFieldText(text.data(), 0, 11, false, &length), 4);
  // From 5 only "at " is left of the indexed run, and the "cat" at 8 is unindexed.
  EXPECT_EQ(specification.findInFieldText(text.data(), 5, 11, false, &length), -1);
  specification.options = kFindUnindexed;
  specification.prepare();
  EXPECT_EQ(specification.findInFieldText(text.data(), 0, 11, false, &length), 0);
  // Starting at 1 cuts the first word, and the indexed one in between is passed over, which leaves
  // 8.
  EXPECT_EQ(specification.findInFieldText(text.data(), 1, 11, false, &length), 8);
  // A match may not straddle runs of different kinds.
  auto straddling = Join(Cells("ca", 2), Cells("t", 1));
  specification.options = kFindIndexed;
  specification.prepare();
  // The indexed run holds just "ca", so the pattern does not fit although the three cells together
  // spell it.
  EXPECT_EQ(specification.findInFieldText(straddling.data(), 0, 3, false, &length), -1);
}

TEST(FindSpecification, WholeWordsFromInsideAWordStartAtTheNextSeparator) {
  auto text = Cells("words\x02word");
  FindSpecification specification;
  specification.options = kFindEverything | kFindMatchWords;
  specification.findText = u"word";
  specification.prepare();
  std::int32_t length = 0;
  // From cell 1 the search goes on to the separator at 5 and finds the word at 6; the tail "ords"
  // is not tried.
  EXPECT_EQ(specification.findInFieldText(text.data(), 1, 10, false, &length), 6);
  EXPECT_EQ(length, 4);
  auto noSeparator = Cells("words word");
  // A space is no separator for this rule, so the skip from cell 1 runs to the end and leaves
  // nothing to search.
  EXPECT_EQ(specification.findInFieldText(noSeparator.data(), 1, 10, false, &length), -1);
}

TEST(FindSpecification, RefusesMissingTextAndEmptyRanges) {
  auto text = Cells("abc");
  FindSpecification specification;
  specification.options = kFindEverything;
  specification.findText = u"a";
  specification.prepare();
  std::int32_t length = 0;
  // The range is valid here and only the cells are missing; the next check has cells but an empty
  // range.
  EXPECT_EQ(specification.findInFieldText(nullptr, 0, 3, false, &length), -1);
  EXPECT_EQ(specification.findInFieldText(text.data(), 2, 2, false, &length), -1);
  // Shows that the pattern does match, so the refusals above come from the arguments.
  EXPECT_EQ(specification.findInFieldText(text.data(), 0, 3, false, &length), 0);
}

TEST(FindSpecification, WordPunctuationIsThePunctuationCategoriesButUnderscoreAndHyphen) {
  for (char16_t unit : {u'(', u')', u'.', u',', u'!', u'"', u'\u00AB', u'\u2014', u'\u2019'}) {
    EXPECT_TRUE(IsFindPunctuation(unit)) << int(unit);
  }
  // '+' and '$' are symbols in Unicode, not punctuation, so they are part of a word.
  for (char16_t unit : {u'_', u'-', u'a', u'1', u' ', u'+', u'$'}) {
    EXPECT_FALSE(IsFindPunctuation(unit)) << int(unit);
  }
}

TEST(FindSpecification, EscapingRoundTripsTabLineFeedAndBackslash) {
  EXPECT_EQ(EscapeFindText(u"a\tb\nc\\d\x01"
                           "e"),
            u"a\\tb\\nc\\\\de");
  // An unknown escape loses its backslash, so "\q" gives "q", and the single backslash at the end
  // disappears.
  EXPECT_EQ(UnescapeFindText(u"a\\tb\\nc\\\\d\\qe\\"), u"a\tb\nc\\dqe");
  // The third text holds a real backslash and an "n"; it must come back as these two characters
  // and not as a line feed.
  for (const char16_t* text : {u"plain", u"\t\n\\", u"\\n literally", u"end\\"}) {
    EXPECT_EQ(UnescapeFindText(EscapeFindText(text)), text);
  }
}

TEST(FindSpecification, AutomationTextKeepsOnlyTabAndLineBreaks) {
  // CR LF, a lone CR and a lone LF each give one line feed; the tab stays and the codes 1 and 31
  // go.
  EXPECT_EQ(TextFromAutomation(u"a\r\nb\rc\nd\te\x01\x1F"
                               "f\n\n"),
            u"a\nb\nc\nd\tef\n\n");
  // LF, then a lone CR, then CR LF make three breaks; only the last LF follows a CR directly and
  // is dropped.
  EXPECT_EQ(TextFromAutomation(u"\n\r\r\n"), u"\n\n\n");
}

}  // namespace
}  // namespace norvane
