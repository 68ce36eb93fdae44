/*
 * Checks how search terms become key ranges, how patterns and edit distance judge keys, and how
 * words of record text become the keys that such ranges look for. Tables pair an input with its
 * exact key bytes or answer, and a loop runs the rows. For record text the rules object calls back
 * into a collector, which stores each key with its term number and part; the stored list is then
 * compared as a whole, so the order of keys counts as well. Sizes and term numbers go in and out
 * through the same variable, so they are set again before a call that needs a known start.
 */
#include "Engine/storage/shared/TermKeys.h"

#include "Engine/storage/shared/CodePageTables.h"
#include "Engine/storage/shared/RuleSetUse.h"
#include "Engine/storage/shared/TermRules.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace norvane {
namespace {

using Bytes = std::vector<uint8_t>;

using Use = RuleSetUse;

// Pads a key to the full 64 bytes, the form of an upper limit: {0x42} becomes 42 followed by 63
// bytes FF, which sorts above every text key that starts with 42. The resize would silently cut a
// key longer than 64 bytes.
Bytes withFill(Bytes key, uint8_t fill = kKeyFill) {
  key.resize(kMaxTermKeyBytes, fill);
  return key;
}

// A filled key has no NUL within its 64 bytes; its end is found because the field has a 65th byte.
Bytes keyBytes(const uint8_t* key) { return Bytes(key, key + TermRangeKeyLength(key)); }

// One term with its options and expected outcome. The keys are compared for statuses 0 and 1 only,
// so in rows with a higher status low and high check nothing.
struct RangeCase {
  const char* name;
  std::u16string text;
  uint32_t options;
  int16_t selector2;
  int status;
  // Checked in failing rows too. "12" refused by the options leaves 0, while "12" with a selector
  // 2 fails with the number flag 0x20 already set.
  uint32_t flags;
  Bytes low;
  Bytes high;
};

// A single word gets an open end: abc runs from 41 42 43 to 7F and fill, above every text key, and
// the pattern test picks the matches on the way. A word range ends at its own last key plus fill,
// so a:b still takes in the words that start with b.
TEST(TermRange, SearchTermsBecomeKeyRanges) {
  Use rules(TermRules::builtIn(0));
  // The upper limit of a number term without an upper end, as for "12" with kTermRangeFrom, which
  // runs from C2 34 up to here.
  const Bytes anyNumber = withFill({});
  // Flags add up: 0x60 is the number flag 0x20 plus the range flag 0x40. The upper key of a number
  // range has no fill: 10:20 gives exactly C2 32 to C2 42. A missing lower end of a number range
  // becomes the single byte 80.
  const RangeCase cases[] = {
      {"number range", u"10:20", 0, 0, 0, 0x60, {0xC2, 0x32}, {0xC2, 0x42}},
      {"open number range", u":20", 0, 0, 0, 0x60, {0x80}, {0xC2, 0x42}},
      {"plain word", u"abc", 0, 0, 0, 0, {0x41, 0x42, 0x43}, withFill({0x7F})},
      {"word range", u"a:b", 0, 0, 0, 0x40, {0x41}, withFill({0x42})},
      {"second colon ignored", u"a:b:c", 0, 0, 0, 0x40, {0x41}, withFill({0x42})},
      {"no ranges", u"a:b", kTermNoRanges, 0, 0, 0, {0x41, 0x42}, withFill({0x7F})},
      {"wildcards kept in a word", u"a*", 0, 0, 0, 0, {0x41, 0x02}, withFill({0x7F})},
      {"wildcards left out of a range", u"a*:b", 0, 0, 0, 0x40, {0x41}, withFill({0x42})},
      {"number from", u"12", kTermRangeFrom, 0, 0, 0x60, {0xC2, 0x34}, anyNumber},
      {"number up to", u"12", kTermRangeUpTo, 0, 0, 0x60, {0x80}, {0xC2, 0x34}},
      {"number prefix", u"12*", kTermNumberPrefix, 0, 0, 0x60, {0xC2, 0x34}, {0xC2, 0x34, 0xC2}},
      {"single number", u"12", 0, 0, 0, 0x20, {0xC2, 0x34}, anyNumber},
      {"text forced", u"12", kTermIsText, 0, 0, 0, {0x31, 0x32}, withFill({0x7F})},
      {"empty text", u"", 0, 0, 1, 0, {}, withFill({0x7F})},
      {"empty as number", u"", kTermEmptyIsNumber, 0, 1, 0x20, {0x80}, anyNumber},
      {"numbers refused", u"12", kTermRefuseNumbers, 0, 1, 0, {}, {}},
      {"text refused", u"abc", kTermRefuseText, 0, 1, 0, {}, {}},
      {"number with selector 2", u"12", 0, 1, 3, 0x20, {}, {}},
      {"text range with selector 2", u"a:b", 0, 1, 5, 0x40, {}, {}},
      {"strict second colon", u"a:b:c", kTermStrict, 0, 8, 0, {}, {}},
      {"strict no key", u"a!b", kTermStrict, 0, 6, 0, {}, withFill({}, 0)},
      {"strict wildcard in a range", u"a*:b", kTermStrict, 0, 7, 0x40, {}, {}},
  };
  for (const RangeCase& c : cases) {
    TermRange record;
    // Garbage in the record shows any field the call forgets to clear: the keys are read up to a
    // NUL, and bytes of 5A hold none.
    std::memset(&record, 0x5A, sizeof record);
    const int status =
        rules->termToKeyRange(7, c.selector2, -2, c.text.data(), c.text.size(), &record, c.options);
    EXPECT_EQ(status, c.status) << c.name;
    EXPECT_EQ(record.flags, c.flags) << c.name;
    // Both selectors must reach the record whatever the status, also when the term is refused. The
    // -2 shows that the sign survives.
    EXPECT_EQ(record.fieldSelector, 7) << c.name;
    EXPECT_EQ(record.selector3, -2) << c.name;
    // After an error status nothing is promised here about the two keys.
    if (c.status > 1) continue;
    EXPECT_EQ(keyBytes(record.lowKey), c.low) << c.name;
    EXPECT_EQ(keyBytes(record.highKey), c.high) << c.name;
  }
}

TEST(TermRange, LongKeysAndEightBitText) {
  Use rules(TermRules::builtIn(0));
  // Each 'a' gives one key byte 41 in this rule set, so the word is six bytes over the limit of
  // 64.
  const std::u16string longWord(70, u'a');
  TermRange record;
  EXPECT_EQ(rules->termToKeyRange(0, 0, 0, longWord.data(), longWord.size(), &record, kTermStrict),
            9);
  // The record is reused as the failed call left it, since termToKeyRange sets it up afresh each
  // time.
  EXPECT_EQ(rules->termToKeyRange(0, 0, 0, longWord.data(), longWord.size(), &record, 0), 0);
  EXPECT_EQ(keyBytes(record.lowKey), Bytes(64, 0x41));

  Use ansi(TermRules::builtIn(3));
  // Eight-bit text goes through the overload that takes a kind, here 3. The byte E9 ends up as 45,
  // the key byte of a plain E, so both spellings share one key.
  const Bytes word = {'c', 'a', 'f', 0xE9};
  EXPECT_EQ(ansi->termToKeyRange(0, 0, 0, word.data(), word.size(), 3, &record, 0), 0);
  EXPECT_EQ(keyBytes(record.lowKey), (Bytes{0x43, 0x41, 0x46, 0x45}));
}

TEST(TermRange, FilterFieldTextKeepsWholeCharacters) {
  // One input holds every sort of byte: 05 is dropped silently, 2E is an ordinary key byte, 01 and
  // 02 are wildcards, 03 and 00 are forbidden. Their order decides which error strict mode
  // reports.
  const Bytes marks = {0x41, 0x05, 0x2E, 0x01, 0x02, 0x03, 0x00, 0x42};
  uint8_t out[kMaxTermKeyBytes];
  size_t size = sizeof out;
  EXPECT_EQ(FilterFieldText(out, &size, marks.data(), marks.size(), false, false), 0);
  EXPECT_EQ(Bytes(out, out + size), (Bytes{0x41, 0x2E, 0x01, 0x02, 0x42}));
  // The call before left its written count of 5 here. Without the reset the next call would see a
  // field of only 5 bytes.
  size = sizeof out;
  EXPECT_EQ(FilterFieldText(out, &size, marks.data(), marks.size(), true, false), 0);
  EXPECT_EQ(Bytes(out, out + size), (Bytes{0x41, 0x2E, 0x42}));
  size = sizeof out;
  // Strict mode reports the first offence: the wildcard 01 comes before the forbidden 03, so the
  // answer is 7 and not 6. The split mark 05 ahead of both raises no error.
  EXPECT_EQ(FilterFieldText(out, &size, marks.data(), marks.size(), true, true), 7);
  size = sizeof out;
  // With wildcards allowed the copy gets past 01 and 02 and fails at 03.
  EXPECT_EQ(FilterFieldText(out, &size, marks.data(), marks.size(), false, true), 6);

  const Bytes seventy(70, 0x41);
  size = sizeof out;
  EXPECT_EQ(FilterFieldText(out, &size, seventy.data(), seventy.size(), false, true), 9);
  size = sizeof out;
  EXPECT_EQ(FilterFieldText(out, &size, seventy.data(), seventy.size(), false, false), 0);
  EXPECT_EQ(size, 64u);
  Bytes split(64, 0x41);
  split.push_back(0x80);  // the 64th byte's secondary does not fit
  size = sizeof out;
  EXPECT_EQ(FilterFieldText(out, &size, split.data(), split.size(), false, false), 0);
  // The 64 bytes 41 fill the field, then 80 finds no room. Keeping the last 41 alone would turn it
  // into a different character, so it goes too and 63 remain.
  EXPECT_EQ(size, 63u);
}

// The answers steer a walk in key order: a wrong 1 would lose matches, a wrong 2 only costs time.
// For the pattern 41 02 43 the key 41 42 44 gives 2, because 41 44 43 still lies ahead, while the
// key 42 gives 1, because every match starts with 41. For 41 81 the key 41 42 gives -1, as 42
// sorts below 81.
TEST(KeyPattern, MatchesAndTellsWhereTheWalkMayStop) {
  const struct {
    Bytes pattern;
    Bytes key;
    int expected;
  } cases[] = {
      {{0x41, 0x02, 0x43}, {0x41, 0x43}, 0},
      {{0x41, 0x02, 0x43}, {0x41, 0x42, 0x43}, 0},
      {{0x41, 0x02, 0x43}, {0x41, 0x42, 0x44}, 2},
      {{0x41, 0x02, 0x43}, {0x40, 0x5A}, -1},
      {{0x41, 0x02, 0x43}, {0x42}, 1},
      {{0x41, 0x02, 0x43}, {0xC2, 0x34}, 1},              // number keys
      {{0x41, 0x01, 0x43}, {0x41, 0x42, 0x80, 0x43}, 0},  // '?' takes a whole character
      {{0x41, 0x01, 0x43}, {0x41, 0x43}, 2},
      // After a '?' a mismatch cannot end the walk: 41 43 43 and 41 41 43
      // match on either side of these keys.
      {{0x41, 0x01, 0x43}, {0x41, 0x42, 0x44}, 2},
      {{0x41, 0x01, 0x43}, {0x41, 0x42, 0x42}, 2},
      {{0x41, 0x02}, {0x41}, 0},
      {{0x41, 0x42}, {0x41, 0x42, 0x43}, 2},  // the key goes on after the pattern
      {{0x41, 0x42}, {0x41}, 2},
      {{0x41, 0x81}, {0x41, 0x80}, -1},  // the secondary bytes decide
      {{0x41, 0x81}, {0x41, 0x82}, 1},
      {{0x41, 0x81}, {0x41}, 2},  // a shorter key: later keys may match
      {{0x41, 0x81}, {0x41, 0x42}, -1},
      {{0x02, 0x42, 0x80}, {0x41, 0x42, 0x80}, 0},
      {{0x02, 0x42, 0x80}, {0x41, 0x42}, 2},
      // Damaged bytes (secondaries after wildcards or after secondaries) end the walk.
      {{0x01, 0x90}, {0x41, 0x42}, 2},
      {{0x02, 0x01, 0x31, 0xA9}, {0x57, 0xBF, 0xCB, 0xC6, 0x05}, 2},
  };
  for (const auto& c : cases) {
    // The pattern comes first here, but WildcardCompare takes the key first. The argument types
    // are the same, so a swap would still compile.
    EXPECT_EQ(MatchKeyPattern(c.pattern.data(), c.pattern.size(), c.key.data(), c.key.size()),
              c.expected);
  }
}

TEST(WildcardCompareTest, SkipsTheHeaderPlaceholderAndKeepsThePatternAnswers) {
  const Bytes key = {0x20, 0x21, 0x22};
  struct Case {
    Bytes pattern;
    int expected;
  };
  // The leading 80 is optional: 20 02 matches without it, and 80 20 21 22 can match only because
  // the 80 is passed over.
  const Case cases[] = {
      {{0x80, 0x20, 0x21, 0x22}, 0},  // the placeholder is not part of the text
      {{0x20, 0x02}, 0},
      {{0x80, 0x20, 0x01, 0x22}, 0},
      {{0x80, 0x30, 0x02}, -1},  // the key sorts before every match
      {{0x10, 0x02}, 1},         // after every match
      {{0x80, 0x20, 0x21}, 2},   // goes on after the pattern
  };
  for (const auto& c : cases) {
    EXPECT_EQ(WildcardCompare(key.data(), key.size(), c.pattern.data(), c.pattern.size()),
              c.expected);
  }
}

TEST(FuzzyDistanceTest, CountsEditsUpToItsBound) {
  // Lengths come from the strings and not from a terminator, so empty input can be passed as well.
  const auto distance = [](const std::string& a, const std::string& b, uint32_t bound) {
    return FuzzyDistance(reinterpret_cast<const uint8_t*>(a.data()), a.size(),
                         reinterpret_cast<const uint8_t*>(b.data()), b.size(), bound);
  };
  EXPECT_EQ(distance("MILLER", "MILLAR", 2), 1u);
  EXPECT_EQ(distance("MILLER", "MILLER", 2), 0u);
  EXPECT_EQ(distance("MILLER", "MILER", 5), 1u);
  // Three edits: K to S, E to I, and a G added. The bound of 9 is not reached, so the result is
  // exact.
  EXPECT_EQ(distance("KITTEN", "SITTING", 9), 3u);
  // Reaching the bound stops there, also when the lengths alone reach it.
  EXPECT_EQ(distance("KITTEN", "SITTING", 2), 2u);
  // The distance and the bound are both 1 here. A result equal to the bound therefore means "the
  // bound or more"; only a smaller one is known to be exact.
  EXPECT_EQ(distance("MILLER", "MILLAR", 1), 1u);
  // The lengths 2 and 6 differ by 4, which is past the bound, so the answer is 3 and not 4.
  EXPECT_EQ(distance("AB", "ABCDEF", 3), 3u);
  EXPECT_EQ(distance("", "ABC", 9), 3u);
}

// --- Keys of record text ------------------------------------------------

struct Emitted {
  Bytes key;
  // The whole term and its pieces share one number.
  int termNumber;
  // 0 for the whole term, 1 for a piece of it between hyphens or split characters.
  int part;
  // Lets EXPECT_EQ compare whole vectors of keys, including their order.
  bool operator==(const Emitted&) const = default;
};

struct Collector {
  std::vector<Emitted> keys;
  // The default of -1 equals no index, so the emitter then runs to its end.
  int stopAt = -1;  // the call that answers 7
  // A static function, because the emitter takes a plain function pointer; the collector itself
  // travels as the context. The pass number 42 must arrive unchanged.
  static int take(void* context, const uint8_t* key, size_t length, int pass, int number,
                  int part) {
    auto* self = static_cast<Collector*>(context);
    EXPECT_EQ(pass, 42);
    EXPECT_LE(length, kMaxTermKeyBytes);
    self->keys.push_back({Bytes(key, key + length), number, part});
    // The key is stored before the answer is given, so the key that stops the run is counted:
    // stopAt 1 leaves two keys.
    return int(self->keys.size()) - 1 == self->stopAt ? 7 : 0;
  }
};

// Gathers the keys of one word. number goes in as the last term number used and comes back raised
// by one if the word gave any key, so callers must set it first.
std::vector<Emitted> emit(TermRules* rules, const std::string& word, int kind, int* number,
                          int stopAt = -1, int* result = nullptr) {
  Collector collector;
  collector.stopAt = stopAt;
  const int r = rules->emitTermKeys(&Collector::take, &collector,
                                    reinterpret_cast<const uint8_t*>(word.data()), word.size(),
                                    kind, 42, number);
  if (result != nullptr) *result = r;
  return collector.keys;
}

// Letters A to Z, '-' a hyphen, '.' a split character of one byte and '/'
// one of two bytes.
TermRules* splitRules() {
  // The entry 47-1 gives '/' a secondary byte, so its key is 2F 80, while '.' is 2E alone. This
  // difference in length is what the split cases turn on.
  std::string text = "HYPHEN -\n46: .\n47-1: /\nSPLIT . /\n65: A a\n";
  // These lines carry no code of their own and count on from A at 65, so B gets 42.
  for (char c = 'B'; c <= 'Z'; ++c) text += std::string(1, c) + " " + char(c + 32) + "\n";
  // The table text must follow two bytes FF, as in the other tables built here.
  Bytes bytes = {0xFF, 0xFF};
  bytes.insert(bytes.end(), text.begin(), text.end());
  return TermRules::fromTable(bytes.data(), bytes.size());
}

// The whole term drops hyphens but keeps inner split characters: e-mail gives EMAIL, a.b gives 41
// 2E 42. Pieces follow it only when at least two are not empty, so -email gives one key and a-b--c
// gives three pieces. A split character at the start is dropped; at the end only a one-byte one
// is, so ab. gives 41 42 but ab/ gives 41 42 2F 80.
TEST(TermKeys, HyphenatedAndSplitWordsGiveTheirParts) {
  Use set0(TermRules::builtIn(0));
  Use split(splitRules());
  // The cases below use these rules through a raw pointer, so the test must end here if the table
  // was not accepted.
  ASSERT_NE(split.rules, nullptr);
  const Bytes email = {0x45, 0x4D, 0x41, 0x49, 0x4C};
  const Bytes ab = {0x41, 0x42};
  // Upper-case ASCII letters are their own keys in set 0.
  auto keyOf = [](const std::string& letters) { return Bytes(letters.begin(), letters.end()); };
  const struct {
    const char* name;
    TermRules* rules;
    std::string word;
    std::vector<Emitted> expected;
  } cases[] = {
      {"hyphen within the first eight key bytes",
       set0.rules,
       "package-name",
       {{keyOf("PACKAGENAME"), 1, 0}, {keyOf("PACKAGE"), 1, 1}, {keyOf("NAME"), 1, 1}}},
      {"hyphen in the second eight key bytes",
       set0.rules,
       "abcdefghijklmno-pq",
       {{keyOf("ABCDEFGHIJKLMNOPQ"), 1, 0}, {keyOf("ABCDEFGHIJKLMNO"), 1, 1}, {keyOf("PQ"), 1, 1}}},
      {"hyphen in the last eight key bytes only",
       set0.rules,
       "abcdefghij-k",
       {{keyOf("ABCDEFGHIJK"), 1, 0}, {keyOf("ABCDEFGHIJ"), 1, 1}, {keyOf("K"), 1, 1}}},
      {"sixteen key bytes without a mark",
       set0.rules,
       "abcdefghijklmnop",
       {{keyOf("ABCDEFGHIJKLMNOP"), 1, 0}}},
      {"hyphenated",
       set0.rules,
       "e-mail",
       {{email, 1, 0}, {{0x45}, 1, 1}, {{0x4D, 0x41, 0x49, 0x4C}, 1, 1}}},
      {"leading hyphen", set0.rules, "-email", {{email, 1, 0}}},
      {"trailing hyphen", set0.rules, "email-", {{email, 1, 0}}},
      {"three pieces and a double hyphen",
       set0.rules,
       "a-b--c",
       {{{0x41, 0x42, 0x43}, 1, 0}, {{0x41}, 1, 1}, {{0x42}, 1, 1}, {{0x43}, 1, 1}}},
      {"hyphens only", set0.rules, "---", {}},
      {"split in the middle",
       split.rules,
       "a.b",
       {{{0x41, 0x2E, 0x42}, 1, 0}, {{0x41}, 1, 1}, {{0x42}, 1, 1}}},
      {"one-byte split at the end", split.rules, "ab.", {{ab, 1, 0}}},
      {"two-byte split at the end", split.rules, "ab/", {{{0x41, 0x42, 0x2F, 0x80}, 1, 0}}},
      {"split at the start", split.rules, ".ab", {{ab, 1, 0}}},
      {"two-byte split at the start", split.rules, "/ab", {{ab, 1, 0}}},
      {"two-byte split in the middle",
       split.rules,
       "a/b",
       {{{0x41, 0x2F, 0x80, 0x42}, 1, 0}, {{0x41}, 1, 1}, {{0x42}, 1, 1}}},
      {"number", set0.rules, "12", {{{0xC2, 0x34}, 1, 0}}},
      {"date", set0.rules, "25/12/1999", {{{0xC4, 0x3B, 0xBB, 0x34, 0x47}, 1, 0}}},
      {"no key", set0.rules, "!!", {}},
      {"empty", set0.rules, "", {}},
  };
  for (const auto& c : cases) {
    int number = 0;
    EXPECT_EQ(emit(c.rules, c.word, 0, &number), c.expected) << c.name;
    // A word without any key uses up no term number.
    EXPECT_EQ(number, c.expected.empty() ? 0 : 1) << c.name;
  }
}

TEST(TermKeys, WordsOfEightBitTextLongWordsAndStops) {
  Use ansi(TermRules::builtIn(3));
  // Starts at 4 to show that numbering goes on from the caller's count: the word becomes term 5.
  int number = 4;
  EXPECT_EQ(emit(ansi.rules, "caf\xE9", 3, &number),
            (std::vector<Emitted>{{{0x43, 0x41, 0x46, 0x45}, 5, 0}}));

  Use set0(TermRules::builtIn(0));
  // Long words are cut at 64 bytes, also beyond what a word's copies keep
  // on the stack (128 characters, 256 key bytes).
  for (size_t letters : {70u, 300u}) {
    number = 0;
    const std::vector<Emitted> keys =
        emit(set0.rules, std::string(letters, 'a') + "-b", 0, &number);
    // Must be an ASSERT, since the next lines index three keys.
    ASSERT_EQ(keys.size(), 3u) << letters;
    // The whole term is cut within its first piece, so both keys are the same 64 bytes. The piece
    // after the hyphen lies beyond the cut and still gets its own key.
    EXPECT_EQ(keys[0].key, Bytes(64, 0x41)) << letters;
    EXPECT_EQ(keys[1].key, Bytes(64, 0x41)) << letters;
    EXPECT_EQ(keys[2].key, Bytes{0x42}) << letters;
  }

  number = 0;
  int result = 0;
  // e-mail has three keys. The callback answers 7 at index 1, so the third is never sent, and the
  // 7 comes back as the result.
  EXPECT_EQ(emit(set0.rules, "e-mail", 0, &number, 1, &result).size(), 2u);
  EXPECT_EQ(result, 7);
}

// The counterpart of emit for decoded characters; it skips the reading of bytes by kind, which
// makes it the yardstick for the byte path.
std::vector<Emitted> emitCharacters(TermRules* rules, const std::u32string& word, int* number) {
  Collector collector;
  const int r =
      rules->emitCharacterKeys(&Collector::take, &collector, word.data(), word.size(), 42, number);
  EXPECT_EQ(r, 0);
  return collector.keys;
}

// A word of ASCII bytes has its keys made from the bytes; they must be
// the keys of its characters as the kind reads them, for every byte below
// 0x80 alone and between letters, under rules with hyphens, split
// characters, secondary bytes and without numbers.
TEST(TermKeys, AsciiWordsGiveTheKeysOfTheirCharacters) {
  Use set0(TermRules::builtIn(0));
  Use set1(TermRules::builtIn(1));
  Use set2(TermRules::builtIn(2));
  Use ansi(TermRules::builtIn(3));
  Use set4(TermRules::builtIn(4));
  Use split(splitRules());
  // Maps only B and b, with a secondary byte from the entry 66-1, and turns numbers off.
  const Bytes noNumbersText = {0xFF, 0xFF, 'N', 'O', 'N', 'U', 'M', 'B', 'E', 'R', 'S',
                               '\n', '6',  '6', '-', '1', ':', ' ', 'B', ' ', 'b', '\n'};
  Use noNumbers(TermRules::fromTable(noNumbersText.data(), noNumbersText.size()));
  ASSERT_NE(split.rules, nullptr);
  ASSERT_NE(noNumbers.rules, nullptr);
  std::vector<std::string> words = {"Miller",
                                    "e-mail",
                                    "libc6",
                                    "2.34",
                                    "-12",
                                    "$12",
                                    "a*b?",
                                    "x--y",
                                    "0ad-data",
                                    "it's",
                                    "a.b",
                                    "ab/",
                                    "/ab",
                                    "B-b",
                                    "12/1999",
                                    "+1e5",
                                    "",
                                    "---",
                                    "1,000",
                                    "v1.2-3",
                                    "a.",
                                    "C++",
                                    "Bb" + std::string(40, 'b'),
                                    std::string(64, 'q')};
  for (int c = 1; c < 0x80; ++c) {
    if (c >= 2 && c <= 7) continue;  // separators never lie inside a word
    words.push_back(std::string(1, char(c)));
    words.push_back("a" + std::string(1, char(c)) + "b");
    // A digit after the character tries it as the start of a number, as in -9 or $9.
    words.push_back(std::string(1, char(c)) + "9");
  }
  for (TermRules* rules :
       {set0.rules, set1.rules, set2.rules, ansi.rules, set4.rules, split.rules, noNumbers.rules}) {
    for (int kind : {0, 1, 2, 3, 4}) {
      const char16_t* table = BuiltInCodePageTable(kind);
      for (const std::string& word : words) {
        std::u32string characters;
        // Kind 0 takes the byte itself as the character, so the table is not read for it.
        for (unsigned char b : word) characters.push_back(kind == 0 ? b : table[b]);
        int byBytes = 0;
        int byCharacters = 0;
        EXPECT_EQ(emit(rules, word, kind, &byBytes),
                  emitCharacters(rules, characters, &byCharacters))
            << "'" << word << "' kind " << kind;
        // Equal keys are not enough: both paths must also move the count alike, or later terms of
        // a record would be numbered differently.
        EXPECT_EQ(byBytes, byCharacters) << word;
      }
    }
  }
}

// The key bytes kept for each ASCII character follow a code set after
// they were made.
TEST(TermKeys, AsciiWordsFollowACodeSetAfterTheirFirstKeys) {
  Use split(splitRules());
  ASSERT_NE(split.rules, nullptr);
  int number = 0;
  // This call has to come before the change below, so that key bytes kept from it would show up if
  // they were still used.
  EXPECT_EQ(emit(split.rules, "ab", 3, &number), (std::vector<Emitted>{{{0x41, 0x42}, 1, 0}}));
  // The code 4385 holds the primary 43 and the secondary 85, so the key of b grows from one byte
  // to two.
  split.rules->setMapCode(U'b', 0x4385);
  number = 0;
  EXPECT_EQ(emit(split.rules, "ab", 3, &number),
            (std::vector<Emitted>{{{0x41, 0x43, 0x85}, 1, 0}}));
  // A deleted character adds nothing to the key, and only the 41 of the a is left.
  split.rules->setMapCode(U'b', kCodeDeleted);
  number = 0;
  EXPECT_EQ(emit(split.rules, "ab", 0, &number), (std::vector<Emitted>{{{0x41}, 1, 0}}));
}

// Words of plain letters, digits and signs are read the same in UTF-8, in
// each code page and behind a UTF-8 mark (which takes the general
// conversion), and their keys are cut at 64 bytes without splitting a
// character's primary from its secondary.
TEST(TermKeys, PlainWordsGiveTheSameKeysInEveryKind) {
  Use set0(TermRules::builtIn(0));
  Use ansi(TermRules::builtIn(3));
  const std::string words[] = {"Miller",
                               "e-mail",
                               "libc6",
                               "2.34",
                               "-12",
                               "a*b?",
                               "x--y",
                               "(>=",
                               "0ad-data",
                               std::string(70, 'k'),
                               std::string(130, 'z')};
  for (TermRules* rules : {set0.rules, ansi.rules}) {
    for (const std::string& word : words) {
      int number = 0;
      // The UTF-8 keys are the reference for the other kinds below.
      const std::vector<Emitted> utf8 = emit(rules, word, 0, &number);
      for (int kind : {1, 2, 3, 4}) {
        number = 0;
        EXPECT_EQ(emit(rules, word, kind, &number), utf8) << word << " kind " << kind;
      }
      number = 0;
      // The mark itself must leave no trace in the keys, and it overrides the kind: the call
      // passes 3, yet the bytes are UTF-8.
      EXPECT_EQ(emit(rules, "\xEF\xBB\xBF" + word, 3, &number), utf8) << word;
    }
  }
  int number = 0;
  EXPECT_EQ(emit(set0.rules, "Miller", 0, &number),
            (std::vector<Emitted>{{{0x4D, 0x49, 0x4C, 0x4C, 0x45, 0x52}, 1, 0}}));
  // 'b' has a secondary byte here: a key is cut at 64 bytes without
  // parting a character's primary from its secondary.
  const Bytes rulesText = {0xFF, 0xFF, 'H', 'Y', 'P', 'H', 'E', 'N', ' ',  '-',
                           '\n', '6',  '5', ':', ' ', 'A', ' ', 'a', '\n', '6',
                           '6',  '-',  '1', ':', ' ', 'B', ' ', 'b', '\n'};
  Use secondary(TermRules::fromTable(rulesText.data(), rulesText.size()));
  ASSERT_NE(secondary.rules, nullptr);
  // 62 letters plus the two bytes of b make exactly 64, the longest key that keeps the b. With 63
  // letters the pair would need 65 bytes, so b is dropped whole and 63 remain.
  Bytes fits(62, 0x41);
  fits.insert(fits.end(), {0x42, 0x80});
  const struct {
    std::string word;
    Bytes key;
  } cuts[] = {{std::string(62, 'a') + "b", fits},
              {std::string(63, 'a') + "b", Bytes(63, 0x41)},
              {std::string(64, 'a') + "b", Bytes(64, 0x41)}};
  for (const auto& c : cuts) {
    number = 0;
    EXPECT_EQ(emit(secondary.rules, c.word, 0, &number), (std::vector<Emitted>{{c.key, 1, 0}}))
        << c.word.size();
  }
  // The same behind a hyphen: the whole term is cut the same way, and the
  // pieces keep their own bytes.
  for (const auto& c : cuts) {
    // Puts a hyphen before the final b: 62 letters and b become 62 letters, '-' and b.
    const std::string word = c.word.substr(0, c.word.size() - 1) + "-b";
    // The first piece holds the letters alone, 62, 63 or 64 of them.
    const Bytes letters(std::min<size_t>(c.word.size() - 1, 64), 0x41);
    number = 0;
    // The last piece is 42 80 in each case, even where the whole term had no room left for the b.
    EXPECT_EQ(emit(secondary.rules, word, 0, &number),
              (std::vector<Emitted>{{c.key, 1, 0}, {letters, 1, 1}, {{0x42, 0x80}, 1, 1}}))
        << word.size();
  }
}

}  // namespace
}  // namespace norvane
