/*
 * Drives the modal password and profile dialogs as a user would and checks what they return, show
 * and store. A prompt does not return until its dialog closes, so each dialog test builds a Script
 * first; its steps pair a condition that finds the dialog with an action that types and presses
 * buttons while the call is still running. Actions leave what they saw in locals captured by
 * reference, and the expectations run after the call returns. The profile tests sign on through
 * the engine fixture and read the result in the format file's field table, while the others need
 * only the UI thread.
 */
#include "Client/Program/Source/passwords/PasswordPrompts.h"

#include <gtest/gtest.h>

#include <QListView>
#include <QTest>
#include <QTimer>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "Client/Program/Source/seams/FormatServices.h"
#include "Client/Program/Source/serverlink/ProfileTestSupport.h"
#include "Client/Program/Source/services/secrets/PasswordKeys.h"
#include "Client/Program/Source/services/settings/RegistrySettings.h"
#include "Client/Program/Source/services/text/SmallHelpers.h"
#include "Client/Program/Source/services/text/UiTestSupport.h"
#include "Client/Program/Source/ui/ScriptedSteps.h"
#include "Platform/ui/DesktopQueries.h"
#include "Platform/ui/DeviceContext.h"
#include "Platform/ui/Dialog.h"
#include "Platform/ui/DrawingSurface.h"
#include "Platform/ui/UiTestSupport.h"
#include "Platform/ui/UiWidgets.h"
#include "Platform/ui/UiWindow.h"

namespace norvane {
namespace {

using profiletest::FieldTable;

using dialogtest::Script;

// The prompt whose title starts with the caption, or 0.
WindowHandle Prompt(const std::u16string& caption) {
  for (WindowHandle w : GetThreadWindows()) {
    // rfind with position 0 can match only at the very start, so a title that goes on after the
    // caption, such as one with a path in brackets, is still found. Hidden windows are passed
    // over.
    if (IsWindowVisible(w) && GetWindowText(w).rfind(caption, 0) == 0) {
      return w;
    }
  }
  return 0;
}

// Replaces the whole text of the edit, so typing seven characters after eight leaves seven, not
// fifteen.
void Type(WindowHandle dialog, const char16_t* text) {
  SetDlgItemText(dialog, kPasswordEdit, text);
}
// Sends the click command straight to the dialog, so a disabled button would not stop it; steps
// that depend on OK being available test Enabled first. SendMessage returns after the dialog has
// handled the command, so its effect can be read on the next line.
void Press(WindowHandle dialog, int id) {
  SendMessage(dialog, kMsgCommand, MakeWParam(static_cast<std::uint32_t>(id), kBnClicked),
              GetDlgItem(dialog, id));
}
bool Enabled(WindowHandle dialog, int id) { return IsWindowEnabled(GetDlgItem(dialog, id)); }

// The format file of the formats code, holding its conversation and field
// table.
class OpenFormatFile final : public FormatFile {
 public:
  // Keeps only a pointer; the conversation belongs to the fixture and has to outlive this object.
  explicit OpenFormatFile(RFORMATFILE* file) : file_(file) {}
  RFORMATFILE* conversation() override { return file_; }
  void applyProfile(ProfileConversation* request) override { file_->applyProfile(fields, request); }
  void clearProfile() override { file_->clearProfile(fields); }

  // Public so that tests can read what a sign-on wrote. The starting words differ from those
  // expected once a profile is applied, which lets the checks tell the two states apart.
  FieldTable fields{{0x48, 0x00, 0x00}};

 private:
  RFORMATFILE* file_;
};

class ProfilePrompts : public profiletest::EngineProfiles {
 protected:
  // The override replaces the base's SetUp, so it has to call it, or the engine's own preparation
  // would not run. The UI thread comes first.
  void SetUp() override {
    ui_test::EnsureUiThread();
    EngineProfiles::SetUp();
  }
  uitest::RecordingBoxes boxes_;
};

TEST_F(ProfilePrompts, TheDefaultProfileIsAppliedWithItsPasswordAndOtherProfilesIsOffered) {
  OpenFormatFile formatFile(file_);
  WindowHandle dialog = 0;
  bool othersEnabled = false;
  std::u16string shownName;
  std::u16string title;
  // The script has to exist before AskProfileAndPassword is called, because that call blocks until
  // the dialog is closed by these steps.
  Script script({{[&] { return (dialog = Prompt(u"Enter Password")) != 0; },
                  [&] {
                    othersEnabled = Enabled(dialog, kOtherProfilesButton);
                    shownName = GetDlgItemText(dialog, kProfileNameText);
                    title = GetWindowText(dialog);
                    Type(dialog, u"opensesame");
                    Press(dialog, kIdOk);
                  }}});
  // Profile -1 with a null key tries the default profile with the default key. That key is refused
  // here, so the password dialog opens for Editor, profile 1.
  EXPECT_EQ(AskProfileAndPassword(&formatFile, -1, nullptr), 1);
  // Shows that the dialog really appeared and was answered; a result of 1 alone would also fit a
  // key accepted without asking.
  EXPECT_TRUE(script.finished());
  EXPECT_TRUE(othersEnabled);
  EXPECT_EQ(shownName, u"Editor");
  EXPECT_NE(title.find(u" [/"), std::u16string::npos);
  EXPECT_EQ(formatFile.fields.profile, 1);
  EXPECT_EQ(formatFile.fields.words[0], 0x08);
  EXPECT_EQ(formatFile.fields.words[1], 0x40);
  EXPECT_TRUE(boxes_.boxes().empty());
}

TEST_F(ProfilePrompts, TwoWrongPasswordsWarnAndTheThirdEndsThePrompt) {
  OpenFormatFile formatFile(file_);
  WindowHandle dialog = 0;
  // Builds one attempt that waits until the given number of message boxes has been recorded and OK
  // is enabled, so a password is not typed before the previous one has been answered. The
  // parameters are captured by value because the step runs after this lambda has returned; dialog
  // belongs to the test and can be captured by reference.
  auto wrongAfter = [&](std::size_t boxes, const char16_t* text) {
    return Script::Step{[&, boxes] {
                          return (dialog = Prompt(u"Enter Password")) != 0 &&
                                 Enabled(dialog, kIdOk) && boxes_.boxes().size() == boxes;
                        },
                        [&, text] {
                          Type(dialog, text);
                          Press(dialog, kIdOk);
                        }};
  };
  Script script({wrongAfter(0, u"one"), wrongAfter(1, u"two"), wrongAfter(2, u"three")});
  EXPECT_EQ(AskProfileAndPassword(&formatFile, -1, nullptr), 0);
  ASSERT_EQ(boxes_.boxes().size(), 3u);
  // Boxes 0 and 1 invite another try; box 2, after the third wrong password, has a different text
  // and ends the prompt with 0.
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(boxes_.boxes()[i].text,
              "The password you have entered is incorrect.  Please try again.");
    EXPECT_EQ(boxes_.boxes()[i].caption, "Profile");
  }
  EXPECT_EQ(boxes_.boxes()[2].text, "The password is incorrect.");
  EXPECT_EQ(formatFile.fields.profile, -5);  // nothing applied
}

TEST_F(ProfilePrompts, SelectProfileListsTheEnginesProfilesAndSelectsTheWantedOne) {
  OpenFormatFile formatFile(file_);
  WindowHandle dialog = 0;
  LResult count = 0;
  LResult selected = -1;
  Script script(
      {{[&] { return (dialog = Prompt(u"Select Profile")) != 0 && Enabled(dialog, kIdOk); },
        [&] {
          count = SendDlgItemMessage(dialog, kProfileCombo, kCbGetCount, 0, 0);
          // This is a position in the list, not a profile number: profile 7 is the second entry,
          // hence 1. The local starts at -1 so that a step that never ran cannot pass.
          selected = SendDlgItemMessage(dialog, kProfileCombo, kCbGetCurSel, 0, 0);
          Type(dialog, u"guest");
          Press(dialog, kIdOk);
        }}});
  EXPECT_EQ(SelectProfile(&formatFile, 7), 1);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(selected, 1);  // (1, Editor), (7, Guest)
  EXPECT_EQ(formatFile.fields.profile, 7);
}

// The profiles stand in a list under the combo box's edit; a double click
// on one chooses it and moves the focus to the password edit, and OK signs
// on with that profile.
TEST_F(ProfilePrompts, SelectProfileDoubleClickChoosesAProfileAndGoesToThePassword) {
  OpenFormatFile formatFile(file_);
  WindowHandle dialog = 0;
  int focused = 0;
  std::u16string chosen;
  Script script(
      {{[&] { return (dialog = Prompt(u"Select Profile")) != 0 && Enabled(dialog, kIdOk); },
        [&] {
          QWidget* combo = WidgetOfWindow(GetDlgItem(dialog, kProfileCombo));
          // Looking at direct children only finds the list that is part of the combo box itself,
          // and not one nested inside a drop-down popup.
          auto* list = combo->findChild<QListView*>(QString(), Qt::FindDirectChildrenOnly);
          ASSERT_NE(list, nullptr);
          ASSERT_TRUE(list->isVisible()) << "the list is shown without dropping down";
          // Row 1 is Guest, profile 7. The rectangle is in viewport coordinates, which is why the
          // clicks go to the viewport and not to the list.
          const QPoint guest = list->visualRect(list->model()->index(1, 0)).center();
          QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, guest);
          QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, guest);
          // Lets pending events run, so that the focus and the combo box's text are read after the
          // double click has taken effect.
          ui_test::Pump();
          focused = GetDlgCtrlID(GetFocus());
          chosen = GetWindowText(GetDlgItem(dialog, kProfileCombo));
          Type(dialog, u"guest");
          Press(dialog, kIdOk);
        }}});
  // Asks for profile 1, so ending with 7 proves that the double click changed the choice.
  EXPECT_EQ(SelectProfile(&formatFile, 1), 1);
  EXPECT_EQ(focused, kPasswordEdit);
  EXPECT_EQ(chosen, u"Guest");
  EXPECT_EQ(formatFile.fields.profile, 7);
}

// ---- the prompts without an engine --------------------------------------

class Prompts : public ::testing::Test {
 protected:
  void SetUp() override { ui_test::EnsureUiThread(); }
  uitest::RecordingBoxes boxes_;
};

// The colour at the middle of the swatch once painted.
ColorRef SwatchColour(WindowHandle dialog) {
  // Calls the painter directly instead of waiting for a paint message, then samples the middle of
  // the 8 by 8 area. The pixel has to be read before the device context is released.
  const WindowHandle swatch = GetDlgItem(dialog, kPasswordSwatch);
  const DcHandle dc = GetDC(swatch);
  DrawItemInfo item;
  item.controlType = kOdtButton;
  item.controlId = kPasswordSwatch;
  item.item = swatch;
  item.dc = dc;
  item.area = Rect{0, 0, 8, 8};
  PaintPasswordSwatch(dialog, item);
  const ColorRef colour = GetPixel(dc, 4, 4);
  ReleaseDC(swatch, dc);
  return colour;
}

TEST_F(Prompts,
       ConflictingPasswordsTakesAnEmptyPasswordOrEightCharactersAndTheSwatchShowsFromTheEighth) {
  WindowHandle dialog = 0;
  std::vector<bool> okEnabled;
  ColorRef seven = 0;
  ColorRef eight = 0;
  std::u16string shownName;
  Script script({{[&] { return (dialog = Prompt(u"Conflicting Passwords")) != 0; },
                  [&] {
                    shownName = GetDlgItemText(dialog, kDatabaseNameText);
                    // Lengths 0, 1, 7 and 8 cover both sides of the rule and give true, false,
                    // false, true for OK.
                    for (const char16_t* text : {u"", u"a", u"abcdefg", u"abcdefgh"}) {
                      Type(dialog, text);
                      okEnabled.push_back(Enabled(dialog, kIdOk));
                    }
                    Type(dialog, u"abcdefg");
                    seven = SwatchColour(dialog);
                    Type(dialog, u"abcdefgh");
                    eight = SwatchColour(dialog);
                    // Empties the edit before OK, so the key returned is the one for an empty
                    // password; the checks below also hold that a null text gives the same key.
                    Type(dialog, u"");
                    Press(dialog, kIdOk);
                  }}});
  std::uint8_t key[16] = {};
  EXPECT_EQ(AskDatabaseFilePassword("cards.fil", key), 1);
  EXPECT_EQ(okEnabled, (std::vector<bool>{true, false, false, true}));
  EXPECT_EQ(shownName.front(), u'/');  // made a full path
  EXPECT_EQ(eight, PasswordColour("abcdefgh"));
  EXPECT_NE(seven, eight);
  std::uint8_t empty[16];
  PasswordKeyFromText(empty, "");
  EXPECT_TRUE(PasswordKeysEqual(key, empty));
  std::uint8_t none[16];
  PasswordKeyFromText(none, nullptr);
  EXPECT_TRUE(PasswordKeysEqual(none, empty));
}

TEST_F(Prompts, AnEncryptionKeyOfSevenCharactersIsRefusedAndEightAreTaken) {
  WindowHandle dialog = 0;
  std::u16string prompt;
  Script script({{[&] { return (dialog = Prompt(u"Encrypted File")) != 0; },
                  [&] {
                    prompt = GetDlgItemText(dialog, kKeyPromptText);
                    Type(dialog, u"1234567");
                    Press(dialog, kIdOk);
                  }},
                 {[&] { return boxes_.boxes().size() == 1 && Prompt(u"Encrypted File") != 0; },
                  [&] {
                    Type(dialog, u"12345678");
                    Press(dialog, kIdOk);
                  }}});
  char key[81] = {};
  EXPECT_EQ(AskEncryptionKey(0, kDialogEncryptedFile, "/data/cards.fil", key, sizeof key), 1);
  ASSERT_EQ(boxes_.boxes().size(), 1u);
  EXPECT_EQ(boxes_.boxes()[0].text, "The key must be at least 8 characters long.");
  EXPECT_EQ(boxes_.boxes()[0].caption, "Encryption Key");
  EXPECT_STREQ(key, "12345678");
  EXPECT_EQ(prompt, u"Please enter the current encryption key for /data/cards.fil:");
}

TEST_F(Prompts, TheCreationPasswordIsKeptAsItsDigestAndAnEmptyOneIsNotTaken) {
  WindowHandle dialog = 0;
  bool stillOpen = false;
  Script script({{[&] { return (dialog = Prompt(u"Password Needed")) != 0; },
                  [&] {
                    // OK with nothing typed must leave the dialog open; the press is handled
                    // before the next line looks for it.
                    Press(dialog, kIdOk);
                    stillOpen = Prompt(u"Password Needed") != 0;
                    Type(dialog, u"create me");
                    Press(dialog, kIdOk);
                  }}});
  std::uint8_t digest[20] = {};
  EXPECT_EQ(AskCreationPassword("cards.fil", digest), 1);
  EXPECT_TRUE(stillOpen);
  std::uint8_t expected[20];
  // The digest covers the 9 characters without the terminating zero.
  Sha1Digest(expected, "create me", 9);
  EXPECT_EQ(std::memcmp(digest, expected, 20), 0);
}

TEST_F(Prompts, ThePasswordEquivalentGoesToTheClipboardOnlyWithTheDebugSetting) {
  EXPECT_FALSE(PasswordHashToClipboardAllowed());
  // The answer follows the setting at each call: off with no value stored, on with 1, off again
  // with 0. The last write also leaves it off afterwards.
  SetRegistryDword("Debug", "Password Hash To Clipboard", 1, 0);
  EXPECT_TRUE(PasswordHashToClipboardAllowed());
  SetRegistryDword("Debug", "Password Hash To Clipboard", 0, 0);
  EXPECT_FALSE(PasswordHashToClipboardAllowed());
}

}  // namespace
}  // namespace norvane
