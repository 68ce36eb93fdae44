#include "Platform/ui/MenuBar.h"

#include <QCloseEvent>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <map>

#include "Platform/ui/UiState.h"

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
  const QRect geometry = widget->geometry();
  const bool visible = widget->isVisible();
  auto* main = new FrameMainWindow(record.handle);
  main->setProperty(ui_internal::kWindowHandleProperty,
                    QVariant::fromValue<uint32_t>(record.handle));
  main->setWindowTitle(widget->windowTitle());
  main->setEnabled(widget->isEnabled());
  widget->setParent(main, Qt::Widget);
  main->setCentralWidget(widget);
  main->setGeometry(geometry);
  // The window's widget goes when the window is destroyed; its main window
  // follows.
  const WindowHandle window = record.handle;
  QObject::connect(widget, &QObject::destroyed, main, [main, window] {
    barMenus().erase(window);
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
  QObject::connect(entry, &QMenu::aboutToShow, entry, [entry, window, popup, position] {
    if (!IsMenu(popup)) return;
    SendMessage(window, kMsgInitMenuPopup, reinterpret_cast<WParam>(popup), position);
    for (QObject* old : entry->findChildren<QMenu*>(QString(), Qt::FindDirectChildrenOnly))
      old->deleteLater();
    entry->clear();
    QMenu* built = BuildQMenu(popup, window);
    if (built == nullptr) return;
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

}  // namespace

bool SetMenu(WindowHandle window, MenuHandle menu) {
  UiWindowRecord* record = Record(window);
  if (record == nullptr || (record->style & kWsChild) != 0) return false;
  if (menu != nullptr && !IsMenu(menu)) return false;
  QMainWindow* main = mainWindowOf(*record);
  if (main == nullptr) return false;
  barMenus()[window] = menu;
  fillBar(main, window, menu);
  main->menuBar()->setVisible(menu != nullptr);
  return true;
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
