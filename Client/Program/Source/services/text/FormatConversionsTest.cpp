/*
 * Tests the comparison of formats by itself, then the loading that relies on it. The comparison
 * runs one table of pairs through both the narrow and the wide function. The loading tests first
 * set up a uitest::StringTable with loaded texts and, except in the last test, library texts, and
 * then call the LoadInstalled functions, which take just an id and a buffer.
 */
#include "Client/Program/Source/services/text/FormatConversions.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "Client/Program/Source/services/text/UiTestSupport.h"

namespace norvane {
namespace {

TEST(FormatConversions, FormatsMatchOnlyWhenTheyTakeTheSameArguments) {
  struct Row {
    const char* edge;
    const char* loaded;
    const char* library;
    bool same;
  };
  // "%*d" reads as "*,d," against "d," and so differs, while "%08.8X" and "%X" both read as "d,".
  // "%k" fails even against itself, because an unreadable format matches nothing.
  const Row rows[] = {
      {"other words, same conversion", "Fehler %X.", "The error code is %X.", true},
      {"flags, width and precision may differ", "(%08.8X)", "(%X)", true},
      {"signed and unsigned integers read alike", "%d of %u", "%u of %d", true},
      {"no conversions on either side", "Nichts", "Nothing", true},
      {"a literal percent takes nothing", "100%% %s", "%s at 100%%", true},
      {"star widths in the same places", "%*d %.*s", "%*u %.*s", true},
      {"wide length and string", "%ls", "%ls", true},
      {"a string where the library has a number", "%s", "%X", false},
      {"a write where the library has a number", "%n", "%d", false},
      {"more conversions than the library", "%s%s%n", "%X", false},
      {"fewer conversions", "code", "code %X", false},
      {"order swapped", "%d %s", "%s %d", false},
      {"length modifier differs", "%lu", "%u", false},
      {"64-bit length differs", "%I64d", "%d", false},
      {"a star width adds an argument", "%*d", "%d", false},
      {"positional conversion", "%1$d", "%d", false},
      {"unknown letter", "%k", "%k", false},
      {"percent at the end", "cut %", "cut ", false},
      {"floating point against integer", "%f", "%d", false},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(SameConversions(row.loaded, row.library), row.same) << row.edge;
    // The rows are plain ASCII, so widening each char to one unit gives the same format for the
    // wide overload.
    std::u16string loaded(row.loaded, row.loaded + std::char_traits<char>::length(row.loaded));
    std::u16string library(row.library, row.library + std::char_traits<char>::length(row.library));
    EXPECT_EQ(SameConversions(loaded.c_str(), library.c_str()), row.same) << row.edge << " (wide)";
  }
}

TEST(FormatConversions, ALoadedTextIsTheFormatOnlyWhenItReadsTheLibrarysArguments) {
  // The first list holds the loaded texts, the second the library's. 4506 and 6007 would read a
  // string where the library's text reads an integer; 4678 changes only the words.
  uitest::StringTable strings(
      {{4506, "%s%s%n"}, {4678, "Fehler %04.4X."}, {6015, ""}, {6007, "%s Datensaetze"}},
      {{4506, "Norvane cannot open this file. The error code is %X."},
       {4678, "An error has occurred. The internal code is %04.4X."},
       {6015, "The database has been rebuilt."},
       {6007, "%u records were checked and found to be OK."}});
  struct Row {
    std::uint32_t id;
    std::string expected;
  };
  // 9999 is in neither list and gives an empty text of length 0.
  const Row rows[] = {
      {4506, "Norvane cannot open this file. The error code is %X."},
      {4678, "Fehler %04.4X."},
      {6015, ""},  // a language file's empty text stays empty
      {6007, "%u records were checked and found to be OK."},
      {9999, ""},
  };
  for (const Row& row : rows) {
    char narrow[100];
    EXPECT_EQ(LoadInstalledUiFormat(row.id, narrow, sizeof narrow),
              static_cast<int>(row.expected.size()));
    EXPECT_EQ(narrow, row.expected) << row.id;
    char16_t wide[100];
    const int length = LoadInstalledUiFormatW(row.id, wide, 100);
    // The string is built from the returned length, so a wrong length fails here as a wrong text
    // does.
    EXPECT_EQ(std::u16string(wide, static_cast<std::size_t>(length)),
              std::u16string(row.expected.begin(), row.expected.end()))
        << row.id;
  }
}

TEST(FormatConversions, AFormatCutInsideAConversionIsNotUsed) {
  uitest::StringTable strings({{4506, "Fehler: %08X"}}, {{4506, "Error %X"}});
  // Ten characters and the terminator fit. After the '0' flag the cut text ends without a
  // conversion letter, so it is unreadable and the library's text, eight characters long, takes
  // its place.
  char shortBuffer[11];  // "Fehler: %0" is cut inside its conversion
  LoadInstalledUiFormat(4506, shortBuffer, sizeof shortBuffer);
  EXPECT_STREQ(shortBuffer, "Error %X");
}

TEST(FormatConversions, WithoutLibraryLoadersTheLoadedTextsAreTheLibrarys) {
  // With one list there is no library text to compare with, so "%s" is kept as it is.
  uitest::StringTable strings({{4506, "Cannot open (%s)"}});
  char text[100];
  LoadInstalledUiFormat(4506, text, sizeof text);
  EXPECT_STREQ(text, "Cannot open (%s)");
}

}  // namespace
}  // namespace norvane
