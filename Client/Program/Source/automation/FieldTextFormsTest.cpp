/*
 * Checks the conversion of field text in both directions: units written out as text in each form,
 * and text parsed into cells by index mode. Table rows pass through small helpers that spell
 * separator codes as visible signs, so that parity and attributes can be read straight from the
 * expected string. Later tests join the two directions by parsing a text and writing the resulting
 * units again, and compare the bytes that references become in the two database encodings. Refused
 * texts are checked along with the cells they must leave alone.
 */
#include "Client/Program/Source/automation/FieldTextForms.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Client/Program/Source/services/text/AnsiText.h"
#include "Platform/core/Utf16Text.h"

namespace norvane::automation {
namespace {

// Field text written with stand-ins for the separator codes: ' ' 3 and
// '^' 2 (space), '~' 5 and '=' 4 (line break), '|' 7 and '`' 6 (tab).
constexpr std::u16string_view kSeparatorSigns = u"  ^ =~`|";

// A sign's position in kSeparatorSigns is its code, so "one^two" becomes "one", U+0002, "two".
// Other characters pass unchanged, which means that a row cannot hold a literal caret, equals
// sign, tilde, bar or backquote.
std::u16string Units(std::u16string_view signs) {
  std::u16string units;
  for (const char16_t c : signs) {
    // The space also fills positions 0 and 1 of the table, where find would stop first and give 0,
    // so its code 3 is set by hand.
    const std::size_t code = c == u' ' ? 3 : kSeparatorSigns.find(c);
    units.push_back(code != std::u16string_view::npos && code >= 2 ? char16_t(code) : c);
  }
  return units;
}

// Cells shown the same way; "{n}" before a character whose attribute n
// differs from the character before it (1 at the start), and after a
// separator whose attribute is not 1.
std::string Shown(const std::vector<TextCell>& cells) {
  std::string shown;
  std::uint8_t previous = 1;
  for (const TextCell cell : cells) {
    const std::uint8_t c = CellChar(cell);
    const std::uint8_t attribute = CellAttribute(cell);
    if (IsSeparatorChar(c)) {
      shown.push_back(static_cast<char>(kSeparatorSigns[c]));
      if (attribute != 1) shown += "{" + std::to_string(attribute) + "}";
      // A separator leaves previous alone, so the word after it still shows its own change of
      // attribute: an indexed "two" after an unindexed "one" gives "one^{2}{2}two".
      continue;
    }
    if (attribute != previous) shown += "{" + std::to_string(attribute) + "}";
    previous = attribute;
    shown.push_back(static_cast<char>(c));
  }
  return shown;
}

std::u16string Written(std::int32_t form, std::u16string_view units, bool firstMarked) {
  std::u16string out;
  AppendFieldText(form, units, firstMarked, &out);
  return out;
}

// What a put of the text and a get in the same form give, in an 8-bit
// database.
std::u16string RoundTrip(std::int32_t form, std::int32_t mode, std::u16string_view text) {
  std::vector<TextCell> cells;
  if (!ParseFieldText(form, mode, Utf16ToAnsiText(text), false, &cells)) return u"(refused)";
  std::u16string units;
  for (const TextCell cell : cells) {
    const auto c = static_cast<char>(CellChar(cell));
    // One cell is one whole character only because the bytes are Windows-1252; in UTF-8 this step
    // would split "é" into two characters.
    units += AnsiToUtf16Text(std::string_view(&c, 1));
  }
  // The first word has no separator before it to carry its mark, so the mark comes from the first
  // cell, where 2 in the low two bits of the attribute means indexed. An empty field has no such
  // cell and counts as unmarked.
  return Written(form, units, !cells.empty() && (CellAttribute(cells[0]) & 3) == 2);
}

// In the index form every asterisk of a word's leading run doubles, not just the first: the
// unmarked word "**" must become "****", because "***" would read back as an indexed "*". In the
// XML index form the space between two indexed words stays inside their element, while spaces
// after the last indexed word fall outside it. An empty field gives no element even when its first
// word is said to be marked.
TEST(FieldTextForms, EachFormWritesSeparatorsMarksAndEscapes) {
  const struct {
    const char* row;
    std::int32_t form;
    std::u16string_view signs;
    bool firstMarked;
    std::u16string_view expected;
  } rows[] = {
      {"plain: separators, no marks", qvxTextNormal, u"one^two~three|four", true,
       u"one two\nthree\tfour"},
      {"index: a marked word gets a star", qvxTextIndex, u"one^two three", false,
       u"one *two three"},
      {"index: the first word by its attribute", qvxTextIndex, u"one two", true, u"*one two"},
      {"index: an unmarked leading star doubles", qvxTextIndex, u"*x", false, u"**x"},
      {"index: a marked leading star doubles after the mark", qvxTextIndex, u"*x", true, u"***x"},
      {"index: stars inside a word stay single", qvxTextIndex, u"a*b **", false, u"a*b ****"},
      {"xml: escapes, CR LF, references above 127", qvxTextXML, u"a<b>&c\"~é^€", true,
       u"a&lt;b&gt;&amp;c\"\r\n&#233; &#8364;"},
      {"xml: a pair of surrogates is one reference", qvxTextXML, u"\U0001F600", false,
       u"&#128512;"},
      {"xml index: one run between plain words", qvxTextXMLIndex, u"one^two three", false,
       u"one <x>two</x> three"},
      {"xml index: consecutive marked words share an element", qvxTextXMLIndex,
       u"one^two^three four", false, u"one <x>two three</x> four"},
      {"xml index: an element closes before trailing separators", qvxTextXMLIndex, u"one^two  ",
       false, u"one <x>two</x>  "},
      {"xml index: the first word marked", qvxTextXMLIndex, u"one two", true, u"<x>one</x> two"},
      {"empty field", qvxTextXMLIndex, u"", true, u""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.row);
    EXPECT_EQ(Utf16ToUtf8(Written(row.form, Units(row.signs), row.firstMarked)),
              Utf16ToUtf8(row.expected));
  }
}

// CR LF and LF CR each make one break, while CR CR makes two. In the plain form the mode alone
// sets parity and attributes; in the index forms the marks can override its default, so in mode 2
// the unstarred "one" of "one  *two" still gets attribute 1. A mark also reaches back: both spaces
// before "*two" become even, as does the space in front of an <x>.
TEST(FieldTextForms, ParsersGiveSeparatorsAndAttributesByIndexMode) {
  // A reference is decoded once, so "&#38;" gives a plain "&" that starts no new reference, yet
  // "&#32;" and "&#13;&#10;" become separators just like typed blanks and breaks.
  const struct {
    const char* row;
    std::int32_t form;
    std::int32_t mode;
    const char* text;
    const char* cells;
  } rows[] = {
      {"plain, mode 1: odd separators, attribute 1", qvxTextNormal, 1, "a b\tc\r\nd\n\re",
       "a b|c~d~e"},
      {"plain, mode 2: even separators, attribute 2", qvxTextNormal, 2, "a b\rc", "{2}a^{2}b={2}c"},
      {"plain: two CRs are two breaks", qvxTextNormal, 1, "a\r\rb", "a~~b"},
      {"index: two stars are one, unmarked", qvxTextIndex, 1, "**x", "*x"},
      {"index: three stars are one, marked", qvxTextIndex, 1, "***x", "{2}*x"},
      {"index: a marked word makes its separators even", qvxTextIndex, 2, "one  *two",
       "one^{2}^{2}{2}two"},
      {"index: mode 0 cannot mark", qvxTextIndex, 0, "one *two", "one^two"},
      {"index: mode 3 indexes every cell", qvxTextIndex, 3, "one two", "one {2}{2}two"},
      {"xml: references", qvxTextXML, 1, "&lt;&gt;&amp;&apos;&quot;&#65;&#x42;&#38;&#60;",
       "<>&'\"AB&<"},
      {"xml: spaces and breaks by reference", qvxTextXML, 1, "a&#32;b&#13;&#10;c", "a b~c"},
      {"xml: a reference above 255 in Windows-1252", qvxTextXML, 1, "&#8364;", "\x80"},
      {"xml index: a run marks its words and the separator before it", qvxTextXMLIndex, 1,
       "one <x>two three</x> four", "one^{2}{2}two^{2}three {1}four"},
      {"xml index: a tag with blanks; an empty element is nothing", qvxTextXMLIndex, 1,
       "a< x >b</ x><x/>c", "a{2}b{1}c"},
      {"xml index: nested elements, only the outer counts", qvxTextXMLIndex, 2,
       "<x>a <x>b</x> c</x> d", "{2}a^{2}b^{2}c {1}d"},
      {"xml index: mode 0 does not mark", qvxTextXMLIndex, 0, "a <x>b</x>", "a b"},
      {"xml index: mode 3 stays marked after the run", qvxTextXMLIndex, 3, "<x>a</x> b",
       "{2}a^{2}b"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.row);
    std::vector<TextCell> cells;
    ASSERT_TRUE(ParseFieldText(row.form, row.mode, row.text, false, &cells));
    EXPECT_EQ(Shown(cells), row.cells);
  }
}

// The numeric rows sit at the edges: 2 is itself a separator code, D800 is half of a surrogate
// pair, and 110000 is one past the last code point, 10FFFF.
TEST(FieldTextForms, ParsersRefuseWhatTheirFormCannotHold) {
  const struct {
    const char* row;
    std::int32_t form;
    const char* text;
  } rows[] = {
      {"xml: a less-than sign", qvxTextXML, "a<b"},
      {"xml: an unknown entity", qvxTextXML, "&nbsp;"},
      {"xml: a reference without its end", qvxTextXML, "&amp"},
      {"xml: an empty number", qvxTextXML, "&#;"},
      {"xml: a control character by reference", qvxTextXML, "&#2;"},
      {"xml: a surrogate by reference", qvxTextXML, "&#xD800;"},
      {"xml: past the last code point", qvxTextXML, "&#x110000;"},
      {"xml index: an element never closed", qvxTextXMLIndex, "one <x>two"},
      {"xml index: a close without an open", qvxTextXMLIndex, "one</x>"},
      {"xml index: another tag", qvxTextXMLIndex, "<b>one</b>"},
      {"xml index: a tag without its end", qvxTextXMLIndex, "one <x"},
      {"no such form", 4, "one"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.row);
    // One cell is put in beforehand. Rows such as "one <x>two" fail only at their end, after good
    // text, so a parser that filled the caller's vector as it went would change the size.
    std::vector<TextCell> cells{MakeCell('k', 1)};
    EXPECT_FALSE(ParseFieldText(row.form, 2, row.text, false, &cells));
    EXPECT_EQ(cells.size(), 1u) << "a refused text leaves the cells as they were";
  }
}

// Mode 2 would index unmarked words in the plain forms, so the index rows also show that a word
// put without a mark comes back without one. The last row differs from what was put because the
// writer gives "é" as a decimal reference.
TEST(FieldTextForms, TextsReadBackAsTheyWerePut) {
  const struct {
    std::int32_t form;
    std::u16string_view put;
    std::u16string_view got;
  } rows[] = {
      {qvxTextIndex, u"**x", u"**x"},
      {qvxTextIndex, u"***x", u"***x"},
      {qvxTextIndex, u"plain *marked **star ****", u"plain *marked **star ****"},
      {qvxTextXMLIndex, u"one <x>two</x> three", u"one <x>two</x> three"},
      {qvxTextXMLIndex, u"<x>one</x> two\r\nthree", u"<x>one</x> two\r\nthree"},
      {qvxTextXML, u"a &amp; é &lt;", u"a &amp; &#233; &lt;"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(Utf16ToUtf8(row.put));
    EXPECT_EQ(Utf16ToUtf8(RoundTrip(row.form, 2, row.put)), Utf16ToUtf8(row.got));
  }
  // A field ending in a marked word reads back with its element closed.
  EXPECT_EQ(Utf16ToUtf8(RoundTrip(qvxTextIndex, 2, u"one *two")), "one *two");
  // Parsed in one form and written in another: the cells hold no trace of the form they came from.
  // The text is ASCII, so each cell's byte can serve directly as a UTF-16 unit, and firstMarked is
  // false because "one" has no asterisk.
  std::vector<TextCell> cells;
  ASSERT_TRUE(ParseFieldText(qvxTextIndex, 2, "one *two", false, &cells));
  std::u16string units;
  for (const TextCell cell : cells) units.push_back(CellChar(cell));
  EXPECT_EQ(Utf16ToUtf8(Written(qvxTextXMLIndex, units, false)), "one <x>two</x>");
}

// A cell holds one byte, so in UTF-8 the two references fill five cells, two for "é" and three for
// the euro sign.
TEST(FieldTextForms, ReferencesAboveAsciiBecomeTheDatabasesOwnBytes) {
  std::vector<TextCell> cells;
  ASSERT_TRUE(ParseFieldText(qvxTextXML, 1, "&#233;&#8364;", true, &cells));
  std::string bytes;
  for (const TextCell cell : cells) bytes.push_back(static_cast<char>(CellChar(cell)));
  EXPECT_EQ(bytes, "\xC3\xA9\xE2\x82\xAC") << "UTF-8 in a Unicode database";
  // The vector still holds the five cells of the first parse; a size of 1 afterwards shows that a
  // successful parse replaces the contents and does not append.
  ASSERT_TRUE(ParseFieldText(qvxTextXML, 1, "&#233;", false, &cells));
  ASSERT_EQ(cells.size(), 1u);
  EXPECT_EQ(CellChar(cells[0]), 0xE9) << "the byte itself in Windows-1252";
}

}  // namespace
}  // namespace norvane::automation
