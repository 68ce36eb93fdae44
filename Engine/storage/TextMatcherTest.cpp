/*
 * Checks the matcher on texts held in memory, through whole-text matching, word matching and plain
 * character reading. A table of cases runs through one helper that starts a new matcher each time,
 * so no case sees text buffered by another.
 */
#include "Engine/storage/TextMatcher.h"

#include <gtest/gtest.h>

#include <string>

#include "Engine/storage/shared/CodePageTables.h"
#include "Engine/storage/shared/TextNormalisation.h"

namespace norvane {
namespace {

// The text is folded to upper case but patterns are passed as they are, so the cases write their
// patterns in capitals.
constexpr unsigned kFolded = kNormaliseUpperCase | kNormaliseDecompose | kNormaliseDropPunctuation;

bool Matches(const std::string& utf8Text, const std::u16string& pattern, bool whole) {
  TextMatcher matcher;
  matcher.start(reinterpret_cast<const uint8_t*>(utf8Text.data()),
                static_cast<uint32_t>(utf8Text.size()), kCodePageKindUtf8, kFolded);
  bool matched = false;
  const Status st = whole ? matcher.matchWhole(pattern.data(), pattern.size(), &matched)
                          : matcher.matchWords(pattern.data(), pattern.size(), &matched);
  EXPECT_EQ(st, kStatusOk);
  return matched;
}

TEST(TextMatcher, WildcardsTakeSurrogatePairsAndTextCrossesPieces) {
  const std::u16string one(1, kPatternAnyOne);
  const std::u16string run(1, kPatternAnyRun);
  // A letter of four UTF-8 bytes (a surrogate pair) across the first
  // 200-byte piece.
  const std::string longText = std::string(198, 'x') + "\xF0\x90\x90\x80" + " END";
  // In longText the four-byte letter takes bytes 198 to 201, so the first 200-byte piece ends
  // after two of them. In the case with two single wildcards, the first takes the pair and the
  // second takes B, which leaves the pattern's own B without text.
  struct Case {
    const char* name;
    std::string text;
    std::u16string pattern;
    bool whole;
    bool expected;
  } cases[] = {
      {"one character takes a pair",
       "a\xF0\x90\x90\x80"
       "b",
       u"A" + one + u"B", true, true},
      {"a run takes a pair",
       "a\xF0\x90\x90\x80"
       "b",
       u"A" + run + u"B", true, true},
      {"the pair is one character",
       "a\xF0\x90\x90\x80"
       "b",
       u"A" + one + one + u"B", true, false},
      {"a match after the first piece", longText, u"END", false, true},
      {"the whole text across pieces", longText, run + u"\U00010400 END", true, true},
      {"leading spaces give none", "\x02\x02red", u"RED", true, true},
      {"a word start after a line break",
       "red\x04\x05"
       "car",
       u"CAR", false, true},
      {"consecutive runs count as one", "red", u"R" + run + run + u"D", true, true},
      {"a run only matches an empty text", "", run, true, true},
      {"nothing else matches an empty text", "", u"A", false, false},
  };
  for (const Case& c : cases) EXPECT_EQ(Matches(c.text, c.pattern, c.whole), c.expected) << c.name;
}

// Leading separators vanish, but the row after the last letter still gives one space, hence the
// four characters of "a b ". Options 0 leave the letters in lower case.
TEST(TextMatcher, NextCharGivesOneSpaceForARunOfSeparators) {
  // The literal is split because a hex escape takes every hex digit after it: "\x06b" would be one
  // character.
  const std::string text =
      "\x02"
      "a\x02\x03\x06"
      "b \x07";
  TextMatcher matcher;
  matcher.start(reinterpret_cast<const uint8_t*>(text.data()), static_cast<uint32_t>(text.size()),
                kCodePageKindAnsi, 0);
  std::u16string out;
  for (char16_t c; (c = matcher.nextChar()) != 0;) out.push_back(c);
  EXPECT_EQ(out, u"a b ");
}

}  // namespace
}  // namespace norvane
