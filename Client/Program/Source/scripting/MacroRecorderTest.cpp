/*
 * Feeds key presses, typed characters, settings and window moves to a MacroRecorder and compares
 * the script it builds, character for character, with the macro statements expected. The fixture
 * hands each test a recorder that is already recording; the table tests make a fresh one per case,
 * because a script grows from call to call. Many of the resulting scripts also go through the
 * VBScript parser, so a text can fail for bad syntax as well as for a mismatch. Later tests work
 * on the recorder's window, the menus and the Insert dialogs, with small service classes and
 * scripted button presses taking the place of the rest of the program and the user.
 */
#include "Client/Program/Source/scripting/MacroRecorder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Client/Program/Source/scripting/MacroEditorEntry.h"
#include "Client/Program/Source/scripting/MacroRecorderWindow.h"
#include "Client/Program/Source/seams/RecordWindowServices.h"
#include "Client/Program/Source/ui/ScriptedSteps.h"
#include "Client/Program/Source/ui/UiMenus.h"
#include "Components/qorv3msg/NorvaneMessageInstance.h"
#include "Platform/core/DialogTemplate.h"
#include "Platform/core/Utf16Text.h"
#include "Platform/script/VbsParser.h"
#include "Platform/ui/Menus.h"
#include "Platform/ui/UiTestSupport.h"
#include "Platform/ui/UiWindow.h"

namespace norvane::scripting {
namespace {

// Key codes reach the recorder as an offset from kRecordKey: the keyboard keys add their virtual
// key code, so Backspace is kRecordKey + 8. Copy is a command rather than a key and sits at offset
// 1000, outside the one-byte range of those codes.
constexpr std::uint32_t kKeyBackspace = kRecordKey + 8;
constexpr std::uint32_t kKeyHome = kRecordKey + 36;
constexpr std::uint32_t kKeyUp = kRecordKey + 38;
constexpr std::uint32_t kKeyRight = kRecordKey + 39;
constexpr std::uint32_t kKeyDown = kRecordKey + 40;
constexpr std::uint32_t kKeyInsert = kRecordKey + 45;
constexpr std::uint32_t kKeyF5 = kRecordKey + 0x74;
constexpr std::uint32_t kCopy = kRecordKey + 1000;

// Every text the recorder writes must be a script the macro engine takes.
void ExpectParses(const std::u16string& script) {
  // ParseVbs returns 0 for a script it accepts. The script is added to the failure message, since
  // a table test would otherwise not show which text was refused.
  VbsProgram program;
  VbsError error;
  EXPECT_EQ(ParseVbs(script, &program, &error), 0) << Utf16ToUtf8(script);
}

class MacroRecorderTest : public ::testing::Test {
 protected:
  // The UI thread is set up before recording starts, because a started recorder has a window, as
  // the recording window test relies on.
  void SetUp() override {
    ui_test::EnsureUiThread();
    recorder_.startRecording();
  }
  std::string script() const { return Utf16ToUtf8(recorder_.script()); }

  MacroRecorder recorder_;
};

// One event as the record window sends it: a typed unit, else a key.
struct Event {
  // Zero means that no character was typed, and the loop that plays the events then sends the key
  // instead. A typed NUL can therefore not be expressed as an event.
  char16_t typed = 0;
  std::uint32_t key = 0;
  bool control = false;
  bool shift = false;
};
Event Typed(char16_t unit) { return Event{unit}; }
Event Key(std::uint32_t code, bool control = false, bool shift = false) {
  return Event{0, code, control, shift};
}

// Each case plays its events into one recorder and checks the merged result. A repeated key raises
// the count of the statement already written, so three Downs end as "cmdDown,3" and not as three
// lines. Insert is a toggle: two presses leave nothing and three leave one. Backspace after text
// is first kept beside it, as in "a" : cmdBackspace, and only a further character folds the pair,
// so a, Backspace, b becomes "b".
TEST_F(MacroRecorderTest, KeysAndTypedTextMergeIntoTheStatementsTheySay) {
  struct Case {
    const char* name;
    std::vector<Event> events;
    const char* expected;
  } cases[] = {
      {"down three times", {Key(kKeyDown), Key(kKeyDown), Key(kKeyDown)}, "Command cmdDown,3\r\n"},
      {"down then up", {Key(kKeyDown), Key(kKeyUp)}, "Command cmdDown\r\nCommand cmdUp\r\n"},
      {"insert twice cancels out", {Key(kKeyInsert), Key(kKeyInsert)}, ""},
      {"insert three times",
       {Key(kKeyInsert), Key(kKeyInsert), Key(kKeyInsert)},
       "Command cmdInsert\r\n"},
      {"ctrl+home takes no count",
       {Key(kKeyHome, true), Key(kKeyHome, true), Key(kKeyHome, true)},
       "Command cmdHome+cmdControl\r\n"},
      {"modifiers tell keys apart",
       {Key(kKeyDown, true), Key(kKeyDown), Key(kKeyDown)},
       "Command cmdDown+cmdControl\r\nCommand cmdDown,2\r\n"},
      {"shift counts",
       {Key(kKeyRight, false, true), Key(kKeyRight, false, true)},
       "Command cmdRight+cmdShift,2\r\n"},
      {"copy takes no count", {Key(kCopy), Key(kCopy)}, "Command cmdCopy\r\n"},
      {"a key without a name writes nothing", {Key(kKeyF5), Key(kKeyF5)}, ""},
      {"a then backspace",
       {Typed(u'a'), Key(kKeyBackspace)},
       "TypeText \"a\" : Command cmdBackspace\r\n"},
      {"a further character replaces both",
       {Typed(u'a'), Key(kKeyBackspace), Typed(u'b')},
       "TypeText \"b\"\r\n"},
      {"backspace inside the text",
       {Typed(u'a'), Typed(u'b'), Typed(u'c'), Key(kKeyBackspace), Typed(u'd')},
       "TypeText \"abd\"\r\n"},
      {"a second backspace is a key of its own",
       {Typed(u'a'), Key(kKeyBackspace), Key(kKeyBackspace)},
       "TypeText \"a\" : Command cmdBackspace\r\nCommand cmdBackspace\r\n"},
      {"text then a key",
       {Typed(u'x'), Key(kKeyDown), Typed(u'y')},
       "TypeText \"x\"\r\nCommand cmdDown\r\nTypeText \"y\"\r\n"},
      // What the user typed reaches the script as the text it was.
      {"typed quote, line break and control character",
       {Typed(u'"'), Typed(u'\r'), Typed(u'\n'), Typed(u'\x07'), Typed(u'z')},
       "TypeText \"\"\"\" & vbCrLf & \"z\"\r\n"},
  };
  for (const Case& c : cases) {
    MacroRecorder recorder;
    recorder.startRecording();
    for (const Event& e : c.events) {
      // Typed characters and keys take separate entry points; only keys carry the Ctrl and Shift
      // state, which becomes part of the command name and so decides whether two presses merge.
      if (e.typed != 0) {
        recorder.recordTypedChar(e.typed);
      } else {
        recorder.recordKey(e.key, e.control, e.shift);
      }
    }
    EXPECT_EQ(Utf16ToUtf8(recorder.script()), c.expected) << c.name;
    ExpectParses(recorder.script());
  }
}

// Checks how any text becomes a VBScript string expression. Quotes are doubled, and line breaks
// leave the literal and are joined on with &: CR LF as vbCrLf, a lone CR as vbCr and a lone LF as
// ChrW(10). A tab is dropped, which leaves the empty literal, while U+0101 stays in the literal
// and the no-break space becomes ChrW(160).
TEST_F(MacroRecorderTest, TheQuotingRuleKeepsEveryTextAsTyped) {
  struct Case {
    // The no-break space case is written as two adjacent literals because a hex escape takes in
    // every hex digit that follows: in one piece, the 2 would become part of the character code.
    std::u16string text;
    const char* expected;
  } cases[] = {
      {u"a\"b\r\nc", "\"a\"\"b\" & vbCrLf & \"c\""},
      {u"", "\"\""},
      {u"\t", "\"\""},
      {u"x\x0101y", "\"x\xC4\x81y\""},
      {u"\n", "ChrW(10)"},
      {u"a\rb", "\"a\" & vbCr & \"b\""},
      {u"1\x00A0"
       u"2",
       "\"1\" & ChrW(160) & \"2\""},
  };
  for (const Case& c : cases) {
    MacroRecorder recorder;
    recorder.startRecording();
    // The leading "x=" turns the quoted expression into a whole assignment. A bare string
    // expression is not a statement, so ExpectParses would have nothing valid to parse.
    recorder.appendText("x=");
    recorder.appendQuotedN(c.text.data(), static_cast<int>(c.text.size()));
    recorder.endStatement(0);
    // This reads the fixture's recorder, not the local one. It stays empty until the loop is over,
    // which shows that recorders share no script text.
    EXPECT_EQ(script(), "") << "each case has a recorder of its own";
    EXPECT_EQ(Utf16ToUtf8(recorder.script()), std::string("x=") + c.expected + "\r\n");
    ExpectParses(recorder.script());
  }
  recorder_.appendText("x=");
  // A null pointer is written like an empty text, as "", so the assignment stays complete.
  recorder_.appendQuoted(nullptr);
  recorder_.endStatement(0);
  EXPECT_EQ(script(), "x=\"\"\r\n");
}

TEST_F(MacroRecorderTest, AWindowMovedBackWritesNothingAndTakesItsStatementAway) {
  // The edges run left, top, right, bottom, so this window is 300 wide and 200 high. Later moves
  // are judged against this starting place and not against the step before.
  const WindowRect first{10, 20, 310, 220};
  recorder_.recordStatement("Windows.Tile");
  recorder_.recordWindowPosition(kRecordActiveWindowMove, first, {30, 20, 330, 220});
  EXPECT_EQ(script(), "Windows.Tile\r\nActiveWindow.Left=30\r\n");
  // This step changes only the top and the height, from 200 to 220, yet the statement still holds
  // Left=30 from the step before. The merged statement lists what differs from the first
  // rectangle: left 10 to 30, top 20 to 25, height 200 to 220. The width is 300 throughout and is
  // not written.
  recorder_.recordWindowPosition(kRecordActiveWindowMove, {30, 20, 330, 220}, {30, 25, 330, 245});
  EXPECT_EQ(script(),
            "Windows.Tile\r\nActiveWindow.Left=30 : ActiveWindow.Top=25 : "
            "ActiveWindow.Height=220\r\n");
  ExpectParses(recorder_.script());
  // Back at the starting rectangle nothing differs, so the whole ActiveWindow statement goes and
  // the Windows.Tile before it stays.
  recorder_.recordWindowPosition(kRecordActiveWindowMove, {30, 25, 330, 245}, first);
  EXPECT_EQ(script(), "Windows.Tile\r\n");
  // The frame's own moves are the application's.
  recorder_.recordWindowPosition(kRecordApplicationMove, {0, 0, 800, 600}, {0, 0, 900, 600});
  recorder_.recordStatement("Windows.Cascade");
  EXPECT_EQ(script(), "Windows.Tile\r\nApplication.Width=900\r\nWindows.Cascade\r\n");
  ExpectParses(recorder_.script());
}

// A setting written again replaces its own last statement: "Title" gives way to the second field,
// Tagged=True to False, and SetOption 2 to SetOption 4. The second tag is a kind of its own and
// leaves the first alone. Calls of recordSetOption do not merge, so option 3 appears both as True
// and as False.
TEST_F(MacroRecorderTest, SettingsOfOneKindMergeAndOtherStatementsStandAlone) {
  recorder_.recordGoToField(u"Title");
  recorder_.recordGoToField(u"Author's \"name\"");
  recorder_.recordValue(kRecordTag, 1);
  recorder_.recordValue(kRecordTag, 0);
  recorder_.recordValue(kRecordSecondTag, 1);
  recorder_.recordValue(kRecordPosition, 12);
  recorder_.recordText(kRecordFormat, "Short list");
  recorder_.recordSetOption(3, true);
  recorder_.recordSetOption(3, false);
  recorder_.recordValue(kRecordListOption, 2);
  recorder_.recordValue(kRecordListOption, 4);
  recorder_.recordValue(kRecordHighlightMatches, 1);
  recorder_.recordValue(kRecordExtraText, 2);
  recorder_.recordActivate(u"Books #2");
  recorder_.recordTypeTextFromFile(u"/tmp/a \"b\".txt");
  EXPECT_EQ(script(),
            "GoToField \"Author's \"\"name\"\"\"\r\n"
            "ActiveRecord.Tagged=False\r\n"
            "ActiveRecord.Tagged(2)=True\r\n"
            "RecordPosition=12\r\n"
            "Format=\"Short list\"\r\n"
            "SetOption 3,True\r\n"
            "SetOption 3,False\r\n"
            "SetOption 4\r\n"
            "HighlightMatches=True\r\n"
            "ExtraText=2\r\n"
            "Activate \"Books #2\"\r\n"
            "TypeTextFromFile \"/tmp/a \"\"b\"\".txt\"\r\n");
  ExpectParses(recorder_.script());
}

// Home and End without the flag stay within a block of ten records, the last argument of the call.
// At RecordPosition 13 the term (13-1) Mod 10 is 2, so End moves 9-2=7 records on to 20 and Home
// moves 2 back to 11. The position is worked out when the macro runs, not while it is recorded.
// With the flag, the same keys write LastRecord and FirstRecord.
TEST_F(MacroRecorderTest, NavigationKeysWriteRecordMoves) {
  struct Case {
    int key, count;
    bool toEnd;
    const char* expected;
  } cases[] = {
      {33, 2, false, "NextRecord -2,qvxMoveInPages"},
      {34, 1, false, "NextRecord 1,qvxMoveInPages"},
      {35, 1, true, "LastRecord"},
      {35, 1, false, "NextRecord 9-((RecordPosition-1) Mod 10)"},
      {36, 1, true, "FirstRecord"},
      {36, 1, false, "NextRecord -((RecordPosition-1) Mod 10)"},
      {40, 3, false, "NextRecord 3"},
      {39, 1, false, "NextRecord "},
      {38, 2, false, "NextRecord -2"},
      {37, 1, false, "NextRecord "},
      {45, 1, false, nullptr},
  };
  for (const Case& c : cases) {
    MacroRecorder recorder;
    recorder.startRecording();
    recorder.recordNavigation(c.key, c.count, c.toEnd, 10);
    // A null expectation stands for a key that is no navigation key, such as 45, and means an
    // empty script without even a line end.
    const std::string expected = c.expected != nullptr ? std::string(c.expected) + "\r\n" : "";
    EXPECT_EQ(Utf16ToUtf8(recorder.script()), expected) << c.key;
    ExpectParses(recorder.script());
  }
}

// The active record window running its edit log, as the record windows
// report it.
class EditLogWindows final : public RecordWindowServices {
 public:
  bool activeWindowRunsEditLog() override { return running; }
  bool running = false;
};

// The states are 0 stopped, 1 recording and 2 paused. Each block sends events in a state that must
// ignore them and checks that the script has not changed, then records again to show that the
// recorder still works.
TEST_F(MacroRecorderTest, NothingIsRecordedWhilePausedOrDuringTheEditLog) {
  recorder_.recordKey(kKeyDown, false, false);
  recorder_.togglePause();
  EXPECT_EQ(recorder_.state(), 2);
  EXPECT_NE(recorder_.notRecording(), 0);
  recorder_.recordKey(kKeyDown, false, false);
  recorder_.recordTypedChar(u'a');
  recorder_.recordStatement("Windows.Tile");
  EXPECT_EQ(script(), "Command cmdDown\r\n");
  recorder_.togglePause();
  // A pause ends the merging: the next Down is a statement of its own.
  recorder_.recordKey(kKeyDown, false, false);
  EXPECT_EQ(script(), "Command cmdDown\r\nCommand cmdDown\r\n");

  EditLogWindows windows;
  // Replaces the service until the end of the test. It is declared after windows and so is
  // destroyed first, which means the installed pointer never outlives the object it points to.
  ScopedNeighbour<RecordWindowServices> installed(&windows);
  windows.running = true;
  recorder_.recordTypedChar(u'a');
  recorder_.recordSetOption(1, true);
  EXPECT_EQ(script(), "Command cmdDown\r\nCommand cmdDown\r\n");
  windows.running = false;
  recorder_.recordTypedChar(u'a');
  EXPECT_EQ(script(), "Command cmdDown\r\nCommand cmdDown\r\nTypeText \"a\"\r\n");

  recorder_.stopRecording();
  EXPECT_EQ(recorder_.state(), 0);
  recorder_.recordTypedChar(u'b');
  EXPECT_EQ(script(), "Command cmdDown\r\nCommand cmdDown\r\nTypeText \"a\"\r\n")
      << "stopping keeps the script until the next start";
  // Starting is what clears the script; stopping and pausing leave it as it is.
  recorder_.startRecording();
  EXPECT_EQ(script(), "");
}

TEST_F(MacroRecorderTest, TheRecordingWindowShowsTheScriptAndCollapsesToItsButtons) {
  // A tool window: no task-bar entry of its own.
  const ResourceEntry* entry = NorvaneMessageInstance()->find(kResourceDialog, kRecordingDialog);
  ASSERT_NE(entry, nullptr);
  DialogTemplate dialogTemplate;
  ASSERT_EQ(ReadDialogTemplate(entry->bytes, &dialogTemplate), kPlatformOk);
  EXPECT_NE(dialogTemplate.exStyle & kWsExToolWindow, 0u);
  MacroRecorderWindow* window = recorder_.window();
  ASSERT_NE(window, nullptr);
  ASSERT_NE(window->handle(), 0u);
  EXPECT_TRUE(IsWindowVisible(window->handle()));
  EXPECT_FALSE(window->expanded()) << "it starts collapsed";
  recorder_.recordKey(kKeyDown, false, false);
  // The box is filled while the window is still collapsed, so opening the view later shows
  // everything recorded so far.
  EXPECT_EQ(window->scriptText(), u"Command cmdDown\r\n");

  Rect collapsed;
  GetWindowRect(window->handle(), &collapsed);
  window->toggleView();
  Rect open;
  GetWindowRect(window->handle(), &open);
  EXPECT_TRUE(window->expanded());
  EXPECT_GT(open.bottom - open.top, collapsed.bottom - collapsed.top);
  EXPECT_TRUE(IsWindowVisible(GetDlgItem(window->handle(), kRecordingScriptBox)));
  window->toggleView();
  EXPECT_FALSE(IsWindowVisible(GetDlgItem(window->handle(), kRecordingScriptBox)));

  // The user's edit of the box ends the merging.
  SetDlgItemText(window->handle(), kRecordingScriptBox, u"' mine\r\nCommand cmdDown\r\n");
  recorder_.recordKey(kKeyDown, false, false);
  EXPECT_EQ(script(), "Command cmdDown\r\nCommand cmdDown\r\n");

  // Pause follows the recorder; Cancel stops it and hides the window.
  recorder_.togglePause();
  EXPECT_EQ(SendDlgItemMessage(window->handle(), kRecordingPauseButton, kBmGetCheck, 0, 0), 1);
  // Command 2 is the standard Cancel identifier, sent here as the button would send it.
  SendMessage(window->handle(), kMsgCommand, 2, 0);
  EXPECT_EQ(recorder_.state(), 0);
  EXPECT_FALSE(IsWindowVisible(window->handle()));
}

// KeepBesideFrame shifts the window but keeps its size. In the first case a gap of 100 to the
// frame's right edge at 600 is closed by moving left from 700 to 600. In the second, a window
// reaching past the work area ends at the frame's corner, 600,700. In the fourth, a window lying
// over the frame goes up until its bottom meets the frame's top at 200.
TEST(MacroRecorderPlacement, TheWindowStaysInsideTheWorkAreaTouchingTheFrame) {
  const Rect work{0, 0, 1000, 800};
  struct Case {
    const char* name;
    Rect window, frame, expected;
  } cases[] = {
      {"moved to touch the frame's right edge",
       {700, 100, 900, 160},
       {0, 0, 600, 700},
       {600, 100, 800, 160}},
      {"pulled in from past the bottom right",
       {900, 780, 1100, 840},
       {0, 0, 600, 700},
       {600, 700, 800, 760}},
      {"pulled up to the frame's lower edge",
       {50, 750, 250, 790},
       {0, 0, 600, 300},
       {50, 300, 250, 340}},
      {"moved out of the frame upwards",
       {100, 250, 300, 300},
       {0, 200, 1000, 800},
       {100, 150, 300, 200}},
      {"moved down and left as far as there is room",
       {100, 650, 300, 700},
       {0, 200, 1000, 800},
       {0, 750, 200, 800}},
      {"a frame that fills the area keeps it in the corner",
       {800, 740, 1000, 800},
       {0, 0, 1000, 800},
       {800, 740, 1000, 800}},
  };
  for (const Case& c : cases) {
    const Rect r = KeepBesideFrame(c.window, work, c.frame);
    // Comparing the edges as vectors lets the test framework print all four numbers when a case
    // fails.
    EXPECT_EQ(
        (std::vector<int>{r.left, r.top, r.right, r.bottom}),
        (std::vector<int>{c.expected.left, c.expected.top, c.expected.right, c.expected.bottom}))
        << c.name;
  }
}

// The Tools menu of the frame's menu bar 1 as the frame shows it.
MenuHandle ToolsMenu(MenuHandle bar) {
  // The menu is found by the command it holds, not by its position in the bar; GetMenuState
  // answers 0xFFFFFFFF for an item that is not there. Call this before the recorder puts its
  // submenu in, because item 9002 is gone from then on.
  for (int i = 0; i < GetMenuItemCount(bar); ++i) {
    MenuHandle popup = GetSubMenu(bar, i);
    if (popup != nullptr && GetMenuState(popup, 9002, kMfByCommand) != 0xFFFFFFFF) return popup;
  }
  return nullptr;
}

TEST_F(MacroRecorderTest, TheToolsMenuShowsTheRecordingSubmenuWhileRecording) {
  // The fixture has already started recording, and the first check needs an idle recorder.
  recorder_.stopRecording();
  MenuHandle bar = LoadUiMenu(ResourceId(1), 4);
  ASSERT_NE(bar, nullptr);
  MenuHandle tools = ToolsMenu(bar);
  ASSERT_NE(tools, nullptr);
  ASSERT_EQ(GetMenuItemID(tools, 0), 9002);
  // The text is read before the recorder touches the menu, so that the last check can tell whether
  // exactly this text came back.
  const std::u16string recordText = [&] {
    MenuItemInfo info;
    info.mask = kMiimString;
    GetMenuItemInfoW(tools, 0, true, &info);
    return info.text;
  }();

  recorder_.adjustMacroMenu(tools);
  EXPECT_EQ(GetMenuItemID(tools, 0), 9002) << "idle: the plain item";

  recorder_.startRecording();
  recorder_.adjustMacroMenu(tools);
  MenuItemInfo info;
  info.mask = kMiimId | kMiimSubMenu | kMiimString;
  ASSERT_TRUE(GetMenuItemInfoW(tools, 0, true, &info));
  EXPECT_EQ(info.id, kRecordingPopupId);
  ASSERT_NE(info.subMenu, nullptr);
  EXPECT_EQ(info.text, u"&Recording");
  EXPECT_EQ(GetMenuState(tools, 9002, kMfByCommand), 0xFFFFFFFF);
  EXPECT_NE(GetMenuState(info.subMenu, kSaveRecordingCommand, kMfByCommand), 0xFFFFFFFF);
  const int count = GetMenuItemCount(tools);
  // The submenu already stands in the menu and the recorder is still running, so neither the
  // insertion nor the removal applies.
  recorder_.adjustMacroMenu(tools);
  EXPECT_EQ(GetMenuItemCount(tools), count) << "a second opening changes nothing";

  // Another popup is left alone.
  MenuHandle other = GetSubMenu(bar, 0);
  const int otherCount = GetMenuItemCount(other);
  // This popup holds no Play Macro item, which is how adjustMacroMenu tells the Tools menu from
  // the others.
  recorder_.adjustMacroMenu(other);
  EXPECT_EQ(GetMenuItemCount(other), otherCount);

  recorder_.stopRecording();
  recorder_.adjustMacroMenu(tools);
  ASSERT_EQ(GetMenuItemID(tools, 0), 9002);
  // A fresh structure keeps the submenu and identifier read earlier from being carried into this
  // query.
  info = MenuItemInfo{};
  info.mask = kMiimString;
  GetMenuItemInfoW(tools, 0, true, &info);
  EXPECT_EQ(info.text, recordText);
  DestroyUiMenu(bar);
}

// Runs the Insert command with the text typed into the dialog that opens
// and, for the message box, one of its button choices; OK, or Cancel.
void Insert(MacroRecorder* recorder, std::uint32_t command, const char16_t* caption,
            const std::u16string& text, int choice = 0, int button = 1) {
  // The steps are set up before the command runs, because runInsertionDialog returns only after
  // its dialog has closed. The condition waits for the dialog by its caption, and the action then
  // fills it in and presses the button.
  dialogtest::Script script({
      {[&] { return dialogtest::TopWindow(caption) != 0; },
       [&] {
         const WindowHandle dialog = dialogtest::TopWindow(caption);
         SetDlgItemText(dialog, kRecordingScriptBox, text);
         // Checks set by message do not clear the other radio buttons, so the default choice 1337
         // is cleared by hand first. A choice of 0 leaves the dialog's default standing.
         if (choice != 0) {
           SendDlgItemMessage(dialog, 1337, kBmSetCheck, 0, 0);
           SendDlgItemMessage(dialog, choice, kBmSetCheck, 1, 0);
         }
         dialogtest::Press(dialog, button);
       }},
  });
  recorder->runInsertionDialog(0, command);
  EXPECT_TRUE(script.finished()) << Utf16ToUtf8(caption);
}

TEST_F(MacroRecorderTest, TheRecordingSubmenuStandsInOneToolsMenuAtATime) {
  // The frame's bars without and with a database window each have a
  // Tools menu; the submenu goes to the one that opens.
  MenuHandle first = LoadUiMenu(ResourceId(1), 4);
  MenuHandle second = LoadUiMenu(ResourceId(2), 1);
  // Both Tools menus are looked up while each still has its plain item 9002, by which ToolsMenu
  // finds them.
  MenuHandle toolsOne = ToolsMenu(first);
  MenuHandle toolsTwo = ToolsMenu(second);
  ASSERT_NE(toolsOne, nullptr);
  ASSERT_NE(toolsTwo, nullptr);
  recorder_.adjustMacroMenu(toolsOne);
  ASSERT_NE(GetSubMenu(toolsOne, 0), nullptr);
  // Opening the second menu moves the one shared submenu: the first gets its plain item back
  // before the second loses its own.
  recorder_.adjustMacroMenu(toolsTwo);
  EXPECT_NE(GetSubMenu(toolsTwo, 0), nullptr);
  EXPECT_EQ(GetSubMenu(toolsOne, 0), nullptr);
  EXPECT_EQ(GetMenuItemID(toolsOne, 0), 9002) << "Record Macro is back where the submenu left";
  // Each bar can go on its own without taking the other's submenu along.
  DestroyUiMenu(first);
  recorder_.stopRecording();
  recorder_.adjustMacroMenu(toolsTwo);
  EXPECT_EQ(GetMenuItemID(toolsTwo, 0), 9002);
  DestroyUiMenu(second);
}

class PausedMacro final : public ScriptingServices {
 public:
  // The name is optional for the caller; the recorder's menu code passes null because it only
  // needs the answer.
  bool macroPaused(std::u16string* name) override {
    if (name != nullptr) name->clear();
    return paused;
  }
  bool paused = true;
};

TEST_F(MacroRecorderTest, APausedMacroPutsContinuePlayingWithItsKeyAfterPlayMacro) {
  MenuHandle bar = LoadUiMenu(ResourceId(1), 4);
  MenuHandle tools = ToolsMenu(bar);
  ASSERT_NE(tools, nullptr);
  // Position 1 holds although the recorder is running: the submenu replaces the Record item at
  // position 0 one for one, so the items below do not shift.
  const int play = 1;
  ASSERT_EQ(GetMenuItemID(tools, play), 40136);
  auto textAt = [&](int position) {
    MenuItemInfo info;
    info.mask = kMiimString | kMiimId;
    GetMenuItemInfoW(tools, static_cast<std::uint32_t>(position), true, &info);
    return std::make_pair(info.id, Utf16ToUtf8(info.text));
  };
  const int count = GetMenuItemCount(tools);
  PausedMacro scripting;
  ScopedNeighbour<ScriptingServices> installed(&scripting);
  recorder_.adjustMacroMenu(tools);
  recorder_.adjustMacroMenu(tools);
  EXPECT_EQ(GetMenuItemCount(tools), count + 1) << "once, however often the menu opens";
  EXPECT_EQ(textAt(play), std::make_pair(40136u, std::string("&Play Macro...")));
  // The text after the backspace character is the shortcut shown beside the label. F5 moves to
  // Continue Playing while a macro is paused and returns to Play Macro afterwards, so one item at
  // a time shows it.
  EXPECT_EQ(textAt(play + 1),
            std::make_pair(kContinuePlayingCommand, std::string("Continue Pla&ying\bF5")));
  scripting.paused = false;
  recorder_.adjustMacroMenu(tools);
  EXPECT_EQ(GetMenuItemCount(tools), count);
  EXPECT_EQ(textAt(play), std::make_pair(40136u, std::string("&Play Macro...\bF5")));
  DestroyUiMenu(bar);
}

// The first call makes no choice and gets the plain MsgBox of the dialog's default. An empty
// status text still writes a statement, and the quotes in the pause text are doubled. The last
// call presses Cancel, and its text "no" must not turn up in the script.
TEST_F(MacroRecorderTest, TheInsertDialogsWriteTheirStatementsOnlyOnOk) {
  Insert(&recorder_, kInsertPopupMessageCommand, u"Insert Message with Pause", u"Ready?");
  Insert(&recorder_, kInsertPopupMessageCommand, u"Insert Message with Pause", u"Go on?", 1338);
  Insert(&recorder_, kInsertPopupMessageCommand, u"Insert Message with Pause", u"Sure?", 1339);
  Insert(&recorder_, kInsertStatusMessageCommand, u"Insert Status Bar Message", u"");
  Insert(&recorder_, kInsertPauseCommand, u"Insert Message with Pause", u"Say \"when\"");
  Insert(&recorder_, kInsertCommentCommand, u"Insert Comment into Script", u"first\r\nMsgBox 1");
  Insert(&recorder_, kInsertStatusMessageCommand, u"Insert Status Bar Message", u"no", 0, 2);
  EXPECT_EQ(script(),
            "MsgBox \"Ready?\"\r\n"
            "If MsgBox(\"Go on?\",vbOKCancel)<>vbOK Then Halt\r\n"
            "If MsgBox(\"Sure?\",vbYesNo)<>vbYes Then Halt\r\n"
            "StatusText=\"\"\r\n"
            "Pause \"Say \"\"when\"\"\"\r\n"
            "' first\r\n' MsgBox 1\r\n");
  ExpectParses(recorder_.script());
  // Paused, the dialogs do not open at all.
  recorder_.togglePause();
  // No scripted steps are set up here: the call has to return by itself before any dialog opens.
  recorder_.runInsertionDialog(0, kInsertCommentCommand);
  EXPECT_EQ(dialogtest::TopWindow(u"Insert Comment into Script"), 0u);
}

TEST_F(MacroRecorderTest, SavingHandsTheScriptToTheEditorAndACancelGoesOnRecording) {
  recorder_.recordKey(kKeyDown, false, false);
  // The editor's default entry answers Cancel: recording goes on.
  recorder_.saveRecording(0);
  EXPECT_EQ(recorder_.state(), 1);
  EXPECT_FALSE(TakePendingMacroText(nullptr, nullptr)) << "no texts are left behind";
  recorder_.recordKey(kKeyDown, false, false);
  // The count of 2 shows that a cancelled save also leaves the merging intact: the Down after it
  // still joins the one before.
  EXPECT_EQ(script(), "Command cmdDown,2\r\n");
}

}  // namespace
}  // namespace norvane::scripting
