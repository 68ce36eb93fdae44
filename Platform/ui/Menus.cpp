/*
 * Keeps menus as trees of MenuObject and builds Qt menus from them when they are to be shown. A
 * handle is the address of its object and counts only while LiveMenus holds it. buildMenu tags the
 * QMenu and its actions with handle and position, and WatchMenu uses these tags to tell the owner
 * window what is highlighted and typed. Bar entries, submenus and TrackPopupMenu share openMenus
 * and g_menuLoop: a loop begins with the first menu shown and ends once that list is empty. A Qt
 * menu is a snapshot, so later changes to the items show at the next build.
 */
#include "Platform/ui/Menus.h"

#include <QAction>
#include <QCoreApplication>
#include <QEvent>
#include <QIcon>
#include <QImage>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QVariant>
#include <QWidgetAction>
#include <algorithm>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "Platform/core/Window.h"
#include "Platform/ui/DeviceContext.h"
#include "Platform/ui/Keyboard.h"
#include "Platform/ui/MenuBar.h"
#include "Platform/ui/MessageHooks.h"
#include "Platform/ui/UiMessages.h"

namespace norvane {

// An item is a popup when subMenu is set and a command with an id otherwise. The text is kept raw,
// with the "&" of its mnemonic and any shortcut after "\b"; the code that shows it does the
// splitting.
struct MenuItem {
  uint32_t type = kMftString;
  uint32_t state = 0;
  uint32_t id = 0;
  MenuHandle subMenu = nullptr;  // owned
  std::u16string text;
  uintptr_t data = 0;
  GdiHandle uncheckedBitmap = 0;  // the caller's; shown beside the item
  GdiHandle checkedBitmap = 0;
};

struct MenuObject {
  bool bar = false;
  std::vector<MenuItem> items;
};

namespace {

// The one test of whether a handle may be dereferenced. It cannot tell a menu from a later one
// that got the same address, so whoever keeps a handle has to drop it when the menu is destroyed.
std::unordered_set<MenuHandle>& LiveMenus() {
  static std::unordered_set<MenuHandle> menus;
  return menus;
}

MenuDestroyWatch g_destroyWatch = nullptr;

std::unordered_map<WindowHandle, MenuHandle>& SystemMenus() {
  static std::unordered_map<WindowHandle, MenuHandle> menus;
  return menus;
}

// The properties that tie a shown QMenu and its actions to our menus.
constexpr const char* kMenuProperty = "norvaneMenu";
// Set to -1 on a menu itself and to the item's index on its action; separators get no such
// property.
constexpr const char* kPositionProperty = "norvanePosition";
constexpr const char* kOwnerProperty = "norvaneOwner";
constexpr const char* kSystemProperty = "norvaneSystem";
// Holds the address of the action last reported to the owner; it is compared, not followed.
constexpr const char* kSelectedProperty = "norvaneSelected";

MenuHandle menuOfObject(const QObject* object) {
  return reinterpret_cast<MenuHandle>(object->property(kMenuProperty).value<quintptr>());
}

void tagObject(QObject* object, MenuHandle menu, int position) {
  object->setProperty(kMenuProperty,
                      QVariant::fromValue<quintptr>(reinterpret_cast<quintptr>(menu)));
  object->setProperty(kPositionProperty, position);
}

// The menu loop: from the first menu's showing to the last one's closing.
struct MenuLoop {
  bool active = false;
  bool tracked = false;
  WindowHandle owner = 0;
};
MenuLoop g_menuLoop;

// Raw pointers: a menu has to leave this list when it hides or dies, since GetMenuItemRect and
// MenuOwnerGone read through what they find here.
std::vector<QMenu*>& openMenus() {
  static auto* menus = new std::vector<QMenu*>();
  return *menus;
}

void enterMenuLoop(WindowHandle owner, bool tracked) {
  // A submenu or the next bar menu joins the loop that runs, which keeps its first owner and its
  // tracked flag.
  if (g_menuLoop.active) return;
  // Set before the message, so that a procedure asking InMenuLoop while it handles
  // kMsgEnterMenuLoop gets true.
  g_menuLoop = MenuLoop{true, tracked, owner};
  if (owner != 0) SendMessage(owner, kMsgEnterMenuLoop, tracked ? 1 : 0, 0);
}

// Ends the loop once no menu is open any longer.
void endMenuLoopWhenClosed() {
  if (!g_menuLoop.active || !openMenus().empty()) return;
  // Cleared before the messages go out, so that the owner may open a new menu, and with it a new
  // loop, while it handles them.
  const MenuLoop ended = g_menuLoop;
  g_menuLoop = MenuLoop{};
  if (ended.owner == 0) return;
  // Flags of 0xFFFF with no menu tell the owner that nothing is highlighted because the menu
  // closed.
  SendMessage(ended.owner, kMsgMenuSelect, MakeWParam(0, 0xFFFF), 0);
  SendMessage(ended.owner, kMsgExitMenuLoop, ended.tracked ? 1 : 0, 0);
}

// Closes an open menu with the menus it came from.
void closeMenuChain(QMenu* menu) {
  // A menu bar is no QMenu, so the cast gives null there and the walk stops. On the way it also
  // passes the hidden menus that own borrowed actions, where hide changes nothing.
  for (QMenu* at = menu; at != nullptr; at = qobject_cast<QMenu*>(at->parentWidget())) at->hide();
}

QAction* actionAt(QMenu* menu, int position) {
  // Looked up by tag and checked for validity: a separator has no tag, and its missing value would
  // convert to 0 and pass for position 0.
  for (QAction* action : menu->actions())
    if (action->property(kPositionProperty).isValid() &&
        action->property(kPositionProperty).toInt() == position)
      return action;
  return nullptr;
}

QChar mnemonicOfText(const QString& text) {
  for (qsizetype i = 0; i + 1 < text.size(); ++i) {
    if (text[i] != u'&') continue;
    if (text[i + 1] != u'&') return text[i + 1].toLower();
    // "&&" is passed over as a pair: in "R&&D" the second "&" would otherwise make D the mnemonic.
    ++i;
  }
  return QChar();
}

// True when the menu itself takes the character: an enabled entry has it
// as its mnemonic. Owner-drawn entries are the owner's to match.
bool menuTakesCharacter(const QMenu* menu, QChar character) {
  for (const QAction* action : menu->actions()) {
    if (qobject_cast<const QWidgetAction*>(action) != nullptr) return false;
  }
  for (const QAction* action : menu->actions()) {
    if (!action->isVisible() || !action->isEnabled() || action->isSeparator()) continue;
    if (mnemonicOfText(action->text()) == character.toLower()) return true;
  }
  return false;
}

void selectMenuAction(QMenu* menu, QAction* action);

// Key presses in an open menu go through the WH_MSGFILTER hooks first
// (code kMsgfMenu); a key a hook claims never reaches the menu. A
// character no entry takes goes to the owner as kMsgMenuChar.
class MenuKeyFilter : public QObject {
 public:
  MenuKeyFilter(QObject* parent, WindowHandle owner) : QObject(parent), owner_(owner) {}

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::MouseMove) {
      // The menu highlights no greyed entry: the pointer's entry is the
      // selected one for the owner all the same.
      auto* menu = qobject_cast<QMenu*>(watched);
      const auto* mouse = static_cast<const QMouseEvent*>(event);
      if (menu != nullptr) {
        QAction* under = menu->actionAt(mouse->position().toPoint());
        if (under != nullptr && !under->isEnabled()) selectMenuAction(menu, under);
      }
      return false;
    }
    if (event->type() != QEvent::KeyPress) return QObject::eventFilter(watched, event);
    const auto* key = static_cast<const QKeyEvent*>(event);
    const KeyCode code = KeyCodeOfQtKey(key->key(), key->modifiers().toInt());
    if (code.virtualKey == 0) return false;
    const bool alt = (key->modifiers() & Qt::AltModifier) != 0;
    Msg msg;
    msg.window = owner_;
    msg.message = KeyMessageNumber(code, alt, (key->modifiers() & Qt::ControlModifier) != 0, false);
    msg.wParam = code.virtualKey;
    msg.lParam = KeyMessageLParam(code, alt, key->isAutoRepeat(), false);
    if (CallMsgFilter(&msg, kMsgfMenu)) return true;
    auto* menu = qobject_cast<QMenu*>(watched);
    const QString text = key->text();
    // The owner is asked about a single printable character other than a space; Enter, Escape, the
    // arrows and Space stay with QMenu's own handling.
    if (menu == nullptr || owner_ == 0 || text.size() != 1 || !text[0].isPrint() ||
        text[0].isSpace())
      return false;
    if (menuTakesCharacter(menu, text[0])) return false;
    const uint32_t flags = kMfPopup | (menu->property(kSystemProperty).toBool() ? kMfSysMenu : 0);
    const LResult answer = SendMessage(owner_, kMsgMenuChar, MakeWParam(text[0].unicode(), flags),
                                       reinterpret_cast<LParam>(menuOfObject(menu)));
    const uint32_t what = HighWord(static_cast<uintptr_t>(answer));
    if (what == kMncClose) {
      closeMenuChain(menu);
      return true;
    }
    if (what != kMncExecute) return false;
    QAction* action = actionAt(menu, static_cast<int>(LowWord(static_cast<uintptr_t>(answer))));
    // The owner named an entry that cannot be chosen: the key is used up and the menu stays open.
    if (action == nullptr || !action->isEnabled()) return true;
    menu->setActiveAction(action);
    if (action->menu() != nullptr) {
      // QMenu opens the active entry's submenu on the Right key. The event passes this filter too;
      // having no text, it goes on to the menu unless a hook claims it.
      QKeyEvent right(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier);
      QCoreApplication::sendEvent(menu, &right);
    } else {
      // Closed before the action runs, so the owner handles the command with this chain of menus
      // off the screen.
      closeMenuChain(menu);
      action->trigger();
    }
    return true;
  }

 private:
  WindowHandle owner_;
};

// The flags kMsgMenuSelect gives for the entry at position of menu.
uint32_t selectFlags(MenuHandle menu, int position, bool systemMenu);

// Tells the menu's owner of the entry highlighted now (once per entry).
void selectMenuAction(QMenu* menu, QAction* action) {
  const auto owner = menu->property(kOwnerProperty).value<uint32_t>();
  if (owner == 0 || action == nullptr || !action->property(kPositionProperty).isValid()) return;
  const auto last = menu->property(kSelectedProperty).value<quintptr>();
  if (last == reinterpret_cast<quintptr>(action)) return;
  menu->setProperty(kSelectedProperty, QVariant::fromValue(reinterpret_cast<quintptr>(action)));
  const MenuHandle holder = menuOfObject(action);
  const int position = action->property(kPositionProperty).toInt();
  // The menu can have been destroyed or shortened by its owner since this QMenu was built.
  if (!IsMenu(holder) || position < 0 || position >= GetMenuItemCount(holder)) return;
  const uint32_t flags = selectFlags(holder, position, menu->property(kSystemProperty).toBool());
  // A popup is named by its position and a command by its id: a submenu at position 2 gives 2, the
  // command 77 gives 77.
  const uint32_t item = (flags & kMfPopup) != 0
                            ? static_cast<uint32_t>(position)
                            : static_cast<uint32_t>(GetMenuItemID(holder, position));
  SendMessage(owner, kMsgMenuSelect, MakeWParam(item & 0xFFFF, flags),
              reinterpret_cast<LParam>(holder));
}

}  // namespace

void ui_internal::WatchMenu(QMenu* menu, MenuHandle popup, WindowHandle owner, bool systemMenu) {
  tagObject(menu, popup, -1);
  menu->setProperty(kSystemProperty, systemMenu);
  // A second call only renews the tags; connecting again would run the key filter and the slots
  // twice. The owner stays that of the first call.
  if (menu->property(kOwnerProperty).isValid()) return;  // watched already
  menu->setProperty(kOwnerProperty, QVariant::fromValue<uint32_t>(owner));
  menu->installEventFilter(new MenuKeyFilter(menu, owner));
  QObject::connect(menu, &QMenu::hovered, menu,
                   [menu](QAction* action) { selectMenuAction(menu, action); });
  QObject::connect(menu, &QMenu::aboutToShow, menu, [menu, owner] {
    // Cleared so that the first entry highlighted is reported again at each opening, even when it
    // is the one reported last time.
    menu->setProperty(kSelectedProperty, QVariant());
    enterMenuLoop(owner, false);
    auto& open = openMenus();
    if (std::find(open.begin(), open.end(), menu) == open.end()) open.push_back(menu);
  });
  auto forget = [menu] {
    auto& open = openMenus();
    open.erase(std::remove(open.begin(), open.end(), menu), open.end());
    // Moving from one bar menu to the next hides one and shows the other:
    // the loop ends only when none is shown once the events have run.
    QTimer::singleShot(0, [] { endMenuLoopWhenClosed(); });
  };
  QObject::connect(menu, &QMenu::aboutToHide, menu, forget);
  // A menu can go while open, with no aboutToHide (its bar was refilled):
  // the loop must not outlive it, or the next menu's owner would never hear
  // its own loop begin and end.
  QObject::connect(menu, &QObject::destroyed, [menu] {
    // The QMenu part is gone by the time destroyed is emitted: menu serves as an address to look
    // for and nothing more.
    auto& open = openMenus();
    open.erase(std::remove(open.begin(), open.end(), menu), open.end());
    if (open.empty() && g_menuLoop.active) QTimer::singleShot(0, [] { endMenuLoopWhenClosed(); });
  });
}

void ui_internal::EnterMenuLoop(WindowHandle owner, bool tracked) { enterMenuLoop(owner, tracked); }

void ui_internal::EndMenuLoop() {
  // Emptied first, since endMenuLoopWhenClosed does nothing while a menu is listed. This hides no
  // menu: TrackPopupMenu calls it when its menu has gone or was never shown.
  openMenus().clear();
  endMenuLoopWhenClosed();
}

void ui_internal::MenuOwnerGone(WindowHandle window) {
  if (window == 0) return;
  auto& open = openMenus();
  // Gathered before they are hidden: hide emits aboutToHide, whose slot erases from openMenus and
  // would upset a loop over it.
  std::vector<QMenu*> owned;
  for (QMenu* menu : open)
    if (menu->property(kOwnerProperty).value<uint32_t>() == window) owned.push_back(menu);
  open.erase(std::remove_if(open.begin(), open.end(),
                            [&](QMenu* menu) {
                              return std::find(owned.begin(), owned.end(), menu) != owned.end();
                            }),
             open.end());
  // Dropped without kMsgExitMenuLoop, as its owner is going; the end check that hiding queues
  // below then has no loop of this window to end.
  if (g_menuLoop.active && g_menuLoop.owner == window) g_menuLoop = MenuLoop{};
  for (QMenu* menu : owned) menu->hide();
}

void ui_internal::TagMenuAction(QAction* action, MenuHandle menu, int position) {
  tagObject(action, menu, position);
}

namespace {

uint32_t selectFlags(MenuHandle menu, int position, bool systemMenu) {
  // GetMenuState mixes state, type and the popup bit, so the mask keeps just the bits that
  // kMsgMenuSelect reports.
  const uint32_t state = GetMenuState(menu, static_cast<uint32_t>(position), kMfByPosition);
  return kMfHilite | (systemMenu ? kMfSysMenu : 0) |
         (state & (kMfPopup | kMfGrayed | kMfDisabled | kMfChecked | kMfOwnerDraw));
}

MenuHandle NewMenu(bool bar) {
  auto* menu = new MenuObject;
  menu->bar = bar;
  LiveMenus().insert(menu);
  return menu;
}

MenuItem MakeItem(uint32_t flags, uintptr_t idOrPopup, std::u16string_view text) {
  MenuItem item;
  item.type = flags & (kMftBitmap | kMftOwnerDraw | kMftSeparator | kMfMenuBarBreak);
  item.state = flags & (kMfChecked | kMfsDisabled);
  if ((flags & kMfPopup) != 0) {
    // From here the item owns the popup, and DestroyMenu goes down into it.
    item.subMenu = reinterpret_cast<MenuHandle>(idOrPopup);
  } else {
    item.id = static_cast<uint32_t>(idOrPopup);
  }
  if ((flags & kMfSeparator) == 0) item.text.assign(text);
  return item;
}

// The item at a position, or the one (at any depth) with that command.
MenuItem* FindItem(MenuHandle menu, uint32_t item, bool byPosition) {
  if (!IsMenu(menu)) return nullptr;
  // A position is looked up on this level alone; a command id is searched depth first, so of two
  // items with the same id the earlier one is found. The pointer goes into items and is good until
  // that vector changes.
  if (byPosition) return item < menu->items.size() ? &menu->items[item] : nullptr;
  for (MenuItem& entry : menu->items) {
    if (entry.subMenu == nullptr && entry.id == item && entry.type != kMftSeparator) return &entry;
    if (entry.subMenu != nullptr) {
      if (MenuItem* found = FindItem(entry.subMenu, item, false)) return found;
    }
  }
  return nullptr;
}

// Reads one level of a MENU resource; false when it runs past the end.
bool ReadLevel(const char* data, size_t size, size_t* at, MenuHandle menu, int depth) {
  // The top level is 0, so 33 levels are read at most; a deeper nesting makes the whole load fail
  // instead of using up the stack.
  if (depth > 32) return false;
  for (;;) {
    auto word = [&](uint16_t* value) {
      // Words are little-endian: the bytes 0x41 0x00 give 0x0041. With size 10, a word at 8 still
      // fits and one at 9 fails.
      if (*at + 2 > size) return false;
      *value = static_cast<uint16_t>(static_cast<uint8_t>(data[*at]) |
                                     static_cast<uint8_t>(data[*at + 1]) << 8);
      *at += 2;
      return true;
    };
    uint16_t flags = 0;
    uint16_t id = 0;
    if (!word(&flags)) return false;
    // A popup has no id word: its text follows the flags directly.
    if ((flags & kMfPopup) == 0 && !word(&id)) return false;
    std::u16string text;
    for (;;) {
      uint16_t c = 0;
      if (!word(&c)) return false;
      if (c == 0) break;
      text.push_back(static_cast<char16_t>(c));
    }
    if ((flags & kMfPopup) != 0) {
      MenuHandle popup = NewMenu(false);
      // Attached before its own level is read, so that when this fails half way, destroying the
      // top menu frees the popups read so far.
      AppendMenuW(menu, (flags & ~kMfEnd) | kMfPopup, reinterpret_cast<uintptr_t>(popup), text);
      if (!ReadLevel(data, size, at, popup, depth + 1)) return false;
    } else if (id == 0 && text.empty() && (flags & ~kMfEnd) == 0) {
      // An item with neither id, text nor flags stands for a separator.
      AppendMenuW(menu, kMfSeparator, 0, u"");
    } else {
      AppendMenuW(menu, flags & ~kMfEnd, id, text);
    }
    // kMfEnd marks the last item of a level. For a popup it is tested after its children were
    // read, so it ends the level the popup stands in and not the popup's own.
    if ((flags & kMfEnd) != 0) return true;
  }
}

}  // namespace

MenuHandle CreateMenu() { return NewMenu(true); }
MenuHandle CreatePopupMenu() { return NewMenu(false); }

bool IsMenu(MenuHandle menu) { return menu != nullptr && LiveMenus().count(menu) != 0; }

MenuDestroyWatch SetMenuDestroyWatch(MenuDestroyWatch watch) {
  return std::exchange(g_destroyWatch, watch);
}

bool DestroyMenu(MenuHandle menu) {
  if (!IsMenu(menu)) return false;
  // No longer live before anything else runs: a watch that checks the handle sees it dead, and a
  // submenu that leads back here stops at IsMenu.
  LiveMenus().erase(menu);
  ui_internal::ForgetBarMenu(menu);
  if (g_destroyWatch != nullptr) g_destroyWatch(menu);
  for (MenuItem& item : menu->items) {
    if (item.subMenu != nullptr) DestroyMenu(item.subMenu);
  }
  for (auto it = SystemMenus().begin(); it != SystemMenus().end(); ++it) {
    if (it->second == menu) {
      SystemMenus().erase(it);
      break;
    }
  }
  delete menu;
  return true;
}

bool AppendMenuW(MenuHandle menu, uint32_t flags, uintptr_t idOrPopup, std::u16string_view text) {
  // The position lies past the end of the items, and InsertMenuW then puts the item last.
  return InsertMenuW(menu, 0xFFFFFFFF, flags | kMfByPosition, idOrPopup, text);
}

bool InsertMenuW(MenuHandle menu, uint32_t position, uint32_t flags, uintptr_t idOrPopup,
                 std::u16string_view text) {
  if (!IsMenu(menu)) return false;
  if ((flags & kMfPopup) != 0 && !IsMenu(reinterpret_cast<MenuHandle>(idOrPopup))) return false;
  size_t at = position < menu->items.size() ? position : menu->items.size();
  menu->items.insert(menu->items.begin() + static_cast<std::ptrdiff_t>(at),
                     MakeItem(flags, idOrPopup, text));
  return true;
}

namespace {

bool takeItem(MenuHandle menu, uint32_t item, uint32_t flags, bool destroyPopup) {
  if (!IsMenu(menu)) return false;
  for (size_t i = 0; i < menu->items.size(); ++i) {
    MenuItem& entry = menu->items[i];
    // By command, popups and separators do not match, so a popup is taken out by its position.
    const bool match =
        (flags & kMfByPosition) != 0
            ? i == item
            : entry.subMenu == nullptr && entry.type != kMftSeparator && entry.id == item;
    if (match) {
      // Without destroyPopup the popup stays alive and belongs to the caller again.
      if (entry.subMenu != nullptr && destroyPopup) DestroyMenu(entry.subMenu);
      menu->items.erase(menu->items.begin() + static_cast<std::ptrdiff_t>(i));
      return true;
    }
    // A position counts on the first level; only a command is searched for in submenus.
    if ((flags & kMfByPosition) == 0 && entry.subMenu != nullptr &&
        takeItem(entry.subMenu, item, flags, destroyPopup)) {
      return true;
    }
  }
  return false;
}

}  // namespace

bool DeleteMenu(MenuHandle menu, uint32_t item, uint32_t flags) {
  return takeItem(menu, item, flags, true);
}

bool RemoveMenu(MenuHandle menu, uint32_t item, uint32_t flags) {
  return takeItem(menu, item, flags, false);
}

int GetMenuItemCount(MenuHandle menu) {
  return IsMenu(menu) ? static_cast<int>(menu->items.size()) : -1;
}

int GetMenuItemID(MenuHandle menu, int position) {
  const MenuItem* item = position < 0 ? nullptr : FindItem(menu, position, true);
  // A popup has no command id and gives -1, the same as a missing position.
  if (item == nullptr || item->subMenu != nullptr) return -1;
  return static_cast<int>(item->id);
}

MenuHandle GetSubMenu(MenuHandle menu, int position) {
  const MenuItem* item = position < 0 ? nullptr : FindItem(menu, position, true);
  return item == nullptr ? nullptr : item->subMenu;
}

bool GetMenuItemInfoW(MenuHandle menu, uint32_t item, bool byPosition, MenuItemInfo* info) {
  const MenuItem* entry = FindItem(menu, item, byPosition);
  if (entry == nullptr || info == nullptr) return false;
  // Only the fields named in the mask are written; the others keep what the caller had in them.
  if ((info->mask & kMiimFType) != 0) info->type = entry->type;
  if ((info->mask & kMiimState) != 0) info->state = entry->state;
  if ((info->mask & kMiimId) != 0) info->id = entry->id;
  if ((info->mask & kMiimSubMenu) != 0) info->subMenu = entry->subMenu;
  if ((info->mask & kMiimString) != 0) info->text = entry->text;
  if ((info->mask & kMiimData) != 0) info->data = entry->data;
  return true;
}

bool SetMenuItemInfoW(MenuHandle menu, uint32_t item, bool byPosition, const MenuItemInfo& info) {
  MenuItem* entry = FindItem(menu, item, byPosition);
  if (entry == nullptr) return false;
  if ((info.mask & kMiimFType) != 0) entry->type = info.type;
  if ((info.mask & kMiimState) != 0) entry->state = info.state;
  if ((info.mask & kMiimId) != 0) entry->id = info.id;
  if ((info.mask & kMiimSubMenu) != 0) {
    if (info.subMenu != nullptr && !IsMenu(info.subMenu)) return false;
    entry->subMenu = info.subMenu;
  }
  if ((info.mask & kMiimString) != 0) entry->text = info.text;
  if ((info.mask & kMiimData) != 0) entry->data = info.data;
  return true;
}

int EnableMenuItem(MenuHandle menu, uint32_t item, uint32_t flags) {
  MenuItem* entry = FindItem(menu, item, (flags & kMfByPosition) != 0);
  if (entry == nullptr) return -1;
  // The old bits are the answer, so 0 means the item was enabled and -1 that there is none.
  const int old = static_cast<int>(entry->state & kMfsDisabled);
  entry->state = (entry->state & ~kMfsDisabled) | (flags & kMfsDisabled);
  return old;
}

bool GetMenuItemRect(WindowHandle, MenuHandle menu, uint32_t position, Rect* rect) {
  if (rect == nullptr || !IsMenu(menu)) return false;
  for (QMenu* open : openMenus()) {
    // Listed is not yet visible: a menu enters the list at aboutToShow, before it has its place on
    // the screen.
    if (menuOfObject(open) != menu || !open->isVisible()) continue;
    QAction* action = actionAt(open, static_cast<int>(position));
    if (action == nullptr) return false;
    // actionGeometry is relative to the menu, so the menu's own corner is added. The right edge is
    // left plus width, one past the last pixel: left 10 and width 100 give 110, where QRect::right
    // would give 109.
    const QRect area = open->actionGeometry(action).translated(open->geometry().topLeft());
    *rect = Rect{area.left(), area.top(), area.left() + area.width(), area.top() + area.height()};
    return true;
  }
  return false;
}

std::vector<Rect> OpenMenuRects() {
  std::vector<Rect> rects;
  for (QMenu* open : openMenus()) {
    if (!open->isVisible()) continue;
    const QRect area = open->geometry();
    rects.push_back(
        Rect{area.left(), area.top(), area.left() + area.width(), area.top() + area.height()});
  }
  return rects;
}

bool InMenuLoop() { return g_menuLoop.active; }

int CheckMenuItem(MenuHandle menu, uint32_t item, uint32_t flags) {
  MenuItem* entry = FindItem(menu, item, (flags & kMfByPosition) != 0);
  if (entry == nullptr) return -1;
  int old = static_cast<int>(entry->state & kMfChecked);
  entry->state = (entry->state & ~kMfChecked) | (flags & kMfChecked);
  return old;
}

bool SetMenuItemBitmaps(MenuHandle menu, uint32_t item, uint32_t flags, GdiHandle unchecked,
                        GdiHandle checked) {
  MenuItem* entry = FindItem(menu, item, (flags & kMfByPosition) != 0);
  if (entry == nullptr) return false;
  entry->uncheckedBitmap = unchecked;
  entry->checkedBitmap = checked;
  return true;
}

GdiHandle GetMenuItemBitmap(MenuHandle menu, uint32_t item, uint32_t flags, bool checked) {
  const MenuItem* entry = FindItem(menu, item, (flags & kMfByPosition) != 0);
  if (entry == nullptr) return 0;
  return checked ? entry->checkedBitmap : entry->uncheckedBitmap;
}

uint32_t GetMenuState(MenuHandle menu, uint32_t item, uint32_t flags) {
  const MenuItem* entry = FindItem(menu, item, (flags & kMfByPosition) != 0);
  // All bits set is the answer for a missing item, so a caller has to test for it before any
  // single flag.
  if (entry == nullptr) return 0xFFFFFFFF;
  return entry->state | entry->type | (entry->subMenu != nullptr ? kMfPopup : 0);
}

MenuHandle LoadMenuW(ModuleHandle module, const ResourceId& name) {
  if (module == nullptr) return nullptr;
  const ResourceEntry* entry = module->find(kResourceMenu, name);
  if (entry == nullptr || entry->bytes.size() < 4) return nullptr;
  const char* data = entry->bytes.data();
  size_t size = entry->bytes.size();
  // The header is 4 bytes and as many more as the word at offset 2 says: with a value of 4 the
  // items start at offset 8.
  size_t at =
      4 + static_cast<size_t>(static_cast<uint8_t>(data[2]) | static_cast<uint8_t>(data[3]) << 8);
  MenuHandle menu = CreateMenu();
  if (at >= size || !ReadLevel(data, size, &at, menu, 0)) {
    DestroyMenu(menu);
    return nullptr;
  }
  return menu;
}

MenuHandle GetSystemMenu(WindowHandle window, bool revert) {
  auto& menus = SystemMenus();
  auto it = menus.find(window);
  if (revert) {
    // DestroyMenu also takes the entry out of SystemMenus, so the iterator is invalid afterwards,
    // and the next call without revert builds the standard menu afresh.
    if (it != menus.end()) DestroyMenu(it->second);
    return nullptr;
  }
  if (it != menus.end()) return it->second;
  MenuHandle menu = CreatePopupMenu();
  AppendMenuW(menu, kMfString, kScRestore, u"&Restore");
  AppendMenuW(menu, kMfString, kScMove, u"&Move");
  AppendMenuW(menu, kMfString, kScSize, u"&Size");
  AppendMenuW(menu, kMfString, kScMinimize, u"Mi&nimize");
  AppendMenuW(menu, kMfString, kScMaximize, u"Ma&ximize");
  AppendMenuW(menu, kMfSeparator, 0, u"");
  AppendMenuW(menu, kMfString, kScClose, u"&Close\bAlt+F4");
  menus[window] = menu;
  return menu;
}

namespace {

// An owner-drawn entry: measured and drawn by the owner of the menu, as
// selected while it is the menu's active entry; a click chooses it.
class OwnerDrawnEntry final : public QWidget {
 public:
  OwnerDrawnEntry(QMenu* menu, QAction* action, WindowHandle owner, const MenuItem& item)
      : QWidget(menu), menu_(menu), action_(action), owner_(owner), item_(item) {
    MeasureItemInfo measure;
    measure.controlType = kOdtMenu;
    measure.itemId = item.id;
    measure.itemData = item.data;
    if (owner != 0) SendMessage(owner, kMsgMeasureItem, 0, reinterpret_cast<LParam>(&measure));
    // The owner is asked once, as the entry is made; a width or height below 1 is raised to 1.
    setFixedSize(std::max(measure.width, 1), std::max(measure.height, 1));
    setMouseTracking(true);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    // The owner draws into an image through a DC, and the finished image is then painted on the
    // widget; what the owner leaves untouched stays white.
    QImage image(size(), QImage::Format_RGB32);
    image.fill(Qt::white);
    const Rect area{0, 0, width(), height()};
    const DcHandle dc = CreateImageDc(&image, 0, area);
    DrawItemInfo draw;
    draw.controlType = kOdtMenu;
    draw.itemId = item_.id;
    draw.itemAction = kOdaDrawEntire;
    if (menu_->activeAction() == action_) draw.itemState |= kOdsSelected;
    if ((item_.state & kMfGrayed) != 0) draw.itemState |= kOdsGrayed;
    if ((item_.state & kMfDisabled) != 0) draw.itemState |= kOdsDisabled;
    draw.dc = dc;
    draw.area = area;
    draw.itemData = item_.data;
    if (owner_ != 0) SendMessage(owner_, kMsgDrawItem, 0, reinterpret_cast<LParam>(&draw));
    DeleteImageDc(dc);
    QPainter painter(this);
    painter.drawImage(0, 0, image);
  }
  void enterEvent(QEnterEvent*) override {
    // The widget takes the mouse itself, so it has to make its action the active one; paintEvent
    // shows the selection from that.
    if (action_->isEnabled()) menu_->setActiveAction(action_);
    update();
  }
  void leaveEvent(QEvent*) override { update(); }
  void mouseReleaseEvent(QMouseEvent* event) override {
    if (event->button() == Qt::LeftButton && action_->isEnabled()) {
      action_->trigger();
      menu_->close();
    }
  }

 private:
  QMenu* menu_;
  QAction* action_;
  WindowHandle owner_;
  MenuItem item_;
};

// A submenu tells its owner as it opens (WM_INITMENUPOPUP with its
// position), as the bar's popups do, and then shows the items as the owner
// left them: the states of its commands are those of the moment it opens.
void refreshOnShow(QMenu* shown, MenuHandle popup, WindowHandle owner, bool sendChoice,
                   uint32_t* chosen, int position);

// Owner-drawn entries go to owner to be measured and drawn. With
// sendChoice the chosen id is sent to owner, else it goes to *chosen.
QMenu* buildMenu(MenuHandle popup, WindowHandle owner, bool systemMenu, bool sendChoice,
                 uint32_t* chosen) {
  if (!IsMenu(popup)) return nullptr;
  auto* menu = new QMenu;
  ui_internal::WatchMenu(menu, popup, owner, systemMenu);
  for (size_t position = 0; position < popup->items.size(); ++position) {
    const MenuItem& item = popup->items[position];
    if (item.type == kMftSeparator) {
      menu->addSeparator();
      continue;
    }
    std::u16string_view text = item.text;
    std::u16string_view shortcut;
    // "&Close\bAlt+F4" is split into "&Close" and "Alt+F4", which the label joins with a tab.
    if (size_t cut = text.find(u'\b'); cut != std::u16string_view::npos) {
      shortcut = text.substr(cut + 1);
      text = text.substr(0, cut);
    }
    QString label = QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
    if (!shortcut.empty()) {
      // Qt shows the text after a tab right-aligned in the shortcut column.
      label += u'\t';
      label += QString::fromUtf16(shortcut.data(), static_cast<qsizetype>(shortcut.size()));
    }
    if (item.subMenu != nullptr) {
      QMenu* sub = buildMenu(item.subMenu, owner, systemMenu, sendChoice, chosen);
      sub->setTitle(label);
      // addMenu does not take ownership, so the submenu is made a child here, with its flags
      // passed on to keep it a popup window.
      sub->setParent(menu, sub->windowFlags());
      ui_internal::TagMenuAction(menu->addMenu(sub), popup, static_cast<int>(position));
      if (!systemMenu && owner != 0)
        refreshOnShow(sub, item.subMenu, owner, sendChoice, chosen, static_cast<int>(position));
      continue;
    }
    QAction* action = nullptr;
    if ((item.type & kMftOwnerDraw) != 0) {
      auto* widgetAction = new QWidgetAction(menu);
      widgetAction->setText(label);
      widgetAction->setEnabled((item.state & kMfsDisabled) == 0);
      widgetAction->setDefaultWidget(new OwnerDrawnEntry(menu, widgetAction, owner, item));
      // A change of the highlighted entry repaints this one, or the entry left behind would keep
      // its selected look.
      QObject::connect(menu, &QMenu::hovered, widgetAction->defaultWidget(),
                       qOverload<>(&QWidget::update));
      menu->addAction(widgetAction);
      action = widgetAction;
    } else {
      action = menu->addAction(label);
    }
    action->setCheckable((item.state & kMfChecked) != 0);
    // A click toggles the check of the QAction alone; the item's own state changes through calls
    // such as CheckMenuItem.
    action->setChecked((item.state & kMfChecked) != 0);
    action->setEnabled((item.state & kMfsDisabled) == 0);
    const GdiHandle mark =
        (item.state & kMfChecked) != 0 ? item.checkedBitmap : item.uncheckedBitmap;
    if (const QImage* image = mark != 0 ? gdi_internal::BitmapImage(mark) : nullptr;
        image != nullptr) {
      action->setIcon(QIcon(QPixmap::fromImage(*image)));
    }
    uint32_t id = item.id;
    action->setData(QVariant::fromValue(id));
    ui_internal::TagMenuAction(action, popup, static_cast<int>(position));
    if (!sendChoice) {
      // chosen is written when the action is triggered, so it has to outlive the menu; in
      // TrackPopupMenu it is a local declared before the menu.
      if (chosen != nullptr)
        QObject::connect(action, &QAction::triggered, [chosen, id] { *chosen = id; });
      continue;
    }
    QObject::connect(action, &QAction::triggered, [owner, id, systemMenu] {
      if (owner != 0) SendMessage(owner, systemMenu ? kMsgSysCommand : kMsgCommand, id, 0);
    });
  }
  return menu;
}

void refreshOnShow(QMenu* shown, MenuHandle popup, WindowHandle owner, bool sendChoice,
                   uint32_t* chosen, int position) {
  QObject::connect(
      shown, &QMenu::aboutToShow, shown, [shown, popup, owner, sendChoice, chosen, position] {
        if (!IsMenu(popup)) return;
        SendMessage(owner, kMsgInitMenuPopup, reinterpret_cast<WParam>(popup), position);
        // These are the menus of the last opening; the one built below is attached after this and
        // so is not caught.
        for (QObject* old : shown->findChildren<QMenu*>(QString(), Qt::FindDirectChildrenOnly))
          old->deleteLater();
        shown->clear();
        // Its submenus are given the same refresh, so each level is brought up to date as it
        // opens.
        QMenu* built = buildMenu(popup, owner, false, sendChoice, chosen);
        if (built == nullptr) return;
        built->setParent(shown, built->windowFlags());
        // shown lists actions that built owns; built stays hidden as its child to keep them alive.
        shown->addActions(built->actions());
      });
}

}  // namespace

QMenu* BuildQMenu(MenuHandle popup, WindowHandle owner, bool systemMenu) {
  return buildMenu(popup, owner, systemMenu, true, nullptr);
}

namespace {
PopupMenuChooser& popupMenuChooser() {
  static PopupMenuChooser chooser;
  return chooser;
}
}  // namespace

void InstallPopupMenuChooser(PopupMenuChooser chooser) { popupMenuChooser() = std::move(chooser); }

int TrackPopupMenu(MenuHandle popup, uint32_t flags, int x, int y, WindowHandle owner) {
  if (!IsMenu(popup)) return 0;
  if ((flags & kTpmNoNotify) == 0 && owner != 0)
    SendMessage(owner, kMsgInitMenuPopup, reinterpret_cast<WParam>(popup), 0);
  const bool returnCommand = (flags & kTpmReturnCmd) != 0;
  uint32_t chosen = 0;
  // Entered before the QMenu shows, so the loop counts as tracked; the entry made at aboutToShow
  // then finds it running and does nothing.
  ui_internal::EnterMenuLoop(owner, true);
  if (popupMenuChooser()) {
    chosen = popupMenuChooser()(popup, x, y);
    // Ended first: with a chooser the owner gets kMsgExitMenuLoop before the command.
    ui_internal::EndMenuLoop();
    if (chosen != 0 && !returnCommand && owner != 0) SendMessage(owner, kMsgCommand, chosen, 0);
  } else {
    // With the command returned, the menu's actions send nothing; the
    // owner still draws its owner-drawn entries.
    std::unique_ptr<QMenu> menu(buildMenu(popup, owner, false, !returnCommand, &chosen));
    if (menu == nullptr) return 0;
    QAction* action = menu->exec(QPoint(x, y));
    // A dismissed menu gives null, and chosen then keeps its 0 unless a triggered action has
    // filled it.
    if (action != nullptr) chosen = action->data().toUInt();
    menu.reset();
    ui_internal::EndMenuLoop();
  }
  // With id 5 chosen, kTpmReturnCmd gives 5 and a call without it gives 1; nothing chosen gives 0
  // in both.
  return returnCommand ? int(chosen) : chosen != 0 ? 1 : 0;
}

}  // namespace norvane
