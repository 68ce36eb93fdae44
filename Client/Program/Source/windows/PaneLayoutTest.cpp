/*
 * Checks the layout, scrolling and message pane functions in two ways: pure arithmetic through
 * tables of numbers, and effects on windows through the RecordWindowPanes fixture. A fixture test
 * typically sets the face size, and the split where it matters, in the window's data, calls
 * LayoutPanes or a scrolling function, and reads back rectangles, scroll ranges, extra bytes and
 * flags. Many face sizes are given relative to the fixture's client area, so the expected results
 * do not hang on one window size. The text loaders are replaced by ones that serve a small table,
 * which lets message texts be compared exactly.
 */
#include "Client/Program/Source/windows/PaneLayout.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>

#include "Client/Program/Source/search/BMCB.h"
#include "Client/Program/Source/search/Levels.h"
#include "Client/Program/Source/search/Scan.h"
#include "Client/Program/Source/search/SelectionTestSupport.h"
#include "Client/Program/Source/services/text/UiStringLoaders.h"
#include "Client/Program/Source/windows/MessagePane.h"
#include "Client/Program/Source/windows/PageGeometry.h"
#include "Client/Program/Source/windows/PaneScrolling.h"
#include "Client/Program/Source/windows/RecordPanes.h"
#include "Client/Program/Source/windows/RecordWindowProc.h"
#include "Client/Program/Source/windows/RecordWindowTestSupport.h"
#include "Platform/core/Window.h"
#include "Platform/ui/Mdi.h"
#include "Platform/ui/RichText.h"
#include "Platform/ui/SystemMetrics.h"
#include "Platform/ui/UiTestSupport.h"
#include "Platform/ui/UiWindow.h"
#include "Platform/ui/WindowScrollBars.h"

namespace norvane::windows {
namespace {

// ---- page geometry

struct SlotAtRow {
  const char* name;
  PageGeometry page;
  std::int32_t pageStart;
  std::int32_t recordCount;
  // Goes in as the pane's y; PageSlotAt overwrites it with the place in the slot, which is checked
  // against yInSlot even when the slot is -1.
  int y;
  int slot;
  int yInSlot;
};

TEST(PageGeometry, ThePointFindsItsSlotAndItsPlaceInIt) {
  const PageGeometry three{3, 10, 20, 0, 1, 200, 100};  // P = 101
  const PageGeometry single{1, 10, 0, 0, 0, 200, 100};
  // With a heading of 20 and a pitch of 101, y 230 lies 210 below the heading: slot 2, at 210 -
  // 202 = 8. With pageStart 9 of 10 records just slot 0 is filled, so slots 1 and 2 report -1
  // while y is still converted.
  const SlotAtRow rows[] = {
      {"third slot of a full page", three, 0, 10, 230, 2, 8},
      {"heading area counts as the first slot", three, 0, 10, 5, 0, -15},
      {"last page with one record: slot 1 is empty", three, 9, 10, 130, -1, 9},
      {"last page with one record: slot 2 is empty", three, 9, 10, 230, -1, 8},
      {"last page with one record: slot 0 holds it", three, 9, 10, 30, 0, 10},
      {"below the page", three, 0, 10, 400, -1, 400 - 20 - 303},
      {"single slot keeps the point as it is", single, 4, 10, 230, 0, 230},
  };
  for (const SlotAtRow& row : rows) {
    SCOPED_TRACE(row.name);
    int y = row.y;
    EXPECT_EQ(PageSlotAt(row.page, row.pageStart, row.recordCount, &y), row.slot);
    EXPECT_EQ(y, row.yInSlot);
  }
}

TEST(PageGeometry, SlotRectanglesFollowThePitchAndASingleSlotIsTheWholeFace) {
  const PageGeometry three{3, 10, 20, 0, 1, 200, 100};
  // Slot 1 starts one pitch below slot 0, at 122, and is 101 high: the face of 100 and its
  // separating pixel.
  EXPECT_EQ(PageSlotRect(three, 1), (Rect{1, 20 + 1 + 101, 201, 20 + 1 + 101 + 101}));
  const PageGeometry single{1, 10, 0, 0, 0, 200, 100};
  EXPECT_EQ(PageSlotRect(single, 1), PageSlotRect(single, 0));
  EXPECT_EQ(PageSlotRect(single, 0), (Rect{0, 0, 200, 100}));
}

// ---- records per page and the split

TEST(PaneLayout, RecordsPerPageGivesOneUnlessThreeFacesFit) {
  struct Row {
    const char* name;
    int room, faceHeight;
    bool list, split;
    int expected;
  } rows[] = {
      {"two faces fit", 250, 100, false, false, 1},
      {"three faces fit", 303, 100, false, false, 3},
      {"three less a pixel", 302, 100, false, false, 1},
      {"five faces fit", 505, 100, false, false, 5},
      {"list format", 505, 100, true, false, 1},
      {"split window", 505, 100, false, true, 1},
      {"face height unknown", 505, 0, false, false, 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(RecordsPerPage(row.room, row.faceHeight, 0, row.list, row.split), row.expected);
  }
}

TEST(PaneLayout, ASplitThatCannotHoldTheFaceGivesWayToTheBackPane) {
  EXPECT_EQ(FitSplit(200, 150, 400, 16, 0), 200);
  EXPECT_EQ(FitSplit(100, 300, 400, 16, 0), 0);
  // Never below the client height less a line.
  EXPECT_EQ(FitSplit(390, 100, 400, 16, 0), 384);
  const int shift = GetSystemMetrics(kSmCyHScroll) - GetSystemMetrics(kSmCyBorder);
  if (shift > 0) {
    EXPECT_EQ(FitSplit(100, 100 + shift, 400, 16, 0), 100 + shift);
  }
}

// ---- windows

std::map<std::uint32_t, std::u16string>& TestStrings() {
  // Shared by the loader below and by a test that looks up its expected text. The braces in 4404
  // mark the part shown in bold and do not appear in the message pane.
  static std::map<std::uint32_t, std::u16string> strings = {
      {4401, u"\r\nYou can now add records to the database."},
      {4402, u"\r\nThere are no records in the current selection."},
      {4404, u"\r\n{Disconnected from the server}\r\n\r\n"},
      {4405, u"\r\n\r\nPlease close this window."},
  };
  return strings;
}

int TestStringW(std::uint32_t id, char16_t* buffer, int size) {
  const auto found = TestStrings().find(id);
  const std::u16string text = found != TestStrings().end() ? found->second : u"";
  // One place is kept for the terminating zero, which the returned length leaves out: a size of 5
  // takes up to 4 characters.
  const int n = std::min<int>(static_cast<int>(text.size()), size - 1);
  std::copy_n(text.data(), n, buffer);
  buffer[n] = 0;
  return n;
}

int TestString(std::uint32_t, char* buffer, int size) {
  if (size > 0) buffer[0] = 0;
  return 0;
}

// Gives each test its own record window and installs the text loaders; TearDown removes the
// loaders before it destroys the window.
class RecordWindowPanes : public ::testing::Test, protected windows_test::TestRecordWindow {
 protected:
  void SetUp() override {
    ASSERT_TRUE(makeRecordWindow());
    InstallUiStringLoaders(&TestString, &TestStringW);
  }
  void TearDown() override {
    InstallUiStringLoaders(nullptr, nullptr);
    destroyRecordWindow();
  }
};

// With H the client height, a face of H/2 - 1 has a pitch of H/2, so two fit and the count falls
// back to 1; H/3 - 1 gives three. A width of half the client keeps a horizontal bar from taking
// height.
TEST_F(RecordWindowPanes, TwoFacesInTheClientGiveOneSlotAndThreeGiveThree) {
  data->faceWidth = client.width() / 2;
  data->faceHeight = client.height() / 2 - 1;
  LayoutPanes(data, kLayoutComplete);
  EXPECT_EQ(data->slotCount(), 1);
  data->faceHeight = client.height() / 3 - 1;
  LayoutPanes(data, kLayoutComplete);
  EXPECT_EQ(data->slotCount(), 3);
  EXPECT_EQ(data->pageFirst, -1);
  // Several records per page bring the page scroll bar.
  const WindowHandle bar = GetDlgItem(window, kPageScrollBarId);
  ASSERT_NE(bar, 0u);
  // Position 2000 is cut to the end of the range, which shows that the bar got its range when it
  // was created. The 0 is the position before.
  EXPECT_EQ(SendMessage(bar, kSbmSetPos, 2000, 0), 0);
  EXPECT_EQ(SendMessage(bar, kSbmGetPos, 0, 0), kPageScrollRange);
  data->faceHeight = client.height() / 2 - 1;
  LayoutPanes(data, kLayoutComplete);
  EXPECT_EQ(data->slotCount(), 1);
  EXPECT_EQ(GetDlgItem(window, kPageScrollBarId), 0u);
}

// No candidate near 50 holds a face almost as high as the client, so FitSplit returns 0;
// LayoutPanes turns that into extraTextOnly, and PlacePanes then hides the front pane.
TEST_F(RecordWindowPanes, ASplitTooSmallForTheFaceLeavesTheBackPaneAlone) {
  data->faceWidth = 100;
  data->faceHeight = client.height() - 10;
  data->splitY = 50;
  LayoutPanes(data, kLayoutComplete);
  EXPECT_EQ(data->splitY, 0);
  EXPECT_TRUE(data->extraTextOnly);
  EXPECT_FALSE(IsWindowVisible(data->hFront));
  Rect back;
  GetClientRect(data->hBack, &back);
  EXPECT_GE(back.height(), client.height());
}

// The maximum is the face height less the client height, exact here because a width of 100 needs
// no horizontal bar. At this first layout frontReady is not yet set, so the window is not enlarged
// to hold the face.
TEST_F(RecordWindowPanes, AFaceTallerThanThePaneGetsAVerticalRangeOfTheDifference) {
  data->faceWidth = 100;
  data->faceHeight = client.height() + 70;
  LayoutPanes(data, kLayoutComplete);
  int minimum = -5, maximum = -5;
  ASSERT_TRUE(GetScrollRange(data->hFront, kSbVert, &minimum, &maximum));
  EXPECT_EQ(maximum, 70);
  EXPECT_EQ(data->vMax, 70);
  EXPECT_EQ(data->hMax, 0);
}

TEST_F(RecordWindowPanes, AListFaceThatGrowsEnablesTheBarAndOneThatShrinksDisablesIt) {
  const WindowHandle pane = data->hFront;
  MoveWindow(pane, 0, 0, 300, 200, false);
  SetScrollRange(pane, kSbHorz, 0, 0, false);  // no horizontal bar
  Rect paneClient;
  GetClientRect(pane, &paneClient);
  FollowFaceHeight(data, pane, paneClient.height() + 150);
  int minimum = 0, maximum = 0;
  GetScrollRange(pane, kSbVert, &minimum, &maximum);
  EXPECT_EQ(maximum, 150);
  EXPECT_TRUE(IsScrollBarEnabled(pane, kSbVert));
  EXPECT_NE(GetWindowLongPtr(pane, kGwlStyle) & kWsVScroll, 0);
  // Scrolled to the bottom, then the face shrinks below the pane.
  SetWindowLong(pane, 4, 150);
  // The maximum of -20 is raised to 0 and differs from 150, so the bar is disabled; the origin of
  // 150 then lies beyond it and is brought back to 0.
  FollowFaceHeight(data, pane, paneClient.height() - 20);
  EXPECT_FALSE(IsScrollBarEnabled(pane, kSbVert));
  EXPECT_EQ(GetWindowLong(pane, 4), 0);
  GetScrollRange(pane, kSbVert, &minimum, &maximum);
  EXPECT_EQ(maximum, 0);
}

TEST_F(RecordWindowPanes, AWindowTooSmallForItsFaceGrowsAroundItsCentreIfTheFaceFitsTheClient) {
  data->faceWidth = 100;
  data->faceHeight = 100;
  // Sets frontReady, without which FitWindowToFace returns at once.
  LayoutPanes(data, kLayoutComplete);  // laid out once
  MoveWindow(window, 100, 100, 600, 500, true);
  Rect before;
  GetChildRect(window, &before);
  data->faceWidth = client.width() + 100;
  data->faceHeight = client.height() + 40;
  LayoutPanes(data, kLayoutComplete);
  Rect now;
  GetClientRect(window, &now);
  EXPECT_EQ(now.width(), client.width() + 100);
  EXPECT_EQ(now.height(), client.height() + 40);
  Rect placed;
  GetChildRect(window, &placed);
  // Halving odd sizes drops half a pixel, so the centres may differ by 1.
  EXPECT_NEAR(placed.left + placed.width() / 2, before.left + before.width() / 2, 1);
  EXPECT_NEAR(placed.top + placed.height() / 2, before.top + before.height() / 2, 1);
  // A face the MDI client cannot hold, and a layout after a plain resize,
  // leave the window where it is.
  data->faceWidth = 5000;
  LayoutPanes(data, kLayoutComplete);
  // This width would make a complete layout enlarge the window, but kLayoutResized does not call
  // FitWindowToFace.
  data->faceWidth = now.width() + 50;
  LayoutPanes(data, kLayoutResized);
  Rect still;
  GetChildRect(window, &still);
  EXPECT_EQ(still, placed);
}

TEST_F(RecordWindowPanes, PaneScrollingClampsToTheRangeAndKeepsThePositionInTheExtraBytes) {
  data->faceWidth = 100;
  data->faceHeight = client.height() + 40;
  LayoutPanes(data, kLayoutComplete);
  // A page is longer than the 40 pixels of range, so the pane stops at 40; the line step after it
  // finds no room and returns false.
  EXPECT_TRUE(ScrollPaneV(data->hFront, kSbPageRight, 0, data, 1));
  EXPECT_EQ(GetWindowLong(data->hFront, 4), 40);
  EXPECT_FALSE(ScrollPaneV(data->hFront, kSbLineRight, 0, data, 1));
  EXPECT_TRUE(ScrollPaneV(data->hFront, kScrollToPosition, 12, data, 1));
  EXPECT_EQ(GetScrollPos(data->hFront, kSbVert), 12);
  EXPECT_FALSE(ScrollPaneV(data->hFront, kSbEndScroll, 0, data, 1));
  // No horizontal bar: the range is 0 to 0.
  EXPECT_FALSE(ScrollPaneH(data->hFront, kSbLineRight, 0, data, 3));
  // The pane's own scroll messages take the same road.
  SendMessage(data->hFront, kMsgVScroll, MakeWParam(kSbThumbPosition, 30), 0);
  EXPECT_EQ(GetWindowLong(data->hFront, 4), 30);
}

TEST_F(RecordWindowPanes, AScreenPointFindsItsSlotThroughTheFrontPane) {
  show({1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
  data->viewFlags &= ~kViewNotInitialised;
  ASSERT_TRUE(data->setSlotCount(3));
  data->faceWidth = 200;
  data->faceHeight = 100;
  data->pageHeight = 20;  // heading top T with no heading lines
  MoveWindow(data->hFront, 0, 0, 400, 400, false);
  ShowWindow(data->hFront, kSwShowNa);
  Point screen{10, 230};
  MapWindowPoints(data->hFront, 0, &screen, 1);
  Point point = screen;
  bool inside = false;
  EXPECT_EQ(RecordWindowHitTest(window, &point, &inside), 2);
  EXPECT_TRUE(inside);
  // 230 less the heading of 20 and two pitches of 101 is 8. ScreenToSlotPoint below gives 7, as it
  // counts from the top of the slot's rectangle, which lies one pixel lower.
  EXPECT_EQ(point.y, 8);
  // Scrolled down by 101 the same point lies in no slot of the page.
  SetWindowLong(data->hFront, 4, 101);
  // Scrolling adds 101 to y: 331 less 20 is 311, past the three pitches that end at 303.
  point = screen;
  EXPECT_EQ(PerWindow::slotAtPoint(data, &point, &inside), -1);
  SetWindowLong(data->hFront, 4, 0);
  // Into slot 2 and back again.
  point = screen;
  ASSERT_TRUE(ScreenToSlotPoint(window, 2, false, &point));
  EXPECT_EQ(point.y, 230 - (20 + 1 + 2 * 101));
  ASSERT_TRUE(SlotToWindowPoint(window, 2, false, &point));
  EXPECT_EQ(point.x, screen.x);
  EXPECT_EQ(point.y, screen.y);
  Rect rect;
  EXPECT_EQ(RecordWindowGetSlotRect(frame, 0, false, &rect), 0u);
  EXPECT_EQ(rect, Rect{});
}

TEST_F(RecordWindowPanes, AreaMarginsMustLeaveRoomAndMoveTheFrontPane) {
  // The face width must be known, or LayoutPanes would return before it moves the panes.
  data->faceWidth = 100;
  data->faceHeight = 100;
  EXPECT_FALSE(SetAreaMargins(data, 0, Rect{-1, 0, 0, 0}));
  EXPECT_FALSE(SetAreaMargins(data, 0, Rect{client.width() / 2, 0, client.width() / 2, 0}));
  EXPECT_TRUE(SetAreaMargins(data, 1, Rect{10, 20, 30, 40}));
  EXPECT_EQ(data->areaMargins, Rect{});  // only checked
  ASSERT_TRUE(SetAreaMargins(data, 0, Rect{10, 20, 30, 40}));
  Rect front;
  GetChildRect(data->hFront, &front);
  EXPECT_EQ(front.left, 10);
  EXPECT_EQ(front.top, 20);
  Rect margins;
  ASSERT_TRUE(GetAreaMargins(data, 0, &margins));
  EXPECT_EQ(margins, (Rect{10, 20, 30, 40}));
  ASSERT_TRUE(GetAreaMargins(data, 1, &margins));
  EXPECT_EQ(margins.left, 10 + GetSystemMetrics(kSmCxFrame));
  void* block = AllocZeroed(16);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(static_cast<unsigned char*>(block)[15], 0);
  std::free(block);
}

// ---- the wheel

TEST(Wheel, PartialDeltasAddUpAndAShiftChangeDropsTheRemainder) {
  // A notch is 120, so three deltas of 40 give one and the sum starts again from 0. A delta of
  // -240 gives two notches the other way.
  WheelAccumulator wheel;
  EXPECT_EQ(wheel.add(0, 40), 0);
  EXPECT_EQ(wheel.add(0, 40), 0);
  EXPECT_EQ(wheel.add(0, 40), 1);
  EXPECT_EQ(wheel.add(0, 40), 0);
  EXPECT_EQ(wheel.add(kMkShift, 40), 0);  // the 40 before is dropped
  EXPECT_EQ(wheel.add(kMkShift, 40), 0);
  EXPECT_EQ(wheel.add(kMkShift, 40), 1);
  EXPECT_EQ(wheel.add(kMkControl, -240), -2);
  // Mouse buttons held do not count as a change.
  EXPECT_EQ(wheel.add(kMkControl | 0x1, -120), -1);
}

// The step is a third of the visible lines, at least 1 and at most 3, times the notches: 12
// visible and 2 notches give 6. The last top is total less visible, so with 6 of 10 visible 3 + 2
// stops at 4. A result of -1 means the field does not scroll, which also holds for a single
// visible line.
TEST(Wheel, AFieldMovesAThirdOfItsVisibleLinesAndStopsAtItsEnds) {
  struct Row {
    const char* name;
    int visible, total, top, notches, expected;
  } rows[] = {
      {"all lines visible", 5, 5, 0, 1, -1},
      {"one line visible", 1, 9, 0, 1, -1},
      {"six visible: two a notch", 6, 20, 0, 1, 2},
      {"two visible: at least one", 2, 20, 4, -1, 3},
      {"twelve visible: at most three", 12, 40, 0, 2, 6},
      {"not past the last line", 6, 10, 3, 1, 4},
      {"not above the first line", 6, 10, 1, -3, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(FieldScrollTargetV(row.visible, row.total, row.top, row.notches), row.expected);
  }
  // Sideways, a third of 90 is 30, cut to 20; a third of 12 is 4, raised to the character width of
  // 8, so two notches give 16. Text of 100 in a field of 90 ends at 10.
  EXPECT_EQ(FieldScrollTargetH(90, 80, 0, 1, 8), -1);   // fits
  EXPECT_EQ(FieldScrollTargetH(90, 400, 0, 1, 8), 20);  // a third, at most 20
  EXPECT_EQ(FieldScrollTargetH(12, 400, 0, 2, 8), 16);  // at least a character
  EXPECT_EQ(FieldScrollTargetH(90, 100, 0, 3, 8), 10);  // the text's end
}

int g_fieldCalls = 0;
// The result -1 hands the wheel on to the pane.
int FieldThatFits(PerWindow*, int, int, int, int, bool) {
  ++g_fieldCalls;
  return -1;
}
// A result of 0 or more tells HandleMouseWheel that the field took the wheel; negative notches
// become 0 so that -1 cannot arise.
int FieldThatScrolls(PerWindow*, int notches, int, int, int, bool) {
  ++g_fieldCalls;
  return notches < 0 ? 0 : notches;
}

TEST_F(RecordWindowPanes, AWheelOverAFieldWhoseTextFitsScrollsThePane) {
  data->faceWidth = 100;
  data->faceHeight = client.height() + 200;
  data->viewFlags &= ~kViewNotInitialised;
  show({1, 2, 3});
  // The records are shown before the layout, because LayoutPanes updates the message pane, which
  // would hide the front pane if there were no records.
  LayoutPanes(data, kLayoutComplete);
  // The scroller is not tied to one window, so the old one is put back at the end for the tests
  // that follow.
  const FieldWheelScroller old = InstallFieldWheelScroller(&FieldThatFits);
  g_fieldCalls = 0;
  HandleMouseWheel(data->hFront, data, 0, -kWheelDelta, 10, 10);
  EXPECT_GT(GetWindowLong(data->hFront, 4), 0);
  InstallFieldWheelScroller(&FieldThatScrolls);
  const int before = GetWindowLong(data->hFront, 4);
  HandleMouseWheel(data->hFront, data, 0, -kWheelDelta, 10, 10);
  EXPECT_EQ(GetWindowLong(data->hFront, 4), before);
  EXPECT_EQ(g_fieldCalls, 2);
  InstallFieldWheelScroller(old);
}

// ---- the message pane

TEST(MessagePane, GuidanceFollowsTheOrderOfItsCauses) {
  // Rows with two causes set check which one wins; members left out keep their defaults. The
  // format flags count just when hasFormat is set, and edit mode silences the guidance for an
  // empty selection.
  struct Row {
    const char* name;
    GuidanceInputs in;
    GuidanceKind kind;
  } rows[] = {
      {"nothing wrong", {}, kGuidanceNone},
      {"empty database", {.selectionEmpty = true}, kGuidanceNoRecords},
      {"empty selection",
       {.selectionEmpty = true, .databaseHasRecords = true},
       kGuidanceEmptySelection},
      {"empty selection in edit mode", {.selectionEmpty = true, .editMode = true}, kGuidanceNone},
      {"server failed first",
       {.serverFailed = true, .formatFileMissing = true},
       kGuidanceServerFailed},
      {"missing format file",
       {.formatFileMissing = true, .selectionEmpty = true},
       kGuidanceFormatFileMissing},
      {"damaged before unusable",
       {.hasFormat = true, .formatDamaged = true, .formatNotUsable = true},
       kGuidanceFormatFileDamaged},
      {"unusable before unnamed",
       {.hasFormat = true, .formatNotUsable = true, .formatUnnamed = true},
       kGuidanceFormatNotUsable},
      {"unnamed format", {.hasFormat = true, .formatUnnamed = true}, kGuidanceNoFormat},
      {"format flags without a format", {.formatUnnamed = true}, kGuidanceNone},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(ChooseGuidance(row.in), row.kind);
  }
}

TEST_F(RecordWindowPanes, ADatabaseWithoutRecordsShowsGuidanceFiveOverThePanes) {
  data->faceWidth = 100;
  data->faceHeight = 100;
  // No call to ShowMessagePane is needed: the layout runs UpdateMessagePane, which picks the
  // guidance for the empty database.
  LayoutPanes(data, kLayoutComplete);
  EXPECT_EQ(data->guidanceKind, kGuidanceNoRecords);
  const WindowHandle pane = MessagePaneOf(data);
  ASSERT_NE(pane, 0u);
  EXPECT_TRUE(IsWindowVisible(pane));
  EXPECT_FALSE(IsWindowVisible(data->hFront));
  EXPECT_FALSE(IsWindowEnabled(data->hFront));
  const std::vector<RichTextRun> runs = RichTextRuns(pane);
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].text, TestStrings()[4401]);
  EXPECT_EQ(runs[0].heightTwips, 240);
  int left = 0, right = 0;
  ASSERT_TRUE(RichTextIndents(pane, &left, &right));
  EXPECT_GT(left, 0);
  EXPECT_EQ(left, right);
  // Hiding it gives the panes back.
  ASSERT_TRUE(ShowMessagePane(data, kGuidanceNone));
  EXPECT_FALSE(IsWindowVisible(pane));
  EXPECT_TRUE(IsWindowVisible(data->hFront));
  EXPECT_TRUE(IsWindowEnabled(data->hFront));
}

TEST_F(RecordWindowPanes, AFailedServerShowsItsHeadingInBoldBeforeTheServersText) {
  ASSERT_TRUE(ShowMessagePane(data, kGuidanceServerFailed, u"The connection was reset."));
  const std::vector<RichTextRun> runs = RichTextRuns(MessagePaneOf(data));
  // The braces split text 4404 into three parts: the line break before them, the bold heading, and
  // the line breaks after it, which join the server's text and string 4405 in one run.
  ASSERT_EQ(runs.size(), 3u);
  EXPECT_EQ(runs[0], (RichTextRun{u"\r\n", false, runs[0].colour, 240}));
  EXPECT_EQ(runs[1].text, u"Disconnected from the server");
  EXPECT_TRUE(runs[1].bold);
  EXPECT_EQ(runs[2].text, u"\r\n\r\nThe connection was reset.\r\n\r\nPlease close this window.");
  EXPECT_FALSE(runs[2].bold);
}

}  // namespace
}  // namespace norvane::windows
