/*
 * Drives real record windows under an MDI frame with keys, scroll codes and private messages, then
 * checks the browse position, the page state and the answers they return. The fixture puts a
 * recording BrowseModeParts in place of the later parts, so layouts, thumb positions, outlines and
 * removals can be read back as plain values. Selections are made of records 10, 20 and so on,
 * which lets a test work out a position from a record number in its head. A usual test swaps the
 * selection or a flag first, sends the message that announces the change, and then reads the
 * window's fields. Levels, formats, format files and bitmaps are counted, so each test drops the
 * uses it made itself.
 */
#include "Client/Program/Source/windows/BrowseMode.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Client/Program/Source/formats/FontSet.h"
#include "Client/Program/Source/formats/FontSetDescription.h"
#include "Client/Program/Source/frame/FrameWindow.h"
#include "Client/Program/Source/seams/FormatObjects.h"
#include "Client/Program/Source/search/BMCB.h"
#include "Client/Program/Source/search/Levels.h"
#include "Client/Program/Source/search/Scan.h"
#include "Client/Program/Source/search/SearchSpec.h"
#include "Client/Program/Source/search/SelectionTestSupport.h"
#include "Client/Program/Source/services/text/UiTestSupport.h"
#include "Client/Program/Source/ui/KeyboardMap.h"
#include "Client/Program/Source/ui/UiLanguage.h"
#include "Client/Program/Source/windows/PrivateMessages.h"
#include "Client/Program/Source/windows/RecordWindowProc.h"
#include "Client/Program/Source/windows/RecordWindowServicesImpl.h"
#include "Client/Program/Source/windows/RecordWindowTestSupport.h"
#include "Platform/core/MessageLoop.h"
#include "Platform/core/Window.h"
#include "Platform/ui/Mdi.h"
#include "Platform/ui/MenuBar.h"
#include "Platform/ui/Menus.h"
#include "Platform/ui/UiTestSupport.h"
#include "Platform/ui/UiWindow.h"

namespace norvane::windows {
namespace {

using selection::HistoryEntry;
using selection::testing_support::MakeBitmap;

// What browse mode asked of the later parts.
class NotedParts : public BrowseModeParts {
 public:
  void layOutPanes(PerWindow*, int kind) override { layouts.push_back(kind); }
  void recomputeFaceMetrics(PerWindow*) override { ++metrics; }
  void setPageScrollPosition(PerWindow*, int position) override { thumb = position; }
  void loadFormatNamedAs(PerWindow*, Format* named) override { loadedAs.push_back(named); }
  // Calls the base version after noting the text, so that the message box still comes up and the
  // tests that install RecordingBoxes can check its wording.
  void tell(PerWindow* window, std::uint32_t text, std::uint32_t caption) override {
    told.push_back(text);
    BrowseModeParts::tell(window, text, caption);
  }
  int slotUnderCursor(PerWindow*) override { return slotUnder; }
  int fieldItemUnderCursor(PerWindow*, int) override { return fieldUnder; }
  void setPickOutline(PerWindow*, int slot, int field) override {
    outlines.emplace_back(slot, field);
  }
  // The bitmap belongs to the caller, so its members are copied out during the call. Only records
  // 0 to 199 are looked at, and a test that uses higher numbers would not see them here.
  void removeRecords(PerWindow*, BMCB* records) override {
    std::vector<std::uint32_t> numbers;
    for (std::uint32_t n = 0; n < 200; ++n) {
      if (BMCB::test(records, n) != 0) numbers.push_back(n);
    }
    removed.push_back(numbers);
  }
  std::vector<int> layouts;
  std::vector<Format*> loadedAs;
  std::vector<std::vector<std::uint32_t>> removed;
  int metrics = 0;
  // -1 lies outside the scroll range 0..1000, so it shows that no thumb position has been set yet.
  int thumb = -1;
  std::vector<std::uint32_t> told;
  // This and the field below start with the same answers as the base class gives: no slot and no
  // field under the cursor.
  int slotUnder = -1;
  int fieldUnder = 0x8000;
  std::vector<std::pair<int, int>> outlines;  // (slot, field)
};

// Record windows under an MDI frame, each showing records 10, 20, ...
class BrowseMode : public ::testing::Test {
 protected:
  // The thumb drag's starting position outlives a single window, so it is forgotten here to keep
  // one test from influencing the next.
  void SetUp() override {
    const ui_test::MdiTestFrame made = windows_test::MakeRecordWindowFrame();
    frame_ = made.frame;
    client_ = made.client;
    previous_ = InstallBrowseModeParts(&parts_);
    ResetBrowseStateForTests();
  }
  // The order matters. Each window lets go of its level before the fixture drops its own use of
  // the levels, and the recording parts stay installed until the frame is gone and its messages
  // are pumped, because the windows may still call them while they close.
  void TearDown() override {
    for (PerWindow* data : windows_) {
      selection::SetCurrentLevel(data, nullptr);
      data->release();
    }
    for (Level* level : levels_) Level::release(level);
    DestroyWindow(frame_);
    ui_test::Pump();
    InstallBrowseModeParts(previous_);
  }
  // A record window whose selection holds records 10, 20, ... (count).
  PerWindow* open(int records, int slotsPerPage = 1) {
    PerWindow* data = windows_test::OpenRecordWindowIn(client_);
    // The number of slots is the page size that the paging keys and the refill checks work with.
    EXPECT_TRUE(data->setSlotCount(slotsPerPage));
    show(data, records);
    windows_.push_back(data);
    return data;
  }
  // The selection becomes records 10, 20, ... (count), position unchanged.
  void show(PerWindow* data, int count) {
    // Position p holds record 10 * (p + 1), so a count of 3 gives records 10, 20 and 30 at
    // positions 0, 1 and 2. Leaving browsePosition and pageFirst alone lets a test change the
    // selection first and announce it with a message afterwards.
    std::vector<std::uint32_t> records;
    for (int i = 1; i <= count; ++i) records.push_back(static_cast<std::uint32_t>(10 * i));
    Level* level = Level::create();
    BMCB* bitmap = MakeBitmap(records);
    Level::setBitmap(level, bitmap);
    Scan::attach(level->records, nullptr, bitmap);
    BMCB::release(bitmap);
    // The fixture keeps its use of every level made here until TearDown, also of those that a
    // later call replaces in the window.
    levels_.push_back(level);
    selection::SetCurrentLevel(data, level);
  }
  LResult send(PerWindow* data, std::uint32_t message, WParam wParam, LParam lParam) {
    return SendMessage(data->window, message, wParam, lParam);
  }

  NotedParts parts_;
  RecordWindowServicesImpl services_;
  // Declared after services_, so it is destroyed first and the services are uninstalled while the
  // object still exists.
  ScopedNeighbour<RecordWindowServices> installed_{&services_};
  WindowHandle frame_ = 0;
  WindowHandle client_ = 0;
  BrowseModeParts* previous_ = nullptr;
  std::vector<PerWindow*> windows_;
  std::vector<Level*> levels_;
};

TEST_F(BrowseMode, KeysAndTheThumbMoveWithinTheSelectionAndThePage) {
  struct Row {
    const char* name;
    std::int32_t key, count;
    bool toEnd;
    std::int32_t from, to;
  };
  // Ten records, three to a page: the page of position 4 is 3..5.
  const Row rows[] = {
      {"Home: first of the page", kVkHome, 1, false, 4, 3},
      {"Ctrl+Home: first of the selection", kVkHome, 1, true, 4, 0},
      {"End: last of the page", kVkEnd, 1, false, 4, 5},
      {"Ctrl+End: last of the selection", kVkEnd, 1, true, 4, 9},
      {"End on the last page stops at the last record", kVkEnd, 1, false, 9, 9},
      {"Page Up: a page back", kVkPrior, 1, false, 4, 1},
      {"Page Up clamps at the first", kVkPrior, 1, false, 1, 0},
      {"Page Down twice", kVkNext, 2, false, 1, 7},
      {"Up", kVkUpKey, 1, false, 4, 3},
      {"Right by three", kVkRightKey, 3, false, 4, 7},
      {"Down clamps at the last", kVkDownKey, 5, false, 8, 9},
      {"thumb 0: the first", kMoveThumb, 0, false, 5, 0},
      {"thumb 1000: the last", kMoveThumb, 1000, false, 5, 9},
      {"thumb 500: the middle", kMoveThumb, 500, false, 0, 5},
  };
  // With three slots, pages start at 0, 3, 6 and 9, and the last one holds only position 9.
  PerWindow* data = open(10, 3);
  for (const Row& row : rows) {
    // Setting the position directly makes the rows independent of each other. For example, Page
    // Down twice from 1 adds 2 * 3 and gives 7, while Down by five from 8 would reach 13 and is
    // held at 9.
    data->browsePosition = row.from;
    // A browse key counts as handled even when the position stays where it was, as with End at
    // position 9.
    EXPECT_TRUE(data->windowObject().moveBrowsePosition(row.key, row.count, row.toEnd)) << row.name;
    EXPECT_EQ(data->browsePosition, row.to) << row.name;
  }
  EXPECT_FALSE(data->windowObject().moveBrowsePosition(0x41, 1, false)) << "not a browse key";

  // The page scroll bar follows: the last record puts the thumb at 1000.
  data->browsePosition = 0;
  // The low word of wParam is the scroll code and the high word is the thumb position, here the
  // far right end.
  EXPECT_EQ(send(data, kRecordPageScroll, kSbThumbPosition | (1000 << 16), 0), 1);
  EXPECT_EQ(data->browsePosition, 9);
  EXPECT_EQ(parts_.thumb, 1000);
  EXPECT_EQ(send(data, kRecordPageScroll, kSbLineLeft, 0), 1);
  EXPECT_EQ(data->browsePosition, 8);
  // The end of a scroll carries no movement of its own, so the answer is 0 and the position stays
  // at 8.
  EXPECT_EQ(send(data, kRecordPageScroll, kSbEndScroll, 0), 0);

  // An empty selection has no position to move to, so even a valid browse key is refused.
  PerWindow* empty = open(0);
  EXPECT_FALSE(empty->windowObject().moveBrowsePosition(kVkDownKey, 1, false));
}

TEST_F(BrowseMode, AKeyPressMovesTheWindowItGoesTo) {
  PerWindow* data = open(5);
  // Goes through the window procedure instead of calling moveBrowsePosition directly, which covers
  // the path from a key message to a move.
  send(data, kMsgKeyDown, kVkDownKey, 0);
  EXPECT_EQ(data->browsePosition, 1);
  send(data, kMsgKeyDown, kVkEnd, 0);  // one record per page: the page's last is itself
  EXPECT_EQ(data->browsePosition, 1);
}

TEST_F(BrowseMode, AddedAndRemovedRecordsKeepTheCurrentRecordAndThePage) {
  // One record per page at position 5 (record 60) with the page filled.
  PerWindow* one = open(10, 1);
  one->browsePosition = 5;
  one->pageFirst = 5;
  // The selection already has its new count when the message arrives, and lParam gives the
  // position of the added record. The checks look at positions only: 2 lies before 5, so both the
  // current position and the page's first go up to 6.
  show(one, 11);  // a record was added at position 2, before the page's first
  send(one, selection::kMsgRecordAddedAt, 0, 2);
  EXPECT_EQ(one->browsePosition, 6) << "the same record stays current";
  EXPECT_EQ(one->pageFirst, 6) << "shifted, not refilled";

  // Three to a page: an addition on the page refills it.
  PerWindow* three = open(10, 3);
  three->browsePosition = 4;
  // The page covers positions 3 to 5. An addition at 4 falls inside it, so the page is marked for
  // a refill with -1, and since 4 is also the current position, browsePosition does not move.
  three->pageFirst = 3;
  show(three, 11);
  send(three, selection::kMsgRecordAddedAt, 0, 4);
  EXPECT_EQ(three->browsePosition, 4);
  EXPECT_EQ(three->pageFirst, -1);
  // ... and one after the page changes nothing.
  three->pageFirst = 3;
  show(three, 12);
  send(three, selection::kMsgRecordAddedAt, 0, 9);
  EXPECT_EQ(three->pageFirst, 3);

  // Removing the current last record moves to the new last.
  PerWindow* last = open(10, 3);
  // Position 9 is alone on the fourth page. Once it is removed, nine records remain, the position
  // drops to 8, and the page that began at 9 no longer exists, so it has to be filled again.
  last->browsePosition = 9;
  last->pageFirst = 9;
  show(last, 9);
  send(last, selection::kMsgRecordRemovedAt, selection::kRecordChangeOne, 9);
  EXPECT_EQ(last->browsePosition, 8);
  EXPECT_EQ(last->pageFirst, -1);

  // A record removed before the current one moves the position back.
  one->pageFirst = 6;
  show(one, 10);
  send(one, selection::kMsgRecordRemovedAt, selection::kRecordChangeOne, 0);
  EXPECT_EQ(one->browsePosition, 5);
  EXPECT_EQ(one->pageFirst, 5);

  // Several removed at positions 0 and 1, given as a bitmap of positions.
  BMCB* removed = MakeBitmap({0, 1});
  show(one, 8);
  // wParam decides how lParam is read: a single position with kRecordChangeOne, a pointer to a
  // bitmap with kRecordChangeBitmap. Both removed positions lie before 5, so the position and the
  // page's first drop by two to 3. The sender keeps the bitmap and releases it afterwards.
  send(one, selection::kMsgRecordRemovedAt, selection::kRecordChangeBitmap,
       reinterpret_cast<LParam>(removed));
  EXPECT_EQ(one->browsePosition, 3);
  EXPECT_EQ(one->pageFirst, 3);
  BMCB::release(removed);

  // The last record of all gone: position 0 and a refill.
  show(one, 0);
  // An empty selection leaves the position at 0, not at a negative value, while -1 in pageFirst is
  // the mark for a refill.
  send(one, selection::kMsgRecordRemovedAt, selection::kRecordChangeOne, 0);
  EXPECT_EQ(one->browsePosition, 0);
  EXPECT_EQ(one->pageFirst, -1);
}

TEST_F(BrowseMode, StepBrowseVisitsOnlyTheStepRecords) {
  // Records 10..100; the step records 20, 50 and 80 stand at 1, 4 and 7.
  PerWindow* data = open(10, 5);
  PerWindow* linked = open(10, 5);
  // The windows must share ring 3 before step-browse mode starts, because the start itself is
  // passed along the ring.
  norvane::PerWindow::joinRings(linked->window, 3, data->window);
  BMCB* steps = MakeBitmap({20, 50, 80});
  // wParam is the step-browse kind and lParam the bitmap of record numbers. The window stands at
  // position 0, which is not a step record, so it moves on to record 20 at position 1.
  EXPECT_EQ(send(data, kRecordStepBrowse, 0, reinterpret_cast<LParam>(steps)), 1);
  EXPECT_EQ(data->browsePosition, 1) << "the nearest step record";
  EXPECT_EQ(data->stepBrowseKind, 0);
  EXPECT_EQ(linked->stepBrowseSet, steps) << "passed on along the Same ring";

  EXPECT_TRUE(data->windowObject().moveBrowsePosition(kVkNext, 1, false));
  EXPECT_EQ(data->browsePosition, 4) << "one step record, not a page";
  EXPECT_TRUE(data->windowObject().moveBrowsePosition(kVkEnd, 1, true));
  EXPECT_EQ(data->browsePosition, 7);
  // In step-browse mode a move that finds no further step record fails, whereas a plain move past
  // the end is held at the last record and succeeds.
  EXPECT_FALSE(data->windowObject().moveBrowsePosition(kVkNext, 1, false)) << "none after";
  EXPECT_FALSE(data->windowObject().moveBrowsePosition(kVkHome, 1, false)) << "Home needs Ctrl";
  // The count does not multiply the step: from 7 the move goes back one step record to 4, although
  // three was asked for.
  EXPECT_TRUE(data->windowObject().moveBrowsePosition(kVkPrior, 3, false));
  EXPECT_EQ(data->browsePosition, 4);
  // A thumb at 1000 points to position 9, which is not a step record, so the search goes back to
  // 7.
  EXPECT_TRUE(data->windowObject().moveBrowsePosition(kMoveThumb, 1000, false));
  EXPECT_EQ(data->browsePosition, 7) << "the nearest step record before the last";
  data->browsePosition = 1;
  EXPECT_EQ(send(data, kRecordPageScroll, kSbPageRight, 0), 1);
  EXPECT_EQ(data->browsePosition, 4);
  // Position 4 out of a last position of 9 is 444.4 thousandths, and the expected thumb is the
  // next whole number up.
  EXPECT_EQ(parts_.thumb, 445) << "the page scroll bar follows the step";
  EXPECT_EQ(linked->browsePosition, 4) << "and so does the Same window";

  // Switching the mode off answers 0 and takes both the set and the kind back to their idle
  // values. The test's own use of the bitmap is dropped only after that.
  EXPECT_EQ(send(data, kRecordStepBrowse, kStepBrowseOff, 0), 0);
  EXPECT_EQ(data->stepBrowseSet, nullptr);
  EXPECT_EQ(data->stepBrowseKind, -1);
  BMCB::release(steps);
}

TEST_F(BrowseMode, AClickOnTheStepBrowsePaneEndsStepBrowseModeAndOtherPanesPassOn) {
  PerWindow* data = open(10, 5);
  BMCB* steps = MakeBitmap({20, 50});
  send(data, kRecordStepBrowse, 0, reinterpret_cast<LParam>(steps));
  ASSERT_EQ(data->stepBrowseSet, steps);
  constexpr WParam kLeftDown = 0x0201;
  // The pane number stands above the low twelve bits of wParam and the mouse message within them,
  // so this value is 0x5201 and the click further down is 0x7201. Only pane 7 ends the mode.
  send(data, kRecordStatusClick, 5 * 0x1000 + kLeftDown, 0);
  EXPECT_EQ(data->stepBrowseSet, steps) << "the browse-position pane leaves it";
  send(data, kRecordStatusClick, 7 * 0x1000 + kLeftDown, 0);
  EXPECT_EQ(data->stepBrowseSet, nullptr);
  EXPECT_EQ(data->stepBrowseKind, -1);
  BMCB::release(steps);
}

TEST_F(BrowseMode, TheFramesQueriesFindTheDatabaseMenuAndItsWindowMenu) {
  PerWindow* data = open(3);
  MenuHandle bar = CreateMenu();
  MenuHandle file = CreatePopupMenu();
  MenuHandle window = CreatePopupMenu();
  AppendMenuW(file, 0, 101, u"&Open");
  AppendMenuW(window, 0, 151, u"&New Window");
  AppendMenuW(bar, kMfPopup, reinterpret_cast<uintptr_t>(file), u"&File");
  AppendMenuW(bar, kMfPopup, reinterpret_cast<uintptr_t>(window), u"&Window");
  // The bar the frame shows does not matter: the window names the frame's
  // database-window menu.
  const MenuHandle kept = TheFrame().menuDatabase;
  // The frame is shared by the whole program, so its menu is put back before the test's bar is
  // destroyed. Otherwise the frame would be left with a handle to a menu that is gone.
  TheFrame().menuDatabase = bar;
  EXPECT_EQ(send(data, kRecordFrameQuery, 0, 0), reinterpret_cast<LResult>(bar));
  EXPECT_EQ(send(data, kRecordFrameQuery, 3, 0), reinterpret_cast<LResult>(window));
  TheFrame().menuDatabase = kept;
  DestroyMenu(bar);
  EXPECT_EQ(send(data, kRecordFrameQuery, 4, 0), 1) << "no guidance text: the window's topic";
  EXPECT_EQ(send(data, kRecordFrameQuery, 5, 0), 1) << "browse mode";

  // The settings blocks: the program's own without a format (the built-in
  // keyboard map, the frame's toolbar and macro menu), else the format's.
  EXPECT_EQ(send(data, kRecordFrameQuery, 1, 0),
            reinterpret_cast<LResult>(FindKeyboardMapOfKind(kMapBuiltIn)));
  // Without a format these two queries answer with the frame's own blocks, which are null in this
  // test.
  EXPECT_EQ(send(data, kRecordFrameQuery, 2, 0), 0);
  EXPECT_EQ(send(data, kRecordFrameQuery, 6, 0), 0);
  class FormatWithSets : public Format {
   public:
    // Returns marker addresses that are compared and never read through. The two different values
    // show which kind of set each query asked for.
    ToolbarSet* toolbarSet(ToolbarSetKind kind) override {
      return reinterpret_cast<ToolbarSet*>(kind == ToolbarSetKind::kViewingToolbar ? 0x10 : 0x20);
    }
  };
  auto* format = new FormatWithSets();
  data->setFormat(format);
  // The window took its own use in setFormat, so the format lives on for the queries below until
  // setFormat(nullptr).
  format->release();
  EXPECT_EQ(send(data, kRecordFrameQuery, 2, 0), 0x10);
  EXPECT_EQ(send(data, kRecordFrameQuery, 6, 0), 0x20);
  data->setFormat(nullptr);
}

TEST_F(BrowseMode, AWindowEditingUnderASameLinkIsUnlinkedWithOneMessage) {
  PerWindow* mover = open(10);
  PerWindow* follower = open(10);
  PerWindow* editingA = open(10);
  PerWindow* editingB = open(10);
  for (PerWindow* other : {follower, editingA, editingB}) {
    norvane::PerWindow::joinRings(other->window, 3, mover->window);
  }
  // Two editing windows are needed to show that one move unlinks them both and still brings up a
  // single message.
  editingA->layoutFlags |= kLayoutEditMode;
  editingB->layoutFlags |= kLayoutEditMode;
  uitest::RecordingBoxes boxes;
  // The move reaches the ring: the follower goes to 3 as well, while the editing windows keep
  // position 0 and leave the ring.
  mover->moveTo(3);
  ASSERT_EQ(boxes.boxes().size(), 1u);
  EXPECT_EQ(boxes.boxes()[0].text,
            "One of the windows with a \"Same\" link to this window is editing a record and "
            "therefore is not allowed to browse.  It has been unlinked.");
  EXPECT_EQ(boxes.boxes()[0].caption, "Same Browse Position");
  EXPECT_EQ(follower->browsePosition, 3);
  EXPECT_EQ(editingA->browsePosition, 0);
  EXPECT_FALSE(norvane::PerWindow::sameRingKey(mover, 3, editingA));
  EXPECT_FALSE(norvane::PerWindow::sameRingKey(mover, 3, editingB));
  EXPECT_TRUE(norvane::PerWindow::sameRingKey(mover, 3, follower));
  // The ring now holds only the mover and the follower, so this move spreads without another
  // message.
  mover->moveTo(4);
  EXPECT_EQ(boxes.boxes().size(), 1u) << "nobody left to unlink";
  EXPECT_EQ(follower->browsePosition, 4);
}

TEST_F(BrowseMode, GoToRecordFindsRecordsOfTheSelectionOnly) {
  PerWindow* data = open(5);
  EXPECT_EQ(send(data, kRecordGoTo, kGoToRecordNumber, 30), 1);
  EXPECT_EQ(data->browsePosition, 2);
  // 35 lies between records 30 and 40 of the selection. It is refused and not rounded to a
  // neighbour, and the position stays as it was.
  EXPECT_EQ(send(data, kRecordGoTo, kGoToRecordNumber, 35), 0) << "not in the selection";
  EXPECT_EQ(data->browsePosition, 2);
  EXPECT_EQ(send(data, kRecordGoTo, kGoToPositionRecorded, -1), 1);
  EXPECT_EQ(data->browsePosition, 4) << "-1: the last record";
  // With 1 in wParam, lParam is a position. The valid ones are 0 to 4, and one beyond them is
  // refused, unlike a key move, which is held at the end.
  EXPECT_EQ(send(data, kRecordGoTo, 1, 9), 0) << "a position past the end";
  EXPECT_EQ(send(open(0), kRecordGoTo, kGoToRecordNumber, 10), 0) << "empty selection";
}

TEST_F(BrowseMode, APickOutlinesTheFieldOrRecordUnderTheCursorAndNothingElse) {
  FormatFile* file = new FormatFile();
  PerWindow* asked = open(3);
  asked->setFormatFile(file);
  struct Row {
    const char* name;
    std::int32_t kind;
    int slot;
    int field;
    std::int32_t status;
    std::vector<std::pair<int, int>> outlines;
  };
  const Row rows[] = {
      {"a field", 4, 1, 2, 0, {{-1, 0}, {1, 2}}},
      {"a record", 3, 1, 2, 0, {{-1, 0}, {1, 0}}},
      {"no slot", 4, -1, 2, 23, {{-1, 0}}},
      {"no field", 4, 1, 0x8000, 24, {{-1, 0}}},
  };
  // Each pick first takes the old outline away with slot -1 and draws a new one only if something
  // suitable is under the cursor, so a failed pick leaves no outline. Kind 3 outlines the whole
  // record, which is why it passes field 0 even though field 2 is under the cursor.
  for (const Row& row : rows) {
    parts_.slotUnder = row.slot;
    parts_.fieldUnder = row.field;
    parts_.outlines.clear();
    LinkQuery query{file, nullptr};
    send(asked, kRecordFetch, static_cast<WParam>(row.kind), reinterpret_cast<LParam>(&query));
    EXPECT_EQ(query.status, row.status) << row.name;
    EXPECT_EQ(parts_.outlines, row.outlines) << row.name;
  }
  // The window gives up its use before the test drops the last one.
  asked->setFormatFile(nullptr);
  file->release();
}

// Makes a history entry that counts as reading another window: a relational first condition, the
// other window's handle and the option to recalculate. The caller hands it to a level and does not
// delete it.
HistoryEntry* ReadingEntry(WindowHandle other) {
  auto* entry = new HistoryEntry();
  entry->spec.conditions[0].flags = kConditionRelational;
  entry->spec.otherWindow = other;
  entry->spec.options = kRelationRecalculate;
  return entry;
}

TEST_F(BrowseMode, LinkQueriesAnswerByTheirChecks) {
  FormatFile* file = new FormatFile();
  FormatFile* otherFile = new FormatFile();
  PerWindow* asked = open(3);
  PerWindow* asking = open(3);
  PerWindow* reading = open(3);  // its selection reads the asking window
  asked->setFormatFile(file);
  asking->setFormatFile(file);
  reading->setFormatFile(file);
  // Since reading already depends on asking, letting asking take its selection from reading would
  // close a circle. The queries of kinds 2 and 8 answer that with status 79.
  Level::addHistory(reading->currentLevel, ReadingEntry(asking->window));

  struct Row {
    const char* name;
    PerWindow* target;
    std::int32_t kind;
    const void* fileAsked;
    const void* askingObject;
    std::int32_t status;
  };
  const Row rows[] = {
      {"selection of another format file", asked, 2, otherFile, asking, 21},
      {"selection of itself", asked, 2, file, asked, 27},
      {"selection that reads the asker", reading, 2, file, asking, 79},
      {"selection", asked, 2, file, asking, 0},
      {"merge of itself", asked, 8, file, asked, 27},
      {"merge that reads the asker", reading, 8, file, asking, 79},
      {"format of another format file", asked, 1, otherFile, nullptr, 21},
      {"record under the cursor: none", asked, 3, file, nullptr, 23},
      {"record under the cursor, other file", asked, 3, otherFile, nullptr, 24},
      {"field of the window itself", asked, 11, asked, nullptr, 27},
      {"record of a window outside the ring", asked, 9, file, asking, 25},
      {"appearance", asked, 6, otherFile, nullptr, 0},
  };
  for (const Row& row : rows) {
    // The outs start with values that no answer here uses, so a stale field would show up: a
    // refused query must bring both values back to 0. No slot is under the cursor, yet kind 3 with
    // another format file answers 24 and not 23, so the file counts before the slot.
    LinkQuery query{row.fileAsked, row.askingObject, -5, 7, 7};
    send(row.target, kRecordFetch, static_cast<WParam>(row.kind), reinterpret_cast<LParam>(&query));
    EXPECT_EQ(query.status, row.status) << row.name;
    if (row.status != 0) {
      EXPECT_EQ(query.value1, 0) << row.name;
      EXPECT_EQ(query.value2, 0) << row.name;
    }
  }
  LinkQuery query{file, asking};
  // The same query also arrives under the registered message name. On success a selection query
  // returns the window handle in value1 and the current level in value2.
  SendMessage(asked->window, RegisterWindowMessage(kFetchMessageName), 2,
              reinterpret_cast<LParam>(&query));
  EXPECT_EQ(query.status, 0);
  EXPECT_EQ(query.value1, static_cast<std::intptr_t>(asked->window));
  EXPECT_EQ(query.value2, reinterpret_cast<std::intptr_t>(asked->currentLevel));

  for (PerWindow* data : {asked, asking, reading}) data->setFormatFile(nullptr);
  file->release();
  otherFile->release();
}

TEST_F(BrowseMode, ChangingTheFormatInModeTwoKeepsTheOldOne) {
  Format* first = new Format();
  Format* second = new Format();
  PerWindow* data = open(3);
  // wParam carries the format and lParam the mode. Mode 0 drops the outgoing format, and mode 2,
  // used below, keeps it in previousFormat.
  send(data, kRecordChangeFormat, reinterpret_cast<WParam>(first), 0);
  EXPECT_EQ(data->format, first);
  EXPECT_EQ(data->previousFormat, nullptr) << "mode 0 keeps nothing";
  send(data, kRecordChangeFormat, reinterpret_cast<WParam>(second), 2);
  EXPECT_EQ(data->format, second);
  EXPECT_EQ(data->previousFormat, first);
  EXPECT_EQ(parts_.layouts, (std::vector<int>{kLayoutComplete, kLayoutComplete}));
  EXPECT_EQ(parts_.metrics, 2);
  data->setFormat(nullptr);
  // previousFormat still holds its use until the window goes.
  EXPECT_EQ(first->release(), 0);
  second->release();
}

TEST_F(BrowseMode, ANewSelectionStartsAtItsFirstRecordUnlessTheWindowIsEditing) {
  PerWindow* data = open(5, 2);
  data->browsePosition = 3;
  data->pageFirst = 2;
  Level* chosen = Level::create();
  BMCB* bitmap = MakeBitmap({7, 8, 9});
  Level::setBitmap(chosen, bitmap);
  Scan::attach(chosen->records, nullptr, bitmap);
  BMCB::release(bitmap);
  // Record 9 stands at position 2 of the new selection, so the position expected below comes from
  // this field and not from the old position 3.
  chosen->rememberedRecord = 9;

  // While the window is editing, the new level is turned away with a message, and the window stays
  // on its own selection.
  data->layoutFlags |= kLayoutEditMode;
  uitest::RecordingBoxes boxes;
  send(data, kRecordLevelChanged, 0, reinterpret_cast<LParam>(chosen));
  ASSERT_EQ(boxes.boxes().size(), 1u);
  EXPECT_EQ(boxes.boxes()[0].caption, "Same Selection");
  EXPECT_NE(data->currentLevel, chosen);

  data->layoutFlags &= ~kLayoutEditMode;
  send(data, kRecordLevelChanged, 0, reinterpret_cast<LParam>(chosen));
  EXPECT_EQ(data->currentLevel, chosen);
  EXPECT_EQ(data->browsePosition, 2) << "then the level's record to show, 9";
  EXPECT_NE(data->updateFlags & kUpdateSelectionChanged, 0u);
  EXPECT_EQ(send(data, kRecordSelectionBitmap, 0, 0), reinterpret_cast<LResult>(chosen->bitmap));
  // This level was not made by show, so TearDown does not know of it and the test must drop its
  // use here.
  Level::release(chosen);  // the window keeps its own use
}

TEST_F(BrowseMode, TheBasesetAndARestrictionReachTheLevelsBelowTheCurrentOne) {
  PerWindow* data = open(3);  // level 0: records 10, 20, 30
  Level* base = data->currentLevel;
  Level* top = Level::create();
  BMCB* topRecords = MakeBitmap({10, 20});
  Level::setBitmap(top, topRecords);
  Scan::attach(top->records, nullptr, topRecords);
  BMCB::release(topRecords);
  top->number = 1;
  // Level 0 can now be reached only through the parent of the current level, which is what both
  // calls below have to follow.
  Level::setParent(top, base);
  selection::SetCurrentLevel(data, top);

  BMCB* keep = MakeBitmap({20});
  data->restrictToRecords(keep);
  // One removal is asked for per level, from the current one downwards. Keeping only 20 takes 10
  // out of the top level and 10 and 30 out of the base. The recording parts remove nothing, so the
  // top level still has its two records at the end.
  EXPECT_EQ(parts_.removed, (std::vector<std::vector<std::uint32_t>>{{10}, {10, 30}}));
  BMCB::release(keep);

  BMCB* baseset = MakeBitmap({5, 6, 7, 8});
  data->setBaseset(baseset);
  // The level holds the very bitmap it was given, so comparing pointers is enough, and its scan
  // must then count the four new records.
  EXPECT_EQ(base->bitmap, baseset);
  EXPECT_EQ(Scan::count(base->records), 4u);
  EXPECT_EQ(Scan::count(top->records), 2u) << "the current level keeps its records";
  BMCB::release(baseset);
  Level::release(top);
}

// A window opened with one record a page fills its page before the
// database's records are known; the baseset's arrival fills it again.
TEST_F(BrowseMode, TheBasesetRefillsAPageFilledBeforeIt) {
  PerWindow* data = open(0);
  // Filling a page from an empty selection leaves the null record in the slot. That result would
  // stand if the baseset did not mark the page as out of date.
  PerWindow::fillPage(data);
  ASSERT_EQ(data->slot(0)->wantedRecord, RECHDR::kNullRecord);
  BMCB* baseset = MakeBitmap({5, 6});
  data->setBaseset(baseset);
  BMCB::release(baseset);
  PerWindow::fillPage(data);
  EXPECT_EQ(data->slot(0)->wantedRecord, 5);
}

TEST_F(BrowseMode, AReplacedFormatReachesTheWindowsThatUseIt) {
  Format* used = new Format();
  Format* kept = new Format();
  Format* replacement = new Format();
  PerWindow* data = open(3);
  send(data, kRecordChangeFormat, reinterpret_cast<WParam>(kept), 0);
  send(data, kRecordChangeFormat, reinterpret_cast<WParam>(used), 2);
  ASSERT_EQ(data->previousFormat, kept);

  // The three values are the old format, the new one and the serial number of the window
  // concerned. A serial of another window leaves this one alone, and 0 in the later cases reaches
  // it too.
  FormatReplacement otherWindow{used, replacement, data->serialNumber + 1};
  send(data, kRecordFormatReplaced, 0, reinterpret_cast<LParam>(&otherWindow));
  EXPECT_EQ(data->format, used) << "another window's serial";
  // When only the kept format is replaced, it is forgotten and the replacement does not take its
  // place. The format in use stays.
  FormatReplacement previous{kept, replacement, 0};
  send(data, kRecordFormatReplaced, 0, reinterpret_cast<LParam>(&previous));
  EXPECT_EQ(data->previousFormat, nullptr);
  EXPECT_EQ(data->format, used);
  FormatReplacement inUse{used, replacement, data->serialNumber};
  send(data, kRecordFormatReplaced, 0, reinterpret_cast<LParam>(&inUse));
  EXPECT_EQ(data->format, replacement);
  EXPECT_EQ(data->previousFormat, nullptr) << "mode 0 keeps no previous format";
  // A null old format means that there is nothing to match, so the window switches to the new one
  // and keeps the outgoing format.
  FormatReplacement fresh{nullptr, used, 0};
  send(data, kRecordFormatReplaced, 0, reinterpret_cast<LParam>(&fresh));
  EXPECT_EQ(data->format, used);
  EXPECT_EQ(data->previousFormat, replacement) << "a switch in mode 2";
  data->setFormat(nullptr);
  for (Format* format : {used, kept, replacement}) format->release();
}

TEST_F(BrowseMode, AReplacedFormatFileReachesTheWindowsOnTheOldOne) {
  auto* oldFile = new FormatFile();
  auto* newFile = new FormatFile();
  auto* otherFile = new FormatFile();
  Format* used = new Format();
  Format* kept = new Format();
  PerWindow* data = open(3);
  data->setFormatFile(oldFile);
  send(data, kRecordChangeFormat, reinterpret_cast<WParam>(kept), 0);
  send(data, kRecordChangeFormat, reinterpret_cast<WParam>(used), 2);

  // The values are the old file, the new file and the format that was named. The window compares
  // the first with its own file before it does anything else.
  FormatFileReplacement elsewhere{otherFile, newFile, used};
  send(data, kRecordFormatFileReplaced, 0, reinterpret_cast<LParam>(&elsewhere));
  EXPECT_EQ(data->formatFile, oldFile) << "another format file's windows only";
  FormatFileReplacement same{oldFile, newFile, used};
  send(data, kRecordFormatFileReplaced, 0, reinterpret_cast<LParam>(&same));
  EXPECT_EQ(data->formatFile, newFile);
  EXPECT_EQ(data->previousFormat, nullptr) << "the old file's format is not switched back to";
  EXPECT_TRUE(parts_.loadedAs.empty()) << "the format in use is the one named";
  // The format named here is not the one in use, so it has to be loaded from the new file. The
  // recording parts only note the request.
  FormatFileReplacement another{newFile, oldFile, kept};
  send(data, kRecordFormatFileReplaced, 0, reinterpret_cast<LParam>(&another));
  EXPECT_EQ(parts_.loadedAs, (std::vector<Format*>{kept})) << "another format is loaded by name";

  data->setFormat(nullptr);
  data->setFormatFile(nullptr);
  for (Format* format : {used, kept}) format->release();
  for (FormatFile* file : {oldFile, newFile, otherFile}) file->release();
}

TEST_F(BrowseMode, TheAppearanceInUseChangesNothing) {
  PerWindow* data = open(3);
  FontSet* a = CreateFontSet(0, DefaultFontSetDescription(), false);
  // Both sets come from the same description, so the window can tell them apart only by identity.
  FontSet* b = CreateFontSet(0, DefaultFontSetDescription(), false);
  send(data, kRecordSetFontSet, 0, reinterpret_cast<LParam>(a));
  EXPECT_EQ(data->fontSet(), a);
  EXPECT_NE(data->updateFlags & kUpdateFromOtherWindow, 0u);
  EXPECT_EQ(parts_.metrics, 1);
  // A set already in use and a null set return early: there is no new layout, and the update flag
  // keeps its state although wParam differs.
  send(data, kRecordSetFontSet, 1, reinterpret_cast<LParam>(a));
  send(data, kRecordSetFontSet, 1, 0);
  EXPECT_EQ(parts_.metrics, 1) << "the set in use, or none: nothing";
  EXPECT_NE(data->updateFlags & kUpdateFromOtherWindow, 0u);
  // wParam also tells where the appearance comes from: 0 set the update bit above, and 2 clears it
  // again.
  send(data, kRecordSetFontSet, 2, reinterpret_cast<LParam>(b));
  EXPECT_EQ(data->fontSet(), b);
  EXPECT_EQ(data->updateFlags & kUpdateFromOtherWindow, 0u);
  EXPECT_EQ(parts_.layouts.size(), 2u);
  // The window holds its own use of the set it shows.
  FontSet::release(a);
  FontSet::release(b);
  EXPECT_EQ(data->fontSet(), b);
  EXPECT_GT(b->refCount, 0);
}

// What a workspace keeps of a window's look: the font set it was given for
// itself, and its split or extra text alone, which come back only while its
// format shows the extra-text field.
TEST_F(BrowseMode, TheWindowsOwnFontSetAndItsPanesAreWhatAWorkspaceKeeps) {
  PerWindow* data = open(3);
  FontSet* format = CreateFontSet(0, DefaultFontSetDescription(), false);
  send(data, kRecordSetFontSet, 1, reinterpret_cast<LParam>(format));
  EXPECT_EQ(data->ownFontSet(), nullptr) << "a format's set is not the window's own";
  FontSet* own = CreateFontSet(0, DefaultFontSetDescription(), false);
  // Makes the set both the one shown and the window's own. The set that came with message value 1
  // above was shown but did not count as its own.
  data->takeOwnFontSet(own);
  EXPECT_EQ(data->fontSet(), own);
  EXPECT_EQ(data->ownFontSet(), own);
  FontSet::release(own);
  FontSet::release(format);

  const struct {
    std::int32_t splitY;
    bool extraTextOnly;
    std::int16_t first, second;
  } saved[] = {{0, false, 0, 0},
               {-1, false, -1, 0},
               {57, false, 57, 0},
               {0, true, 0, 1},
               {70000, false, 32767, 0}};
  for (const auto& row : saved) {
    SCOPED_TRACE(row.splitY);
    data->splitY = row.splitY;
    data->extraTextOnly = row.extraTextOnly;
    // Both start at 9, which no row expects, so a value that was not written would be noticed. The
    // split is saved in 16 bits, and 70000 is therefore held at 32767.
    std::int16_t first = 9, second = 9;
    data->paneMeasurements(&first, &second);
    EXPECT_EQ(first, row.first);
    EXPECT_EQ(second, row.second);
  }

  const struct {
    std::uint16_t idFieldShown;
    std::int16_t first, second;
    std::int32_t splitY;
    bool extraTextOnly, laidOut;
  } restored[] = {{1, 57, 0, 57, false, true},
                  {1, 0, 1, 0, true, true},
                  {1, -5, 0, -1, false, true},
                  {0, 57, 1, 0, false, false}};
  // The extra-text field decides whether a saved look is applied. With it shown, any negative
  // split such as -5 becomes -1, and a second value of 1 selects the extra text alone. Without it,
  // nothing is applied or laid out.
  for (const auto& row : restored) {
    SCOPED_TRACE(row.first);
    data->idFieldShown = row.idFieldShown;
    data->splitY = 0;
    data->extraTextOnly = false;
    parts_.layouts.clear();
    data->restorePaneMeasurements(row.first, row.second);
    EXPECT_EQ(data->splitY, row.splitY);
    EXPECT_EQ(data->extraTextOnly, row.extraTextOnly);
    // The saved numbers are kept exactly as given, even when they were adjusted or not applied, so
    // -5 is still -5 here.
    EXPECT_EQ(data->workspaceX, row.first);
    EXPECT_EQ(data->workspaceY, row.second);
    EXPECT_EQ(!parts_.layouts.empty(), row.laidOut);
  }
}

}  // namespace
}  // namespace norvane::windows
