/*
 * Checks the list sort and the two ancestor walks on real windows. The sort fixture builds a
 * parent whose window procedure answers the compare messages, with a list view as its child; that
 * procedure records each question in globals, since it has no access to the fixture. The tests
 * fill the list, sort it, and read back both the order and the recorded question. The ancestor
 * test builds a chain of owned and child windows and compares both walks for each link of it.
 */
#include "Client/Program/Source/services/windows/SmallWindowFunctions.h"

#include <gtest/gtest.h>

#include <vector>

#include "Client/Program/Source/services/windows/ListViewControl.h"
#include "Platform/ui/UiTestSupport.h"
#include "Platform/ui/UiWindow.h"

namespace norvane {
namespace {

CompareItemInfo g_lastCompare;
int g_compares = 0;

// Orders items by their data's tens, so that items of equal tens compare
// equal and show whether their order is kept.
LResult ComparingParent(WindowHandle window, uint32_t message, WParam wParam, LParam lParam) {
  if (message == kMsgCompareItem) {
    // Copied, because the sender's structure lives only as long as the message.
    g_lastCompare = *reinterpret_cast<const CompareItemInfo*>(lParam);
    ++g_compares;
    // Integer division drops the ones: 31 and 35 give 3 - 3 = 0 and count as equal, while 12 and
    // 20 give 1 - 2 = -1.
    return static_cast<LResult>(g_lastCompare.itemData1 / 10) -
           static_cast<LResult>(g_lastCompare.itemData2 / 10);
  }
  return DefWindowProc(window, message, wParam, lParam);
}

class OwnerDrawnListSort : public ::testing::Test {
 protected:
  void SetUp() override {
    ui_test::EnsureUiThread();
    RegisterClassOnce(WindowClass{"SortingParent", ComparingParent, 1});
    parent_ = CreateWindowEx(0, "SortingParent", "", kWsPopup, 0, 0, 300, 300, 0, 0, nullptr);
    // The control id 57 is what the parent must later find in the compare message.
    list_.window = CreateWindowEx(0, "SysListView32", "", kWsChild | kWsVisible, 0, 0, 200, 200,
                                  parent_, 57, nullptr);
    ASSERT_NE(list_.window, 0u);
    // The counter is global and would otherwise carry over from the test before.
    g_compares = 0;
  }
  void TearDown() override {
    // The list is a child window and goes with its parent.
    DestroyWindow(parent_);
    ui_test::Pump();
  }
  std::vector<LParam> items() {
    std::vector<LParam> data;
    for (int i = 0; i < list_.getItemCount(); ++i) data.push_back(list_.getItemParam(i));
    return data;
  }

  WindowHandle parent_ = 0;
  ListViewControl list_;
};

TEST_F(OwnerDrawnListSort, OrdersByTheParentsComparisonKeepingEqualItemsInOrder) {
  for (LParam data : {31, 12, 35, 10, 20, 33, 11}) list_.append(data);
  SortOwnerDrawnList(&list_);
  // By tens, 12, 10 and 11 come first, then 20, then 31, 35 and 33, each group in the order it was
  // added. A sort by the full value would start with 10, and an unstable one could mix the groups.
  EXPECT_EQ(items(), (std::vector<LParam>{12, 10, 11, 20, 31, 35, 33}));
  EXPECT_GT(g_compares, 0);
  EXPECT_EQ(g_lastCompare.controlType, kOdtListBox);
  EXPECT_EQ(g_lastCompare.controlId, 57u);
  EXPECT_EQ(g_lastCompare.item, list_.window);
  EXPECT_EQ(g_lastCompare.itemId1, 0u);
  EXPECT_EQ(g_lastCompare.itemId2, 0u);
  EXPECT_EQ(g_lastCompare.locale, 0u);
}

TEST_F(OwnerDrawnListSort, EmptyAndSingleItemListsAskNothing) {
  SortOwnerDrawnList(&list_);
  list_.append(42);
  SortOwnerDrawnList(&list_);
  EXPECT_EQ(items(), (std::vector<LParam>{42}));
  // No pair exists with fewer than two items, so the parent must not be asked at all.
  EXPECT_EQ(g_compares, 0);
  SortOwnerDrawnList(nullptr);
}

TEST(WindowAncestors, RootFollowsOwnersAndTopLevelStopsAtTheFirstNonChild) {
  ui_test::EnsureUiThread();
  RegisterClassOnce(WindowClass{"AncestorWindow", DefWindowProc, 0});
  const WindowHandle frame =
      CreateWindowEx(0, "AncestorWindow", "", kWsPopup, 0, 0, 300, 300, 0, 0, nullptr);
  // A sheet owned by the frame, its tab area and a page on it.
  const WindowHandle sheet =
      CreateWindowEx(0, "AncestorWindow", "", kWsPopup, 0, 0, 200, 200, frame, 0, nullptr);
  const WindowHandle tabs =
      CreateWindowEx(0, "AncestorWindow", "", kWsChild, 0, 0, 150, 150, sheet, 1, nullptr);
  const WindowHandle page =
      CreateWindowEx(0, "AncestorWindow", "", kWsChild, 0, 0, 100, 100, tabs, 2, nullptr);
  ASSERT_NE(page, 0u);
  // Each row gives a start window and the expected result of both walks. They part at the sheet:
  // it is no child, so the top-level walk stops there, while the root walk goes on to its owner,
  // the frame.
  const struct {
    WindowHandle window, root, topLevel;
  } cases[] = {
      {page, frame, sheet},
      {tabs, frame, sheet},
      {sheet, frame, sheet},
      {frame, frame, frame},
      {0, 0, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RootWindowOf(c.window), c.root) << c.window;
    EXPECT_EQ(TopLevelAncestorOf(c.window), c.topLevel) << c.window;
  }
  // The sheet goes first and takes its tab area and page along; its owner follows.
  DestroyWindow(sheet);
  DestroyWindow(frame);
}

}  // namespace
}  // namespace norvane
