/*
 * Checks that normalize() composes UTF-8 text as Unicode's own case table demands, and that it
 * leaves alone what it must not rewrite. The table is read from disk, each line's hexadecimal code
 * points are turned into UTF-8, and the bytes pass through a text as cells and come back as a
 * string to compare. A second test uses short hand-made texts to follow the attributes and
 * spelling marks, which the table cannot cover. One text is filled again and again, since setCells
 * replaces all it held.
 */
#include "Client/Program/Source/services/text/AttributedText.h"

#include <bzlib.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace norvane {
namespace {

// Unicode's normalisation cases, as Debian's unicode-data ships them.
constexpr const char* kCasesPlain = "/usr/share/unicode/NormalizationTest.txt";
constexpr const char* kCasesCompressed = "/usr/share/unicode/NormalizationTest.txt.bz2";

// The plain file is preferred and the bzip2 one is the fallback. An empty string means that
// neither could be opened, which the calling test reports as a missing package.
std::string readCases() {
  std::ifstream plain(kCasesPlain, std::ios::binary);
  if (plain) {
    std::ostringstream all;
    all << plain.rdbuf();
    return all.str();
  }
  FILE* file = std::fopen(kCasesCompressed, "rb");
  if (file == nullptr) return {};
  int error = BZ_OK;
  BZFILE* bz = BZ2_bzReadOpen(&error, file, 0, 0, nullptr, 0);
  std::string text;
  char chunk[65536];
  // The last block arrives together with BZ_STREAM_END, so what was read is appended before the
  // status is looked at again. An error also ends the loop and leaves the text short.
  while (error == BZ_OK) {
    const int n = BZ2_bzRead(&error, bz, chunk, sizeof chunk);
    if (n > 0) text.append(chunk, static_cast<size_t>(n));
  }
  BZ2_bzReadClose(&error, bz);
  // BZ2_bzReadClose does not close the FILE it was given.
  std::fclose(file);
  return text;
}

// Takes hexadecimal code points separated by spaces: "00E9" becomes C3 A9, from 0xC0 | 3 and 0x80
// | 0x29.
std::string utf8Of(const std::string& codePoints) {
  std::string out;
  std::istringstream in(codePoints);
  std::string hex;
  while (in >> hex) {
    const char32_t c = static_cast<char32_t>(std::stoul(hex, nullptr, 16));
    if (c < 0x80) {
      out += char(c);
    } else if (c < 0x800) {
      out += char(0xC0 | (c >> 6));
      out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += char(0xE0 | (c >> 12));
      out += char(0x80 | ((c >> 6) & 0x3F));
      out += char(0x80 | (c & 0x3F));
    } else {
      out += char(0xF0 | (c >> 18));
      out += char(0x80 | ((c >> 12) & 0x3F));
      out += char(0x80 | ((c >> 6) & 0x3F));
      out += char(0x80 | (c & 0x3F));
    }
  }
  return out;
}

std::vector<TextCell> cellsOf(const std::string& bytes, std::uint8_t attribute) {
  std::vector<TextCell> cells;
  for (char b : bytes) cells.push_back(MakeCell(std::uint8_t(b), attribute));
  return cells;
}

// Fills the text with unmarked cells and normalises it, keeping trailing separators. It returns a
// value, so a failure here can only be an EXPECT; ASSERT needs a void function.
std::string normalised(AttributedText& text, const std::string& utf8) {
  const auto cells = cellsOf(utf8, 1);
  EXPECT_EQ(text.setCells(cells.data(), static_cast<std::int32_t>(cells.size())), 1);
  text.normalize(0);
  std::string out;
  for (std::int32_t i = 0; i < text.length(); ++i) out += char(CellChar(text.cells()[i]));
  return out;
}

TEST(AttributedTextNormalise, EveryUnicodeCaseComposesToItsNfcColumn) {
  const std::string cases = readCases();
  ASSERT_FALSE(cases.empty()) << "install unicode-data (scripts/install-deps.sh)";
  AttributedText* text = AttributedText::create(1);
  ASSERT_NE(text, nullptr);
  std::istringstream lines(cases);
  std::string line;
  int checked = 0;
  while (std::getline(lines, line)) {
    if (line.empty() || line[0] == '#' || line[0] == '@') continue;
    std::vector<std::string> columns;
    std::istringstream fields(line);
    std::string field;
    while (columns.size() < 5 && std::getline(fields, field, ';')) columns.push_back(utf8Of(field));
    ASSERT_EQ(columns.size(), 5u) << line;
    // NFC(c1) = NFC(c2) = NFC(c3) = c2 and NFC(c4) = NFC(c5) = c4.
    for (int c = 0; c < 5; ++c) {
      const std::string& expected = c < 3 ? columns[1] : columns[3];
      ASSERT_EQ(normalised(*text, columns[c]), expected) << line << " column " << c + 1;
    }
    ++checked;
  }
  // A truncated or misread table would otherwise pass with few cases or none.
  EXPECT_GT(checked, 15000);
  text->release();
}

TEST(AttributedTextNormalise, ComposedTextIsLeftAloneMarksAndStylesIncluded) {
  AttributedText* text = AttributedText::create(1);
  ASSERT_NE(text, nullptr);
  const std::string composed =
      "caf\xC3\xA9\x03"
      "x";
  // 0x09 is bold and not marked. A rebuild of the attributes would lose the bold on the cells
  // after the separator, so the last cell shows whether one took place.
  auto cells = cellsOf(composed, 0x09);
  ASSERT_EQ(text->setCells(cells.data(), static_cast<std::int32_t>(cells.size())), 1);
  ASSERT_EQ(text->reserveMarks(8), 1);
  text->marks()[1] = 2;
  text->normalize(0);
  EXPECT_EQ(text->length(), 7);
  EXPECT_EQ(text->cells()[6], MakeCell('x', 0x09));
  EXPECT_EQ(text->marks()[1], 2);

  // "e" + combining acute composes; marks go and attributes follow the separators.
  const std::string decomposed =
      "cafe\xCC\x81\x02"
      "x\x05"
      "y";
  cells = cellsOf(decomposed, 0x0A);
  ASSERT_EQ(text->setCells(cells.data(), static_cast<std::int32_t>(cells.size())), 1);
  text->marks()[1] = 2;
  text->normalize(0);
  std::string chars, attributes;
  for (std::int32_t i = 0; i < text->length(); ++i) {
    chars += char(CellChar(text->cells()[i]));
    attributes += char('0' + CellAttribute(text->cells()[i]));
  }
  EXPECT_EQ(chars,
            "caf\xC3\xA9\x02"
            "x\x05"
            "y");
  // The first run keeps its 0x0A (bold, marked) on five cells. From there the separators decide: 2
  // is even, so it and "x" get 2; 5 is odd, so it and "y" get 1, and their bold is gone.
  EXPECT_EQ(attributes, std::string(5, char('0' + 0x0A)) + "2211");
  EXPECT_EQ(text->marks()[1], 0);

  // Windows-1252 text and text that does not decode cleanly are not rewritten.
  const std::string broken = "e\xCC\x81\xC3";
  cells = cellsOf(broken, 1);
  ASSERT_EQ(text->setCells(cells.data(), static_cast<std::int32_t>(cells.size())), 1);
  text->normalize(0);
  // Composing the accent in spite of the stray last byte would have left 3 cells.
  EXPECT_EQ(text->length(), 4);
  text->release();

  AttributedText* ansi = AttributedText::create(0);
  ASSERT_NE(ansi, nullptr);
  EXPECT_EQ(normalised(*ansi, decomposed), decomposed);
  ansi->release();
}

}  // namespace
}  // namespace norvane
