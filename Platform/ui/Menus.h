#pragma once
// Menus of the UI thread: menu bars and popups held as our own item lists
// (handles are pointers to them), loaded from MENU resources, read and
// changed item by item, and shown through QMenu / QMenuBar. A text may
// hold '\b': what follows is the right-aligned shortcut column. Each
// top-level window has a system menu of its own (GetSystemMenu).
//
// REQUIRES: the UI thread.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Platform/core/ResourceData.h"
#include "Platform/core/Window.h"
#include "Platform/ui/GdiObjects.h"

class QAction;
class QMenu;

namespace norvane {

struct MenuObject;
using MenuHandle = MenuObject*;

// Item flags of AppendMenu and the MENU resource.
inline constexpr uint32_t kMfString = 0x0000;
inline constexpr uint32_t kMfGrayed = 0x0001;
inline constexpr uint32_t kMfDisabled = 0x0002;
inline constexpr uint32_t kMfBitmap = 0x0004;
inline constexpr uint32_t kMfChecked = 0x0008;
inline constexpr uint32_t kMfPopup = 0x0010;
inline constexpr uint32_t kMfEnd = 0x0080;  // resource only: last item of a level
inline constexpr uint32_t kMfOwnerDraw = 0x0100;
// The item starts a new column of a popup. A QMenu has no columns: the
// layer keeps the flag (GetMenuState) and shows such a popup in one column.
inline constexpr uint32_t kMfMenuBarBreak = 0x0020;
inline constexpr uint32_t kMfSeparator = 0x0800;
inline constexpr uint32_t kMfByCommand = 0x0000;
inline constexpr uint32_t kMfByPosition = 0x0400;
inline constexpr uint32_t kMfUnchecked = 0x0000;

// Menu messages to the owner of an open menu (the window of the bar, or
// TrackPopupMenu's owner). kMsgMenuSelect: an entry is highlighted;
// wParam MakeWParam(the command id, or a popup entry's position; flags of
// kMfPopup, kMfHilite, kMfSysMenu, kMfGrayed, kMfDisabled, kMfChecked,
// kMfOwnerDraw), lParam the menu that holds the entry; when the menu
// closes, flags 0xFFFF and lParam 0. kMsgMenuChar: a character that no
// entry of the open menu takes as its mnemonic (a menu of owner-drawn
// entries asks for every character); wParam MakeWParam(character,
// kMfPopup), lParam the open menu; the answer's high word kMncClose closes
// the menu, kMncExecute chooses (or opens) the entry at the low word's
// position, 0 leaves the key to the menu. kMsgEnterMenuLoop and
// kMsgExitMenuLoop bracket a menu's showing; wParam true for
// TrackPopupMenu.
inline constexpr uint32_t kMsgMenuSelect = 0x011F;
inline constexpr uint32_t kMsgMenuChar = 0x0120;
inline constexpr uint32_t kMsgEnterMenuLoop = 0x0211;
inline constexpr uint32_t kMsgExitMenuLoop = 0x0212;
inline constexpr uint32_t kMfHilite = 0x0080;
inline constexpr uint32_t kMfSysMenu = 0x2000;
inline constexpr uint32_t kMfMouseSelect = 0x8000;
inline constexpr uint32_t kMncIgnore = 0;
inline constexpr uint32_t kMncClose = 1;
inline constexpr uint32_t kMncExecute = 2;

// Item types and states as GetMenuItemInfo reports them.
inline constexpr uint32_t kMftString = 0x0000;
inline constexpr uint32_t kMftBitmap = 0x0004;
inline constexpr uint32_t kMftOwnerDraw = 0x0100;
inline constexpr uint32_t kMftSeparator = 0x0800;
inline constexpr uint32_t kMfsChecked = 0x0008;
inline constexpr uint32_t kMfsDisabled = 0x0003;

// System-menu commands (kMsgSysCommand's wParam).
inline constexpr uint32_t kScSize = 0xF000;
inline constexpr uint32_t kScMove = 0xF010;
inline constexpr uint32_t kScMinimize = 0xF020;
inline constexpr uint32_t kScMaximize = 0xF030;
inline constexpr uint32_t kScClose = 0xF060;
// The keyboard opens the menu bar; lParam the mnemonic letter, 0 for none.
inline constexpr uint32_t kScKeyMenu = 0xF100;
inline constexpr uint32_t kScRestore = 0xF120;

// What a MenuItemInfo call reads or writes.
inline constexpr uint32_t kMiimState = 0x0001;
inline constexpr uint32_t kMiimId = 0x0002;
inline constexpr uint32_t kMiimSubMenu = 0x0004;
inline constexpr uint32_t kMiimString = 0x0040;
inline constexpr uint32_t kMiimFType = 0x0100;
inline constexpr uint32_t kMiimData = 0x0020;

struct MenuItemInfo {
  uint32_t mask = 0;
  uint32_t type = 0;
  uint32_t state = 0;
  uint32_t id = 0;
  MenuHandle subMenu = nullptr;
  std::u16string text;
  uintptr_t data = 0;  // the owner's value (an owner-drawn entry's item)
};

MenuHandle CreateMenu();       // a menu bar
MenuHandle CreatePopupMenu();  // a popup
// Destroys the menu and its popups; false for null or an unknown handle.
bool DestroyMenu(MenuHandle menu);
bool IsMenu(MenuHandle menu);
// Called with every menu as it is destroyed, however it goes (DestroyMenu,
// DeleteMenu, its window's end), the menu before its popups, while its
// handle cannot yet be given to a new menu: a table kept by handle forgets
// it there. One watch for the process; returns the one it replaces (null:
// none).
using MenuDestroyWatch = void (*)(MenuHandle menu);
MenuDestroyWatch SetMenuDestroyWatch(MenuDestroyWatch watch);

// Appends an item: with kMfPopup, idOrPopup is the popup (which the menu
// now owns); with kMfSeparator no text.
bool AppendMenuW(MenuHandle menu, uint32_t flags, uintptr_t idOrPopup, std::u16string_view text);
// Inserts before position (at the end for a position past it).
bool InsertMenuW(MenuHandle menu, uint32_t position, uint32_t flags, uintptr_t idOrPopup,
                 std::u16string_view text);

// Removes an item by position or command (kMfByPosition / kMfByCommand);
// an item's popup is destroyed with it. False when there is no such item.
bool DeleteMenu(MenuHandle menu, uint32_t item, uint32_t flags);

// As DeleteMenu, but an item's popup is detached, not destroyed.
bool RemoveMenu(MenuHandle menu, uint32_t item, uint32_t flags);

// -1 for an invalid menu.
int GetMenuItemCount(MenuHandle menu);
// The command id at position; -1 for a popup or no item.
int GetMenuItemID(MenuHandle menu, int position);
MenuHandle GetSubMenu(MenuHandle menu, int position);

// Item by position, or by command (searching popups too).
bool GetMenuItemInfoW(MenuHandle menu, uint32_t item, bool byPosition, MenuItemInfo* info);
bool SetMenuItemInfoW(MenuHandle menu, uint32_t item, bool byPosition, const MenuItemInfo& info);
// The previous check state (kMfChecked or 0), -1 when there is no item.
int CheckMenuItem(MenuHandle menu, uint32_t item, uint32_t flags);
// The item's state bits (kMfChecked, kMfGrayed, kMfDisabled, kMfPopup ...),
// 0xFFFFFFFF when there is no item.
uint32_t GetMenuState(MenuHandle menu, uint32_t item, uint32_t flags);
// Sets kMfGrayed / kMfDisabled of an item (kMfEnabled clears both); the
// previous state bits, -1 when there is no item.
inline constexpr uint32_t kMfEnabled = 0x0000;
int EnableMenuItem(MenuHandle menu, uint32_t item, uint32_t flags);
// The check-mark images of an item (bitmaps the caller keeps; 0 for none):
// the menu shows the one of the item's check state beside its text.
bool SetMenuItemBitmaps(MenuHandle menu, uint32_t item, uint32_t flags, GdiHandle unchecked,
                        GdiHandle checked);
GdiHandle GetMenuItemBitmap(MenuHandle menu, uint32_t item, uint32_t flags, bool checked);

// A MENU resource of module (standard form); null when missing or damaged.
MenuHandle LoadMenuW(ModuleHandle module, const ResourceId& name);

// The system menu of a top-level window, made on first use with Restore,
// Move, Size, Minimize, Maximize, a separator and Close; revert destroys a
// changed one and returns null. The frame shows it on Alt+Space.
MenuHandle GetSystemMenu(WindowHandle window, bool revert);

// Builds a QMenu of a popup as it stands (the text after '\b' as the
// shortcut column, checks and disabled items; popups as submenus); the
// caller owns the result. Choosing an item sends kMsgCommand (or
// kMsgSysCommand for a system menu) to owner.
QMenu* BuildQMenu(MenuHandle popup, WindowHandle owner, bool systemMenu = false);

// The screen rectangle of the entry at position of an open popup; false
// while menu is not shown. window is the owner (kept for the call's form).
bool GetMenuItemRect(WindowHandle window, MenuHandle menu, uint32_t position, Rect* rect);
// The screen rectangles of the menus open now, outermost first.
std::vector<Rect> OpenMenuRects();
// True while a menu is shown (between kMsgEnterMenuLoop and
// kMsgExitMenuLoop).
bool InMenuLoop();

// Flags of TrackPopupMenu.
inline constexpr uint32_t kTpmRightButton = 0x0002;
inline constexpr uint32_t kTpmNoNotify = 0x0080;
inline constexpr uint32_t kTpmReturnCmd = 0x0100;

// Shows the popup at the screen point and returns when it closes. With
// kTpmReturnCmd the result is the chosen item's id (0 for none) and
// nothing is sent; otherwise the choice goes to owner as kMsgCommand and
// the result is 1 when an item was chosen. Without kTpmNoNotify owner is
// sent kMsgInitMenuPopup first. kTpmRightButton lets either button choose,
// as Qt's menus always do. 0 for an invalid menu.
int TrackPopupMenu(MenuHandle popup, uint32_t flags, int x, int y, WindowHandle owner);

// Tests: a chooser answers TrackPopupMenu in place of the user with the id
// of the item chosen (0: none), and no menu shows; an empty chooser shows
// the menus again.
using PopupMenuChooser = std::function<uint32_t(MenuHandle popup, int x, int y)>;
void InstallPopupMenuChooser(PopupMenuChooser chooser);

namespace ui_internal {
// A shown QMenu of popup: its highlighted entries go to owner as
// kMsgMenuSelect, its characters as kMsgMenuChar, its showing and closing
// open and end the menu loop. Each action that stands for an entry carries
// its menu and position (TagMenuAction).
void WatchMenu(QMenu* menu, MenuHandle popup, WindowHandle owner, bool systemMenu);
void TagMenuAction(QAction* action, MenuHandle menu, int position);
void EnterMenuLoop(WindowHandle owner, bool tracked);
// Ends the loop at once (a popup whose exec returned).
void EndMenuLoop();
// The window is being destroyed: the menus it owns close, and a loop it
// owns ends with nobody to tell.
void MenuOwnerGone(WindowHandle window);
}  // namespace ui_internal

}  // namespace norvane
