/*
 * Answers Win32-style questions about the desktop and the thread's windows by asking Qt and
 * translating the result into the layer's handles, rectangles and font record. Hit testing has two
 * stages: Qt's own lookup comes first, and a walk over the top-level windows takes over when that
 * finds nothing or lands in a mouse-transparent window. Nothing is cached here, so each answer
 * reflects the moment of the call.
 */
#include "Platform/ui/DesktopQueries.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QCursor>
#include <QFontInfo>
#include <QScreen>
#include <QStyleHints>
#include <QWidget>
#include <algorithm>
#include <cmath>

#include "Platform/ui/ScopedGdi.h"
#include "Platform/ui/SystemMetrics.h"
#include "Platform/ui/UiState.h"
#include "Platform/ui/UiWidgets.h"
#include "Platform/ui/UiWindow.h"

namespace norvane {

bool GetWorkArea(Rect* area) {
  QScreen* screen = QGuiApplication::primaryScreen();
  if (area == nullptr || screen == nullptr) return false;
  // QRect::right() is left + width - 1, while Rect's right and bottom edges are exclusive; hence
  // the sums: left 0 and width 1920 give 1920, not 1919.
  const QRect r = screen->availableGeometry();
  *area = Rect{r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
  return true;
}

bool GetMessageBoxFont(LogFont* font) {
  if (font == nullptr || QCoreApplication::instance() == nullptr) return false;
  const QFont qt = QApplication::font("QMessageBox");
  *font = LogFont{};
  const int dpi = GetDeviceCaps(ScopedDc(CreateScreenDc()).get(), kLogPixelsY);
  // pixelSize() is -1 for a font set in points, which is then converted at 72 points to the inch:
  // 9 pt at 96 dpi gives 12 pixels and a height of -12.
  const double pixels = qt.pixelSize() > 0 ? qt.pixelSize() : qt.pointSizeF() * dpi / 72.0;
  // At least 1, since a height of 0 would ask for a default size.
  font->height = -std::max(1, static_cast<int>(std::lround(pixels)));
  font->weight = std::clamp(static_cast<int>(qt.weight()), 1, 1000);
  font->italic = qt.italic() ? 1 : 0;
  font->charSet = kDefaultCharset;
  font->pitchAndFamily = kVariablePitch | kFfSwiss;
  // QFontInfo names the family really in use, which may differ from the one requested.
  const std::u16string family = QFontInfo(qt).family().toStdU16String();
  // Cut to 31 units so that the terminator fits at index 31 at the latest.
  const size_t n = std::min<size_t>(family.size(), 31);
  std::copy_n(family.data(), n, font->faceName);
  font->faceName[n] = 0;
  return true;
}

std::vector<WindowHandle> GetThreadWindows() { return ui_internal::TopLevelWindows(); }

namespace {

bool passesMouseThrough(WindowHandle window) {
  const ui_internal::UiWindowRecord* record = ui_internal::Record(window);
  return record != nullptr && (record->exStyle & kWsExTransparent) != 0;
}

// The deepest window under the point among the thread's visible top-level
// windows that take the mouse, the newest first.
WindowHandle windowBeneath(const QPoint& at) {
  const std::vector<WindowHandle> windows = ui_internal::TopLevelWindows();
  for (auto it = windows.rbegin(); it != windows.rend(); ++it) {
    QWidget* widget = WidgetOfWindow(*it);
    if (widget == nullptr || !widget->isVisible() || passesMouseThrough(*it)) continue;
    // The frame counts as part of the window: over a title bar childAt finds nothing and the
    // top-level window itself is returned.
    if (!widget->frameGeometry().contains(at)) continue;
    QWidget* child = widget->childAt(widget->mapFromGlobal(at));
    return WindowOfWidget(child != nullptr ? child : widget);
  }
  return 0;
}

}  // namespace

WindowHandle WindowFromPoint(Point screen) {
  const QPoint at(screen.x, screen.y);
  const WindowHandle hit = WindowOfWidget(QApplication::widgetAt(at));
  // Mouse-transparent windows are not hit; not every platform looks
  // through them by itself.
  if (hit != 0 && !passesMouseThrough(GetTopLevel(hit))) return hit;
  return windowBeneath(at);
}

namespace {

bool holds(const Rect& r, Point p) {
  // Right and bottom are exclusive, so of two children that share an edge only one holds a point
  // on it.
  return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom;
}

}  // namespace

WindowHandle ChildWindowFromPointEx(WindowHandle parent, Point client, uint32_t flags) {
  Rect area;
  // An unknown parent fails in GetClientRect and gives 0 as well.
  if (!GetClientRect(parent, &area) || !holds(area, client)) return 0;
  // The first child is the top of the z-order.
  for (WindowHandle child : GetChildWindows(parent)) {
    if ((flags & kCwpSkipInvisible) != 0 && !IsWindowVisible(child)) continue;
    Rect place;
    if (GetChildRect(child, &place) && holds(place, client)) return child;
  }
  return parent;
}

Point GetCursorPos() {
  const QPoint p = QCursor::pos();
  return Point{p.x(), p.y()};
}

Point GetMessagePos() { return GetCursorPos(); }

unsigned GetDoubleClickTime() {
  const int interval = QGuiApplication::styleHints()->mouseDoubleClickInterval();
  // Falls back to 500 ms, the usual Windows default, when Qt reports no positive interval.
  return interval > 0 ? static_cast<unsigned>(interval) : 500;
}

bool ShowScrollBar(WindowHandle window, int bar, bool show) {
  // The cast also yields null for a null widget, so an unknown window returns false here.
  auto* area = qobject_cast<QAbstractScrollArea*>(WidgetOfWindow(window));
  if (area == nullptr) return false;
  const Qt::ScrollBarPolicy policy = show ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff;
  if (bar == kSbVert) {
    area->setVerticalScrollBarPolicy(policy);
  } else {
    // Any value other than kSbVert is taken as the horizontal bar.
    area->setHorizontalScrollBarPolicy(policy);
  }
  return true;
}

bool RaiseWindowNoActivate(WindowHandle window) {
  QWidget* widget = WidgetOfWindow(window);
  if (widget == nullptr || !widget->isWindow()) return false;
  widget->raise();
  return true;
}

}  // namespace norvane
