// The texts of the macro editor: the embedded-data function, the external
// editor's words, the stored rectangle and the line/column display.

#include "Client/Program/Source/scripting/editor/MacroEditorText.h"

#include <gtest/gtest.h>

namespace norvane::scripting {
namespace {

TEST(MacroEditorText, AnEmptyFileEmbedsAsTheOneLineWithoutContinuations) {
  EXPECT_EQ(EmbeddedDataBlock(u"4-Jul-1976 01:02:03 ", u"/data/empty.txt", u""),
            u"'EmbeddedData 4-Jul-1976 01:02:03 /data/empty.txt\r\n"
            u"Function EmbeddedData\r\n"
            u" EmbeddedData=\"\"\r\n"
            u" End Function\r\n\r\n");
}

TEST(MacroEditorText, EachLineOfTheFileIsOneQuotedContinuation) {
  // The line break stays with its line, quotes are doubled, and a last line
  // without a break is a line too.
  EXPECT_EQ(EmbeddedDataBlock(u"", u"f", u"say \"hi\"\r\nbye"),
            u"'EmbeddedData f\r\n"
            u"Function EmbeddedData\r\n"
            u" EmbeddedData=\"\" & _\r\n"
            u" \"say \"\"hi\"\"\" & vbCrLf & _\r\n"
            u" \"bye\"\r\n"
            u" End Function\r\n\r\n");
}

TEST(MacroEditorText, TheStampIsDayMonthYearAndTheTwentyFourHourTime) {
  std::tm moment{};
  moment.tm_mday = 4;
  moment.tm_mon = 6;
  moment.tm_year = 76;
  moment.tm_hour = 13;
  moment.tm_min = 2;
  moment.tm_sec = 3;
  EXPECT_EQ(EmbeddedDataStamp(moment), u"4-Jul-1976 13:02:03 ");
}

TEST(MacroEditorText, TheExternalEditorsWords) {
  const std::string file = "/tmp/a b/copy.tmp";
  struct Case {
    const char* name;
    const char* setting;
    std::vector<std::string> words;
  };
  const Case cases[] = {
      {"without %1 the file is appended", "gedit --new-window", {"gedit", "--new-window", file}},
      {"%1 is replaced where it stands", "ed -n %1 --wait", {"ed", "-n", file, "--wait"}},
      {"only the first %1", "ed %1 %1", {"ed", file, "%1"}},
      {"inside a word", "ed --file=%1", {"ed", "--file=" + file}},
      {"a quoted program is one word", "\"/opt/my editor/ed\" \"%1\"", {"/opt/my editor/ed", file}},
      {"a blank setting starts nothing", "   ", {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ExternalEditorWords(c.setting, file), c.words) << c.name;
  }
  // A setting longer than 519 characters is cut there, before the file is added.
  const std::string longSetting = "ed " + std::string(600, 'x');
  const std::vector<std::string> cut = ExternalEditorWords(longSetting, file);
  ASSERT_EQ(cut.size(), 3u);
  EXPECT_EQ(cut[1].size(), 516u);
  EXPECT_EQ(cut[2], file);
}

TEST(MacroEditorText, StoredRectanglesReadBackAndDamagedOnesAreRefused) {
  Rect rect;
  ASSERT_TRUE(ParseWindowRect(FormatWindowRect(Rect{-10, 20, 300, 400}), &rect));
  EXPECT_EQ(rect, (Rect{-10, 20, 300, 400}));
  ASSERT_TRUE(ParseWindowRect("1 2, 3  4", &rect));
  EXPECT_EQ(rect, (Rect{1, 2, 3, 4}));
  for (const char* damaged : {"", "1,2,3", "1,2,3,4,5", "a,b,c,d", "1,2,3,4x"}) {
    EXPECT_FALSE(ParseWindowRect(damaged, &rect)) << damaged;
  }
}

TEST(MacroEditorText, TheDisplayFillsOnlyTheTwoNumbersOfItsTemplate) {
  EXPECT_EQ(LineColumnText(u"Line: %d\r\nColumn: %d", 12, 3), u"Line: 12\r\nColumn: 3");
  // A translated template with other percent signs is shown as it stands.
  EXPECT_EQ(LineColumnText(u"%s %d %n", 1, 2), u"%s 1 %n");
}

}  // namespace
}  // namespace norvane::scripting
