#pragma once
// The Special menu ("S&pecial" in the frame's menu bar): the shown items
// of the current macro-menu set as owner-drawn entries (image, text, the
// command's shortcut), in submenus and columns. The same entry drawing
// serves the toolbar's more popup. Each entry carries its ToolbarItem as
// item data: the set's effective list must outlive the menu.
//
// REQUIRES: the frame thread.

#include <cstdint>

#include "Client/Program/Source/frame/toolbar/ToolbarItem.h"
#include "Platform/ui/Menus.h"
#include "Platform/ui/UiMessages.h"

namespace norvane {

class ToolbarSet;

inline constexpr std::uint32_t kTextSpecialMenu = 6690;      // "S&pecial"
inline constexpr std::uint32_t kTextSpecialMenuHelp = 6692;  // its menu help line

// Appends an owner-drawn command entry for the item.
bool AppendOwnerDrawnItem(MenuHandle menu, const ToolbarItem* item, std::uint32_t id, bool greyed);

// A popup of the list from *position on (one level: a submenu end whose
// start is shown ends it, *position then after the end); ids are the
// commands, or list position + 1 with idsByPosition. Null on failure.
MenuHandle BuildItemMenu(const ToolbarItemList& list, int* position, bool idsByPosition);

// Removes the Special popup from its bar, makes the set the current
// macro-menu set and, when it gives entries, inserts its popup before
// beforeSubmenu (when in the bar), else before the bar's last menu.
void SetSpecialMenu(ToolbarSet* set, MenuHandle menuBar, MenuHandle beforeSubmenu);
MenuHandle SpecialMenu();
// The root (the Special popup when null) or a submenu of it at any depth.
bool IsSpecialMenu(MenuHandle menu, MenuHandle root);
// The first entry neither greyed nor disabled whose text has "&" and the
// character (either case); -1 for none.
int SpecialMenuMnemonic(MenuHandle menu, char16_t character);

// Owner drawing of an entry; mode is the active window's (1 viewing, 2
// editing, 4 no database) for the shortcut text, 0 for none and "&" shown
// as it is.
void DrawMenuItem(DrawItemInfo* draw, int mode);
void MeasureMenuItem(MeasureItemInfo* measure, int mode);

}  // namespace norvane
