/*
 * Feeds byte strings that sit on the edges between encodings to the detection and both
 * conversions, then reads one real file to check the path through the disk and its errors. No test
 * sets an RTF converter, and the RTF test relies on that.
 */
#include "Client/Program/Source/services/files/TextFiles.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace norvane {
namespace {

// Converts, checks the terminator behind the text and frees the block. A failure gives a marker
// text that matches none of the expected ones, and the code itself goes to hr when asked for.
std::u16string Wide(std::string_view bytes, HRESULT* hr = nullptr) {
  char16_t* text = nullptr;
  std::size_t length = 99;
  const HRESULT result = TextBytesToWide(bytes, &text, &length);
  if (hr) *hr = result;
  if (FAILED(result)) return u"<failed>";
  std::u16string out(text, length);
  EXPECT_EQ(text[length], 0);
  std::free(text);
  return out;
}

TEST(TextFiles, DetectsEachEncodingInItsOrder) {
  struct Case {
    const char* edge;
    std::string bytes;
    TextEncoding kind;
    std::size_t start;
  };
  // Strings with a zero byte inside are built with an explicit length, since a plain literal would
  // end at the first zero.
  const Case cases[] = {
      {"empty", "", TextEncoding::kAnsi, 0},
      {"one byte", "A", TextEncoding::kAnsi, 0},
      {"rtf of ten bytes", "{\\rtf1 abc", TextEncoding::kRtf, 0},
      {"rtf of nine bytes is ANSI", "{\\rtf1 ab", TextEncoding::kAnsi, 0},
      {"UTF-8 mark", "\xEF\xBB\xBFx", TextEncoding::kUtf8, 3},
      {"UTF-8 mark alone", "\xEF\xBB\xBF", TextEncoding::kUtf8, 3},
      {"FF FE", "\xFF\xFE", TextEncoding::kUtf16Little, 2},
      {"FE FF", "\xFE\xFF", TextEncoding::kUtf16Big, 2},
      {"odd length is never UTF-16", std::string("a\0b", 3), TextEncoding::kAnsi, 0},
      {"second byte 0", std::string("a\0", 2), TextEncoding::kUtf16Little, 0},
      {"first byte 0", std::string("\0a", 2), TextEncoding::kUtf16Big, 0},
      {"plain", "ab", TextEncoding::kAnsi, 0},
  };
  for (const Case& c : cases) {
    // A value that no case expects, so a start left unset would show.
    std::size_t start = 77;
    EXPECT_EQ(DetectTextEncoding(c.bytes, &start), c.kind) << c.edge;
    EXPECT_EQ(start, c.start) << c.edge;
  }
}

TEST(TextFiles, ConvertsEveryEncodingAndStopsAtCtrlZ) {
  struct Case {
    const char* edge;
    std::string bytes;
    std::u16string text;
  };
  // U+0142 is 42 01 in little-endian, 01 42 in big-endian and C5 82 in UTF-8. Literals are split
  // after \x1A because the following "c" is a hex digit and would be taken into the escape.
  const Case cases[] = {
      {"FF FE is empty UTF-16", "\xFF\xFE", u""},
      {"one byte is ANSI", "\x80", u"\u20AC"},
      {"UTF-16 LE", std::string("\xFF\xFEh\0\x42\x01", 6), u"h\u0142"},
      {"UTF-16 BE", std::string("\xFE\xFF\0h\x01\x42", 6), u"h\u0142"},
      {"UTF-16 LE without mark", std::string("h\0i\0", 4), u"hi"},
      {"UTF-8", "\xEF\xBB\xBFh\xC5\x82", u"h\u0142"},
      {"ANSI", "caf\xE9", u"caf\u00E9"},
      {"Ctrl-Z in ANSI",
       "ab\x1A"
       "cd",
       u"ab"},
      {"Ctrl-Z in UTF-8",
       "\xEF\xBB\xBF"
       "ab\x1A"
       "cd",
       u"ab"},
      {"Ctrl-Z in UTF-16 LE",
       std::string("\xFF\xFE"
                   "a\0\x1A\0b\0",
                   8),
       u"a"},
      {"Ctrl-Z in UTF-16 BE", std::string("\xFE\xFF\0a\0\x1A\0b", 8), u"a"},
      {"short rtf is ANSI", "{\\rtf1 ab", u"{\\rtf1 ab"},
  };
  for (const Case& c : cases) EXPECT_EQ(Wide(c.bytes), c.text) << c.edge;
}

TEST(TextFiles, RtfFailsUntilAConverterIsSet) {
  HRESULT hr = S_OK;
  // At 18 bytes this is long enough to be detected as RTF; below ten it would pass as ANSI and
  // succeed.
  Wide("{\\rtf1 plain text}", &hr);
  EXPECT_EQ(hr, E_FAIL);
}

TEST(TextFiles, AnsiReaderConvertsWideTextAndKeepsEightBitBytes) {
  struct Case {
    std::string bytes;
    std::string text;
  };
  // AC 20 is U+20AC in little-endian order and becomes the byte 80. The RTF case keeps its markup,
  // and Ctrl-Z ends the 8-bit text too.
  const Case cases[] = {
      {"\xEF\xBB\xBF"
       "caf\xC3\xA9",
       "caf\xE9"},
      {std::string("\xFF\xFE"
                   "a\0\xAC\x20",
                   6),
       "a\x80"},
      {"{\\rtf1 keep it}", "{\\rtf1 keep it}"},
      {"ab\x1A"
       "c",
       "ab"},
  };
  for (const Case& c : cases) {
    char* text = nullptr;
    std::size_t length = 0;
    ASSERT_EQ(TextBytesToAnsi(c.bytes, &text, &length), S_OK);
    EXPECT_EQ(std::string(text, length), c.text);
    std::free(text);
  }
}

TEST(TextFiles, ReadsAFileAndReportsAMissingOneAsASystemError) {
  const std::string path =
      std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") + "/text-files-test.txt";
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before it is read. The six bytes are the mark and two units.
  std::ofstream(path, std::ios::binary) << std::string("\xFF\xFEo\0k\0", 6);
  char16_t* text = nullptr;
  std::size_t length = 0;
  ASSERT_EQ(ReadTextFileW(path.c_str(), &text, &length), S_OK);
  EXPECT_EQ(std::u16string(text, length), u"ok");
  std::free(text);
  // text still holds the freed pointer and length still 2, so the checks after this show that a
  // failed read clears both.
  EXPECT_EQ(ReadTextFileW((path + ".missing").c_str(), &text, &length), hresultFrom(0x80070002u));
  EXPECT_EQ(text, nullptr);
  EXPECT_EQ(length, 0u);
  char* ansi = nullptr;
  EXPECT_EQ(ReadTextFileA((path + ".missing").c_str(), &ansi, &length), hresultFrom(0x80070002u));
}

}  // namespace
}  // namespace norvane
