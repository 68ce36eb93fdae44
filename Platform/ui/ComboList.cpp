// The drop-down list of a combo box as a window of its own. Qt opens the
// list as a popup of the combo box; code that looks for the list among the
// desktop's windows finds a window of class "ComboLBox" lying over that
// popup, owned by the combo box (so it goes with it).

#include <QAbstractItemView>
#include <QComboBox>
#include <QScreen>
#include <algorithm>

#include "Platform/core/AsciiCase.h"
#include "Platform/core/Window.h"
#include "Platform/ui/ComboListHeight.h"
#include "Platform/ui/UiState.h"
#include "Platform/ui/UiWidgets.h"
#include "Platform/ui/UiWindow.h"

namespace norvane::ui_internal {
namespace {

constexpr const char* kComboListClass = "ComboLBox";

// Moving the window over an open list moves Qt's popup to that place on
// the screen; the window stays lying over the popup.
void followMovedCover(WindowHandle window) {
  QWidget* cover = WidgetOfWindow(window);
  QWidget* popup = cover != nullptr ? cover->parentWidget() : nullptr;
  if (popup == nullptr || !popup->isWindow() || cover->pos() == QPoint(0, 0)) return;
  popup->move(cover->pos());
  cover->setGeometry(popup->rect());
}

LResult comboListProc(WindowHandle window, uint32_t message, WParam wParam, LParam lParam) {
  if (message == kMsgPaint) return 0;  // Qt paints the list under it
  if (message == kMsgMove) followMovedCover(window);
  return DefWindowProc(window, message, wParam, lParam);
}

WindowHandle listWindowOf(const UiWindowRecord& combo) {
  for (WindowHandle owned : OwnedWindows(combo.handle)) {
    UiWindowRecord* record = Record(owned);
    if (record != nullptr && EqualsIgnoringAsciiCase(record->className, kComboListClass)) {
      return owned;
    }
  }
  return 0;
}

Rect globalRect(const QWidget* widget) {
  const QPoint origin = widget->mapToGlobal(QPoint(0, 0));
  return Rect{origin.x(), origin.y(), origin.x() + widget->width(), origin.y() + widget->height()};
}

}  // namespace

void RegisterComboListClass() {
  RegisterClassOnce(WindowClass{kComboListClass, comboListProc, 1});
  RegisterWidgetFactory(kComboListClass, [](UiWindowRecord&, const CreateInfo&, QWidget* parent) {
    auto* cover = new QWidget(parent);
    cover->setAttribute(Qt::WA_TransparentForMouseEvents);
    return cover;
  });
}

void ShowComboList(UiWindowRecord& combo, bool show) {
  auto* box = qobject_cast<QComboBox*>(combo.widget.data());
  if (box == nullptr) return;
  if (show) {
    box->showPopup();
  } else {
    box->hidePopup();
  }
}

void CoverOpenComboList(UiWindowRecord& combo) {
  auto* box = qobject_cast<QComboBox*>(combo.widget.data());
  if (box == nullptr) return;
  QWidget* popup = box->view()->window();
  if (popup == nullptr || popup == box->window()) return;
  WindowHandle list = listWindowOf(combo);
  if (list == 0) {
    list = CreateWindowEx(0, kComboListClass, "", kWsPopup, 0, 0, 0, 0, combo.handle, 0, nullptr);
  }
  QWidget* cover = WidgetOfWindow(list);
  if (cover == nullptr) return;
  if (cover->parentWidget() != popup) cover->setParent(popup, Qt::Widget);
  cover->setGeometry(popup->rect());
  cover->show();
}

WindowHandle CoverSimpleComboList(UiWindowRecord& combo, const QRect& place) {
  WindowHandle list = 0;
  for (WindowHandle child : combo.children) {
    UiWindowRecord* record = Record(child);
    if (record != nullptr && EqualsIgnoringAsciiCase(record->className, kComboListClass)) {
      list = child;
    }
  }
  if (list == 0) {
    list = CreateWindowEx(0, kComboListClass, "", kWsChild | kWsVisible, place.x(), place.y(),
                          place.width(), place.height(), combo.handle, 0, nullptr);
  } else if (QWidget* cover = WidgetOfWindow(list)) {
    cover->setGeometry(place);
  }
  if (QWidget* cover = WidgetOfWindow(list)) cover->raise();
  return list;
}

bool ComboDroppedRect(UiWindowRecord& combo, Rect* rect) {
  auto* box = qobject_cast<QComboBox*>(combo.widget.data());
  if (box == nullptr || rect == nullptr) return false;
  Rect all = globalRect(box);
  QWidget* popup = box->view()->window();
  if (popup != nullptr && popup != box->window() && popup->isVisible()) {
    const Rect list = globalRect(popup);
    all = Rect{std::min(all.left, list.left), std::min(all.top, list.top),
               std::max(all.right, list.right), std::max(all.bottom, list.bottom)};
  }
  *rect = all;
  return true;
}

void FitComboList(QComboBox* box) {
  const int cap = box->property(kComboDroppedHeightProperty).toInt();
  if (cap <= 0) return;
  QWidget* popup = box->view()->window();
  if (popup == nullptr || popup == box->window() || !popup->isVisible()) return;
  // Below the box (above it where the screen has no room below), as tall
  // as the entries or the room the height leaves, whichever is less; the
  // style's list laid over the box is not kept.
  const int room = std::max(cap - box->height(), 1);
  const int height = std::min(popup->height(), room);
  const QPoint corner = box->mapToGlobal(QPoint(0, 0));
  const QScreen* screen = box->screen();
  const int screenBottom =
      screen != nullptr ? screen->geometry().bottom() + 1 : corner.y() + box->height() + height;
  int top = corner.y() + box->height();
  if (top + height > screenBottom && corner.y() - height >= 0) top = corner.y() - height;
  popup->setGeometry(corner.x(), top, std::max(popup->width(), box->width()), height);
  box->view()->scrollTo(box->view()->currentIndex());
}

}  // namespace norvane::ui_internal

namespace norvane {

bool SetComboDroppedHeight(WindowHandle combo, int height) {
  ui_internal::UiWindowRecord* record = ui_internal::Record(combo);
  auto* box = record != nullptr ? qobject_cast<QComboBox*>(record->widget.data()) : nullptr;
  if (box == nullptr) return false;
  box->setProperty(ui_internal::kComboDroppedHeightProperty, std::max(height, 0));
  return true;
}

int ComboDroppedHeight(WindowHandle combo) {
  ui_internal::UiWindowRecord* record = ui_internal::Record(combo);
  auto* box = record != nullptr ? qobject_cast<QComboBox*>(record->widget.data()) : nullptr;
  return box != nullptr ? box->property(ui_internal::kComboDroppedHeightProperty).toInt() : 0;
}

}  // namespace norvane
