/*
 * Checks how rule sets are chosen, parsed, stored and compared, mostly by comparing the keys that
 * the sets produce instead of looking inside them. The tests on built-in sets rely on those being
 * shared in the process, so they compare object addresses and changes in the use count, not
 * absolute counts. The tests on typed text go through tables of cases, with the case name in the
 * failure message.
 */
#include "Client/Program/Source/search/ClientTermRules.h"

#include "Client/Program/Source/search/RulesTextWriter.h"
#include "Client/Program/Source/search/TermRulesTestSupport.h"
#include "Client/Program/Source/services/text/WideTextBuffer.h"
#include "Engine/storage/shared/BuiltInRuleSets.h"
#include "Engine/storage/shared/CodePageTables.h"
#include "Engine/storage/shared/RuleSetUse.h"
#include "Engine/storage/shared/RulesText.h"
#include "Engine/storage/shared/TermRules.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace norvane {
namespace {

using Bytes = KeyBytes;
using Use = RuleSetUse;

// Identity is what counts here: numbers outside 0 to 4 must return the very object of set 3, not
// an equal copy, while 4 is in range and must give another object.
TEST(CreateTermRules, CharacterSetsOutsideTheFiveShareSetThree) {
  Use three(CreateTermRules(3, false));
  ASSERT_NE(three.rules, nullptr);
  // The built-in set lives as long as the process: a test before this one
  // in the same process may hold it too.
  const int uses = three->uses();
  Use nine(CreateTermRules(9, false));
  EXPECT_EQ(nine.rules, three.rules);
  // Exactly one more use shows that the second call took its own share of the set, which has to be
  // given back separately.
  EXPECT_EQ(three->uses(), uses + 1);
  Use minus(CreateTermRules(-1, false));
  EXPECT_EQ(minus.rules, three.rules);
  // The engine's built-in set of the same source is the same object.
  Use engines(TermRules::builtIn(3));
  EXPECT_EQ(engines.rules, three.rules);
  Use four(CreateTermRules(4, false));
  EXPECT_NE(four.rules, three.rules);
}

// The expected text is built up line by line instead of being copied from the source, so a slip in
// the long literal shows up. The lines add up as 5 + 9 + 7 + 10 + 2 + 10 + 2 = 45.
TEST(CreateTermRules, DefaultFlagGivesTheDefaultTextWithTheSetsByteTable) {
  // The default text as it is described: 45 lines joined by CR LF.
  std::vector<std::string> lines = {"CHECKWHOLETERM", "SKIP # ( ", "HYPHEN -", "32: 0020 _",
                                    "48: 0"};
  for (char d = '1'; d <= '9'; ++d) lines.push_back(std::string(1, d));
  lines.insert(lines.end(), {"65: A a", "65-1: 00C6 00E6", "66: B b", "C c", "D d",
                             "68-1: 00D0 00F0", "69: E e"});
  // In ASCII a small letter lies 32 above its capital: F is 70 and f is 102, which gives the line
  // "F f".
  for (char c = 'F'; c <= 'O'; ++c) lines.push_back(std::string{c, ' ', char(c + 32)});
  lines.insert(lines.end(), {"79-1: 00D8 00F8", "80: P p"});
  for (char c = 'Q'; c <= 'Z'; ++c) lines.push_back(std::string{c, ' ', char(c + 32)});
  lines.insert(lines.end(), {"00DE 00FE", "==00DF S S"});
  ASSERT_EQ(lines.size(), 45u);
  std::string expected = "\xFF\xFF";
  // CR LF goes in front of each line but the first, so the text ends without a line break. The 303
  // bytes include the two marker bytes.
  for (size_t i = 0; i < lines.size(); ++i) expected += (i == 0 ? "" : "\r\n") + lines[i];
  ASSERT_EQ(expected.size(), kDefaultRulesTextSize);

  const TermRulesSource source = SelectTermRulesSource(1, true);
  ASSERT_EQ(source.length, kDefaultRulesTextSize);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(source.bytes), source.length), expected);
  EXPECT_EQ(source.byteTable, BuiltInCodePageTable(kCodePageKind437));

  // Without the flag set 1 is its older table; set 0 keeps its own text.
  const TermRulesSource older = SelectTermRulesSource(1, false);
  EXPECT_EQ(older.length, kBuiltInTableSize);
  EXPECT_EQ(older.byteTable, BuiltInCodePageTable(kCodePageKind437));
  size_t zeroLength = 0;
  // Comparing the pointers shows that set 0 ignores the flag and is read from its own built-in
  // bytes.
  EXPECT_EQ(SelectTermRulesSource(0, true).bytes, BuiltInRulesBytes(0, &zeroLength));

  Use rules(CreateTermRules(1, true));
  ASSERT_NE(rules.rules, nullptr);
  EXPECT_EQ(rules->flags(), kRulesCheckWholeTerm);
  // No kept table means the set was read as text; StoredRulesSource relies on this to choose its
  // form.
  EXPECT_TRUE(rules->keptTable().empty());
  // The line "==00DF S S" expands the sharp s to two letters, so its key has to equal that of SS.
  EXPECT_EQ(KeyOfTerm(rules.rules, U"\u00DF"), KeyOfTerm(rules.rules, U"SS"));
  // The AE letter stands on the line "65-1:", and 65 is 0x41, the first byte of its key.
  EXPECT_EQ(KeyOfTerm(rules.rules, U"\u00C6"), (Bytes{0x41, 0x80}));
}

// Covers both branches of StoredRulesSource with the same character set, once from its table and
// once from the default text. The second call reuses the filled vector, so it also shows that old
// contents are cleared.
TEST(StoredRulesSource, TableSetsStoreTheirTableTextSetsStoreUtf8Text) {
  Use older(CreateTermRules(2, false));
  ASSERT_NE(older.rules, nullptr);
  Bytes stored;
  ASSERT_TRUE(StoredRulesSource(older.rules, &stored));
  size_t length = 0;
  const uint8_t* table = BuiltInRulesBytes(2, &length);
  EXPECT_EQ(stored, Bytes(table, table + length));

  Use text(CreateTermRules(2, true));
  ASSERT_NE(text.rules, nullptr);
  ASSERT_TRUE(StoredRulesSource(text.rules, &stored));
  WideTextBuffer plain;
  ASSERT_GT(WriteTermRulesText(text.rules, &plain, 1), 0);
  ASSERT_GE(stored.size(), 2u);
  EXPECT_EQ(stored[0], 0xFF);
  EXPECT_EQ(stored[1], 0xFF);
  EXPECT_EQ(std::u16string(stored.begin() + 2, stored.end()),
            std::u16string(plain.text(), size_t(plain.length())));  // ASCII: UTF-8 = units
  // What was stored loads as the same rules.
  Use reloaded(TermRules::get(nullptr));
  // The reloaded set is compared by the key of a word with a sharp s, which comes out right only
  // if the expansion line survived the trip through UTF-8.
  ASSERT_TRUE(reloaded->loadSource(stored.data(), stored.size(), nullptr));
  EXPECT_EQ(KeyOfTerm(reloaded.rules, U"Stra\u00DFe"), KeyOfTerm(text.rules, U"Stra\u00DFe"));
}

TEST(CreateTermRulesFromText, FaultyTextsReportTheReadersCodeAndLine) {
  const struct {
    const char* name;
    std::string text;
    int error;
    int line;
    std::u16string word;
  } cases[] = {
      {"given twice", "65: A a\r\nB A", kRulesErrorTwice, 2, u"A"},
      {"split pair", "SPLIT ch", kRulesErrorSplit, 1, u"ch"},
      {"words after a flag", "\r\n\r\nNONUMBERS x", kRulesErrorTooLong, 3, u"x"},
      {"long word", "A " + std::string(21, 'b'), kRulesErrorLongWord, 1, std::u16string(21, u'b')},
      {"bad shift", ">>ab", kRulesErrorBadShift, 1, u">>ab"},
      {"empty expansion", "A a\n==X", kRulesErrorEmptyExpansion, 2, u"==X"},
      {"number and other literal", "0041(B)", kRulesErrorBadToken, 1, u"0041(B)"},
      {"prefix out of range", "200: A", kRulesErrorBadToken, 1, u"200:"},
  };
  for (const auto& row : cases) {
    TermRules* rules = nullptr;
    // The start values -1 and null differ from anything the call should report, so an output left
    // untouched fails the checks below.
    int line = -1;
    const char16_t* word = nullptr;
    const int error = CreateTermRulesFromText(
        &rules, reinterpret_cast<const uint8_t*>(row.text.data()), row.text.size(), &line, &word);
    EXPECT_EQ(error, row.error) << row.name;
    EXPECT_EQ(line, row.line) << row.name;
    ASSERT_NE(word, nullptr) << row.name;
    EXPECT_EQ(std::u16string(word), row.word) << row.name;
    EXPECT_EQ(rules, nullptr) << row.name;
  }
}

// Both texts spell the same accented E, as the single byte C9 in Windows-1252 and as C3 89 in
// UTF-8. Read rightly, either puts the letter in the class of A under 65, so its key is the one
// byte 0x41.
TEST(CreateTermRulesFromText, ReadsWindows1252OrMarkedUtf8IntoASetOfItsOwn) {
  const struct {
    const char* name;
    std::string text;
  } cases[] = {
      {"Windows-1252", "65: A a \xC9"},
      {"UTF-8 after its mark",
       "\xEF\xBB\xBF"
       "65: A a \xC3\x89"},
  };
  for (const auto& row : cases) {
    TermRules* rules = nullptr;
    ASSERT_EQ(CreateTermRulesFromText(&rules, reinterpret_cast<const uint8_t*>(row.text.data()),
                                      row.text.size(), nullptr, nullptr),
              0)
        << row.name;
    Use use(rules);
    ASSERT_NE(rules, nullptr);
    EXPECT_EQ(KeyOfTerm(rules, U"\u00C9"), (Bytes{0x41})) << row.name;
    // Never shared: the stored form of the same rules is another set.
    const Bytes stored = {0xFF, 0xFF, '6', '5', ':', ' ', 'A', ' ', 'a', ' ', 0xC3, 0x89};
    Use listed(TermRules::fromTable(stored.data(), stored.size()));
    EXPECT_NE(listed.rules, rules) << row.name;
  }
}

// Each pair is compared in both orders, as the result must not depend on which term comes first.
TEST(TermsMatch, ComparesNumberKeysAndWordKeysWithoutMarks) {
  Use rules(CreateTermRules(0, false));
  ASSERT_NE(rules.rules, nullptr);
  const struct {
    const char16_t* first;
    const char16_t* second;
    bool match;
  } cases[] = {
      {nullptr, nullptr, true},   // both absent
      {u"", nullptr, true},       // empty counts as absent
      {u"abc", nullptr, false},   // one absent
      {u"12.50", u"12.5", true},  // two spellings of one number
      {u"0012", u"12", true},     // leading zeros
      {u"12", u"13", false},      // other numbers
      {u"ab-c", u"abc", true},    // the hyphen's byte 4
      {u"#abc", u"abc", true},    // an ignorable character's byte 3
      {u"ABC", u"abc", true},     // one class for both cases
      {u"Stra\u00DFe", u"STRASSE", true},
      {u"abc", u"abd", false},
  };
  for (const auto& row : cases) {
    // char_traits::length must not be given a null pointer, so an absent term gets length 0 here.
    const size_t a = row.first != nullptr ? std::char_traits<char16_t>::length(row.first) : 0;
    const size_t b = row.second != nullptr ? std::char_traits<char16_t>::length(row.second) : 0;
    const std::u16string shown = row.first != nullptr ? row.first : u"(null)";
    EXPECT_EQ(TermsMatch(rules.rules, row.first, a, row.second, b), row.match)
        << std::string(shown.begin(), shown.end());
    EXPECT_EQ(TermsMatch(rules.rules, row.second, b, row.first, a), row.match);
  }
}

}  // namespace
}  // namespace norvane
