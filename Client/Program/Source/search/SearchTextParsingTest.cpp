/*
 * Runs search texts through the parser and checks the code, the postfix program and the conditions
 * that come out, then checks record-position and field-data texts in the same table style. Texts
 * that parse in the main table are also written back as text and parsed again, which must give the
 * same program and conditions. Condition 0 of a spec is input as well as output: the parser takes
 * field, fuzziness and flags from it, so several tests fill it before the call. The number-prefix
 * setting is cached for the whole process, so the test that changes it has to restore it.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Client/Program/Source/seams/FormatServices.h"
#include "Client/Program/Source/search/SearchSpec.h"
#include "Client/Program/Source/search/SearchSpecTestSupport.h"
#include "Client/Program/Source/services/settings/PrivateIniFile.h"
#include "Engine/storage/shared/NumberKeys.h"

namespace norvane {
namespace {

using search_test::Parse;
using search_test::Rules;
using search_test::Steps;

// No mode bits: a term may become a number or a word, and terms side by side are joined by Or.
constexpr uint32_t kNone = 0;

// The expected program is postfix: PushN takes condition N, PushN*k takes a phrase of k conditions
// starting at N, and Push-1 stands for every record.
struct ParseCase {
  const char* name;
  const char16_t* text;
  uint32_t mode;
  int code;
  const char* program;  // after a code of 0 or 1
};

// Or binds more tightly than And, so "a +b c" is a And (b Or c). A phrase is one Push however many
// conditions it holds, which is why the term after x "a b" is Push3. Leftovers at the end are
// dropped: in "a +(b +" two operands leave room for one operator, and the one lowest on the stack,
// the outer And, is kept. A text without any term stops before the ordering pass, so " + ( ) " is
// empty rather than a syntax error.
const ParseCase kParseCases[] = {
    {"SideBySideIsOr", u"a b c", kNone, kParseOk, "Push0 Push1 Or Push2 Or"},
    {"SideBySideIsAndWithAllTerms", u"a b c", kParseAllTerms, kParseOk,
     "Push0 Push1 And Push2 And"},
    {"ParenthesesStayOrWithAllTerms", u"(a b)", kParseAllTerms, kParseOk, "Push0 Push1 Or"},
    {"OrBindsMoreTightlyThanAnd", u"a b +c", kNone, kParseOk, "Push0 Push1 Or Push2 And"},
    {"AndTakesTheOrOnItsRight", u"a +b c", kNone, kParseOk, "Push0 Push1 Push2 Or And"},
    {"LeadingMinusIsEveryRecordAndNot", u"-x", kNone, kParseOk, "Push-1 Push0 AndNot"},
    {"LeadingPlusIsEveryRecordAnd", u"+x", kNone, kParseOk, "Push-1 Push0 And"},
    {"LeadingMinusInsideParentheses", u"(-x)", kNone, kParseOk, "Push-1 Push0 AndNot"},
    {"TwoOperatorsInARow", u"a + + b", kNone, kParseSyntax, nullptr},
    {"CloseWithoutOpen", u"a )", kNone, kParseSyntax, nullptr},
    {"OperatorBeforeClose", u"(a +) b", kNone, kParseSyntax, nullptr},
    {"TrailingOperatorIgnored", u"a +", kNone, kParseOk, "Push0"},
    {"UnclosedParenthesisIgnored", u"a (", kNone, kParseOk, "Push0"},
    {"UnclosedGroupKeepsItsOperator", u"a +(b +", kNone, kParseOk, "Push0 Push1 And"},
    {"PhraseCountsItsGaps", u"\"a * b ... c ..4 d\"", kNone, kParseOk, "Push0*7"},
    {"AsteriskOutsideQuotesIsATerm", u"a * b", kNone, kParseOk, "Push0 Push1 Or Push2 Or"},
    {"PhraseThenTerm", u"x \"a b\" y", kNone, kParseOk, "Push0 Push1*2 Or Push3 Or"},
    {"EmptyQuotesMakeNothing", u"a \"\" b", kNone, kParseOk, "Push0 Push1 Or"},
    {"MinusInsideATerm", u"a-b", kNone, kParseOk, "Push0"},
    {"MinusBeforeADigitIsANumber", u"-5", kNone, kParseOk, "Push0"},
    {"MinusBeforeABlank", u"a - 5", kNone, kParseOk, "Push0 Push1 AndNot"},
    {"OldServerTakesOneTerm", u"a b", kParseOldServer, kParseBadCharacter, nullptr},
    {"OldServerSeparatesOnlyByBlanks", u"a+b", kParseOldServer, kParseOk, "Push0"},
    {"SecondColonInAStrictSearch", u"10:20:30", kParseStrict, kParseTooManyColons, nullptr},
    {"EmptyText", u"", kNone, kParseEmpty, "Push0"},
    {"OnlyOperatorsAndBlanks", u" + ( ) ", kNone, kParseEmpty, "Push0"},
};

TEST(SearchTextParsing, TextsBecomePrograms) {
  for (const ParseCase& c : kParseCases) {
    SearchSpec spec;
    ASSERT_EQ(Parse(&spec, c.text, c.mode), c.code) << c.name;
    // Both passes work on vectors of their own and the spec is reserved only after they succeed,
    // which is what keeps a refused text from touching it.
    if (c.program == nullptr) {
      // A refused text leaves the SearchSpec as it was.
      EXPECT_STREQ(SearchSpec::programText(spec), "Push0") << c.name;
      continue;
    }
    EXPECT_STREQ(SearchSpec::programText(spec), c.program) << c.name;
    if (c.code != kParseOk) continue;
    // The text form reads back as the same program; it writes Or as terms
    // side by side, so it is read without the all-terms choice.
    size_t length = 0;
    const char16_t* text = SearchSpec::toText(spec, Rules(), &length);
    const std::u16string written(text, length);
    SearchSpec back;
    // Under all terms "(a b)" gives Or, but a bare "a b" would read back as And, hence the cleared
    // bit.
    ASSERT_EQ(Parse(&back, written, c.mode & ~kParseAllTerms), kParseOk) << c.name;
    EXPECT_STREQ(SearchSpec::programText(back), c.program)
        << c.name << ": " << search_test::TextOf(spec);
    // The program text shows only condition indices and counts, so the conditions need a
    // comparison of their own.
    EXPECT_TRUE(search_test::SameConditions(back, spec)) << c.name;
  }
}

TEST(SearchTextParsing, TermsAndGapsBecomeConditions) {
  SearchSpec spec;
  // The parser copies condition 0 as its model before it writes anything, and every condition it
  // makes, gaps included, takes its field from that copy.
  spec.conditions[0].field = 4;
  spec.conditions[0].fuzziness = 0;
  ASSERT_EQ(Parse(&spec, u"\"a * b .. c ..12 d\" e*", kNone), kParseOk);
  // The phrase gives four words and three gaps and e* gives one more, so the gaps stand at
  // conditions 1, 3 and 5 and the wildcard word at 7.
  ASSERT_EQ(spec.conditionCount, 8);
  struct Expected {
    uint32_t flags;
    const char* low;
    const char* high;
  };
  // Gap limits are kept as decimal text in the two keys. "*" is exactly one word and so no range;
  // ".." is a range whose upper "0" means no limit; "..12" allows 0 to 12 words.
  const Expected gaps[] = {{kConditionGap, "1", "1"},
                           {kConditionGap | kConditionRange, "0", "0"},
                           {kConditionGap | kConditionRange, "0", "12"}};
  const int gapAt[] = {1, 3, 5};
  for (int i = 0; i < 3; ++i) {
    const SearchCondition& gap = spec.conditions[gapAt[i]];
    EXPECT_EQ(gap.flags, gaps[i].flags) << i;
    EXPECT_STREQ(reinterpret_cast<const char*>(gap.low()), gaps[i].low) << i;
    EXPECT_STREQ(reinterpret_cast<const char*>(gap.high()), gaps[i].high) << i;
    EXPECT_EQ(gap.field, 4) << i;
  }
  EXPECT_EQ(spec.conditions[2].field, 4);
  // Outside quotes the asterisk is a wildcard of a word.
  const SearchCondition& wildcard = spec.conditions[7];
  // When the mode names no kind, a term holding a wildcard is built as a word, so neither the
  // number nor the range flag appears.
  EXPECT_EQ(wildcard.flags, 0u);
  EXPECT_NE(std::memchr(wildcard.low(), kKeyAnyRun, kConditionKeySize), nullptr);
}

TEST(SearchTextParsing, NumbersRangesAndEmptyTerms) {
  struct Case {
    const char* name;
    const char16_t* text;
    uint32_t mode;
    int code;
    uint32_t flags;
  };
  // With the number-prefix bit the final * of "12*" is not counted as a wildcard, so the term
  // stays a number and becomes a range; without the bit the same text is a word. The empty texts
  // return kParseEmpty but still write condition 0, so their flags can be checked too.
  const Case cases[] = {
      {"PrefixWithAsterisk", u"12*", kParseStrict | kParseNumberPrefix, kParseOk,
       kConditionNumber | kConditionRange},
      {"WildcardWordWithoutAsterisk", u"12*", kParseStrict, kParseOk, 0},
      {"LoneColonIsEveryNumber", u":", kParseStrict, kParseOk, kConditionNumber | kConditionRange},
      {"EmptyIsAWord", u"", kParseStrict, kParseEmpty, 0},
      {"EmptyIsANumber", u"", kParseStrict | kParseEmptyIsNumber, kParseEmpty, kConditionNumber},
      {"WordRange", u"a:c", kParseStrict, kParseOk, kConditionRange},
  };
  for (const Case& c : cases) {
    SearchSpec spec;
    ASSERT_EQ(Parse(&spec, c.text, c.mode), c.code) << c.name;
    EXPECT_EQ(spec.conditions[0].flags, c.flags) << c.name;
    EXPECT_STREQ(SearchSpec::programText(spec), "Push0") << c.name;
  }
  SearchSpec all;
  ASSERT_EQ(Parse(&all, u":", kParseStrict), kParseOk);
  // With both ends open the range runs from the first number key byte to a key filled with 0xFF.
  EXPECT_EQ(all.conditions[0].low()[0], kNumberKeyFirst);
  EXPECT_EQ(all.conditions[0].low()[1], 0);
  for (size_t i = 0; i < kMaxTermKeyBytes; ++i) ASSERT_EQ(all.conditions[0].high()[i], 0xFF) << i;

  // A word with a wildcard is refused in a range when the search is strict.
  SearchSpec strict;
  EXPECT_EQ(Parse(&strict, u"a*:c", kParseStrict), kParseWildcardRefused);
  // Extra flags go on every condition made.
  SearchSpec extra;
  const std::u16string text = u"a \"b c\"";
  // The phrase's two conditions share one Push, yet each must carry the extra flags, since they
  // are added per condition and not per program step.
  ASSERT_EQ(SearchSpec::parseText(&extra, Rules(), text.data(), text.size(), kNone, 0x18), 0);
  for (int32_t i = 0; i < extra.conditionCount; ++i) {
    EXPECT_EQ(extra.conditions[i].flags & 0x18u, 0x18u) << i;
  }
}

// A format whose rule set and server level the test chooses.
class TestFormat : public Recording<Format> {
 public:
  // The rule set is borrowed, not owned, and has to be writable: the parser casts the const of
  // termRules() away because making keys fills the character map. A null rule set ends parsing
  // with kParseEmpty before the text is looked at.
  TestFormat(TermRules* rules, int level) : rules_(rules), level_(level) {}
  const TermRules* termRules() override { return rules_; }
  int serverProtocolLevel() override { return level_; }

 private:
  TermRules* rules_;
  int level_;
};

TEST(SearchTextParsing, WordsAndKeptTextsTakeTheirModesFromFormatAndSpec) {
  TestFormat format(Rules(), 20);
  SearchSpec spec;
  EXPECT_EQ(SearchSpec::parseWordsText(nullptr, u"a", &spec, false, false), kParseEmpty);
  TestFormat noRules(nullptr, 20);
  EXPECT_EQ(SearchSpec::parseWordsText(&noRules, u"a", &spec, false, false), kParseEmpty);

  // The all-numbers flag of condition 0 turns into a parse mode, so x is refused. The flags are
  // set again before the next call, where the kind is left open and 7 becomes a number while x
  // becomes a word.
  spec.conditions[0].flags = kConditionUnique | kConditionAllNumbers;
  ASSERT_EQ(SearchSpec::parseWordsText(&format, u"7 x", &spec, true, false), kParseBadNumberOrDate);
  spec.conditions[0].flags = kConditionUnique;
  ASSERT_EQ(SearchSpec::parseWordsText(&format, u"7 x", &spec, true, false), kParseOk);
  EXPECT_STREQ(SearchSpec::programText(spec), "Push0 Push1 And");
  EXPECT_EQ(spec.conditions[0].flags, kConditionUnique | kConditionNumber);
  EXPECT_EQ(spec.conditions[1].flags, kConditionUnique);
  // A null text counts as empty. Condition 0 still holds the flags of the parse before, and of
  // these only the unique bit is carried over; the number bit comes from emptyIsNumber.
  ASSERT_EQ(SearchSpec::parseWordsText(&format, nullptr, &spec, false, true), kParseEmpty);
  EXPECT_EQ(spec.conditions[0].flags, kConditionUnique | kConditionNumber);

  // Level 14 counts as an old server and level 20 does not; the old one takes a single term, so b
  // is refused.
  TestFormat old(Rules(), 14);
  EXPECT_EQ(SearchSpec::parseWordsText(&old, u"a b", &spec, false, false), kParseBadCharacter);

  SearchSpec kept;
  // The unique bit is set only to show that it is masked off. The text starts with 12 because that
  // would be a number if kept searches did not force words.
  kept.conditions[0].flags = kConditionKeptKinds | kConditionUnique;
  ASSERT_EQ(SearchSpec::parseKeptText(&format, u"12 y", &kept, false), kParseOk);
  EXPECT_STREQ(SearchSpec::programText(kept), "Push0 Push1 Or");
  // Kept terms are words, and keep only the kept-list bits.
  EXPECT_EQ(kept.conditions[0].flags, kConditionKeptKinds);
  EXPECT_EQ(kept.conditions[1].flags, kConditionKeptKinds);
}

TEST(SearchTextParsing, AsteriskSettingDecidesNumberPrefixes) {
  TestFormat format(Rules(), 20);
  // An earlier parseWordsText call may already have cached the setting, so the cache is dropped
  // before the default of 1 is checked.
  ForgetAsteriskSetting();
  EXPECT_EQ(GetAsteriskSetting(), 1);
  SearchSpec spec;
  ASSERT_EQ(SearchSpec::parseWordsText(&format, u"12*", &spec, false, false), kParseOk);
  EXPECT_EQ(spec.conditions[0].flags, kConditionNumber | kConditionRange);

  ASSERT_EQ(WritePrivateProfileInt("Test", "Asterisk", 0, nullptr), 1);
  EXPECT_EQ(GetAsteriskSetting(), 1);  // read once and kept
  ForgetAsteriskSetting();
  EXPECT_EQ(GetAsteriskSetting(), 0);
  ASSERT_EQ(SearchSpec::parseWordsText(&format, u"12*", &spec, false, false), kParseOk);
  EXPECT_EQ(spec.conditions[0].flags, 0u);
  // Both the stored value and the cache outlive this test, and a 0 left behind would turn "12*"
  // into a word for later searches.
  WritePrivateProfileInt("Test", "Asterisk", 1, nullptr);
  ForgetAsteriskSetting();
}

TEST(SearchTextParsing, RecordPositions) {
  struct Case {
    const char16_t* text;
    int code;
    int32_t first;
    int32_t last;
    bool range;
  };
  // An empty part takes its default: 1 before the colon, the last position of the set after it.
  // Without a colon the one number is both ends and the range flag goes. Only digits are accepted,
  // so a sign is refused, and a number is refused as soon as it passes kLastPositionOfSet.
  const Case cases[] = {
      {u"5:", kParseOk, 5, kLastPositionOfSet, true},
      {u":7", kParseOk, 1, 7, true},
      {u"12", kParseOk, 12, 12, false},
      {u"5:x", kParseBadNumber, 0, 0, false},
      {u"+5", kParseBadNumber, 0, 0, false},
      {u"99999999999", kParseBadNumber, 0, 0, false},
      {u"1:2:3", kParseTooManyColons, 0, 0, false},
      {u"", kParseEmpty, 0, 0, false},
  };
  for (const Case& c : cases) {
    const std::u16string text = c.text;
    SearchSpec spec;
    // Starting with the range flag set and a used key byte shows that both are cleared, the key
    // byte even when the text is refused.
    spec.conditions[0].flags = kConditionPositions | kConditionRange;
    spec.conditions[0].low()[0] = 'k';
    EXPECT_EQ(SearchSpec::parsePositions(text.data(), text.size(), &spec), c.code)
        << search_test::Utf8(text.data(), text.size());
    EXPECT_EQ(spec.conditions[0].low()[0], 0);
    if (c.code != kParseOk) continue;
    EXPECT_EQ(spec.firstPosition, c.first);
    EXPECT_EQ(spec.lastPosition, c.last);
    EXPECT_EQ((spec.conditions[0].flags & kConditionRange) != 0, c.range);
  }
}

TEST(SearchTextParsing, FieldDataTextFollowsTheMatchOptions) {
  struct Case {
    const char* name;
    uint32_t options;
    bool unicode;
    std::u16string text;
    int code;
    std::string stored;
  };
  const std::u16string cafe = u"Cafe\u0301, No\u00EBl?";  // decomposed e-acute
  const std::string mark = "\xEF\xBB\xBF";
  // Text is composed before it is folded, so with accents matched e and U+0301 are stored as the
  // one byte C9. The ? survives as byte 1 although punctuation is dropped. A Unicode database
  // stores Windows-1252 where the text fits and otherwise UTF-8 behind the mark. The length rows
  // sit on either side of each limit, 64 and 131 bytes. The UTF-8 literal is split before its d
  // because a hex escape would otherwise take the d as another digit.
  const Case cases[] = {
      {"NoOptions", 0, false, cafe, kParseOk, "CAFE NOEL\x01"},
      {"MatchCase", kConditionMatchCase, false, cafe, kParseOk, "Cafe Noel\x01"},
      {"MatchAccentsComposesFirst", kConditionMatchAccents, false, cafe, kParseOk,
       "CAF\xC9 NO\xCBL\x01"},
      {"MatchPunctuation", kConditionMatchPunctuation, false, cafe, kParseOk, "CAFE, NOEL\x01"},
      {"UnicodeNoOptions", 0, true, cafe, kParseOk, "CAFE NOEL\x01"},
      {"UnicodeFitsWindows1252", kConditionMatchAccents, true, cafe, kParseOk,
       "CAF\xC9 NO\xCBL\x01"},
      {"UnicodeNeedsUtf8", kConditionMatchAccents | kConditionMatchCase, true,
       u"\u0141\u00F3d\u017A", kParseOk,
       mark + "\xC5\x81\xC3\xB3"
              "d\xC5\xBA"},
      {"WildcardSurvivesWithoutPunctuation", 0, false, u"!?!", kParseOk, "\x01"},
      {"OnlyPunctuation", 0, true, u",;.", kParseEmpty, ""},
      {"LongestAnsiText", 0, false, std::u16string(64, u'A'), kParseOk, std::string(64, 'A')},
      {"TooLongForAnAnsiDatabase", 0, false, std::u16string(65, u'A'), kParseEmpty, ""},
      {"LongerFitsAUnicodeDatabase", 0, true, std::u16string(131, u'A'), kParseOk,
       std::string(131, 'A')},
      {"TooLongForAUnicodeDatabase", 0, true, std::u16string(132, u'A'), kParseEmpty, ""},
  };
  for (const Case& c : cases) {
    SearchSpec spec;
    spec.conditions[0].flags = kConditionFieldData | c.options;
    // The filler makes leftovers visible: a refused text must leave an empty string at the lower
    // key, not old bytes.
    std::memset(spec.conditions[0].keyArea, 'z', sizeof spec.conditions[0].keyArea);
    ASSERT_EQ(SearchSpec::setDataText(c.unicode, c.text.data(), c.text.size(), &spec), c.code)
        << c.name;
    const SearchCondition& first = spec.conditions[0];
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(first.low())), c.stored) << c.name;
    EXPECT_EQ(first.keyArea[0], 0) << c.name;  // both keys emptied first
    // The flag tells the kind of database, not the encoding chosen, so it is set even where the
    // text fitted Windows-1252. It is checked only on success because a text that is too long is
    // refused after the flag has been changed.
    if (c.code == kParseOk) {
      EXPECT_EQ((first.flags & kConditionUnicodeText) != 0, c.unicode) << c.name;
    }
  }
}

}  // namespace
}  // namespace norvane
