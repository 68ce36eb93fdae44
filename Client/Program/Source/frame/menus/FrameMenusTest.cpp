/*
 * Tests the frame's menu code on two levels. The first works on menus alone: hand-made ones
 * written as short strings and the loaded menus 2 and 3 are pruned, promoted and demoted, and the
 * outcome is compared as text, so that one string shows order, nesting and separators together.
 * The second creates a real frame with an MDI child whose window procedure gives scripted answers,
 * and checks which bar, keyboard map and toolbar rebuild UpdateFrameMenus derives from them. The
 * promotion state, the startup state and the pointer to the scripted answers outlive a single
 * test, so the fixtures reset them on both sides of each one.
 */
#include "Client/Program/Source/frame/menus/FrameMenus.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Client/Program/Source/frame/FrameApplication.h"
#include "Client/Program/Source/frame/FrameParts.h"
#include "Client/Program/Source/frame/FrameTestSupport.h"
#include "Client/Program/Source/frame/FrameWindow.h"
#include "Client/Program/Source/frame/StartupState.h"
#include "Client/Program/Source/seams/DdeServices.h"
#include "Client/Program/Source/seams/RecordWindowServices.h"
#include "Client/Program/Source/seams/ScriptingServices.h"
#include "Client/Program/Source/ui/KeyboardMap.h"
#include "Client/Program/Source/ui/UiMenus.h"
#include "Platform/ui/Mdi.h"
#include "Platform/ui/MenuBar.h"
#include "Platform/ui/UiTestSupport.h"
#include "Platform/ui/UiWindow.h"

namespace norvane {
namespace {

std::u16string textAt(MenuHandle menu, int position) {
  MenuItemInfo info;
  info.mask = kMiimString;
  GetMenuItemInfoW(menu, static_cast<std::uint32_t>(position), true, &info);
  return info.text;
}

// A menu's shape: items by id, separators as '-', popups as their popup
// id (or text when they have none) with their items in braces.
std::string shape(MenuHandle menu) {
  // Works on one level and calls itself for submenus. Each call starts with an empty string, so
  // the first item gets no leading space, even right after a brace: a popup holding 3 comes out as
  // "P{3}".
  std::string out;
  for (int i = 0; i < GetMenuItemCount(menu); ++i) {
    if (!out.empty()) out += ' ';
    MenuItemInfo info;
    info.mask = kMiimFType | kMiimSubMenu | kMiimId | kMiimString;
    GetMenuItemInfoW(menu, static_cast<std::uint32_t>(i), true, &info);
    // Asked before the separator type, so an entry with a submenu is written as a popup whatever
    // its type says.
    if (info.subMenu != nullptr) {
      const int id = FindPopupMenuId(info.subMenu);
      // Popups made by build have no popup id and appear by their text, "P". The text is narrowed
      // character by character, which suits plain ASCII titles.
      out += id >= 0 ? std::to_string(id) : std::string(info.text.begin(), info.text.end());
      out += "{" + shape(info.subMenu) + "}";
    } else if ((info.type & kMftSeparator) != 0) {
      out += '-';
    } else {
      out += std::to_string(info.id);
    }
  }
  return out;
}

// Builds a hand-made menu from a shape ("1 - P{2 -} 3"; P names a popup).
MenuHandle build(const std::string& text, std::size_t* at) {
  // Reads one level and stops on the closing brace without consuming it; the caller that opened
  // the level steps over it. The position is shared through the pointer, so after the inner call
  // the outer one carries on where that stopped.
  MenuHandle menu = CreatePopupMenu();
  while (*at < text.size() && text[*at] != '}') {
    if (text[*at] == ' ') {
      ++*at;
    } else if (text[*at] == '-') {
      AppendMenuW(menu, kMfSeparator, 0, u"");
      ++*at;
    } else if (text[*at] == 'P') {
      *at += 2;  // "P{"
      MenuHandle popup = build(text, at);
      ++*at;  // '}'
      // The finished popup is handed to the menu around it; the tests destroy the outermost menu
      // and no inner one.
      AppendMenuW(menu, kMfPopup, reinterpret_cast<uintptr_t>(popup), u"P");
    } else {
      // stoi stops at the first character that is no digit and reports how many it took: at "8919}
      // - 2" it gives 8919 and 4, which leaves the position on the brace.
      std::size_t used = 0;
      const int id = std::stoi(text.substr(*at), &used);
      AppendMenuW(menu, kMfString, static_cast<uintptr_t>(id), u"item");
      *at += used;
    }
  }
  return menu;
}
MenuHandle build(const std::string& text) {
  std::size_t at = 0;
  return build(text, &at);
}

int submenuAt(MenuHandle menu, int popupId) { return FindSubmenuPosition(menu, popupId); }

// Gives each test freshly loaded menus 2 and 3, already pruned, with no promotion in force. If a
// load fails, the assertion in SetUp keeps the test body from running, but TearDown still does.
class Menus : public ::testing::Test {
 protected:
  void SetUp() override {
    ui_test::EnsureUiThread();
    ResetMenuPromotion();
    database = LoadUiMenu(ResourceId(2), 1);
    editing = LoadUiMenu(ResourceId(3), 2);
    ASSERT_NE(database, nullptr);
    ASSERT_NE(editing, nullptr);
    PruneMenu(database);
    PruneMenu(editing);
  }
  void TearDown() override {
    DestroyUiMenu(database);
    DestroyUiMenu(editing);
    ResetMenuPromotion();
  }
  // The popup ids on the bar from the Search menu on.
  std::string barFromSearch() {
    // Collects popups until the first that is neither Search nor one of its five submenus, so a
    // promoted menu standing beyond a foreign popup would be missing from the result. Without a
    // Search menu the position is -1 and the result is empty.
    std::string out;
    for (int i = submenuAt(database, kPopupSearch); i >= 0 && i < GetMenuItemCount(database); ++i) {
      const int id = FindPopupMenuId(GetSubMenu(database, i));
      if (id != kPopupSearch && id != kPopupTag && id != kPopupKeep && id != kPopupData &&
          id != kPopupBrowse && id != kPopupRelational)
        break;
      out += (out.empty() ? "" : " ") + std::to_string(id);
    }
    return out;
  }
  // Looked up anew on each call, because promoting and demoting change the menus in between.
  MenuHandle search() { return GetSubMenu(database, submenuAt(database, kPopupSearch)); }
  MenuHandle database = nullptr;
  MenuHandle editing = nullptr;
};

TEST(PruneMenu, RemovesHiddenItemsEmptySubmenusAndTheSeparatorsTheyLeave) {
  ui_test::EnsureUiThread();
  struct Case {
    const char* menu;
    const char* pruned;
  };
  // The pairs fix what happens to separators. One goes when the items between two vanish ("1 - 865
  // 866 - 2") or when nothing follows it any more ("1 - 9012 40053"). A separator that comes to
  // lead the menu stays ("865 - 1"), and so do two that were already adjacent. In the nested case
  // the inner popup empties first, which then empties the outer one.
  const Case cases[] = {
      {"1 - 865 866 - 2", "1 - 2"},
      {"1 - P{8918 8919} - 2", "1 - 2"},
      {"1 - P{8918 3} - 2", "1 - P{3} - 2"},
      {"865 - 1", "- 1"},
      {"1 - 9012 40053", "1"},
      {"1 - - 2", "1 - - 2"},
      {"P{P{8917} 866}", ""},
      {"1 - 2 - 40053 - 3", "1 - 2 - 3"},
  };
  for (const Case& c : cases) {
    MenuHandle menu = build(c.menu);
    PruneMenu(menu);
    EXPECT_EQ(shape(menu), c.pruned) << c.menu;
    DestroyMenu(menu);
  }
}

TEST_F(Menus, TheDatabaseMenuShowsNoHiddenCommandAndNoDanglingSeparator) {
  const std::string all = shape(database);
  for (const char* hidden : {"865", "866", "9012", "40053", "8918", "8919"})
    EXPECT_EQ((" " + all + " ").find(std::string(" ") + hidden + " "), std::string::npos)
        << hidden << " in " << all;
  EXPECT_EQ(all.find("- -"), std::string::npos) << all;
  EXPECT_EQ(all.find("{-"), std::string::npos) << all;
  EXPECT_EQ(all.find("- }"), std::string::npos) << all;
  // Titles get into the shape just for popups without a popup id, so this looks for such a popup
  // with Make in its title.
  EXPECT_EQ(all.find("Make"), std::string::npos) << all;
}

TEST_F(Menus, PromotedMenusStandAfterSearchInTheirOrder) {
  PromoteMenu(database, kPromoteTag, kPopupTag, true);
  PromoteMenu(database, kPromoteKeep, kPopupKeep, true);
  EXPECT_EQ(barFromSearch(), "1700 750 770");
  PromoteMenu(database, kPromoteData, kPopupData, true);
  // Data is promoted third yet stands directly after Search: the place on the bar follows a fixed
  // order, not the order of the calls.
  EXPECT_EQ(barFromSearch(), "1700 1750 750 770");
  PromoteMenu(database, kPromoteRelational, kPopupRelational, true);
  PromoteMenu(database, kPromoteBrowse, kPopupBrowse, true);
  EXPECT_EQ(barFromSearch(), "1700 1750 750 770 760 1740");
  // 0x01 + 0x02 + 0x04 + 0x08 + 0x20 = 0x2F. The missing 0x10 belongs to the Record menu, which
  // these calls leave alone.
  EXPECT_EQ(MenuPromotionState(), 0x2Fu);
  // Nothing but the selection commands is left, and no separator after
  // them.
  EXPECT_EQ(shape(search()), "1701 1702 1703 1704 1705 1706 - 733 731 732");
  // Promoting again changes nothing.
  PromoteMenu(database, kPromoteTag, kPopupTag, true);
  EXPECT_EQ(barFromSearch(), "1700 1750 750 770 760 1740");
}

TEST_F(Menus, DemotingGivesEachMenuBackAtItsPlaceWithItsAltHint) {
  const std::string before = shape(search());
  PromoteMenu(database, kPromoteTag, kPopupTag, true);
  PromoteMenu(database, kPromoteTag, kPopupTag, false);
  EXPECT_EQ(shape(search()), before);
  const int tagAt = FindSubmenuPosition(search(), kPopupTag);
  ASSERT_GE(tagAt, 0);
  EXPECT_EQ(textAt(search(), tagAt), u"&Tag\bAlt+T");

  // Every order of promoting and demoting gives the same Search menu back.
  struct Slot {
    std::uint32_t flag;
    int popup;
  };
  // Deliberately not the order on the bar. The five are first demoted last to first, then first to
  // last, so each returns to a Search menu that holds different neighbours and must still find its
  // place.
  const Slot order[] = {{kPromoteRelational, kPopupRelational},
                        {kPromoteData, kPopupData},
                        {kPromoteTag, kPopupTag},
                        {kPromoteKeep, kPopupKeep},
                        {kPromoteBrowse, kPopupBrowse}};
  for (const auto& s : order) PromoteMenu(database, s.flag, s.popup, true);
  // Starts at 4, the last index of order; a slot added to the array needs this bound changed too.
  for (int i = 4; i >= 0; --i) PromoteMenu(database, order[i].flag, order[i].popup, false);
  EXPECT_EQ(shape(search()), before);
  for (const auto& s : order) PromoteMenu(database, s.flag, s.popup, true);
  for (const auto& s : order) PromoteMenu(database, s.flag, s.popup, false);
  EXPECT_EQ(shape(search()), before);
  EXPECT_EQ(barFromSearch(), "1700");
  EXPECT_EQ(MenuPromotionState(), 0u);
}

TEST_F(Menus, TheRecordMenuTakesTheRecordCommandsOutOfFileAndGivesThemBack) {
  MenuHandle file = GetSubMenu(editing, submenuAt(editing, kPopupEditingFile));
  const std::string fileBefore = shape(file);
  const int barBefore = GetMenuItemCount(editing);
  // The argument is the complete set of wanted flags, not a change to it: 0x10 alone asks for the
  // Record menu with the Search submenus unpromoted, and the later call with 0 takes the Record
  // menu back.
  ApplyMenuPromotion(database, editing, kPromoteRecordMenu);
  ASSERT_EQ(GetMenuItemCount(editing), barBefore + 1);
  // The new menu is expected directly after File, hence fileAt + 1 below.
  const int fileAt = submenuAt(editing, kPopupEditingFile);
  MenuHandle record = GetSubMenu(editing, fileAt + 1);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(textAt(editing, fileAt + 1), u"&Record");
  EXPECT_EQ(shape(record), "40005 40008 818{819} 810");
  EXPECT_EQ(shape(file).find("40005"), std::string::npos);
  EXPECT_EQ(shape(file).find("- -"), std::string::npos) << shape(file);
  ApplyMenuPromotion(database, editing, 0);
  EXPECT_EQ(GetMenuItemCount(editing), barBefore);
  EXPECT_EQ(shape(GetSubMenu(editing, submenuAt(editing, kPopupEditingFile))), fileBefore);
}

TEST(MenuItemKey, ItemsAreTheirIdsAndTheHelpTablesFoldTheirRanges) {
  ui_test::EnsureUiThread();
  // Key lookup may depend on the frame's state, so it starts from a default one.
  TheFrame() = FrameState{};
  struct Case {
    int key;
    int folded;
  };
  // The pairs sit on the edges of the ranges: 2100 still folds to 2001 while 2101 stays itself,
  // and 1297 folds to 1201 while 1298 stays. 40005 and 40008 are the aliases, turned into 819 and
  // 817.
  for (const Case& c : {Case{2001, 2001}, Case{2100, 2001}, Case{2101, 2101}, Case{11000, 11000},
                        Case{11999, 11000}, Case{1201, 1201}, Case{1297, 1201}, Case{1298, 1298},
                        Case{40005, 819}, Case{40008, 817}, Case{1701, 1701}})
    EXPECT_EQ(FoldMenuItemKey(MenuItemKey(c.key, 0, nullptr)), c.folded) << c.key;
  MenuHandle bar = LoadUiMenu(ResourceId(2), 1);
  // With the popup flag the item is a position in the menu, not an id; with the system flag added,
  // the answer is 0xEFFF whatever the position.
  EXPECT_EQ(MenuItemKey(submenuAt(bar, kPopupSearch), kMenuSelectPopup, bar), kPopupSearch);
  EXPECT_EQ(MenuItemKey(0, kMenuSelectPopup | kMenuSelectSystem, bar), 0xEFFF);
  DestroyUiMenu(bar);
}

// A record window that answers the frame's questions (message 1050).
struct ChildAnswers {
  // The questions' wParams in the order they came, so a test can check the sequence as well as the
  // answers.
  std::vector<WParam> asked;
  int menuUpdates = 0;
  // 2 makes the child answer with the editing menu, any other value with the database menu;
  // question 5 returns the number itself.
  int mode = 1;
  KeyboardMap* map = nullptr;
};
// A window procedure has no access to the fixture, so the answers are reached through this
// pointer. While it is null, the child behaves as a plain MDI child.
ChildAnswers* g_answers = nullptr;

LResult answeringChild(WindowHandle window, std::uint32_t message, WParam wParam, LParam lParam) {
  if (g_answers != nullptr && message == kRecordFrameQuery) {
    g_answers->asked.push_back(wParam);
    switch (wParam) {
      case 0:
        return reinterpret_cast<LResult>(g_answers->mode == 2 ? TheFrame().menuEditing
                                                              : TheFrame().menuDatabase);
      case 1:
        return reinterpret_cast<LResult>(g_answers->map);
      case 5:
        return g_answers->mode;
      default:
        return 0;
    }
  }
  // Counted and answered here, without going on to the default procedure.
  if (g_answers != nullptr && message == kFrameMenuUpdate) {
    ++g_answers->menuUpdates;
    return 0;
  }
  return DefMDIChildProc(window, message, wParam, lParam);
}

// Runs a real frame window against recorded neighbours. The answers are in place before the frame
// is created and are withdrawn after it is destroyed and the messages are pumped, so messages
// during either still find them.
class FrameMenuUpdate : public ::testing::Test {
 protected:
  void SetUp() override {
    ui_test::EnsureUiThread();
    Startup() = StartupState{};
    g_answers = &answers;
    RegisterClassOnce(WindowClass{"FrameMenusTestChild", answeringChild, 1});
    frame = CreateFrameWindow();
    ASSERT_NE(frame, 0u);
    ShowWindow(frame, kSwShowNormal);
    ui_test::Pump();
  }
  void TearDown() override {
    if (IsWindow(frame)) DestroyWindow(frame);
    ui_test::Pump();
    g_answers = nullptr;
    Startup() = StartupState{};
  }
  WindowHandle addChild() {
    MdiCreateStruct create;
    create.className = "FrameMenusTestChild";
    create.title = "Record window";
    create.x = create.cx = kCwUseDefault;
    const auto child = static_cast<WindowHandle>(
        SendMessage(TheFrame().mdiClient, kMsgMdiCreate, 0, reinterpret_cast<LParam>(&create)));
    // Tells the frame that the new child is the active one, so that later updates put their
    // questions to it.
    SendMessage(frame, kFrameStatusUsers, kActiveChildChanged, child);
    return child;
  }
  ChildAnswers answers;
  Recording<FrameAutomation> automation;
  Recording<ScriptingServices> scripting;
  Recording<FrameParts> parts;
  Recording<RecordWindowServices> recordWindows;
  Recording<DdeServices> dde;
  // Declared after the recordings they point to, and so destroyed before them. As members they
  // exist before SetUp creates the frame and until after TearDown has destroyed it.
  ScopedNeighbour<AutomationServices> automation_{&automation};
  ScopedNeighbour<ScriptingServices> scripting_{&scripting};
  ScopedNeighbour<FrameParts> parts_{&parts};
  ScopedNeighbour<RecordWindowServices> recordWindows_{&recordWindows};
  ScopedNeighbour<DdeServices> dde_{&dde};
  WindowHandle frame = 0;
};

TEST_F(FrameMenuUpdate, TheActiveWindowsAnswersChooseBarKeyboardMapAndToolbar) {
  UpdateFrameMenus();
  EXPECT_EQ(GetMenu(frame), TheFrame().menuNoDatabase);
  // The frame's own map, with the keys of the frame without windows.
  ASSERT_NE(CurrentKeyboardMap(), nullptr);
  ASSERT_NE(CurrentAcceleratorTable(), nullptr);

  // A separate map object made from the current one, so the pointer comparison below can tell the
  // child's map from the frame's.
  FixedKeyboardMap own(CurrentKeyboardMap(), kMapFormat);
  answers.map = &own;
  addChild();
  // Adding the child may already have set off questions and updates; clearing the records leaves
  // just those of the next call.
  answers.asked.clear();
  answers.menuUpdates = 0;
  parts.clearCalls();
  UpdateFrameMenus();
  // Bar, keyboard map, window menu, help context and mode; the toolbar's
  // part asks for its sets after them.
  ASSERT_GE(answers.asked.size(), 5u);
  EXPECT_EQ(std::vector<WParam>(answers.asked.begin(), answers.asked.begin() + 5),
            (std::vector<WParam>{0, 1, 3, 4, 5}));
  EXPECT_EQ(GetMenu(frame), TheFrame().menuDatabase);
  EXPECT_EQ(CurrentKeyboardMap(), &own);
  EXPECT_EQ(answers.menuUpdates, 1);
  EXPECT_EQ(parts.count("RebuildFrameMenus"), 1);

  // The same child now answers differently, with no change of active window: each update asks
  // again instead of keeping the earlier bar.
  answers.mode = 2;
  UpdateFrameMenus();
  EXPECT_EQ(GetMenu(frame), TheFrame().menuEditing);
  // The map is a local of this test, so it must stop being the current one before it goes out of
  // scope.
  SetCurrentKeyboardMap(nullptr, 0);
}

}  // namespace
}  // namespace norvane
