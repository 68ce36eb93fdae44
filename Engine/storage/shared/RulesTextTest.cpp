#include "Engine/storage/shared/RulesText.h"

#include "Engine/storage/shared/TermRules.h"

#include <gtest/gtest.h>

#include <string>

namespace norvane {
namespace {

// A fresh, unshared rule set filled from a rules text.
struct Parsed {
  explicit Parsed(const std::u16string& text) : rules(TermRules::get(nullptr)) {
    error = ParseRulesText(rules, text.data(), text.size(), &line, &word);
  }
  ~Parsed() { rules->release(); }
  TermRules* rules;
  int error = -1;
  int line = 0;
  const char16_t* word = nullptr;
};

TEST(RulesText, ClassLinesCountCodesFromPrefixesAndShifts) {
  Parsed p(u"x\n65-1: a b\nc\n65-127: d\ne\n>>A\nf\n>>P g\n");
  ASSERT_EQ(p.error, 0) << p.line;
  EXPECT_EQ(p.rules->mapCode(U'x'), 0x0011);  // before any prefix
  EXPECT_EQ(p.rules->mapCode(U'a'), 0x4180);
  EXPECT_EQ(p.rules->mapCode(U'b'), 0x4180);
  EXPECT_EQ(p.rules->mapCode(U'c'), 0x4181);
  EXPECT_EQ(p.rules->mapCode(U'd'), 0x41FE);
  EXPECT_EQ(p.rules->mapCode(U'e'), 0x4200);  // 0xFE steps by two
  EXPECT_EQ(p.rules->mapCode(U'f'), 0x4100);
  EXPECT_EQ(p.rules->mapCode(U'g'), 0x5000);  // the rest of a ">>" line is a new line
}

// Primary bytes 1 to 15 are the key marks and the keywords' codes: class
// lines counted on from primary byte 0 stop below them, as all codes stop
// below 0x8000.
TEST(RulesText, ClassLinesOfPrimaryByteZeroStopBelowTheMarks) {
  Parsed shifted(u">>\nA\n66: b");
  ASSERT_EQ(shifted.error, 0) << shifted.line;
  EXPECT_EQ(shifted.rules->mapCode(U'A'), kCodeDeleted);  // ">>" alone wraps round to 0

  std::u16string counted;
  for (char16_t c = 0x4E00; c < 0x4E00 + 0xFE - 0x10; ++c) counted += std::u16string(1, c) + u"\n";
  Parsed last(counted);
  ASSERT_EQ(last.error, 0) << last.line;
  EXPECT_EQ(last.rules->mapCode(U'\u4EED'), 0x00FE);
}

TEST(RulesText, KeywordsSetFlagsAndSpecialCodes) {
  Parsed p(u"nonumbers\nCheckWholeTerm\nskip #\nIGNORE $\nHyphen -\nDELETE '\n");
  ASSERT_EQ(p.error, 0);
  EXPECT_EQ(p.rules->flags(), kRulesNoNumbers | kRulesCheckWholeTerm);
  EXPECT_EQ(p.rules->mapCode(U'#'), kCodeIgnorable);
  EXPECT_EQ(p.rules->mapCode(U'$'), kCodeIgnorable);
  EXPECT_EQ(p.rules->mapCode(U'-'), kCodeHyphen);
  EXPECT_EQ(p.rules->mapCode(U'\''), kCodeDeleted);
}

TEST(RulesText, CharacterTokensNameCharactersAndPairs) {
  Parsed p(u"40: 233 0041(A) 1D400 ch 0064-0065 0066-0067(fg) \u00FC");
  ASSERT_EQ(p.error, 0) << p.line;
  EXPECT_EQ(p.rules->mapCode(U'\u00E9'), 0x2800);  // byte 233 of Windows-1252
  EXPECT_EQ(p.rules->mapCode(U'A'), 0x2800);
  EXPECT_EQ(p.rules->mapCode(U'\u00FC'), 0x2800);
  EXPECT_EQ(p.rules->pairCode(0x1D400, 0), 0x2800);
  EXPECT_EQ(p.rules->pairCode(U'c', U'h'), 0x2800);
  EXPECT_EQ(p.rules->pairCode(U'd', U'e'), 0x2800);
  EXPECT_EQ(p.rules->pairCode(U'f', U'g'), 0x2800);
  EXPECT_EQ(p.rules->mapCode(U'c'), kCodeUnknown);  // only the pair is named
}

TEST(RulesText, CommentsAndDoubleSemicolonsShapeLines) {
  Parsed p(u"A a // B b\r\nC c /* D d\nE */ e;;F f\n/**/G g");
  ASSERT_EQ(p.error, 0) << p.line;
  EXPECT_EQ(p.rules->mapCode(U'a'), 0x0011);
  EXPECT_EQ(p.rules->mapCode(U'B'), kCodeUnknown);
  EXPECT_EQ(p.rules->mapCode(U'e'), 0x0012);  // the comment counts as a blank
  EXPECT_EQ(p.rules->mapCode(U'D'), kCodeUnknown);
  EXPECT_EQ(p.rules->mapCode(U'F'), 0x0013);
  EXPECT_EQ(p.rules->mapCode(U'g'), 0x0014);
}

TEST(RulesText, ExpansionsAndSplitCharactersGetPooledBytes) {
  Parsed p(u"65: A\n66-1: B\n45: -\n==\u00DF A B\n==00C6 A\nSPLIT - /\n47: /");
  ASSERT_EQ(p.error, 0) << p.line;
  const uint8_t* key = nullptr;
  const char32_t term[] = {U'\u00DF', U'\u00C6', U'-', U'/'};
  ASSERT_EQ(p.rules->makeKey(&key, term, 4, true), 8);
  const uint8_t expected[] = {0x41, 0x42, 0x80, 0x41, 0x05, 0x2D, 0x05, 0x2F};
  EXPECT_EQ(std::basic_string<uint8_t>(key, 8), std::basic_string<uint8_t>(expected, 8));
}

struct ErrorCase {
  const char* name;
  std::u16string text;
  int error;
  int line;
  std::u16string word;
};

class RulesTextErrors : public testing::TestWithParam<ErrorCase> {};

TEST_P(RulesTextErrors, StopWithNumberLineAndWord) {
  const ErrorCase& c = GetParam();
  Parsed p(c.text);
  EXPECT_EQ(p.error, c.error);
  EXPECT_EQ(p.line, c.line);
  EXPECT_EQ(std::u16string(p.word), c.word);
}

std::u16string poolFillingRules() {
  // 80 expansions of 25 two-byte codes each, all different: more than the
  // pool holds.
  std::u16string text = u"65-1: a\n66-1: b\n";
  for (int k = 0; k < 80; ++k) {
    text += u"==" + std::u16string(1, char16_t(0x4E00 + k));
    for (int bit = 0; bit < 25; ++bit) text += (k >> (bit % 7)) & 1 ? u" a" : u" b";
    text += u"\n";
  }
  return text;
}

std::u16string longExpansion() {
  std::u16string text = u"65-1: a\n==x";
  for (int i = 0; i < 26; ++i) text += u" a";
  return text;
}

// One class line more than the codes 0x0011 to 0x00FE.
std::u16string primaryZeroOverflow() {
  std::u16string text;
  for (char16_t c = 0x4E00; c <= 0x4E00 + 0xFE - 0x10; ++c) text += std::u16string(1, c) + u"\n";
  return text;
}

INSTANTIATE_TEST_SUITE_P(
    AllErrors, RulesTextErrors,
    testing::Values(
        ErrorCase{"PoolFull", poolFillingRules(), kRulesErrorMemory, 79, u"==\u4E4C"},
        ErrorCase{"TwoCharacterSplit", u"A\nSPLIT ab", kRulesErrorSplit, 2, u"ab"},
        ErrorCase{"SplitWithoutCode", u"A\r\nSPLIT -\r\nB", kRulesErrorSplit, 3, u"002D(-)"},
        ErrorCase{"WordOf21", u"A\nB 123456789012345678901", kRulesErrorLongWord, 2,
                  u"123456789012345678901"},
        ErrorCase{"BadShift", u">>AB", kRulesErrorBadShift, 1, u">>AB"},
        ErrorCase{"PrefixTooSmall", u"15: a", kRulesErrorBadToken, 1, u"15:"},
        ErrorCase{"PrefixSecondaryTooLarge", u"\n16-128: a", kRulesErrorBadToken, 2, u"16-128:"},
        ErrorCase{"LiteralMismatch", u"0041(B)", kRulesErrorBadToken, 1, u"0041(B)"},
        ErrorCase{"ByteBelowBlank", u"31", kRulesErrorBadToken, 1, u"31"},
        ErrorCase{"Surrogate", u"D800", kRulesErrorBadToken, 1, u"D800"},
        ErrorCase{"ExpansionOfUncoded", u"A a\n==00DF S S", kRulesErrorBadToken, 2, u"S"},
        ErrorCase{"ExpansionOfPair", u"A a\n==ab A", kRulesErrorBadToken, 2, u"==ab"},
        ErrorCase{"EmptyExpansion", u"A a\n\n==00DF", kRulesErrorEmptyExpansion, 3, u"==00DF"},
        ErrorCase{"WordsAfterFlag", u"NONUMBERS x", kRulesErrorTooLong, 1, u"x"},
        ErrorCase{"ExpansionOver50Bytes", longExpansion(), kRulesErrorTooLong, 2, u"a"},
        ErrorCase{"CodesExhausted", u"127-127: a\nb", kRulesErrorCodesExhausted, 2, u"b"},
        ErrorCase{"ShiftAloneThenTwoClasses", u">>\na\nb", kRulesErrorCodesExhausted, 3, u"b"},
        ErrorCase{"PrimaryZeroExhausted", primaryZeroOverflow(), kRulesErrorCodesExhausted, 239,
                  u"\u4EEE"},
        ErrorCase{"SecondDefinition", u"A a\nB b\nc A", kRulesErrorTwice, 3, u"A"},
        ErrorCase{"SecondPair", u"50: ch\n51: ch", kRulesErrorTwice, 2, u"ch"}),
    [](const testing::TestParamInfo<ErrorCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace norvane
