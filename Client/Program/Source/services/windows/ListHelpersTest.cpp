/*
 * Checks the list-box helpers and the list-view wrapper against real controls placed in a host
 * window. The list-box tests build a list of five letters whose item data are the letters
 * themselves, run a helper on it and read order and selection back from the control. Clicks are
 * sent straight to the subclassed list, and the host's procedure collects what the list reports in
 * g_clicks. Controls left over at the end of a test are children of the host and go with it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Client/Program/Source/services/windows/ListBoxHelpers.h"
#include "Client/Program/Source/services/windows/ListViewControl.h"
#include "Platform/core/MessageLoop.h"
#include "Platform/ui/UiTestSupport.h"
#include "Platform/ui/UiWindow.h"

namespace norvane {
namespace {

using namespace ui_test;

constexpr const char* kHostClass = "C15ListHost";
constexpr int kListId = 40;
// wParam and lParam of each click message, oldest first; emptied in SetUp because it outlives a
// test.
std::vector<std::pair<WParam, LParam>> g_clicks;

LResult hostProc(WindowHandle window, std::uint32_t message, WParam wParam, LParam lParam) {
  if (message == GetListMouseClickMessage()) g_clicks.emplace_back(wParam, lParam);
  return DefWindowProc(window, message, wParam, lParam);
}

class ListHelpers : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureUiThread();
    RegisterClassOnce(WindowClass{kHostClass, hostProc, 1});
    host_ = CreateWindowEx(0, kHostClass, "lists", 0, 0, 0, 300, 300, 0, 0, nullptr);
    g_clicks.clear();
  }
  void TearDown() override {
    DestroyWindow(host_);
    Pump();
  }
  // A multi-select list box of entries A to E (item data the letters), with
  // the letters of selected selected.
  WindowHandle letters(const char* selected) {
    // The id lets the mover find the list through its parent, as it would in a dialog.
    WindowHandle list = CreateWindowEx(0, "ListBox", "", kWsChild | kWsVisible | kLbsMultipleSel, 0,
                                       0, 200, 200, host_, kListId, nullptr);
    for (char letter = 'A'; letter <= 'E'; ++letter) {
      const char16_t text[2] = {static_cast<char16_t>(letter), 0};
      const auto index =
          static_cast<WParam>(SendMessage(list, kLbAddString, 0, reinterpret_cast<LParam>(text)));
      // The mover carries item data and never texts, so the letter has to be stored here as well
      // for a move to be visible.
      SendMessage(list, kLbSetItemData, index, letter);
      if (std::string(selected).find(letter) != std::string::npos)
        SendMessage(list, kLbSetSel, 1, index);
    }
    return list;
  }
  // Reads exactly five entries, which fits only lists made by letters.
  static std::string order(WindowHandle list) {
    std::string out;
    for (int i = 0; i < 5; ++i) out += static_cast<char>(SendMessage(list, kLbGetItemData, i, 0));
    return out;
  }
  // Gives the letters in list order, not in the order they were selected.
  static std::string selection(WindowHandle list) {
    std::string out;
    for (int i = 0; i < 5; ++i) {
      if (SendMessage(list, kLbGetSel, i, 0) > 0)
        out += static_cast<char>(SendMessage(list, kLbGetItemData, i, 0));
    }
    return out;
  }

  WindowHandle host_ = 0;
};

// A gapped selection needs one call to gather and another to move: B and D go from A B D C E to B
// D A C E. Moving C and D down works on the reversed list, E D C B A, where D and C pass E, giving
// A B E C D. A block already at its end of the list, or a full selection, changes nothing, which
// the shape before the move foretells.
TEST_F(ListHelpers, TheMoverMovesABlockOnePlaceAndGathersAGappedSelection) {
  struct Case {
    const char* name;
    const char* selected;
    std::vector<bool> moves;  // true: up
    const char* order;
    int shapeBefore;
  };
  const Case cases[] = {
      {"block up", "CD", {true}, "ACDBE", 3},
      {"block down", "CD", {false}, "ABECD", 3},
      {"gap gathered at its first entry", "BD", {true}, "ABDCE", 3},
      {"gathered block then moves", "BD", {true, true}, "BDACE", 3},
      {"a block at the top stays", "AB", {true}, "ABCDE", 2},
      {"a gap from the top closes in place", "AC", {true}, "ACBDE", 3},
      {"a block at the bottom stays down", "DE", {false}, "ABCDE", 1},
      {"a full selection stays", "ABCDE", {true}, "ABCDE", 0},
  };
  for (const Case& c : cases) {
    WindowHandle list = letters(c.selected);
    ListBoxMover mover;
    ASSERT_EQ(mover.attach(host_, kListId), list);
    EXPECT_EQ(mover.attached, 1);
    EXPECT_EQ(mover.selectionShape(), c.shapeBefore) << c.name;
    for (bool up : c.moves) mover.moveSelection(up);
    EXPECT_EQ(order(list), c.order) << c.name;
    std::string kept(c.selected);
    std::string now = selection(list);
    std::sort(now.begin(), now.end());
    EXPECT_EQ(now, kept) << c.name << ": the same entries stay selected";
    // The next case makes a list with the same id, so this one must be gone for attach to find the
    // right window.
    DestroyWindow(list);
  }
}

TEST_F(ListHelpers, FirstSelectedAndItemRectanglesOfAListBox) {
  WindowHandle list = letters("");
  EXPECT_EQ(ListControlFirstSelected(list), -1);
  // Entry 3 is selected before entry 1, to show that the lowest index counts and not the earliest
  // choice.
  SendMessage(list, kLbSetSel, 1, 3);
  SendMessage(list, kLbSetSel, 1, 1);
  EXPECT_EQ(ListControlFirstSelected(list), 1);
  Rect area;
  ASSERT_NE(SendMessage(list, kLbGetItemRect, 2, reinterpret_cast<LParam>(&area)), kLbErr);
  EXPECT_EQ(area.height(), SendMessage(list, kLbGetItemHeight, 0, 0));
  EXPECT_EQ(SendMessage(list, kLbGetItemRect, 9, reinterpret_cast<LParam>(&area)), kLbErr);
  // Neither call has a result to check: the first stops at the negative index, the second at the
  // missing rectangle.
  InvalidateListBoxItem(list, -1);
  InvalidateListBoxItem(list, 9);
}

TEST_F(ListHelpers, ASubclassedListTurnsClicksOnEntriesIntoOneMessageToItsParent) {
  WindowHandle list = letters("");
  SubclassListForClicks(list);
  const auto height = static_cast<int>(SendMessage(list, kLbGetItemHeight, 0, 0));
  ASSERT_GT(height, 0);
  // Packs a position as mouse messages do, x in the low word and y in the high one; the masks keep
  // a negative y within its 16 bits.
  auto at = [](int x, int y) { return static_cast<LParam>((x & 0xFFFF) | ((y & 0xFFFF) << 16)); };
  // Half a row below the top of entry 3, so the division gives 3, and the double click adds
  // 0x10000.
  SendMessage(list, kMsgLButtonDoubleClick, 0, at(5, 3 * height + height / 2));
  ASSERT_EQ(g_clicks.size(), 1u);
  EXPECT_EQ(g_clicks[0].first, WParam{0x10003});
  EXPECT_EQ(g_clicks[0].second, static_cast<LParam>(list));
  EXPECT_EQ(SendMessage(list, kLbGetSel, 3, 0), 0) << "the click is swallowed";
  SendMessage(list, kMsgLButtonDown, 0, at(5, height + 1));
  ASSERT_EQ(g_clicks.size(), 2u);
  EXPECT_EQ(g_clicks[1].first, WParam{1});
  // Five full rows down gives index 5, one past the last entry; the next click gives -3. Both fall
  // outside the range and are not reported.
  SendMessage(list, kMsgLButtonDown, 0, at(5, 5 * height + 2));
  SendMessage(list, kMsgLButtonDown, 0, at(5, -3 * height));
  EXPECT_EQ(g_clicks.size(), 2u) << "below the last entry or above the first: nothing";
  // The count is still answered because messages other than left clicks go on to the previous
  // procedure.
  EXPECT_EQ(SendMessage(list, kLbGetCount, 0, 0), 5) << "other messages reach the list box";
  EXPECT_EQ(GetListMouseClickMessage(), RegisterWindowMessage("LISTMOUSECLICKMSG"));
}

TEST_F(ListHelpers, TheListViewWrapperReadsItemsDataSelectionAndTexts) {
  ListViewControl view;
  view.window = CreateWindowEx(0, "SysListView32", "", kWsChild | kWsVisible, 0, 0, 200, 200, host_,
                               41, nullptr);
  ASSERT_NE(view.window, 0u);
  EXPECT_EQ(view.lastSelectedItem(), -1);
  EXPECT_EQ(view.append(11), 0);
  EXPECT_EQ(view.append(22), 1);
  // Inserting at 1 pushes the entry with 22 down to index 2, whose data is then replaced by 44.
  EXPECT_EQ(view.insertItem(1, 33), 1);
  EXPECT_EQ(view.getItemCount(), 3);
  EXPECT_EQ(view.getItemParam(1), 33);
  EXPECT_EQ(view.getItemParam(3), 0) << "past the end";
  view.setItemParam(2, 44);
  EXPECT_EQ(view.getItemParam(2), 44);
  // The list now has entries, so this differs from the empty list tested above.
  EXPECT_EQ(view.lastSelectedItem(), -1) << "no selection";
  view.selectItem(0);
  view.selectItem(1);
  EXPECT_EQ(view.lastSelectedItem(), 1);

  const std::u16string long_(150, u'x');
  const char16_t* texts[] = {u"Gr\u00F6\u00DFe", long_.c_str(), u"\u20ACuro"};
  for (int i = 0; i < 3; ++i) {
    ListViewItem item;
    item.text = const_cast<char16_t*>(texts[i]);
    SendMessage(view.window, kLvmSetItemText, static_cast<WParam>(i),
                reinterpret_cast<LParam>(&item));
  }
  EXPECT_EQ(view.itemTextLengthW(0), 5);
  EXPECT_EQ(view.itemTextLength(1), 150) << "longer than a first read";
  char ansi[8] = {};
  view.getItemText(2, ansi);
  // The narrow text is in Windows-1252, where the euro sign is the single byte 0x80.
  EXPECT_STREQ(ansi, "\x80uro");
  EXPECT_EQ(std::u16string(view.itemTextToBuffer(0, nullptr)), texts[0]);
  EXPECT_EQ(view.containsText(u"\u20ACuro"), 1);
  // A mere beginning of an entry's text does not count as a match.
  EXPECT_EQ(view.containsText(u"\u20ACur"), 0);
  view.deleteItem(0);
  EXPECT_EQ(view.getItemCount(), 2);
  view.deleteAllItems();
  EXPECT_EQ(view.getItemCount(), 0);
  EXPECT_EQ(view.lastSelectedItem(), -1);
}

}  // namespace
}  // namespace norvane
