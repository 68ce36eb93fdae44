/*
 * Runs SaveRegistryCommand against a scripted save dialog and checks its result, the file on disk,
 * the remembered folder and the message boxes. A test fills the global script and calls the
 * command, which calls back into ScriptedDialog; that function records the request in the same
 * global and answers from it. The fixture resets the script before each test and afterwards lifts
 * the file size limit that the failing write sets for the whole process.
 */
#include "Client/Program/Source/frame/SaveRegistryCommand.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <fstream>

#include "Client/Program/Source/frame/WorkspaceSettingsTestSupport.h"
#include "Client/Program/Source/services/options/RegistryExport.h"
#include "Client/Program/Source/services/settings/RegistrySettings.h"
#include "Client/Program/Source/services/text/UiTestSupport.h"
#include "Client/Program/Source/ui/HelpContext.h"
#include "Platform/core/Utf16Text.h"
#include "Platform/ui/MessageBox.h"

namespace norvane {
namespace {

using frame_test::ReadWholeFileText;

bool Exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

// What the test's save dialog saw and answers.
struct DialogScript {
  bool choose = true;
  std::string path;
  bool failWrites = false;  // the file system refuses every byte after the choice
  int calls = 0;
  std::u16string title;
  std::u16string filter;
  std::u16string initialDir;
  std::u16string defExt;
  std::uint32_t flags = 0;
  std::uint32_t helpContext = 0;
};
// ScriptedDialog is a plain function, so it can share state with a test only through a global.
// SetUp replaces the whole value, which keeps one test's calls and texts out of the next.
DialogScript script;

bool ScriptedDialog(OpenFileNameW* record) {
  ++script.calls;
  script.title = record->title != nullptr ? record->title : u"";
  // The filter's parts up to the empty one that ends them.
  script.filter.clear();
  // The filter is a run of zero-terminated parts, so length + 1 steps over a part and its
  // terminator. The parts "Registry files (*.reg)" and "*.reg" become "Registry files
  // (*.reg)|*.reg|", the form used in the string table below.
  for (const char16_t* part = record->filter; part != nullptr && *part != u'\0';
       part += std::char_traits<char16_t>::length(part) + 1) {
    script.filter += part;
    script.filter += u'|';
  }
  script.initialDir = record->initialDir != nullptr ? record->initialDir : u"";
  script.defExt = record->defExt != nullptr ? record->defExt : u"";
  script.flags = record->flags;
  script.helpContext = CurrentHelpContext();
  if (!script.choose) return false;
  const std::u16string path = Utf8ToUtf16(script.path);
  // size() leaves out the terminator, so one more character is copied to end the path.
  std::char_traits<char16_t>::copy(record->file, path.c_str(), path.size() + 1);
  if (script.failWrites) {
    // Growing a file past the limit raises SIGXFSZ, which by default ends the process. With the
    // signal ignored the write fails with an error instead.
    std::signal(SIGXFSZ, SIG_IGN);
    // The soft limit still lets a file reach 4 bytes. The hard limit stays unlimited, so TearDown
    // can raise the soft one again.
    const struct rlimit tiny = {4, RLIM_INFINITY};
    ::setrlimit(RLIMIT_FSIZE, &tiny);
  }
  return true;
}

class SaveRegistryCommandTest : public frame_test::WorkspaceSettingsTest {
 protected:
  void SetUp() override {
    WorkspaceSettingsTest::SetUp();
    script = DialogScript{};
    InstallSaveRegistryDialog(&ScriptedDialog);
    SetRegistryDword("User Interface", "LargeButtons", 1, 0);
  }
  void TearDown() override {
    // Lifted first, because the limit would also hit files written by the base class or by later
    // tests.
    const struct rlimit unlimited = {RLIM_INFINITY, RLIM_INFINITY};
    ::setrlimit(RLIMIT_FSIZE, &unlimited);
    InstallSaveRegistryDialog(nullptr);
    WorkspaceSettingsTest::TearDown();
  }
  std::u16string savedFolder() {
    char16_t folder[512];
    GetRegistryStringW(u"Save Registry", u"Directory", nullptr, folder, 512);
    return folder;
  }

  uitest::StringTable strings_{{{kSaveRegistryTitleId, "Save Norvane Registry Settings"},
                                {kSaveRegistryFailedId, "An internal error occurred."},
                                {kSaveRegistryFilterId, "Registry files (*.reg)|*.reg|"}}};
  uitest::RecordingBoxes boxes_;
};

TEST_F(SaveRegistryCommandTest, WritesTheExportToTheChosenFileAndRemembersItsFolder) {
  const std::string folder = testing_env::makeTempFolder("export");
  script.path = folder + "/settings.reg";
  EXPECT_EQ(SaveRegistryCommand(0), 0);
  EXPECT_EQ(script.title, u"Save Norvane Registry Settings");
  EXPECT_EQ(script.filter, u"Registry files (*.reg)|*.reg|");
  EXPECT_EQ(script.defExt, u"reg");
  EXPECT_EQ(script.initialDir, u"");
  EXPECT_EQ(script.helpContext, kSaveRegistryCommandId);
  const std::uint32_t wanted =
      kOfnExplorer | kOfnOverwritePrompt | kOfnShowHelp | kOfnPathMustExist | kOfnHideReadOnly;
  EXPECT_EQ(script.flags & wanted, wanted);
  EXPECT_TRUE(boxes_.boxes().empty());
  EXPECT_EQ(savedFolder(), Utf8ToUtf16(folder));

  // The same bytes as the export itself writes (the remembered folder included).
  const std::string reference = folder + "/reference.reg";
  // The reference is exported after the command has stored the folder, so equal bytes mean that
  // the command stored the folder before it wrote its own file.
  ASSERT_EQ(SaveRegistryOptions(Utf8ToUtf16(reference).c_str()), S_OK);
  EXPECT_EQ(ReadWholeFileText(script.path), ReadWholeFileText(reference));
  // A search from position 0 backwards can match only at the start, so this checks a prefix.
  EXPECT_EQ(ReadWholeFileText(script.path).rfind("REGEDIT4", 0), 0u);

  // The next export starts in that folder.
  script.path = folder + "/again.reg";
  EXPECT_EQ(SaveRegistryCommand(0), 0);
  EXPECT_EQ(script.initialDir, Utf8ToUtf16(folder));
}

TEST_F(SaveRegistryCommandTest, ACancelWritesNothing) {
  script.choose = false;
  EXPECT_EQ(SaveRegistryCommand(0), 1);
  EXPECT_EQ(script.calls, 1);
  EXPECT_TRUE(boxes_.boxes().empty());
  EXPECT_EQ(savedFolder(), u"");
}

TEST_F(SaveRegistryCommandTest, AFailedWriteShowsTheInternalErrorAndLeavesNoFile) {
  const std::string folder = testing_env::makeTempFolder("export");
  script.path = folder + "/settings.reg";
  script.failWrites = true;
  EXPECT_EQ(SaveRegistryCommand(0), 1);
  // The size limit does not stop a file from being created, so this checks that no cut-off file
  // stays behind.
  EXPECT_FALSE(Exists(script.path));
  ASSERT_EQ(boxes_.boxes().size(), 1u);
  EXPECT_EQ(boxes_.boxes()[0].text, "An internal error occurred.");
  EXPECT_EQ(boxes_.boxes()[0].caption, "Save Norvane Registry Settings");
  EXPECT_EQ(boxes_.boxes()[0].style & kMbIconMask, kMbIconHand);
}

TEST_F(SaveRegistryCommandTest, AFileThatCannotBeMadeShowsTheSystemsText) {
  // Nothing creates the folder "missing", so a file inside it cannot be created.
  script.path = testing_env::makeTempFolder("export") + "/missing/settings.reg";
  EXPECT_EQ(SaveRegistryCommand(0), 1);
  EXPECT_FALSE(Exists(script.path));
  ASSERT_EQ(boxes_.boxes().size(), 1u);
  // The system's wording is not fixed here: it must only be present and differ from the internal
  // error.
  EXPECT_NE(boxes_.boxes()[0].text, "An internal error occurred.");
  EXPECT_FALSE(boxes_.boxes()[0].text.empty());
  EXPECT_EQ(boxes_.boxes()[0].caption, "Save Norvane Registry Settings");
}

}  // namespace
}  // namespace norvane
