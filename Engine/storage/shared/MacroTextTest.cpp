/*
 * Checks that a macro text splits into description and body and that the two compose back into one
 * text. Splitting cases go through a helper that places the input against a page end and turns the
 * two C-heap results into strings, so a table row needs only the input and both expected parts.
 * Further tests look at the raw offsets, at results the caller did not want or that could not be
 * allocated, and at the byte-order mark and Windows-1252 conversion on composing.
 */
#include "Engine/storage/shared/MacroText.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "Engine/storage/shared/AllocationFault.h"
#include "Engine/storage/shared/GuardedBytes.h"

namespace norvane {
namespace {

const std::string kBom = "\xEF\xBB\xBF";

// Holds both results of one split as owned strings, so the C-heap blocks can be freed before the
// comparison.
struct Split {
  std::string desc, body;
};

Split split(const std::string& text) {
  // The text sits at the end of its page: a read past it faults.
  GuardedBytes guarded = GuardedBytes::atEnd(text.data(), text.size());
  // Both pointers must start as null, because SplitMacroText leaves a part it cannot allocate
  // unset and the check below would otherwise read garbage.
  char* desc = nullptr;
  char* body = nullptr;
  SplitMacroText(guarded.data(), static_cast<std::int32_t>(text.size()), &desc, &body);
  // The marker "<null>" keeps an unset part apart from an empty one, which many rows expect as "".
  Split parts{desc != nullptr ? desc : "<null>", body != nullptr ? body : "<null>"};
  std::free(desc);
  std::free(body);
  return parts;
}

// In the second row the keyword is found although a line end and a tab split it, and the blank
// lines after "Sort" belong to neither part. When no keyword matches, the body is the whole text,
// with its bare LFs still widened to CR LF.
TEST(MacroText, SplitsDescriptionAndBody) {
  const struct {
    const char* name;
    std::string text, desc, body;
  } cases[] = {
      {"ByteOrderMarkOnBothParts", kBom + "'Description: Tidy up\nLine1\nLine2", kBom + "Tidy up",
       kBom + "Line1\r\nLine2"},
      {"BlanksAndLineEndsInsideKeyword", " \r\n' Desc\tription :\tSort\r\n\r\nbody", "Sort",
       "body"},
      {"CtrlZEndsTheScan", "'Description:d\nkept\x1Agone", "d", "kept"},
      {"KeywordIsCaseSensitive", "'description: x\nbody", "", "'description: x\r\nbody"},
      {"NoDescriptionKeepsCtrlZ", "Sub Main\n\x1Atail", "", "Sub Main\r\n\x1Atail"},
      {"BomWithoutDescription", kBom + "code", kBom, kBom + "code"},
      {"DescriptionAtTextEnd", "'Description:   only", "only", ""},
      {"KeywordCutByTextEnd", "'Descrip", "", "'Descrip"},
      {"BomAlone", kBom, kBom, kBom},
      {"ShortOfABom", "\xEF\xBB", "", "\xEF\xBB"},
      {"Empty", "", "", ""},
  };
  for (const auto& c : cases) {
    const Split parts = split(c.text);
    EXPECT_EQ(parts.desc, c.desc) << c.name;
    EXPECT_EQ(parts.body, c.body) << c.name;
  }
}

TEST(MacroText, ParseGivesOffsetsIntoTheText) {
  const std::string text = kBom + "'Description: Tidy up\r\nLine1";
  // Starting at -1 shows that each output is really stored, as 0 could be a left-over.
  std::int32_t descStart = -1, descLength = -1, bodyStart = -1, bodyLength = -1;
  int hadBom = -1;
  ParseMacroDescription(text.data(), static_cast<std::int32_t>(text.size()), descStart, descLength,
                        bodyStart, bodyLength, hadBom);
  EXPECT_EQ(hadBom, 1);
  EXPECT_EQ(text.substr(descStart, descLength), "Tidy up");
  EXPECT_EQ(text.substr(bodyStart, bodyLength), "Line1");

  // A negative length counts as an empty text, so "abc" is not read and both lengths are 0.
  const MacroTextParts none = ParseMacroDescription("abc", -4);
  EXPECT_EQ(none.bodyLength, 0);
  EXPECT_EQ(none.descLength, 0);
}

TEST(MacroText, UnwantedOrUnallocatablePartsStayUnset) {
  const std::string text = "'Description: d\nbody";
  char* body = nullptr;
  SplitMacroText(text.data(), static_cast<std::int32_t>(text.size()), nullptr, &body);
  ASSERT_NE(body, nullptr);
  EXPECT_STREQ(body, "body");
  std::free(body);

  char* desc = nullptr;
  // The earlier block is already freed, so the pointer is cleared before it serves as an out
  // pointer again.
  body = nullptr;
  {
    ScopedAllocationFault fault(1);  // the description's block fails
    SplitMacroText(text.data(), static_cast<std::int32_t>(text.size()), &desc, &body);
  }
  EXPECT_EQ(desc, nullptr);
  // The body is still delivered, so one failed allocation does not cost the caller the other part.
  ASSERT_NE(body, nullptr);
  EXPECT_STREQ(body, "body");
  std::free(body);
}

// A description that is only a mark is empty once the mark is taken off, so no description line is
// written, yet it still makes the whole text UTF-8. With a marked part present, byte E9 of the
// other part becomes C3 A9 and byte 80 becomes E2 82 AC; with no mark anywhere both bytes stay as
// they are.
TEST(MacroText, ComposedTextHasTheDescriptionLineAndOneMarkWhenAnyPartIsUtf8) {
  const struct {
    const char* name;
    std::string description, body, text;
  } cases[] = {
      {"description of seven characters", "Seven c", "x = 1\r\n",
       "' Description: Seven c\r\nx = 1\r\n"},
      {"no description", "", "x = 1", "x = 1"},
      {"only a mark as description", kBom, "x", kBom + "x"},
      {"UTF-8 body, Windows-1252 description", "caf\xE9", kBom + "b\xC3\xA9",
       kBom + "' Description: caf\xC3\xA9\r\nb\xC3\xA9"},
      {"UTF-8 description, Windows-1252 body", kBom + "d", "\x80",
       kBom + "' Description: d\r\n\xE2\x82\xAC"},
      {"both UTF-8", kBom + "d", kBom + "b", kBom + "' Description: d\r\nb"},
      {"neither UTF-8: bytes kept", "\xE9", "\x80", "' Description: \xE9\r\n\x80"},
  };
  for (const auto& c : cases) {
    std::string text;
    ASSERT_TRUE(ComposeMacroText(c.description, c.body, &text)) << c.name;
    EXPECT_EQ(text, c.text) << c.name;
  }
}

}  // namespace
}  // namespace norvane
