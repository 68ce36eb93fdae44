// The file import wizard run on a sample database with the real engine:
// a saved comma-separated specification finishes from the first page and
// imports; the file name takes the method's extension when the box is
// left; a cancelled first page leaves the remembered method and folder
// unless Browse was closed with OK; a file that cannot be read keeps the
// wizard on its page with the system's text; a file of arbitrary bytes
// still previews.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <string>
#include <vector>

#include "Client/Program/Source/search/EngineSampleTestSupport.h"
#include "Client/Program/Source/services/settings/RegistrySettings.h"
#include "Client/Program/Source/services/text/UiMessageBoxes.h"
#include "Client/Program/Source/transfer/EngineImportTestSupport.h"
#include "Client/Program/Source/transfer/ImportCommand.h"
#include "Client/Program/Source/transfer/ImportWizard.h"
#include "Client/Program/Source/transfer/MappingList.h"
#include "Client/Program/Source/transfer/NamedFieldsTestSupport.h"
#include "Client/Program/Source/ui/ScriptedSteps.h"
#include "Components/qorv3msg/StringIds.h"
#include "Platform/core/Utf16Text.h"
#include "Platform/ui/FileDialogs.h"
#include "Platform/ui/PropertySheets.h"
#include "Platform/ui/UiTestSupport.h"

namespace norvane {
namespace {

using namespace transfertest;
using dialogtest::Script;

constexpr int kFileNameEdit = 1036;
constexpr int kSpecList = 1155;

// The texts of the wide message boxes shown so far; the narrow handler answers OK without noting
// anything. Scripts poll this to learn that a box has come up.
std::vector<std::u16string> g_wizardBoxes;
int WizardNotingBox(WindowHandle, std::uint32_t, const char*, const char*, std::uint32_t) {
  return kIdOk;
}
// Answers at once, so a box never blocks the script that caused it.
int WizardNotingBoxW(WindowHandle, std::uint32_t, const char16_t* text, const char16_t*,
                     std::uint32_t) {
  g_wizardBoxes.emplace_back(text);
  return kIdOk;
}

// The buffer starts zeroed and holds up to 511 characters and the terminator.
std::u16string Setting(const char16_t* name) {
  char16_t text[512] = {};
  GetRegistryStringW(u"Import", name, nullptr, text, 512);
  return text;
}

// Gives each test a wizard, its pages and a command over the sample database, with "Norvane
// External" and "/kept" in the registry as values a test can recognise as unchanged. The dialogs
// are driven by scripts, in which each step waits for its condition before acting.
class FileWizardOnTheEngine : public selection::testing_support::EngineSampleTest {
 protected:
  void SetUp() override {
    EngineSampleTest::SetUp();
    ui_test::EnsureUiThread();
    // A fatal failure inside open() would return only from open() itself; this wrapper ends SetUp
    // as well.
    ASSERT_NO_FATAL_FAILURE(open());
    // Name is field 1 and Town field 2, the numbers the tests expect in mappings and dumps.
    fields_ = new NamedFields({"Name", "Town"}, 3);
    fields_->setConversation(formatFile_);
    InstallUiMessageBoxes(WizardNotingBox, WizardNotingBoxW);
    g_wizardBoxes.clear();
    (void)SetRegistryStringW(u"Import", u"Format", u"Norvane External", nullptr);
    (void)SetRegistryStringW(u"Import", u"Directory", u"/kept", nullptr);
    // Must follow the registry writes and precede the wizard, whose constructor reads the
    // remembered method; otherwise a format cached by an earlier test would be used.
    ForgetRememberedFormat();
    wizard_ = new FileImportWizard(fields_, database_, nullptr, true);
    pages_ = new ImportPages(wizard_);
    command_ = ImportCommand::create(fields_, database_, nullptr);
    // The wizard takes a reference of its own, so command_ stays valid after the wizard is deleted
    // and is released separately in TearDown.
    wizard_->setCommand(command_);
  }
  // Takes things down in reverse: the pages were made on the wizard, and the wizard's mapping was
  // built on fields_, so fields_ goes last of these.
  void TearDown() override {
    delete pages_;
    delete wizard_;
    if (command_ != nullptr) command_->Release();
    InstallUiMessageBoxes(nullptr, nullptr);
    fields_->setConversation(nullptr);
    fields_->release();
    EngineSampleTest::TearDown();
  }
  std::string write(const std::string& name, const std::string& bytes) {
    const std::string path = folder_ + "/" + name;
    // Binary mode keeps the bytes as given. The stream is a temporary that closes at the end of
    // the statement, so the file is complete when the path is returned.
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  // The file page once it has listed the specifications (the list is
  // read from the engine while the page opens).
  bool fileListed(int entries = 2) const {
    const WindowHandle file = page(kFilePageId);
    return file != 0 && SendDlgItemMessage(file, kSpecList, kLbGetCount, 0, 0) >= entries &&
           dialogtest::CurrentPage(Sheet(file)) == file;
  }
  // 0 as long as the page is unknown or has no window, so conditions can poll it from the start.
  WindowHandle page(std::uint32_t id) const {
    WizardPage* found = wizard_->findPage(id);
    return found != nullptr ? found->window : 0;
  }
  static WindowHandle Sheet(WindowHandle page) { return page != 0 ? GetParent(page) : 0; }
  // Starts on the file page without an owner and returns once the wizard has closed, so a Script
  // must be set up beforehand.
  void run() { (void)wizard_->run(0, IDS_IMPORT_DATA, kFilePageId); }

  NamedFields* fields_ = nullptr;
  FileImportWizard* wizard_ = nullptr;
  ImportPages* pages_ = nullptr;
  ImportCommand* command_ = nullptr;
  AnnouncedRecords announced_;
  // Declared after announced_, whose address it takes, and therefore destroyed before it.
  ScopedNeighbour<RecordWindowServices> installed_{&announced_};
};

// Here finish has to prepare the mapping itself, as the mapping page is never opened. The columns
// are crossed on purpose, so that a mapping by position alone would fail the test.
TEST_F(FileWizardOnTheEngine, ASavedSpecificationWithoutPreviewFinishesFromTheFirstPage) {
  // Saved: the first column goes to Town, the second to Name.
  {
    // Saved through a list separate from the wizard's, so the wizard has to find the specification
    // in the database.
    TransferSpecList saved(kTransferRead);
    ASSERT_EQ(saved.loadMethods(), kStatusOk);
    Ref<TransferSpec> spec = Ref<TransferSpec>::adopt(TransferSpec::create());
    spec->name = "Towns first";
    // 2 is the type of comma-separated files, as TypeOfMethod gives it.
    spec->type = 2;
    spec->sourceName = "rows.csv";
    Ref<IniSection> settings = Ref<IniSection>::adopt(IniSection::create());
    ASSERT_TRUE(settings->setString("NItems", "2"));
    // The field's name, then the source column counted from 0: "Leeds" in column 0 goes to Town.
    ASSERT_TRUE(settings->setString("Item0", "Town,0"));
    ASSERT_TRUE(settings->setString("Item1", "Name,1"));
    // No heading row, so the first line is data too and both lines are imported.
    ASSERT_TRUE(settings->setString("WORDHeader", "0"));
    ASSERT_EQ(saved.save(spec.get(), settings.get(), formatFile_), kStatusOk);
  }
  const std::string path = write("rows.csv", "Leeds,Ann\nYork,Bob\n");
  wizard_->fileName = Utf8ToUtf16(path);
  bool finishOffered = false;
  // Waits for three entries: the two standing ones and the specification just saved.
  Script script({{[&] { return fileListed(3); },
                  [&] {
                    const WindowHandle file = page(kFilePageId);
                    // The remembered method is External: the list is for
                    // comma-separated files.
                    dialogtest::Press(file, 1135);
                    // Position 2 is the saved specification, after the two standing entries.
                    SendDlgItemMessage(file, kSpecList, kLbSetCurSel, 2, 0);
                    // Setting the selection by message sends no notification, so the page is told
                    // of the change here.
                    SendMessage(file, kMsgCommand, MakeWParam(kSpecList, kLbnSelChange), 0);
                    // -1 means that no page follows, so Finish is offered on this one.
                    finishOffered = wizard_->findPage(kFilePageId)->nextPageId() == -1;

                    wizard_->findPage(kFilePageId)->pressFinish();
                  }}});
  run();
  EXPECT_TRUE(script.finished());
  EXPECT_TRUE(finishOffered);
  ASSERT_TRUE(wizard_->finished());
  // The wizard started from "Norvane External", so this shows that finish replaced the remembered
  // method by the specification's name.
  EXPECT_EQ(Setting(u"Format"), u"Custom=Towns first");

  std::int32_t written = 0;
  // An extra reference for the run; the fixture's own is still released in TearDown.
  command_->AddRef();
  EXPECT_EQ(RunImport(command_, &written), S_OK);
  EXPECT_EQ(written, 2);
  // Read back from the database, so the check covers what was stored and not just the count the
  // command reports.
  const Dump records = DumpRecords(probe(), base_, folder_ + "/dump.txt");
  std::vector<std::pair<std::string, std::string>> imported;
  for (const auto& [number, texts] : records) {
    (void)number;
    const auto name = texts.find(1);
    const auto town = texts.find(2);
    // The sample database has records of its own; only the two imported names are picked out.
    if (name != texts.end() && town != texts.end() &&
        (name->second == "Ann" || name->second == "Bob")) {
      imported.emplace_back(name->second, town->second);
    }
  }
  EXPECT_EQ(imported,
            (std::vector<std::pair<std::string, std::string>>{{"Ann", "Leeds"}, {"Bob", "York"}}));
}

// Follows the longer path through the mapping page: headings matched to fields, Finish refused
// without a name, then the mapping saved under one.
TEST_F(FileWizardOnTheEngine, TheMappingPageMatchesHeadingsAndSavesTheSpecificationByName) {
  const std::string path = write("towns.csv", "Town,Name\nLeeds,Ann\n");
  wizard_->fileName = Utf8ToUtf16(path);
  wizard_->method = kMethodDelimited;
  int rows = 0;
  std::vector<int> linked;
  std::size_t boxesWithoutName = 0;
  const auto mappingShown = [&] {
    const WindowHandle mapping = page(kFileMappingPageId);
    // Being the current page is not enough: the script also waits until the headings have been
    // matched, or the links would be read too early.
    return mapping != 0 && dialogtest::CurrentPage(Sheet(mapping)) == mapping &&
           wizard_->mapping()->matchedAutomatically();
  };
  Script script({{[&] { return fileListed(); },
                  [&] {
                    const WindowHandle file = page(kFilePageId);
                    SendDlgItemMessage(file, kSpecList, kLbSetCurSel, 1, 0);  // a heading row
                    wizard_->findPage(kFilePageId)->pressNext();
                  }},
                 {mappingShown,
                  [&] {
                    const WindowHandle mapping = page(kFileMappingPageId);
                    rows = static_cast<int>(
                        SendDlgItemMessage(mapping, kMappingListControl, kLvmGetItemCount, 0, 0));
                    // The heading line is "Town,Name", so the linked fields are 2 and then 1.
                    for (const MappingEntry& e : wizard_->mapping()->entries())
                      linked.push_back(e.field);
                    // Asked to save without a name, the page stays.
                    SendDlgItemMessage(mapping, 1145, kBmSetCheck, 1, 0);
                    dialogtest::Press(mapping, 1145);
                    wizard_->findPage(kFileMappingPageId)->pressFinish();
                  }},
                 {[] { return !g_wizardBoxes.empty(); },
                  [&] {
                    // Counted before the second Finish, so a box from that one would not be
                    // included.
                    boxesWithoutName = g_wizardBoxes.size();
                    const WindowHandle mapping = page(kFileMappingPageId);
                    // With a name in place the same button now finishes the wizard.
                    SetDlgItemText(mapping, 1146, u"Towns by name");
                    wizard_->findPage(kFileMappingPageId)->pressFinish();
                  }}});
  run();
  EXPECT_TRUE(script.finished());
  EXPECT_EQ(rows, 2);
  EXPECT_EQ(linked, (std::vector<int>{2, 1}));
  EXPECT_EQ(boxesWithoutName, 1u);
  ASSERT_TRUE(wizard_->finished());
  // No saved specification was chosen, so the method's own text is remembered, although the
  // mapping was saved under a name.
  EXPECT_EQ(Setting(u"Format"), u"Comma-Separated");

  // A new list loaded from the database, to prove that the specification was stored and is not
  // merely in the wizard's memory.
  TransferSpecList listed(kTransferRead);
  ASSERT_EQ(listed.loadSaved(formatFile_), kStatusOk);
  TransferSpec* saved = listed.findByName("Towns by name");
  ASSERT_NE(saved, nullptr);
  EXPECT_EQ(saved->type, 2);
  EXPECT_EQ(saved->sourceName, path);
  ASSERT_EQ(listed.loadSettings(saved, formatFile_), kStatusOk);
  // Field and column as in the entries written by hand above, here with a third part.
  EXPECT_EQ(saved->settings->getString("Item0"), "Town,0,Town");
  EXPECT_EQ(saved->settings->getString("Item1"), "Name,1,Name");
}

TEST_F(FileWizardOnTheEngine, LeavingTheNameBoxAddsTheExtensionAndCancelKeepsTheSettings) {
  // Without an extension, so leaving the box has something to add.
  const std::string stem = folder_ + "/people";
  // A name is set beforehand because the page opens Browse by itself when there is none.
  wizard_->fileName = u"placeholder.txt";
  std::u16string shown;
  Script script({{[&] { return fileListed(); },
                  [&] {
                    const WindowHandle file = page(kFilePageId);
                    dialogtest::Press(file, 1135);
                    SetDlgItemText(file, kFileNameEdit, Utf8ToUtf16(stem));
                    // The box tells its page it lost the focus.
                    SendMessage(file, kMsgCommand, MakeWParam(kFileNameEdit, kEnKillFocus),
                                GetDlgItem(file, kFileNameEdit));
                  }},
                 {[] { return true; },
                  [&] {
                    // Read before Cancel, while the page's window still exists.
                    shown = GetDlgItemText(page(kFilePageId), kFileNameEdit);
                    wizard_->findPage(kFilePageId)->pressCancel();
                  }}});
  run();
  EXPECT_TRUE(script.finished());
  EXPECT_EQ(shown, Utf8ToUtf16(stem + ".txt"));
  EXPECT_FALSE(wizard_->finished());
  // Cancel does not reach finish, so the method picked on the page is not remembered.
  EXPECT_EQ(Setting(u"Format"), u"Norvane External");
  EXPECT_EQ(Setting(u"Directory"), u"/kept");
}

// Runs two wizards, both without a file name, so that Browse opens unasked each time: first
// cancelled, then closed with OK.
TEST_F(FileWizardOnTheEngine, BrowseOpensByItselfAndOnlyItsOkChangesTheFolder) {
  // Cancelled, the Browse that opened by itself cancels the wizard.
  Script cancelled(
      {{[] { return RunningFileDialog() != 0; }, [] { EXPECT_TRUE(FileDialogPress(kIdCancel)); }}});
  run();
  EXPECT_TRUE(cancelled.finished());
  EXPECT_FALSE(wizard_->finished());
  EXPECT_EQ(Setting(u"Directory"), u"/kept");

  // OK in it: the folder is remembered, the method follows the filter;
  // the wizard cancelled after it leaves the method.
  const std::string path = write("chosen.csv", "a,b\n");
  // A fresh wizard for the second run, pages deleted first. It is given no command, since this run
  // is cancelled before Finish.
  delete pages_;
  delete wizard_;
  wizard_ = new FileImportWizard(fields_, database_, nullptr, true);
  // Overrides the External method the constructor took from the registry.
  wizard_->method = kMethodDelimited;
  pages_ = new ImportPages(wizard_);
  Script chosen({{[] { return RunningFileDialog() != 0; },
                  [&] {
                    EXPECT_TRUE(FileDialogChoose({Utf8ToUtf16(path)}));
                    EXPECT_TRUE(FileDialogPress(kIdOk));
                  }},
                 {[] { return RunningFileDialog() == 0; },
                  [&] { wizard_->findPage(kFilePageId)->pressCancel(); }}});
  run();
  EXPECT_TRUE(chosen.finished());
  EXPECT_EQ(wizard_->fileName, Utf8ToUtf16(path));
  EXPECT_EQ(wizard_->method, kMethodDelimited);
  // The folder alone, without the file's name or a final slash.
  EXPECT_EQ(Setting(u"Directory"), Utf8ToUtf16(folder_));
  // The folder is stored as soon as Browse closes with OK; the method would be stored only by
  // finish.
  EXPECT_EQ(Setting(u"Format"), u"Norvane External");
}

// Covers both ways CheckImportFile fails: a missing file fails to open, while a folder opens for
// reading and is refused by its type.
TEST_F(FileWizardOnTheEngine, AFileThatCannotBeReadKeepsTheWizardOnItsPage) {
  const std::string folder = folder_ + "/folder.csv";
  ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
  // The same wizard is run twice, so the boxes and its file name are set anew each time.
  for (const std::string& bad : {folder, folder_ + "/missing.csv"}) {
    g_wizardBoxes.clear();
    wizard_->fileName = Utf8ToUtf16(bad);
    wizard_->method = kMethodDelimited;
    WindowHandle current = 0;
    Script script(
        {{[&] { return fileListed(); }, [&] { wizard_->findPage(kFilePageId)->pressNext(); }},
         {[&] { return !g_wizardBoxes.empty(); },
          [&] {
            // Taken before Cancel closes the sheet; afterwards there would be no current page to
            // ask for.
            current = dialogtest::CurrentPage(Sheet(page(kFilePageId)));
            wizard_->findPage(kFilePageId)->pressCancel();
          }}});
    run();
    EXPECT_TRUE(script.finished()) << bad;
    EXPECT_EQ(current, page(kFilePageId)) << bad;
    // Exactly one box: the failure is reported once.
    ASSERT_EQ(g_wizardBoxes.size(), 1u) << bad;
    const char* reason = bad == folder ? "Is a directory" : "No such file or directory";
    EXPECT_NE(Utf16ToUtf8(g_wizardBoxes[0]).find(reason), std::string::npos)
        << Utf16ToUtf8(g_wizardBoxes[0]);
  }
}

TEST_F(FileWizardOnTheEngine, AFileOfArbitraryBytesStillPreviews) {
  // Construction from a literal ends at its first zero, so this holds FF FE. The zero is appended
  // separately and the loop adds 1 to 255, 258 bytes in all, with every byte value present.
  std::string bytes = "\xff\xfe\x00\x01";
  bytes.append(1, '\0');
  for (int c = 1; c < 256; ++c) bytes.push_back(static_cast<char>(c));
  wizard_->fileName = Utf8ToUtf16(write("bytes.bin", bytes));
  wizard_->characterSet = 1;
  // Called directly with no owner: no window, script or separators dialog is involved.
  ASSERT_EQ(wizard_->prepareMapping(0), S_OK);
  MappingList* mapping = wizard_->mapping();
  ASSERT_GT(mapping->count(), 0);
  bool shown = false;
  for (int i = 0; i < mapping->count(); ++i) {
    // One column with a visible sample in row 0 is enough.
    shown = shown || !MappingSampleText(mapping->columns(), 0, mapping->entry(i)->column).empty();
  }
  EXPECT_TRUE(shown);
}

}  // namespace
}  // namespace norvane
