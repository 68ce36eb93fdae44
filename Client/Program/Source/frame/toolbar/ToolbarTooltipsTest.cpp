/*
 * Checks the text and placement rules of the help window as plain functions, then the tips through
 * a real toolbar with real windows. The fixture builds a two-button toolbar over fake command
 * states and sends it the notifications the tooltip control would send, so no mouse movement or
 * waiting is needed. The tests then read the returned text or ask whether the help window is
 * visible.
 */
#include "Client/Program/Source/frame/toolbar/ToolbarTooltips.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "Client/Program/Source/frame/toolbar/Toolbar.h"
#include "Client/Program/Source/frame/toolbar/ToolbarTestSupport.h"
#include "Client/Program/Source/seams/RecordWindowServices.h"
#include "Platform/ui/Tooltips.h"
#include "Platform/ui/UiTestSupport.h"
#include "Platform/ui/UiWindow.h"

namespace norvane {
namespace {

using toolbar_test::Item;
using toolbar_test::List;
using ui_test::EnsureUiThread;
using ui_test::Pump;

// The rows also fix the finer points: only one blank is dropped, a second bar stays in the text,
// and an empty reason gives an empty text.
TEST(HelpWindowText, TheLongTextAfterTheBarElseAfterTheLastTab) {
  const struct {
    std::u16string reason, shown;
  } cases[] = {
      {u"No records|There are no records in this selection.",
       u"There are no records in this selection."},
      {u"Short| Long with one blank", u"Long with one blank"},
      {u"Short|  Two blanks", u" Two blanks"},
      {u"Menu text\tmore\tThe last part", u"The last part"},
      {u"Plain sentence", u"Plain sentence"},
      {u"A|b|c", u"b|c"},
      {u"", u""},
  };
  for (const auto& c : cases) EXPECT_EQ(HelpWindowText(c.reason), c.shown);
}

// Each row has a size of 200 by 60 and breaks at most one edge of the area, so the shift and the
// flip are tested apart.
TEST(PlaceHelpWindow, BelowTheButtonAndTipShiftedLeftOrAboveToStayInTheWorkArea) {
  const Rect area{0, 0, 800, 600};
  const Size size{200, 60};
  const struct {
    const char* name;
    Rect button, tip, placed;
  } cases[] = {
      {"below the union", {100, 40, 124, 62}, {110, 64, 190, 80}, {100, 80, 300, 140}},
      {"shifted left", {700, 40, 724, 62}, {710, 64, 790, 80}, {600, 80, 800, 140}},
      {"above at the bottom", {100, 520, 124, 542}, {110, 544, 190, 560}, {100, 460, 300, 520}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(PlaceHelpWindow(c.button, c.tip, size, area), c.placed);
  }
}

class ToolbarTips : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureUiThread();
    // Has to come before setList: a button added while there is no tooltip control does not become
    // a tool.
    CreateToolbarTooltips();
    RegisterClassOnce(WindowClass{"ToolbarTipsParent", toolbar_test::PlainWindowProc, 1});
    parent_ = CreateWindowEx(0, "ToolbarTipsParent", "", kWsPopup, 0, 0, 400, 200, 0, 0, nullptr);
    toolbar_.setParent(parent_);
    toolbar_.show(true);
    ToolbarItem tag = Item(1, 751);
    tag.setText("Tag", -1);
    list_ = List({tag, Item(2, 500)});
    toolbar_.setList(&list_, 1);
  }
  void TearDown() override {
    TheHelpWindow().hide();
    DestroyWindow(parent_);
    DestroyToolbarTooltips();
    // Handles messages still waiting in the queue, so they do not run into the next test.
    Pump();
  }
  // Asks for the text through the toolbar's window, so the route from its window procedure to
  // OnToolbarNotify is tested too.
  std::u16string tipOf(WindowHandle button) {
    ToolTipDispInfoW info;
    info.header = NotifyHeader{ToolbarTooltip(), static_cast<uintptr_t>(button), kTtnGetDispInfoW};
    SendMessage(toolbar_.window(), kMsgNotify, 0, reinterpret_cast<LParam>(&info));
    return info.buffer;
  }
  void notify(WindowHandle button, std::uint32_t code) {
    NotifyHeader header{ToolbarTooltip(), static_cast<uintptr_t>(button), code};
    SendMessage(toolbar_.window(), kMsgNotify, 0, reinterpret_cast<LParam>(&header));
  }

  // Declared before installed_, which takes its address; members are built in this order and
  // destroyed in reverse.
  toolbar_test::FakeCommandStates states_;
  ScopedNeighbour<RecordWindowServices> installed_{&states_};
  WindowHandle parent_ = 0;
  Toolbar toolbar_{false};
  ToolbarItemList list_;
};

TEST_F(ToolbarTips, EveryButtonIsAToolWithItsItemsText) {
  EXPECT_EQ(SendMessage(ToolbarTooltip(), kTtmGetToolCount, 0, 0), 2);
  // A button's control id is its index among the buttons, so id 0 is the "Tag" item.
  EXPECT_EQ(tipOf(GetDlgItem(toolbar_.window(), 0)), u"Tag");
}

// The state is asked for again at each show, so changing the map between notifications is enough
// to move from no reason to reason 2.
TEST_F(ToolbarTips, TheHelpWindowShowsOnlyForADisabledButtonWithAReason) {
  const WindowHandle button = GetDlgItem(toolbar_.window(), 1);
  const WindowHandle help = ToolbarHelpWindow();
  ASSERT_NE(help, 0);
  states_.states[500] = kCommandUnavailable;
  EnableWindow(button, false);
  notify(button, kTtnShow);
  EXPECT_FALSE(IsWindowVisible(help)) << "reason 0: only the tip";
  states_.states[500] = kCommandUnavailable | 2;
  notify(button, kTtnShow);
  EXPECT_TRUE(IsWindowVisible(help));
  EXPECT_EQ(TheHelpWindow().reason(), 2u);
  notify(button, kTtnPop);
  EXPECT_FALSE(IsWindowVisible(help));
  EnableWindow(button, true);
  notify(button, kTtnShow);
  EXPECT_FALSE(IsWindowVisible(help)) << "an enabled button";
}

TEST_F(ToolbarTips, AMoreButtonsTipNamesItAndALongTextIsCutToTheTipsBytes) {
  ToolbarItem wordy = Item(1, 500);
  const std::string long120(120, 'w');
  wordy.setText(long120.c_str(), -1);
  ToolbarItemList many = List({wordy});
  for (int k = 2; k < 60; ++k) many.items().push_back(Item(k, static_cast<std::uint16_t>(500 + k)));
  toolbar_.setList(&many, 2);
  // 120 characters go into an 80-byte buffer, which leaves 79 and the closing zero.
  EXPECT_EQ(tipOf(GetDlgItem(toolbar_.window(), 0)), std::u16string(79, u'w'));
  const WindowHandle more = GetDlgItem(toolbar_.window(), kMoreButtonId);
  ASSERT_NE(more, 0) << "sixty buttons do not fit in 400 pixels";
  EXPECT_EQ(tipOf(more), u"More buttons...");
  // Even disabled, a more button has no command and no reason to show.
  states_.states[500] = kCommandUnavailable | 2;
  EnableWindow(more, false);
  notify(more, kTtnShow);
  EXPECT_FALSE(IsWindowVisible(ToolbarHelpWindow()));
  // The toolbar was given the address of many, so the fixture's list is put back before that local
  // goes away.
  toolbar_.setList(&list_, 1);
}

}  // namespace
}  // namespace norvane
