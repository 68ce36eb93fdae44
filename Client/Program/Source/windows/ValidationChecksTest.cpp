/*
 * Table-driven tests of the two text changes. In each row the options, the input and the result
 * stand side by side, and one loop runs the function over all rows. The case rows are written with
 * visible marks for separators; cellsOf turns these into the control values before the call, and
 * written turns them back for the comparison. The date rows also check that a refused term leaves
 * the output string alone.
 */
#include "Client/Program/Source/windows/ValidationChecks.h"

#include <gtest/gtest.h>

#include <string>

namespace norvane::windows {
namespace {

// '|' stands for an indexed word's separator (2), '_' for another's (3).
std::u32string cellsOf(std::u32string_view text) {
  std::u32string out(text);
  for (char32_t& c : out) {
    if (c == U'|') c = 2;
    if (c == U'_') c = 3;
  }
  return out;
}

// Reverse of cellsOf, so that a failing comparison prints marks instead of control characters.
std::u32string written(std::u32string text) {
  for (char32_t& c : text) {
    if (c == 2) c = U'|';
    if (c == 3) c = U'_';
  }
  return text;
}

// 0x0C joins both scopes (0x04 and 0x08) without a mode bit, which leaves sentence mode.
// "one!|two" keeps its second word because only '.' ends a sentence, while "end.||(next" shows
// that neither an empty word nor a bracket uses up the sentence start.
TEST(ChangeTextCase, EachModeOverTheWordsItsScopeNames) {
  const struct {
    std::uint16_t options;
    std::u32string_view text;
    std::u32string_view expected;
  } cases[] = {
      // Sentence mode over every word.
      {0x0C, U"end.|next", U"End.|Next"},
      {0x0C, U"e.g.|this", U"E.g.|This"},
      {0x0C, U"one!|two", U"One!|two"},
      {0x0C, U"end.||(next", U"End.||(Next"},
      // Without a scope only the text before the first separator.
      {0x00, U"end.|next", U"End.|next"},
      {0x00, U"end._next", U"End._next"},
      // Indexed words only, or the others only.
      {0x04, U"end._next.|more", U"End._next.|More"},
      {0x08, U"end._next.|more", U"End._Next.|more"},
      {0x8C, U"jean-luc|de_la", U"Jean-Luc|De_La"},
      {0x20, U"stra\u00DFe|x", U"STRA\u00DFE|x"},  // simple mapping keeps ß
      {0x4C, U"ÀB|CD", U"àb|cd"},
      {0x8C, U"\u01C6ungla", U"\u01C5ungla"},  // title case, not upper case
      {0x0C, U"12|apples", U"12|apples"},
  };
  for (const auto& c : cases) {
    std::u32string text = cellsOf(c.text);
    const bool changed = ChangeTextCase(&text, c.options);
    const std::u32string expected = cellsOf(c.expected);
    EXPECT_EQ(written(text), written(expected)) << std::hex << c.options;
    // A row whose two texts are equal thus expects false.
    EXPECT_EQ(changed, c.text != c.expected);
  }
}

// The century opens a span of a hundred years: with 1950, 49 becomes 2049 and 50 becomes 1950.
TEST(ReformatDateTerm, FormYearAndDayMonthAsTheOptionsSet) {
  const struct {
    std::uint16_t options;
    int century;
    std::u16string_view term;
    std::u16string_view expected;  // empty: unchanged
  } cases[] = {
      {0x42, 1950, u"1/2/49", u"1/2/2049"},
      {0x42, 1950, u"1/2/50", u"1/2/1950"},
      {0x42, 0, u"1/2/99", u"1/2/2099"},
      {0x42, 0, u"1/2/05", u"1/2/2005"},
      {0x42, 1950, u"1/2/999", u"1/2/0999"},
      {0x42, 1950, u"1/2/1849", u""},
      {0x02, 0, u"1/2/2049", u"1/2/49"},
      {0x02, 0, u"1/2/2005", u"1/2/05"},
      {0x84, 0, u"1/2/49", u"01/02/49"},
      {0x04, 0, u"01/02/49", u"1/2/49"},
      {0x01, 0, u"3/4/2020", u""},
      {0x21, 0, u"3/4/2020", u"4-3-2020"},
      {0x09, 0, u"3/4/2020", u"2020.4.3"},
      {0x01, 0, u"2020.4.3", u"3/4/2020"},
      {0x21, 0, u"4/2020", u"4-2020"},
      {0x09, 0, u"4/2020", u""},  // month and year keep their form
      {0xC7, 0, u"12-31-99", u"31/12/2099"},
      {0x42, 0, u"apples", u""},
      {0x42, 0, u"31/2/20", u""},  // no date
  };
  for (const auto& c : cases) {
    // A marker that shows whether a refused term wrote to out.
    std::u16string out = u"untouched";
    const bool changed = ReformatDateTerm(c.term, c.options, c.century, &out);
    const std::u16string term(c.term);
    if (c.expected.empty()) {
      EXPECT_FALSE(changed) << std::string(term.begin(), term.end());
      EXPECT_EQ(out, u"untouched");
    } else {
      EXPECT_TRUE(changed) << std::string(term.begin(), term.end());
      EXPECT_EQ(out, c.expected) << std::string(term.begin(), term.end());
    }
  }
}

}  // namespace
}  // namespace norvane::windows
