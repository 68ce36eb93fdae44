/*
 * Drives the dialog modeless, with the messages that typing and clicking would produce, and
 * records which help page is asked for. Each test sets a text, lets the dialog react to the
 * change, and then checks the OK button or sends OK or Cancel.
 */
#include "Client/Program/Source/frame/options/HelpPointDialog.h"

#include <gtest/gtest.h>

#include <string>

#include "Client/Program/Source/ui/DialogCreation.h"
#include "Client/Program/Source/ui/HelpTestSupport.h"
#include "Platform/ui/Dialog.h"
#include "Platform/ui/UiMessages.h"
#include "Platform/ui/UiTestSupport.h"
#include "Platform/ui/UiWindow.h"

namespace norvane {
namespace {

class HelpPoint : public ::testing::Test {
 protected:
  void SetUp() override {
    ui_test::EnsureUiThread();
    dialog_ = UiCreateDialog(kHelpPointDialog, 0, &HelpPointDialogProc, 0);
    ASSERT_NE(dialog_, 0u);
  }
  void TearDown() override {
    if (dialog_ != 0) DestroyWindow(dialog_);
  }
  void type(const std::u16string& text) {
    SetDlgItemText(dialog_, kHelpPointEdit, text);
    // The notification is sent by hand, so the OK button is updated whether or not setting the
    // text raises one.
    SendMessage(dialog_, kMsgCommand, (static_cast<WParam>(kEnChange) << 16) | kHelpPointEdit, 0);
  }
  bool okEnabled() const { return IsWindowEnabled(GetDlgItem(dialog_, kIdOk)); }
  WindowHandle dialog_ = 0;
  help_test::RecordingViewer help_;
};

TEST_F(HelpPoint, OkIsEnabledOnlyForTheNumberOfAPageAndOpensThatPage) {
  EXPECT_FALSE(okEnabled()) << "an empty edit names no page";
  // The order matters: the last row leaves 567 in the edit for the OK sent after the loop.
  const struct {
    std::u16string text;
    bool enabled;
  } rows[] = {{u"568", false}, {u"5", false},  {u"56a", false}, {u"-567", false},
              {u"", false},    {u"401", true}, {u"800", true},  {u"567", true}};
  for (const auto& row : rows) {
    type(row.text);
    EXPECT_EQ(okEnabled(), row.enabled) << std::string(row.text.begin(), row.text.end());
  }
  SendMessage(dialog_, kMsgCommand, kIdOk, 0);
  ASSERT_EQ(help_.requests.size(), 1u);
  EXPECT_EQ(help_.requests[0].what, "topic");
  EXPECT_EQ(help_.requests[0].topic, "html\\Points\\567.htm");
}

TEST_F(HelpPoint, OkWithoutAValidNumberAndCancelOpenNothing) {
  type(u"568");
  // This goes straight to the dialog's procedure, past the disabled button, so it tests the second
  // check of the number.
  SendMessage(dialog_, kMsgCommand, kIdOk, 0);
  type(u"567");
  SendMessage(dialog_, kMsgCommand, kIdCancel, 0);
  EXPECT_TRUE(help_.requests.empty());
}

}  // namespace
}  // namespace norvane
