// The Export wizard on a sample database with the real engine: Finish
// saves the choices as a named export specification; the remembered
// "Custom=" name, in any case, picks that specification on the form page
// and Next loads its fields and file, or leaves comma-separated when no
// specification has the name; saving under another name still remembers
// the one used.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Client/Program/Source/search/EngineSampleTestSupport.h"
#include "Client/Program/Source/services/settings/RegistrySettings.h"
#include "Client/Program/Source/transfer/ExportCommand.h"
#include "Client/Program/Source/transfer/ExportWizard.h"
#include "Client/Program/Source/transfer/IniSection.h"
#include "Client/Program/Source/transfer/NamedFieldsTestSupport.h"
#include "Client/Program/Source/ui/ScriptedSteps.h"
#include "Components/qorv3msg/StringIds.h"
#include "Platform/core/Utf16Text.h"
#include "Platform/ui/PropertySheets.h"
#include "Platform/ui/UiTestSupport.h"

namespace norvane {
namespace {

using namespace transfertest;
using dialogtest::Script;

// Control ids the tests reach for: the two radios and the list on the form page, then the edit,
// the save box and its name on the file page.
constexpr int kCsvRadio = 1135;
constexpr int kSavedRadio = 1139;
constexpr int kSpecList = 1155;
constexpr int kFileNameEdit = 1036;
constexpr int kSaveBox = 1145;
constexpr int kSaveName = 1146;

// Reads the registry itself, past the value the wizard code caches, so it shows what was really
// written. The status is dropped because text starts empty.
std::string Remembered() {
  std::string text;
  (void)ReadSettingsText("Export", "Format", &text);
  return text;
}

// A test begins with an open database, two named fields tied to its format file, and
// comma-separated as the remembered form.
class ExportWizardOnTheEngine : public selection::testing_support::EngineSampleTest {
 protected:
  void SetUp() override {
    EngineSampleTest::SetUp();
    ui_test::EnsureUiThread();
    ASSERT_NO_FATAL_FAILURE(open());
    fields_ = new NamedFields({"Name", "Town"}, 3);
    fields_->setConversation(formatFile_);
    (void)WriteSettingsText("Export", "Format", "Comma-Separated");
    // Without this, a form cached by an earlier test would win over the text just written.
    ForgetRememberedExport();
  }
  void TearDown() override {
    // The fields let go of the format file before the base TearDown runs.
    fields_->setConversation(nullptr);
    fields_->release();
    EngineSampleTest::TearDown();
  }
  // A wizard over the fields with its pages and command; Finish leaves
  // the command configured.
  struct Run {
    // pages takes the wizard's address, so wizard must stay declared ahead of it. The empty
    // function given to fill() leaves the fields ticked, which is why saveMonthly() has to untick
    // two.
    explicit Run(NamedFields* fields)
        : wizard(fields, nullptr, 0, 0, true),
          pages(&wizard),
          command(ExportCommand::create(fields, nullptr)) {
      wizard.fields.fill(fields, {});
      wizard.setCommand(command);
    }
    // Gives back the reference that create() returned.
    ~Run() { command->Release(); }
    WindowHandle page(std::uint32_t id) const {
      WizardPage* found = wizard.findPage(id);
      return found != nullptr ? found->window : 0;
    }
    // Asks the property sheet for its current page, because a page can have a window without being
    // the one in front. A page with no window yet gives 0 and counts as not showing.
    bool showing(std::uint32_t id) const {
      const WindowHandle shown = page(id);
      return shown != 0 && dialogtest::CurrentPage(GetParent(shown)) == shown;
    }
    ExportWizard wizard;
    ExportPages pages;
    ExportCommand* command;
  };
  // Finishes a wizard without opening its pages. This leaves one comma-separated specification
  // "Monthly": the field Name with two lines, a field heading, and the file monthly.txt.
  void saveMonthly() {
    Run run(fields_);
    run.wizard.form = ExportCommand::kFormCsv;
    // The list holds the extra text, Name and Town.
    run.wizard.fields.setChecked(0, false);
    run.wizard.fields.setChecked(2, false);
    run.wizard.fields.setLines(1, 2);
    run.wizard.fieldHeading = true;
    run.wizard.fileName = Utf8ToUtf16(folder_ + "/monthly.txt");
    run.wizard.save = true;
    run.wizard.saveName = "Monthly";
    ASSERT_EQ(run.wizard.finish(nullptr), 0);
  }

  NamedFields* fields_ = nullptr;
};

TEST_F(ExportWizardOnTheEngine, FinishSavesTheChoicesAsANamedSpecification) {
  ASSERT_NO_FATAL_FAILURE(saveMonthly());
  TransferSpecList listed(kTransferWrite);
  ASSERT_EQ(listed.loadSaved(formatFile_), kStatusOk);
  TransferSpec* saved = listed.findByName("Monthly");
  ASSERT_NE(saved, nullptr);
  EXPECT_EQ(saved->type, 2);
  EXPECT_EQ(saved->sourceName, folder_ + "/monthly.txt");
  // After loadSaved() the entry has its type and file name; the items are read by this second
  // call.
  ASSERT_EQ(listed.loadSettings(saved, formatFile_), kStatusOk);
  IniSection* items = saved->settings.get();
  EXPECT_EQ(items->getString("NItems"), "1");
  // Two lines are stored as the number 3, one more than the count.
  EXPECT_EQ(items->getString("Item0"), "Name,3");
  EXPECT_EQ(items->getString("WORDHeader"), "1");
  EXPECT_EQ(items->getString("Quote"), "0");
  EXPECT_EQ(Remembered(), "Comma-Separated") << "no specification was used";

  // Saved again under the same name in another case: one specification.
  {
    Run run(fields_);
    run.wizard.form = ExportCommand::kFormXml;
    run.wizard.fileName = Utf8ToUtf16(folder_ + "/monthly.xml");
    run.wizard.save = true;
    run.wizard.saveName = "MONTHLY";
    ASSERT_EQ(run.wizard.finish(nullptr), 0);
  }
  TransferSpecList again(kTransferWrite);
  ASSERT_EQ(again.loadSaved(formatFile_), kStatusOk);
  // Names match without regard to case, so the second save replaces the first: still one entry,
  // its type changed from 2 to 4.
  EXPECT_EQ(again.savedCount(), 1);
  ASSERT_NE(again.savedAt(0), nullptr);
  EXPECT_EQ(again.savedAt(0)->type, 4);
  EXPECT_EQ(Remembered(), "XML");
}

TEST_F(ExportWizardOnTheEngine, TheRememberedNamePicksItsSpecificationWhenItExists) {
  ASSERT_NO_FATAL_FAILURE(saveMonthly());
  // Both passes use the same database, which holds Monthly from the start. "Weekly" names nothing
  // in it, so the second pass shows the fall back to comma-separated.
  for (const bool exists : {true, false}) {
    SCOPED_TRACE(exists ? "Monthly exists" : "no such specification");
    (void)WriteSettingsText("Export", "Format", exists ? "custom=monthly" : "Custom=Weekly");
    ForgetRememberedExport();
    Run run(fields_);
    bool savedChecked = false;
    bool csvChecked = false;
    // -2 is neither a list index nor the -1 a list box gives for no selection, so a step that did
    // not run shows up.
    int selected = -2;
    std::u16string fileShown;
    // The steps work the dialog while run() below has control: a step waits for its page to show,
    // then acts on it. What they see is kept in locals and checked once the wizard has closed.
    std::vector<Script::Step> steps = {
        {[&] { return run.showing(kExportFormPageId); },
         [&] {
           const WindowHandle form = run.page(kExportFormPageId);
           savedChecked = SendDlgItemMessage(form, kSavedRadio, kBmGetCheck, 0, 0) != 0;
           csvChecked = SendDlgItemMessage(form, kCsvRadio, kBmGetCheck, 0, 0) != 0;
           selected = static_cast<int>(SendDlgItemMessage(form, kSpecList, kLbGetCurSel, 0, 0));
           // Next leads to the file page step added below; Cancel ends the pass with a wizard that
           // must not count as finished.
           if (exists) {
             run.wizard.findPage(kExportFormPageId)->pressNext();
           } else {
             run.wizard.findPage(kExportFormPageId)->pressCancel();
           }
         }}};
    if (exists) {
      steps.push_back({[&] { return run.showing(kExportFilePageId); },
                       [&] {
                         const WindowHandle file = run.page(kExportFilePageId);
                         fileShown = GetDlgItemText(file, kFileNameEdit);
                         // Saved under a new name as well.
                         SendDlgItemMessage(file, kSaveBox, kBmSetCheck, 1, 0);
                         SendMessage(file, kMsgCommand, MakeWParam(kSaveBox, kBnClicked), 0);
                         SetDlgItemText(file, kSaveName, u"Quarterly");
                         run.wizard.findPage(kExportFilePageId)->pressFinish();
                       }});
    }
    Script script(std::move(steps));
    (void)run.wizard.run(0, IDS_EXPORT_DATA, kExportFormPageId);
    // Guards the checks below: with a step missed, the locals would still hold their starting
    // values.
    EXPECT_TRUE(script.finished());
    EXPECT_EQ(savedChecked, exists);
    EXPECT_EQ(csvChecked, !exists);
    if (!exists) {
      EXPECT_FALSE(run.wizard.finished());
      continue;
    }
    // Monthly is the one specification when the form page fills its list; Quarterly is added
    // later, by Finish.
    EXPECT_EQ(selected, 0);
    EXPECT_EQ(fileShown, Utf8ToUtf16(folder_ + "/monthly.txt"));
    ASSERT_TRUE(run.wizard.finished());
    const ExportSettings& settings = run.command->settings();
    ASSERT_EQ(settings.fields.size(), 1u);
    // Field 1 is Name, and its stored "Name,3" has come back as two lines.
    EXPECT_EQ(EntryField(settings.fields[0]), 1);
    EXPECT_EQ(EntryLines(settings.fields[0]), 2);
    EXPECT_TRUE(settings.fieldHeading);
    // The specification used is the one remembered, whatever was saved:
    // the registry keeps its text.
    EXPECT_EQ(Remembered(), "custom=monthly");
    TransferSpecList listed(kTransferWrite);
    ASSERT_EQ(listed.loadSaved(formatFile_), kStatusOk);
    EXPECT_NE(listed.findByName("Quarterly"), nullptr);
  }
}

}  // namespace
}  // namespace norvane
