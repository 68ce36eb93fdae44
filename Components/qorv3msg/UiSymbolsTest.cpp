// Runs the ui-symbols build tool on small scripts and reads what it wrote.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace {

// Always the same directory, under /tmp unless TMPDIR is set. A folder that exists already is
// reused, since the result of mkdir is not looked at, so files stay until a test writes over them.
std::string Folder() {
  const char* tmp = std::getenv("TMPDIR");
  const std::string folder = std::string(tmp ? tmp : "/tmp") + "/ui-symbols";
  mkdir(folder.c_str(), 0700);
  return folder;
}

// The temporary stream is closed at the end of the statement, so the text is in the file before
// the tool starts.
void Write(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

// A file that cannot be opened reads as an empty string.
std::string Read(const std::string& path) {
  std::ostringstream text;
  text << std::ifstream(path).rdbuf();
  return text.str();
}

// Runs the tool on the folder's inputs; returns its exit code.
int RunTool(const std::string& folder) {
  const char* build = std::getenv("NORVANE_BUILD_DIR");  // set by CTest
  const std::string tool = std::string(build ? build : ".") + "/Components/qorv3msg/ui-symbols";
  // ControlIds.h and StringIds.h come before Strings.rc because the tool resolves a string table's
  // names while it reads the script, from the headers read so far.
  const std::string command = tool + " " + folder + "/DialogIds.h " + folder + "/Dialogs.rc " +
                              folder + "/symbols.cpp " + folder + "/dialogs.cpp " + folder +
                              "/ControlIds.h " + folder + "/StringIds.h " + folder +
                              "/Strings.rc 2>" + folder + "/err.txt";
  const int status = std::system(command.c_str());
  // The -1 of an abnormal end matches neither exit code the tests expect, 0 or 1.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Writes the inputs the tests have in common; each test adds its own Dialogs.rc.
class UiSymbols : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = Folder();
    Write(folder_ + "/DialogIds.h",
          "#define IDDLG_FIRST 100  /* texts from 7000 */\n"
          "#define IDDLG_SECOND 200 /* texts from 7100 */\n");
    Write(folder_ + "/ControlIds.h", "#define RUL_ITEM_TEXT 1432\n");
    // Two names for 4000 are accepted: only texts of dialogs are checked for sharing.
    Write(folder_ + "/StringIds.h", "#define IDS_HELLO 4000\n#define IDS_AGAIN 4000\n");
    Write(folder_ + "/Strings.rc",
          "STRINGTABLE\nBEGIN\n  IDS_HELLO \"Hello\"\n  4001 \"World\"\nEND\n");
  }
  std::string folder_;
};

TEST_F(UiSymbols, NumbersTheTextsOfEachDialogFromItsBase) {
  // IDDLG_FIRST gives 7000 to its caption, 7001 to control 31 and 7002 to the ruler; the edit
  // field, the -1 control and the empty text use up no number. IDDLG_SECOND has no caption, so
  // 7100 stays unused and its button gets 7101. Dialog 300 is in no header and is passed over.
  Write(folder_ + "/Dialogs.rc",
        "IDDLG_FIRST DIALOG 0, 0, 100, 50\n"
        "CAPTION \"First\"\n"
        "BEGIN\n"
        "  LTEXT \"Name, and more:\", 31, 7, 7, 50, 8\n"
        "  EDITTEXT 1001, 7, 20, 50, 12\n"
        "  LTEXT \"anonymous\", -1, 7, 30, 50, 8\n"
        "  LTEXT \"\", 32, 7, 40, 50, 8\n"
        "  CONTROL \"Ruler\", RUL_ITEM_TEXT, \"QorvBar\", 0x50000000, 7, 50, 50, 12\n"
        "END\n"
        "IDDLG_SECOND DIALOG 0, 0, 100, 50\n"
        "BEGIN\n"
        "  PUSHBUTTON \"OK\", 1, 7, 7, 50, 14\n"
        "END\n"
        "300 DIALOG 0, 0, 100, 50\nCAPTION \"Not in the table\"\nBEGIN\n  LTEXT \"x\", 5, 0, 0, 1, "
        "1\nEND\n");
  ASSERT_EQ(RunTool(folder_), 0) << Read(folder_ + "/err.txt");
  const std::string symbols = Read(folder_ + "/symbols.cpp");
  // The count of 6 is four dialog texts and two string names.
  for (const char* line :
       {"{\"IDDLG_FIRST_0\", 7000}", "{\"IDDLG_FIRST_31\", 7001}",
        "{\"IDDLG_FIRST_RUL_ITEM_TEXT\", 7002}", "{\"IDDLG_SECOND_1\", 7101}",
        "{\"IDS_HELLO\", 4000}", "{\"IDS_AGAIN\", 4000}", "kUiSymbolCount = 6;"}) {
    EXPECT_NE(symbols.find(line), std::string::npos) << line;
  }
  // Names from ControlIds.h resolve controls but are not symbols themselves.
  EXPECT_EQ(symbols.find("RUL_ITEM_TEXT\", 1432"), std::string::npos);
  const std::string dialogs = Read(folder_ + "/dialogs.cpp");
  // The caption's control is 0 as well, so only the zero text tells the closing entry from it.
  EXPECT_NE(dialogs.find("kIDDLG_FIRST[] = {{0, 7000}, {31, 7001}, {1432, 7002}, {0, 0}};"),
            std::string::npos);
  EXPECT_NE(dialogs.find("kIDDLG_SECOND[] = {{1, 7101}, {0, 0}};"), std::string::npos);
  EXPECT_NE(dialogs.find("{200, \"IDDLG_SECOND\", kIDDLG_SECOND}"), std::string::npos);
}

TEST_F(UiSymbols, FailsWhenTextsWouldShareAnIdentifier) {
  struct Case {
    const char* edge;
    std::string ids;
    std::string dialogs;
  };
  // Takes the base for the caption and base + 1 for control 31: with 7000 it reaches 7001, the
  // second dialog's caption, and with 4001 the caption meets the string "World".
  const std::string two =
      "IDDLG_FIRST DIALOG 0, 0, 1, 1\nCAPTION \"A\"\nBEGIN\n  LTEXT \"b\", 31, 0, 0, 1, 1\nEND\n";
  const Case cases[] = {
      {"two dialogs overlap",
       "#define IDDLG_FIRST 100 /* texts from 7000 */\n#define IDDLG_SECOND 200 /* texts from 7001 "
       "*/\n",
       two + "IDDLG_SECOND DIALOG 0, 0, 1, 1\nCAPTION \"C\"\nBEGIN\nEND\n"},
      {"a text takes a string's identifier", "#define IDDLG_FIRST 100 /* texts from 4001 */\n",
       two},
      {"a dialog without a base", "#define IDDLG_FIRST 100\n", two},
      {"one control twice", "#define IDDLG_FIRST 100 /* texts from 7000 */\n",
       "IDDLG_FIRST DIALOG 0, 0, 1, 1\nBEGIN\n  LTEXT \"b\", 31, 0, 0, 1, 1\n  LTEXT \"c\", 31, 0, "
       "0, 1, 1\nEND\n"},
      {"an unknown control symbol", "#define IDDLG_FIRST 100 /* texts from 7000 */\n",
       "IDDLG_FIRST DIALOG 0, 0, 1, 1\nBEGIN\n  LTEXT \"b\", IDC_NOWHERE, 0, 0, 1, 1\nEND\n"},
  };
  for (const Case& c : cases) {
    Write(folder_ + "/DialogIds.h", c.ids);
    Write(folder_ + "/Dialogs.rc", c.dialogs);
    // Fail exits with 1, while a tool the shell cannot find would give 127.
    EXPECT_EQ(RunTool(folder_), 1) << c.edge;
    EXPECT_NE(Read(folder_ + "/err.txt").find("ui-symbols: "), std::string::npos) << c.edge;
  }
}

}  // namespace
