/*
 * Turns toolbar item lists into native popup menus, places one of them in the frame's menu bar as
 * the Special menu, and measures, draws and finds mnemonics for the entries. Owner-drawn entries
 * carry the address of their ToolbarItem as menu data, and the drawing code reads the item through
 * it. A menu must therefore be destroyed before the list it was built from changes or is freed.
 * SetSpecialMenu keeps to this by taking down the old popup before it touches the new set.
 * Measuring and drawing depend on the mode, so both need the same one for an entry to fit its
 * text.
 */
#include "Client/Program/Source/frame/toolbar/SpecialMenu.h"

#include <algorithm>
#include <string>

#include "Client/Program/Source/frame/toolbar/ToolbarItemDisplay.h"
#include "Client/Program/Source/frame/toolbar/ToolbarSet.h"
#include "Client/Program/Source/services/windows/UiLibrary.h"
#include "Client/Program/Source/ui/KeyboardMap.h"
#include "Client/Program/Source/ui/UiLanguage.h"
#include "Platform/ui/DeviceContext.h"
#include "Platform/ui/Fonts.h"
#include "Platform/ui/SystemMetrics.h"

namespace norvane {
namespace {

// Counts bytes of Windows-1252 text, with the closing zero, before the conversion to UTF-16.
constexpr int kMenuTextBytes = 50;

// The bar is the one the popup was last meant for. It is kept after the popup has gone, so it
// means something only while popup is not null.
struct SpecialMenuState {
  MenuHandle bar = nullptr;
  MenuHandle popup = nullptr;
};
SpecialMenuState& specialState() {
  static SpecialMenuState state;
  return state;
}

std::u16string displayText(const ToolbarItem& item) {
  char text[kMenuTextBytes] = {};
  ItemDisplayText(item, text, sizeof text);
  return Windows1252ToUtf16(text);
}

// The keyboard context of a set mode.
int contextOfMode(int mode) {
  switch (mode) {
    case 1:
      return 2;
    case 2:
      return 4;
    default:
      return 1;
  }
}

// Mode 0 has no shortcuts; the empty text makes measuring and drawing leave out the shortcut
// column.
std::u16string shortcutText(const ToolbarItem& item, int mode) {
  if (mode == 0) return {};
  return Windows1252ToUtf16(
      ShortcutTextForCommand(CurrentKeyboardMap(), contextOfMode(mode), item.command()));
}

bool setItemData(MenuHandle menu, int position, const ToolbarItem* item) {
  MenuItemInfo info;
  // The mask limits the call to the data field, so the type, state and text set by AppendMenuW
  // stay as they are.
  info.mask = kMiimData;
  info.data = reinterpret_cast<uintptr_t>(item);
  return SetMenuItemInfoW(menu, static_cast<std::uint32_t>(position), true, info);
}

// Null means either that the query failed or that the entry carries no item; callers skip both
// alike.
const ToolbarItem* itemOf(MenuHandle menu, int position) {
  MenuItemInfo info;
  info.mask = kMiimData | kMiimState | kMiimFType;
  if (!GetMenuItemInfoW(menu, static_cast<std::uint32_t>(position), true, &info)) return nullptr;
  return reinterpret_cast<const ToolbarItem*>(info.data);
}

// The start marker that matches the end marker at the position.
int matchingStart(const ToolbarItemList& list, int end) {
  // Walks back counting nesting. For start, item, start, item, end, end at 0 to 5 and end = 5, the
  // depth goes 1 at 5, 2 at 4, 1 at 2 and 0 at 0, so the result is 0. An end without a start gives
  // -1.
  int depth = 0;
  for (int i = end; i >= 0; --i) {
    const std::uint16_t command = list[static_cast<std::size_t>(i)].command();
    if (command == kItemSubmenuEnd) ++depth;
    if (command == kItemSubmenuStart && --depth == 0) return i;
  }
  return -1;
}

}  // namespace

// The data is attached in a second call, to the last position. If that call fails the entry stays
// in the menu, and it is up to the caller to destroy the menu.
bool AppendOwnerDrawnItem(MenuHandle menu, const ToolbarItem* item, std::uint32_t id, bool greyed) {
  if (!AppendMenuW(menu, kMfOwnerDraw | (greyed ? kMfGrayed : 0), id, displayText(*item)))
    return false;
  return setItemData(menu, GetMenuItemCount(menu) - 1, item);
}

// Builds one menu level and calls itself for submenus. Position is the first index to read on
// entry and, on success, the index after the last one used. The caller owns the returned menu; on
// failure the result is null and all that was built is destroyed.
MenuHandle BuildItemMenu(const ToolbarItemList& list, int* position, bool idsByPosition) {
  MenuHandle menu = CreatePopupMenu();
  if (menu == nullptr) return nullptr;
  const auto fail = [menu] {
    DestroyMenu(menu);
    return static_cast<MenuHandle>(nullptr);
  };
  for (int i = *position; i < list.count(); ++i) {
    const ToolbarItem& item = list[static_cast<std::size_t>(i)];
    if (!item.shown) continue;
    switch (item.command()) {
      case kItemSubmenuEnd: {
        *position = i + 1;
        // A hidden start marker opens no submenu, so its items land in the current menu. Its end
        // marker must then not close that menu, nor may an end that has no start.
        const int start = matchingStart(list, i);
        if (start >= 0 && list[static_cast<std::size_t>(start)].shown) return menu;
        continue;
      }
      case kItemSubmenuStart: {
        int next = i + 1;
        MenuHandle sub = BuildItemMenu(list, &next, idsByPosition);
        if (sub == nullptr) return fail();
        if (!AppendMenuW(menu, kMfOwnerDraw | kMfPopup, reinterpret_cast<uintptr_t>(sub),
                         displayText(item))) {
          // Until it is appended, the submenu does not belong to the menu, so destroying the menu
          // would not free it.
          DestroyMenu(sub);
          return fail();
        }
        setItemData(menu, GetMenuItemCount(menu) - 1, &item);
        // The loop adds one again. With a start at 3 and its end at 5, next comes back as 6, i
        // becomes 5 and the loop goes on at 6.
        i = next - 1;
        continue;
      }
      case kItemNewLine:
        if (!AppendMenuW(menu, kMfMenuBarBreak, 0, u"")) return fail();
        continue;
      case kItemSeparator:
        if (!AppendMenuW(menu, kMfSeparator, 0, u"")) return fail();
        continue;
      default: {
        // Ids by position start at 1, which leaves 0 free to mean that nothing was chosen.
        const std::uint32_t id = idsByPosition ? static_cast<std::uint32_t>(i + 1) : item.command();
        if (!AppendOwnerDrawnItem(menu, &item, id, false)) return fail();
        continue;
      }
    }
  }
  *position = list.count();
  return menu;
}

MenuHandle SpecialMenu() { return specialState().popup; }

// Replaces the popup and the set in force. The set is put in force even when no menu bar is given
// or building fails; a null set just clears the menu.
void SetSpecialMenu(ToolbarSet* set, MenuHandle menuBar, MenuHandle beforeSubmenu) {
  SpecialMenuState& state = specialState();
  // The frame may have destroyed the bar since, so it is checked before its entries are searched.
  if (state.popup != nullptr && IsMenu(state.bar)) {
    for (int i = GetMenuItemCount(state.bar) - 1; i >= 0; --i) {
      if (GetSubMenu(state.bar, i) == state.popup) {
        RemoveMenu(state.bar, static_cast<std::uint32_t>(i), kMfByPosition);
        break;
      }
    }
  }
  // RemoveMenu only detaches a submenu, so the popup still has to be destroyed.
  if (state.popup != nullptr) DestroyMenu(state.popup);
  state.popup = nullptr;
  if (set != nullptr) set->resolve();
  // The toolbar's set is passed back unchanged, as only the menu's set is to change here.
  SetCurrentToolbarSets(CurrentToolbarSet(), set);
  if (set == nullptr || menuBar == nullptr) return;
  state.bar = menuBar;
  int position = 0;
  MenuHandle popup = BuildItemMenu(set->effectiveList(), &position, false);
  if (popup == nullptr) return;
  if (GetMenuItemCount(popup) == 0) {
    DestroyMenu(popup);
    return;
  }
  const int count = GetMenuItemCount(menuBar);
  // Without a match for beforeSubmenu the popup goes before the last entry: with 5 entries it is
  // inserted at 4. An empty bar gives 0.
  int at = std::max(count - 1, 0);
  if (beforeSubmenu != nullptr) {
    for (int i = count - 1; i >= 0; --i) {
      if (GetSubMenu(menuBar, i) == beforeSubmenu) {
        at = i;
        break;
      }
    }
  }
  char16_t title[64] = {};
  LoadUiStringW(kTextSpecialMenu, title, 64);
  if (!InsertMenuW(menuBar, static_cast<std::uint32_t>(at), kMfByPosition | kMfPopup,
                   reinterpret_cast<uintptr_t>(popup), title)) {
    DestroyMenu(popup);
    return;
  }
  // Recorded only after the insertion worked, so a popup held in the state is always one that was
  // placed in a bar.
  state.popup = popup;
}

bool IsSpecialMenu(MenuHandle menu, MenuHandle root) {
  if (root == nullptr) root = specialState().popup;
  if (menu == nullptr || root == nullptr) return false;
  if (menu == root) return true;
  for (int i = 0; i < GetMenuItemCount(root); ++i) {
    MenuHandle sub = GetSubMenu(root, i);
    // The null check also ends the recursion: a null root would start again from the whole Special
    // menu.
    if (sub != nullptr && IsSpecialMenu(menu, sub)) return true;
  }
  return false;
}

// Returns the position of the first enabled entry with the character after an ampersand, or -1.
// For "S&ave" both 'a' and 'A' match; letters outside A to Z must match exactly.
int SpecialMenuMnemonic(MenuHandle menu, char16_t character) {
  const auto lower = [](char16_t c) {
    return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c;
  };
  for (int i = 0; i < GetMenuItemCount(menu); ++i) {
    const std::uint32_t state = GetMenuState(menu, static_cast<std::uint32_t>(i), kMfByPosition);
    // Separators and line breaks are not owner-drawn and carry no item.
    if ((state & (kMfGrayed | kMfDisabled)) != 0 || (state & kMftOwnerDraw) == 0) continue;
    const ToolbarItem* item = itemOf(menu, i);
    if (item == nullptr) continue;
    const std::u16string text = displayText(*item);
    for (std::size_t at = text.find(u'&'); at != std::u16string::npos && at + 1 < text.size();
         at = text.find(u'&', at + 1)) {
      if (lower(text[at + 1]) == lower(character)) return i;
    }
  }
  return -1;
}

void DrawMenuItem(DrawItemInfo* draw, int mode) {
  if ((draw->itemAction & (kOdaDrawEntire | kOdaSelect)) != 0) {
    const auto* item = reinterpret_cast<const ToolbarItem*>(draw->itemData);
    if (item == nullptr) return;
    const auto dc = static_cast<DcHandle>(draw->dc);
    const Rect& area = draw->area;
    const bool selected = (draw->itemState & kOdsSelected) != 0;
    const bool greyed = (draw->itemState & (kOdsGrayed | kOdsDisabled)) != 0;
    // The device context is lent by the menu, so its font, colours and background mode are put
    // back at the end.
    const int saved = SaveDC(dc);
    SelectObject(dc, GetLibraryNormalFont());
    FillRect(dc, area, GetSysColorBrush(selected ? kColorHighlight : kColorMenu));
    const int imageWidth = ItemImageWidth(item);
    const int left = area.left + GetSystemMetrics(kSmCxBorder);
    const int top = (area.top + area.bottom - kItemImageSide) / 2;
    if (!IsColourImage(item->image)) {
      DrawItemImage(item, dc, left, top, left + imageWidth, top + kItemImageSide, greyed);
    }
    // Greyed is tested first, so a greyed entry keeps its grey text even on the highlight
    // background.
    SetTextColor(dc, GetSysColor(greyed     ? kColorGrayText
                                 : selected ? kColorHighlightText
                                            : kColorMenuText));
    SetBkMode(dc, kTransparent);
    Rect text{left + imageWidth + GetSystemMetrics(kSmCxFrame), area.top, area.right, area.bottom};
    DrawText(dc, displayText(*item), &text,
             kDtSingleLine | kDtVCenter | (mode == 0 ? kDtNoPrefix : 0));
    if (mode != 0) {
      const std::u16string shortcut = shortcutText(*item, mode);
      Rect right{text.left, area.top, area.right - GetSystemMetrics(kSmCxFrame), area.bottom};
      if (!shortcut.empty())
        DrawText(dc, shortcut, &right, kDtSingleLine | kDtVCenter | kDtNoPrefix | kDtRight);
    }
    RestoreDC(dc, saved);
  }
  // DrawFocusRect inverts the pixels, so the same call draws the rectangle when focus comes and
  // removes it when focus goes.
  if ((draw->itemAction & kOdaFocus) != 0)
    DrawFocusRect(static_cast<DcHandle>(draw->dc), draw->area);
}

void MeasureMenuItem(MeasureItemInfo* measure, int mode) {
  const auto* item = reinterpret_cast<const ToolbarItem*>(measure->itemData);
  const int frameX = GetSystemMetrics(kSmCxFrame);
  const int borderY = GetSystemMetrics(kSmCyBorder);
  if (item == nullptr) {
    measure->width = 2 * frameX + kItemImageSide;
    measure->height = kItemImageSide + borderY;
    return;
  }
  // No device context comes with a measure request, so one is made; it needs the font that
  // DrawMenuItem uses, or the widths would not fit.
  const DcHandle dc = CreateScreenDc();
  const int saved = SaveDC(dc);
  SelectObject(dc, GetLibraryNormalFont());
  Rect text;
  DrawText(dc, displayText(*item), &text,
           kDtCalcRect | kDtSingleLine | (mode == 0 ? kDtNoPrefix : 0));
  // With a frame of 4, an image of 16 and a text of 60 the width is 84; a shortcut of 40 adds 4 +
  // 40 and makes it 128.
  measure->width = 2 * frameX + ItemImageWidth(item) + text.width();
  measure->height = std::max(text.height(), kItemImageSide) + borderY;
  const std::u16string shortcut = shortcutText(*item, mode);
  if (!shortcut.empty()) {
    Rect keys;
    DrawText(dc, shortcut, &keys, kDtCalcRect | kDtSingleLine | kDtNoPrefix);
    measure->width += frameX + keys.width();
  }
  RestoreDC(dc, saved);
  DeleteDC(dc);
}

}  // namespace norvane
