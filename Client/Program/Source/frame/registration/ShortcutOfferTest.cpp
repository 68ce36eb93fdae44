/*
 * Checks the launcher offer against a real registry store and real files under the fixture's
 * root_. Most tests go through offer, which replaces the dialog with a fixed answer and collects
 * the questions, so an empty result means that the user was not asked. The last test runs the real
 * dialog and drives it with a script.
 */
#include "Client/Program/Source/frame/registration/ShortcutOffer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "Client/Program/Source/frame/WorkspaceSettingsTestSupport.h"
#include "Client/Program/Source/ui/ScriptedSteps.h"
#include "Platform/core/DesktopEntry.h"
#include "Platform/core/Registry.h"
#include "Platform/ui/Dialog.h"
#include "Platform/ui/UiMessages.h"
#include "Platform/ui/UiTestSupport.h"
#include "Platform/ui/UiWindow.h"

namespace norvane {
namespace {

namespace reg = registry;

class ShortcutOfferTest : public frame_test::WorkspaceSettingsTest {
 protected:
  std::string menuLauncher() const { return root_ + "/data/applications/" + kShortcutFileName; }
  std::string desktopLauncher() const { return root_ + "/desktop/" + kShortcutFileName; }
  // The "<missing>" text keeps a place never answered apart from a declined one, whose stored
  // value is empty.
  static std::string stored(const char* place) {
    std::string text;
    if (reg::ReadString(reg::kCurrentUser, std::string(kShortcutsKey) + "\\" + place, "", &text) !=
        reg::kSuccess) {
      return "<missing>";
    }
    return text;
  }
  static void store(const char* place, const std::string& text) {
    ASSERT_EQ(
        reg::WriteString(reg::kCurrentUser, std::string(kShortcutsKey) + "\\" + place, "", text),
        reg::kSuccess);
  }

  // Offers, answering with answer; the questions asked.
  std::vector<ShortcutQuestion> offer(int answer, bool optical = false) {
    // The prompt runs inside OfferShortcuts, so the lambda may fill this local by reference.
    std::vector<ShortcutQuestion> asked;
    OfferShortcuts("/opt/norvane/bin/norvane3", optical, [&](const ShortcutQuestion& question) {
      asked.push_back(question);
      return answer;
    });
    return asked;
  }
};

TEST_F(ShortcutOfferTest, EachPlaceIsOpenDeclinedOrPresentByItsValueAndFile) {
  const std::string there = root_ + "/there.desktop";
  // The temporary stream closes at the end of this statement, so the file is on disk before the
  // cases run.
  std::ofstream(there) << "[Desktop Entry]\n";
  struct Case {
    const char* name;
    const char* value;  // null: no value
    ShortcutState state;
  } cases[] = {
      {"missing value", nullptr, ShortcutState::kOpen},
      {"empty value", "", ShortcutState::kDeclined},
      {"launcher there", there.c_str(), ShortcutState::kPresent},
      {"launcher deleted", "/gone/Norvane 3.0.desktop", ShortcutState::kOpen},
  };
  // The whole key is deleted before each case, so the null case really finds no value and no case
  // sees the one before it.
  for (const Case& c : cases) {
    (void)reg::DeleteTree(reg::kCurrentUser, kShortcutsKey);
    if (c.value != nullptr) store("Desktop", c.value);
    EXPECT_EQ(StateOfShortcut("Desktop"), c.state) << c.name;
  }
}

TEST_F(ShortcutOfferTest, TheLaunchersAreMadeOnceAndADeletedOneBringsTheQuestionBack) {
  // Both bits, 1 | 2 = 3, tick both places.
  std::vector<ShortcutQuestion> asked = offer(kStartMenuShortcut | kDesktopShortcut);
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].startMenu, ShortcutState::kOpen);
  EXPECT_EQ(asked[0].desktop, ShortcutState::kOpen);
  EXPECT_EQ(stored("Start Menu"), menuLauncher());
  EXPECT_EQ(stored("Desktop"), desktopLauncher());
  for (const std::string& launcher : {menuLauncher(), desktopLauncher()}) {
    std::vector<std::string> arguments;
    ASSERT_TRUE(platform::ReadApplicationEntryExec(launcher, &arguments)) << launcher;
    // The program's path is the entry's whole command, with no further arguments.
    EXPECT_EQ(arguments, (std::vector<std::string>{"/opt/norvane/bin/norvane3"}));
    // The validator runs only where it is installed; elsewhere the entry is checked by reading it
    // back alone.
    if (std::system("command -v desktop-file-validate >/dev/null 2>&1") == 0) {
      // The quotes are needed because the launcher's file name contains a space.
      EXPECT_EQ(std::system(("desktop-file-validate '" + launcher + "'").c_str()), 0);
    }
  }
  // Both places are present now, so the prompt is not reached and the answer 0 declines nothing.
  EXPECT_TRUE(offer(0).empty());

  // The user deleted the desktop's launcher: asked again, the menu's shown as there.
  ASSERT_EQ(std::remove(desktopLauncher().c_str()), 0);
  // The answer 0 stands for Cancel. It lacks the start menu's bit too, yet that place is present
  // and keeps its stored path, as checked below.
  asked = offer(0);
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].startMenu, ShortcutState::kPresent);
  EXPECT_EQ(asked[0].desktop, ShortcutState::kOpen);
  // Cancel declines it, and a declined launcher is not asked for again.
  EXPECT_EQ(stored("Desktop"), "");
  EXPECT_EQ(stored("Start Menu"), menuLauncher());
  // The answer would tick the desktop, but with one place present and the other declined it is
  // never asked for, so no file appears.
  EXPECT_TRUE(offer(kDesktopShortcut).empty());
  EXPECT_FALSE(std::ifstream(desktopLauncher()).good());
}

TEST_F(ShortcutOfferTest, FromOpticalMediaNothingIsAsked) {
  EXPECT_TRUE(offer(kDesktopShortcut, true).empty());
  // Missing rather than empty: the start from optical media was not taken as a refusal, so a later
  // start can still ask.
  EXPECT_EQ(stored("Desktop"), "<missing>");
}

TEST_F(ShortcutOfferTest, TheDialogTicksAllButDeclinedBoxesAndDisablesPresentOnes) {
  ui_test::EnsureUiThread();
  const ShortcutQuestion question{ShortcutState::kDeclined, ShortcutState::kPresent};
  // Each flag begins as the opposite of what is expected, so a script step that never ran can't
  // pass the checks.
  bool startTicked = true;
  bool startEnabled = false;
  bool desktopTicked = false;
  bool desktopEnabled = true;
  const auto dialog = [] { return dialogtest::TopWindow(u"Norvane Shortcuts"); };
  // Set up before RunShortcutsDialog, which comes back only when the dialog has ended. The step
  // waits for the window, reads both boxes, ticks the declined one and presses OK.
  dialogtest::Script script(
      {{[&] { return dialog() != 0; },
        [&] {
          const WindowHandle d = dialog();
          startTicked = SendDlgItemMessage(d, kStartMenuShortcutBox, kBmGetCheck, 0, 0);
          startEnabled = IsWindowEnabled(GetDlgItem(d, kStartMenuShortcutBox));
          desktopTicked = SendDlgItemMessage(d, kDesktopShortcutBox, kBmGetCheck, 0, 0);
          desktopEnabled = IsWindowEnabled(GetDlgItem(d, kDesktopShortcutBox));
          SendDlgItemMessage(d, kStartMenuShortcutBox, kBmSetCheck, 1, 0);
          dialogtest::Press(d, kIdOk);
        }}});
  const int answer = RunShortcutsDialog(question);
  ASSERT_TRUE(script.finished());
  EXPECT_FALSE(startTicked);
  EXPECT_TRUE(startEnabled);
  EXPECT_TRUE(desktopTicked);
  EXPECT_FALSE(desktopEnabled);
  // The box ticked in the dialog counts with the present one.
  EXPECT_EQ(answer, kStartMenuShortcut | kDesktopShortcut);
}

}  // namespace
}  // namespace norvane
