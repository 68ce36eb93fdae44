/*
 * Runs WideTextBuffer through literal building, mixed appends, the format limit, failed growth and
 * resource strings, and checks TextBuffer's conversion to a BSTR. Results are compared through
 * textOf, which takes the length from the buffer. Memory failure is forced by a scoped allocation
 * fault, and the resource test installs its own loaders and removes them again at the end.
 */
#include "Client/Program/Source/services/text/WideTextBuffer.h"

#include "Client/Program/Source/services/text/UiStringLoaders.h"
#include "Engine/storage/shared/AllocationFault.h"
#include "Engine/storage/shared/TextBuffer.h"
#include "Platform/com/Bstr.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace norvane {
namespace {

// The length is passed explicitly because the buffer keeps no terminator.
std::u16string textOf(const WideTextBuffer& buffer) {
  return std::u16string(buffer.text(), static_cast<size_t>(buffer.length()));
}

// A new buffer for each text keeps cases apart, since the builder appends to whatever is there.
std::u16string literal(const std::u16string& text) {
  WideTextBuffer buffer;
  EXPECT_EQ(buffer.appendVBScriptLiteral(text.data(), static_cast<std::int64_t>(text.size())), 1);
  return textOf(buffer);
}

struct LiteralCase {
  const char* name;
  std::u16string text;
  std::u16string expression;
};

// Each expression is compared literally; no VBScript is run. In the CR and no-break space case the
// run "x" is closed before vbCr, and U+00A0 becomes ChrW(160), its decimal value.
TEST(WideTextBuffer, VBScriptLiteralsEvaluateToTheText) {
  const std::vector<LiteralCase> cases = {
      {"quotes are doubled", u"say \"hi\"", u"\"say \"\"hi\"\"\""},
      {"CR LF between runs", u"a\r\nb", u"\"a\" & vbCrLf & \"b\""},
      {"a lone LF", u"\n", u"ChrW(10)"},
      {"a NUL is dropped", std::u16string(1, u'\0'), u"\"\""},
      {"empty", u"", u"\"\""},
      {"a lone CR and a no-break space", u"x\r\u00A0", u"\"x\" & vbCr & ChrW(160)"},
      {"other controls are dropped inside a run", u"a\tb\x1F", u"\"ab\""},
      {"wide characters stay in one run", u"\u0141\u00F3d\u017A", u"\"\u0141\u00F3d\u017A\""},
      {"a special first, then a run", u"\nz", u"ChrW(10) & \"z\""},
  };
  for (const LiteralCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(literal(c.text), c.expression);
  }
  WideTextBuffer buffer;
  EXPECT_EQ(buffer.appendVBScriptLiteralString(nullptr), 1);
  EXPECT_EQ(textOf(buffer), u"\"\"");
}

TEST(WideTextBuffer, PiecesAppendInOrder) {
  WideTextBuffer buffer;
  EXPECT_EQ(buffer.appendString(u"n="), 1);
  EXPECT_EQ(buffer.appendNumber(-42), 1);
  EXPECT_EQ(buffer.appendLine(u";"), 1);
  // The bytes EF BB BF come out as three ordinary characters, U+00EF, U+00BB and U+00BF.
  EXPECT_EQ(buffer.appendAnsiLine("\x80\xE9\xEF\xBB\xBF"), 1);  // no UTF-8 mark handling
  EXPECT_EQ(buffer.appendCodePoint(0x1F600), 1);
  // A lone surrogate reports success yet adds nothing, so the expected text goes straight from the
  // emoji to A.
  EXPECT_EQ(buffer.appendCodePoint(0xDC00), 1);
  EXPECT_EQ(buffer.appendCodePoint(0x41), 1);
  EXPECT_EQ(buffer.appendFormat(u"[%5s|%-3d|%04X|%hs|%c]", u"ab", 7, 0xBEEFu, "n8", u'\u0141'), 1);
  EXPECT_EQ(textOf(buffer),
            u"n=-42;\r\n\u20AC\u00E9\u00EF\u00BB\u00BF\r\n\U0001F600A[   ab|7  |BEEF|n8|\u0141]");
  EXPECT_EQ(buffer.ok(), 1);
}

TEST(WideTextBuffer, AFormattedResultOverTheWorkAreaAppendsNothingAndKeepsOk) {
  WideTextBuffer buffer;
  // One unit more than the work area of 1000 holds; the 1000 units further down are the largest
  // result that fits.
  const std::u16string big(1001, u'x');
  EXPECT_EQ(buffer.appendFormat(u"%s", big.c_str()), 0);
  EXPECT_EQ(buffer.length(), 0);
  EXPECT_EQ(buffer.ok(), 1);
  const std::u16string fits(1000, u'y');
  EXPECT_EQ(buffer.appendFormat(u"%s", fits.c_str()), 1);
  EXPECT_EQ(buffer.length(), 1000);
  EXPECT_EQ(buffer.appendFormat(u"%q", 1), 1);  // an unknown conversion stands as written
  // The two units of %q, copied as they stand, bring 1000 to 1002.
  EXPECT_EQ(buffer.length(), 1002);
}

TEST(WideTextBuffer, AFailedGrowthClearsOkForGoodButLaterAppendsStillWork) {
  WideTextBuffer buffer;
  ASSERT_EQ(buffer.appendString(u"kept?"), 1);
  {
    // The fault is confined to this block, so the appends after it can allocate again.
    ScopedAllocationFault fault(1);
    EXPECT_EQ(buffer.appendString(std::u16string(100, u'z').c_str()), 0);
  }
  EXPECT_EQ(buffer.ok(), 0);
  EXPECT_EQ(buffer.length(), 0);  // the old block went with the failed growth
  EXPECT_EQ(buffer.appendString(u"next"), 1);
  EXPECT_EQ(textOf(buffer), u"next");
  EXPECT_EQ(buffer.ok(), 0);
  // The 0 reports the ok_ cleared earlier, not a failure of this append.
  EXPECT_EQ(buffer.appendVBScriptLiteralString(u"v"), 0);
}

// Knows only id 7 and returns the length of its text, 5 for Seven; 0 tells the caller there is no
// string.
int loadNarrow(std::uint32_t id, char* buffer, int size) {
  return id == 7 ? std::snprintf(buffer, static_cast<size_t>(size), "Seven") : 0;
}
int loadWide(std::uint32_t id, char16_t* buffer, int size) {
  if (id != 7 || size < 6) return 0;
  std::memcpy(buffer, u"Sieben", 7 * sizeof(char16_t));
  return 6;
}

TEST(WideTextBuffer, ResourceStringsComeFromTheInstalledLoaders) {
  WideTextBuffer wide;
  TextBuffer narrow;
  // Without a loader the length is 0, which counts as a successful empty append.
  EXPECT_EQ(wide.appendResourceString(7), 1);  // nothing installed yet
  EXPECT_EQ(wide.length(), 0);
  InstallUiStringLoaders(loadNarrow, loadWide);
  EXPECT_EQ(wide.appendResourceString(0), 1);
  EXPECT_EQ(wide.appendResourceLine(7), 1);
  EXPECT_EQ(wide.appendResourceString(8), 1);
  EXPECT_EQ(textOf(wide), u"Sieben\r\n");
  EXPECT_EQ(narrow.appendResourceString(7), 1);
  EXPECT_EQ(narrow.appendResourceString(0), 1);
  EXPECT_EQ(std::string(narrow.chars(), static_cast<size_t>(narrow.length())), "Seven");
  // The loaders are shared by the whole process, so they are removed to keep later tests from
  // seeing them.
  InstallUiStringLoaders(nullptr, nullptr);
}

TEST(TextBufferToBstr, TheBytesAreReadAsUtf8IntoAStringOfExactLength) {
  TextBuffer buffer;
  EXPECT_EQ(buffer.toBstr(nullptr), E_POINTER);
  // Starting from a non-null value proves that toBstr itself stores null for an empty buffer.
  BSTR out = reinterpret_cast<BSTR>(1);
  EXPECT_EQ(buffer.toBstr(&out), S_OK);
  EXPECT_EQ(out, nullptr);
  // The literal is split because the d would otherwise be read as another hex digit of \xB3.
  ASSERT_EQ(buffer.append("\xC5\x81\xC3\xB3"
                          "d\xF0\x9F\x98\x80"),
            1);
  ASSERT_EQ(buffer.toBstr(&out), S_OK);
  ASSERT_NE(out, nullptr);
  // Nine bytes become five units: one each for the first three characters and a surrogate pair for
  // the emoji.
  EXPECT_EQ(SysStringLen(out), 5u);
  EXPECT_EQ(std::u16string(out), u"\u0141\u00F3d\U0001F600");
  SysFreeString(out);
}

}  // namespace
}  // namespace norvane
