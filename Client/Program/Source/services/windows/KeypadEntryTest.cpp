/*
 * Drives the keypad state machine with made-up key messages and checks what a window would get.
 * Most tests hand each message straight to KeypadHookProc, which may change it in place, and pass
 * what is left to RecordingProc, which stores it in g_received for the assertions. The last test
 * installs the hook and posts the keys through the message queue instead. A recording launcher
 * stands in for the desktop's one. g_received and the disabled flag outlive a single test, so the
 * fixture resets them.
 */
#include "Client/Program/Source/services/windows/KeypadEntry.h"

#include <gtest/gtest.h>

#include <Qt>
#include <string>
#include <vector>

#include "Client/Program/Source/services/windows/WindowHelpers.h"
#include "Platform/ui/Keyboard.h"
#include "Platform/ui/MessageHooks.h"
#include "Platform/ui/UiTestSupport.h"

namespace norvane {
namespace {

std::vector<Msg> g_received;

// Stores only the message kinds the tests count; others, such as the release of Alt, pass
// unrecorded, so positions in g_received are predictable.
LResult RecordingProc(WindowHandle window, uint32_t message, WParam wParam, LParam lParam) {
  if (message == kMsgChar || message == kMsgSysChar || message == kMsgSysKeyDown ||
      message == kMsgKeyDown || message == kMsgStartCharacterMap) {
    g_received.push_back(Msg{window, message, wParam, lParam, 0});
  }
  return DefWindowProc(window, message, wParam, lParam);
}

// The running flag answers both start and isRunning, so a test ends the pretended program by
// clearing it.
class RecordingLauncher : public CharacterMapLauncher {
 public:
  pid_t start(const char* program) override {
    started.push_back(program);
    return running ? 4242 : 0;
  }
  bool isRunning(pid_t) override { return running; }
  void bringForward(pid_t pid) override { broughtForward.push_back(pid); }
  std::vector<std::string> started;
  std::vector<pid_t> broughtForward;
  bool running = true;
};

// Keys as the layer makes them: a key code with its scan code.
KeyCode Keypad(char key) {
  int qtKey = key;
  if (key == '.') qtKey = Qt::Key_Period;
  if (key == '/') qtKey = Qt::Key_Slash;
  return KeyCodeOfQtKey(qtKey, Qt::KeypadModifier);
}
// Qt's key codes for letters are those of the capitals: 'f' (102) becomes 70, 'F'. Digits lie
// below 'a' and pass unchanged.
KeyCode Key(char key) { return KeyCodeOfQtKey(key >= 'a' ? key - 32 : key, 0); }

class KeypadEntryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ui_test::EnsureUiThread();
    RegisterWindowClass(WindowClass{"KeypadTestEdit", RecordingProc, 1});
    window_ = CreateWindowEx(0, "KeypadTestEdit", "", kWsPopup, 0, 0, 10, 10, 0, 0, nullptr);
    // The request for the Character Map is posted to the frame's main window, so this window must
    // hold that role for a test to find the message in its queue.
    SetFrameMainWindow(window_);
    InstallCharacterMapLauncher(&launcher_);
    g_received.clear();
  }
  void TearDown() override {
    // The launcher is a member of the fixture and dies with it, so the pointer to it must be
    // withdrawn first.
    InstallCharacterMapLauncher(nullptr);
    SetKeypadEntryDisabled(0);
    SetFrameMainWindow(0);
    DestroyWindow(window_);
    ui_test::Pump();
  }

  // The message through the hook's filter, then to the window unless it
  // was swallowed, as the loop would dispatch it.
  void feed(uint32_t message, uint32_t key, LParam lParam) {
    Msg msg{window_, message, key, lParam, 0};
    KeypadHookProc(0, kHookRemoved, reinterpret_cast<LParam>(&msg));
    // Reads the fields again after the hook, because a rewritten message, such as a key release
    // turned into a character, must arrive in its new form.
    if (msg.message != kMsgNull) RecordingProc(msg.window, msg.message, msg.wParam, msg.lParam);
  }
  void altDown(const KeyCode& key) {
    feed(kMsgSysKeyDown, key.virtualKey, KeyMessageLParam(key, true, false, false));
  }
  // Alt held with each of the keys, then Alt released.
  void enter(const std::vector<KeyCode>& keys) {
    const KeyCode alt = KeyCodeOfQtKey(Qt::Key_Alt, 0);
    altDown(alt);
    for (const KeyCode& key : keys) altDown(key);
    // The release of Alt is what ends the entry; until then the digits only add to the number.
    feed(kMsgKeyUp, kVkMenu, KeyMessageLParam(alt, false, true, true));
  }
  // Collects UTF-16 units, not characters: U+1F600 arrives as two messages, 0xD83D and 0xDE00, and
  // compares equal to the two units of the literal.
  std::u16string chars() const {
    std::u16string text;
    for (const Msg& m : g_received) {
      if (m.message == kMsgChar) text.push_back(static_cast<char16_t>(m.wParam));
    }
    return text;
  }
  int count(uint32_t message) const {
    int n = 0;
    for (const Msg& m : g_received) n += m.message == message ? 1 : 0;
    return n;
  }

  WindowHandle window_ = 0;
  RecordingLauncher launcher_;
};

// Each row is one complete entry. Decimal 233 after a leading 0 and decimal 130 without one both
// give U+00E9, through different code pages; 9731 is 0x2603. In the hexadecimal rows the first '.'
// only switches the base, while a later one counts as a digit: '.', 2, 0, '.' gives 0x20F.
TEST_F(KeypadEntryTest, NumbersBecomeCharacters) {
  const struct {
    const char* name;
    std::vector<KeyCode> keys;
    std::u16string expected;
  } cases[] = {
      {"decimal byte of code page 437", {Keypad('6'), Keypad('5')}, u"A"},
      {"leading 0: Windows-1252", {Keypad('0'), Keypad('2'), Keypad('3'), Keypad('3')}, u"\u00E9"},
      {"437 above 127", {Keypad('1'), Keypad('3'), Keypad('0')}, u"\u00E9"},
      {"above 255: the code point",
       {Keypad('9'), Keypad('7'), Keypad('3'), Keypad('1')},
       u"\u2603"},
      {"keypad '.' starts hex, '.' is 15",
       {Keypad('.'), Keypad('2'), Keypad('0'), Keypad('.')},
       u"\u020F"},
      {"beyond the plane: a surrogate pair",
       {Key('U'), Key('1'), Key('f'), Key('6'), Key('0'), Key('0')},
       u"\U0001F600"},
      {"keypad operators are digits 10 to 13",
       {Keypad('.'), Keypad('/'), KeyCodeOfQtKey(Qt::Key_Asterisk, Qt::KeypadModifier),
        KeyCodeOfQtKey(Qt::Key_Minus, Qt::KeypadModifier),
        KeyCodeOfQtKey(Qt::Key_Plus, Qt::KeypadModifier)},
       u"\uABCD"},
      {"keypad Enter is 14",
       {Keypad('.'), Keypad('1'), KeyCodeOfQtKey(Qt::Key_Enter, Qt::KeypadModifier)},
       u"\u001E"},
  };
  for (const auto& c : cases) {
    g_received.clear();
    enter(c.keys);
    EXPECT_EQ(chars(), c.expected) << c.name;
    EXPECT_EQ(count(kMsgSysKeyDown), 1) << c.name;  // only Alt itself reached the window
    EXPECT_EQ(count(kMsgSysChar), 0) << c.name;
    // An entry left active would swallow or misread the keys of the next row, since the state is
    // shared by them all.
    EXPECT_EQ(KeypadEntry().active, 0) << c.name;
  }
}

// With digits from the keypad, 4 and 1 after Alt+U still give 0x41, 'A', but the window also gets
// the Alt+U keystroke, after the character. The row with U and main-keyboard digits above expects
// no such keystroke.
TEST_F(KeypadEntryTest, AltUWithKeypadDigitsKeepsTheAltUKeystroke) {
  const KeyCode u = Key('U');
  enter({u, Keypad('4'), Keypad('1')});
  EXPECT_EQ(chars(), u"A");
  ASSERT_EQ(count(kMsgSysChar), 1);
  const Msg& last = g_received.back();
  EXPECT_EQ(last.message, kMsgSysChar);
  EXPECT_EQ(last.wParam, static_cast<WParam>('U'));
  // The low word is a repeat count of 1, bits 16 to 23 hold the scan code of U, and 0x20000000 is
  // the bit that says Alt was held.
  EXPECT_EQ(last.lParam, static_cast<LParam>(0x20000001u | (u.scanCode << 16)));
  // The delivered character keeps the scan code of the Alt release.
  EXPECT_EQ(g_received[1].lParam & 0x0000FFFF, 1);
}

// Three ways to break off an entry: another key with Alt, a key without Alt, and the main Enter
// key, which unlike keypad Enter is not digit 14. In the first, the 6 stays swallowed, so the
// window sees just Alt and X.
TEST_F(KeypadEntryTest, OtherKeysAbandonTheEntry) {
  enter({Keypad('6'), Key('x')});
  EXPECT_EQ(chars(), u"");
  ASSERT_EQ(count(kMsgSysKeyDown), 2);
  EXPECT_EQ(g_received.back().wParam, Key('x').virtualKey);  // Alt+X unchanged

  g_received.clear();
  altDown(Keypad('6'));
  feed(kMsgKeyDown, 'A', 0);  // an ordinary key
  feed(kMsgKeyUp, kVkMenu, 0);
  EXPECT_EQ(chars(), u"");
  // The main Enter key is no digit.
  g_received.clear();
  enter({Keypad('.'), Keypad('1'), KeyCodeOfQtKey(Qt::Key_Return, 0)});
  EXPECT_EQ(chars(), u"");
}

TEST_F(KeypadEntryTest, DisabledStartsNoEntryButFinishesOneUnderWay) {
  SetKeypadEntryDisabled(1);
  enter({Keypad('6'), Keypad('5')});
  EXPECT_EQ(chars(), u"");
  EXPECT_EQ(count(kMsgSysKeyDown), 3);  // Alt and both digits reached the window

  SetKeypadEntryDisabled(0);
  g_received.clear();
  const KeyCode alt = KeyCodeOfQtKey(Qt::Key_Alt, 0);
  altDown(Keypad('6'));
  altDown(Keypad('5'));
  // The flag is set between the digits and the release of Alt: it bars the start of an entry, not
  // its end.
  SetKeypadEntryDisabled(1);
  feed(kMsgKeyUp, kVkMenu, KeyMessageLParam(alt, false, true, true));
  EXPECT_EQ(chars(), u"A");
}

// The first round starts the program and the second finds it running, so one start and one
// bring-forward are expected over both rounds.
TEST_F(KeypadEntryTest, HexEntryWithoutANumberStartsTheCharacterMapThenBringsItForward) {
  for (int i = 0; i < 2; ++i) {
    enter({Keypad('.')});
    Msg posted;
    ASSERT_TRUE(
        PeekMessage(&posted, window_, kMsgStartCharacterMap, kMsgStartCharacterMap, kPeekRemove));
    EXPECT_EQ(posted.lParam, 0);
    // The frame calls the function it was handed.
    EXPECT_EQ(reinterpret_cast<FrameCallback>(posted.wParam)(0), 1);
  }
  ASSERT_EQ(launcher_.started.size(), 1u);
  EXPECT_EQ(launcher_.started[0], "gucharmap");
  ASSERT_EQ(launcher_.broughtForward.size(), 1u);
  EXPECT_EQ(launcher_.broughtForward[0], 4242);
  EXPECT_EQ(chars(), u"");
  // Once it has ended, the next request starts it again.
  launcher_.running = false;
  StartCharacterMap(0);
  EXPECT_EQ(launcher_.started.size(), 2u);
}

TEST_F(KeypadEntryTest, TheHookWorksInTheLayersRetrieval) {
  InstallKeypadHook();
  const KeyCode alt = KeyCodeOfQtKey(Qt::Key_Alt, 0);
  for (const KeyCode& key : {alt, Keypad('6'), Keypad('5')}) {
    PostLocalMessage(window_, kMsgSysKeyDown, key.virtualKey,
                     KeyMessageLParam(key, true, false, false));
  }
  PostLocalMessage(window_, kMsgKeyUp, kVkMenu, KeyMessageLParam(alt, false, true, true));
  ui_test::Pump();
  // Taken out before the fixture pumps messages again, so the hook does not reach into later
  // tests.
  RemoveKeypadHook();
  EXPECT_EQ(chars(), u"A");
}

}  // namespace
}  // namespace norvane
