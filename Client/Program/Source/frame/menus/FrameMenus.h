#pragma once
// The frame's three menu bars (1 no database window, 2 a database window,
// 3 a window that edits a record): the items the client never shows are
// pruned at load, Search submenus can stand on the bar of their own
// ("promoted"), menu 3 can carry its record commands in a Record menu of
// their own, and message 1034 puts up the bar, keyboard map, toolbar and
// Special menu of the active window.
//
// REQUIRES: the UI thread.

#include <cstdint>

#include "Platform/core/WindowMessages.h"
#include "Platform/ui/Menus.h"

namespace norvane {

// Promotion flags (the "Promote Menus" setting holds the wanted ones).
inline constexpr std::uint32_t kPromoteTag = 0x01;
inline constexpr std::uint32_t kPromoteKeep = 0x02;
inline constexpr std::uint32_t kPromoteBrowse = 0x04;
inline constexpr std::uint32_t kPromoteRelational = 0x08;
inline constexpr std::uint32_t kPromoteRecordMenu = 0x10;
inline constexpr std::uint32_t kPromoteData = 0x20;

// Popup ids of the Search menu and its submenus, and of menu 3's File.
inline constexpr int kPopupSearch = 1700;
inline constexpr int kPopupRelational = 1740;
inline constexpr int kPopupData = 1750;
inline constexpr int kPopupTag = 750;
inline constexpr int kPopupKeep = 770;
inline constexpr int kPopupBrowse = 760;
inline constexpr int kPopupEditingFile = 102;

// Removes the items the client never shows, the submenus left empty and
// the separators they leave, at any depth.
void PruneMenu(MenuHandle menu);

// The promotion state of menus 2 and 3 (flags above). Tests start over
// with ResetMenuPromotion.
std::uint32_t MenuPromotionState();
void ResetMenuPromotion();

// The promotion state written back to the "Promote Menus" setting (the
// client's end) when it differs from the setting as this client read it.
void SaveMenuPromotion();

// Moves one Search submenu of menu 2 to the bar (promote) or back; nothing
// when it already stands there.
void PromoteMenu(MenuHandle databaseMenu, std::uint32_t flag, int popupId, bool promote);
// The Promote-this-menu commands: slot 0 Relational, 1 Tag, 2 Keep, 3
// Browse, 4 Data toggled.
void TogglePromotionSlot(MenuHandle databaseMenu, int slot);
// Brings the menus into the wanted flags (the setting at frame creation).
void ApplyMenuPromotion(MenuHandle databaseMenu, MenuHandle editingMenu, std::uint32_t wanted);
// After the options changed: the Record menu as the wanted flags' 0x10
// says, the bar redrawn.
void ApplyRecordMenuSetting(MenuHandle editingMenu, WindowHandle frame, std::uint32_t wanted);
// Moves Save Record to Quit without saving out of menu 3's File into a
// Record menu after it, or back, as flag 0x10 of the state says.
void SeparateRecordMenu(MenuHandle editingMenu, WindowHandle frame, bool redraw);
// Moves count items from source (from sourcePosition) into destination
// at destinationPosition, keeping their state.
void MoveMenuItems(MenuHandle destination, int destinationPosition, MenuHandle source,
                   int sourcePosition, int count);

// Positions in menu, -1 when absent: the item whose key is key (a popup's
// key is its popup id); a popup by id; a popup by handle and an item by
// id, both searched from the last item.
int FindMenuItemPosition(MenuHandle menu, int key);
int FindSubmenuPosition(MenuHandle menu, int popupId);
int FindSubmenuByHandle(MenuHandle menu, MenuHandle submenu);
int FindMenuItemById(MenuHandle menu, int id);
// The position of the last enabled item (popups only when asked) whose
// mnemonic letter is character, case-blind; -1 when none.
int FindMnemonic(MenuHandle menu, char16_t character, bool popupsOnly);
// Where the parts of menu 3 that an embedded object's menus merge around
// stand: the File menu (popup 102) and the submenus 818 and 160, each as
// the menu that holds it and its position there (null and -1 when
// absent); message 1228 answers with it.
struct MenuPart {
  MenuHandle holder = nullptr;
  int position = -1;
};
struct MenuPartsRecord {
  MenuPart file;
  MenuPart part818;
  MenuPart part160;
};
inline constexpr int kPopupMenuPart818 = 818;
inline constexpr int kPopupMenuPart160 = 160;
MenuPartsRecord LocateMenuParts(MenuHandle menu);

// The mnemonic letter of a text (the character after a single '&'), 0
// when it has none.
char16_t MenuMnemonic(std::u16string_view text);

// The command key of a selected menu item (flags as kMsgMenuSelect gives
// them): a popup's is its popup id, or 0xEFFF for a system menu, 0xDFFF
// for the active maximised child's, 6692 for the Special menu; 4096 less
// for the child's system-menu commands.
inline constexpr std::uint32_t kMenuSelectPopup = 0x0010;
inline constexpr std::uint32_t kMenuSelectSystem = 0x2000;
int MenuItemKey(int item, std::uint32_t flags, MenuHandle menu);
// The key as the help tables know it: window-list items, keyboard macros
// and items 1201 to 1297 folded to their first, the record aliases to
// their commands.
int FoldMenuItemKey(int key);

// Message 1034: the active window's bar, keyboard map, toolbar and Special
// menu (the frame's own without a record window).
void UpdateFrameMenus();

// Fills the shortcut column of a popup and its submenus from the current
// keyboard map.
void RefreshPopupShortcuts(MenuHandle popup);

// The frame's keyboard maps (built-in, this computer's, the frame's own
// copy), made with the frame and gone with it.
void CreateFrameKeyboardMaps();
void DestroyFrameKeyboardMaps();

// The frame's menu messages. kMsgMenuSelect: the menu help mode of the
// replacement menu, else the help line and help window for the entry.
// kMsgMenuChar: the answer for a character no entry of the open menu
// takes (a promoted menu's letter in the Search menu, a Search submenu's
// letter on the bar, the Special menu's owner-drawn entries).
// kMsgInitMenuPopup: the menu help mode for a popup; true when the popup
// belongs to the replacement menu and needs nothing more.
void OnFrameMenuSelect(WindowHandle frame, WParam wParam, LParam lParam);
LResult OnFrameMenuChar(WindowHandle frame, WParam wParam, LParam lParam);
bool MenuHelpModeForPopup(MenuHandle popup);

}  // namespace norvane
