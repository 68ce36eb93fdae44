/*
 * Checks stored rule sets from their bytes through loading to the keys they give and the text
 * those keys read back as. Rules come from a built-in set or from bytes that a test puts together,
 * as rules text behind two 0xFF bytes or as an older table of little-endian words. Small helpers
 * copy results out of the buffers that makeKey and keyToText reuse. Later tests cover sharing by
 * equal bytes and refused input.
 */
#include "Engine/storage/shared/RuleSetUse.h"
#include "Engine/storage/shared/TermRules.h"

#include "Engine/storage/shared/BuiltInRuleSets.h"
#include "Engine/storage/shared/RulesText.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace norvane {
namespace {

using Bytes = std::vector<uint8_t>;

using Use = RuleSetUse;

// The key lies in a per-thread buffer that the next makeKey call overwrites, so the bytes are
// copied out here. A negative length, which strict mode gives for a character without a key,
// becomes the marker DE AD.
Bytes keyOf(TermRules* rules, const std::u32string& term, bool strict = false) {
  const uint8_t* key = nullptr;
  const int length = rules->makeKey(&key, term.data(), term.size(), strict);
  if (length < 0) return {0xDE, 0xAD};
  return Bytes(key, key + length);
}

// Copies by count, before the next call on this thread reuses the buffer.
std::u32string textOf(TermRules* rules, const Bytes& key, const char* prefix = nullptr) {
  const char32_t* text = nullptr;
  const size_t count = rules->keyToText(&text, key.data(), key.size(), prefix, nullptr);
  return std::u32string(text, count);
}

// The two 0xFF bytes are the lead that built-in set 0 carries as well; bytes stored with it load
// as rules text and leave no kept table.
Bytes rulesBytes(const std::string& utf8) {
  Bytes bytes = {0xFF, 0xFF};
  bytes.insert(bytes.end(), utf8.begin(), utf8.end());
  return bytes;
}

TEST(BuiltInRuleSets, StoredFormsHaveTheirSizes) {
  size_t length = 0;
  const uint8_t* text = BuiltInRulesBytes(0, &length);
  ASSERT_EQ(length, 2u + 1749u);
  EXPECT_EQ(text[0], 0xFF);
  EXPECT_EQ(text[1], 0xFF);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(text) + 2, 16), "CHECKWHOLETERM\r\n");
  EXPECT_NE(text[length - 1], '\n');
  for (int set = 1; set <= 4; ++set) {
    BuiltInRulesBytes(set, &length);
    EXPECT_EQ(length, kBuiltInTableSize) << set;
  }
  EXPECT_EQ(BuiltInRulesBytes(5, &length), nullptr);
}

TEST(BuiltInRuleSets, SetZeroParsesIntoThePublishedCodes) {
  Use rules(TermRules::builtIn(0));
  ASSERT_NE(rules.rules, nullptr);
  EXPECT_EQ(rules->flags(), kRulesCheckWholeTerm);
  const struct {
    char32_t c;
    uint16_t code;
  } cases[] = {
      {U'0', 0x3000},      {U'9', 0x3900},      {U'A', 0x4100},      {U'a', 0x4100},
      {U'\u00C6', 0x4180}, {U'\u00E6', 0x4180}, {U'\u00DE', 0x5B00}, {U'\u0391', 0x6100},
      {U'\u03B1', 0x6100}, {U'\u03A9', 0x7800}, {U'\u0410', 0x7980}, {U'\u0490', 0x7983},
      {U'\u042F', 0x799F}, {U'\u3041', 0x7B80}, {U'\u30F3', 0x7BAF}, {U'#', kCodeIgnorable},
  };
  for (const auto& c : cases) {
    // mapCode reports what the map already holds and works nothing out, so each code must be in
    // place after parsing. The high byte is the first key byte and a nonzero low byte the second:
    // 0x4180 is written as 41 80, 0x4100 as 41 alone.
    EXPECT_EQ(rules->mapCode(c.c), c.code) << std::hex << uint32_t(c.c);
  }
}

struct KeyCase {
  int set;
  std::u32string term;
  Bytes key;
};

// Terms are keyed without strict mode, so a character that has no key in the set is skipped: in
// set 4 an accented e alone gives an empty key, and a followed by ß gives just 41.
TEST(TermRules, BuiltInSetsGiveTheKeysOfTheirTables) {
  const KeyCase cases[] = {
      // Letters, case and accents fold; ligatures and ß expand.
      {0, U"aA\u00C1\u00AA", {0x41, 0x41, 0x41, 0x41}},
      {0, U"\u00C6", {0x41, 0x80}},
      {0, U"\u00DF", {0x53, 0x53}},
      {0, U"\uFB01", {0x46, 0x49}},
      {0, U"\u0152", {0x4F, 0x45}},
      {0, U"\uFF21\u0141", {0x41, 0x4C}},  // full-width A, L with stroke
      {0, U"\u0192", {0x03}},
      {0, U"-", {0x04}},
      {0, U" _", {0x20, 0x20}},
      {0, U"0123456789", {0x30, 0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39}},
      {0, U"\u0663\u00BD", {0x33, 0x31, 0x32}},  // Arabic-Indic 3; 1/2 without the unnamed slash
      {0, U"\u03A9\u03C9\u2126", {0x78, 0x78, 0x78}},
      // Cyrillic: ё follows е, Ґ its own place after Г.
      {0, U"\u0451\u0490", {0x79, 0x85, 0x79, 0x83}},
      // Katakana and hiragana share a place; voiced and half-width forms follow.
      {0, U"\u30AB\u304B\u30AC\uFF76", {0x7B, 0x85, 0x7B, 0x85, 0x7B, 0x85, 0x7B, 0x85}},
      {3, U"\u00E9\u00C9e", {0x45, 0x45, 0x45}},
      {3, U"+", {0x02}},
      {3, U"\u00DF\u0160\u00A0", {0x53, 0x53, 0x20}},
      {3, U"\u00C6\u00DE", {0x5B, 0x5D}},
      {4, U"\u00E9", {}},
      {4, U"a\u00DF", {0x41}},
      {1, U"\u00E9\u00C6\u03B1\u00B2", {0x45, 0x5B, 0x60, 0x7D}},
      {1, U"\u20A7", {0x03}},
      {2, U"\u00F0\u00D8\u00AE\u0131", {0x5C, 0x5D, 0x52, 0x49}},
  };
  for (const KeyCase& c : cases) {
    Use rules(TermRules::builtIn(c.set));
    ASSERT_NE(rules.rules, nullptr);
    EXPECT_EQ(keyOf(rules.rules, c.term), c.key) << "set " << c.set;
  }
  // A long term of expansions of three bytes each, more than the two a
  // character the key's room starts with.
  Use set0(TermRules::builtIn(0));
  Bytes ffi;
  // The 301 characters ask for 602 bytes at the start but need 901, so the buffer must grow part
  // way and keep what it holds. The closing a takes no room itself and relies on the slack left by
  // the pooled append before it.
  for (int i = 0; i < 300; ++i) ffi.insert(ffi.end(), {0x46, 0x46, 0x49});
  ffi.push_back(0x41);
  EXPECT_EQ(keyOf(set0.rules, std::u32string(300, U'\uFB03') + U"a"), ffi);
}

TEST(TermRules, WildcardsAndStrictMode) {
  Use rules(TermRules::builtIn(0));
  EXPECT_EQ(keyOf(rules.rules, U"a*b"), (Bytes{0x41, 0x02, 0x42}));
  EXPECT_EQ(keyOf(rules.rules, U"?b"), (Bytes{0x01, 0x42}));
  EXPECT_EQ(keyOf(rules.rules, U"a!b"), (Bytes{0x41, 0x42}));
  // Strict mode refuses the exclamation mark, which has no key, but the asterisk on the next line
  // still passes because makeKey looks for wildcards before it looks at strict.
  EXPECT_EQ(keyOf(rules.rules, U"a!b", true), (Bytes{0xDE, 0xAD}));
  EXPECT_EQ(keyOf(rules.rules, U"a*b", true), (Bytes{0x41, 0x02, 0x42}));
}

TEST(TermRules, KeysReadBackAsText) {
  Use rules(TermRules::builtIn(0));
  EXPECT_EQ(textOf(rules.rules, {0x41, 0x42}, "name"), U"name/AB");
  EXPECT_EQ(textOf(rules.rules, {0x41, 0x80, 0x02, 0x01}), U"\u00C6*?");
  EXPECT_EQ(textOf(rules.rules, {0x41, 0x80, 0x80, 0x42}),
            U"\u00C6B");  // a lone secondary is skipped
  // A prefix that opens with EF BB BF is read as UTF-8; without that mark each byte goes through
  // the ANSI table, where E9 gives the same letter.
  EXPECT_EQ(textOf(rules.rules, {0x41}, "\xEF\xBB\xBFn\xC3\xA9"), U"n\u00E9/A");
  EXPECT_EQ(textOf(rules.rules, {0x41}, "n\xE9"), U"n\u00E9/A");

  // In C2 34 the first byte holds the number flag 80, the positive bit 40 and 2 integer digits,
  // and nibbles 3 and 4 stand for digits 1 and 2. A negative key is inverted: BD CB ED turns into
  // 42 34 12, whose digits 1200, two of them before the point, lose their trailing zeros and give
  // -12.
  const struct {
    Bytes key;
    std::u32string text;
  } numbers[] = {
      {{0xC0}, U"0"},
      {{0xC2, 0x34}, U"12"},
      {{0xBD, 0xCB, 0xED}, U"-12"},
      {{0xC1, 0x37}, U"1.5"},
      {{0xC4, 0x3B, 0xBB, 0x34, 0x47}, U"1999.1225"},
      {{0xC2, 0x34, 0xC2}, U"12.*"},
      {{0x80}, U""},
      {{0xFF, 0xFF, 0xFF}, U""},
  };
  for (const auto& n : numbers) EXPECT_EQ(textOf(rules.rules, n.key), n.text);
  EXPECT_EQ(textOf(rules.rules, {0xC2, 0x34}, "n"), U"n\\12");
}

TEST(TermRules, FinalSigmaAndCharactersAboveBmpReadBack) {
  // Key numbers in rules text are decimal and characters hexadecimal: 100 gives the byte 64 and
  // 101 gives 65.
  const Bytes stored = rulesBytes("100: 03C3 03A3\n101: 1D400\n");
  Use rules(TermRules::fromTable(stored.data(), stored.size()));
  ASSERT_NE(rules.rules, nullptr);
  EXPECT_EQ(keyOf(rules.rules, U"\u03A3\U0001D400"), (Bytes{0x64, 0x65}));
  EXPECT_EQ(textOf(rules.rules, {0x64, 0x64}), U"\u03C3\u03C2");

  const char16_t* units = nullptr;
  size_t prefixLength = 0;
  const Bytes key = {0x65, 0x64};
  const size_t count = rules->keyToTextUtf16(&units, key.data(), key.size(),
                                             "\xEF\xBB\xBF\xF0\x9D\x90\x80", &prefixLength);
  EXPECT_EQ(std::u16string(units, count), u"\U0001D400/\U0001D400\u03C2");
  EXPECT_EQ(prefixLength, 3u);
  EXPECT_EQ(units[count], 0);
}

TEST(TermRules, DatabasesWithTheSameRulesShareOneObject) {
  const Bytes stored = rulesBytes("A a\r\nB b");
  TermRules* first = TermRules::fromTable(stored.data(), stored.size());
  TermRules* second = TermRules::fromTable(stored.data(), stored.size());
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first, second);
  // Each fromTable call adds a use, and release returns the uses that remain, so these plain
  // pointers need one release apiece.
  EXPECT_EQ(first->uses(), 2);

  const Bytes other = rulesBytes("A a\r\nC c");
  TermRules* third = TermRules::fromTable(other.data(), other.size());
  EXPECT_NE(third, first);
  EXPECT_EQ(third->release(), 0);
  EXPECT_EQ(second->release(), 1);
  EXPECT_EQ(first->release(), 0);

  // A built-in set and a database storing the same bytes share too; any
  // number beyond the five means set 3.
  size_t length = 0;
  const uint8_t* bytes = BuiltInRulesBytes(0, &length);
  Use builtIn(TermRules::builtIn(0));
  Use stored0(TermRules::fromTable(bytes, length));
  EXPECT_EQ(builtIn.rules, stored0.rules);
  Use three(TermRules::builtIn(3));
  Use other3(TermRules::builtIn(9));
  EXPECT_EQ(three.rules, other3.rules);
  Use four(TermRules::builtIn(4));
  EXPECT_NE(three.rules, four.rules);

  Use fresh1(TermRules::get(nullptr));
  Use fresh2(TermRules::get(nullptr));
  EXPECT_NE(fresh1.rules, fresh2.rules);
}

TEST(TermRules, RulesThatFailToLoadGiveNull) {
  const Bytes bad = rulesBytes("A\nA");
  EXPECT_EQ(TermRules::fromTable(bad.data(), bad.size()), nullptr);
  // The fixed part of an older table is 384 two-byte words, so 767 bytes are one short; 768 zero
  // bytes do load and make A a delimiter.
  const Bytes shortTable(767, 0);
  EXPECT_EQ(TermRules::fromTable(shortTable.data(), shortTable.size()), nullptr);
  const Bytes emptyTable(768, 0);
  Use empty(TermRules::fromTable(emptyTable.data(), emptyTable.size()));
  ASSERT_NE(empty.rules, nullptr);
  EXPECT_EQ(empty->mapCode(U'A'), kCodeDelimiter);
}

TEST(TermRules, LoadSourceKeepsTheOlderTableItRead) {
  size_t length = 0;
  const uint8_t* table = BuiltInRulesBytes(2, &length);
  Use older(TermRules::get(nullptr));
  ASSERT_TRUE(older->loadSource(table, length, nullptr));
  EXPECT_TRUE(older->loaded());
  EXPECT_EQ(older->keptTable(), Bytes(table, table + length));

  // A table too short to read fails and is not kept.
  Use cut(TermRules::get(nullptr));
  EXPECT_FALSE(cut->loadSource(table, 700, nullptr));
  EXPECT_TRUE(cut->keptTable().empty());

  const Bytes text = rulesBytes("A a");
  Use fromText(TermRules::get(nullptr));
  ASSERT_TRUE(fromText->loadSource(text.data(), text.size(), nullptr));
  EXPECT_TRUE(fromText->keptTable().empty());

  // The shared sets keep theirs too, so rules saved later stay the table.
  Use three(TermRules::builtIn(3));
  EXPECT_EQ(three->keptTable().size(), kBuiltInTableSize);
}

// Takes a word index, not a byte offset: word 256 begins at byte 512. The low byte goes first.
void putWord(Bytes& table, size_t word, uint16_t value) {
  table[2 * word] = uint8_t(value & 0xFF);
  table[2 * word + 1] = uint8_t(value >> 8);
}

TEST(TermRules, OlderTablesReadPairsExpansionsAndSplits) {
  Bytes table(768 + 6, 0);
  putWord(table, 0, 0x5);       // NONUMBERS and CHECKWHOLETERM
  putWord(table, 'c', 0x8000);  // list at offset 768
  table[768] = 'h';             // "ch" -> 0x60
  table[769] = 0x60;
  table[770] = 0;  // end; 'c' alone -> 0x43
  table[771] = 0x43;
  // The low byte of an expansion comes first in the key, so 0x5345 gives 45 and then 53.
  putWord(table, 'x', 0x5345);  // expands to 45 53
  putWord(table, '/', 0xC12F);  // split, 05 2F
  putWord(table, 'k', 0xC04B);  // 0x4B
  putWord(table, 'e', 0x45);
  // The words from 256 on lead from a key byte back to its text, the first character in the low
  // byte: 60 reads back as c, then h.
  putWord(table, 256 + 0x60, uint16_t('c' | ('h' << 8)));
  putWord(table, 256 + 0x45, 'e');
  Use rules(TermRules::fromTable(table.data(), table.size()));
  ASSERT_NE(rules.rules, nullptr);
  EXPECT_EQ(rules->flags(), kRulesNoNumbers | kRulesCheckWholeTerm);
  // The second c is followed by x, which the list does not hold, so it takes the code 43 from
  // behind the list's end.
  EXPECT_EQ(keyOf(rules.rules, U"chcx/ke"),
            (Bytes{0x60, 0x43, 0x45, 0x53, 0x05, 0x2F, 0x4B, 0x45}));
  EXPECT_EQ(textOf(rules.rules, {0x60, 0x45}), U"che");
}

TEST(CharacterMap, IsNonDefaultComparesWithTheDecomposition) {
  Use zero(TermRules::builtIn(0));
  EXPECT_EQ(zero->isNonDefault(U'A'), 1);       // named by a line
  EXPECT_EQ(zero->isNonDefault(U'\u0192'), 1);  // a letter made ignorable
  zero->computeCode(U'\u00C1');
  EXPECT_EQ(zero->isNonDefault(U'\u00C1'), 0);  // worked out from A
  EXPECT_EQ(zero->isNonDefault(U'\u00C2'), 0);  // not computed yet
  Use three(TermRules::builtIn(3));
  EXPECT_EQ(three->isNonDefault(U'$'), 0);  // ignorable currency counts as default

  // Probing leaves the map alone: the precomposed Å that Ǻ decomposes
  // through stays uncomputed.
  const Bytes stored = rulesBytes("65: A\n66: 01FA\n");
  Use rules(TermRules::fromTable(stored.data(), stored.size()));
  ASSERT_NE(rules.rules, nullptr);
  // The rules give this letter 66, while its decomposition leads down to A and 65, so it differs
  // from the default.
  EXPECT_EQ(rules->isNonDefault(U'\u01FA'), 1);
  EXPECT_EQ(rules->mapCode(U'\u00C5'), kCodeUnknown);
  EXPECT_EQ(rules->computeCode(U'\u00C5'), 0x4100);
}

}  // namespace
}  // namespace norvane
