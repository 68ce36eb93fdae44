/*
 * Drives a real Toolbar window with messages and checks its layout, the commands it posts, its
 * update requests and what it draws. ToolbarWindow puts it on a plain popup, ToolbarRedraws on an
 * MDI frame with a document child; both install fake command states for the life of the fixture.
 * Item buttons have control ids counted from 0 over the items that became buttons, so a button's
 * id can differ from its item's index. Messages sent directly are handled at once, while posted
 * ones wait for Pump.
 */
#include "Client/Program/Source/frame/toolbar/Toolbar.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QImage>
#include <QMenu>
#include <QTimer>
#include <QWidgetAction>
#include <map>
#include <string>
#include <vector>

#include "Client/Program/Source/frame/toolbar/ToolbarTestSupport.h"
#include "Client/Program/Source/seams/RecordWindowServices.h"
#include "Platform/ui/DeviceContext.h"
#include "Platform/ui/Dialog.h"
#include "Platform/ui/Keyboard.h"
#include "Platform/ui/Mdi.h"
#include "Platform/ui/SystemMetrics.h"
#include "Platform/ui/UiTestSupport.h"
#include "Platform/ui/UiWindow.h"

namespace norvane {
namespace {

using toolbar_test::Item;
using toolbar_test::List;
using ui_test::EnsureUiThread;
using ui_test::Pump;

// Every separator made here has key 900, so a list with several repeats it. The test that looks
// items up by key uses none.
ToolbarItem Separator() { return Item(900, kItemSeparator); }
ToolbarItem NewLine() { return Item(901, kItemNewLine); }

// A frame-like parent of the given client width and a toolbar on it.
class ToolbarWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureUiThread();
    RegisterClassOnce(WindowClass{"ToolbarTestParent", toolbar_test::PlainWindowProc, 1});
    parent_ = CreateWindowEx(0, "ToolbarTestParent", "", kWsPopup, 0, 0, 400, 300, 0, 0, nullptr);
    ShowWindow(parent_, kSwShowNa);
    toolbar_.setParent(parent_);
    toolbar_.show(true);
    toolbar_.fitToParent();
    // Handles what creating and showing the windows queued, so that a test starts with its own
    // messages.
    Pump();
  }
  void TearDown() override {
    Pump();
    // The toolbar's parent goes first; toolbar_ itself is a member and is destroyed later, with
    // the fixture.
    DestroyWindow(parent_);
    Pump();
  }

  void show(const std::vector<ToolbarItem>& items) {
    list_ = List(items);
    // The address of list_ is the same on each call, so the raised generation is what tells the
    // toolbar that the list is a new one.
    toolbar_.setList(&list_, ++generation_);
  }
  WindowHandle button(int id) const { return GetDlgItem(toolbar_.window(), id); }
  Rect at(int id) const {
    Rect rect;
    GetChildRect(button(id), &rect);
    return rect;
  }
  bool visible(int id) const { return button(id) != 0 && IsWindowVisible(button(id)); }
  // The commands posted to the parent so far.
  std::vector<WParam> posted() {
    std::vector<WParam> commands;
    Msg msg;
    // Removing the messages while reading them makes each call return only what was posted since
    // the last, so tests can compare the whole vector.
    while (PeekMessage(&msg, parent_, kMsgCommand, kMsgCommand, kPeekRemove))
      commands.push_back(msg.wParam);
    return commands;
  }
  // Sends the toolbar what a clicked button would send. It bypasses the button window, so the
  // message arrives even when that button is disabled.
  void press(int id) { SendMessage(toolbar_.window(), kMsgCommand, static_cast<WParam>(id), 0); }

  toolbar_test::FakeCommandStates states_;
  // Holds a pointer to states_, so it has to be declared after it: members are destroyed in
  // reverse order, and the pointer is then withdrawn before the object goes.
  ScopedNeighbour<RecordWindowServices> installed_{&states_};
  WindowHandle parent_ = 0;
  Toolbar toolbar_{false};
  ToolbarItemList list_;
  std::int32_t generation_ = 0;
};

TEST(ToolbarMetrics, HeightAndButtonSizesFollowTheRowsAndTheFactor) {
  EnsureUiThread();
  int baseX = 0, baseY = 0;
  DialogBaseUnits(DialogTemplate{}, &baseX, &baseY);
  const int bx = GetSystemMetrics(kSmCxBorder), by = GetSystemMetrics(kSmCyBorder);
  const int fy = GetSystemMetrics(kSmCyFrame);
  struct Case {
    bool frame;
    int factor;
    bool newLine;
  };
  // With a border of 1, a frame of 4 and a base height of 16, factor 1 gives a button height of 16
  // + 8 = 24. A frame toolbar is then 4 - 1 + 27 - 1 = 29 high with one row and 4 - 1 + 54 - 1 =
  // 56 with two; one that is not a frame's is 57 with two.
  for (const Case& c : {Case{true, 1, false}, Case{true, 1, true}, Case{true, 2, false},
                        Case{false, 1, true}, Case{false, 2, true}}) {
    SCOPED_TRACE(std::to_string(c.frame) + " x" + std::to_string(c.factor) + " " +
                 std::to_string(c.newLine));
    Toolbar toolbar(c.frame);
    toolbar.setSize(c.factor);
    ToolbarItemList list = List({Item(1, 500), NewLine(), Item(2, 501)});
    // The new line stays in the list in each case; hidden, it must not start a second row.
    list[1].shown = c.newLine;
    toolbar.setList(&list, 1);
    const int buttonHeight = c.factor * baseY + 8 * by;
    EXPECT_EQ(toolbar.buttonHeight(), buttonHeight);
    EXPECT_EQ(toolbar.buttonWidth(16), c.factor * baseX * 16 / 8 + 8 * bx);
    // The product comes before the division: with a base width of 7 and factor 1, 7 * 4 / 8 is 3,
    // while 4 / 8 taken first would be 0.
    EXPECT_EQ(toolbar.buttonWidth(4), c.factor * baseX * 4 / 8 + 8 * bx);
    const int rows = c.newLine ? 2 : 1;
    const int yOffset = c.frame ? -by : 0;
    EXPECT_EQ(toolbar.height(), fy + yOffset + rows * (buttonHeight + fy - by) - by);
  }
}

TEST_F(ToolbarWindow, AnEmptyListShowsNoButtonAndKeepsSurplusButtonsOffScreen) {
  show({Item(1, 500), Item(2, 501), Item(3, 502)});
  EXPECT_TRUE(visible(0) && visible(2));
  const int oneRow = toolbar_.height();
  show({});
  // A toolbar without items keeps the height of one row.
  EXPECT_EQ(toolbar_.height(), oneRow);
  for (int id = 0; id < 3; ++id) {
    SCOPED_TRACE(id);
    ASSERT_NE(button(id), 0) << "button windows are kept";
    // The three windows made for the first list are parked a full screen width to the left, so the
    // test looks at their position and not at their visibility.
    EXPECT_EQ(at(id).left, -GetSystemMetrics(kSmCxScreen));
  }
  EXPECT_EQ(button(kMoreButtonId), 0);
}

TEST_F(ToolbarWindow, ButtonsFollowEachOtherOverlappingByABorderAndRunsOfGapsMakeOne) {
  const int bx = GetSystemMetrics(kSmCxBorder);
  // Commands 500, 501 and 502 become buttons 0, 1 and 2; the other items get no id.
  show({Item(1, 500), Item(2, 865), Item(3, 501), Separator(), Separator(), Item(4, 866),
        Separator(), Item(5, 502)});
  const int w = toolbar_.buttonWidth(16);
  EXPECT_EQ(at(0).left, toolbar_.leftMargin());
  EXPECT_EQ(at(0).top, toolbar_.topMargin());
  // With a width of 24 and a border of 1 each button starts 23 after the one before it, so
  // neighbours share a border line. The gap adds the width of a four-unit button once, however
  // many separators make it.
  EXPECT_EQ(at(1).left, at(0).left + w - bx) << "865 is no button and takes no room";
  EXPECT_EQ(at(2).left, at(1).left + w - bx + toolbar_.buttonWidth(4))
      << "three separators (866 between them) make one gap";
  EXPECT_EQ(button(3), 0) << "865 and 866 never become buttons";
  EXPECT_EQ(toolbar_.buttonItem(1)->command(), 501);
  EXPECT_EQ(toolbar_.buttonItem(2)->command(), 502);
}

TEST_F(ToolbarWindow, OnlyTheFirstNewLineBreaksTheRow) {
  const int oneRow = toolbar_.height();
  show({Item(1, 500), NewLine(), Item(2, 501), NewLine(), Item(3, 502)});
  EXPECT_GT(toolbar_.height(), oneRow);
  // The distance between rows is the button height plus the frame less one border, the same step
  // that the height formula multiplies by the rows.
  const int secondRow = toolbar_.topMargin() + toolbar_.buttonHeight() +
                        GetSystemMetrics(kSmCyFrame) - GetSystemMetrics(kSmCyBorder);
  EXPECT_EQ(at(0).top, toolbar_.topMargin());
  EXPECT_EQ(at(1).top, secondRow);
  EXPECT_EQ(at(1).left, toolbar_.leftMargin());
  EXPECT_EQ(at(2).top, secondRow) << "a second new line is only a gap";
  EXPECT_GT(at(2).left, at(1).right);
  Rect window;
  GetChildRect(toolbar_.window(), &window);
  // The window itself has to grow with the second row, not just the height the toolbar reports.
  EXPECT_EQ(window.height(), toolbar_.height());
}

// Chooses the entry with the id when the next popup opens, after noting
// the ids of its entries (0 for a separator).
void ChooseFromNextPopup(std::uint32_t id, std::vector<std::uint32_t>* seen) {
  // Call this before the press that opens the popup. The timer can fire only once events are
  // processed, which the popup does while it is open, and seen has to live until then.
  QTimer::singleShot(0, [id, seen] {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (menu == nullptr) return;
    QAction* chosen = nullptr;
    for (QAction* action : menu->actions()) {
      const std::uint32_t entry = action->isSeparator() ? 0 : action->data().toUInt();
      seen->push_back(entry);
      // Separators are noted as 0, so an id of 0 chooses nothing and just closes the popup.
      if (entry == id && id != 0) chosen = action;
    }
    if (chosen != nullptr) {
      chosen->trigger();
      menu->close();
    } else {
      // The popup is closed even when no entry matches; left open, it would keep the press that
      // opened it from returning.
      menu->close();
    }
  });
}

TEST_F(ToolbarWindow, ButtonsBeyondTheWidthGoToTheMoreButtonAndItsPopup) {
  // The first row has forty buttons, keys 1 to 40 and commands 500 to 539, with a separator ahead
  // of the thirty-first. Command 600 follows the new line and becomes button 40.
  std::vector<ToolbarItem> items{Separator()};
  for (int i = 0; i < 40; ++i) {
    if (i == 30) items.push_back(Separator());
    items.push_back(Item(i + 1, static_cast<std::uint16_t>(500 + i)));
  }
  items.push_back(NewLine());
  items.push_back(Item(99, 600));
  show(items);
  const WindowHandle more = button(kMoreButtonId);
  ASSERT_NE(more, 0);
  EXPECT_TRUE(IsWindowVisible(more));
  const std::u16string text = GetWindowText(more);
  // The label of the more button is the number of buttons shown ahead of it, which is also the id
  // of the first hidden one. It holds digits, so narrowing each character is enough.
  const int first = std::stoi(std::string(text.begin(), text.end()));
  ASSERT_GT(first, 0);
  // Keeps the separator at position 30 within the hidden part, where the popup has to list it.
  ASSERT_LT(first, 30);
  EXPECT_TRUE(visible(first - 1));
  EXPECT_FALSE(visible(first));
  EXPECT_LE(at(first - 1).right, 400 - GetSystemMetrics(kSmCxVScroll) + 2);
  EXPECT_TRUE(visible(40)) << "the second row has room";
  // Each row has a more button id of its own, counted up from kMoreButtonId.
  EXPECT_EQ(button(kMoreButtonId + 1), 0) << "no more button on a row that fits";

  std::vector<std::uint32_t> seen;
  // Popup entries carry the item's key, which is one more than the button id. If 12 is the first
  // hidden button, this picks key 15, the third entry, whose command is 514.
  ChooseFromNextPopup(static_cast<std::uint32_t>(first + 2 + 1), &seen);
  press(kMoreButtonId);
  std::vector<std::uint32_t> expected;
  for (int k = first; k < 40; ++k) {
    if (k == 30) expected.push_back(0);
    expected.push_back(static_cast<std::uint32_t>(k + 1));
  }
  EXPECT_EQ(seen, expected) << "from the first hidden button to the end of the row";
  EXPECT_EQ(posted(), (std::vector<WParam>{static_cast<WParam>(500 + first + 2)}));
}

TEST_F(ToolbarWindow, AClickPostsTheCommandUnlessItIsUnavailable) {
  show({Item(1, 500), Item(2, kCommandUndoSearch), Item(3, 502)});
  press(0);
  EXPECT_EQ(posted(), (std::vector<WParam>{500}));
  // With Control down the undo-search button posts kCommandClearSelections instead. The key is
  // released again before the second press, which has to post the button's own command.
  NoteKeyState(kVkControl, true);
  press(1);
  NoteKeyState(kVkControl, false);
  press(1);
  EXPECT_EQ(posted(), (std::vector<WParam>{kCommandClearSelections, kCommandUndoSearch}));
  // The unavailable mark comes together with other bits, so the toolbar has to test for the mark
  // and not compare the whole state.
  states_.states[502] = kCommandUnavailable | 7;
  press(2);
  EXPECT_TRUE(posted().empty()) << "an unavailable command only beeps";
}

TEST_F(ToolbarWindow, APreviewReportsTheItemIndexEvenForAnUnavailableCommand) {
  RegisterClassOnce(WindowClass{"ToolbarTestNotify", toolbar_test::PlainWindowProc, 1});
  const WindowHandle notify =
      CreateWindowEx(0, "ToolbarTestNotify", "", kWsPopup, 0, 0, 10, 10, 0, 0, nullptr);
  constexpr std::uint32_t kNotify = kMsgUser + 500;
  toolbar_.setNotify(notify, kNotify);
  show({Separator(), Item(1, 865), Item(2, 500), Item(3, 501)});
  states_.states[501] = kCommandUnavailable;
  // Button 1 is command 501. The separator and 865 have no buttons but still count as items, which
  // makes its index 3.
  press(1);
  Msg msg;
  ASSERT_TRUE(PeekMessage(&msg, notify, kNotify, kNotify, kPeekRemove));
  EXPECT_EQ(msg.wParam, 3u) << "the index counts every item";
  EXPECT_TRUE(posted().empty());
  // Takes the notify window away from the toolbar before that window is destroyed.
  toolbar_.setNotify(0, 0);
  DestroyWindow(notify);
}

TEST_F(ToolbarWindow, UpdateRequestsArePostedOncePerGroupAndNotWhileAFullOneWaits) {
  // Clears update requests left over from SetUp, which would upset the counts below.
  Pump();
  const auto queued = [this] {
    int count = 0;
    Msg msg;
    while (PeekMessage(&msg, toolbar_.window(), kMsgUser, kMsgUser, kPeekRemove)) ++count;
    return count;
  };
  EXPECT_EQ(toolbar_.postUpdate(0), 1);
  EXPECT_EQ(toolbar_.postUpdate(2), 1) << "the stored flag of group 0";
  EXPECT_EQ(toolbar_.postUpdate(0), 1);
  // Three calls leave one message: while the full update of group 0 waits, neither group 2 nor
  // another group 0 adds to the queue.
  EXPECT_EQ(queued(), 1);
  // The count above took the request off the queue without the toolbar handling it. Sending one
  // directly lets the toolbar finish the full update, so that later requests are posted again.
  SendMessage(toolbar_.window(), kMsgUser, 0, 0);
  EXPECT_EQ(toolbar_.postUpdate(3), 1);
  EXPECT_EQ(toolbar_.postUpdate(3), 1);
  EXPECT_EQ(toolbar_.postUpdate(4), 1);
  // Group 3 was asked for twice and group 4 once, and each group has one message waiting.
  EXPECT_EQ(queued(), 2);
  Toolbar windowless(false);
  EXPECT_EQ(windowless.postUpdate(2), 0);
}

TEST_F(ToolbarWindow, AFullUpdateEnablesButtonsFromTheirCommandStates) {
  show({Item(1, 500), Item(2, 501)});
  states_.states[501] = kCommandUnavailable | 3;
  SendMessage(toolbar_.window(), kMsgUser, 0, 0);
  EXPECT_TRUE(IsWindowEnabled(button(0)));
  EXPECT_FALSE(IsWindowEnabled(button(1)));
  // A command without an entry counts as available, as 500 did above. This second update goes
  // through postUpdate and the queue, the first was sent directly.
  states_.states.erase(501);
  toolbar_.postUpdate(0);
  Pump();
  EXPECT_TRUE(IsWindowEnabled(button(1)));
}

TEST_F(ToolbarWindow, TheKeyOfAnItemGivesItsCurrentCommand) {
  show({Item(1, 500), Item(2, 40005), Item(3, 40008)});
  EXPECT_EQ(toolbar_.commandOfKey(2), 40005);
  // Changes the item in place without a new setList; the toolbar has to look at the list itself
  // and not at commands it noted earlier.
  list_[1].setCommand(731);
  EXPECT_EQ(toolbar_.commandOfKey(2), 731) << "a customised key";
  EXPECT_EQ(toolbar_.commandOfKey(77), 0);
}

TEST_F(ToolbarWindow, PeekingForButtonsSeesOnlyTheMoreStopAndPauseButtons) {
  show({Item(1, 500), Item(2, kCommandStopPlaying), Item(3, 9014)});
  Pump();
  Msg msg;
  PostLocalMessage(button(0), kMsgUser + 9, 0, 0);
  EXPECT_FALSE(toolbar_.peekButtonMessage(&msg, true));
  PostLocalMessage(button(1), kMsgUser + 9, 0, 0);
  ASSERT_TRUE(toolbar_.peekButtonMessage(&msg, true));
  // Comparing the window tells this message from the one posted to button 0, which the toolbar
  // must pass over.
  EXPECT_EQ(msg.window, button(1));
  PostLocalMessage(button(2), kMsgUser + 9, 0, 0);
  ASSERT_TRUE(toolbar_.peekButtonMessage(&msg, true));
  EXPECT_EQ(msg.window, button(2));
  Pump();
}

LResult latchChildProc(WindowHandle window, std::uint32_t message, WParam wParam, LParam lParam) {
  return DefMDIChildProc(window, message, wParam, lParam);
}

// A document window of the frame, not yet a record window (window word 4).
WindowHandle MakeDocumentChild(const ui_test::MdiTestFrame& made) {
  WindowClass childClass{"ToolbarDocumentChild", latchChildProc, 1};
  // The extra bytes make room for the window word at offset 4, which the tests set to 1 to make
  // the child a record window.
  childClass.extraBytes = 8;
  RegisterClassOnce(childClass);
  MdiCreateStruct create;
  create.className = "ToolbarDocumentChild";
  create.title = "Records";
  create.x = create.cx = kCwUseDefault;
  return static_cast<WindowHandle>(
      SendMessage(made.client, kMsgMdiCreate, 0, reinterpret_cast<LParam>(&create)));
}

// The buttons the toolbar drew, by control id, counted on its way in.
std::map<std::uint32_t, int> g_drawnButtons;
WindowProc g_toolbarProc = nullptr;
// Put in front of the toolbar's own procedure. It counts the requests to draw a button and then
// passes each message on unchanged, so the toolbar behaves as usual.
LResult countingToolbarProc(WindowHandle window, std::uint32_t message, WParam wParam,
                            LParam lParam) {
  if (message == kMsgDrawItem) {
    const auto* info = reinterpret_cast<const DrawItemInfo*>(lParam);
    if (info->controlType == kOdtButton) ++g_drawnButtons[info->controlId];
  }
  return g_toolbarProc(window, message, wParam, lParam);
}

// Command states and errors waiting, as the record window would give them.
class ErrorStates : public toolbar_test::FakeCommandStates {
 public:
  bool activeWindowHasErrorsWaiting() override { return errorsWaiting; }
  bool errorsWaiting = false;
};

class ToolbarRedraws : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureUiThread();
    made_ = ui_test::MakeMdiTestFrame();
    const WindowHandle child = MakeDocumentChild(made_);
    ASSERT_NE(child, 0u);
    SetWindowWord(child, 4, 1);  // a record window
    toolbar_.setParent(made_.frame);
    toolbar_.show(true);
    // The ids follow the list: the tag button is 0, the error button (867) is 1 and the plain
    // command is 2.
    list_ = List({Item(1, kCommandTag), Item(2, 867), Item(3, 500)});
    toolbar_.setList(&list_, 1);
    g_toolbarProc = SetWindowProc(toolbar_.window(), countingToolbarProc);
    // Throws away the first paints, so a test sees just the drawing it causes itself.
    drawn();
  }
  void TearDown() override {
    DestroyWindow(made_.frame);
    Pump();
    g_drawnButtons.clear();
  }
  // Lets every queued paint happen; what was drawn since the last call.
  std::map<std::uint32_t, int> drawn() {
    // Handling messages can queue paints and painting can queue messages, so the two are run in
    // turn several times.
    for (int i = 0; i < 3; ++i) {
      Pump();
      QApplication::processEvents();
    }
    std::map<std::uint32_t, int> seen;
    // The swap also empties the shared counts, which starts the next measurement at zero.
    seen.swap(g_drawnButtons);
    return seen;
  }
  // Sends the timer message by hand, so the blinking does not depend on real time passing.
  void tick() { SendMessage(toolbar_.window(), kMsgTimer, 1, 0); }

  ErrorStates states_;
  ScopedNeighbour<RecordWindowServices> installed_{&states_};
  ui_test::MdiTestFrame made_;
  Toolbar toolbar_{true};
  ToolbarItemList list_;
};

TEST_F(ToolbarRedraws, TheTagButtonIsDrawnAgainOnlyWhenTheRecordsTagChanged) {
  SendMessage(toolbar_.window(), kMsgUser, 1, 0);
  EXPECT_EQ(drawn().count(0), 0u) << "the tag is as last drawn";
  states_.states[kCommandTag] = 0x8000 | 0x2000;
  SendMessage(toolbar_.window(), kMsgUser, 1, 0);
  // On a map, count tells whether the button was drawn at all, 0 or 1, and not how many times.
  EXPECT_EQ(drawn().count(0), 1u);
  SendMessage(toolbar_.window(), kMsgUser, 1, 0);
  EXPECT_EQ(drawn().count(0), 0u);
}

TEST_F(ToolbarRedraws, TheErrorButtonBlinksWhileErrorsWaitAndIsDrawnOnceMoreWhenTheyStop) {
  tick();
  EXPECT_EQ(drawn().count(1), 0u) << "no errors wait";
  states_.errorsWaiting = true;
  // Two ticks cover both halves of the blink, and each has to draw the button again.
  for (int i = 0; i < 2; ++i) {
    tick();
    EXPECT_EQ(drawn().count(1), 1u) << "tick " << i;
  }
  states_.errorsWaiting = false;
  tick();
  EXPECT_EQ(drawn().count(1), 1u) << "once more, plain";
  tick();
  EXPECT_EQ(drawn().count(1), 0u);
}

// The button as the toolbar draws it now.
QImage Drawn(const Toolbar& toolbar, int id) {
  const WindowHandle button = GetDlgItem(toolbar.window(), id);
  Rect area;
  GetClientRect(button, &area);
  QImage image(area.width(), area.height(), QImage::Format_RGB32);
  // A new QImage has undefined pixels. Filling it gives whatever the toolbar leaves unpainted a
  // fixed value, so two images can be compared.
  image.fill(Qt::white);
  DrawItemInfo info;
  info.controlType = kOdtButton;
  info.controlId = static_cast<std::uint32_t>(id);
  info.itemAction = kOdaDrawEntire;
  info.item = button;
  info.dc = CreateImageDc(&image, button, area);
  info.area = area;
  // The message is handled before SendMessage returns, so the request can live on the stack and
  // the image is complete afterwards.
  SendMessage(toolbar.window(), kMsgDrawItem, static_cast<WParam>(id),
              reinterpret_cast<LParam>(&info));
  DeleteImageDc(info.dc);
  return image;
}

TEST(ToolbarLatched, ACheckedLatchedCommandDrawsPressedOnlyOverARecordWindow) {
  EnsureUiThread();
  toolbar_test::FakeCommandStates states;
  ScopedNeighbour<RecordWindowServices> installed(&states);
  const ui_test::MdiTestFrame made = ui_test::MakeMdiTestFrame();
  const WindowHandle child = MakeDocumentChild(made);
  ASSERT_NE(child, 0u);
  ASSERT_EQ(ToolbarActiveChild(made.frame), child);

  Toolbar toolbar(true);
  toolbar.setParent(made.frame);
  toolbar.show(true);
  ToolbarItemList list = List({Item(1, kCommandTag), Item(2, kCommandExtraText), Item(3, 500)});
  toolbar.setList(&list, 1);
  // The plain images are taken before any state is set and serve as the reference for the
  // comparisons below.
  const QImage plainTag = Drawn(toolbar, 0), plainExtra = Drawn(toolbar, 1);
  const QImage plainOther = Drawn(toolbar, 2);
  // All three buttons get the same state, so differences in drawing come from the command and from
  // the kind of window.
  for (std::uint32_t command : {751u, 509u, 500u}) states.states[command] = 0x8000 | 0x2000;
  EXPECT_EQ(Drawn(toolbar, 0), plainTag) << "not a record window";
  // From here on the child counts as a record window; the states stay as they were.
  SetWindowWord(child, 4, 1);
  EXPECT_NE(Drawn(toolbar, 0), plainTag);
  EXPECT_NE(Drawn(toolbar, 1), plainExtra);
  EXPECT_EQ(Drawn(toolbar, 2), plainOther) << "a command that does not latch";
  states.states.clear();
  // Without states the button is plain again, so its look comes from the current state and not
  // from what was drawn before.
  EXPECT_EQ(Drawn(toolbar, 0), plainTag);
  DestroyWindow(made.frame);
  Pump();
}

}  // namespace
}  // namespace norvane
