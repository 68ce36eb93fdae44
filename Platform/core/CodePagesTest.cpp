/*
 * Tests single-character conversion over several code pages, including its fallbacks, and the
 * mapping from character sets to code pages.
 */
#include "Platform/core/CodePages.h"

#include <gtest/gtest.h>

#include <string>

namespace norvane {
namespace {

// Offers room for two units and returns just those written, so an incomplete character gives an
// empty string. A negative count would show as "!".
std::u16string Char(std::uint32_t page, std::string bytes) {
  char16_t out[2] = {};
  const int made = CodePageCharToUtf16(page, reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                       bytes.size(), out, 2);
  return made < 0 ? u"!" : std::u16string(out, static_cast<std::size_t>(made));
}

TEST(CodePages, BytesOfTheWindowsPagesBecomeTheirCharacters) {
  // Byte 0x82 is tried in two pages: complete in 437, but only a lead byte in 932, where it needs
  // 0xA0 after it. The sum 65001 + 7 makes a page number with no converter, so 0xE9 comes back
  // unchanged.
  struct {
    const char* edge;
    std::uint32_t page;
    std::string bytes;
    std::u16string expected;
  } cases[] = {
      {"Windows-1252 euro", 1252, "\x80", u"\u20AC"},
      {"a byte 1252 leaves undefined is itself", 1252, "\x81", u"\u0081"},
      {"Cyrillic", 1251, "\xE0", u"\u0430"},
      {"Central European", 1250, "\xB9", u"\u0105"},
      {"OEM 437", 437, "\x82", u"\u00E9"},
      {"Macintosh", 10000, "\x8E", u"\u00E9"},
      {"symbol fonts", kCodePageSymbol, "\xB7", u"\uF0B7"},
      {"a lead byte waits for its trail", 932, "\x82", u""},
      {"a Shift-JIS pair", 932, "\x82\xA0", u"\u3042"},
      {"an unknown page gives the byte", 65001 + 7, "\xE9", u"\u00E9"},
  };
  for (const auto& c : cases) EXPECT_EQ(Char(c.page, c.bytes), c.expected) << c.edge;
}

// Sets 1 and 255 are not in the table and so take the 1252 default, while set 0 has an entry of
// its own with the same page.
TEST(CodePages, CharacterSetsNameTheirPagesAndUnknownSetsAreAnsi) {
  EXPECT_EQ(CodePageOfCharset(0), 1252u);
  EXPECT_EQ(CodePageOfCharset(204), 1251u);
  EXPECT_EQ(CodePageOfCharset(238), 1250u);
  EXPECT_EQ(CodePageOfCharset(128), 932u);
  EXPECT_EQ(CodePageOfCharset(2), kCodePageSymbol);
  EXPECT_EQ(CodePageOfCharset(1), 1252u) << "the default set";
  EXPECT_EQ(CodePageOfCharset(255), 1252u) << "the OEM set";
}

}  // namespace
}  // namespace norvane
