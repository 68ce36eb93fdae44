/*
 * Keeps the frame's menu bar in step with the active window and with the user's choice of menus.
 * Submenus of Search can be promoted to the bar and demoted again, and the record commands can
 * leave the editing File menu for one of their own; g_promotion records what has been moved, and
 * every move depends on it matching the menus. UpdateFrameMenus asks the active child for its bar,
 * keyboard map, help context and mode and installs them. The select and character handlers then
 * route help and typed letters according to the bar shown.
 */
#include "Client/Program/Source/frame/menus/FrameMenus.h"

#include <memory>
#include <string>

#include "Client/Program/Source/frame/FrameApplication.h"
#include "Client/Program/Source/frame/FrameParts.h"
#include "Client/Program/Source/frame/FrameWindow.h"
#include "Client/Program/Source/frame/menus/MenuHelp.h"
#include "Client/Program/Source/frame/toolbar/SpecialMenu.h"
#include "Client/Program/Source/seams/HistoryServices.h"
#include "Client/Program/Source/seams/RecordWindowServices.h"
#include "Client/Program/Source/services/settings/UserInterfaceSettings.h"
#include "Client/Program/Source/ui/HelpContext.h"
#include "Client/Program/Source/ui/KeyboardMap.h"
#include "Client/Program/Source/ui/UiLanguage.h"
#include "Client/Program/Source/ui/UiMenus.h"
#include "Components/qorv3msg/StringIds.h"
#include "Platform/core/MessageLoop.h"
#include "Platform/ui/Mdi.h"
#include "Platform/ui/MenuBar.h"

namespace norvane {
namespace {

// Items the client never shows: Validate, Select Invalid, the Make Backup
// pair and its neighbour, Stop and Adjust Indexing.
constexpr int kPrunedItems[] = {865, 866, 8917, 8918, 8919, 9012, 40053};
constexpr std::size_t kPromotedTextMax = 59;
constexpr std::size_t kMovedTextMax = 60;
constexpr int kSaveRecord = 40005;
constexpr int kQuitWithoutSaving = 810;
constexpr int kSpecialMenuKey = 6692;
constexpr int kNoDatabaseMode = 4;
constexpr std::uint32_t kNoDatabaseHelpContext = 4;
constexpr int kDatabaseWindowMenuPopup = 150;
constexpr int kEditingWindowMenuPopup = 160;

// flags has a bit for each menu standing on the bar, plus the wanted state of the Record menu.
// recordMenuApplied tells whether the editing menu really has the Record menu now, and
// recordFirstPosition where its items go back in File.
struct PromotionState {
  std::uint32_t flags = 0;
  bool recordMenuApplied = false;
  int recordFirstPosition = 0;
};
PromotionState g_promotion;

// Each map is built on a pointer to the one before it, so they are created in this order and
// destroyed in reverse.
struct FrameMaps {
  std::unique_ptr<BuiltInKeyboardMap> builtIn;
  std::unique_ptr<ComputerKeyboardMap> computer;
  std::unique_ptr<FixedKeyboardMap> frameCopy;
};
FrameMaps g_frameMaps;

bool isPruned(int id) {
  for (int pruned : kPrunedItems)
    if (pruned == id) return true;
  return false;
}

bool isSeparator(MenuHandle menu, int position) {
  MenuItemInfo info;
  info.mask = kMiimFType;
  return GetMenuItemInfoW(menu, static_cast<std::uint32_t>(position), true, &info) &&
         (info.type & kMftSeparator) != 0;
}

std::u16string itemText(MenuHandle menu, int position) {
  MenuItemInfo info;
  info.mask = kMiimString;
  if (!GetMenuItemInfoW(menu, static_cast<std::uint32_t>(position), true, &info)) return {};
  return info.text;
}

// Takes a popup off a menu without destroying it.
void detachPopup(MenuHandle menu, int position) {
  MenuItemInfo info;
  info.mask = kMiimSubMenu;
  // DeleteMenu destroys a submenu that is still attached, so the link is cleared first and the
  // handle stays usable for InsertMenuW.
  info.subMenu = nullptr;
  SetMenuItemInfoW(menu, static_cast<std::uint32_t>(position), true, info);
  DeleteMenu(menu, static_cast<std::uint32_t>(position), kMfByPosition);
}

bool promoted(std::uint32_t flag) { return (g_promotion.flags & flag) != 0; }

// Moves a popup from Search to the bar. It returns before changing anything when either menu is
// missing, and the flag then stays clear.
void promote(MenuHandle bar, std::uint32_t flag, int popupId) {
  const int searchAt = FindSubmenuPosition(bar, kPopupSearch);
  if (searchAt < 0) return;
  MenuHandle search = GetSubMenu(bar, searchAt);
  const int oldAt = FindSubmenuPosition(search, popupId);
  if (oldAt < 0) return;
  MenuHandle popup = GetSubMenu(search, oldAt);
  std::u16string text = itemText(search, oldAt);
  // The text after the backspace is the shortcut hint that demote adds; it has no place on the
  // bar.
  if (const std::size_t cut = text.find(u'\b'); cut != std::u16string::npos) text.resize(cut);
  if (text.size() > kPromotedTextMax) text.resize(kPromotedTextMax);
  const bool afterTag =
      flag == kPromoteKeep || flag == kPromoteBrowse || flag == kPromoteRelational;
  // The bar keeps the order Search, Data, Tag, Keep, Browse, Relational, counting those already
  // there. With Search at 2 and Data and Keep promoted, Browse goes to 3 + 1 + 1 = 5.
  int at = searchAt + 1;
  if (promoted(kPromoteData) && (flag == kPromoteTag || afterTag)) ++at;
  if (promoted(kPromoteTag) && afterTag) ++at;
  if (promoted(kPromoteKeep) && (flag == kPromoteBrowse || flag == kPromoteRelational)) ++at;
  if (flag == kPromoteRelational && promoted(kPromoteBrowse)) ++at;
  detachPopup(search, oldAt);
  InsertMenuW(bar, static_cast<std::uint32_t>(at), kMfByPosition | kMfPopup,
              reinterpret_cast<uintptr_t>(popup), text);
  g_promotion.flags |= flag;
  // Read after the new flag is set, so it is true just when the last of Data, Tag and Keep leaves
  // Search.
  const bool groupGone = promoted(kPromoteData) && promoted(kPromoteTag) && promoted(kPromoteKeep);
  const bool dropSeparator = flag == kPromoteRelational || flag == kPromoteBrowse ||
                             ((flag == kPromoteData || flag == kPromoteTag) && groupGone) ||
                             (flag == kPromoteKeep && groupGone);
  // Removing the popup did not shift the items above it, so oldAt - 1 is still its neighbour. The
  // separator goes along with a menu, or with the last of the group, that it set apart.
  if (dropSeparator && oldAt > 0 && isSeparator(search, oldAt - 1))
    DeleteMenu(search, static_cast<std::uint32_t>(oldAt - 1), kMfByPosition);
}

// The reverse of promote: finds the popup's place in Search by counting back from the end, past
// the menus that are there now.
void demote(MenuHandle bar, std::uint32_t flag, int popupId) {
  const int barAt = FindSubmenuPosition(bar, popupId);
  const int searchAt = FindSubmenuPosition(bar, kPopupSearch);
  if (barAt < 0 || searchAt < 0) return;
  MenuHandle search = GetSubMenu(bar, searchAt);
  MenuHandle popup = GetSubMenu(bar, barAt);
  std::u16string text = itemText(bar, barAt);
  // "&Tag" becomes "&Tag\bAlt+T", which shows the letter that still opens the menu from the bar.
  if (const char16_t letter = MenuMnemonic(text); letter != 0) {
    text += u"\bAlt+";
    text.push_back(letter >= u'a' && letter <= u'z' ? static_cast<char16_t>(letter - 32) : letter);
  }
  const int n = GetMenuItemCount(search);
  const int tagBit = promoted(kPromoteTag) ? 0 : 1;
  // The number of Data, Tag and Keep menus now in Search. The tail of Search reads separator,
  // Relational, separator, Data, Tag, Keep, separator, Browse, less what is promoted.
  const int d = (promoted(kPromoteData) ? 0 : 1) + (promoted(kPromoteKeep) ? 0 : 1) + tagBit;
  // Relational steps back over the group and its separator. With only Relational on the bar d is
  // 3, so at is n - 4, and Browse with its separator makes it n - 6.
  int at = flag == kPromoteRelational ? n - (d != 0 ? d + 1 : 0) : n;
  if (!promoted(kPromoteKeep) && (flag == kPromoteTag || flag == kPromoteData)) --at;
  if (flag == kPromoteData) at -= tagBit;
  // Browse and the separator above it take two places. Tag, returning while Keep and Browse are in
  // Search, lands at n - 1 - 2 = n - 3, just above Keep.
  if (!promoted(kPromoteBrowse) && flag != kPromoteBrowse) at -= 2;
  // Tag, Keep and Data come back as a group of their own when all three
  // stood on the bar.
  const bool groupReturns = (flag == kPromoteTag || flag == kPromoteKeep || flag == kPromoteData) &&
                            promoted(kPromoteTag) && promoted(kPromoteKeep) &&
                            promoted(kPromoteData);
  if (at < 0) at = 0;
  if (flag == kPromoteRelational || flag == kPromoteBrowse || groupReturns) {
    InsertMenuW(search, static_cast<std::uint32_t>(at), kMfByPosition | kMfSeparator, 0, u"");
    ++at;
  }
  detachPopup(bar, barAt);
  InsertMenuW(search, static_cast<std::uint32_t>(at), kMfByPosition | kMfPopup,
              reinterpret_cast<uintptr_t>(popup), text);
  // Cleared last, because the position above is worked out with this menu still counted as
  // promoted.
  g_promotion.flags &= ~flag;
}

// The index in kSlots is the slot number TogglePromotionSlot takes, so reordering the table
// changes what each slot toggles.
struct Slot {
  std::uint32_t flag;
  int popupId;
};
constexpr Slot kSlots[] = {{kPromoteRelational, kPopupRelational},
                           {kPromoteTag, kPopupTag},
                           {kPromoteKeep, kPopupKeep},
                           {kPromoteBrowse, kPopupBrowse},
                           {kPromoteData, kPopupData}};

// The child's answer to message 1050.
LResult askChild(WindowHandle child, WParam what) {
  // what selects the answer: 0 the bar, 1 the keyboard map, 3 the window menu, 4 the help context,
  // 5 the mode. A zero answer leaves the caller's default or fallback in force.
  return SendMessage(child, kRecordFrameQuery, what, 0);
}

}  // namespace

// Walks from the last item up, so a deletion does not shift the positions still to visit. Submenus
// are pruned first and dropped when left empty. In "A, separator, 865, separator, B" the lower
// separator stays because B was kept, and the upper one goes with 865, leaving "A, separator, B".
void PruneMenu(MenuHandle menu) {
  bool keptSinceSeparator = false;
  bool lastWasRemoved = false;
  for (int i = GetMenuItemCount(menu) - 1; i >= 0; --i) {
    if (MenuHandle sub = GetSubMenu(menu, i); sub != nullptr) {
      PruneMenu(sub);
      if (GetMenuItemCount(sub) == 0) {
        DeleteMenu(menu, static_cast<std::uint32_t>(i), kMfByPosition);
        lastWasRemoved = true;
      } else {
        keptSinceSeparator = true;
      }
      continue;
    }
    if (isSeparator(menu, i)) {
      // Both conditions are needed: a separator with nothing kept below it still stays when no
      // removal caused the gap.
      if (!keptSinceSeparator && lastWasRemoved)
        DeleteMenu(menu, static_cast<std::uint32_t>(i), kMfByPosition);
      keptSinceSeparator = false;
      continue;
    }
    lastWasRemoved = false;
    if (isPruned(GetMenuItemID(menu, i))) {
      DeleteMenu(menu, static_cast<std::uint32_t>(i), kMfByPosition);
      lastWasRemoved = true;
    } else {
      keptSinceSeparator = true;
    }
  }
}

std::uint32_t MenuPromotionState() { return g_promotion.flags; }
void SaveMenuPromotion() {
  // Only a change made here is written: another client may have stored
  // its own since this one read the setting.
  if (g_promotion.flags != GetPromoteMenus()) SetPromoteMenus(g_promotion.flags);
}
// Forgets the state without moving any menu back, so it fits only menus that stand in their loaded
// arrangement.
void ResetMenuPromotion() { g_promotion = PromotionState{}; }

void PromoteMenu(MenuHandle databaseMenu, std::uint32_t flag, int popupId, bool wanted) {
  // Does nothing when the menu already stands where it is wanted. As the flag follows a completed
  // move, a move that found no popup can be asked for again.
  if (promoted(flag) == wanted || databaseMenu == nullptr) return;
  if (wanted)
    promote(databaseMenu, flag, popupId);
  else
    demote(databaseMenu, flag, popupId);
}

void TogglePromotionSlot(MenuHandle databaseMenu, int slot) {
  if (slot < 0 || slot >= static_cast<int>(std::size(kSlots))) return;
  const Slot& s = kSlots[slot];
  PromoteMenu(databaseMenu, s.flag, s.popupId, !promoted(s.flag));
}

void ApplyMenuPromotion(MenuHandle databaseMenu, MenuHandle editingMenu, std::uint32_t wanted) {
  // Walked as Relational, Data, Tag, Keep, Browse, each placed by the flags as the earlier moves
  // left them.
  for (const Slot& s : {kSlots[0], kSlots[4], kSlots[1], kSlots[2], kSlots[3]})
    PromoteMenu(databaseMenu, s.flag, s.popupId, (wanted & s.flag) != 0);
  // This bit records only the wish; SeparateRecordMenu compares it with recordMenuApplied and does
  // the move.
  g_promotion.flags = (g_promotion.flags & ~kPromoteRecordMenu) | (wanted & kPromoteRecordMenu);
  SeparateRecordMenu(editingMenu, 0, false);
}

void ApplyRecordMenuSetting(MenuHandle editingMenu, WindowHandle frame, std::uint32_t wanted) {
  g_promotion.flags = (g_promotion.flags & ~kPromoteRecordMenu) | (wanted & kPromoteRecordMenu);
  SeparateRecordMenu(editingMenu, frame, true);
}

void RefreshPopupShortcuts(MenuHandle popup) {
  KeyboardMap* map = CurrentKeyboardMap();
  // Without a current keyboard map the texts stay as they are. The loop below repeats the refresh
  // in submenus at every depth.
  if (popup == nullptr || map == nullptr) return;
  RefreshMenuShortcuts(map, popup);
  for (int i = GetMenuItemCount(popup) - 1; i >= 0; --i)
    if (MenuHandle sub = GetSubMenu(popup, i); sub != nullptr) RefreshPopupShortcuts(sub);
}

// Moves a run of items, keeping their order. The source position stays fixed because each removal
// brings the next item up to it, while the destination advances: three items from position 2
// arrive at 0, 1 and 2.
void MoveMenuItems(MenuHandle destination, int destinationPosition, MenuHandle source,
                   int sourcePosition, int count) {
  for (int i = 0; i < count; ++i) {
    const auto from = static_cast<std::uint32_t>(sourcePosition);
    const std::uint32_t state = GetMenuState(source, from, kMfByPosition);
    // No item at this place, so the run was shorter than count; what has moved so far stays moved.
    if (state == 0xFFFFFFFF) return;
    const bool separator = isSeparator(source, sourcePosition);
    MenuHandle popup = GetSubMenu(source, sourcePosition);
    // A submenu moves whole.
    const uintptr_t id = separator ? 0
                         : popup != nullptr
                             ? reinterpret_cast<uintptr_t>(popup)
                             : static_cast<uintptr_t>(GetMenuItemID(source, sourcePosition));
    std::u16string text = separator ? std::u16string() : itemText(source, sourcePosition);
    if (text.size() > kMovedTextMax) text.resize(kMovedTextMax);
    // The popup must survive leaving its old menu, since its handle is inserted again below.
    if (popup != nullptr)
      detachPopup(source, sourcePosition);
    else
      DeleteMenu(source, from, kMfByPosition);
    // The state was read before the removal, so checks and greying travel with the item.
    const std::uint32_t flags = kMfByPosition | (separator ? kMfSeparator : 0) |
                                (popup != nullptr ? kMfPopup : 0) |
                                (state & (kMfChecked | kMfGrayed | kMfDisabled));
    InsertMenuW(destination, static_cast<std::uint32_t>(destinationPosition + i), flags, id, text);
  }
}

// Moves the record commands out of File, or back, when the wish differs from what is applied. An
// early return leaves recordMenuApplied alone, so a later call tries again.
void SeparateRecordMenu(MenuHandle editingMenu, WindowHandle frame, bool redraw) {
  const bool wanted = promoted(kPromoteRecordMenu);
  if (editingMenu == nullptr || wanted == g_promotion.recordMenuApplied) return;
  const int fileAt = FindSubmenuPosition(editingMenu, kPopupEditingFile);
  if (fileAt < 0) return;
  MenuHandle file = GetSubMenu(editingMenu, fileAt);
  if (wanted) {
    const int first = FindMenuItemById(file, kSaveRecord);
    const int last = FindMenuItemById(file, kQuitWithoutSaving);
    // Both commands must be in File, in this order, because they mark the ends of the run to move.
    if (first < 0 || last < first) return;
    // The run takes its closing separator away. With File as "New, separator, 40005, X, 810,
    // separator, Exit", first is 2 and last is 4; the separator at 5 goes, and File ends as "New,
    // separator, Exit".
    if (last + 1 < GetMenuItemCount(file) && isSeparator(file, last + 1))
      DeleteMenu(file, static_cast<std::uint32_t>(last + 1), kMfByPosition);
    MenuHandle record = CreatePopupMenu();
    MoveMenuItems(record, 0, file, first, last - first + 1);
    char16_t text[64] = {};
    if (LoadUiStringW(IDS_RECORD_MENU, text, 64) <= 0)
      std::u16string_view(u"&Record").copy(text, 7);
    InsertMenuW(editingMenu, static_cast<std::uint32_t>(fileAt + 1), kMfByPosition | kMfPopup,
                reinterpret_cast<uintptr_t>(record), text);
    g_promotion.recordFirstPosition = first;
  } else {
    // Counts on the Record menu still standing right after File, where the other branch put it.
    const int recordAt = fileAt + 1;
    MenuHandle record = GetSubMenu(editingMenu, recordAt);
    if (record == nullptr) return;
    const int at = g_promotion.recordFirstPosition;
    // The separator goes in first and is pushed down as the items enter above it, which gives the
    // sequence from before the split.
    InsertMenuW(file, static_cast<std::uint32_t>(at), kMfByPosition | kMfSeparator, 0, u"");
    MoveMenuItems(file, at, record, 0, GetMenuItemCount(record));
    // The popup is empty by now and is destroyed with its entry.
    DeleteMenu(editingMenu, static_cast<std::uint32_t>(recordAt), kMfByPosition);
  }
  g_promotion.recordMenuApplied = wanted;
  if (redraw && frame != 0) DrawMenuBar(frame);
}

// Looks at the direct submenus only, from the top; findPart searches deeper.
int FindSubmenuPosition(MenuHandle menu, int popupId) {
  const int count = GetMenuItemCount(menu);
  for (int i = 0; i < count; ++i) {
    MenuHandle sub = GetSubMenu(menu, i);
    if (sub != nullptr && FindPopupMenuId(sub) == popupId) return i;
  }
  return -1;
}

namespace {

// The popup with the id at any depth below menu, searched in order.
MenuPart findPart(MenuHandle menu, int popupId) {
  if (menu == nullptr) return {};
  // A direct submenu wins over a nested one with the same id, even when the nested one stands
  // under an earlier item.
  if (const int at = FindSubmenuPosition(menu, popupId); at >= 0) return MenuPart{menu, at};
  const int count = GetMenuItemCount(menu);
  for (int i = 0; i < count; ++i) {
    if (MenuHandle sub = GetSubMenu(menu, i); sub != nullptr) {
      if (const MenuPart found = findPart(sub, popupId); found.holder != nullptr) return found;
    }
  }
  return {};
}

}  // namespace

MenuPartsRecord LocateMenuParts(MenuHandle menu) {
  return MenuPartsRecord{findPart(menu, kPopupEditingFile), findPart(menu, kPopupMenuPart818),
                         findPart(menu, kPopupMenuPart160)};
}

int FindMenuItemPosition(MenuHandle menu, int key) {
  const int count = GetMenuItemCount(menu);
  for (int i = 0; i < count; ++i) {
    MenuHandle sub = GetSubMenu(menu, i);
    // A submenu is matched by its popup id and a plain item by its command id, so key may be
    // either.
    const int itemKey = sub != nullptr ? FindPopupMenuId(sub) : GetMenuItemID(menu, i);
    if (itemKey == key) return i;
  }
  return -1;
}

int FindSubmenuByHandle(MenuHandle menu, MenuHandle submenu) {
  for (int i = GetMenuItemCount(menu) - 1; i >= 0; --i)
    if (GetSubMenu(menu, i) == submenu) return i;
  return -1;
}

int FindMenuItemById(MenuHandle menu, int id) {
  // Submenus are skipped, and of two items with the same id the lower one is found.
  for (int i = GetMenuItemCount(menu) - 1; i >= 0; --i)
    if (GetSubMenu(menu, i) == nullptr && GetMenuItemID(menu, i) == id) return i;
  return -1;
}

// Returns the letter after the first single '&'. In "A&&B &Copy\bCtrl+C" the pair stands for a
// literal '&' and is stepped over, so the result is C; text after the backspace is ignored, and 0
// means no letter.
char16_t MenuMnemonic(std::u16string_view text) {
  for (std::size_t at = 0; at + 1 < text.size() && text[at] != u'\b'; ++at) {
    if (text[at] != u'&') continue;
    if (text[at + 1] != u'&') return text[at + 1];
    ++at;
  }
  return 0;
}

// Goes from the bottom up, so the lowest enabled item wins a shared letter. Case is folded for A
// to Z alone; other letters must match exactly.
int FindMnemonic(MenuHandle menu, char16_t character, bool popupsOnly) {
  auto lower = [](char16_t c) {
    return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c;
  };
  for (int i = GetMenuItemCount(menu) - 1; i >= 0; --i) {
    if (popupsOnly && GetSubMenu(menu, i) == nullptr) continue;
    const std::uint32_t state = GetMenuState(menu, static_cast<std::uint32_t>(i), kMfByPosition);
    if ((state & (kMfGrayed | kMfDisabled)) != 0) continue;
    const char16_t letter = MenuMnemonic(itemText(menu, i));
    if (letter != 0 && lower(letter) == lower(character)) return i;
  }
  return -1;
}

// Turns what a menu selection reports into one key for an item or popup. In a popup selection item
// is a position, so the key is found through the submenu's handle; otherwise item is the command
// id itself.
int MenuItemKey(int item, std::uint32_t flags, MenuHandle menu) {
  const FrameState& frame = TheFrame();
  const MenuHandle bar = frame.frameWindow != 0 ? GetMenu(frame.frameWindow) : nullptr;
  const MenuHandle barFirst = bar != nullptr ? GetSubMenu(bar, 0) : nullptr;
  const bool childActive = frame.activeChild != 0;
  int key = item;
  if ((flags & kMenuSelectPopup) != 0) {
    MenuHandle popup = menu != nullptr ? GetSubMenu(menu, item) : nullptr;
    if ((flags & kMenuSelectSystem) != 0)
      key = 0xEFFF;
    else if (childActive && popup != nullptr && popup == barFirst)
      key = 0xDFFF;
    else if (LoadedPopup* entry = FindLoadedPopup(popup); entry != nullptr)
      key = entry->promptId;
    else
      key = kSpecialMenuKey;
  }
  // In a system menu the low four flag bits do not count; elsewhere any flag does.
  const bool systemFlagsSet = (flags & kMenuSelectSystem) != 0 ? (flags & ~0xFu) != 0 : flags != 0;
  if (childActive && ((systemFlagsSet && menu != nullptr && menu == barFirst) ||
                      (key == static_cast<int>(kScRestore) && menu == bar)))
    key -= 4096;
  return key;
}

// Gives a whole range, or a pair of commands, a single key: 2050 becomes 2001 and 40005 becomes
// 819. A key outside the listed cases comes back unchanged.
int FoldMenuItemKey(int key) {
  if (key >= 2001 && key <= 2100) return 2001;
  if (key >= 11000 && key <= 11999) return 11000;
  if (key >= 1201 && key <= 1297) return 1201;
  if (key == 40005) return 819;
  if (key == 40008) return 817;
  return key;
}

void CreateFrameKeyboardMaps() {
  if (g_frameMaps.builtIn != nullptr) return;
  g_frameMaps.builtIn = std::make_unique<BuiltInKeyboardMap>();
  g_frameMaps.computer = std::make_unique<ComputerKeyboardMap>(g_frameMaps.builtIn.get());
  g_frameMaps.frameCopy =
      std::make_unique<FixedKeyboardMap>(g_frameMaps.computer.get(), kMapWorkspace);
}

void DestroyFrameKeyboardMaps() {
  // The current map must be let go before it is destroyed, or the pointer to it would dangle.
  if (CurrentKeyboardMap() == g_frameMaps.frameCopy.get() ||
      CurrentKeyboardMap() == g_frameMaps.computer.get() ||
      CurrentKeyboardMap() == g_frameMaps.builtIn.get())
    SetCurrentKeyboardMap(nullptr, 0);
  g_frameMaps.frameCopy.reset();
  g_frameMaps.computer.reset();
  g_frameMaps.builtIn.reset();
}

// Starts with the frame's own values for a frame without a child, lets the active child replace
// those it answers, then installs the result. The bar is set before the toolbar and Special menu
// are rebuilt, and it is redrawn last.
void UpdateFrameMenus() {
  FrameState& frame = TheFrame();
  const WindowHandle child = frame.activeChild;
  MenuHandle menu = frame.menuNoDatabase;
  MenuHandle windowMenu = menu != nullptr ? GetSubMenu(menu, 0) : nullptr;
  KeyboardMap* map = g_frameMaps.frameCopy.get();
  std::uint32_t helpContext = kNoDatabaseHelpContext;
  int mode = kNoDatabaseMode;
  if (child != 0) {
    if (auto* own = reinterpret_cast<MenuHandle>(askChild(child, 0)); own != nullptr) menu = own;
    if (auto* own = reinterpret_cast<KeyboardMap*>(askChild(child, 1)); own != nullptr) map = own;
    windowMenu = reinterpret_cast<MenuHandle>(askChild(child, 3));
    if (const auto help = static_cast<std::uint32_t>(askChild(child, 4)); help != 0)
      helpContext = help;
    if (const auto own = static_cast<int>(askChild(child, 5)); own != 0) mode = own;
    // The window menu is one of the bar's own; a window that names none
    // (or another bar's) gets the bar's Window menu.
    if (windowMenu == nullptr || FindSubmenuByHandle(menu, windowMenu) < 0) {
      int at = FindSubmenuPosition(menu, kDatabaseWindowMenuPopup);
      if (at < 0) at = FindSubmenuPosition(menu, kEditingWindowMenuPopup);
      windowMenu = at >= 0 ? GetSubMenu(menu, at) : nullptr;
    }
  }
  // The frame's map is missing until CreateFrameKeyboardMaps has run.
  if (map == nullptr) map = FindKeyboardMapOfKind(kMapBuiltIn);
  // The keyboard context code of a window mode is the mode itself.
  SetCurrentKeyboardMap(map, mode);
  // A replacement bar changes only what is shown; the keyboard map, mode and help context still
  // come from the child or the defaults.
  const MenuHandle shown = frame.replacementMenu != nullptr ? frame.replacementMenu : menu;
  if (frame.mdiClient != 0)
    SendMessage(frame.mdiClient, kMsgMdiSetMenu, reinterpret_cast<WParam>(shown),
                reinterpret_cast<LParam>(windowMenu));
  // The MDI client may have set the bar already, so it is set here only when it still differs.
  if (frame.frameWindow != 0 && shown != nullptr && GetMenu(frame.frameWindow) != shown)
    SetMenu(frame.frameWindow, shown);
  // The toolbar and macro-menu sets of the window, the Special menu in the
  // bar just set.
  // The frame's own bar has no Window menu (its first submenu, File, only
  // holds the window list): its Special menu goes before its last menu.
  TheFrameParts().rebuildMenus(frame.frameWindow, child, child != 0 ? windowMenu : nullptr);
  CheckToolbarHeight();
  SetDefaultHelpContext(helpContext);
  if (child != 0 && mode != kNoDatabaseMode)
    SendMessage(child, kFrameMenuUpdate, 0, 0);
  else if (child == 0)
    History().forget(0);
  if (frame.frameWindow != 0) DrawMenuBar(frame.frameWindow);
}

namespace {

// The answer to a menu character carries the action in its high word and the item's position in
// its low word.
constexpr LResult kMenuCharClose = LResult{kMncClose} << 16;
constexpr LResult kMenuCharExecute = LResult{kMncExecute} << 16;
// A repeat count of 1 and bit 29, which marks the Alt key as held, so the posted character is
// treated as a menu letter.
constexpr LParam kSysCharLParam = 0x20000001;

bool isSubmenuOf(MenuHandle menu, MenuHandle popup) {
  if (menu == nullptr || popup == nullptr) return false;
  for (int i = GetMenuItemCount(menu) - 1; i >= 0; --i) {
    MenuHandle sub = GetSubMenu(menu, i);
    if (sub == popup || (sub != nullptr && isSubmenuOf(sub, popup))) return true;
  }
  return false;
}

bool menuHoldsCommand(MenuHandle menu, std::uint32_t id) {
  // A lookup by command also searches the submenus, so an item at any depth counts as held.
  return menu != nullptr && GetMenuState(menu, id, kMfByCommand) != 0xFFFFFFFF;
}

// The active record window's own bar (null without one).
MenuHandle childMenu() {
  const WindowHandle child = TheFrame().activeChild;
  return child != 0 ? reinterpret_cast<MenuHandle>(askChild(child, 0)) : nullptr;
}

void setMenuHelpMode(bool on) {
  FrameState& frame = TheFrame();
  // The message goes out only when the mode turns from off to on, not for each further item while
  // it stays on.
  if (on && !frame.menuHelpMode && frame.menuHelpLine != 0)
    SendMessage(frame.menuHelpLine, kMenuHelpEnd, 1, 0);
  frame.menuHelpMode = on;
}

void menuHelpModeForItem(std::uint32_t id) {
  const FrameState& frame = TheFrame();
  // An item of the replacement bar turns the mode on unless the child's own bar holds it too; an
  // item in neither leaves the mode alone.
  if (menuHoldsCommand(frame.replacementMenu, id))
    setMenuHelpMode(!menuHoldsCommand(childMenu(), id));
}

// The bar's Search menu (menu 2's), null when the bar shows none.
MenuHandle searchMenuOf(MenuHandle bar) {
  const int at = bar != nullptr ? FindSubmenuPosition(bar, kPopupSearch) : -1;
  return at >= 0 ? GetSubMenu(bar, at) : nullptr;
}

char16_t upper(char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c; }

}  // namespace

// Sets the mode for a popup by the same test as for an item: on when the replacement bar holds it
// at any depth and the child's bar does not. The first submenu of the shown bar turns it off, and
// any other popup keeps the last mode.
bool MenuHelpModeForPopup(MenuHandle popup) {
  FrameState& frame = TheFrame();
  if (frame.replacementMenu == nullptr) {
    frame.menuHelpMode = false;
    return false;
  }
  const MenuHandle bar = frame.frameWindow != 0 ? GetMenu(frame.frameWindow) : nullptr;
  if (isSubmenuOf(frame.replacementMenu, popup))
    setMenuHelpMode(!isSubmenuOf(childMenu(), popup));
  else if (bar != nullptr && popup == GetSubMenu(bar, 0))
    frame.menuHelpMode = false;
  return frame.menuHelpMode;
}

void OnFrameMenuSelect(WindowHandle frame, WParam wParam, LParam lParam) {
  (void)frame;
  FrameState& state = TheFrame();
  const std::uint32_t flags = HighWord(wParam);
  auto* menu = reinterpret_cast<MenuHandle>(lParam);
  // Flags of 0xFFFF with no menu report that the menu has closed; 0xFFFF with a menu is still a
  // selection.
  const bool closed = flags == 0xFFFF && menu == nullptr;
  if (!closed) {
    if (state.replacementMenu == nullptr || (flags & kMfSysMenu) != 0) {
      state.menuHelpMode = false;
    } else if ((flags & kMfPopup) != 0) {
      // For a popup the low word is a position in menu; for an item, in the branch below, it is
      // the command id.
      MenuHelpModeForPopup(menu != nullptr ? GetSubMenu(menu, static_cast<int>(LowWord(wParam)))
                                           : nullptr);
    } else {
      menuHelpModeForItem(LowWord(wParam));
    }
  }
  // Help stays silent for items in help mode, but a closing menu still goes through, so help
  // already shown can be cleared.
  if (state.menuHelpMode && !closed) return;
  ShowMenuItemHelp(wParam, lParam);
  TheMenuHelpWindow().onMenuSelect(menu, LowWord(wParam), closed ? 0 : flags);
}

// Returns 0 to leave the letter to the default handling, an execute code with a position to choose
// an item, or a close code after posting letters that open another menu.
LResult OnFrameMenuChar(WindowHandle frame, WParam wParam, LParam lParam) {
  const FrameState& state = TheFrame();
  const auto character = static_cast<char16_t>(LowWord(wParam));
  const std::uint32_t flags = HighWord(wParam);
  auto* open = reinterpret_cast<MenuHandle>(lParam);
  if (state.menuHelpMode && state.replacementMenu != nullptr) {
    const int at = FindMnemonic(state.replacementMenu, character, true);
    if (at < 0) return 0;
    MenuHandle popup = GetSubMenu(state.replacementMenu, at);
    // The letter is looked up on the replacement bar, but the answer needs a position in the menu
    // now open; a popup that is not in that menu gives 0.
    const int position = FindSubmenuByHandle(open, popup);
    return position >= 0 ? kMenuCharExecute | position : 0;
  }
  const MenuHandle bar = GetMenu(frame);
  const MenuHandle search = searchMenuOf(bar);
  // The test for a null search keeps an open menu of null from passing as Search when the bar has
  // none. Among such popups only a Special menu supplies letters of its own.
  if ((flags & kMfPopup) != 0 && (open != search || search == nullptr)) {
    if (open != nullptr && IsSpecialMenu(open, nullptr)) {
      const int position = SpecialMenuMnemonic(open, character);
      if (position >= 0) return kMenuCharExecute | position;
    }
    return 0;
  }
  if ((flags & kMfPopup) != 0) {
    // A promoted menu's letter typed in the Search menu opens that menu.
    if (FindMnemonic(bar, character, true) >= 0) {
      // The open menu closes first; the posted letter then reaches the bar, where the promoted
      // menu now stands.
      PostLocalMessage(frame, kMsgSysChar, character, kSysCharLParam);
      return kMenuCharClose;
    }
    return 0;
  }
  if ((flags & kMfSysMenu) == 0 && search != nullptr &&
      FindMnemonic(search, character, true) >= 0) {
    // A Search submenu's letter on the bar opens it through the Search menu.
    const int searchAt = FindSubmenuPosition(bar, kPopupSearch);
    const char16_t searchLetter = upper(MenuMnemonic(itemText(bar, searchAt)));
    if (searchLetter != 0) {
      // Two letters in sequence: with "&Search" on the bar and "&Tag" inside it, typing t posts S
      // and then t, so Search opens and Tag opens from it.
      PostLocalMessage(frame, kMsgSysChar, searchLetter, kSysCharLParam);
      PostLocalMessage(frame, kMsgSysChar, character, kSysCharLParam);
      return kMenuCharClose;
    }
  }
  return 0;
}

}  // namespace norvane
