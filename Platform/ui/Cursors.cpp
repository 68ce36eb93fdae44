#include "Platform/ui/Cursors.h"

#include <QCursor>
#include <QPixmap>
#include <QPointer>
#include <QWidget>
#include <optional>

#include "Platform/ui/UiState.h"

namespace norvane {
namespace {

CursorHandle g_current = 0;
// The widget the pointer was last seen over, which shows the cursor.
QPointer<QWidget> g_underPointer;
// The widget whose cursor SetCursor set, with the cursor it had of its
// own before (none: it showed its parent's), given back when the cursor
// moves on to another widget.
QPointer<QWidget> g_shaped;
std::optional<QCursor> g_shapedOwn;

bool qtCursorOf(CursorHandle cursor, QCursor* out) {
  if (cursor == 0) {
    *out = QCursor(Qt::BlankCursor);
    return true;
  }
  const int shape = CursorShape(cursor);
  if (shape >= 0) {
    *out = QCursor(static_cast<Qt::CursorShape>(shape));
    return true;
  }
  const QImage* image = IconImage(cursor);
  if (image == nullptr) return false;
  const Point hotSpot = IconHotSpot(cursor);
  *out = QCursor(QPixmap::fromImage(*image), hotSpot.x, hotSpot.y);
  return true;
}

void giveBackShapedWidget() {
  if (g_shaped != nullptr) {
    if (g_shapedOwn.has_value()) {
      g_shaped->setCursor(*g_shapedOwn);
    } else {
      g_shaped->unsetCursor();
    }
  }
  g_shaped = nullptr;
  g_shapedOwn.reset();
}

}  // namespace

namespace ui_internal {

void NotePointerOver(QWidget* widget) { g_underPointer = widget; }

}  // namespace ui_internal

CursorHandle SetCursor(CursorHandle cursor) {
  QCursor shown;
  if (!qtCursorOf(cursor, &shown)) return g_current;
  const CursorHandle previous = g_current;
  g_current = cursor;
  QWidget* target = g_underPointer.data();
  if (target == nullptr) return previous;
  if (target != g_shaped) {
    giveBackShapedWidget();
    g_shaped = target;
    if (target->testAttribute(Qt::WA_SetCursor)) g_shapedOwn = target->cursor();
  }
  target->setCursor(shown);
  return previous;
}

CursorHandle GetCursor() { return g_current; }

}  // namespace norvane
