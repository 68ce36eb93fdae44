/*
 * Checks the Enter Keystroke dialog by sending key and character messages straight to its Cancel
 * button, with modifier keys simulated through the recorded key state. The tests read the outcome
 * from three places: the shared capture, the commands the dialog posted to itself, and the
 * recorded beeps with the example text. Modifiers must be set before a key is pressed, and the
 * posted queue is read after each step so that nothing is left for the next one. The last test
 * calls the reserved keystroke check directly, with a menu bar of its own.
 */
#include "Client/Program/Source/frame/customise/KeyCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Client/Program/Source/frame/customise/CommandMenuText.h"
#include "Platform/core/MessageLoop.h"
#include "Platform/ui/Keyboard.h"
#include "Platform/ui/Menus.h"
#include "Platform/ui/MessageBox.h"
#include "Platform/ui/UiTestSupport.h"
#include "Platform/ui/UiWindow.h"

namespace norvane {
namespace {

// Bit 30 of a key message's lParam says the key was already down, which marks an auto-repeat.
constexpr LParam kRepeat = LParam{1} << 30;

// The Enter Keystroke dialog, made modeless so that the test hands its
// Cancel button the key messages the dialog manager would.
class KeyCaptureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ui_test::EnsureUiThread();
    // Beeps recorded before this test are thrown away, so that the counts below start from none.
    TakeRecordedBeeps();
    ASSERT_NE(CreateDialogObject(kKeyCaptureDialog, 0, &dialog_), 0u);
    button_ = GetDlgItem(dialog_.window, kIdCancel);
    ASSERT_NE(button_, 0u);
    original_ = GetDlgItemText(dialog_.window, kKeyCaptureExample);
  }
  void TearDown() override {
    // The key state is not part of the fixture, so a modifier left down would reach the next test.
    hold({});
    if (dialog_.window != 0) DestroyWindow(dialog_.window);
  }
  // The modifier keys down from now on.
  void hold(const std::vector<std::uint32_t>& keys) {
    // All three modifiers are written each time, so one that is not listed is released.
    for (const std::uint32_t key : {kVkShift, kVkControl, kVkMenu})
      NoteKeyState(key, std::find(keys.begin(), keys.end(), key) != keys.end());
  }
  void press(std::uint32_t key, LParam flags = 0) {
    // A negative key state means the key is down; with Alt held, Windows sends the system variant
    // of the key message.
    const bool alt = GetKeyState(kVkMenu) < 0;
    SendMessage(button_, alt ? kMsgSysKeyDown : kMsgKeyDown, key, flags);
  }
  void type(char16_t character, LParam flags = 0) {
    SendMessage(button_, kMsgChar, character, flags);
  }
  // The command the dialog posted itself (1285 taken, 2 cancelled), 0
  // for none; the queue is emptied.
  int posted() {
    int command = 0;
    Msg msg;
    while (PeekMessage(&msg, dialog_.window, 0, 0, kPeekRemove)) {
      if (msg.message == kMsgCommand && command == 0)
        command = static_cast<int>(msg.wParam & 0xFFFF);
    }
    return command;
  }

  // Declared before the dialog, which keeps its address and so must be destroyed first.
  KeyCapture capture_;
  KeyCaptureDialog dialog_{&capture_};
  WindowHandle button_ = 0;
  std::u16string original_;
};

TEST_F(KeyCaptureTest, TheCancelButtonTakesEveryKey) {
  EXPECT_EQ(SendMessage(button_, kMsgGetDlgCode, 0, 0), kDlgcWantAllKeys);
}

TEST_F(KeyCaptureTest, APrintableKeyIsTheCharacterItTypesOtherKeysStayVirtual) {
  struct Case {
    const char* name;
    std::vector<std::uint32_t> held;
    std::uint32_t key;
    char16_t typed;  // the character message that follows, 0 for none
    std::uint16_t storedKey;
    std::uint8_t storedModifiers;
  } const cases[] = {
      {"Shift+a", {kVkShift}, 'A', u'A', 'A', 0},
      {"a", {}, 'A', u'a', 'a', 0},
      {"Ctrl+A", {kVkControl}, 'A', 0x01, 0x41, 0x09},
      {"Space", {}, 0x20, u' ', ' ', 0},
      {"Ctrl+Shift+K", {kVkControl, kVkShift}, 'K', 0x0B, 'K', 0x0D},
      {"F7", {}, 0x76, 0, 0x76, 0x01},
      {"Enter", {}, 0x0D, u'\r', 0x0D, 0x01},
      {"Alt+Q", {kVkMenu}, 'Q', 0, 'Q', 0x11},
      {"Shift+Esc", {kVkShift}, 0x1B, 0x1B, 0x1B, 0x05},
  };
  for (const Case& c : cases) {
    // Clearing done lets the same dialog take a keystroke again for the next case.
    capture_ = KeyCapture{};
    hold(c.held);
    press(c.key);
    // For Ctrl+A the character 0x01 follows, yet the virtual key 0x41 must stay stored, with
    // modifiers 0x09: 0x01 for a virtual key and 0x08 for Ctrl.
    if (c.typed != 0) type(c.typed);
    EXPECT_TRUE(capture_.done) << c.name;
    EXPECT_EQ(capture_.key, c.storedKey) << c.name;
    EXPECT_EQ(capture_.modifiers, c.storedModifiers) << c.name;
    EXPECT_EQ(posted(), kKeyCaptureAccept) << c.name;
    // A dialog that took its keystroke takes no other.
    press('Z');
    EXPECT_EQ(capture_.key, c.storedKey) << c.name;
    EXPECT_EQ(posted(), 0) << c.name;
  }
  EXPECT_TRUE(TakeRecordedBeeps().empty());
}

TEST_F(KeyCaptureTest, ReservedKeysAreNamedWithABeepAndTheDialogWaits) {
  struct Case {
    std::vector<std::uint32_t> held;
    std::uint32_t key;
    const char16_t* name;
  } const cases[] = {
      {{kVkControl}, 0x73, u"Ctrl+F4"},
      {{kVkControl}, 0x09, u"Ctrl+Tab"},
      {{kVkControl}, 0x75, u"Ctrl+F6"},
      {{kVkControl, kVkShift}, 0x75, u"Ctrl+Shift+F6"},
      {{}, 0x79, u"F10"},
      {{kVkShift}, 0x79, u"Shift+F10"},
      {{kVkMenu}, 0xBD, nullptr},
      {{kVkMenu}, 0x75, u"Alt+F6"},
      {{kVkMenu, kVkShift}, 0x75, u"Alt+Shift+F6"},
      // "&File" is a top-level item of the menu bars.
      {{kVkMenu}, 'F', u"Alt+F"},
  };
  for (const Case& c : cases) {
    hold(c.held);
    press(c.key);
    const std::u16string example = GetDlgItemText(dialog_.window, kKeyCaptureExample);
    const std::u16string told = u" is reserved for use by the system.  Please try another key.";
    // Without this check the unsigned subtraction below would wrap on a shorter text.
    ASSERT_GE(example.size(), told.size());
    EXPECT_EQ(example.substr(example.size() - told.size()), told);
    // A null name leaves the name of the key unchecked; only the ending of the text counts.
    if (c.name != nullptr) {
      EXPECT_EQ(example.substr(0, example.size() - told.size()), c.name);
    }
    EXPECT_EQ(TakeRecordedBeeps(), std::vector<std::uint32_t>{kMbIconExclamation});
    EXPECT_FALSE(capture_.done);
    EXPECT_EQ(posted(), 0);
  }
  // Still waiting: the next free key is taken.
  hold({kVkControl});
  press('Q');
  EXPECT_TRUE(capture_.done);
  EXPECT_EQ(capture_.key, 'Q');
  EXPECT_EQ(posted(), kKeyCaptureAccept);
}

TEST_F(KeyCaptureTest, EscAloneAndAltF4CancelAndEscIsNeverACharacter) {
  // The character alone, with no key press before it, must neither be stored nor end the capture.
  type(0x1B);
  EXPECT_FALSE(capture_.done);
  press(0x1B);
  EXPECT_EQ(posted(), kIdCancel);
  capture_ = KeyCapture{};
  hold({kVkMenu});
  press(0x73);
  EXPECT_EQ(posted(), kIdCancel);
  EXPECT_EQ(capture_.key, 0);
  // Cancelling keys are not announced as reserved, so the example text is still the one the dialog
  // opened with.
  EXPECT_EQ(GetDlgItemText(dialog_.window, kKeyCaptureExample), original_);
}

TEST_F(KeyCaptureTest, AutoRepeatsAndKeysOfNoKeystrokeAreLeftAlone) {
  press('K', kRepeat);
  type(u'k', kRepeat);
  // The modifier keys themselves, Caps Lock and the like go on to the
  // button.
  for (const std::uint32_t key : {kVkShift, kVkControl, 0x14u, 0x90u}) press(key);
  EXPECT_FALSE(capture_.done);
  EXPECT_EQ(posted(), 0);
  press('K');
  EXPECT_TRUE(capture_.done);
}

TEST_F(KeyCaptureTest, AltWithALetterIsReservedOnlyForAMnemonicOfTheMenuBars) {
  // In "Fish && &chips" the doubled ampersand is a literal one, so the mnemonic is C and F stays
  // free.
  MenuHandle bar = CreateMenu();
  AppendMenuW(bar, kMfString | kMfPopup, reinterpret_cast<uintptr_t>(CreatePopupMenu()), u"&Tools");
  AppendMenuW(bar, kMfString | kMfPopup, reinterpret_cast<uintptr_t>(CreatePopupMenu()),
              u"Fish && &chips");
  SetCommandTextMenus(bar, bar, bar);
  EXPECT_TRUE(IsReservedKeystroke('T', 0x11));
  EXPECT_TRUE(IsReservedKeystroke('C', 0x13));  // bit 1 apart
  EXPECT_FALSE(IsReservedKeystroke('F', 0x11));
  EXPECT_FALSE(IsReservedKeystroke('T', 0x19));  // Ctrl+Alt+T
  EXPECT_FALSE(IsReservedKeystroke('T', 0x09));
  // The bars are taken back before the menu is destroyed; the F of "&File" then counts again.
  SetCommandTextMenus(nullptr, nullptr, nullptr);
  DestroyMenu(bar);
  EXPECT_TRUE(IsReservedKeystroke('F', 0x11));
}

}  // namespace
}  // namespace norvane
