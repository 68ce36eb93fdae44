/*
 * Checks the UTF-8 decoders against tables of byte runs and one mixed run of cells. The
 * single-character cases go through both the byte and the cell decoder, which must agree. The two
 * converters to UTF-16 are checked for text, for the attribute each unit ends up with, and for
 * their counts: units after a skip in one, bytes consumed in the other. The same ill-formed input
 * is expected to give U+FFFD from the first group and nothing from Utf8ToWideKeepAttributes.
 */
#include "Client/Program/Source/services/text/Utf8Decoding.h"

#include "Client/Program/Source/services/text/AttributedText.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace norvane {
namespace {

using Bytes = std::vector<std::uint8_t>;

// consumed counts skipped stray bytes too, and is the same number for bytes and for cells, since
// each byte becomes one cell.
struct CharCase {
  const char* name;
  Bytes bytes;
  int consumed;
  char32_t codePoint;
};

TEST(Utf8Decoding, OneSequenceAtATimeSkippingStrayContinuationBytes) {
  const std::vector<CharCase> cases = {
      {"ascii", {0x41, 0x42}, 1, 0x41},
      {"stray continuation bytes are skipped", {0x80, 0x80, 0x41}, 3, 0x41},
      {"two bytes", {0xC3, 0xA9, 0x41}, 2, 0xE9},
      {"three bytes", {0xE2, 0x82, 0xAC}, 3, 0x20AC},
      {"four bytes", {0xF0, 0x9F, 0x98, 0x80}, 4, 0x1F600},
      {"cut short consumes to the end", {0xE2, 0x82}, 2, 0},
      {"a bad continuation consumes to the end", {0xE2, 0x41, 0x42, 0x43}, 4, 0},
      {"only continuation bytes", {0x80, 0xBF}, 2, 0},
      {"an overlong form cannot pose as a character", {0xC0, 0x82}, 2, 0xFFFD},
      {"a surrogate value", {0xED, 0xA0, 0x80}, 3, 0xFFFD},
      {"beyond U+10FFFF", {0xF4, 0x90, 0x80, 0x80}, 4, 0xFFFD},
  };
  for (const CharCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A start value that no case expects, so a decoder that left the code point unwritten would
    // fail even where 0 is the right answer.
    char32_t cp = 77;
    EXPECT_EQ(DecodeUtf8Char(&cp, c.bytes.data(), c.bytes.data() + c.bytes.size()), c.consumed);
    EXPECT_EQ(cp, c.codePoint);
    // The cell form reads the low bytes alike whatever the attributes are.
    std::vector<std::uint16_t> cells;
    for (std::uint8_t b : c.bytes) cells.push_back(MakeCell(b, 0x5A));
    cp = 77;
    EXPECT_EQ(DecodeUtf8Unit(&cp, cells.data(), cells.data() + cells.size()), c.consumed);
    EXPECT_EQ(cp, c.codePoint);
  }
}

// Pairs byte i with attribute i, so attributes needs at least as many entries as bytes.
std::vector<std::uint16_t> decodedCellsOf(const Bytes& bytes, const Bytes& attributes) {
  std::vector<std::uint16_t> cells;
  for (size_t i = 0; i < bytes.size(); ++i) cells.push_back(MakeCell(bytes[i], attributes[i]));
  return cells;
}

TEST(Utf8Decoding, UnitsToWideCarriesEachSequencesAttributeAndSkipsAndLimits) {
  // "a" (1), U+00E9 (2), stray 80 (3) before "b" (4), U+1F600 (5).
  const auto cells = decodedCellsOf({0x61, 0xC3, 0xA9, 0x80, 0x62, 0xF0, 0x9F, 0x98, 0x80},
                                    {1, 2, 9, 3, 4, 5, 9, 9, 9});
  char16_t wide[8] = {};
  std::uint8_t attributes[8] = {};
  // Starts at a value the call cannot produce, which shows that the count was written.
  std::int32_t produced = -1;
  EXPECT_EQ(Utf8UnitsToWide(cells.data(), 9, wide, attributes, 0, 8, &produced), 0);
  EXPECT_EQ(produced, 5);
  EXPECT_EQ(std::u16string(wide, 5), u"a\u00E9b\U0001F600");
  // The stray 80 carries 3 and the "b" after it 4; the unit gets 3, from the first cell read. Both
  // halves of the pair get 5, and the 9s on later cells of a sequence never appear.
  EXPECT_EQ(Bytes(attributes, attributes + 5), (Bytes{1, 2, 3, 5, 5}));

  // Skipping into the pair leaves its low surrogate, written at the end of the input.
  std::fill(std::begin(wide), std::end(wide), 0);
  // Four of the five units are skipped: "a", U+00E9, "b" and the high surrogate D83D.
  EXPECT_EQ(Utf8UnitsToWide(cells.data(), 9, wide, nullptr, 4, 8, &produced), 0);
  EXPECT_EQ(produced, 1);
  EXPECT_EQ(wide[0], 0xDE00);

  // A limit stops the writing, not the counting; outputs may be null.
  std::fill(std::begin(wide), std::end(wide), 0);
  EXPECT_EQ(Utf8UnitsToWide(cells.data(), 9, wide, nullptr, 1, 2, &produced), 0);
  // Built up to the first zero, so this also shows that no third unit was written; it relies on
  // the buffer having been cleared just before.
  EXPECT_EQ(std::u16string(wide), u"\u00E9b");
  EXPECT_EQ(produced, 4);
  // The skip of 9 is larger than the 5 units made, and the count must then be 0, not -4.
  EXPECT_EQ(Utf8UnitsToWide(cells.data(), 9, nullptr, nullptr, 9, 0, &produced), 0);
  EXPECT_EQ(produced, 0);
}

// textAttributes has one entry for each UTF-16 unit of text, and consumed falls short of the input
// size where decoding stops early.
struct KeepCase {
  const char* name;
  Bytes bytes;
  Bytes attributes;
  std::u16string text;
  Bytes textAttributes;
  std::int32_t consumed;
};

TEST(Utf8Decoding, KeepAttributesCompactsTheAttributeArrayWithTheText) {
  const std::vector<KeepCase> cases = {
      {"an overlong zero is dropped", {0xC0, 0x80, 0x41}, {1, 2, 3}, u"A", {3}, 3},
      {"a cut sequence stops before itself", {0x41, 0xE2, 0x82}, {1, 2, 3}, u"A", {1}, 1},
      {"a stray continuation byte gives nothing", {0x80, 0x41}, {7, 8}, u"A", {8}, 2},
      {"a pair takes the lead byte's attribute twice",
       {0x41, 0xF0, 0x9F, 0x98, 0x80, 0x42},
       {1, 2, 3, 4, 5, 6},
       u"A\U0001F600B",
       {1, 2, 2, 6},
       6},
      {"a surrogate value is dropped", {0xED, 0xA0, 0x80, 0x43}, {1, 2, 3, 4}, u"C", {4}, 4},
      {"a bad continuation byte stops", {0x41, 0xC3, 0x41}, {1, 2, 3}, u"A", {1}, 1},
  };
  for (const KeepCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A copy, because the call rewrites the array in place.
    Bytes attributes = c.attributes;
    std::vector<char16_t> wide(c.bytes.size() + 1);
    std::int32_t length = static_cast<std::int32_t>(c.bytes.size());
    const std::int32_t units =
        Utf8ToWideKeepAttributes(wide.data(), c.bytes.data(), attributes.data(), &length);
    EXPECT_EQ(std::u16string(wide.data(), static_cast<size_t>(units)), c.text);
    // Only the first units entries are compared; what lies behind them is left over from the
    // input.
    EXPECT_EQ(Bytes(attributes.begin(), attributes.begin() + units), c.textAttributes);
    EXPECT_EQ(length, c.consumed);
    // Without attributes only the text is produced.
    length = static_cast<std::int32_t>(c.bytes.size());
    // length is both input and output, so it had to be set to the full size again before this
    // second call.
    EXPECT_EQ(Utf8ToWideKeepAttributes(wide.data(), c.bytes.data(), nullptr, &length), units);
  }
}

}  // namespace
}  // namespace norvane
