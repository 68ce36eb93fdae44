// The Field Separators dialog: the boxes and Others that a separators text
// shows, the text that OK makes of them, Reset, Cancel, and the mapping
// page's Shift test.

#include "Client/Program/Source/transfer/FieldSeparatorsDialog.h"

#include <gtest/gtest.h>

#include <string>

#include "Client/Program/Source/seams/FormatObjects.h"
#include "Client/Program/Source/transfer/FieldMapping.h"
#include "Client/Program/Source/ui/ScriptedSteps.h"
#include "Platform/ui/Keyboard.h"
#include "Platform/ui/UiTestSupport.h"

namespace norvane {
namespace {

using dialogtest::Press;
using dialogtest::Script;
using dialogtest::TopWindow;

// Each text goes through both conversions, and back is the result. It can differ from the input in
// order, as ",;" gives ";,", or by the comma that stands in for an empty text.
TEST(FieldSeparators, ATextShowsAsTheBoxesAndOthersAndOkMakesItAgain) {
  const struct {
    const char* name;
    std::string separators;
    SeparatorChoices shown;
    std::string back;
  } rows[] = {
      {"the default", ",", {true, false, ""}, ","},
      {"empty means a comma", "", {true, false, ""}, ","},
      {"tabs and others", ";\t|", {false, true, ";|"}, ";|\t"},
      {"a comma goes last", ",;", {true, false, ";"}, ";,"},
      {"tabs alone", "\t", {false, true, ""}, "\t"},
  };
  for (const auto& row : rows) {
    const SeparatorChoices shown = ChoicesOfSeparators(row.separators);
    EXPECT_EQ(shown.commas, row.shown.commas) << row.name;
    EXPECT_EQ(shown.tabs, row.shown.tabs) << row.name;
    EXPECT_EQ(shown.others, row.shown.others) << row.name;
    EXPECT_EQ(SeparatorsOfChoices(shown), row.back) << row.name;
  }
  EXPECT_EQ(SeparatorsOfChoices({false, false, ""}), ",") << "never no separator";
  // The 300 semicolons are cut to 254 before the tab and the comma are added, so a long Others
  // text cannot push out the ticked boxes.
  EXPECT_EQ(SeparatorsOfChoices({true, true, std::string(300, ';')}),
            std::string(254, ';') + "\t,");
}

// Runs the dialog on a mapping that starts with ";\t", a value different from the default, so that
// an unwanted reset would show.
class FieldSeparatorsDialogRun : public ::testing::Test {
 protected:
  void SetUp() override {
    ui_test::EnsureUiThread();
    fields_ = new FormatFile();
    mapping_ = new FieldMapping(fields_);
    mapping_->setSeparators(";\t");
  }
  void TearDown() override {
    // Lets go of the Shift that the Cancel test holds down, so that it does not carry over into
    // the next test.
    NoteKeyState(kVkShift, false);
    mapping_->release();
    fields_->release();
  }
  static WindowHandle Dialog() { return TopWindow(u"Field Separators"); }
  static bool Checked(int id) { return SendDlgItemMessage(Dialog(), id, kBmGetCheck, 0, 0) != 0; }

  FormatFile* fields_ = nullptr;
  FieldMapping* mapping_ = nullptr;
};

TEST_F(FieldSeparatorsDialogRun, ResetAndOkGiveCommasAloneAndOthersTyped) {
  bool shownAsGiven = false;
  // The script has to exist before the call below, which does not return until the dialog closes;
  // its action waits until the dialog is found.
  Script script({{[] { return Dialog() != 0; },
                  [&] {
                    // Read while the dialog is open and kept in a flag, because the controls are
                    // gone when the expectations are checked.
                    shownAsGiven = !Checked(FieldSeparatorsDialog::kCommas) &&
                                   Checked(FieldSeparatorsDialog::kTabs) &&
                                   GetDlgItemText(Dialog(), FieldSeparatorsDialog::kOthers) == u";";
                    Press(Dialog(), FieldSeparatorsDialog::kReset);
                    SetDlgItemText(Dialog(), FieldSeparatorsDialog::kOthers, u"|");
                    Press(Dialog(), kIdOk);
                  }}});
  EXPECT_EQ(AskFieldSeparators(0, mapping_), S_OK);
  EXPECT_TRUE(script.finished());
  EXPECT_TRUE(shownAsGiven);
  // Reset left commas ticked and Others empty, then "|" was typed, so OK builds "|" followed by
  // ",".
  EXPECT_EQ(mapping_->separators(), "|,");
}

TEST_F(FieldSeparatorsDialogRun, CancelChangesNothingAndCancelsTheStep) {
  Script script({{[] { return Dialog() != 0; },
                  [] {
                    // Reset changes the controls first, so the unchanged mapping below shows that
                    // Cancel drops edits already made.
                    Press(Dialog(), FieldSeparatorsDialog::kReset);
                    Press(Dialog(), kIdCancel);
                  }}});
  NoteKeyState(kVkShift, true);
  EXPECT_EQ(AskFieldSeparatorsOnShift(0, mapping_), kHresultSeparatorsCancelled);
  EXPECT_TRUE(script.finished());
  EXPECT_EQ(mapping_->separators(), ";\t");
}

TEST_F(FieldSeparatorsDialogRun, WithoutShiftThePageAsksNothing) {
  NoteKeyState(kVkShift, false);
  EXPECT_EQ(AskFieldSeparatorsOnShift(0, mapping_), S_OK);
  EXPECT_EQ(Dialog(), 0u);
  EXPECT_EQ(mapping_->separators(), ";\t");
}

}  // namespace
}  // namespace norvane
