/*
 * Checks the command-line readers and what a start-up does with the databases they find. The
 * table-driven part puts one line through the four readers in turn; the link-file test writes real
 * .qvl files into a temporary folder and reads them as database arguments. The last part runs
 * OpenCommandLineDatabases against the recording doubles of frame_test::Installed and counts
 * activations, opens, message boxes and macro calls.
 */
#include "Client/Program/Source/frame/CommandLineArguments.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "Client/Program/Source/frame/FrameTestSupport.h"
#include "Client/Program/Source/services/text/UiTestSupport.h"
#include "Platform/testing/TestEnvironment.h"
#include "Platform/ui/MessageBox.h"

namespace norvane {
namespace {

// Reset comes first because NextDatabaseArgument reads on from the current position; the loop ends
// at its first false, which leaves the line used up.
std::vector<std::string> databaseArguments(engine::CommandLine& line) {
  std::vector<std::string> out;
  line.reset();
  for (std::string argument; NextDatabaseArgument(line, &argument);) out.push_back(argument);
  return out;
}

struct GrammarCase {
  const char* name;
  const char* line;
  std::vector<std::string> databases;
  const char* workspace;  // null: none
  const char* macro;
  const char* dump;
};

class Grammar : public ::testing::TestWithParam<GrammarCase> {};

// The three later readers run without a reset after databaseArguments has used up the line, so
// they must find their switch whatever the read position is.
TEST_P(Grammar, ReadersPickTheirArguments) {
  const GrammarCase& c = GetParam();
  engine::CommandLine line;
  line.assign(c.line);
  EXPECT_EQ(databaseArguments(line), c.databases);
  std::string text;
  EXPECT_EQ(WorkspaceArgument(line, &text), c.workspace != nullptr);
  if (c.workspace != nullptr) {
    EXPECT_EQ(text, c.workspace);
  }
  EXPECT_EQ(MacroArgument(line, &text), c.macro != nullptr);
  if (c.macro != nullptr) {
    EXPECT_EQ(text, c.macro);
  }
  EXPECT_EQ(DumpArgument(line, &text), c.dump != nullptr);
  if (c.dump != nullptr) {
    EXPECT_EQ(text, c.dump);
  }
}

// In -m:"x.qvs" the quote is the fourth character, so x.qvs is the macro file; in -m"x.qvs" it is
// the third and there is none. /m:"x" counts as a path because m is not among the words that may
// start with '/', and /QVW at the end of the line has no next word to dump. The word after -qvw is
// also found as a workspace, being a .qvw file.
INSTANTIATE_TEST_SUITE_P(
    Lines, Grammar,
    ::testing::Values(
        GrammarCase{"QuotedPathWithABlankIsOneArgument",
                    "\"/data/my cards\" -x",
                    {"/data/my cards"},
                    nullptr,
                    nullptr,
                    nullptr},
        GrammarCase{"SwitchWithQuotedWorkspace",
                    "-s\"/w/my work.qvw\" cards",
                    {"cards"},
                    "/w/my work.qvw",
                    nullptr,
                    nullptr},
        GrammarCase{"SwitchWithBareWorkspace", "-Swork.qvw", {}, "work.qvw", nullptr, nullptr},
        GrammarCase{"AbsolutePathsAreNoSwitches",
                    "/srv/cards /m:\"x\" /QVW",
                    {"/srv/cards", "/m:\"x\""},
                    nullptr,
                    nullptr,
                    nullptr},
        GrammarCase{"BareWorkspaceFile", "/w/Desk.QVW", {}, "/w/Desk.QVW", nullptr, nullptr},
        GrammarCase{"SwitchAloneNamesNone", "-s next", {"next"}, nullptr, nullptr, nullptr},
        GrammarCase{"ThreeCharactersPassUnchanged", "a.q", {"a.q"}, nullptr, nullptr, nullptr},
        GrammarCase{"MacroAfterTheThirdCharacter", "-m:\"x.qvs\"", {}, nullptr, "x.qvs", nullptr},
        GrammarCase{
            "MacroQuoteAsThirdCharacterIsNone", "-m\"x.qvs\"", {}, nullptr, nullptr, nullptr},
        GrammarCase{
            "DumpTakesTheNextWord", "-qvw \"/w/a b.qvw\"", {}, "/w/a b.qvw", nullptr, "/w/a b.qvw"},
        GrammarCase{"AddressesAndSwitchesMixed",
                    "-automation norvane://S/db /embedding",
                    {"norvane://S/db"},
                    nullptr,
                    nullptr,
                    nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

// The temporary stream is closed at the end of its statement, so the body is written out before
// the path is returned.
std::string writeLinkFile(const std::string& folder, const std::string& name,
                          const std::string& body) {
  const std::string path = folder + "/" + name;
  std::ofstream(path) << body;
  return path;
}

TEST(LinkFiles, GiveTheirAddressOrDisappear) {
  const std::string folder = testing_env::makeTempFolder();
  const std::string full =
      writeLinkFile(folder, "archive.qvl", "[Norvane Link]\nServer=ARCHIVE\nDatabase=cards\n");
  const std::string partial =
      writeLinkFile(folder, "partial.QVL", "[Norvane Link]\nServer=ARCHIVE\n");
  // A folder with the link extension exists but cannot be read as a link file.
  const std::string unreadable = folder + "/folder.qvl";
  ASSERT_EQ(::mkdir(unreadable.c_str(), 0700), 0);
  const std::string tooLong = writeLinkFile(
      folder, "long.qvl", "[Norvane Link]\nServer=S\nDatabase=" + std::string(1990, 'd') + "\n");

  engine::CommandLine line;
  line.assign(full + " " + partial + " " + unreadable + " " + tooLong + " " + folder +
              "/missing.qvl last");
  // The four bad links yield no argument and do not end the loop, so last is still reached.
  EXPECT_EQ(databaseArguments(line), (std::vector<std::string>{"norvane://ARCHIVE/cards", "last"}));
}

class StartupDatabases : public ::testing::Test {
 protected:
  frame_test::Installed installed;
  uitest::StringTable strings{{{4682, "Play \"%s\"?"}, {4200, "Norvane"}}};
};

TEST_F(StartupDatabases, ADatabaseArgumentIsOpenedAndNoMacroOffered) {
  installed.steps.startupMacro = u"Welcome";
  // /data/shown counts as already shown, so it is activated; only /data/other goes through an
  // open.
  installed.automation.shownDatabase = "/data/shown";
  engine::CommandLine line;
  line.assign("/data/shown /data/other");
  OpenCommandLineDatabases(line);
  EXPECT_EQ(installed.automation.activations, 1);
  ASSERT_EQ(installed.automation.opened.size(), 1u);
  EXPECT_EQ(installed.automation.opened[0].second, "/data/other");
  EXPECT_EQ(installed.automation.opened[0].first, kOpenAsynchronous | kOpenRemember);
  EXPECT_EQ(installed.scripting.count("PlayMacroByName"), 0);
}

TEST_F(StartupDatabases, WithoutDatabasesTheStartupMacroPlaysAndShiftAsksFirst) {
  installed.steps.startupMacro = u"Welcome";
  engine::CommandLine line;
  line.assign("-s\"/w/a.qvw\"");
  {
    uitest::RecordingBoxes boxes;
    OpenCommandLineDatabases(line);
    EXPECT_TRUE(boxes.boxes().empty());
    EXPECT_EQ(installed.scripting.count("PlayMacroByName"), 1);
  }
  installed.steps.shift = true;
  for (int answer : {kIdNo, kIdYes}) {
    // The calls of the earlier pass are dropped so that the count below belongs to this answer
    // alone.
    installed.scripting.clearCalls();
    uitest::RecordingBoxes boxes(answer);
    OpenCommandLineDatabases(line);
    ASSERT_EQ(boxes.boxes().size(), 1u);
    EXPECT_EQ(boxes.boxes()[0].textW, u"Play \"Welcome\"?");
    // The second button, No, is the default, so a plain Enter does not play the macro.
    EXPECT_EQ(boxes.boxes()[0].style, kMbYesNo | kMbIconQuestion | kMbDefButton2);
    EXPECT_EQ(installed.scripting.count("PlayMacroByName"), answer == kIdYes ? 1 : 0);
  }
}

}  // namespace
}  // namespace norvane
