/*
 * Runs the normaliser over short texts whose option bits are written as plain numbers, then checks
 * composition and the conversion from bytes. The helper normalised serves the table; the other
 * tests call the functions directly because they look at the returned pointer, the terminator or
 * the count.
 */
#include "Engine/storage/shared/TextNormalisation.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace norvane {
namespace {

// The text is taken by value because it may be rewritten in place. A null result becomes "<null>",
// so an ICU error cannot pass for an empty text.
std::u16string normalised(std::u16string text, unsigned options) {
  const char16_t* out = nullptr;
  const size_t count = NormaliseText(&out, text.data(), text.size(), options);
  return out != nullptr ? std::u16string(out, count) : u"<null>";
}

TEST(TextNormalisation, OptionsChooseWhatIsKept) {
  const struct {
    const char* name;
    std::u16string text;
    unsigned options;
    std::u16string expected;
  } cases[] = {
      {"upper, accents and punctuation", u"\u00C7a va, d\u00E9j\u00E0?", 1 + 2 + 4, u"CA VA DEJA"},
      {"upper only keeps accents", u"d\u00E9j\u00E0", 1, u"D\u00C9J\u00C0"},
      {"decomposition drops marks", u"e\u0301\u02C6", 2, u"e"},
      {"marks kept without decomposition", u"e\u0301\u02B0", 0, u"e\u0301\u02B0"},
      {"compatibility forms", u"\uFB01\u2460", 2, u"fi1"},
      {"punctuation and other symbols", u"(a)-b\u00A9+$", 4, u"ab+$"},
      {"wildcard marks", u"a*b?", 8, u"a\u0002b\u0001"},
      {"wildcard marks survive punctuation removal", u"a*!", 8 + 4, u"a\u0002"},
      {"line separators only with bit 4", u"a\u2028b\u2029", 0, u"ab"},
      {"line separators kept", u"a\u2028b", 16, u"a\u2028b"},
      {"format characters and broken surrogates", u"a\u200Db\xD800", 0, u"ab"},
      {"pairs judged as one character", u"\U0001D400\U0001F600", 4, u"\U0001D400"},
      {"upper case of sharp s grows", u"\u00DF", 1, u"SS"},
      {"controls and private use", u"\t\uE000", 4, u"\t\uE000"},
  };
  for (const auto& c : cases) EXPECT_EQ(normalised(c.text, c.options), c.expected) << c.name;
}

// The result must be the caller's own pointer. After the call the storage holds "abb", as nothing
// is written behind the two kept units, so the comparison uses the count.
TEST(TextNormalisation, WithoutCaseOrDecompositionTheCallersTextIsRewritten) {
  std::u16string text = u"a,b";
  const char16_t* out = nullptr;
  const size_t count = NormaliseText(&out, text.data(), text.size(), 4);
  EXPECT_EQ(out, text.data());
  EXPECT_EQ(std::u16string(out, count), u"ab");
}

// The first try has room for 5001 units and 90000 are needed, which forces the retry with the size
// ICU reports.
TEST(TextNormalisation, LongTextGrowsTheBuffers) {
  std::u16string text;
  for (int i = 0; i < 5000; ++i) text += u"\uFDFA";  // decomposes into 18 characters each
  const char16_t* out = nullptr;
  const size_t count = NormaliseText(&out, text.data(), text.size(), 1 + 2 + 4);
  EXPECT_EQ(count, 5000u * 18);  // fifteen letters and three spaces each
}

TEST(TextNormalisation, ComposedFormJoinsMarksToTheirLetters) {
  const std::u16string decomposed = u"Cafe\u0301 A\u030A";
  const char16_t* out = nullptr;
  const size_t n = ComposeText(&out, decomposed.data(), decomposed.size());
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(std::u16string(out, n), u"Caf\u00E9 \u00C5");
  EXPECT_EQ(out[n], u'\0');
}

// Both inputs use kind 3. Read as single bytes, the C3 A9 of the second would not give one é, so
// CAFE shows that it was taken as UTF-8.
TEST(TextNormalisation, BytesAreConvertedFirst) {
  const std::vector<uint8_t> ansi = {'d', 0xE9, 'j', 0xE0, '!'};
  const char16_t* out = nullptr;
  size_t count = NormaliseBytes(&out, ansi.data(), ansi.size(), 3, 1 + 2 + 4);
  EXPECT_EQ(std::u16string(out, count), u"DEJA");
  const std::string utf8 =
      "\xEF\xBB\xBF"
      "caf\xC3\xA9";
  count = NormaliseBytes(&out, reinterpret_cast<const uint8_t*>(utf8.data()), utf8.size(), 3, 3);
  EXPECT_EQ(std::u16string(out, count), u"CAFE");
}

}  // namespace
}  // namespace norvane
