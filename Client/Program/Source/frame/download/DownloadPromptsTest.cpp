/*
 * Drives the master password dialog as a user would and checks its wording, its retry line and the
 * key it returns. The dialog call blocks, so each run first posts a task that the dialog's own
 * message loop picks up; that task reads the controls, types a password and presses a button, and
 * the test goes on once the call returns.
 */
#include "Client/Program/Source/frame/download/DownloadPrompts.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "Client/Program/Source/services/text/UiStringLoaders.h"
#include "Client/Program/Source/ui/UiLanguage.h"
#include "Platform/core/MessageLoop.h"
#include "Platform/ui/Dialog.h"
#include "Platform/ui/UiMessages.h"
#include "Platform/ui/UiTestSupport.h"
#include "Platform/ui/UiWindow.h"

namespace norvane {
namespace {

constexpr int kPromptText = 116;
constexpr int kPromptEdit = 102;
constexpr int kPromptInvalidLine = 1299;

// Steps run inside the dialog's own loop.
void WhileConfirmRuns(std::function<void(WindowHandle dialog)> steps) {
  // GetActiveWindow is called when the task runs, not when it is posted; by then the dialog is the
  // active window.
  const PlatformStatus posted = MessageLoop::postTask(
      MessageLoop::attachCurrentThread(), [steps = std::move(steps)] { steps(GetActiveWindow()); });
  ASSERT_EQ(posted, kPlatformOk);
}

TEST(ConfirmUploadDialog, NamesTheKindShowsTheRetryLineOnlyAgainAndGivesThePasswordsKey) {
  ui_test::EnsureUiThread();
  InstallUiLanguageLoaders();
  // One flag drives both arguments: false asks about a database for the first time, true asks
  // about a format file again.
  for (const bool again : {false, true}) {
    SCOPED_TRACE(again);
    std::u16string text;
    bool invalidLineShown = false;
    // Capturing locals by reference works because the task runs inside the modal call below, while
    // they are still in scope.
    WhileConfirmRuns([&](WindowHandle dialog) {
      text = GetDlgItemText(dialog, kPromptText);
      const WindowHandle line = GetDlgItem(dialog, kPromptInvalidLine);
      // On a first question the line's window has been destroyed, so its handle may be 0.
      invalidLineShown = line != 0 && IsWindowVisible(line);
      SetDlgItemText(dialog, kPromptEdit, u"master secret");
      SendMessage(dialog, kMsgCommand, kIdOk, 0);
    });
    std::uint8_t key[kPasswordKeyBytes] = {};
    EXPECT_EQ(AskUploadMasterPassword(0, again, again, key), 1);
    std::uint8_t expected[kPasswordKeyBytes];
    PasswordKeyFromText(expected, "master secret");
    EXPECT_EQ(std::memcmp(key, expected, sizeof key), 0);
    EXPECT_EQ(text, again ? u"To confirm that you will be able to access the uploaded format file, "
                            u"please enter its master password."
                          : u"To confirm that you will be able to access the uploaded database, "
                            u"please enter its master password.");
    EXPECT_EQ(invalidLineShown, again);
  }
  WhileConfirmRuns([](WindowHandle dialog) { SendMessage(dialog, kMsgCommand, kIdCancel, 0); });
  std::uint8_t key[kPasswordKeyBytes] = {};
  EXPECT_EQ(AskUploadMasterPassword(0, false, false, key), 0);
  InstallUiStringLoaders(nullptr, nullptr);
}

}  // namespace
}  // namespace norvane
