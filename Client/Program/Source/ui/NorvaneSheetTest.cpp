/*
 * Drives the sheet through real windows and messages and checks focus, the default button, tab
 * scrolling, ownership and the modal loop. The fixture tests build a sheet with MakeNorvaneSheet
 * and CreateSheetWindow and play the loop's part themselves: SheetPreTranslate sees a message
 * first, and what it leaves is translated and dispatched. The loop tests call RunNorvaneSheet,
 * which blocks, so they queue their action with Later beforehand. Page procedures, a replaced
 * button procedure and the completion callback record what they saw in g_page, g_states and g_end,
 * which are reset before a test reads them.
 */
#include "Client/Program/Source/ui/NorvaneSheet.h"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "Client/Program/Source/ui/DialogCreation.h"
#include "Client/Program/Source/ui/SheetNavigation.h"
#include "Client/Program/Source/ui/SheetTestSupport.h"
#include "Client/Program/Source/ui/TextStyleEditor.h"
#include "Platform/core/MessageLoop.h"
#include "Platform/ui/DeviceContext.h"
#include "Platform/ui/Keyboard.h"
#include "Platform/ui/SystemMetrics.h"
#include "Platform/ui/UiWindow.h"

namespace norvane {
namespace {

using namespace sheet_test;

struct PageLog {
  bool agree = true;
  // Low words of the WM_COMMAND messages that reached a page, in order of arrival.
  std::vector<int> commands;
};
PageLog g_page;

// Gives consent through the int32 that lParam points to, not through the return value. With agree
// false the answer stays as the sheet prepared it. The sheet's own page handler runs first, as its
// contract demands of a page procedure.
intptr_t agreeingPage(WindowHandle window, std::uint32_t message, WParam wParam, LParam lParam) {
  SheetPageEntry* entry = nullptr;
  NorvaneSheetPageMessage(&entry, window, message, wParam, lParam);
  if (message == kMsgSheetMayLeave) {
    if (g_page.agree) *reinterpret_cast<std::int32_t*>(lParam) = 1;
    return 1;
  }
  if (message == kMsgCommand) g_page.commands.push_back(static_cast<int>(LowWord(wParam)));
  return message == kMsgInitDialog ? 1 : 0;
}

// A page that never answers whether it may be left.
intptr_t silentPage(WindowHandle window, std::uint32_t message, WParam wParam, LParam lParam) {
  SheetPageEntry* entry = nullptr;
  NorvaneSheetPageMessage(&entry, window, message, wParam, lParam);
  return message == kMsgInitDialog ? 1 : 0;
}

const SheetPageTableEntry kGeneralTable[] = {
    {kGeneralPage, 0, agreeingPage}, {kSecondPage, 0, agreeingPage}, {0, 0, nullptr}};
const SheetPageTableEntry kSilentTable[] = {
    {kGeneralPage, 0, silentPage}, {kSecondPage, 0, silentPage}, {0, 0, nullptr}};

// Ids go up in steps of two, from kFirstTabPage to kFirstTabPage + 22. The row with id 0 has to
// come last because it ends the table.
std::vector<SheetPageTableEntry> twelveTabs() {
  std::vector<SheetPageTableEntry> table;
  for (std::uint32_t i = 0; i < 12; ++i) table.push_back({kFirstTabPage + 2 * i, 0, agreeingPage});
  table.push_back({0, 0, nullptr});
  return table;
}

// Packs a client point as mouse messages carry it, x in the low word and y in the high word: (5,
// 3) becomes 0x00030005.
LParam pointAt(int x, int y) {
  return static_cast<LParam>(
      MakeWParam(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y)));
}

class NorvaneSheetTest : public ::testing::Test {
 protected:
  void SetUp() override { g_page = PageLog{}; }
  void TearDown() override {
    if (sheet_ != nullptr) {
      // Ending comes before freeing. A test may already have ended its sheet, which is allowed
      // because a sheet ends once and later calls change nothing.
      EndNorvaneSheet(sheet_, kSheetResultCancel);
      FreeSheet(sheet_);
    }
    // Noted key state belongs to no sheet, so the modifiers are released here for whichever test
    // runs next.
    for (std::uint32_t k : {kVkShift, kVkControl, kVkMenu}) NoteKeyState(k, false);
  }

  // The sheet made and shown as the loop makes it; the test then hands it
  // messages as the loop would.
  NorvaneSheet* open(const SheetPageTableEntry* table, int start = 0) {
    sheet_ = MakeNorvaneSheet(0, 0, table, start, nullptr, nullptr, 0, nullptr);
    EXPECT_NE(sheet_, nullptr);
    EXPECT_TRUE(CreateSheetWindow(sheet_));
    // A result of -1 is what the tests read as "still running".
    sheet_->result = -1;
    ShowWindow(sheet_->window, kSwShowNormal);
    pump();
    return sheet_;
  }
  // Peeks instead of getting, so it returns when the queue is empty where GetMessage would wait.
  void pump() {
    Msg msg;
    while (PeekMessage(&msg, 0, 0, 0, kPeekRemove)) deliver(msg);
  }
  void deliver(Msg msg) {
    // True means the sheet's navigation has used the message up; dispatching it as well would let
    // the control act on the same key.
    if (SheetPreTranslate(sheet_, &msg)) return;
    TranslateMessage(&msg);
    DispatchMessage(&msg);
  }
  // Delivers the message without queueing it, then drains what it caused, such as the character
  // message that TranslateMessage posts for a key.
  void feed(const Msg& msg) {
    deliver(msg);
    pump();
  }
  void key(std::uint32_t vk, std::initializer_list<std::uint32_t> held = {}) {
    // A key message carries no modifiers, so Shift or Control must be noted as held before it is
    // delivered and released only afterwards.
    for (std::uint32_t k : held) NoteKeyState(k, true);
    feed(Msg{GetFocus(), kMsgKeyDown, vk, 0, 0});
    for (std::uint32_t k : held) NoteKeyState(k, false);
  }
  // Feeds the system character alone, without the key-down before it; the letter is in wParam and
  // Alt is noted as held meanwhile.
  void altLetter(char16_t c) {
    NoteKeyState(kVkMenu, true);
    feed(Msg{GetFocus(), kMsgSysChar, c, 0, 0});
    NoteKeyState(kVkMenu, false);
  }
  void focusOn(WindowHandle window) {
    FocusControl(window);
    // The null message gives SheetPreTranslate a turn after the focus has moved, as the next
    // message in a running loop would.
    feed(Msg{window, kMsgNull, 0, 0, 0});
  }
  WindowHandle page() const { return sheet_->pages[sheet_->currentPage].window; }
  WindowHandle item(int id) const { return GetDlgItem(page(), id); }
  WindowHandle button(int id) const { return GetDlgItem(sheet_->window, id); }
  bool isDefault(int id) const {
    // A push button reports through its dialog code whether it is the default one at the moment.
    return (SendMessage(button(id), kMsgGetDlgCode, 0, 0) & kDlgcDefPushButton) != 0;
  }

  FixtureDialogs fixtures_;
  NorvaneSheet* sheet_ = nullptr;
};

TEST_F(NorvaneSheetTest, TabOnThePagesLastControlReachesOkAndShiftTabReturns) {
  open(kGeneralTable);
  focusOn(item(kLastEdit));
  // The edit belongs to the page and OK to the sheet window, so Tab and Shift+Tab each have to
  // cross from one window's controls to the other's.
  key(kVkTab);
  EXPECT_EQ(GetFocus(), button(kIdOk));
  key(kVkTab, {kVkShift});
  EXPECT_EQ(GetFocus(), item(kLastEdit));
}

TEST_F(NorvaneSheetTest, EnterInASingleLineEditPressesOk) {
  open(kGeneralTable);
  focusOn(item(kNameEdit));
  key(kVkReturn);
  EXPECT_EQ(sheet_->result, kSheetResultOk);
  // The page is sent the OK command too, besides the sheet ending.
  EXPECT_NE(std::find(g_page.commands.begin(), g_page.commands.end(), kIdOk),
            g_page.commands.end());
}

TEST_F(NorvaneSheetTest, EnterInAWantReturnEditInsertsALine) {
  open(kGeneralTable);
  focusOn(item(kNotesEdit));
  key(kVkReturn);
  EXPECT_EQ(sheet_->result, -1);
  EXPECT_NE(GetWindowText(item(kNotesEdit)).find(u'\n'), std::u16string::npos);
}

TEST_F(NorvaneSheetTest, AltLetterOfALabelFocusesTheEditAfterIt) {
  open(kGeneralTable);
  focusOn(item(kLastEdit));
  altLetter(u'n');
  EXPECT_EQ(GetFocus(), item(kNameEdit));
}

struct StateLog {
  std::vector<WParam> states;
  std::vector<std::chrono::steady_clock::time_point> times;
  WindowProc original = nullptr;
};
StateLog g_states;

// Stands in for the button's window procedure, notes each change of the pressed state with its
// time, and passes every message on so that the button still works.
LResult recordingButton(WindowHandle window, std::uint32_t message, WParam wParam, LParam lParam) {
  if (message == kBmSetState) {
    g_states.states.push_back(wParam);
    g_states.times.push_back(std::chrono::steady_clock::now());
  }
  return CallWindowProc(g_states.original, window, message, wParam, lParam);
}

TEST_F(NorvaneSheetTest, AltLetterOfAPushButtonFlashesItAndClicksIt) {
  open(kGeneralTable);
  g_states = StateLog{};
  // The log is cleared first, since clearing it later would also wipe the saved procedure that
  // recordingButton calls.
  g_states.original = reinterpret_cast<WindowProc>(SetWindowLongPtr(
      item(kRefreshButton), kGwlpWndProc, reinterpret_cast<intptr_t>(recordingButton)));
  focusOn(item(kNameEdit));
  altLetter(u'r');
  // Pressed, then released. This must be a fatal check, because the next line reads both time
  // stamps.
  ASSERT_EQ(g_states.states, (std::vector<WParam>{1, 0}));
  EXPECT_GE(g_states.times[1] - g_states.times[0], std::chrono::milliseconds(100));
  EXPECT_NE(std::find(g_page.commands.begin(), g_page.commands.end(), kRefreshButton),
            g_page.commands.end());
}

TEST_F(NorvaneSheetTest, TwoCheckBoxesWithOneMnemonicTakeTheFocusInTurnAndNeitherToggles) {
  open(kGeneralTable);
  focusOn(item(kNameEdit));
  // With two controls on one letter, each press moves the focus to the next match; a click would
  // have set a check mark.
  altLetter(u'k');
  EXPECT_EQ(GetFocus(), item(kKeepBox));
  altLetter(u'k');
  EXPECT_EQ(GetFocus(), item(kKeepAsWellBox));
  EXPECT_EQ(SendMessage(item(kKeepBox), kBmGetCheck, 0, 0), 0);
  EXPECT_EQ(SendMessage(item(kKeepAsWellBox), kBmGetCheck, 0, 0), 0);
}

TEST_F(NorvaneSheetTest, TheDefaultButtonFollowsTheFocusToCancelAndBack) {
  open(kGeneralTable);
  focusOn(item(kNameEdit));
  EXPECT_TRUE(isDefault(kIdOk));
  focusOn(button(kIdCancel));
  EXPECT_TRUE(isDefault(kIdCancel));
  EXPECT_FALSE(isDefault(kIdOk));
  focusOn(item(kNameEdit));
  EXPECT_TRUE(isDefault(kIdOk));
  EXPECT_FALSE(isDefault(kIdCancel));
}

TEST_F(NorvaneSheetTest, APageThatDoesNotAnswerCanNeitherBeLeftNorAccepted) {
  open(kSilentTable);
  // silentPage leaves the answer untouched, and that counts as a refusal both for changing tabs
  // and for OK.
  EXPECT_FALSE(SelectSheetTab(sheet_->tabStrip, 1));
  EXPECT_EQ(sheet_->currentPage, 0);
  SendMessage(sheet_->window, kMsgCommand, MakeWParam(kIdOk, kBnClicked), 0);
  EXPECT_EQ(sheet_->result, -1);
  EXPECT_TRUE(IsWindowVisible(sheet_->window));
}

TEST_F(NorvaneSheetTest, ArrowKeysInTheTabStripWrapAround) {
  open(kGeneralTable);
  SetFocus(sheet_->tabStrip->window);
  // There are two tabs and the first is selected, so Left can reach tab 1 only by wrapping. The
  // focus has to stay in the strip for the next arrow key to work.
  key(kVkLeft);
  EXPECT_EQ(sheet_->tabStrip->selected, 1);
  EXPECT_EQ(sheet_->currentPage, 1);
  EXPECT_EQ(GetFocus(), sheet_->tabStrip->window);
  key(kVkRight);
  EXPECT_EQ(sheet_->tabStrip->selected, 0);
  EXPECT_EQ(sheet_->currentPage, 0);
}

TEST_F(NorvaneSheetTest, TwelveTabsInANarrowSheetCutTheLastVisibleTabAndScrollByTheRightArrow) {
  const std::vector<SheetPageTableEntry> table = twelveTabs();
  open(table.data());
  SheetTabStrip* strip = sheet_->tabStrip;
  int last = -1;
  for (int i = 0; i < strip->count; ++i) {
    if (TabShown(strip, i)) last = i;
  }
  // The last shown tab must be neither the first nor the final one, or there is no cut tab to look
  // at and nothing to scroll to.
  ASSERT_GT(last, 0);
  ASSERT_LT(last, strip->count - 1);
  EXPECT_FALSE(TabFullyShown(strip, last)) << "the last visible tab is cut";
  EXPECT_LE(strip->tabs[last].rect.right, strip->arrowRect.left);

  // The torn edge: strokes of three pixels whose x goes 0, +1, 0, -1.
  UpdateWindow(strip->window);
  DcHandle dc = GetDC(strip->window);
  // Strokes cover rows 0-2, 3-5, 6-8 and 9-11 with offsets 0, +1, 0 and -1, so rows 1, 4 and 10
  // probe the middle of three of them.
  const int edge = strip->tabs[last].rect.right - 2;
  const ColorRef shadow = GetSysColor(kColorBtnShadow);
  EXPECT_EQ(GetPixel(dc, edge, 1), shadow);
  EXPECT_EQ(GetPixel(dc, edge + 1, 4), shadow);
  EXPECT_EQ(GetPixel(dc, edge - 1, 10), shadow);
  ReleaseDC(strip->window, dc);

  const Rect arrows = strip->arrowRect;
  // Two pixels inside the right end of the arrow pair, at half its height, lies on the right
  // arrow.
  const LParam right = pointAt(arrows.right - 2, (arrows.top + arrows.bottom) / 2);
  SendMessage(strip->window, kMsgLButtonDown, 1, right);
  EXPECT_EQ(strip->firstVisible, 1) << "a click scrolls one tab";
  EXPECT_EQ(GetCapture(), strip->window);
  // The bounds leave room for the time that has passed since the button went down and started the
  // timer.
  const int due = MessageLoop::nextTimerDue();
  EXPECT_GT(due, 250);
  EXPECT_LE(due, static_cast<int>(kTabScrollInterval));

  int ticks = 0;
  // Timer messages are sent by hand to avoid waiting. Twelve tabs need at most eleven steps, so
  // the limit of 20 matters only if scrolling stalls.
  while (!TabFullyShown(strip, strip->count - 1) && ticks < 20) {
    SendMessage(strip->window, kMsgTimer, kTabScrollTimer, 0);
    ++ticks;
  }
  EXPECT_TRUE(TabFullyShown(strip, strip->count - 1));
  EXPECT_EQ(strip->firstVisible, 1 + ticks);
  SendMessage(strip->window, kMsgTimer, kTabScrollTimer, 0);
  EXPECT_EQ(strip->firstVisible, 1 + ticks) << "no scrolling past the last tab";
  // KillTimer fails when no such timer exists, which shows that it was already stopped.
  EXPECT_FALSE(KillTimer(strip->window, kTabScrollTimer)) << "the timer stopped itself";
  SendMessage(strip->window, kMsgLButtonUp, 0, right);
  EXPECT_EQ(GetCapture(), 0u);
}

TEST_F(NorvaneSheetTest, ADialogOwnedByAPageIsOwnedByTheSheet) {
  open(kGeneralTable);
  // Static because a lambda that becomes a plain procedure pointer cannot capture a local
  // variable.
  static WindowHandle ownerSeen;
  ownerSeen = 0;
  auto proc = [](WindowHandle dialog, std::uint32_t message, WParam, LParam) -> intptr_t {
    if (message != kMsgInitDialog) return 0;
    ownerSeen = GetParent(dialog);
    EndDialog(dialog, kIdOk);
    return 1;
  };
  EXPECT_EQ(UiDialogBox(kPlainDialog, page(), proc, 0), kIdOk);
  EXPECT_EQ(ownerSeen, sheet_->window);
}

struct EndLog {
  int result = 0;
  // Starts as true, so the test fails if the queued check never ran.
  bool ownerEnabledDuring = true;
};
EndLog g_end;

void recordEnd(void*, int result, SheetPageEntry*) { g_end.result = result; }

TEST(NorvaneSheetLoop, AnOwnerInsideADialogDisablesAndReenablesThatDialogsWindow) {
  FixtureDialogs fixtures;
  g_end = EndLog{};
  g_page = PageLog{};
  const std::string bytes = ui_test::FixtureDialog();
  WindowHandle dialog = CreateDialogIndirect(
      bytes.data(), bytes.size(), 0,
      [](WindowHandle, std::uint32_t, WParam, LParam) -> intptr_t { return 0; }, 0);
  ASSERT_NE(dialog, 0u);
  ShowWindow(dialog, kSwShowNormal);
  // Queued before the sheet opens; the modal loop runs it, looks at the owner and posts Cancel to
  // end the sheet.
  Later([dialog] {
    g_end.ownerEnabledDuring = IsWindowEnabled(dialog);
    PostLocalMessage(FindWindow("NorvaneSheet", nullptr), kMsgCommand,
                     MakeWParam(kIdCancel, kBnClicked), 0);
  });
  EXPECT_EQ(
      RunNorvaneSheet(0, GetDlgItem(dialog, 102), kGeneralTable, 0, recordEnd, nullptr, 0, nullptr),
      0);
  EXPECT_FALSE(g_end.ownerEnabledDuring);
  EXPECT_TRUE(IsWindowEnabled(dialog));
  EXPECT_EQ(g_end.result, kSheetResultCancel);
  DestroyWindow(dialog);
}

TEST(NorvaneSheetLoop, AQuitMessageEndsTheSheetWithCancelAndIsPostedAgain) {
  FixtureDialogs fixtures;
  g_end = EndLog{};
  Later([] { PostQuitMessage(3); });
  EXPECT_EQ(RunNorvaneSheet(0, 0, kGeneralTable, 0, recordEnd, nullptr, 0, nullptr), 0);
  EXPECT_EQ(g_end.result, kSheetResultCancel);
  EXPECT_EQ(FindWindow("NorvaneSheet", nullptr), 0u);
  Msg msg;
  // GetMessage returns 0 for a quit message, and the exit code 3 has to survive being posted
  // again.
  ASSERT_EQ(GetMessage(&msg, 0, 0, 0), 0);
  EXPECT_EQ(msg.wParam, 3u);
}

TEST(NorvaneSheetCaptions, TheAppearanceVariantsShowThePageAndCaptionOfTheAppearancePage) {
  ui_test::EnsureUiThread();
  RegisterSheetClasses();
  RegisterAppearanceClasses();  // the page holds the preview and the markers
  char16_t base[30];
  ASSERT_GT(DialogCaption(10233, base, 30), 0);
  for (std::uint32_t id : {10236u, 10237u}) {
    char16_t caption[30];
    DialogCaption(id, caption, 30);
    EXPECT_EQ(std::u16string(caption), std::u16string(base)) << id;
    // A table with one page, built in turn for each variant id; its start page is created together
    // with the sheet window.
    const SheetPageTableEntry table[] = {{id, 0, silentPage}, {0, 0, nullptr}};
    NorvaneSheet* sheet = MakeNorvaneSheet(0, 0, table, 0, nullptr, nullptr, 0, nullptr);
    ASSERT_TRUE(CreateSheetWindow(sheet));
    EXPECT_NE(sheet->pages[0].window, 0u) << id;
    EXPECT_EQ(std::u16string(sheet->tabStrip->tabs[0].text), std::u16string(base));
    EndNorvaneSheet(sheet, kSheetResultCancel);
    FreeSheet(sheet);
  }
}

}  // namespace
}  // namespace norvane
