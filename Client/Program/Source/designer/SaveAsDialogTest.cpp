/*
 * Drives the dialog procedure through window messages against an editor whose format file has no
 * server, so the listing fails and the tests put names into the list box themselves. Message boxes
 * are answered from a script and then inspected. The checks read the controls and the editor
 * fields that confirm fills, rather than the result of the modal run.
 */
#include "Client/Program/Source/designer/SaveAsDialog.h"

#include <gtest/gtest.h>

#include <string>

#include "Client/Program/Source/designer/DesignerTestSupport.h"
#include "Client/Program/Source/designer/SaveTestSupport.h"
#include "Client/Program/Source/formats/FormatFile.h"
#include "Client/Program/Source/ui/DialogCreation.h"
#include "Platform/ui/UiMessages.h"
#include "Platform/ui/UiTestSupport.h"
#include "Platform/ui/UiWindow.h"

namespace norvane::designer {
namespace {

using test::DesignerTest;
using test::ScriptedBoxes;

// Cuts each character to a byte, which suits the plain ASCII texts compared here.
std::string narrow(const std::u16string& text) { return std::string(text.begin(), text.end()); }

class SaveAsDialogTest : public DesignerTest {
 protected:
  void SetUp() override {
    DesignerTest::SetUp();
    file_ = formats::FormatFile::create();
    editor_.formatFile = file_;
    editor_.formatName = u"(untitled)";
    open();
  }
  void TearDown() override {
    if (dialog_ != 0) DestroyWindow(dialog_);
  }
  // Destroys the previous dialog first, because the procedure keeps a single state and the old
  // window's destruction would otherwise reset the state of the new one.
  void open() {
    if (dialog_ != 0) DestroyWindow(dialog_);
    dialog_ =
        UiCreateDialog(kSaveAsDialog, 0, &SaveAsDialogProc, reinterpret_cast<LParam>(&editor_));
    ASSERT_NE(dialog_, 0u);
  }
  // Sends the change notice by hand, with the code in the high word and the control in the low
  // word, so that OK is updated after the text is set.
  void type(const std::u16string& text) {
    SetDlgItemText(dialog_, kSaveAsNameEdit, text);
    SendMessage(dialog_, kMsgCommand, (static_cast<WParam>(kEnChange) << 16) | kSaveAsNameEdit, 0);
  }
  void list(const char16_t* name) {
    SendDlgItemMessage(dialog_, kSaveAsNameList, kLbAddString, 0, reinterpret_cast<LParam>(name));
  }
  // Setting the selection by message does not notify the parent, so the notice follows explicitly.
  void pick(const char16_t* name) {
    const LResult at = SendDlgItemMessage(dialog_, kSaveAsNameList, kLbFindStringExact,
                                          static_cast<WParam>(-1), reinterpret_cast<LParam>(name));
    SendDlgItemMessage(dialog_, kSaveAsNameList, kLbSetCurSel, static_cast<WParam>(at), 0);
    SendMessage(dialog_, kMsgCommand, (static_cast<WParam>(kLbnSelChange) << 16) | kSaveAsNameList,
                0);
  }
  bool okEnabled() const { return IsWindowEnabled(GetDlgItem(dialog_, kIdOk)); }
  std::u16string text(int id) const { return GetDlgItemText(dialog_, id); }
  // Sends the command straight to the procedure, so it reaches confirm even while the button is
  // disabled.
  void ok() { SendMessage(dialog_, kMsgCommand, kIdOk, 0); }

  uitest::LibraryStrings strings_;
  ScriptedBoxes boxes_;
  formats::FormatFile* file_ = nullptr;  // the editor's
  WindowHandle dialog_ = 0;
};

TEST_F(SaveAsDialogTest, ANewFormatOpensWithAnEmptyNameAndOkDisabled) {
  EXPECT_EQ(text(kSaveAsNameEdit), u"");
  EXPECT_FALSE(okEnabled());
  EXPECT_EQ(narrow(text(kSaveAsDescriptionEdit)), "Cannot list existing formats")
      << "a file without a server lists nothing";
  type(u"Short");
  EXPECT_TRUE(okEnabled());
  type(u"");
  EXPECT_FALSE(okEnabled());

  // The dialog reads the name at creation, so it must be opened again to show the change.
  editor_.formatName = u"Labels";
  open();
  EXPECT_EQ(text(kSaveAsNameEdit), u"Labels") << "a name of its own is offered";
  EXPECT_TRUE(okEnabled());
}

TEST_F(SaveAsDialogTest, ANameThatExistsInAnyCaseAsksBeforeOverwriting) {
  list(u"Short");
  list(u"(Default)");
  pick(u"(Default)");
  EXPECT_EQ(text(kSaveAsNameEdit), u"") << "an entry in parentheses is not copied";
  pick(u"Short");
  EXPECT_EQ(text(kSaveAsNameEdit), u"Short");

  // Differs from "Short" in case and in outer spaces, so the question appears only if the name is
  // trimmed and then matched without regard to case.
  type(u"  SHORT ");
  boxes_.answer({kIdNo});
  ok();
  ASSERT_EQ(boxes_.boxes().size(), 1u);
  EXPECT_EQ(boxes_.boxes()[0].text,
            "A format with this name already exists.  Do you want to overwrite it?");
  EXPECT_EQ(boxes_.boxes()[0].caption, "Save As");
  EXPECT_EQ(editor_.formatName, u"(untitled)") << "No returns to the dialog";
  // Empties the record, which keeps the counts of later boxes separate.
  boxes_.take();
  boxes_.answer({kIdYes});
  ok();
  // The typed spelling is stored, not that of the matching entry.
  EXPECT_EQ(editor_.formatName, u"SHORT") << "trimmed";
  EXPECT_TRUE(editor_.hasDescription);
}

TEST_F(SaveAsDialogTest, ANameOfBlanksOrInParenthesesIsRefusedAndARefusedRightAsks) {
  for (const char16_t* name : {u"   ", u"(mine)"}) {
    type(name);
    ok();
    ASSERT_EQ(boxes_.boxes().size(), 1u) << narrow(name);
    EXPECT_EQ(boxes_.boxes()[0].text,
              "The name you have given to this format is invalid.  Please try again.");
    EXPECT_EQ(boxes_.boxes()[0].caption, "Save format");
    boxes_.take();
  }
  file_->applyProfileRights(1, formats::kRightDefaultLayout, nullptr, 0);
  type(u"Short");
  // OK here returns to the dialog; it does not permit the name, so the editor keeps its old one.
  boxes_.answer({kIdOk});
  ok();
  ASSERT_EQ(boxes_.boxes().size(), 1u);
  EXPECT_EQ(boxes_.boxes()[0].text, "You are not allowed to save a format under this name.");
  // This is the help button's style bit, which AskWithHelp adds to the caller's style.
  EXPECT_NE(boxes_.boxes()[0].style & 0x4000u, 0u) << "with help";
  EXPECT_EQ(editor_.formatName, u"(untitled)");
}

// The name is not in the list, so confirm reaches the editor without asking anything.
TEST_F(SaveAsDialogTest, TheDescriptionTypedForANewNameGoesIntoTheEditor) {
  type(u"Short");
  SetDlgItemText(dialog_, kSaveAsDescriptionEdit, u"Only the title");
  ok();
  EXPECT_TRUE(boxes_.boxes().empty());
  EXPECT_EQ(editor_.formatName, u"Short");
  EXPECT_EQ(editor_.description, "Only the title");
  EXPECT_TRUE(editor_.hasDescription);
}

}  // namespace
}  // namespace norvane::designer
