/*
 * Runs the braced insertion and the Insert Date dialog against real edit and dialog windows. The
 * fixture makes an edit control holding "xabcy" and opens the dialog modeless, so that a test can
 * send it the notifications a user would cause and read the controls between them. The chosen
 * language outlives a dialog, so it is reset before and after each test.
 */
#include "Client/Program/Source/designer/BracedInsertion.h"

#include <gtest/gtest.h>

#include <string>

#include "Client/Program/Source/services/dates/DateFormat.h"
#include "Client/Program/Source/services/text/UiTestSupport.h"
#include "Client/Program/Source/ui/DialogCreation.h"
#include "Components/qorv3msg/DialogIds.h"
#include "Platform/core/MessageLoop.h"
#include "Platform/ui/UiMessages.h"
#include "Platform/ui/UiTestSupport.h"
#include "Platform/ui/UiWindow.h"

namespace norvane::designer {
namespace {

class BracedInsertionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ui_test::EnsureUiThread();
    ResetDateLanguageForTests();
    SetDateLanguage(kEnglishUnitedKingdom);
    target_ =
        CreateWindowEx(0, "Edit", "xabcy", kWsVisible | kEsMultiline, 0, 0, 200, 60, 0, 0, nullptr);
    ASSERT_NE(target_, 0u);
  }
  void TearDown() override {
    // The dialog goes first, since its procedure keeps target_ as the place to insert into.
    if (dialog_ != 0) DestroyWindow(dialog_);
    DestroyWindow(target_);
    SetDateLanguage(kEnglishUnitedKingdom);
    ResetDateLanguageForTests();
  }
  void openDialog() {
    // A test may open the dialog several times; the earlier window is closed so that only one uses
    // the shared dialog state.
    if (dialog_ != 0) DestroyWindow(dialog_);
    dialog_ = UiCreateDialogW(IDDLG_FED_INSERT_DATE, 0, &InsertDateDialogProc,
                              static_cast<LParam>(target_));
    ASSERT_NE(dialog_, 0u);
  }
  void notify(int id, uint32_t code) {
    SendMessage(dialog_, kMsgCommand, MakeWParam(static_cast<uint32_t>(id), code),
                static_cast<LParam>(GetDlgItem(dialog_, id)));
  }
  void chooseLanguage(uint32_t language) {
    const WindowHandle box = GetDlgItem(dialog_, kDateLanguageBox);
    const LResult count = SendMessage(box, kCbGetCount, 0, 0);
    for (LResult i = 0; i < count; ++i) {
      // Entries are found by the language number in their item data, so the test does not depend
      // on their order or their names.
      if (static_cast<uint32_t>(SendMessage(box, kCbGetItemData, i, 0)) != language) continue;
      SendMessage(box, kCbSetCurSel, i, 0);
      notify(kDateLanguageBox, kCbnSelChange);
      return;
    }
    ADD_FAILURE() << "no language " << language;
  }
  void pump() {
    // Empties the queue without blocking. The dialog posts itself a message after a format is
    // picked, and the preview appears only when that message is dispatched.
    Msg msg;
    while (PeekMessage(&msg, 0, 0, 0, kPeekRemove)) DispatchMessage(&msg);
  }
  std::u16string today() const { return GetDlgItemText(dialog_, kDateTodayText); }

  uitest::LibraryStrings strings_;
  WindowHandle target_ = 0;
  WindowHandle dialog_ = 0;
};

TEST_F(BracedInsertionTest, TheBracedTextReplacesTheSelectionAndTheCaretFollowsIt) {
  SendMessage(target_, kEmSetSel, 1, 4);
  const LResult after = InsertBracedText(target_, u"NAME", nullptr);
  EXPECT_EQ(GetWindowText(target_), u"x{NAME}y");
  // The six characters of "{NAME}" go in at 1, so the caret lands at 7; the low word is the
  // selection's start and the high word its end.
  EXPECT_EQ(after, static_cast<LResult>(7 | (7 << 16)));
  EXPECT_EQ(InsertBracedText(target_, u"", nullptr), 0) << "nothing to insert";
  EXPECT_EQ(InsertBracedText(0, u"*Page", nullptr), 5) << "no control: the length";
  EXPECT_EQ(GetWindowText(target_), u"x{NAME}y");
}

TEST_F(BracedInsertionTest, ADateItemNamesItsLanguageUnlessItIsEnglish) {
  struct Case {
    uint32_t language;
    const char16_t* inserted;
  };
  for (const Case c :
       {Case{2057, u"{*Date 4th July, 1976}"}, Case{1031, u"{*Date <1031>4th July, 1976}"}}) {
    SCOPED_TRACE(c.language);
    SetWindowText(target_, std::u16string_view(u""));
    openDialog();
    chooseLanguage(c.language);
    // Typed text replaces whatever format the language choice filled in, so both cases differ only
    // in the prefix.
    SetDlgItemText(dialog_, kDateFormatBox, u"4th July, 1976");
    notify(kIdOk, 0);
    EXPECT_EQ(GetWindowText(target_), c.inserted);
    EXPECT_EQ(GetDateLanguage(), c.language) << "OK keeps the language for the next time";
  }
}

TEST_F(BracedInsertionTest, TodaysDateShowsOnlyOnceAFormatIsChosenOrTheLanguageChanges) {
  openDialog();
  EXPECT_EQ(today(), u"");
  // A format picked from the list: its text is read after the list's
  // message, from the one it posts.
  SendDlgItemMessage(dialog_, kDateFormatBox, kCbSetCurSel, 6, 0);
  // The notification is sent by hand after the selection is set, which takes the dialog procedure
  // through the same branch as a user's pick.
  notify(kDateFormatBox, kCbnSelChange);
  pump();
  EXPECT_NE(today(), u"");

  openDialog();
  EXPECT_EQ(today(), u"");
  chooseLanguage(1031);
  EXPECT_NE(today(), u"") << "from the first German format";
  notify(kIdCancel, 0);
  EXPECT_EQ(GetWindowText(target_), u"xabcy") << "Cancel inserts nothing";
}

TEST_F(BracedInsertionTest, TheItemTextIsCutToItsRoom) {
  openDialog();
  const WindowHandle box = GetDlgItem(dialog_, kDateFormatBox);
  // The picture has 42 characters. With "<1031>" it would be 48 and without a prefix 42, so both
  // results are cut to 40, one less than the room.
  SetWindowText(box, std::u16string_view(u"dddd, d MMMM yyyy, dddd, d MMMM yyyy, dddd"));
  char16_t wide[kDateItemRoom] = {};
  EXPECT_EQ(BuildDateItemText(wide, kDateItemRoom, box, 1031), 40u);
  EXPECT_EQ(std::u16string(wide).substr(0, 7), u"<1031>d");
  char narrow[kDateItemRoom] = {};
  EXPECT_EQ(BuildDateItemTextA(narrow, kDateItemRoom, box, 2057), 40u);
  EXPECT_EQ(std::string(narrow).substr(0, 5), "dddd,");
}

}  // namespace
}  // namespace norvane::designer
