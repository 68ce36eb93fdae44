/*
 * Exercises the menu and accelerator functions through their public calls, with menus read from an
 * embedded fixture resource or built item by item. A menu exists twice here: as a handle whose
 * items hold text, state and data, and as a QMenu that BuildQMenu or TrackPopupMenu makes from it.
 * Owner windows and hooks are plain functions, so they write what they receive into static or
 * global storage, which a test clears before the step it measures. TrackPopupMenu blocks until the
 * menu closes, so the simulated user is either an installed chooser or a zero timer queued
 * beforehand.
 */
#include "Platform/ui/Menus.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QMenu>
#include <QTimer>
#include <utility>
#include <vector>

#include "Platform/ui/Accelerators.h"
#include "Platform/ui/Keyboard.h"
#include "Platform/ui/MenuBar.h"
#include "Platform/ui/MessageHooks.h"
#include "Platform/ui/UiTestSupport.h"
#include "Platform/ui/UiWindow.h"

namespace norvane {
namespace {

// Gives a reference because the loaders take the address of the resource data. Resource 200 in it
// is a menu and 201 an accelerator table.
const ResourceData& Fixture() {
  return EmbeddedResources(norvane_resources_ui_fixture_begin, norvane_resources_ui_fixture_end);
}

// Reads by position. A failed lookup is recorded with EXPECT, since ASSERT cannot be used in a
// function that returns a value, and the caller then compares whatever text the fresh info holds.
std::u16string ItemText(MenuHandle menu, uint32_t position) {
  MenuItemInfo info;
  info.mask = kMiimString;
  EXPECT_TRUE(GetMenuItemInfoW(menu, position, true, &info));
  return info.text;
}

TEST(MenusTest, LoadsTheResourceWithPopupsChecksAndSeparators) {
  MenuHandle bar = LoadMenuW(&Fixture(), 200);
  ASSERT_NE(bar, nullptr);
  ASSERT_EQ(GetMenuItemCount(bar), 2);
  MenuHandle file = GetSubMenu(bar, 0);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(ItemText(bar, 0), u"&File");
  // The second entry of the bar is a plain command and not a popup, so it has an id of its own.
  EXPECT_EQ(GetMenuItemID(bar, 1), 13);
  ASSERT_EQ(GetMenuItemCount(file), 4);
  // The stored text keeps \b between the label and the shortcut; it becomes a tab only when a
  // QMenu is built.
  EXPECT_EQ(ItemText(file, 0), u"&Open...\bCtrl+O");
  EXPECT_EQ(GetMenuState(file, 10, kMfByCommand) & kMfChecked, kMfChecked);
  MenuItemInfo info;
  info.mask = kMiimFType | kMiimState;
  ASSERT_TRUE(GetMenuItemInfoW(file, 1, true, &info));
  EXPECT_EQ(info.type, kMftSeparator);
  EXPECT_NE(GetSubMenu(file, 2), nullptr);
  // An entry that opens a popup has no command id, which is reported as -1.
  EXPECT_EQ(GetMenuItemID(file, 2), -1);
  EXPECT_EQ(GetMenuState(bar, 12, kMfByCommand) & kMfGrayed, kMfGrayed);  // found in a popup

  // The return value is the state before the change: item 10 was loaded checked, so kMfChecked
  // comes back although the call clears it. The search starts at the bar and goes down into its
  // popups, and the next line sees the change through the popup itself.
  EXPECT_EQ(CheckMenuItem(bar, 10, kMfByCommand | kMfUnchecked), int{kMfChecked});
  EXPECT_EQ(GetMenuState(file, 10, kMfByCommand) & kMfChecked, 0u);
  info.mask = kMiimString;
  info.text = u"Other";
  // With false the number is a command id. Item 11 sits two levels below the bar, so this also
  // shows that the search goes deeper than one popup.
  ASSERT_TRUE(SetMenuItemInfoW(bar, 11, false, info));
  EXPECT_EQ(ItemText(GetSubMenu(file, 2), 0), u"Other");
  EXPECT_FALSE(SetMenuItemInfoW(bar, 999, false, info));

  // Destroying the bar destroys the popups under it, so the handle in file is dead without a call
  // of its own, and a second destroy of the bar reports failure.
  EXPECT_TRUE(DestroyMenu(bar));
  EXPECT_FALSE(IsMenu(file));
  EXPECT_FALSE(DestroyMenu(bar));
  EXPECT_EQ(LoadMenuW(&Fixture(), 999), nullptr);
}

// Builds a QMenu from the loaded popup without showing it, so the owner can be 0, and compares its
// actions with the resource items position by position.
TEST(MenusTest, QMenuShowsTheShortcutColumnAndSendsCommands) {
  ui_test::EnsureUiThread();
  MenuHandle bar = LoadMenuW(&Fixture(), 200);
  QMenu* menu = BuildQMenu(GetSubMenu(bar, 0), 0);
  ASSERT_NE(menu, nullptr);
  QList<QAction*> actions = menu->actions();
  ASSERT_EQ(actions.size(), 4);
  // QMenu draws what follows a tab in its shortcut column, so the \b of the stored text has to
  // arrive as \t.
  EXPECT_EQ(actions[0]->text(), QString("&Open...\tCtrl+O"));
  EXPECT_TRUE(actions[0]->isChecked());
  EXPECT_TRUE(actions[1]->isSeparator());
  ASSERT_NE(actions[2]->menu(), nullptr);
  EXPECT_FALSE(actions[3]->isEnabled());
  // The caller owns the built QMenu. The menu handles are separate objects and are destroyed by
  // their own call.
  delete menu;
  DestroyMenu(bar);
}

// An item can carry two images, one for each check state. North is unchecked and South is checked,
// so between them the two items cover both choices.
TEST(MenusTest, AnItemsCheckMarkImagesShowByItsCheckState) {
  ui_test::EnsureUiThread();
  MenuHandle popup = CreatePopupMenu();
  ASSERT_TRUE(AppendMenuW(popup, kMfString, 12001, u"North\bthe north"));
  ASSERT_TRUE(AppendMenuW(popup, kMfString | kMfChecked, 12002, u"South"));
  QImage red(8, 8, QImage::Format_RGB32);
  red.fill(Qt::red);
  const GdiHandle mark = gdi_internal::AdoptBitmap(red, 32);
  ASSERT_NE(mark, 0u);
  // The first image is for the unchecked state and the second for the checked state. North gets
  // the same bitmap for both.
  EXPECT_TRUE(SetMenuItemBitmaps(popup, 12001, kMfByCommand, mark, mark));
  // South gets only a checked image. Its missing unchecked image is what the lookup for 12002
  // reads back as 0 below.
  EXPECT_TRUE(SetMenuItemBitmaps(popup, 1, kMfByPosition, 0, mark));
  EXPECT_FALSE(SetMenuItemBitmaps(popup, 999, kMfByCommand, mark, mark));
  EXPECT_EQ(GetMenuItemBitmap(popup, 0, kMfByPosition, false), mark);
  EXPECT_EQ(GetMenuItemBitmap(popup, 12002, kMfByCommand, false), 0u);
  QMenu* menu = BuildQMenu(popup, 0);
  ASSERT_NE(menu, nullptr);
  const QList<QAction*> actions = menu->actions();
  ASSERT_EQ(actions.size(), 2);
  // North is unchecked, so this icon comes from its unchecked image.
  EXPECT_FALSE(actions[0]->icon().isNull());
  EXPECT_EQ(actions[0]->text(), QString("North\tthe north"));
  EXPECT_FALSE(actions[1]->icon().isNull()) << "the checked image of a checked item";
  delete menu;
  DestroyMenu(popup);
  // The bitmap is deleted last, after the QMenu and the menu that were given it.
  DeleteObject(mark);
}

// Keys in an open menu pass the message filters with kMsgfMenu: one a
// filter claims does nothing in the menu, the others work as usual.
struct ClaimedKeys {
  // Holds copies of the messages, because the filter is handed only a pointer and the test reads
  // them after the keys have been sent. The members are static since a hook is a plain function
  // without an object.
  static inline std::vector<Msg> seen;
  // Kept so that the filter can name itself when it passes a message on to the next hook.
  static inline HookHandle hook = 0;
  static LResult filter(int code, WParam wParam, LParam lParam) {
    const Msg* msg = reinterpret_cast<const Msg*>(lParam);
    // Recording comes before the claim, so a claimed key is seen as well.
    if (code == kMsgfMenu) seen.push_back(*msg);
    // A nonzero answer claims the message. Down is claimed here, and other keys go on along the
    // hook chain.
    if (code == kMsgfMenu && msg->wParam == kVkDown) return 1;
    return CallNextHook(hook, code, wParam, lParam);
  }
};

// Sends one claimed and one unclaimed key to an open menu and tells them apart by whether the
// highlight moves.
TEST(MenusTest, MenuKeysPassTheMessageFiltersAndClaimedOnesStayAway) {
  ui_test::EnsureUiThread();
  MenuHandle bar = LoadMenuW(&Fixture(), 200);
  // The owner 77 is just a number with no window behind it. It is checked again below as the
  // window field of the messages the filter saw.
  QMenu* menu = BuildQMenu(GetSubMenu(bar, 0), 77);
  ASSERT_NE(menu, nullptr);
  menu->show();
  // The highlight is put on the first entry so that both checks below have a known starting point.
  menu->setActiveAction(menu->actions()[0]);
  ClaimedKeys::seen.clear();
  ClaimedKeys::hook = SetWindowsHook(kWhMsgFilter, &ClaimedKeys::filter);

  QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
  QApplication::sendEvent(menu, &down);
  // Down was claimed, so the highlight has not moved.
  EXPECT_EQ(menu->activeAction(), menu->actions()[0]);
  QKeyEvent up(QEvent::KeyPress, Qt::Key_Up, Qt::NoModifier);
  QApplication::sendEvent(menu, &up);
  // Up is passed on. The check asks only that the highlight left the first entry, not where it
  // landed.
  EXPECT_NE(menu->activeAction(), menu->actions()[0]);

  // Two messages, so the claimed Down was recorded too. This is an ASSERT because the next lines
  // index into the vector.
  ASSERT_EQ(ClaimedKeys::seen.size(), 2u);
  EXPECT_EQ(ClaimedKeys::seen[0].window, 77u);
  EXPECT_EQ(ClaimedKeys::seen[0].message, kMsgKeyDown);
  EXPECT_EQ(ClaimedKeys::seen[0].wParam, kVkDown);
  EXPECT_EQ(ClaimedKeys::seen[1].wParam, kVkUp);
  UnhookWindowsHook(ClaimedKeys::hook);
  delete menu;
  DestroyMenu(bar);
}

// What the owner of a tracked popup hears.
struct TrackedOwner {
  static inline std::vector<std::pair<uint32_t, WParam>> heard;
  static LResult proc(WindowHandle window, uint32_t message, WParam wParam, LParam lParam) {
    // The messages are kept in order of arrival, so a test can check that the notice of opening
    // comes before the command. Both still go on to DefWindowProc.
    if (message == kMsgInitMenuPopup || message == kMsgCommand) heard.emplace_back(message, wParam);
    return DefWindowProc(window, message, wParam, lParam);
  }
};

// The owner of a submenu greys its second item when told it opens.
struct SubmenuOwner {
  static inline std::vector<std::pair<WParam, LParam>> told;
  static LResult proc(WindowHandle window, uint32_t message, WParam wParam, LParam lParam) {
    if (message == kMsgInitMenuPopup) {
      told.emplace_back(wParam, lParam);
      // This greys the item of the menu handle, not an action of a QMenu. It shows on screen only
      // because the submenu's actions are filled again after this procedure has returned.
      EnableMenuItem(reinterpret_cast<MenuHandle>(wParam), 902, kMfByCommand | kMfGrayed);
    }
    return DefWindowProc(window, message, wParam, lParam);
  }
};

// A submenu is filled as it opens, after its owner has heard of it: an item
// the owner greys then cannot be chosen.
TEST(MenusTest, ASubmenuShowsTheStatesItsOwnerGivesAsItOpens) {
  ui_test::EnsureUiThread();
  ui_test::ScopedWindowClass ownerClass{WindowClass{"SubmenuOwner", &SubmenuOwner::proc}};
  ASSERT_TRUE(ownerClass.registered());
  const WindowHandle owner =
      CreateWindowEx(0, "SubmenuOwner", "", kWsOverlapped, 0, 0, 100, 100, 0, 0, nullptr);
  MenuHandle popup = CreatePopupMenu();
  MenuHandle sub = CreatePopupMenu();
  AppendMenuW(sub, kMfString, 901, u"First");
  AppendMenuW(sub, kMfString, 902, u"Second");
  AppendMenuW(popup, kMfString, 900, u"Top");
  // With kMfPopup the id argument carries the handle of the submenu. Item 900 takes position 0, so
  // this entry is at position 1.
  AppendMenuW(popup, kMfPopup, reinterpret_cast<uintptr_t>(sub), u"More");
  SubmenuOwner::told.clear();

  QMenu* menu = BuildQMenu(popup, owner);
  ASSERT_NE(menu, nullptr);
  QMenu* shown = menu->actions().at(1)->menu();
  ASSERT_NE(shown, nullptr);
  ASSERT_EQ(shown->actions().size(), 2);
  EXPECT_TRUE(shown->actions().at(1)->isEnabled()) << "as built, before it opens";
  // Emitting the signal by hand stands in for the submenu opening, so nothing has to be shown.
  emit shown->aboutToShow();
  ASSERT_EQ(SubmenuOwner::told.size(), 1u);
  // The notice carries the submenu's handle and its position in the parent, which is 1 because
  // "Top" comes before it.
  EXPECT_EQ(SubmenuOwner::told[0], std::make_pair(reinterpret_cast<WParam>(sub), LParam{1}));
  // Still two actions: filling the submenu again replaces the old entries and does not add to
  // them. The actions are fetched anew for the same reason.
  ASSERT_EQ(shown->actions().size(), 2);
  EXPECT_TRUE(shown->actions().at(0)->isEnabled());
  EXPECT_FALSE(shown->actions().at(1)->isEnabled());
  // An action carries the command id of its item as its data.
  EXPECT_EQ(shown->actions().at(1)->data().toUInt(), 902u);
  delete menu;
  // Destroying the popup takes the attached submenu along, so sub needs no call of its own.
  DestroyMenu(popup);
  DestroyWindow(owner);
}

// Tracks the same popup four times: a choice returned, a choice sent as a command, a menu closed
// without a choice, and a real menu driven by keys. The first three use a chooser and open nothing
// on screen.
TEST(MenusTest, ATrackedPopupReturnsTheChosenCommandOrSendsIt) {
  ui_test::EnsureUiThread();
  ui_test::ScopedWindowClass ownerClass{WindowClass{"TrackedOwner", &TrackedOwner::proc}};
  ASSERT_TRUE(ownerClass.registered());
  const WindowHandle owner =
      CreateWindowEx(0, "TrackedOwner", "", kWsOverlapped, 0, 0, 100, 100, 0, 0, nullptr);
  MenuHandle popup = CreatePopupMenu();
  AppendMenuW(popup, kMfString, 801, u"First");
  AppendMenuW(popup, kMfString, 802, u"Second");
  TrackedOwner::heard.clear();

  // The user: the second item, at the point the menu was asked for.
  std::pair<int, int> shownAt;
  // The chooser takes the place of the user: it gets the menu and the requested point and returns
  // the chosen command id. It captures locals by reference, so it must be replaced before they go
  // out of scope.
  InstallPopupMenuChooser([&](MenuHandle menu, int x, int y) {
    EXPECT_EQ(menu, popup);
    shownAt = {x, y};
    return uint32_t(GetMenuItemID(menu, 1));
  });
  EXPECT_EQ(TrackPopupMenu(popup, kTpmReturnCmd | kTpmNoNotify | kTpmRightButton, 30, 40, owner),
            802);
  EXPECT_EQ(shownAt, std::make_pair(30, 40));
  EXPECT_TRUE(TrackedOwner::heard.empty()) << "no notice and no command";

  // Without kTpmReturnCmd the result is only 1 for success, and the choice reaches the owner as a
  // command message.
  EXPECT_EQ(TrackPopupMenu(popup, 0, 0, 0, owner), 1);
  ASSERT_EQ(TrackedOwner::heard.size(), 2u);
  // The owner hears of the opening first, while it can still change the items, and of the command
  // after it.
  EXPECT_EQ(TrackedOwner::heard[0],
            std::make_pair(kMsgInitMenuPopup, reinterpret_cast<WParam>(popup)));
  EXPECT_EQ(TrackedOwner::heard[1], std::make_pair(kMsgCommand, WParam{802}));

  InstallPopupMenuChooser([](MenuHandle, int, int) { return 0u; });
  EXPECT_EQ(TrackPopupMenu(popup, kTpmReturnCmd, 0, 0, owner), 0) << "closed without a choice";
  // With no chooser installed, the next TrackPopupMenu opens a real menu.
  InstallPopupMenuChooser(nullptr);

  // Shown for real, the first item chosen by its keys.
  QTimer::singleShot(0, [] {
    // The timer was queued before TrackPopupMenu is called, so it fires inside that call's event
    // loop, when the popup is already the active one.
    QWidget* shown = QApplication::activePopupWidget();
    ASSERT_NE(shown, nullptr);
    // Nothing is highlighted yet, so Down goes to the first entry and Return chooses it, which
    // gives 801.
    QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
    QApplication::sendEvent(shown, &down);
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(shown, &enter);
  });
  TrackedOwner::heard.clear();
  EXPECT_EQ(TrackPopupMenu(popup, kTpmReturnCmd | kTpmNoNotify, 10, 10, owner), 801);
  EXPECT_TRUE(TrackedOwner::heard.empty());
  DestroyMenu(popup);
  DestroyWindow(owner);
}

// Points at the running test's local vector, and is null when no test records.
std::vector<MenuHandle>* g_destroyedMenus = nullptr;
void recordDestroyedMenu(MenuHandle menu) {
  // The null check lets the watch be called harmlessly while nothing is being recorded.
  if (g_destroyedMenus != nullptr) g_destroyedMenus->push_back(menu);
}

// Builds a bar with the popups "Kept" and "Gone", the latter holding "Inner", and follows by the
// destroy watch which handles die at each step.
TEST(MenusTest, RemoveMenuDetachesThePopupThatDeleteMenuDestroys) {
  std::vector<MenuHandle> destroyed;
  g_destroyedMenus = &destroyed;
  // The earlier watch is kept so that it can be put back at the end.
  const MenuDestroyWatch before = SetMenuDestroyWatch(recordDestroyedMenu);
  MenuHandle bar = CreateMenu();
  MenuHandle kept = CreatePopupMenu();
  MenuHandle gone = CreatePopupMenu();
  MenuHandle inner = CreatePopupMenu();
  AppendMenuW(gone, kMfPopup, reinterpret_cast<uintptr_t>(inner), u"&Inner");
  AppendMenuW(bar, kMfPopup, reinterpret_cast<uintptr_t>(kept), u"&Kept");
  AppendMenuW(bar, kMfPopup, reinterpret_cast<uintptr_t>(gone), u"&Gone");
  // Removing position 0 moves "Gone" up from 1 to 0, which is why the delete below uses position 0
  // again.
  EXPECT_TRUE(RemoveMenu(bar, 0, kMfByPosition));
  EXPECT_TRUE(IsMenu(kept));
  EXPECT_TRUE(destroyed.empty()) << "a detached popup lives on";
  EXPECT_TRUE(DeleteMenu(bar, 0, kMfByPosition));
  EXPECT_FALSE(IsMenu(gone));
  EXPECT_FALSE(IsMenu(inner));
  // The outer popup is reported before the one inside it.
  EXPECT_EQ(destroyed, (std::vector<MenuHandle>{gone, inner})) << "the watch hears of both";
  EXPECT_EQ(GetMenuItemCount(bar), 0);
  // The bar is empty now, so position 0 no longer exists and the call fails.
  EXPECT_FALSE(RemoveMenu(bar, 0, kMfByPosition));
  // A detached popup no longer goes with the bar, so it has to be destroyed separately.
  DestroyMenu(kept);
  DestroyMenu(bar);
  EXPECT_EQ(destroyed, (std::vector<MenuHandle>{gone, inner, kept, bar}));
  // Setting a watch returns the one it replaces, so this both restores the earlier watch and
  // checks that ours was still in place.
  EXPECT_EQ(SetMenuDestroyWatch(before), recordDestroyedMenu);
  // The vector is about to go out of scope, so the pointer to it must not remain.
  g_destroyedMenus = nullptr;
}

// Owner-drawn entries are measured by the owner; with kTpmReturnCmd the
// chosen id comes back and no command is sent.
std::vector<uintptr_t> g_measured;
int g_commands = 0;
// Answers a measure request by writing the size into the structure behind lParam and returning 1.
// The item's data is noted first, which tells the test which entry was asked about. Commands are
// counted and still passed on.
LResult MenuOwnerProc(WindowHandle window, uint32_t message, WParam wParam, LParam lParam) {
  if (message == kMsgMeasureItem) {
    auto* measure = reinterpret_cast<MeasureItemInfo*>(lParam);
    g_measured.push_back(measure->itemData);
    measure->width = 80;
    measure->height = 18;
    return 1;
  }
  if (message == kMsgCommand) ++g_commands;
  return DefWindowProc(window, message, wParam, lParam);
}

TEST(MenusTest, TrackPopupMenuReturnsTheChoiceOfOwnerDrawnEntries) {
  ui_test::EnsureUiThread();
  RegisterClassOnce(WindowClass{"MenuOwner", MenuOwnerProc, 1});
  const WindowHandle owner =
      CreateWindowEx(0, "MenuOwner", "", kWsPopup, 0, 0, 10, 10, 0, 0, nullptr);
  MenuHandle popup = CreatePopupMenu();
  // Ids 7 and 8 become positions 0 and 1 through id - 7, and their data becomes 107 and 108.
  for (uint32_t id : {7u, 8u}) {
    AppendMenuW(popup, kMfOwnerDraw, id, u"entry");
    MenuItemInfo info;
    info.mask = kMiimData;
    info.data = 100 + id;
    ASSERT_TRUE(SetMenuItemInfoW(popup, id - 7, true, info));
    // A fresh structure is used, so the value read can only come from the menu.
    MenuItemInfo back;
    back.mask = kMiimData;
    ASSERT_TRUE(GetMenuItemInfoW(popup, id - 7, true, &back));
    EXPECT_EQ(back.data, 100 + id);
  }
  g_measured.clear();
  g_commands = 0;
  QTimer::singleShot(0, [] {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (menu == nullptr) return;
    // Triggers the second entry, whose id is 8, and then closes the menu so that the blocked
    // TrackPopupMenu can return.
    menu->actions().at(1)->trigger();
    menu->close();
  });
  EXPECT_EQ(TrackPopupMenu(popup, kTpmReturnCmd, 20, 20, owner), 8);
  // Each entry was measured once, in menu order.
  EXPECT_EQ(g_measured, (std::vector<uintptr_t>{107, 108}));
  EXPECT_EQ(g_commands, 0);
  DestroyMenu(popup);
  DestroyWindow(owner);
}

// What the owner of an open menu hears while the user moves through it.
struct LoopOwner {
  struct Heard {
    uint32_t message;
    WParam wParam;
    LParam lParam;
    // Lets a whole sequence of messages be compared with one EXPECT_EQ.
    bool operator==(const Heard&) const = default;
  };
  static inline std::vector<Heard> heard;
  // What the owner replies to a character the menu has no mnemonic for: the action in the high
  // word and, for kMncExecute, a position in the low word. Each case sets it before the menu
  // opens.
  static inline LResult charAnswer = 0;
  static LResult proc(WindowHandle window, uint32_t message, WParam wParam, LParam lParam) {
    if (message == kMsgMenuSelect || message == kMsgMenuChar || message == kMsgEnterMenuLoop ||
        message == kMsgExitMenuLoop)
      heard.push_back({message, wParam, lParam});
    // The reply must be returned directly; passing the message to DefWindowProc would lose it.
    if (message == kMsgMenuChar) return charAnswer;
    return DefWindowProc(window, message, wParam, lParam);
  }
};

// Opens the same popup once for each case, walks the highlight over three entries, presses one
// key, and compares the full list of messages the owner received.
TEST(MenusTest, AnOpenMenuTellsItsOwnerTheHighlightedEntryTheUnmatchedCharacterAndTheLoop) {
  ui_test::EnsureUiThread();
  ui_test::ScopedWindowClass ownerClass{WindowClass{"LoopOwner", &LoopOwner::proc}};
  const WindowHandle owner =
      CreateWindowEx(0, "LoopOwner", "", kWsOverlapped, 0, 0, 100, 100, 0, 0, nullptr);
  MenuHandle popup = CreatePopupMenu();
  // The entries end up as 0 Open, 1 Greyed, 2 More, 3 separator and 4 Zed. The cases and checks
  // below rely on these positions.
  AppendMenuW(popup, kMfString, 801, u"&Open");
  AppendMenuW(popup, kMfString | kMfGrayed, 802, u"&Greyed");
  MenuHandle more = CreatePopupMenu();
  AppendMenuW(more, kMfString, 803, u"&Inner");
  AppendMenuW(popup, kMfPopup, reinterpret_cast<uintptr_t>(more), u"&More");
  AppendMenuW(popup, kMfSeparator, 0, u"");
  AppendMenuW(popup, kMfString, 804, u"Zed");
  const auto popupParam = reinterpret_cast<LParam>(popup);
  using H = LoopOwner::Heard;

  struct Case {
    const char* what;
    Qt::Key key;
    QString text;
    LResult answer;
    int chosen;
    std::vector<H> afterKey;
  };
  // In the second case the reply names position 4 with kMncExecute, so Zed is chosen and 804
  // returned. In the third, z goes to the owner although an entry is called "Zed", because that
  // text has no & and so no mnemonic.
  const Case cases[] = {
      {"a mnemonic the menu has is its own",
       Qt::Key_O,
       "o",
       0,
       801,
       {{kMsgMenuSelect, MakeWParam(801, kMfHilite), popupParam}}},
      {"the owner chooses by position",
       Qt::Key_Q,
       "q",
       LResult{4 | (kMncExecute << 16)},
       804,
       {{kMsgMenuChar, MakeWParam('q', kMfPopup), popupParam},
        {kMsgMenuSelect, MakeWParam(804, kMfHilite), popupParam}}},
      {"the owner closes the menu",
       Qt::Key_Z,
       "z",
       LResult{kMncClose << 16},
       0,
       {{kMsgMenuChar, MakeWParam('z', kMfPopup), popupParam}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LoopOwner::heard.clear();
    LoopOwner::charAnswer = c.answer;
    // An ASSERT inside the timer function leaves only that function. This flag shows that the
    // checks there were reached and got past the rectangles.
    bool rectsSeen = false;
    QTimer::singleShot(0, [&] {
      auto* shown = qobject_cast<QMenu*>(QApplication::activePopupWidget());
      ASSERT_NE(shown, nullptr);
      EXPECT_TRUE(InMenuLoop());
      shown->setActiveAction(shown->actions().at(0));
      // A greyed entry is never the menu's active one: the pointer over
      // it is what selects it.
      QAction* greyed = shown->actions().at(1);
      QMouseEvent move(QEvent::MouseMove, QPointF(shown->actionGeometry(greyed).center()),
                       QPointF(shown->mapToGlobal(shown->actionGeometry(greyed).center())),
                       Qt::NoButton, Qt::NoButton, Qt::NoModifier);
      QApplication::sendEvent(shown, &move);
      Rect item{};
      ASSERT_TRUE(GetMenuItemRect(owner, popup, 1, &item));
      // Only the popup itself is open, as its submenu has not been shown, so there is one
      // rectangle.
      const std::vector<Rect> open = OpenMenuRects();
      ASSERT_EQ(open.size(), 1u);
      EXPECT_TRUE(item.left >= open[0].left && item.right <= open[0].right &&
                  item.top >= open[0].top && item.bottom <= open[0].bottom);
      EXPECT_GT(item.top, open[0].top) << "the second entry lies below the first";
      EXPECT_FALSE(GetMenuItemRect(owner, more, 0, &item)) << "not shown";
      rectsSeen = true;
      // Moves on to the submenu entry, so each case sends its key from the same highlight.
      shown->setActiveAction(shown->actions().at(2));
      QKeyEvent key(QEvent::KeyPress, c.key, Qt::NoModifier, c.text);
      QApplication::sendEvent(shown, &key);
      // If the key left the menu open, it is closed here, or TrackPopupMenu would not return.
      if (shown->isVisible()) shown->close();
    });
    EXPECT_EQ(TrackPopupMenu(popup, kTpmReturnCmd | kTpmNoNotify, 10, 10, owner), c.chosen);
    EXPECT_TRUE(rectsSeen);
    EXPECT_FALSE(InMenuLoop());
    // The part common to all cases. Plain entries are reported by command id, but the submenu
    // entry by its position, 2, together with kMfPopup.
    std::vector<H> expected = {{kMsgEnterMenuLoop, 1, 0},
                               {kMsgMenuSelect, MakeWParam(801, kMfHilite), popupParam},
                               {kMsgMenuSelect, MakeWParam(802, kMfHilite | kMfGrayed), popupParam},
                               {kMsgMenuSelect, MakeWParam(2, kMfHilite | kMfPopup), popupParam}};
    expected.insert(expected.end(), c.afterKey.begin(), c.afterKey.end());
    // Closing is announced by a selection with flags 0xFFFF and no menu, and then the end of the
    // loop, whether or not something was chosen.
    expected.push_back({kMsgMenuSelect, MakeWParam(0, 0xFFFF), 0});
    expected.push_back({kMsgExitMenuLoop, 1, 0});
    EXPECT_EQ(LoopOwner::heard, expected);
  }

  EXPECT_EQ(EnableMenuItem(popup, 802, kMfByCommand | kMfEnabled), int{kMfGrayed});
  EXPECT_EQ(GetMenuState(popup, 802, kMfByCommand) & kMfsDisabled, 0u);
  // The previous state of an enabled item is 0, which differs from the -1 for an item that is not
  // found.
  EXPECT_EQ(EnableMenuItem(popup, 0, kMfByPosition | kMfDisabled), 0);
  EXPECT_EQ(GetMenuState(popup, 801, kMfByCommand) & kMfsDisabled, kMfDisabled);
  EXPECT_EQ(EnableMenuItem(popup, 999, kMfByCommand), -1);
  DestroyMenu(popup);
  DestroyWindow(owner);
}

// The ids 7001 and 7002 are used without making windows, which is enough to check that each id
// gets its own menu and keeps it between calls.
TEST(MenusTest, SystemMenuIsPerWindowAndRevertable) {
  MenuHandle first = GetSystemMenu(7001, false);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(GetSystemMenu(7001, false), first);
  EXPECT_NE(GetSystemMenu(7002, false), first);
  EXPECT_EQ(GetMenuItemID(first, GetMenuItemCount(first) - 1), int{kScClose});
  // Asking for a revert destroys the window's menu and returns null, so the old handle is dead.
  EXPECT_EQ(GetSystemMenu(7001, true), nullptr);
  EXPECT_FALSE(IsMenu(first));
  // Drops the second menu too, so that nothing stays behind for these made-up ids.
  GetSystemMenu(7002, true);
  // A window's system menu goes with the window.
  ui_test::EnsureUiThread();
  const WindowHandle window =
      CreateWindowEx(0, "Static", "", kWsOverlapped, 0, 0, 50, 50, 0, 0, nullptr);
  ASSERT_NE(window, 0u);
  const MenuHandle its = GetSystemMenu(window, false);
  ASSERT_TRUE(IsMenu(its));
  DestroyWindow(window);
  EXPECT_FALSE(IsMenu(its));
}

// The fixture table has three rows. They are loaded, copied out, and partly reused for a table of
// the test's own.
TEST(AcceleratorsTest, LoadsCopiesAndMatchesRows) {
  AcceleratorHandle loaded = LoadAcceleratorsW(&Fixture(), 201);
  ASSERT_NE(loaded, nullptr);
  // Loading the same table again gives the same handle and no second copy.
  EXPECT_EQ(LoadAcceleratorsW(&Fixture(), 201), loaded);
  // With no destination the call only reports the number of rows.
  ASSERT_EQ(CopyAcceleratorTable(loaded, nullptr, 0), 3);
  Accelerator rows[4];
  // There is room for four rows, but the result counts the three that were copied.
  ASSERT_EQ(CopyAcceleratorTable(loaded, rows, 4), 3);
  EXPECT_EQ(rows[0], (Accelerator{kFVirtKey, 0x74, 40}));
  EXPECT_EQ(rows[1], (Accelerator{kFVirtKey | kFShift | kFControl, 'S', 41}));
  // This row matches a typed character and not a virtual key, so kFVirtKey is absent.
  EXPECT_EQ(rows[2].key, '+');
  EXPECT_EQ(rows[2].flags & kFVirtKey, 0);
  EXPECT_FALSE(DestroyAcceleratorTable(loaded));  // lives with the module

  // Takes only the first two rows, so '+' is not in the new table.
  AcceleratorHandle made = CreateAcceleratorTable(rows, 2);
  ASSERT_NE(made, nullptr);
  const Accelerator* match = MatchAccelerator(made, 'S', true, true, false);
  ASSERT_NE(match, nullptr);
  EXPECT_EQ(match->command, 41);
  // One modifier less than the row asks for is enough to lose the match.
  EXPECT_EQ(MatchAccelerator(made, 'S', false, true, false), nullptr);
  EXPECT_TRUE(DestroyAcceleratorTable(made));
  EXPECT_EQ(CreateAcceleratorTable(rows, 0), nullptr);
}

// A window procedure has no place for a test's local, so kMsgNull delivers the address where later
// commands are stored. That variable must outlive the commands sent to the window.
LResult RecordCommand(WindowHandle, uint32_t message, WParam wParam, LParam) {
  static WParam* seen = nullptr;
  if (message == kMsgNull) seen = reinterpret_cast<WParam*>(wParam);
  if (message == kMsgCommand && seen != nullptr) *seen = wParam;
  // Nothing is passed to DefWindowProc, so kMsgNcCreate has to be answered with 1 here, or the
  // window would not be created.
  return message == kMsgNcCreate ? 1 : 0;
}

TEST(AcceleratorsTest, TranslatesKeyDownsWithTheHeldModifiers) {
  ui_test::EnsureUiThread();
  RegisterClassOnce(WindowClass{"AcceleratorTarget", RecordCommand, 1});
  WindowHandle window = CreateWindowEx(0, "AcceleratorTarget", "", 0, 0, 0, 10, 10, 0, 0, nullptr);
  ASSERT_NE(window, 0u);
  WParam command = 0;
  SendMessage(window, kMsgNull, reinterpret_cast<WParam>(&command), 0);
  Accelerator rows[] = {{kFVirtKey | kFControl, 'S', 41}, {0, '+', 42}};
  AcceleratorHandle table = CreateAcceleratorTable(rows, 2);

  // Control is not held yet, so the key alone does not match its row.
  EXPECT_FALSE(TranslateAccelerator(window, table, Msg{window, kMsgKeyDown, 'S', 0, 0}));
  NoteKeyState(kVkControl, true);
  EXPECT_TRUE(TranslateAccelerator(window, table, Msg{window, kMsgKeyDown, 'S', 0, 0}));
  // The high word 1 marks a command that came from an accelerator, and the low word is the row's
  // command, 41.
  EXPECT_EQ(command, WParam{0x10000 | 41});
  // Control is released again so that the '+' row, which asks for no modifier, is tried without
  // one.
  NoteKeyState(kVkControl, false);
  // A row without kFVirtKey is matched against a character message and not a key-down.
  EXPECT_TRUE(TranslateAccelerator(window, table, Msg{window, kMsgChar, '+', 0, 0}));
  EXPECT_EQ(command, WParam{0x10000 | 42});
  EXPECT_FALSE(TranslateAccelerator(window, table, Msg{window, kMsgKeyUp, 'S', 0, 0}));
  DestroyAcceleratorTable(table);
  DestroyWindow(window);
}

TEST(AcceleratorsTest, KeyNamesComeFromScanCodes) {
  ui_test::EnsureUiThread();
  struct Case {
    uint32_t virtualKey;
    const char16_t* name;
  } cases[] = {{0x74, u"F5"}, {'S', u"S"}, {0x6B, u"Num +"}, {'7', u"7"}};
  for (const Case& c : cases) {
    // The names are looked up by scan code, so the virtual key is converted first; 0 would mean
    // that it has none.
    uint32_t scan = MapVirtualKeyToScanCode(c.virtualKey);
    ASSERT_NE(scan, 0u) << c.virtualKey;
    char16_t name[32];
    // The scan code goes into the bits from 16 up, where a key message carries it in lParam.
    GetKeyNameTextW(static_cast<LParam>(scan) << 16, name, 32);
    EXPECT_EQ(std::u16string(name), c.name) << c.virtualKey;
  }
}

}  // namespace
}  // namespace norvane
