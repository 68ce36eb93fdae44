/*
 * Checks the conversions of attributed text, in which a cell pairs one byte with one attribute,
 * between code pages, UTF-8 and UTF-16. Small helpers build the cells, run a conversion and strip
 * the attributes again, so that the cases can compare plain strings. For single bytes the expected
 * character comes from iconv, an independent source; attribute placement, ill-formed UTF-8 and
 * short output buffers are checked against values written out by hand.
 */
#include "Client/Program/Source/search/AttributedConversion.h"

#include "Engine/storage/shared/ByteBuffer.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <string>
#include <vector>

namespace norvane {
namespace {

using Cells = std::vector<TextCell>;

// One byte converted by glibc's iconv into UTF-32 (little-endian) or
// UTF-8; empty when iconv has no character for the byte.
std::string iconvOfByte(const char* from, const char* to, uint8_t byte) {
  // iconv_open takes the target encoding first and the source second, the reverse of this
  // function's parameters.
  iconv_t converter = iconv_open(to, from);
  EXPECT_NE(converter, iconv_t(-1)) << from;
  if (converter == iconv_t(-1)) return {};
  char in[1] = {char(byte)};
  char out[16];
  char* inAt = in;
  char* outAt = out;
  size_t inLeft = 1;
  size_t outLeft = sizeof out;
  // iconv moves outAt past what it wrote, so the result's length is outAt - out. The converter is
  // closed before the result is judged, so the path for a refused byte closes it too.
  const size_t done = iconv(converter, &inAt, &inLeft, &outAt, &outLeft);
  iconv_close(converter);
  if (done == size_t(-1)) return {};
  return std::string(out, size_t(outAt - out));
}

char32_t iconvCharacter(const char* from, uint8_t byte) {
  const std::string utf32 = iconvOfByte(from, "UTF-32LE", byte);
  // Naming the byte order (LE) keeps iconv from putting a byte order mark in front, so one
  // character is exactly four bytes. The value -1 lies beyond U+10FFFF and cannot be mistaken for
  // a character.
  if (utf32.size() != 4) return char32_t(-1);
  char32_t c = 0;
  // Goes from the highest byte down: for the euro sign the bytes AC 20 00 00 give 0x20AC.
  for (int i = 3; i >= 0; --i) c = (c << 8) | uint8_t(utf32[size_t(i)]);
  return c;
}

Cells cellsOf(const std::string& bytes, uint8_t firstAttribute = 0) {
  Cells cells;
  for (size_t i = 0; i < bytes.size(); ++i) {
    // The attribute counts up with the byte's position, so an output cell shows which input byte
    // its attribute came from: starting at 0x10, the third byte carries 0x12.
    cells.push_back(MakeCell(uint8_t(bytes[i]), uint8_t(firstAttribute + i)));
  }
  return cells;
}

std::string charsOf(const Cells& cells) {
  std::string bytes;
  for (TextCell cell : cells) bytes.push_back(char(CellChar(cell)));
  return bytes;
}

Cells toCodePage(const Cells& utf8) {
  // A call without a destination only measures. The second call must report the same number, or
  // the two passes disagree about the text.
  const size_t room = AttributedUtf8ToCodePage(nullptr, 0, utf8.data(), utf8.size());
  Cells out(room);
  EXPECT_EQ(AttributedUtf8ToCodePage(out.data(), room, utf8.data(), utf8.size()), room);
  return out;
}

Cells toUtf8(const Cells& ansi) {
  const size_t room = AttributedCodePageToUtf8(nullptr, 0, ansi.data(), ansi.size());
  Cells out(room);
  EXPECT_EQ(AttributedCodePageToUtf8(out.data(), room, ansi.data(), ansi.size()), room);
  return out;
}

std::u16string toUtf16(const Cells& cells, int kind) {
  // The count goes in as a number of cells and comes back as a number of UTF-16 units; in UTF-8
  // input the two differ as soon as a character takes several bytes.
  size_t count = cells.size();
  const char16_t* units = nullptr;
  EXPECT_EQ(AttributedTextToUtf16(&units, cells.data(), &count, kind, nullptr), units);
  if (units == nullptr) return {};
  // A zero unit follows the text and is not part of the count.
  EXPECT_EQ(units[count], 0);
  return std::u16string(units, count);
}

// Where the system's byte tables and glibc part on purpose: code page 437
// shows the OEM symbols for 0x10 to 0x1F and reads 0xE1, 0xE6, 0xED and
// 0xEE as β, μ, ∅ and ∈; the five bytes Windows-1252 leaves unassigned
// stand for themselves, which iconv refuses (checked below).
bool keptApart(const char* from, uint8_t byte) {
  if (std::string(from) != "IBM437") return false;
  return (byte >= 0x10 && byte <= 0x1F) || byte == 0xE1 || byte == 0xE6 || byte == 0xED ||
         byte == 0xEE;
}

TEST(AttributedTextToUtf16, AgreesWithIconvForEveryByteOfTheCodePages) {
  const struct {
    const char* iconvName;
    int kind;
  } codePages[] = {{"CP1252", 3}, {"CP1252", 4}, {"IBM437", 1}, {"IBM850", 2}};
  for (const auto& page : codePages) {
    for (int b = 0; b < 256; ++b) {
      const uint8_t byte = uint8_t(b);
      const std::u16string ours = toUtf16(Cells{MakeCell(byte, 0x5A)}, page.kind);
      // Asserted before the kept-apart bytes are skipped, so they too must give exactly one unit;
      // only the comparison with iconv is left out for them.
      ASSERT_EQ(ours.size(), 1u) << page.iconvName << " " << b;
      const char32_t theirs = iconvCharacter(page.iconvName, byte);
      if (keptApart(page.iconvName, byte)) continue;
      if (theirs == char32_t(-1)) {
        // A byte iconv refuses must come out as its own value, for example 0x81 as U+0081.
        EXPECT_EQ(ours[0], char16_t(byte)) << page.iconvName << " " << b;
      } else {
        EXPECT_EQ(char32_t(ours[0]), theirs) << page.iconvName << " " << b;
      }
    }
  }
}

TEST(AttributedCodePageConversions, AgreeWithIconvForEveryWindows1252Byte) {
  for (int b = 0; b < 256; ++b) {
    const uint8_t byte = uint8_t(b);
    const Cells utf8 = toUtf8(Cells{MakeCell(byte, 0x33)});
    std::string theirs = iconvOfByte("CP1252", "UTF-8", byte);
    // For refused bytes from 0x80 up, the UTF-8 form of the same number is built by hand: 0x81
    // becomes C2 81. The lead byte C2 serves U+0080 to U+00BF, which covers the unassigned bytes
    // of this code page.
    if (theirs.empty())
      theirs = b < 0x80 ? std::string(1, char(b)) : std::string{char(0xC2), char(b)};
    EXPECT_EQ(charsOf(utf8), theirs) << b;
    for (TextCell cell : utf8) EXPECT_EQ(CellAttribute(cell), 0x33) << b;
    // And back: the byte comes again, with the lead byte's attribute.
    const Cells back = toCodePage(cellsOf(theirs, 0x70));
    if (b == 0) continue;  // NUL characters are left out of code-page text
    ASSERT_EQ(back.size(), 1u) << b;
    EXPECT_EQ(back[0], MakeCell(byte, 0x70)) << b;
  }
}

TEST(AttributedUtf8ToCodePage, KeepsEachAttributeBesideItsBytes) {
  // "a", "é" (2 bytes), "€" (3 bytes), "ﬁ" (best fit "fi"), "😀" (no form).
  const Cells in = cellsOf("a\xC3\xA9\xE2\x82\xAC\xEF\xAC\x81\xF0\x9F\x98\x80", 0x10);
  const Cells expected = {MakeCell('a', 0x10), MakeCell(0xE9, 0x11), MakeCell(0x80, 0x13),
                          MakeCell('f', 0x16), MakeCell('i', 0x16),  MakeCell('?', 0x19)};
  EXPECT_EQ(toCodePage(in), expected);
  // In the other direction one cell grows into several, and its attribute is repeated on all the
  // bytes of the character.
  const Cells wide = toUtf8(Cells{MakeCell('a', 1), MakeCell(0xE9, 2), MakeCell(0x80, 3)});
  const Cells wideExpected = {MakeCell('a', 1),  MakeCell(0xC3, 2), MakeCell(0xA9, 2),
                              MakeCell(0xE2, 3), MakeCell(0x82, 3), MakeCell(0xAC, 3)};
  EXPECT_EQ(wide, wideExpected);
}

TEST(AttributedUtf8Conversions, DropIllFormedSequencesAndStopAtACutOffOne) {
  // Some literals are split before the "b" because a hexadecimal escape takes in as many hex
  // digits as follow, and "b" is one.
  const struct {
    const char* name;
    std::string utf8;
    std::u16string utf16;
    std::string ansi;
  } cases[] = {
      {"overlong slash",
       "a\xC0\xAF"
       "b",
       u"ab", "ab"},
      {"overlong three bytes",
       "a\xE0\x80\xAF"
       "b",
       u"ab", "ab"},
      {"surrogate",
       "a\xED\xA0\x80"
       "b",
       u"ab", "ab"},
      {"beyond U+10FFFF",
       "a\xF4\x90\x80\x80"
       "b",
       u"ab", "ab"},
      {"stray continuation",
       "a\x80"
       "b",
       u"ab", "ab"},
      {"cut off at the end", "ab\xE2\x82", u"ab", "ab"},
      {"broken in the middle",
       "a\xE2\x82"
       "bc",
       u"a", "a"},
      {"above U+FFFF", "a\xF0\x9F\x98\x80", u"a\U0001F600", "a?"},
  };
  // A complete but invalid sequence vanishes and the text after it goes on. A sequence that lacks
  // a continuation byte ends the conversion instead, so "broken in the middle" loses "bc" as well.
  for (const auto& row : cases) {
    const Cells cells = cellsOf(row.utf8);
    EXPECT_EQ(toUtf16(cells, 0), row.utf16) << row.name;
    EXPECT_EQ(charsOf(toCodePage(cells)), row.ansi) << row.name;
  }
}

TEST(AttributedConversions, NeverWriteBeyondTheRoomGiven) {
  const Cells utf8 = cellsOf("\xEF\xAC\x81\xEF\xAC\x81");  // "ﬁﬁ": four bytes in Windows-1252
  const Cells ansi = cellsOf("\x80\x80");                  // "€€": six bytes of UTF-8
  for (size_t room = 0; room < 6; ++room) {
    // One cell more than the room announced, filled with a recognisable value; it must be
    // unchanged after both conversions.
    Cells out(room + 1, MakeCell('#', 0xEE));
    const size_t a = AttributedUtf8ToCodePage(out.data(), room, utf8.data(), utf8.size());
    // The full result is "fifi", four cells, so a room of 5 still returns 4. Smaller rooms return
    // what fitted, even if that splits the "fi" of one ligature.
    EXPECT_EQ(a, std::min<size_t>(room, 4));
    EXPECT_EQ(out[room], MakeCell('#', 0xEE)) << room;
    const size_t b = AttributedCodePageToUtf8(out.data(), room, ansi.data(), ansi.size());
    // Two euro signs need six cells and the room stops at 5, so the output fills it completely, in
    // the middle of a character if need be.
    EXPECT_EQ(b, room);
    EXPECT_EQ(out[room], MakeCell('#', 0xEE)) << room;
  }
  // A caller's buffer holds the text instead of the shared one.
  ByteBuffer own;
  size_t count = ansi.size();
  const char16_t* units = nullptr;
  const char16_t* text = AttributedTextToUtf16(&units, ansi.data(), &count, 3, &own);
  EXPECT_EQ(text, reinterpret_cast<const char16_t*>(own.data()));
  EXPECT_EQ(std::u16string(units, count), u"\u20AC\u20AC");
}

}  // namespace
}  // namespace norvane
