/*
 * Pins down when SimpleWString owns its text, what a failed allocation leaves behind and how 8-bit
 * text is converted. Allocation failures are armed through PrivateHeapFailNext just before the
 * call they should hit. Pointer comparisons show whether a text was kept, shared or replaced,
 * which comparing contents could not. Further tests cover the narrow SimpleString, the wide
 * integer parser and FormatWide.
 */
#include "Client/Program/Source/services/text/WideString.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "Client/Program/Source/services/text/PrivateHeap.h"
#include "Client/Program/Source/services/text/WideFormat.h"
#include "Engine/storage/shared/NumberParsing.h"
#include "Engine/storage/shared/SimpleString.h"

namespace norvane {
namespace {

TEST(SimpleWString, EmptyAndNullShareTheStaticEmptyText) {
  SimpleWString text(u"owned");
  ASSERT_TRUE(text.owned());
  text.assign(static_cast<const char16_t*>(nullptr));
  EXPECT_EQ(text.text(), SimpleWString::emptyText());
  EXPECT_FALSE(text.owned());
  EXPECT_EQ(text.status(), 0);
  // Copying an unowned text gives the same shared pointer, not a new block.
  SimpleWString copy(text);
  EXPECT_EQ(copy.text(), SimpleWString::emptyText());
  SimpleWString ansi("");
  EXPECT_EQ(ansi.text(), SimpleWString::emptyText());
}

TEST(SimpleWString, FailedAllocationKeepsTheOldText) {
  SimpleWString text(u"old");
  const char16_t* before = text.text();
  PrivateHeapFailNext(1);
  text.assign(u"new text");
  EXPECT_EQ(text.status(), SimpleWString::kOutOfMemory);
  // An equal pointer proves that the old block was kept, not freed and rebuilt.
  EXPECT_EQ(text.text(), before);
  EXPECT_EQ(std::u16string(text.text()), u"old");
  PrivateHeapFailNext(1);
  text.append(u" more");
  EXPECT_EQ(std::u16string(text.text()), u"old");
  EXPECT_EQ(text.status(), SimpleWString::kOutOfMemory);  // append leaves status alone
  text.assign(u"new");
  EXPECT_EQ(text.status(), 0);
  EXPECT_EQ(std::u16string(text.text()), u"new");
}

TEST(SimpleWString, AnsiTextIsWindows1252AndAppendJoins) {
  // Byte 0x80 becomes U+20AC only through the Windows-1252 table; Latin-1 would give U+0080.
  SimpleWString text("caf\xE9 \x80");
  EXPECT_EQ(std::u16string(text.text()), u"caf\u00E9 \u20AC");
  text.append(u"!");
  text.append(nullptr);
  EXPECT_EQ(std::u16string(text.text()), u"caf\u00E9 \u20AC!");
  char16_t* copy = AnsiToWideAlloc("x\xE9");
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(std::u16string(copy), u"x\u00E9");
  std::free(copy);
}

TEST(SimpleWString, WipeZeroesOwnedTextOnly) {
  SimpleWString secret(u"pass");
  const char16_t* text = secret.text();
  secret.wipe();
  EXPECT_EQ(text, secret.text());
  // Reading through the earlier pointer is valid because wipe leaves the block owned by secret.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(text[i], u'\0');
  SimpleWString empty;
  empty.wipe();  // the shared empty text is read-only: must not be written
  EXPECT_EQ(empty.text(), SimpleWString::emptyText());

  SimpleString narrow("key");
  const char* bytes = narrow.text();
  narrow.wipe();
  EXPECT_EQ(bytes, narrow.text());
  EXPECT_EQ(bytes[0], '\0');
  EXPECT_EQ(bytes[2], '\0');
  SimpleString emptyNarrow;
  emptyNarrow.wipe();
}

TEST(SimpleString, AssignWideConvertsToAnsi) {
  SimpleString text(u"caf\u00E9 \u20AC");
  EXPECT_STREQ(text.text(), "caf\xE9 \x80");
  EXPECT_TRUE(text.owned());
  text.assignWide(u"");
  EXPECT_EQ(text.text(), SimpleString::emptyText());
}

// used counts the units consumed. In the first case three blanks, the sign and two digits make 6,
// and the z stops the parse. Base 0 picks the base from the prefix, so 017 is octal: 8 + 7 = 15.
// With no digits, as in abc, the end pointer stays at the start. U+0131 has the low byte 0x31, the
// digit 1, so a parser that narrowed its units would read 11.
TEST(ParseInteger64W, FollowsTheEightBitParser) {
  struct Case {
    const char16_t* text;
    int base;
    std::int64_t value;
    std::size_t used;
  } cases[] =
      {
          {u" \t\n-42z", 10, -42, 6}, {u"0x1F", 0, 31, 4}, {u"0X1f", 16, 31, 4},
          {u"017", 0, 15, 3},         {u"+9", 0, 9, 2},    {u"abc", 10, 0, 0},
          {u"1\u0131", 10, 1, 1},  // a character above 0xFF whose low byte is a digit stops
      };
  for (const Case& c : cases) {
    const char16_t* end = nullptr;
    EXPECT_EQ(ParseInteger64W(c.text, &end, c.base), c.value);
    EXPECT_EQ(static_cast<std::size_t>(end - c.text), c.used);
  }
}

TEST(FormatWide, ConversionsWidthsAndPrecision) {
  char16_t out[64];
  struct Case {
    std::u16string expected;
    std::size_t length;
  };
  FormatWide(out, 64, u"%5d|%-4x|%04X|%.2f|%lld", 42, 255, 0xAB, 3.14159, -5LL);
  EXPECT_EQ(std::u16string(out), u"   42|ff  |00AB|3.14|-5");
  // Precision cuts before width pads: %6.3s turns abcdef into abc and then adds three spaces. Both
  // %hs and %S take 8-bit text here.
  FormatWide(out, 64, u"[%s][%6.3s][%-3c][%hs][%S][%%]", u"wide\u00E9", u"abcdef", u'q', "n\xE9",
             "m");
  EXPECT_EQ(std::u16string(out), u"[wide\u00E9][   abc][q  ][n\u00E9][m][%]");
  // Each * takes its number from the arguments: width 4 for the 7, precision 2 for xyz.
  FormatWide(out, 64, u"%*d|%.*s|%I64u", 4, 7, 2, u"xyz", 18446744073709551615ULL);
  EXPECT_EQ(std::u16string(out), u"   7|xy|18446744073709551615");
  FormatWide(out, 64, u"%s", static_cast<const char16_t*>(nullptr));
  EXPECT_EQ(std::u16string(out), u"(null)");
}

TEST(FormatWide, CutsToTheBufferAndReportsTheFullLength) {
  char16_t out[5];
  // The full text abc12345 has 8 units; five slots hold four of them and the terminator.
  EXPECT_EQ(FormatWide(out, 5, u"abc%d", 12345), 8u);
  EXPECT_EQ(std::u16string(out), u"abc1");
  // A null buffer of size 0 only measures the text.
  EXPECT_EQ(FormatWide(nullptr, 0, u"%s", u"xy"), 2u);
}

}  // namespace
}  // namespace norvane
