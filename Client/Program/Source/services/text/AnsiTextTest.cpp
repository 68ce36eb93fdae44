/*
 * Checks the direct conversion from 8-bit text to UTF-8 against the longer way through UTF-16, and
 * against byte sequences written out by hand.
 */
#include "Client/Program/Source/services/text/AnsiText.h"

#include <gtest/gtest.h>

#include <string>

#include "Platform/core/Utf16Text.h"

namespace norvane {
namespace {

TEST(AnsiText, Utf8FormOfEachByteIsItsUtf16FormWrittenAsUtf8) {
  std::string all;
  for (int b = 0; b < 256; ++b) {
    const std::string one(1, static_cast<char>(b));
    EXPECT_EQ(AnsiToUtf8Text(one), Utf16ToUtf8(AnsiToUtf16Text(one))) << "byte " << b;
    all += one;
  }
  // The single bytes above cannot form runs; the joined text also covers plain stretches that end
  // at a converted byte.
  EXPECT_EQ(AnsiToUtf8Text(all), Utf16ToUtf8(AnsiToUtf16Text(all)));
}

TEST(AnsiText, Utf8FormsOfKnownTexts) {
  struct Case {
    const char* name;
    std::string ansi;
    std::string utf8;
  };
  // The 17 letters of the long run take two eight-byte steps and one single byte.
  const Case cases[] = {
      {"empty", "", ""},
      {"plain", "Card 12", "Card 12"},
      {"embedded zero", std::string("a\0b", 3), std::string("a\0b", 3)},
      {"two-byte form", "caf\xE9", "caf\xC3\xA9"},
      {"three-byte form", "\x80 5", "\xE2\x82\xAC 5"},
      {"mixed", "\x93x\x94\xFF", "\xE2\x80\x9Cx\xE2\x80\x9D\xC3\xBF"},
      // Runs of plain bytes longer than a word, broken on either side of
      // the eight-byte steps.
      {"long run", "abcdefghijklmnopq", "abcdefghijklmnopq"},
      {"after a word", "abcdefgh\xE9ij", "abcdefgh\xC3\xA9ij"},
      {"within a word", "abcdefghijk\x80lmnopqrstu\xE9",
       "abcdefghijk\xE2\x82\xAClmnopqrstu\xC3\xA9"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(AnsiToUtf8Text(c.ansi), c.utf8) << c.name;
    // Text already in the buffer has to stay in front of what is appended.
    std::string appended = "kept ";
    AppendAnsiAsUtf8(c.ansi, &appended);
    EXPECT_EQ(appended, "kept " + c.utf8) << c.name;
  }
}

}  // namespace
}  // namespace norvane
