// Which names are paths, and the one-line macro that launches a program.

#include "Client/Program/Source/scripting/MacroPlay.h"

#include <gtest/gtest.h>

#include "Platform/core/Utf16Text.h"

namespace norvane::scripting {
namespace {

// The rows "a:b" and "sub/a:b" hold the two limits of the colon rule: a colon with no slash at
// all, and a colon that comes only after the first slash, both leave a plain name.
TEST(MacroPlay, PathsAreTheNamesThatStartWithASlashOrHaveAColonBeforeTheFirst) {
  struct Case {
    const char16_t* name;
    bool path;
  } cases[] = {
      {u"C:\\m.qvs", true}, {u"\\\\srv\\m", true},  {u"/home/u/m.qvs", true}, {u"\\m", true},
      {u"sub/m", false},    {u"a:b", false},        {u"sub/a:b", false},      {u"m", false},
      {u"", false},         {u"x:/folder/m", true},
  };
  for (const Case& c : cases) EXPECT_EQ(IsMacroPath(c.name), c.path) << Utf16ToUtf8(c.name);
}

// The first row keeps the double blank after -a and the final blank, and doubles the inner quotes.
// The others cover a leading tab, a missing parameter, which still gives an empty literal, an
// unclosed quote and a blank line.
TEST(MacroPlay, ALaunchLinePassesTheRestAfterTheProgramUnchanged) {
  struct Case {
    const char16_t* line;
    bool minimise;
    bool wait;
    const char16_t* text;
  } cases[] = {
      {u"  \"/opt/my app\"   -a  \"b c\" ", false, false,
       u"Launch \"/opt/my app\",\"-a  \"\"b c\"\" \""},
      {u"\tviewer file.txt", true, false, u"Launch \"viewer\",\"file.txt\",qvxWindowStateMinimize"},
      {u"viewer", false, true, u"Run \"viewer\",\"\""},
      {u"\"unclosed quote", false, false, u"Launch \"unclosed quote\",\"\""},
      {u" \t ", false, false, u""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LaunchMacroText(c.line, c.minimise, c.wait), c.text) << Utf16ToUtf8(c.line);
  }
}

}  // namespace
}  // namespace norvane::scripting
