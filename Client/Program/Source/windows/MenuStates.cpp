// The commands' states applied to a menu before it opens.

#include <cstdio>
#include <string>

#include "Client/Program/Source/search/LFCB.h"
#include "Client/Program/Source/services/text/UiStringLoaders.h"
#include "Client/Program/Source/windows/CommandState.h"
#include "Client/Program/Source/windows/WindowListCommands.h"

namespace norvane::windows {
namespace {

constexpr std::uint32_t kTagCountText = 2058;
// The two commands whose item text carries a live tag count.
constexpr std::uint32_t kBlackTagCount = 755;
constexpr std::uint32_t kRedTagCount = 40072;
// The radio mark of an item's type.
constexpr std::uint32_t kMftRadioCheck = 0x0200;

// An item that opens a submenu is never taken for a separator, and neither is one that cannot be
// read, so neither gets deleted as such.
bool isSeparator(MenuHandle menu, int position) {
  MenuItemInfo info;
  info.mask = kMiimFType | kMiimSubMenu;
  return GetMenuItemInfoW(menu, static_cast<std::uint32_t>(position), true, &info) &&
         info.subMenu == nullptr && (info.type & kMftSeparator) != 0;
}

// No separator follows another or stands last; a first one goes too while
// more than one item is left.
void tidySeparators(MenuHandle menu) {
  // Goes from the end so that a deletion does not shift the positions still to visit. From A, -,
  // -, B, - the last separator goes first, then the earlier of the two in the middle, leaving A,
  // -, B.
  for (int i = GetMenuItemCount(menu) - 1; i >= 0; --i) {
    if (!isSeparator(menu, i)) continue;
    const int count = GetMenuItemCount(menu);
    if (i == count - 1 || isSeparator(menu, i + 1))
      DeleteMenu(menu, static_cast<std::uint32_t>(i), kMfByPosition);
  }
  if (GetMenuItemCount(menu) > 1 && isSeparator(menu, 0)) DeleteMenu(menu, 0, kMfByPosition);
}

void setEnabled(MenuHandle menu, int position, bool enabled) {
  MenuItemInfo info;
  info.mask = kMiimState;
  if (!GetMenuItemInfoW(menu, static_cast<std::uint32_t>(position), true, &info)) return;
  // The state is read first and only the enabling bits change, so a check mark survives.
  info.state = enabled ? info.state & ~kMfsDisabled : info.state | kMfGrayed;
  SetMenuItemInfoW(menu, static_cast<std::uint32_t>(position), true, info);
}

void setRadio(MenuHandle menu, int position) {
  MenuItemInfo info;
  info.mask = kMiimFType;
  if (!GetMenuItemInfoW(menu, static_cast<std::uint32_t>(position), true, &info)) return;
  // This only selects the shape of the mark; it appears once the item is checked.
  info.type |= kMftRadioCheck;
  SetMenuItemInfoW(menu, static_cast<std::uint32_t>(position), true, info);
}

// The tag count of the window's database in the colour.
std::uint32_t tagCount(WindowHandle window, int colour) {
  PerWindow* data = PerWindow::fromWindow(window);
  const ROpenDataFile* file =
      data != nullptr && data->database != nullptr ? data->database->conversation : nullptr;
  // A window with no data or no database passes a null file on to the count.
  return ROpenDataFile::countTagged(file, colour);
}

}  // namespace

// Finds the item's new text by its command: a tag count, or a text asked from a format editor
// window. Wherever no text can be had it returns early and the item keeps the one it has.
void SetMenuItemAltText(MenuHandle menu, int position, std::uint32_t id, bool firstText,
                        WindowHandle window) {
  (void)firstText;
  std::u16string text;
  if (id == kBlackTagCount || id == kRedTagCount) {
    char16_t pattern[256] = {};
    if (LoadInstalledUiFormatW(kTagCountText, pattern, 256) <= 0) return;
    const std::uint32_t count =
        tagCount(window, id == kBlackTagCount ? ROpenDataFile::kTagBlack : ROpenDataFile::kTagRed);
    // The pattern holds one number, "%d" or "%u".
    const std::u16string form(pattern);
    const std::size_t at = form.find(u'%');
    if (at == std::u16string::npos || at + 1 >= form.size()) return;
    char digits[16];
    std::snprintf(digits, sizeof digits, "%u", static_cast<unsigned>(count));
    // The two characters from the percent sign on are replaced: "%d tagged" with a count of 12
    // becomes "12 tagged".
    text = form.substr(0, at);
    for (const char* c = digits; *c != 0; ++c) text += static_cast<char16_t>(*c);
    text += form.substr(at + 2);
  } else if (IsFormatEditorWindow(window)) {
    // A designer names its own Undo and Redo.
    char16_t buffer[kChildCommandTextMax] = {};
    SendMessage(window, kChildCommandText, id, reinterpret_cast<LParam>(buffer));
    if (buffer[0] == 0) return;
    text = buffer;
  } else {
    // The undo and redo texts come with edit mode, the frame's pairs of
    // texts with its full menus: until then the item keeps its text.
    return;
  }
  for (char16_t& c : text) {
    if (c == u'\t') c = u'\b';
  }
  // Only the text is in the mask, so the item's id, state and type stay as they are.
  MenuItemInfo info;
  info.mask = kMiimString;
  info.text = text;
  SetMenuItemInfoW(menu, static_cast<std::uint32_t>(position), true, info);
}

// Goes through the items from last to first, because unavailable ones may be deleted on the way.
// With a nonzero chosen, the check marks of this menu follow that command instead of the commands'
// own states.
void UpdateMenuStates(WindowHandle window, MenuHandle menu, std::uint32_t chosen, bool recursive) {
  if (menu == nullptr) return;
  // Done before the items are counted, so that what it puts in the menu gets its states too.
  FillCommandRangeMenu(menu);
  for (int i = GetMenuItemCount(menu) - 1; i >= 0; --i) {
    if (MenuHandle popup = GetSubMenu(menu, i); popup != nullptr) {
      // The chosen command is not handed down: submenus show their commands' own check marks.
      if (recursive) UpdateMenuStates(window, popup, 0, true);
      continue;
    }
    if (isSeparator(menu, i)) continue;
    const int id = GetMenuItemID(menu, i);
    if (id <= 0) continue;
    std::uint32_t state = GetCommandState(static_cast<std::uint32_t>(id), window);
    if (chosen != 0) {
      // Both bits are replaced, so exactly the item whose id equals chosen is checked and the
      // other commands are unchecked.
      state &= ~(kStateChecked | kStateUnchecked);
      state |= static_cast<std::uint32_t>(id) == chosen ? kStateChecked : kStateUnchecked;
    }
    if ((state & kStateRadio) != 0) setRadio(menu, i);
    if ((state & (kStateChecked | kStateUnchecked)) != 0) {
      CheckMenuItem(menu, static_cast<std::uint32_t>(i),
                    kMfByPosition | ((state & kStateChecked) != 0 ? kMfChecked : kMfUnchecked));
    }
    if ((state & (kStateFirstText | kStateSecondText)) != 0) {
      SetMenuItemAltText(menu, i, static_cast<std::uint32_t>(id), (state & kStateFirstText) != 0,
                         window);
    }
    if ((state & (kStateUnavailable | kStateEnabled | kStateGreyed)) != 0) {
      // Greyed or unavailable wins over enabled when several bits are set. With none of the three
      // the item is left as it was.
      setEnabled(menu, i, (state & (kStateUnavailable | kStateGreyed)) == 0);
      // Outside these two cases an unavailable item stays in the menu, greyed. Deletion comes last
      // for an item, as its position then belongs to the next one.
      if ((state & kStateUnavailable) != 0 && (recursive || ReducedMenuMode())) {
        DeleteMenu(menu, static_cast<std::uint32_t>(i), kMfByPosition);
      }
    }
  }
  // Runs after all deletions, since these can leave separators side by side or at either end.
  tidySeparators(menu);
}

}  // namespace norvane::windows
