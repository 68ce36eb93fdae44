/*
 * Exercises the shared window helpers against live windows: pop-ups made from a class registered
 * for the purpose, and dialogs built from in-memory templates. The fixture starts the UI thread,
 * keeps the handles of the windows it makes and destroys them after each test. Most results are
 * read back through window calls rather than taken from return values alone. The message queue is
 * shared by the tests, so pumping it is part of both the clean-up and the input test. The
 * file-dialog test runs a modal dialog, drives it from a timer and collects what happened in
 * globals.
 */
#include "Client/Program/Source/services/windows/WindowHelpers.h"

#include <gtest/gtest.h>

#include <QTimer>
#include <string>

#include "Platform/ui/DesktopQueries.h"
#include "Platform/ui/UiTestSupport.h"

namespace norvane {
namespace {

// Answering true to kMsgInitDialog leaves the initial focus to the dialog manager; false for the
// other messages hands them to the default handling.
intptr_t helperQuietProc(WindowHandle, uint32_t message, WParam, LParam) {
  return message == kMsgInitDialog;
}

LResult plainProc(WindowHandle window, uint32_t message, WParam wParam, LParam lParam) {
  return DefWindowProc(window, message, wParam, lParam);
}

// SetUp runs for each test, so the class gets registered repeatedly. That works because
// RegisterWindowClass accepts an existing class when its procedure is the same, here plainProc.
class WindowHelpers : public ::testing::Test {
 protected:
  void SetUp() override {
    ui_test::EnsureUiThread();
    RegisterWindowClass(WindowClass{"HelperTestPopup", plainProc, 1});
  }
  // Pumping after the destruction drains what the windows left in the queue; a leftover key or
  // button message would upset the test that expects UserInputPending to give 0.
  void TearDown() override {
    for (WindowHandle w : made_) DestroyWindow(w);
    ui_test::Pump();
  }
  WindowHandle popup(int width, int height) {
    const WindowHandle w =
        CreateWindowEx(0, "HelperTestPopup", "", kWsPopup, 0, 0, width, height, 0, 0, nullptr);
    made_.push_back(w);
    return w;
  }
  WindowHandle dialog(const std::string& bytes) {
    const WindowHandle d = CreateDialogIndirect(bytes.data(), bytes.size(), 0, helperQuietProc, 0);
    made_.push_back(d);
    return d;
  }
  std::vector<WindowHandle> made_;
};

// The anchors are derived from the actual work area, so the cases do not depend on one screen
// size. In the middle case the anchor ends at midY + 60, and a pop-up 50 high starts at midY + 10.
TEST_F(WindowHelpers, PopUpsGoBesideTheirAnchorWithinTheWorkArea) {
  Rect r;
  ASSERT_TRUE(GetWorkArea(&r));
  constexpr int kW = 100, kH = 50;
  const int midX = (r.left + r.right) / 2, midY = (r.top + r.bottom) / 2;
  struct Case {
    const char* name;
    Rect anchor;
    Point expected;
  } cases[] = {
      // Right of it, bottom edges aligned.
      {"middle", {midX - 20, midY - 10, midX + 20, midY + 60}, {midX + 20, midY + 60 - kH}},
      // Not reaching H down: from its top.
      {"near the top", {midX - 20, r.top, midX + 20, r.top + 10}, {midX + 20, r.top}},
      // At the right edge: below, right edges aligned.
      {"right edge",
       {r.right - 30, r.top + 100, r.right, r.top + 160},
       {r.right - kW, r.top + 160}},
      // In the bottom right corner: above.
      {"bottom right",
       {r.right - 30, r.bottom - 20, r.right, r.bottom},
       {r.right - kW, r.bottom - 20 - kH}},
      // Covering the whole area: the corner covering it least, bottom right first.
      {"everywhere", {r.left, r.top, r.right, r.bottom}, {r.right - kW, r.bottom - kH}},
  };
  const WindowHandle window = popup(kW, kH);
  // One window goes through the cases in turn, so each placement starts from the previous one. The
  // size checks show that the moves do not add up to a change of size.
  for (const Case& c : cases) {
    PositionNearRect(window, &c.anchor, false);
    Rect placed;
    ASSERT_TRUE(GetWindowRect(window, &placed));
    EXPECT_EQ(placed.left, c.expected.x) << c.name;
    EXPECT_EQ(placed.top, c.expected.y) << c.name;
    EXPECT_EQ(placed.width(), kW) << c.name;
    EXPECT_EQ(placed.height(), kH) << c.name;
  }
  PositionNearRect(window, nullptr, false);  // nothing
}

// The accepted texts cover a lone number, which lands in second, a pair with blanks, the empty
// text and the limit of 50. The refused ones are 51, a second '+', a letter and a minus sign.
TEST_F(WindowHelpers, FuzzinessTextGivesOneOrTwoNumbers) {
  ui_test::TemplateWriter w(false);
  w.header(kWsPopup | kDsSetFont, 1, 0, 0, 100, 40, u"", 8, u"MS Shell Dlg");
  w.item(kWsChild | kWsVisible, 5, 5, 60, 12, 101, ui_test::kAtomEdit, u"", u"");
  const WindowHandle d = dialog(w.bytes());
  ASSERT_NE(d, 0u);
  struct Case {
    const char16_t* text;
    int result, first, second;
  } cases[] = {
      {u"3", 1, 0, 3},  {u"2 + 5", 1, 2, 5}, {u"", 1, 0, 0},  {u"50", 1, 0, 50},
      {u"51", 0, 0, 0}, {u"1+2+3", 0, 0, 0}, {u"x", 0, 0, 0}, {u"4-1", 0, 0, 0},
  };
  for (const Case& c : cases) {
    SetDlgItemText(d, 101, c.text);
    // Starting from -1 proves that a successful parse writes both numbers, zeros included. After a
    // refusal they are not compared, since the parser returns before writing them.
    int first = -1, second = -1;
    ASSERT_EQ(ParseFuzzinessText(d, 101, &first, &second), c.result)
        << std::u16string(c.text).size();
    if (c.result == 1) {
      EXPECT_EQ(first, c.first);
      EXPECT_EQ(second, c.second);
    }
  }
}

TEST_F(WindowHelpers, InputPendsForKeysAndButtonsButNotForMouseMoves) {
  const WindowHandle window = popup(20, 20);
  // Creating the window may queue messages of its own, so the queue is emptied before the first
  // check.
  ui_test::Pump();
  EXPECT_EQ(UserInputPending(), 0);
  PostLocalMessage(window, kMsgMouseMove, 0, 0);
  EXPECT_EQ(UserInputPending(), 0);
  // The mouse move is still queued here, so this also shows that a waiting move does not hide a
  // button message behind it.
  PostLocalMessage(window, kMsgLButtonDown, 0, 0);
  EXPECT_EQ(UserInputPending(), 1);
  // Without this pump the button message would still be waiting and the key check below would pass
  // on its account.
  ui_test::Pump();
  PostLocalMessage(window, kMsgKeyDown, 0x41, 0);
  EXPECT_EQ(UserInputPending(), 1);
  ui_test::Pump();
  EXPECT_EQ(UserInputPending(), 0);
}

TEST_F(WindowHelpers, MnemonicMarkersToggleOnButtonsOnly) {
  ui_test::TemplateWriter w(false);
  w.header(kWsPopup | kDsSetFont, 2, 0, 0, 100, 40, u"", 8, u"MS Shell Dlg");
  w.item(kWsChild | kWsVisible, 5, 5, 40, 14, 1, ui_test::kAtomButton, u"", u"&Save");
  w.item(kWsChild | kWsVisible, 50, 5, 40, 12, 2, ui_test::kAtomEdit, u"", u"");
  const WindowHandle d = dialog(w.bytes());
  // The edit holds a '&' just as the button does, so a text left unchanged below shows that the
  // kind of control decides, not the text.
  SetDlgItemText(d, 2, u"&Edit");
  ToggleMnemonicMarkers(GetDlgItem(d, 1), false);
  EXPECT_EQ(GetDlgItemText(d, 1), u"|Save");
  ToggleMnemonicMarkers(GetDlgItem(d, 1), true);
  EXPECT_EQ(GetDlgItemText(d, 1), u"&Save");
  ToggleMnemonicMarkers(GetDlgItem(d, 2), false);
  EXPECT_EQ(GetDlgItemText(d, 2), u"&Edit");
  // The match is exact by character: 'S' becomes 'W', while the '&' and the lower-case letters
  // stay.
  EXPECT_EQ(ReplaceCharInWindowText(GetDlgItem(d, 1), u'S', u'W'), 1);
  EXPECT_EQ(GetDlgItemText(d, 1), u"&Wave");
}

TEST_F(WindowHelpers, TheDropDownListOfAComboBoxIsFound) {
  ui_test::TemplateWriter w(false);
  w.header(kWsPopup | kDsSetFont, 1, 0, 0, 120, 80, u"", 8, u"MS Shell Dlg");
  w.item(kWsChild | kWsVisible | 3, 5, 5, 80, 60, 201, 0x85, u"", u"");
  const WindowHandle d = dialog(w.bytes());
  ShowWindow(d, kSwShow);
  const WindowHandle combo = GetDlgItem(d, 201);
  for (const char16_t* text : {u"one", u"two", u"three"}) {
    SendMessage(combo, kCbAddString, 0, reinterpret_cast<LParam>(text));
  }
  // The rectangle taken before and after the search, with the dropped state below, checks that
  // finding the list has no visible effect on the combo box.
  Rect before;
  ASSERT_TRUE(GetChildRect(combo, &before));
  const WindowHandle list = FindComboListBox(combo);
  ASSERT_NE(list, 0u);
  std::string name;
  ASSERT_TRUE(GetWindowClassName(list, &name));
  EXPECT_EQ(name, "ComboLBox");
  Rect after;
  ASSERT_TRUE(GetChildRect(combo, &after));
  EXPECT_EQ(after, before);
  EXPECT_EQ(SendMessage(combo, kCbGetDroppedState, 0, 0), 0);
  EXPECT_EQ(FindComboListBox(combo), list);  // the same window each time
  EXPECT_EQ(FindComboListBox(0), 0u);
  // "TWO" matches the second entry, "two", without regard to case, hence index 1.
  EXPECT_EQ(ComboSelectExact(combo, u"TWO"), 1);
  EXPECT_EQ(SendMessage(combo, kCbGetCurSel, 0, 0), 1);
  EXPECT_EQ(ComboSelectExact(combo, u"four"), kCbErr);
}

// The help function and the hook are plain function pointers and cannot carry captured state, so
// they report through these globals.
int g_helpCalls = 0;
WindowHandle g_helpDialog = 0;
int g_callerHookCalls = 0;

uintptr_t callerHook(WindowHandle, uint32_t message, WParam, LParam lParam) {
  if (message == kMsgNotify) {
    const auto* notify = reinterpret_cast<const OfNotify*>(lParam);
    EXPECT_NE(notify->header.code, kCdnHelp);  // the library's hook takes Help
  }
  ++g_callerHookCalls;
  return 0;
}

TEST_F(WindowHelpers, FileDialogHelpReachesTheHelpAndTheCallersFlagsComeBack) {
  InstallDialogHelp([](WindowHandle dialog) {
    ++g_helpCalls;
    g_helpDialog = dialog;
  });
  char16_t file[260] = {};
  // The first round runs without a caller's hook, the second with one. Each resets the counters,
  // so a count of 1 means one Help call in that round.
  for (OfnHookProc hook : {static_cast<OfnHookProc>(nullptr), &callerHook}) {
    g_helpCalls = 0;
    g_helpDialog = 0;
    g_callerHookCalls = 0;
    OpenFileNameW record;
    record.file = file;
    record.maxFile = 260;
    // The filter is a list of name and pattern pairs separated by NULs. The literal's own
    // terminator after the last \0 supplies the second NUL that ends the list.
    record.filter = u"Text files\0*.txt;*.text\0All files\0*\0";
    record.flags =
        kOfnShowHelp | kOfnFileMustExist | (hook != nullptr ? kOfnEnableHook | kOfnExplorer : 0);
    record.hook = hook;
    // Kept for comparison, because the record is changed while the dialog runs and has to be
    // restored by the time the call returns.
    const uint32_t flags = record.flags;
    WindowHandle running = 0;
    // The dialog call blocks until the dialog closes, so the timer fires inside its message loop.
    // Help is pressed before Cancel, as Cancel ends the dialog. Capturing running by reference
    // works because the call returns after the timer has run.
    QTimer::singleShot(0, [&running] {
      running = RunningFileDialog();
      FileDialogPress(kPshHelp);
      FileDialogPress(kIdCancel);
    });
    EXPECT_EQ(ShowOpenFileDialogW(0, &record), 0);
    EXPECT_EQ(record.flags, flags);
    EXPECT_EQ(record.hook, hook);
    EXPECT_EQ(g_helpCalls, 1);
    EXPECT_NE(running, 0u);
    EXPECT_EQ(g_helpDialog, running);
    if (hook != nullptr) {
      EXPECT_GT(g_callerHookCalls, 0);  // kMsgInitDialog, kCdnInitDone ...
    }
  }
  // The installed function outlives the test, so it is removed here for the tests that follow.
  InstallDialogHelp(nullptr);
}

TEST_F(WindowHelpers, ThreadWindowListsSkipHiddenAndDisabledWindows) {
  const WindowHandle shown = popup(10, 10);
  const WindowHandle hidden = popup(10, 10);
  const WindowHandle disabled = popup(10, 10);
  ShowWindow(shown, kSwShow);
  ShowWindow(disabled, kSwShow);
  EnableWindow(disabled, false);
  WindowHandle* list = CollectThreadWindows();
  ASSERT_NE(list, nullptr);
  // The thread may own other top-level windows, so the test looks for its own window instead of
  // expecting an exact list.
  bool sawShown = false;
  for (WindowHandle* w = list; *w != 0; ++w) {
    EXPECT_NE(*w, hidden);
    EXPECT_NE(*w, disabled);
    sawShown = sawShown || *w == shown;
  }
  EXPECT_TRUE(sawShown);
  // An except of 0 spares no window, since 0 is the end mark and does not occur as an entry.
  EnableWindowList(list, false, 0);
  EXPECT_FALSE(IsWindowEnabled(shown));
  EnableWindowList(list, true, 0);
  EXPECT_TRUE(IsWindowEnabled(shown));
  FreeWindowList(list);
  EnableWindowList(nullptr, true, 0);
  FreeWindowList(nullptr);
}

}  // namespace
}  // namespace norvane
