/*
 * Checks the relative paths on their own and then the dialog as a user would work it. The fixture
 * builds two format files in memory with their own field names and paths, and offers them without
 * record windows. Because the dialog is modal, each run prepares a script of steps first; the
 * steps find the dialog by its caption, send it messages and close it, after which the returned
 * text is compared.
 */
#include "Client/Program/Source/designer/DatabaseFieldDialog.h"

#include <gtest/gtest.h>

#include <QApplication>

#include <string>
#include <vector>

#include "Client/Program/Source/formats/FormatsTestSupport.h"
#include "Client/Program/Source/services/text/UiTestSupport.h"
#include "Client/Program/Source/ui/ControlClasses.h"
#include "Client/Program/Source/ui/ScriptedSteps.h"
#include "Client/Program/Source/windows/FieldChooser.h"
#include "Platform/ui/ControlTestSupport.h"
#include "Platform/ui/MessageBox.h"
#include "Platform/ui/UiMessages.h"
#include "Platform/ui/UiTestSupport.h"
#include "Platform/ui/UiWindow.h"

namespace norvane::designer {
namespace {

using dialogtest::Script;
using dialogtest::TopWindow;

constexpr char16_t kCaption[] = u"Specify Database and Field";

TEST(RelativeDatabasePathTest, TheOwnDatabaseIsADotOthersArePathsFromItsFolder) {
  struct Case {
    const char* other;
    const char* relative;
  };
  // Only "fil" and "fmt" are cut off, so "notes.txt" keeps its ending, and a file outside "/data/"
  // keeps its whole path.
  const Case cases[] = {
      {"/data/books.fmt", "."},
      {"/data/books.fil", "."},
      {"/data/books.FIL", "."},
      {"/data/Books.fil", "Books"},  // names are case-sensitive here
      {"/data/authors.fmt", "authors"},
      {"/data/sub/authors.fil", "sub/authors"},
      {"/other/authors.fil", "/other/authors"},
      {"/data/notes.txt", "notes.txt"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(RelativeDatabasePath("/data/books.fmt", c.other), c.relative) << c.other;
}

class DatabaseFieldDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ui_test::EnsureUiThread();
    ASSERT_EQ(RegisterToolkitControlClasses(), 1);
    ASSERT_EQ(windows::RegisterFieldChooserClass(), 1);
    // The names are separated by zero bytes. The size less 1 leaves out the terminator the
    // compiler adds, so the data ends with the zero written after the last name.
    const char own[] = "**\0TITLE\0COLOUR\0";
    const char other[] = "**\0SURNAME\0TOWN\0";
    ASSERT_EQ(formats_test::ReadNamedFields(own_.get(), own, sizeof own - 1), kStatusOk);
    ASSERT_EQ(formats_test::ReadNamedFields(other_.get(), other, sizeof other - 1), kStatusOk);
    own_->setFilePath("/data/books.fmt");
    other_->setFilePath("/data/people/authors.fmt");
    // The own database second: the dialog opens on it wherever it stands.
    databases_ = {{0, u"authors", other_.get()}, {0, u"books", own_.get()}};
    // Empties the beep record, so that a count taken later covers this test alone.
    TakeRecordedBeeps();
  }
  static WindowHandle dialog() { return TopWindow(kCaption); }
  static WindowHandle chooserCombo() {
    return GetDlgItem(GetDlgItem(dialog(), kDatabaseFieldChooser), windows::kChooserComboItem);
  }
  // Setting the selection by message doesn't notify the dialog, so the kCbnSelChange command a
  // user's choice would cause is sent by hand.
  static void choose(int entry) {
    SendDlgItemMessage(dialog(), kDatabaseCombo, kCbSetCurSel, static_cast<WParam>(entry), 0);
    SendMessage(dialog(), kMsgCommand, MakeWParam(kDatabaseCombo, kCbnSelChange),
                GetDlgItem(dialog(), kDatabaseCombo));
  }
  static void typeField(const char* name) {
    SendDlgItemMessage(dialog(), kDatabaseFieldChooser, windows::kChooserTypeName, 0,
                       reinterpret_cast<LParam>(name));
  }
  static void press(int button) {
    SendMessage(dialog(), kMsgCommand, MakeWParam(static_cast<uint32_t>(button), kBnClicked), 0);
  }
  // The script must exist before the dialog opens, since the call returns only once a step has
  // closed it. The finished() check catches steps that never got their turn.
  std::u16string run(std::vector<Script::Step> steps) {
    Script script(std::move(steps));
    const std::u16string text = RunDatabaseFieldDialog(0, own_->filePath(), databases_);
    EXPECT_TRUE(script.finished());
    return text;
  }
  static Script::Step shown(std::function<void()> act) {
    return {[] { return dialog() != 0; }, std::move(act)};
  }

  uitest::LibraryStrings strings_;
  formats_test::FileRef own_{formats::FormatFile::create()};
  formats_test::FileRef other_{formats::FormatFile::create()};
  // Holds plain pointers to the files; declared after the two references, it is destroyed before
  // them.
  std::vector<OpenDatabase> databases_;
};

TEST_F(DatabaseFieldDialogTest, AFieldOfTheChosenDatabaseGivesItsNameAndTheDatabasesPath) {
  const std::u16string text = run({shown([] {
    EXPECT_EQ(ui_test::ComboBoxItems(GetDlgItem(dialog(), kDatabaseCombo)),
              (std::vector<std::u16string>{u"authors", u"books"}));
    EXPECT_EQ(SendDlgItemMessage(dialog(), kDatabaseCombo, kCbGetCurSel, 0, 0), 1)
        << "the own database first";
    EXPECT_EQ(ui_test::ComboBoxItems(chooserCombo()),
              (std::vector<std::u16string>{u"TITLE", u"COLOUR"}));
    choose(0);
    EXPECT_EQ(ui_test::ComboBoxItems(chooserCombo()),
              (std::vector<std::u16string>{u"SURNAME", u"TOWN"}));
    typeField("TOWN");
    press(kIdOk);
  })});
  // "/data/people/authors.fmt" loses "/data/" and its extension.
  EXPECT_EQ(text, u"TOWN people/authors");
}

TEST_F(DatabaseFieldDialogTest, OkWithoutAFieldBeepsAndStaysAndCancelGivesNothing) {
  const std::u16string own = run({shown([] {
    typeField("COLOUR");
    press(kIdOk);
  })});
  EXPECT_EQ(own, u"COLOUR .");

  const std::u16string none = run({shown([] {
    // No field has this name, so confirm refuses and the dialog beeps instead of ending.
    typeField("NOSUCH");
    press(kIdOk);
    EXPECT_NE(dialog(), 0u) << "still open";
    EXPECT_EQ(TakeRecordedBeeps().size(), 1u);
    // The dialog is still open here, and without this the run would not return.
    press(kIdCancel);
  })});
  EXPECT_EQ(none, u"");
}

}  // namespace
}  // namespace norvane::designer
