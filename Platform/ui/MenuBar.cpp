/*
 * Shows a menu's items as a Qt menu bar above a top-level window and opens its popups from the
 * keyboard. SetMenu moves the window's widget into a main window on first use, records the menu in
 * barMenus and fills the bar, while each popup is filled later, at its aboutToShow. MenuKeyDefault
 * follows key presses through g_pendingMenuKey and turns them into kMsgSysCommand for the
 * top-level window, whose default handling comes back here and ends in openBarEntry. A menu and
 * its window can die in either order, so both ends have to clear their part of barMenus.
 */
#include "Platform/ui/MenuBar.h"

#include <QCloseEvent>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <map>

#include "Platform/ui/Keyboard.h"
#include "Platform/ui/MessageBox.h"
#include "Platform/ui/UiMessages.h"
#include "Platform/ui/UiState.h"
#include "Platform/ui/UiWindow.h"

namespace norvane {
namespace {

using ui_internal::Record;
using ui_internal::UiWindowRecord;

// The main window around a frame's widget: closing it is kMsgClose to the
// window, as for any top-level window of the layer.
class FrameMainWindow final : public QMainWindow {
 public:
  explicit FrameMainWindow(WindowHandle window) : window_(window) {}

 protected:
  void closeEvent(QCloseEvent* event) override {
    // Ignored first, so that Qt does not hide the window by itself: whether it goes is for the
    // window's procedure to decide.
    event->ignore();
    if (Record(window_) != nullptr) SendMessage(window_, kMsgClose, 0, 0);
  }

 private:
  WindowHandle window_;
};

std::map<WindowHandle, MenuHandle>& barMenus() {
  static auto* map = new std::map<WindowHandle, MenuHandle>();
  return *map;
}

FrameMainWindow* mainWindowOf(UiWindowRecord& record) {
  if (auto* main = dynamic_cast<FrameMainWindow*>(record.frame.data())) return main;
  if (record.frame != nullptr || record.widget == nullptr) return nullptr;
  QWidget* widget = record.widget;
  // Read before setParent, which hides the widget and makes its position relative to the new
  // parent.
  const QRect geometry = ui_internal::PlacedOuter(widget);
  const bool visible = widget->isVisible();
  auto* main = new FrameMainWindow(record.handle);
  main->setProperty(ui_internal::kWindowHandleProperty,
                    QVariant::fromValue<uint32_t>(record.handle));
  main->setWindowTitle(widget->windowTitle());
  main->setEnabled(widget->isEnabled());
  widget->setParent(main, Qt::Widget);
  main->setCentralWidget(widget);
  ui_internal::PlaceOuter(main, geometry);
  // The window's widget goes when the window is destroyed; its main window
  // follows.
  const WindowHandle window = record.handle;
  QObject::connect(widget, &QObject::destroyed, main, [main, window] {
    barMenus().erase(window);
    // deleteLater leaves the main window alive until the event loop runs, so it drops the dead
    // window's handle and hides at once.
    main->setProperty(ui_internal::kWindowHandleProperty, QVariant());
    main->hide();
    main->deleteLater();
  });
  record.frame = main;
  widget->setVisible(true);
  main->setVisible(visible);
  return main;
}

// One bar entry: its popup is built when it opens, so that it shows the
// menu as the window's procedure left it.
void addBarEntry(QMenuBar* bar, WindowHandle window, MenuHandle popup, int position,
                 const QString& title) {
  QMenu* entry = bar->addMenu(title);
  // Watched before the connection below: slots run in the order they were connected, so the owner
  // hears kMsgEnterMenuLoop before the messages sent here.
  ui_internal::WatchMenu(entry, popup, window, false);
  QObject::connect(entry, &QMenu::aboutToShow, entry, [entry, window, popup, position] {
    if (!IsMenu(popup)) return;
    // The bar's entry is highlighted, then its popup is filled.
    SendMessage(window, kMsgMenuSelect,
                MakeWParam(static_cast<uint32_t>(position), kMfPopup | kMfHilite),
                reinterpret_cast<LParam>(GetMenu(window)));
    SendMessage(window, kMsgInitMenuPopup, reinterpret_cast<WParam>(popup), position);
    // The menus of the last opening go before the new one is made a child, or it would be deleted
    // with them.
    for (QObject* old : entry->findChildren<QMenu*>(QString(), Qt::FindDirectChildrenOnly))
      old->deleteLater();
    entry->clear();
    QMenu* built = BuildQMenu(popup, window);
    if (built == nullptr) return;
    // The entry only borrows the actions, so the menu that owns them has to live on as its hidden
    // child. The flags are passed since setParent alone would reset them.
    built->setParent(entry, built->windowFlags());
    entry->addActions(built->actions());
  });
}

void fillBar(QMainWindow* main, WindowHandle window, MenuHandle menu) {
  QMenuBar* bar = main->menuBar();
  bar->clear();
  if (menu == nullptr) return;
  const int count = GetMenuItemCount(menu);
  for (int i = 0; i < count; ++i) {
    MenuItemInfo info;
    info.mask = kMiimString | kMiimSubMenu | kMiimId | kMiimFType;
    if (!GetMenuItemInfoW(menu, static_cast<uint32_t>(i), true, &info)) continue;
    // A separator gets no entry but still counts in i: with File, a separator and Help, Help is
    // sent as position 2.
    if ((info.type & kMftSeparator) != 0) continue;
    const QString title = QString::fromStdU16String(info.text.substr(0, info.text.find(u'\b')));
    if (info.subMenu != nullptr) {
      addBarEntry(bar, window, info.subMenu, i, title);
    } else {
      const uint32_t id = info.id;
      QAction* action = bar->addAction(title);
      QObject::connect(action, &QAction::triggered,
                       [window, id] { SendMessage(window, kMsgCommand, id, 0); });
    }
  }
}

// The key (Alt or F10) pressed with nothing after it yet: its release
// opens the menu bar. UI thread only.
uint32_t g_pendingMenuKey = 0;

// The mnemonic letter of a bar title: the character after a single "&".
QChar mnemonicOf(const QString& title) {
  for (qsizetype i = 0; i + 1 < title.size(); ++i) {
    if (title[i] != u'&') continue;
    if (title[i + 1] != u'&') return title[i + 1].toLower();
    ++i;  // "&&" is an ampersand
  }
  return QChar();
}

// Opens the bar entry for letter (0: the first entry) of a top-level window.
void openBarEntry(WindowHandle window, char16_t letter) {
  UiWindowRecord* record = Record(window);
  auto* main = record != nullptr ? dynamic_cast<QMainWindow*>(record->frame.data()) : nullptr;
  // menuWidget is asked first because menuBar would create an empty bar where there is none.
  if (main == nullptr || main->menuWidget() == nullptr || !main->menuBar()->isVisible()) return;
  QMenuBar* bar = main->menuBar();
  const QChar wanted = QChar(letter).toLower();
  const QList<QAction*> actions = bar->actions();
  auto open = [bar](QAction* action) {
    bar->setFocus(Qt::MenuBarFocusReason);
    bar->setActiveAction(action);
  };
  for (QAction* action : actions) {
    if (!action->isVisible() || !action->isEnabled() || action->isSeparator()) continue;
    if (letter == 0 || mnemonicOf(action->text()) == wanted) {
      open(action);
      return;
    }
  }
  // No title has the letter: the window may answer for it.
  const LResult answer = SendMessage(window, kMsgMenuChar, MakeWParam(letter, 0),
                                     reinterpret_cast<LParam>(GetMenu(window)));
  // The answer holds what to do in its high word and the entry's index in its low word; an index
  // past the end leads to the beep.
  const uint32_t what = HighWord(static_cast<uintptr_t>(answer));
  if (what == kMncClose) return;
  const auto position = static_cast<qsizetype>(LowWord(static_cast<uintptr_t>(answer)));
  if (what == kMncExecute && position < actions.size()) {
    open(actions[position]);
    return;
  }
  MessageBeep(0);
}

}  // namespace

bool ui_internal::MenuKeyDefault(WindowHandle window, uint32_t message, WParam wParam,
                                 LParam lParam, LResult* result) {
  *result = 0;
  switch (message) {
    case kMsgSysKeyDown: {
      const bool repeat = (static_cast<uintptr_t>(lParam) & (1u << 30)) != 0;
      const bool menuKey = wParam == kVkMenu || (wParam == kVkF10 && GetKeyState(kVkShift) >= 0 &&
                                                 GetKeyState(kVkControl) >= 0);
      if (!menuKey) {
        g_pendingMenuKey = 0;
      } else if (!repeat) {
        // A repeat does not arm the key again: with Alt held, a key in between cancels it, and the
        // repeats of Alt that follow must not undo that.
        g_pendingMenuKey = static_cast<uint32_t>(wParam);
      }
      return true;
    }
    case kMsgKeyDown:
      g_pendingMenuKey = 0;  // a key with Ctrl and Alt: no menu
      return false;
    case kMsgSysKeyUp:
      if (wParam != 0 && wParam == g_pendingMenuKey) {
        g_pendingMenuKey = 0;
        SendMessage(GetTopLevel(window), kMsgSysCommand, kScKeyMenu, 0);
      } else if (wParam == kVkMenu) {
        // Alt down, F10 down, Alt up: F10 replaced Alt as the pending key, so the release matches
        // nothing, clears it and opens no menu.
        g_pendingMenuKey = 0;
      }
      return true;
    case kMsgSysChar:
      // The letter is the command, so the release of Alt that follows must find no key pending and
      // open nothing more.
      g_pendingMenuKey = 0;
      if (wParam == 0 || wParam > 0xFFFF) return true;
      SendMessage(GetTopLevel(window), kMsgSysCommand, kScKeyMenu, static_cast<LParam>(wParam));
      return true;
    case kMsgSysCommand: {
      if ((wParam & 0xFFF0) != kScKeyMenu) return false;
      const WindowHandle top = GetTopLevel(window);
      // A child hands the command up; the top-level window's default handling then comes here
      // again with top equal to window.
      if (top != window) {
        *result = SendMessage(top, kMsgSysCommand, wParam, lParam);
      } else {
        openBarEntry(window, static_cast<char16_t>(lParam));
      }
      return true;
    }
    default:
      return false;
  }
}

bool SetMenu(WindowHandle window, MenuHandle menu) {
  UiWindowRecord* record = Record(window);
  if (record == nullptr || (record->style & kWsChild) != 0) return false;
  if (menu != nullptr && !IsMenu(menu)) return false;
  QMainWindow* main = mainWindowOf(*record);
  if (main == nullptr) return false;
  // The menu shown before is replaced, not destroyed, and null is stored as a value: DrawMenuBar
  // then still counts the window as having a bar.
  barMenus()[window] = menu;
  fillBar(main, window, menu);
  main->menuBar()->setVisible(menu != nullptr);
  return true;
}

void ui_internal::DestroyBarMenu(WindowHandle window) {
  auto it = barMenus().find(window);
  if (it == barMenus().end()) return;
  const MenuHandle menu = it->second;
  // Taken out first, since DestroyMenu calls back into ForgetBarMenu, which walks this map.
  barMenus().erase(it);
  if (IsMenu(menu)) DestroyMenu(menu);
}

// A handle is an address that a later menu can get again, so a stale one left here would make
// DestroyBarMenu destroy a stranger's menu.
void ui_internal::ForgetBarMenu(MenuHandle menu) {
  for (auto& [window, shown] : barMenus())
    if (shown == menu) shown = nullptr;
}

MenuHandle GetMenu(WindowHandle window) {
  auto it = barMenus().find(window);
  return it == barMenus().end() || Record(window) == nullptr ? nullptr : it->second;
}

bool DrawMenuBar(WindowHandle window) {
  UiWindowRecord* record = Record(window);
  auto it = barMenus().find(window);
  if (record == nullptr || it == barMenus().end()) return false;
  auto* main = dynamic_cast<QMainWindow*>(record->frame.data());
  if (main == nullptr) return false;
  fillBar(main, window, it->second);
  return true;
}

}  // namespace norvane
