/*
 * Checks the Special menu's contract on real menus: where its popup lands in a bar, what a popup
 * built from an item list contains, which entry a typed letter finds, and how an entry is measured
 * and drawn. Menus are compared as short strings, Shape() for a popup and titles() for a bar, so a
 * wrong order or a lost entry can be read from the failure text. The bar tests share a fixture
 * that has to clear the current macro-menu set before its bar goes away. Item lists stay in scope
 * as long as the menus that point into them.
 */
#include "Client/Program/Source/frame/toolbar/SpecialMenu.h"

#include <gtest/gtest.h>

#include <QImage>
#include <string>
#include <vector>

#include "Client/Program/Source/frame/toolbar/ToolbarSet.h"
#include "Client/Program/Source/frame/toolbar/ToolbarTestSupport.h"
#include "Platform/ui/DeviceContext.h"
#include "Platform/ui/SystemMetrics.h"
#include "Platform/ui/UiTestSupport.h"

namespace norvane {
namespace {

using toolbar_test::Item;
using toolbar_test::List;
using ui_test::EnsureUiThread;
using ui_test::Pump;

ToolbarItem Texted(std::int32_t key, std::uint16_t command, const char* text) {
  ToolbarItem item = Item(key, command);
  item.setText(text, -1);
  return item;
}

// One line per entry: "id", "-" for a separator, "|" for a column break,
// "[...]" for a submenu.
std::string Shape(MenuHandle menu) {
  std::string shape;
  for (int i = 0; i < GetMenuItemCount(menu); ++i) {
    if (!shape.empty()) shape += ' ';
    const std::uint32_t state = GetMenuState(menu, static_cast<std::uint32_t>(i), kMfByPosition);
    // The submenu test comes first: a submenu has no command id to print, its contents are wanted
    // instead. An entry with the break flag prints as "|" without its id.
    if (MenuHandle sub = GetSubMenu(menu, i)) {
      shape += "[" + Shape(sub) + "]";
    } else if ((state & kMfSeparator) != 0) {
      shape += "-";
    } else if ((state & kMfMenuBarBreak) != 0) {
      shape += "|";
    } else {
      shape += std::to_string(GetMenuItemID(menu, i));
    }
  }
  return shape;
}

// Gives a bar of three one-entry popups and a set that starts empty. The set is a member, so it
// outlives the menu entries that point at its items.
class SpecialMenuBar : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureUiThread();
    bar_ = CreateMenu();
    for (const char16_t* title : {u"&File", u"&Edit", u"&Help"}) {
      MenuHandle popup = CreatePopupMenu();
      AppendMenuW(popup, kMfString, 100, u"x");
      AppendMenuW(bar_, kMfPopup, reinterpret_cast<uintptr_t>(popup), title);
    }
  }
  void TearDown() override {
    // Takes the popup out and drops the current set while both still exist. DestroyMenu on the bar
    // would otherwise take the popup down with it while SpecialMenu() still named it.
    SetSpecialMenu(nullptr, nullptr, nullptr);
    DestroyMenu(bar_);
  }
  // The bar's titles, "S" for the Special popup.
  std::string titles() {
    std::string out;
    for (int i = 0; i < GetMenuItemCount(bar_); ++i) {
      MenuItemInfo info;
      info.mask = kMiimString;
      GetMenuItemInfoW(bar_, static_cast<std::uint32_t>(i), true, &info);
      // Index 1 is the letter after the "&", so "&File" gives F. Without a Special popup
      // SpecialMenu() is null and matches none of these submenus.
      out += GetSubMenu(bar_, i) == SpecialMenu() ? 'S' : static_cast<char>(info.text[1]);
    }
    return out;
  }

  MenuHandle bar_ = nullptr;
  StoredToolbarSet set_{nullptr, kSetLevelWorkspace, true};
};

TEST_F(SpecialMenuBar, AnEmptySetGivesNoSpecialMenu) {
  SetSpecialMenu(&set_, bar_, nullptr);
  EXPECT_EQ(SpecialMenu(), nullptr);
  EXPECT_EQ(titles(), "FEH");
  EXPECT_EQ(CurrentMacroMenuSet(), &set_);
}

TEST_F(SpecialMenuBar, ThePopupGoesBeforeTheGivenSubmenuElseBeforeTheLastMenu) {
  set_.setOwnList(List({Item(1, 11000)}));
  SetSpecialMenu(&set_, bar_, nullptr);
  EXPECT_EQ(titles(), "FESH");
  // The Edit handle is fetched while the bar still reads FESH. The handle, not the index, names
  // the place, so taking out the old popup does not shift it.
  SetSpecialMenu(&set_, bar_, GetSubMenu(bar_, 1));
  EXPECT_EQ(titles(), "FSEH") << "the old popup is removed first";
  // A menu that is not in the bar counts as no place given.
  const MenuHandle stranger = CreatePopupMenu();
  SetSpecialMenu(&set_, bar_, stranger);
  EXPECT_EQ(titles(), "FESH");
  DestroyMenu(stranger);
  SetSpecialMenu(nullptr, bar_, nullptr);
  EXPECT_EQ(titles(), "FEH");
  EXPECT_EQ(GetMenuItemCount(GetSubMenu(bar_, 1)), 1) << "the neighbours' popups stay whole";
}

TEST(BuildItemMenu, SubmenusColumnsAndHiddenSubmenuStarts) {
  EnsureUiThread();
  struct Case {
    const char* name;
    std::vector<ToolbarItem> items;
    const char* shape;
  };
  // A hidden start opens no submenu, so its end must not close the popup either. If it did, 502
  // would be lost and the position would stop at 4 instead of 5.
  ToolbarItem hiddenStart = Item(5, kItemSubmenuStart);
  hiddenStart.shown = false;
  ToolbarItem hiddenCommand = Item(9, 503);
  hiddenCommand.shown = false;
  const Case cases[] = {
      {"plain", {Item(1, 500), Item(2, kItemSeparator), Item(3, 501)}, "500 - 501"},
      {"submenu",
       {Item(1, 500), Item(4, kItemSubmenuStart), Item(2, 501), Item(6, kItemSubmenuEnd),
        Item(3, 502)},
       "500 [501] 502"},
      {"hidden start lifts its entries",
       {Item(1, 500), hiddenStart, Item(2, 501), Item(6, kItemSubmenuEnd), Item(3, 502)},
       "500 501 502"},
      {"nested",
       {Item(4, kItemSubmenuStart), Item(5, kItemSubmenuStart), Item(1, 500),
        Item(6, kItemSubmenuEnd), Item(7, kItemSubmenuEnd), Item(2, 501)},
       "[[500]] 501"},
      {"new column",
       {Item(1, 500), Item(8, kItemNewLine), Item(2, 501), hiddenCommand},
       "500 | 501"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ToolbarItemList list = List(c.items);
    int position = 0;
    MenuHandle menu = BuildItemMenu(list, &position, false);
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(Shape(menu), c.shape);
    // The position must also pass hidden items: the last case ends at 4 although the popup has
    // three entries.
    EXPECT_EQ(position, list.count());
    DestroyMenu(menu);
  }
  // By position the ids are list index + 1, which keeps 0 free for a popup closed without a
  // choice.
  const ToolbarItemList list = List({Item(1, 500), Item(2, 501)});
  int position = 0;
  MenuHandle byPosition = BuildItemMenu(list, &position, true);
  EXPECT_EQ(Shape(byPosition), "1 2");
  DestroyMenu(byPosition);
}

TEST(SpecialMenuMnemonic, MatchesTheAmpersandLetterInEitherCaseAndSkipsGreyedEntries) {
  EnsureUiThread();
  const ToolbarItemList list =
      List({Texted(1, 11000, "&Report"), Texted(2, 11001, "Re&fresh"), Texted(3, 11002, "&fold")});
  int position = 0;
  MenuHandle menu = BuildItemMenu(list, &position, false);
  EXPECT_EQ(SpecialMenuMnemonic(menu, u'r'), 0);
  EXPECT_EQ(SpecialMenuMnemonic(menu, u'F'), 1);
  EXPECT_EQ(SpecialMenuMnemonic(menu, u'x'), -1);
  MenuItemInfo info;
  // The mask limits the change to the state, so the text with its "&" stays there for the search.
  info.mask = kMiimState;
  info.state = kMfGrayed;
  SetMenuItemInfoW(menu, 1, true, info);
  EXPECT_EQ(SpecialMenuMnemonic(menu, u'f'), 2) << "a greyed entry is passed over";
  DestroyMenu(menu);
}

TEST(SpecialMenuDrawing, MeasuresTextAndImageAndLeavesColoursOutOfMenus) {
  EnsureUiThread();
  ToolbarItem coloured = Texted(1, 500, "Colour");
  // A ColorRef holds red in its low byte, so this image is red and the pixels below are compared
  // with qRgb(255, 0, 0).
  coloured.image = ColourImage(0x0000FF);
  MeasureItemInfo measure;
  measure.controlType = kOdtMenu;
  measure.itemData = reinterpret_cast<uintptr_t>(&coloured);
  MeasureMenuItem(&measure, 0);
  EXPECT_GT(measure.width, 2 * GetSystemMetrics(kSmCxFrame) + 16);
  EXPECT_GE(measure.height, 16 + GetSystemMetrics(kSmCyBorder));
  // Without an item just the fixed part is left: the 16 wide image box and a frame width on both
  // sides.
  MeasureItemInfo empty;
  MeasureMenuItem(&empty, 0);
  EXPECT_EQ(empty.width, 2 * GetSystemMetrics(kSmCxFrame) + 16);

  QImage image(80, 20, QImage::Format_RGB32);
  image.fill(Qt::white);
  const DcHandle dc = CreateImageDc(&image, 0, Rect{0, 0, 80, 20});
  DrawItemInfo draw;
  draw.controlType = kOdtMenu;
  draw.itemAction = kOdaDrawEntire;
  draw.dc = dc;
  draw.area = Rect{0, 0, 80, 20};
  draw.itemData = reinterpret_cast<uintptr_t>(&coloured);
  DrawMenuItem(&draw, 0);
  DeleteImageDc(dc);
  const QRgb menu = image.pixel(0, 0);
  for (int x = 1; x < 17; ++x) {
    EXPECT_NE(image.pixel(x, 10), qRgb(255, 0, 0)) << "no colour cell at x " << x;
  }
  EXPECT_EQ(image.pixel(3, 10), menu) << "the image box stays the menu colour";
}

}  // namespace
}  // namespace norvane
