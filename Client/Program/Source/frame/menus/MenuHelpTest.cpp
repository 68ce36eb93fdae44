#include "Client/Program/Source/frame/menus/MenuHelp.h"

#include <gtest/gtest.h>

#include <QMenu>
#include <QPoint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Client/Program/Source/frame/FrameApplication.h"
#include "Client/Program/Source/frame/FrameParts.h"
#include "Client/Program/Source/frame/FrameTestSupport.h"
#include "Client/Program/Source/frame/FrameWindow.h"
#include "Client/Program/Source/frame/StartupState.h"
#include "Client/Program/Source/frame/menus/FrameMenus.h"
#include "Client/Program/Source/seams/DdeServices.h"
#include "Client/Program/Source/seams/RecordWindowServices.h"
#include "Client/Program/Source/seams/ScriptingServices.h"
#include "Client/Program/Source/ui/HelpContext.h"
#include "Client/Program/Source/ui/UiLanguage.h"
#include "Client/Program/Source/ui/UiMenus.h"
#include "Platform/core/MessageLoop.h"
#include "Platform/ui/MenuBar.h"
#include "Platform/ui/TestDevices.h"
#include "Platform/ui/UiTestSupport.h"
#include "Platform/ui/UiWindow.h"

namespace norvane {
namespace {

// A state word holds these flags and, for an unavailable command, a reason number in its low bits:
// kUnavailable | 2 is a command refused for reason 2.
constexpr std::uint32_t kUnavailable = 0x4000;
constexpr std::uint32_t kEnabled = 0x8000;
constexpr std::uint32_t kChecked = 0x2000;
constexpr std::uint32_t kRadio = 0x20000;

TEST(MenuHelpTables, TheCheckStateChoosesItsTextAndTheFirstRowOfAKeyWins) {
  struct Case {
    int key;
    std::uint32_t state;
    std::uint32_t text;
  };
  const Case cases[] = {
      {1701, kEnabled, 27107},
      {751, kEnabled, 27132},
      {751, kEnabled | kChecked, 27136},   // the checked table first
      {1701, kEnabled | kChecked, 27107},  // not in it: the general table
      {819, kEnabled | kChecked, 27255},
      {819, kEnabled | kChecked | kRadio, 27265},  // the radio table first
      {810, kEnabled | kRadio, 27245},             // radio without a check is unchecked
      {8300, kEnabled, 27202},                     // a duplicated key: its first row
      {8500, kEnabled, 27213},
      {408, kEnabled, 427},
      {4242, kEnabled, 0},  // no row
  };
  // The lookup depends on the pair of key and state: 751 gives 27132 plain and 27136 checked,
  // while 1701 has no checked text and gives 27107 for both.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(MenuHelpStringId(c.key, c.state), c.text);
  }
}

// The keys of a bar's entries and popups at any depth, as the help line
// takes them.
void CollectHelpKeys(MenuHandle menu, std::vector<int>* keys) {
  // A popup gives its own key before those of its entries, so the walk is depth first. An entry
  // whose id is zero or negative gives no key.
  for (int i = 0; i < GetMenuItemCount(menu); ++i) {
    if (MenuHandle popup = GetSubMenu(menu, i); popup != nullptr) {
      keys->push_back(FindPopupMenuId(popup));
      CollectHelpKeys(popup, keys);
    } else if (const int id = static_cast<int>(GetMenuItemID(menu, i)); id > 0) {
      // The id is folded first because the help tables are searched by the folded key, not by the
      // raw command id.
      keys->push_back(FoldMenuItemKey(id));
    }
  }
}

TEST(MenuHelpTables, EachEntryOfTheFramesBarsWithAHelpRowHasItsText) {
  ui_test::EnsureUiThread();
  for (int resource : {1, 2, 3}) {
    SCOPED_TRACE(resource);
    // The second argument works out as 4 for resource 1, 1 for resource 2 and 2 for resource 3.
    MenuHandle bar = LoadUiMenu(ResourceId(resource), resource == 1 ? 4 : resource - 1);
    ASSERT_NE(bar, nullptr);
    // Pruning comes before the walk, so only entries that remain in the bar are asked for a text.
    PruneMenu(bar);
    std::vector<int> keys;
    CollectHelpKeys(bar, &keys);
    for (int key : keys) {
      // A key the tables have no row for shows no text.
      const std::uint32_t id = MenuHelpStringId(key, kEnabled);
      char text[300] = {};
      if (id != 0) {
        // An expectation rather than an assertion, so one missing text does not hide the others
        // and the bar is still destroyed below.
        EXPECT_GT(LoadUiString(id, text, sizeof text), 0) << key << " names " << id;
      }
    }
    DestroyUiMenu(bar);
  }
}

TEST(MenuHelpTables, ReasonsComeFromUnavailableStatesRefinedForSomeCommands) {
  struct Case {
    int key;
    std::uint32_t state;
    std::uint32_t reason;
  };
  // The same number can mean different reasons by command: 10 stays 10 for 1701 but becomes 5 for
  // 1705 and 1745, 17 becomes 4 for 1704 and 1754, and 18 becomes 1 for 509 but not for 510.
  // Unavailable without a number gives 0.
  const Case cases[] = {
      {1701, kUnavailable | 2, 2},     {1705, kUnavailable | 10, 5}, {1745, kUnavailable | 10, 5},
      {1701, kUnavailable | 10, 10},   {1704, kUnavailable | 17, 4}, {1754, kUnavailable | 17, 4},
      {509, kUnavailable | 18, 1},     {510, kUnavailable | 18, 18}, {1701, kUnavailable, 0},
      {509, kEnabled | 0x2000 | 1, 0},  // an available command shows no reason
  };
  for (const Case& c : cases) {
    // Some keys appear in several rows, so the state is traced too, in hexadecimal to keep its
    // flag bits readable.
    SCOPED_TRACE(testing::Message() << c.key << " " << std::hex << c.state);
    EXPECT_EQ(MenuHelpReason(c.key, c.state), c.reason);
  }
}

// The frame's parts with a recent list of its own.
class RecentParts : public Recording<FrameParts> {
 public:
  std::vector<std::string> recent;
  // The index counts from zero, so 1 is "/data/second.fil" in the fixture. An index outside the
  // list, negative ones included, gives an empty text.
  std::string recentUnopened(int n) override {
    return n >= 0 && n < static_cast<int>(recent.size()) ? recent[static_cast<std::size_t>(n)]
                                                         : std::string();
  }
};

// Record windows whose commands have the states a test gives.
class StatedCommands : public Recording<RecordWindowServices> {
 public:
  std::map<std::uint32_t, std::uint32_t> states;
  // A command the test has not named counts as enabled, so a test lists only the exceptions.
  std::uint32_t getCommandState(std::uint32_t id, WindowHandle) override {
    auto it = states.find(id);
    return it != states.end() ? it->second : kEnabled;
  }
  void updateMenuStates(WindowHandle, MenuObject*, std::uint32_t, bool) override {}
};

class MenuHelp : public ::testing::Test {
 protected:
  void SetUp() override {
    ui_test::EnsureUiThread();
    Startup() = StartupState{};
    ResetMenuPromotion();
    parts.recent = {"/data/first.fil", "/data/second.fil", "/data/third.fil"};
    frame = CreateFrameWindow();
    ASSERT_NE(frame, 0u);
    ShowWindow(frame, kSwShowNormal);
    ui_test::Pump();
    line = TheFrame().menuHelpLine;
    ASSERT_NE(line, 0u);
    SetMenu(frame, TheFrame().menuDatabase);
    search = GetSubMenu(TheFrame().menuDatabase,
                        FindSubmenuPosition(TheFrame().menuDatabase, kPopupSearch));
    ASSERT_NE(search, nullptr);
  }
  // Recording is switched off here, not in the tests, so it also ends when an assertion leaves a
  // test early. The window check covers a SetUp that stopped before there was a frame.
  void TearDown() override {
    PaintWindowsOnRecordingDevice(false);
    if (IsWindow(frame)) DestroyWindow(frame);
    ui_test::Pump();
    Startup() = StartupState{};
    ResetMenuPromotion();
  }
  // The message carries the item in the low word of wParam and the flags in the high word, with
  // the menu handle in lParam. For a popup entry the item is its position, not a command id.
  void select(std::uint32_t item, std::uint32_t flags, MenuHandle menu) {
    SendMessage(frame, kMsgMenuSelect, MakeWParam(item, flags), reinterpret_cast<LParam>(menu));
  }
  // Clearing the recording first leaves only the texts of this one paint, which UpdateWindow runs
  // before it returns. The test must have switched the recording device on.
  std::vector<RecordedText> paintedLine() {
    ClearWindowRecording(line);
    InvalidateRect(line, nullptr, true);
    UpdateWindow(line);
    std::vector<RecordedText> texts;
    for (const RecordedText& text : RecordedWindowTexts(line))
      if (!text.text.empty()) texts.push_back(text);
    return texts;
  }
  Recording<FrameAutomation> automation;
  Recording<ScriptingServices> scripting;
  RecentParts parts;
  StatedCommands commands;
  Recording<DdeServices> dde;
  ScopedNeighbour<AutomationServices> automation_{&automation};
  ScopedNeighbour<ScriptingServices> scripting_{&scripting};
  ScopedNeighbour<FrameParts> parts_{&parts};
  ScopedNeighbour<RecordWindowServices> commands_{&commands};
  ScopedNeighbour<DdeServices> dde_{&dde};
  WindowHandle frame = 0;
  WindowHandle line = 0;
  MenuHandle search = nullptr;
};

TEST_F(MenuHelp, TheLineComposesHelpTextsRecentPathsAndReasonsCutAtTheBar) {
  commands.states[1702] = kUnavailable | 2;
  commands.states[0xF120 - 4096] = kUnavailable | 11;
  struct Case {
    int key;
    std::u16string help;
    std::u16string reason;
  };
  const Case cases[] = {
      {1701, u"Select the records that match what you enter", u""},
      {1702, u"Add to the selection the records that match what you enter",
       u"(no records selected)"},
      {1331, u"Open /data/second.fil", u""},
      // A reason that starts with a tab brings the line's text itself.
      {0xF120 - 4096, u"Restore after Minimize or Maximize", u"(already restored)"},
      {4242, u"", u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    // Keys without an entry in the states come back enabled and so must give an empty reason; 4242
    // has no help row either, which leaves both parts empty.
    const MenuHelpLineText text =
        ComposeMenuHelpLine(c.key, commands.getCommandState(static_cast<std::uint32_t>(c.key), 0));
    EXPECT_EQ(text.help, c.help);
    EXPECT_EQ(text.reason, c.reason);
  }
}

TEST_F(MenuHelp, ASelectedEntryShowsOnTheLineWithItsReasonInDarkRedUntilTheMenuCloses) {
  commands.states[1702] = kUnavailable | 2;
  PaintWindowsOnRecordingDevice(true);
  // The depth before the first selection is the one to return to when the menu closes. Later
  // selections must not leave more contexts behind.
  const int depth = HelpContextDepth();
  EXPECT_FALSE(IsWindowVisible(line));

  select(1701, kMfHilite, search);
  EXPECT_TRUE(IsWindowVisible(line));
  EXPECT_EQ(HelpContextDepth(), depth + 1) << "a context pushed for the menu's time";
  EXPECT_EQ(CurrentHelpContext(), 27107u);
  std::vector<RecordedText> texts = paintedLine();
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(texts[0].text, u"Select the records that match what you enter");

  select(1702, kMfHilite | kMfGrayed, search);
  texts = paintedLine();
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[1].text, u"(no records selected)");
  EXPECT_EQ(texts[1].textColor, Rgb(128, 0, 0));
  // Comparing the first text as well proves that the dark red belongs to the reason alone and not
  // to the whole line.
  EXPECT_NE(texts[0].textColor, Rgb(128, 0, 0));
  EXPECT_GT(texts[1].at.x, texts[0].at.x) << "the reason follows the help text";
  EXPECT_EQ(MenuHelpLineReason(line), 2u);

  // The Search menu itself is a popup entry of the bar.
  const int searchAt = FindSubmenuPosition(TheFrame().menuDatabase, kPopupSearch);
  select(static_cast<std::uint32_t>(searchAt), kMfHilite | kMfPopup, TheFrame().menuDatabase);
  texts = paintedLine();
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(texts[0].text,
            u"Select records, change the selection, tag and keep records, or move between records");

  // Flags of 0xFFFF with a null menu are how a menu reports that it has closed.
  select(0, 0xFFFF, nullptr);
  EXPECT_FALSE(IsWindowVisible(line));
  EXPECT_EQ(HelpContextDepth(), depth);
}

TEST(MenuHelpWindowPlace, BesideTheOpenMenusInsideTheWorkArea) {
  const Rect area{0, 0, 1000, 700};
  const Size size{200, 80};
  struct Case {
    const char* what;
    Rect item;
    std::vector<Rect> open;
    Rect placed;
  };
  // The window is 200 by 80 in an area of 1000 by 700. In the first case the rightmost menu ends
  // at 500, so it takes 500 to 700. In the second, 900 + 200 passes 1000, so it ends at the menu's
  // left edge, 700. In the third, 660 + 80 passes 700, so its top moves up to 620.
  const Case cases[] = {
      {"right of every open menu",
       {110, 50, 290, 70},
       {{100, 20, 300, 400}, {300, 60, 500, 200}},
       {500, 50, 700, 130}},
      {"left of them at the work area's end",
       {710, 50, 890, 70},
       {{700, 20, 900, 400}},
       {500, 50, 700, 130}},
      {"up to end at the bottom",
       {110, 660, 290, 680},
       {{100, 300, 300, 690}},
       {300, 620, 500, 700}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(PlaceMenuHelpWindow(c.item, c.open, size, area), c.placed);
  }
}

TEST_F(MenuHelp, TheHelpWindowOpensAfterTenTicksBesideTheMenuAndAtOnceOnceUp) {
  commands.states[1702] = kUnavailable | 2;
  commands.states[1703] = kUnavailable | 5;
  // A real popup has to be open, because the help window takes its place from the rectangles of
  // the open menus.
  std::unique_ptr<QMenu> shown(BuildQMenu(search, frame));
  ASSERT_NE(shown, nullptr);
  shown->popup(QPoint(100, 100));
  MenuHelpWindow& help = TheMenuHelpWindow();
  ASSERT_NE(help.window(), 0u);

  select(1702, kMfHilite | kMfGrayed, search);
  EXPECT_EQ(help.countdown(), 10);
  EXPECT_EQ(help.shownReason(), 2u);
  // Nine of the ten ticks pass without showing anything; the tenth, below, brings the window up.
  // The test calls tick itself and so waits for no timer.
  for (int tick = 0; tick < 9; ++tick) help.tick();
  EXPECT_FALSE(IsWindowVisible(help.window()));
  help.tick();
  EXPECT_TRUE(IsWindowVisible(help.window()));
  Rect placed, menuRect;
  GetWindowRect(help.window(), &placed);
  ASSERT_FALSE(OpenMenuRects().empty());
  menuRect = OpenMenuRects().front();
  // Either side is accepted, since the side depends on where the popup landed and how much room is
  // left.
  EXPECT_TRUE(placed.left >= menuRect.right || placed.right <= menuRect.left)
      << "beside the menu, not over it";

  select(1703, kMfHilite | kMfGrayed, search);
  EXPECT_TRUE(IsWindowVisible(help.window())) << "already up: at once";
  EXPECT_EQ(help.shownReason(), 5u);

  select(1701, kMfHilite, search);
  EXPECT_FALSE(IsWindowVisible(help.window())) << "an available command has nothing to explain";
  // A countdown of -1 means that none is running, so later ticks cannot bring the window back.
  EXPECT_EQ(help.countdown(), -1);
  shown->hide();
}

TEST_F(MenuHelp, ALetterOfAnotherMenuClosesTheOpenOneAndOpensThatMenu) {
  TogglePromotionSlot(TheFrame().menuDatabase, 1);  // Tag on the bar
  DrawMenuBar(frame);
  // Takes the waiting system characters out of the frame's queue in the order they were posted.
  // Each call empties the queue, so the next one sees only what came after it.
  auto posted = [this] {
    std::u16string letters;
    Msg msg;
    while (PeekMessage(&msg, frame, kMsgSysChar, kMsgSysChar, kPeekRemove))
      letters.push_back(static_cast<char16_t>(msg.wParam));
    return letters;
  };
  // Leftovers from building the frame are thrown away before the first check.
  posted();
  const LParam searchParam = reinterpret_cast<LParam>(search);
  // A promoted menu's letter in the Search menu.
  EXPECT_EQ(SendMessage(frame, kMsgMenuChar, MakeWParam('t', kMfPopup), searchParam),
            LResult{kMncClose} << 16);
  EXPECT_EQ(posted(), u"t");
  // A letter no menu of the bar has.
  EXPECT_EQ(SendMessage(frame, kMsgMenuChar, MakeWParam('q', kMfPopup), searchParam), 0);
  EXPECT_EQ(posted(), u"");
  // On the bar, the letter of a menu inside Search: Search opens, then it.
  EXPECT_EQ(SendMessage(frame, kMsgMenuChar, MakeWParam('d', 0),
                        reinterpret_cast<LParam>(TheFrame().menuDatabase)),
            LResult{kMncClose} << 16);
  // The order matters: the first letter opens Search from the bar, and the second is then taken by
  // the menu inside it.
  EXPECT_EQ(posted(), u"Sd");
  // Another popup than Search leaves the key to the menu.
  MenuHandle file = GetSubMenu(TheFrame().menuDatabase, 0);
  EXPECT_EQ(
      SendMessage(frame, kMsgMenuChar, MakeWParam('t', kMfPopup), reinterpret_cast<LParam>(file)),
      0);
  EXPECT_EQ(posted(), u"");
}

}  // namespace
}  // namespace norvane
