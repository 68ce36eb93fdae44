/*
 * Feeds short RTF samples to the converter and compares the count and the UTF-16 text that come
 * back. Each sample goes through Convert, which gives it a buffer of its own, so one row cannot
 * colour the next. A table holds the single edges; separate tests look at state kept between
 * calls, at an overfull font table and at the route through the text-file reader, which works only
 * after the converter has been installed.
 */
#include "Client/Program/Source/formats/RtfToText.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "Client/Program/Source/services/files/TextFiles.h"

namespace norvane::formats {
namespace {

struct Converted {
  int result = 0;
  std::u16string text;
};

// The text is copied out before the buffer goes out of scope, because the pointer the converter
// sets leads into that buffer. A failure must also leave the pointer null, and that is checked
// here for every sample.
Converted Convert(std::string_view rtf) {
  WideTextBuffer buffer;
  const char16_t* text = nullptr;
  Converted out;
  out.result =
      RtfToText(&text, reinterpret_cast<const std::uint8_t*>(rtf.data()), rtf.size(), &buffer);
  if (out.result > 0) out.text.assign(text, static_cast<std::size_t>(out.result));
  if (out.result < 0) {
    EXPECT_EQ(text, nullptr);
  }
  return out;
}

// One row of the table; edge is printed when a check fails, since all rows share one loop.
struct RtfCase {
  const char* edge;
  std::string rtf;
  int result;  // the failure, or 0 for a text
  std::u16string text;
};

TEST(RtfToText, KeepsTheVisibleTextInItsCodePagesAndDropsTheRest) {
  const std::string fonts =
      "{\\fonttbl{\\f0\\fnil\\fcharset0 Arial;}{\\f1\\froman\\fcharset204 Times;}}";
  // The rows for negative Unicode and for depth rest on sums: -3913 is 65536 - 3913 = 61623, which
  // is F0B7, and the outer brace counts as a group, so 1 + 98 reaches the limit of 99 and 1 + 99
  // passes it.
  const RtfCase cases[] = {
      {"paragraphs", "{\\rtf1\\ansi Hello\\par World}", 0, u"Hello\nWorld"},
      {"line and page", "{\\rtf1 a\\line b\\page c\\sect d\\tab e}", 0, u"a\nb\nc\nd\te"},
      {"line breaks in the source are not text", "{\\rtf1 Hel\r\nlo}", 0, u"Hello"},
      {"one blank ends a word, a second is text", "{\\rtf1\\b  bold}", 0, u" bold"},
      {"unicode drops its fallback", "{\\rtf1 \\u8364?5}", 0, u"\u20AC5"},
      {"after uc0 the fallback stays", "{\\rtf1\\uc0 \\u8364?}", 0, u"\u20AC?"},
      {"uc2 drops two", "{\\rtf1\\uc2 \\u8364\\'80\\'80x}", 0, u"\u20ACx"},
      {"negative unicode", "{\\rtf1 \\u-3913?}", 0, u"\uF0B7"},
      {"font character set", "{\\rtf1" + fonts + "\\f1 \\'e0\\f0 \\'e0}", 0, u"\u0430\u00E0"},
      {"group code page returns", "{\\rtf1" + fonts + "{\\f1 \\'e0}\\'e0}", 0, u"\u0430\u00E0"},
      {"ansicpg", "{\\rtf1\\ansi\\ansicpg1251 \\'e0}", 0, u"\u0430"},
      {"pc page", "{\\rtf1\\pc \\'82}", 0, u"\u00E9"},
      {"hyperlink shows its result only",
       "{\\rtf1 See {\\field{\\*\\fldinst HYPERLINK \"http://x.example\"}{\\fldrslt here}} now}", 0,
       u"See here now"},
      {"dashes and quotes", "{\\rtf1 \\emdash\\endash\\lquote\\rdblquote\\bullet}", 0,
       u"\u2014\u2013\u2018\u201D\u2022"},
      {"control symbols", "{\\rtf1 a\\~b\\_c\\-d\\\\\\{\\}}", 0, u"a b-cd\\{}"},
      {"short hex", "{\\rtf1 \\'4x}", 0, u"\u0004x"},
      {"a zero byte is never text", "{\\rtf1 a\\'00b}", 0, u"ab"},
      {"skipped destinations",
       "{\\rtf1{\\colortbl;\\red0;}{\\*\\generator Me;}{\\info{\\title T}}x}", 0, u"x"},
      {"upper-case words", "{\\RTF1 a\\PAR b}", 0, u"a\nb"},
      {"empty document", "{\\rtf1}", 0, u""},
      {"no opening brace", "\\rtf1 Hello}", kRtfMalformed, u""},
      {"text before rtf", "{Hello}", kRtfMalformed, u""},
      {"second rtf", "{\\rtf1 a\\rtf1 b}", kRtfMalformed, u""},
      {"unclosed", "{\\rtf1 Hello", kRtfUnclosed, u""},
      {"unclosed skipped group", "{\\rtf1{\\*\\x {", kRtfUnclosed, u""},
      {"ninety-nine groups", "{\\rtf1" + std::string(98, '{') + "x" + std::string(99, '}'), 0,
       u"x"},
      {"a hundred groups", "{\\rtf1" + std::string(99, '{') + std::string(100, '}'), kRtfMalformed,
       u""},
      {"empty input", "", kRtfMalformed, u""},
  };
  for (const RtfCase& c : cases) {
    const Converted out = Convert(c.rtf);
    // A failure row is judged by its code alone. A text row must match in both count and text, so
    // the empty document has to answer exactly 0.
    if (c.result < 0) {
      EXPECT_EQ(out.result, c.result) << c.edge;
    } else {
      EXPECT_EQ(out.result, static_cast<int>(c.text.size())) << c.edge;
      EXPECT_EQ(out.text, c.text) << c.edge;
    }
  }
}

TEST(RtfToText, EachCallStartsFromItsOwnState) {
  // A font table, an open field and a skip count of one call are gone in
  // the next.
  EXPECT_EQ(Convert("{\\rtf1{\\fonttbl{\\f1\\fcharset204 T;}}\\uc0{\\field{\\fldrslt").result,
            kRtfUnclosed);
  // State left over from the first call would turn E0 into U+0430 and keep the question mark. With
  // fresh state \f1 names no known font, and the default skip count of one drops the question
  // mark.
  const Converted out = Convert("{\\rtf1\\f1 \\'e0\\u8364?}");
  EXPECT_EQ(out.text, u"\u00E0\u20AC");
}

TEST(RtfToText, AFontTableFullerThanTwoHundredKeepsItsFirstFonts) {
  std::string rtf = "{\\rtf1{\\fonttbl";
  // Fonts are numbered from 0, so f199 is the two-hundredth entry and the last one kept.
  for (int i = 0; i < 250; ++i) rtf += "{\\f" + std::to_string(i) + "\\fcharset204 F;}";
  rtf += "}\\f199 \\'e0\\f240 \\'e0}";
  EXPECT_EQ(Convert(rtf).text, u"\u0430\u0430") << "f240 is not known: the page stays";
}

TEST(RtfToText, TheTextFileReaderConvertsRtfFilesOnceInstalled) {
  InstallRtfToText();
  char16_t* text = nullptr;
  std::size_t length = 0;
  ASSERT_EQ(TextBytesToWide("{\\rtf1\\ansi Hello\\par World}", &text, &length), S_OK);
  EXPECT_EQ(std::u16string(text, length), u"Hello\nWorld");
  EXPECT_EQ(text[length], 0);
  // The block belongs to the caller and is freed before the next call overwrites the pointer.
  std::free(text);
  EXPECT_EQ(TextBytesToWide("{\\rtf1\\ansi Hello", &text, &length), E_FAIL);
  EXPECT_EQ(text, nullptr);
}

}  // namespace
}  // namespace norvane::formats
