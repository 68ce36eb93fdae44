// The mouse, keyboard and timer input of a record window: the drag tracker
// telling a click from a drag, mouse selections and their auto-extension,
// the right-click search, clicks while editing and the Ctrl tap.

#include "Client/Program/Source/windows/RecordWindowInput.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <utility>
#include <vector>

#include "Client/Program/Source/frame/FrameApplication.h"
#include "Client/Program/Source/frame/FrameWindow.h"
#include "Client/Program/Source/frame/MainLoop.h"
#include "Client/Program/Source/frame/StartupState.h"
#include "Client/Program/Source/services/options/OptionsStore.h"
#include "Client/Program/Source/windows/BatchEdit.h"
#include "Client/Program/Source/windows/EditRecordTestSupport.h"
#include "Client/Program/Source/windows/FieldFunctions.h"
#include "Client/Program/Source/windows/TextFunctions.h"
#include "Platform/core/MessageLoop.h"
#include "Platform/ui/Bitmaps.h"
#include "Platform/ui/Cursors.h"
#include "Platform/ui/Keyboard.h"
#include "Platform/ui/UiMessages.h"
#include "Platform/ui/UiTestSupport.h"

namespace norvane::windows {
namespace {

// The two bits are the button state a mouse message carries in wParam. Setting both in one press
// is how a test shows one button going down while the other is held.
constexpr WParam kPressLeft = 0x0001;
constexpr WParam kPressRight = 0x0002;

// Packs x into the low 16 bits and y into the high 16, as mouse messages carry them: (3, 5)
// becomes 0x00050003. The masks keep a negative x from spilling its sign bits into y.
LParam PointAt(Point p) {
  return static_cast<LParam>((static_cast<std::uint32_t>(p.x) & 0xFFFF) |
                             ((static_cast<std::uint32_t>(p.y) & 0xFFFF) << 16));
}

// A text handler that notes what the window asks of it and holds a
// selection until it is ended.
class NotingTextHandler final : public FieldFunctions {
 public:
  // Counts the call even when nothing was selected, but answers 1 just for the call that clears
  // the flag; a second call in a row answers 0.
  int endSelection(PerWindow* window) override {
    (void)window;
    ++ended;
    const bool had = selection;
    selection = false;
    return had ? 1 : 0;
  }
  // Stores the field where the window looks for it but leaves the selection flag alone. A press in
  // these tests therefore does not create a selection that the next press could drag.
  int selectAt(PerWindow* window, int slot, int field, int x, int y, bool extend) override {
    (void)slot, (void)x, (void)y, (void)extend;
    window->edit.selectionField = static_cast<std::int16_t>(field);
    ++selected;
    return 1;
  }
  // Keeps the points in order, so the size of the list tells how many moves or timer ticks reached
  // the handler.
  int extendSelectionTo(PerWindow* window, int x, int y) override {
    (void)window;
    extended.push_back(Point{x, y});
    return 1;
  }
  int hasSelection(PerWindow* window) override {
    (void)window;
    return selection ? 1 : 0;
  }
  // The point is ignored: while the flag is set, every point counts as inside the selection, and a
  // test decides by the flag alone whether a press may start a drag.
  int isInSelection(PerWindow* window, int x, int y) override {
    (void)window, (void)x, (void)y;
    return selection ? 1 : 0;
  }
  // Leaves editField untouched, so a change of field seen after a click was made by the window and
  // not by this handler.
  int click(PerWindow* window, int x, int y, int fieldX, int fieldY, bool pending) override {
    (void)window, (void)x, (void)y, (void)fieldX, (void)fieldY, (void)pending;
    ++clicks;
    return 1;
  }
  // The 7 is a marker with no relation to x and y. A test that still finds it in caretPosition
  // afterwards knows the caret was not moved again after this call.
  int placeCaretAt(PerWindow* window, int x, int y) override {
    (void)window;
    caretPlacedAt.push_back(Point{x, y});
    window->edit.caretPosition = 7;
    return 1;
  }
  // Keeps the field and drops the positions, as the tests check which field's menu opens and not
  // where.
  int contextMenuAt(PerWindow* window, int slot, int field, int x, int y, int screenX,
                    int screenY) override {
    (void)window, (void)slot, (void)x, (void)y, (void)screenX, (void)screenY;
    menus.push_back(field);
    return 1;
  }
  int contextMenuAtCaret(PerWindow* window) override {
    (void)window;
    ++caretMenus;
    return 1;
  }
  // Accepts whatever id it is given, so the list may hold more than the command a test is after;
  // search it rather than compare it whole.
  int command(PerWindow* window, std::uint32_t id) override {
    (void)window;
    commands.push_back(id);
    return 1;
  }

  // Set by the test and cleared by endSelection; both hasSelection and isInSelection answer from
  // it.
  bool selection = false;
  int ended = 0;
  int selected = 0;
  int clicks = 0;
  int caretMenus = 0;
  std::vector<Point> extended;
  std::vector<Point> caretPlacedAt;
  std::vector<std::uint32_t> commands;
  // Fields whose own context menu was asked for. The search menu is noted apart, in
  // NotingInputParts::menus, so a test can tell which of the two a right click opened.
  std::vector<int> menus;
};

class NotingInputParts final : public RecordInputParts {
 public:
  // Counts in place of the default, which would start the record window's own drag in the middle
  // of a test.
  void startDrag(PerWindow* window) override {
    (void)window;
    ++drags;
  }
  void showSearchMenu(PerWindow* window, int field, int slot, bool indexed, Point screen) override {
    (void)window, (void)slot, (void)indexed, (void)screen;
    menus.push_back(field);
  }
  void runFieldSearch(PerWindow* window, std::uint32_t command, int field) override {
    (void)window;
    searches.push_back({command, field});
  }
  // Gives the same answer for every point. With button left at -1 the window finds no picture
  // button anywhere, which is what the tests about fields rely on.
  int buttonAt(PerWindow* window, Point client, std::uint32_t* itemFlags) override {
    (void)window, (void)client;
    *itemFlags = buttonFlags;
    return button;
  }
  void showButtonHint(PerWindow* window, int shown) override {
    (void)window;
    hints.push_back(shown);
  }
  void hideButtonHint(PerWindow* window) override {
    (void)window;
    ++hintsHidden;
  }
  int drags = 0;
  std::vector<int> menus;
  std::vector<std::pair<std::uint32_t, int>> searches;
  int button = -1;  // the button under every point
  std::uint32_t buttonFlags = 0;
  std::vector<int> hints;
  int hintsHidden = 0;
};

// The record window of the editing tests on a card of two text fields,
// its text handler and input parts replaced by noting ones.
class RecordWindowInputTest : public edit_test::EditingARecord {
 protected:
  // The base set-up comes first because it provides the data and window used below. The noting
  // handlers are in place before the window is shown, so whatever showing it causes already
  // reaches them.
  void SetUp() override {
    EditingARecord::SetUp();
    formats_test::LayoutWriter writer(20, 8);
    writer.field(2, 1, 0, 11, 1);
    writer.field(3, 0, 1, 10, 4);
    empty_.reset(load(writer));
    data->setFormat(empty_.get());
    // The installed pointers refer to members of this fixture, which dies with the test, so the
    // previous ones are kept for TearDown to put back.
    previousHandler_ = InstallFieldFunctions(kFieldKindText, &handler_);
    previousParts_ = InstallRecordInputParts(&parts_);
    ShowWindow(window, kSwShow);
    ui_test::Pump();
  }
  void TearDown() override {
    // The input state is process-wide, and a test that stopped at a failed assertion may leave a
    // selection running or the tracker armed. Both are ended while the noting handlers are still
    // installed, so a replayed click lands in them and not in the real ones.
    EndMouseSelection();
    SendMessage(window, kMsgLButtonUp, 0, 0);
    InstallRecordInputParts(previousParts_);
    InstallFieldFunctions(kFieldKindText, previousHandler_);
    // The ini file is read again at each press, so a DragMinDist of 10 left by the last row of the
    // drag test would change the tests that follow. When no file was written the call just fails,
    // which is ignored.
    std::remove(WindowsIniPath().c_str());
    EditingARecord::TearDown();
  }
  // A point of the record window's client area inside the field, dx and
  // dy pixels from its top left corner.
  Point inField(int field, int dx = 4, int dy = 4) {
    Rect rect;
    // The rectangle is relative to the pane returned here, while the tests send their messages to
    // the record window, hence the mapping. A field at (10, 20) in its pane gives (14, 24) with
    // the default offsets, before mapping.
    const WindowHandle pane = PerWindow::getFieldRect(data, 0, field, &rect);
    Point p{rect.left + dx, rect.top + dy};
    MapWindowPoints(pane, window, &p, 1);
    return p;
  }
  // The current record with the texts of its fields there.
  void delivered() {
    RECHDR* record = current();
    // A failed ASSERT in a helper leaves the helper and not the test, so the calling test would go
    // on without the texts.
    ASSERT_NE(record, nullptr);
    PerWindow::getTextGenerator(data, 0);
    // The reply is built with the id of the current record's copy, so the record has to be there
    // before this call.
    server_->dispatch(wire::BuildRecordDataReply(
        {record->recordCopy->convId(),
         {{2, recordtest::stored("Ann Smith")}, {3, recordtest::stored("Leeds")}}}));
    server_->takeSent();
  }
  // A selection of field 2 that a press may drag.
  void selectField2() {
    // Both lines are needed: the flag makes the handler report a selection, and selectionField
    // tells the window which field holds it.
    handler_.selection = true;
    data->edit.selectionField = 2;
  }

  NotingTextHandler handler_;
  NotingInputParts parts_;
  FieldFunctions* previousHandler_ = nullptr;
  RecordInputParts* previousParts_ = nullptr;
};

TEST_F(RecordWindowInputTest, APressInsideTheSelectionIsAClickUnlessItMovesFarOrIsHeld) {
  // The rows sit on both sides of the limit, which is exclusive: with the default of 2, a move of
  // 2 is still a click and 3 is a drag; with 10, 9 is a click and 11 a drag.
  struct Row {
    const char* name;
    const char* ini;  // [windows] lines of win.ini
    int move;         // pixels moved to the right before the release
    bool held;        // DragDelay passes before the release
    int drags;
  } rows[] = {
      {"released where it was pressed", "", 0, false, 0},
      {"moved by DragMinDist (2)", "", 2, false, 0},
      {"moved past DragMinDist", "", 3, false, 1},
      {"held past DragDelay", "", 0, true, 1},
      {"moved less than a DragMinDist of 10", "DragMinDist=10\n", 9, false, 0},
      {"moved past a DragMinDist of 10", "DragMinDist=10\n", 11, false, 1},
  };
  delivered();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // press reads it. Opening it truncates, so no setting of the previous row survives.
    std::ofstream(WindowsIniPath()) << "[windows]\n" << row.ini;
    parts_.drags = 0;
    handler_.selected = 0;
    // Needed in every row, since the replayed click of an earlier row ends the selection.
    selectField2();
    const Point press = inField(2);
    SendMessage(window, kMsgLButtonDown, kPressLeft, PointAt(press));
    EXPECT_TRUE(DragTrackerArmed()) << "a press inside the selection waits";
    // Nothing is selected yet: selecting at the press would destroy the selection the user may be
    // about to drag.
    EXPECT_EQ(handler_.selected, 0);
    if (row.move != 0) {
      // Only x changes, so the distance from the press is exactly row.move.
      SendMessage(window, kMsgMouseMove, kPressLeft, PointAt(Point{press.x + row.move, press.y}));
    }
    // The timer message is sent by hand, so the row does not depend on how fast the test runs.
    if (row.held) SendMessage(window, kMsgTimer, kTimerDragDelay, 0);
    SendMessage(window, kMsgLButtonUp, 0, PointAt(Point{press.x + row.move, press.y}));
    EXPECT_FALSE(DragTrackerArmed());
    EXPECT_EQ(parts_.drags, row.drags);
    // A click ends the selection and selects again at the point.
    EXPECT_EQ(handler_.selected, row.drags == 0 ? 1 : 0);
    EXPECT_FALSE(MouseSelectionActive()) << "the release ended the click's mouse selection";
  }
}

TEST_F(RecordWindowInputTest, AMouseSelectionFollowsTheMouseAndKeepsExtendingWhileHeldBelow) {
  const Point press = inField(2);
  SendMessage(window, kMsgLButtonDown, kPressLeft, PointAt(press));
  ASSERT_TRUE(MouseSelectionActive()) << "a press in a text field starts a mouse selection";
  // With the capture the window keeps receiving moves after the pointer has left it.
  EXPECT_EQ(GetCapture(), window);
  EXPECT_EQ(handler_.selected, 1);
  // Starts the count at the move, whatever the press itself may have extended.
  handler_.extended.clear();
  const Point below = inField(3, 4, 30);
  SendMessage(window, kMsgMouseMove, kPressLeft, PointAt(below));
  ASSERT_EQ(handler_.extended.size(), 1u);
  // Held there, the timer extends it again where the pointer is.
  SendMessage(window, kMsgTimer, kTimerAutoExtend, 0);
  EXPECT_EQ(handler_.extended.size(), 2u);
  // Keys are swallowed meanwhile; Escape cancels the selection.
  SendMessage(window, kMsgChar, 27, 0);
  EXPECT_FALSE(MouseSelectionActive());
  // Ending the selection must also give up the capture, or other windows would get no mouse input.
  EXPECT_NE(GetCapture(), window);
  // A timer message can still arrive after the selection has ended, so it has to be harmless then.
  SendMessage(window, kMsgTimer, kTimerAutoExtend, 0);
  EXPECT_EQ(handler_.extended.size(), 2u) << "no extension after the end";
}

TEST_F(RecordWindowInputTest, AWindowThatGoesEndsItsMouseSelection) {
  SendMessage(window, kMsgLButtonDown, kPressLeft, PointAt(inField(2)));
  ASSERT_TRUE(MouseSelectionActive());
  // The window goes with the button still down, so neither a release nor Escape will come to end
  // the selection.
  DestroyWindow(window);
  EXPECT_FALSE(MouseSelectionActive()) << "else every record window's keys stay swallowed";
  EXPECT_EQ(GetCapture(), 0u);
}

TEST_F(RecordWindowInputTest, AButtonPressedWhileAnotherIsDownIsSwallowed) {
  SendMessage(window, kMsgLButtonDown, kPressLeft | kPressRight, PointAt(inField(2)));
  EXPECT_EQ(handler_.selected, 0);
  EXPECT_FALSE(MouseSelectionActive());
  SendMessage(window, kMsgRButtonDown, kPressLeft | kPressRight, PointAt(inField(2)));
  // The release of a swallowed press arrives as usual; it must not run the search of a press that
  // was never accepted.
  SendMessage(window, kMsgRButtonUp, 0, PointAt(inField(2)));
  EXPECT_TRUE(parts_.searches.empty());
  EXPECT_TRUE(parts_.menus.empty());
}

TEST_F(RecordWindowInputTest, ARightClickSearchesOrShowsTheMenuByThePopupAction) {
  struct Row {
    const char* name;
    std::int32_t action;
    bool held;  // the double-click time passes before the release
    int searches;
    int menus;
  } rows[] = {
      {"Both, a quick click: Select at once", kPopupActionBoth, false, 1, 0},
      {"Both, held: the menu, and the release runs nothing", kPopupActionBoth, true, 0, 1},
      {"Menu: the menu at the press", kPopupActionMenu, false, 0, 1},
      {"Command: the search on the release", kPopupActionCommand, false, 1, 0},
  };
  // The setting outlives the test, so it is put back at the end. The checks in between are
  // EXPECTs, which do not leave the test early and skip that.
  const std::int32_t before = GetSearchPopupAction();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    SetSearchPopupAction(row.action);
    parts_.searches.clear();
    parts_.menus.clear();
    const Point p = inField(2);
    SendMessage(window, kMsgRButtonDown, kPressRight, PointAt(p));
    // Checked before the release is sent, since the total after it could not tell a menu opened by
    // the press from one opened by the release.
    if (row.action == kPopupActionMenu) {
      EXPECT_EQ(parts_.menus.size(), 1u) << "before the release";
    }
    // Stands for the double-click time running out. With Both it brings up the menu, and the
    // release after it must then leave the search count at 0.
    if (row.held) SendMessage(window, kMsgTimer, kTimerRightClick, 0);
    SendMessage(window, kMsgRButtonUp, 0, PointAt(p));
    EXPECT_EQ(static_cast<int>(parts_.searches.size()), row.searches);
    EXPECT_EQ(static_cast<int>(parts_.menus.size()), row.menus);
    for (const auto& [command, field] : parts_.searches) {
      EXPECT_EQ(field, 2);
      EXPECT_EQ(command, kCommandDataSelect) << "field 2 holds no words";
    }
    if (!parts_.menus.empty()) {
      EXPECT_EQ(parts_.menus[0], 2);
    }
  }
  SetSearchPopupAction(before);
}

TEST_F(RecordWindowInputTest, WhileEditingAClickOnAFieldMovesTheCaretAndOneElsewhereDoesNothing) {
  delivered();
  edit();
  // Editing has to start in field 2, or the click on field 3 would prove no move.
  ASSERT_EQ(data->editField, 2);
  SendMessage(window, kMsgLButtonDown, kPressLeft, PointAt(inField(3)));
  EXPECT_EQ(data->editField, 3) << "the click went to the field";
  EXPECT_EQ(handler_.clicks, 1);
  SendMessage(window, kMsgLButtonUp, 0, PointAt(inField(3)));
  // Outside the card's fields (below the face) nothing moves.
  Rect client;
  GetClientRect(window, &client);
  SendMessage(window, kMsgLButtonDown, kPressLeft,
              PointAt(Point{client.right - 5, client.bottom - 5}));
  SendMessage(window, kMsgLButtonUp, 0, PointAt(Point{client.right - 5, client.bottom - 5}));
  EXPECT_EQ(data->editField, 3);
  EXPECT_EQ(handler_.clicks, 1);
  // A right click on a field goes there and opens that field's menu, and
  // runs no search.
  SendMessage(window, kMsgRButtonDown, kPressRight, PointAt(inField(2)));
  SendMessage(window, kMsgRButtonUp, 0, PointAt(inField(2)));
  EXPECT_EQ(data->editField, 2);
  // One entry for the press and release together: the menu opens once, not on both messages.
  EXPECT_EQ(handler_.menus, std::vector<int>{2});
  EXPECT_TRUE(parts_.searches.empty());
  EXPECT_TRUE(parts_.menus.empty());
}

TEST_F(RecordWindowInputTest, TheKeyboardsContextMenuOpensAtTheCaretInBothModes) {
  delivered();
  // A lParam of -1 in place of a point is how Windows marks a context menu asked for with the
  // keyboard.
  const LParam keyboard = -1;
  SendMessage(window, kMsgContextMenu, window, keyboard);
  EXPECT_EQ(handler_.caretMenus, 1) << "browsing: the text handler's menu at the caret";
  EXPECT_TRUE(handler_.menus.empty());
  edit();
  SendMessage(window, kMsgContextMenu, window, keyboard);
  EXPECT_EQ(handler_.caretMenus, 2) << "editing: the edited field's menu at the caret";
  // The mouse's menu in browse mode comes at its point, on the field there.
  SendMessage(window, kMsgCommand, kCommandQuitWithoutSaving, 0);
  Point screen = inField(3);
  // A context menu message carries screen coordinates, unlike the button messages, so the point is
  // mapped from the window to the screen.
  MapWindowPoints(window, 0, &screen, 1);
  SendMessage(window, kMsgContextMenu, window, PointAt(screen));
  EXPECT_EQ(handler_.menus, std::vector<int>{3});
  EXPECT_EQ(handler_.caretMenus, 2);
}

TEST_F(RecordWindowInputTest, OverAPictureButtonTheArrowShowsWithTheHintOfOneThatCanBePressed) {
  delivered();
  struct Row {
    const char* name;
    bool editing;
    int button;
    std::uint32_t flags;
    bool hint;
  } rows[] = {
      {"browsing, a button of browse mode", false, 4, kButtonInBrowseMode, true},
      {"browsing, a button of edit mode only", false, 4, kButtonInEditMode, false},
      {"editing, a button of edit mode", true, 4, kButtonInEditMode, true},
      {"editing, a button of browse mode only", true, 4, kButtonInBrowseMode, false},
  };
  // A set-cursor message has the hit-test code in the low word and the mouse message that caused
  // it in the high word.
  const LParam overClient =
      static_cast<LParam>(MakeWParam(static_cast<std::uint32_t>(kHtClient), kMsgMouseMove));
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Editing is entered once and not left again in the loop, so the browsing rows have to come
    // first in the table.
    if (row.editing && !data->inEditMode()) edit();
    parts_.button = row.button;
    parts_.buttonFlags = row.flags;
    parts_.hints.clear();
    const int hidden = parts_.hintsHidden;
    // Starts from another cursor, so an arrow found afterwards was set by the message and not left
    // over.
    SetCursor(LoadCursor(nullptr, kIdcWait));
    // The result 1 tells the system the cursor is set; otherwise default handling could replace
    // it.
    EXPECT_EQ(SendMessage(window, kMsgSetCursor, window, overClient), 1);
    EXPECT_EQ(GetCursor(), LoadCursor(nullptr, kIdcArrow));
    EXPECT_EQ(parts_.hints, row.hint ? std::vector<int>{4} : std::vector<int>{});
    EXPECT_EQ(parts_.hintsHidden, hidden + 1) << "the hint shown before goes first";
  }
}

// Notes the commands the frame receives.
std::vector<WParam> g_frameCommands;
// A window procedure is a plain function without a test object, so what it notes goes to a global
// that the test clears before use.
LResult CommandNotingProc(WindowHandle window, std::uint32_t message, WParam wParam,
                          LParam lParam) {
  if (message == kMsgCommand) g_frameCommands.push_back(wParam);
  return DefWindowProc(window, message, wParam, lParam);
}

TEST_F(RecordWindowInputTest, ADoubleClickOnAFieldStartsEditingWithTheCaretAtTheClick) {
  delivered();
  ui_test::ScopedWindowClass noting{WindowClass{"InputTestFrame", CommandNotingProc, 0}};
  const WindowHandle frameStandIn =
      CreateWindowEx(0, "InputTestFrame", "", kWsPopup, 0, 0, 10, 10, 0, 0, nullptr);
  ASSERT_NE(frameStandIn, 0u);
  // Just the two members changed below are put back from this copy.
  const FrameState saved = TheFrame();
  TheFrame().frameWindow = frameStandIn;
  TheFrame().activeChild = window;
  g_frameCommands.clear();
  const Point p = inField(3, 25, 25);
  SendMessage(window, kMsgLButtonDoubleClick, kPressLeft, PointAt(p));
  // Restored before the ASSERT that follows, which could otherwise leave the test with the frame
  // still naming a destroyed window.
  TheFrame().frameWindow = saved.frameWindow;
  TheFrame().activeChild = saved.activeChild;
  DestroyWindow(frameStandIn);
  ASSERT_EQ(g_frameCommands, std::vector<WParam>{kCommandEditAtClick}) << "the frame runs 809";
  // The frame's command on the window: the lock granted, the caret goes to
  // the field and the point clicked.
  RECHDR* record = PerWindow::getCurrentRecord(data);
  Command* command = CreateEditRecordCommand(data, kCommandEditAtClick);
  EXPECT_EQ(command->run(), COMMAND_PENDING);
  answerEdit(record, 0);
  EXPECT_EQ(command->status(), S_OK);
  command->Release();
  ASSERT_TRUE(data->inEditMode());
  EXPECT_EQ(data->editField, 3) << "the clicked field, not the first";
  ASSERT_EQ(handler_.caretPlacedAt.size(), 1u);
  EXPECT_EQ(data->edit.caretPosition, 7);
  // A second start of editing at no click opens the first field.
  SendMessage(window, kMsgCommand, kCommandQuitWithoutSaving, 0);
  // The click is handed out once, so this start finds none: the first field opens and the count of
  // placed carets stays at 1.
  edit();
  EXPECT_EQ(data->editField, 2);
  EXPECT_EQ(handler_.caretPlacedAt.size(), 1u);
}

TEST_F(RecordWindowInputTest, BatchEditSentToTheBrowsingWindowStartsABatchOnThatWindow) {
  delivered();
  RegisterBatchCommandHandlers();
  // Taken before the batch starts, so that the lock answered and checked below belongs to the
  // record the user was on.
  RECHDR* record = current();
  SendMessage(window, kMsgCommand, kCommandBatchEdit, 0);
  ASSERT_TRUE(data->inEditMode()) << "the window's own 815 reaches the frame's batch command";
  EXPECT_EQ(data->edit.kind, kEditBatch);
  answerEdit(record, 0);
  ui_test::Pump();
  // Edit mode is entered before the server has answered; the record counts as being edited once
  // the lock is granted and the queue has been pumped.
  EXPECT_TRUE(RECHDR::isBeingEdited(record));
  SendMessage(window, kMsgCommand, kCommandQuitWithoutSaving, 0);
  ui_test::Pump();
  EXPECT_FALSE(data->inEditMode());
  EXPECT_EQ(FrameCommandList().current(), nullptr) << "the batch command has finished";
}

// Ctrl down and up, through the application's dispatch, with a key
// between them when there is one.
void TapCtrlKey(WindowHandle window, WParam between) {
  // Goes through DispatchAppMessage because SendMessage would call the window procedure directly
  // and pass by the application's own key handling.
  auto dispatch = [window](std::uint32_t message, WParam key, LParam lParam) {
    Msg m;
    m.window = window;
    m.message = message;
    m.wParam = key;
    m.lParam = lParam;
    DispatchAppMessage(m);
  };
  dispatch(kMsgKeyDown, kVkControl, 1);
  // The key going down is enough to spoil the tap, so its release is not sent.
  if (between != 0) dispatch(kMsgKeyDown, between, 1);
  dispatch(kMsgKeyUp, kVkControl, 1);
}

TEST_F(RecordWindowInputTest, CtrlPressedAndReleasedAloneTogglesIndexOnOffButCtrlCDoesNot) {
  delivered();
  edit();
  // The application's dispatch passes keys on while its frame shows.
  ShowWindow(frame, kSwShow);
  // Swaps in the fixture's frame and keeps the former one, which the last line of the test puts
  // back.
  const WindowHandle before = std::exchange(Startup().frameWindow, frame);
  struct Row {
    const char* name;
    WParam between;
    bool toggles;
  } rows[] = {{"Ctrl alone", 0, true}, {"Ctrl+C", 'C', false}, {"Ctrl alone again", 0, true}};
  // The third row shows that Ctrl+C leaves nothing behind that would stop the next lone tap from
  // toggling.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    handler_.commands.clear();
    TapCtrlKey(window, row.between);
    const bool toggled = std::find(handler_.commands.begin(), handler_.commands.end(),
                                   kCommandIndexOnOff) != handler_.commands.end();
    EXPECT_EQ(toggled, row.toggles);
  }
  Startup().frameWindow = before;
}

}  // namespace
}  // namespace norvane::windows
