/*
 * Keeps the one caret in g_caret and draws it by inverting pixels of the owner's backing image.
 * Moving, showing, hiding and painting go through takeOff and putOn, which consult the drawn flag
 * so that the pixels are not inverted twice by mistake. The hide count and the pause count must
 * both be 0 before putOn or a blink draws.
 */
#include "Platform/ui/Caret.h"

#include <QGuiApplication>
#include <QPainter>
#include <QStyleHints>
#include <QTimer>

#include "Platform/core/Window.h"
#include "Platform/ui/UiState.h"

namespace norvane {
namespace {

struct Caret {
  WindowHandle owner = 0;
  Point position;
  int width = 0;
  int height = 0;
  int hideCount = 1;  // hidden while above 0
  bool drawn = false;
  int pausedDepth = 0;  // paints and scrolls under way
};

Caret g_caret;

bool live() { return g_caret.owner != 0 && IsWindow(g_caret.owner); }
bool visible() { return live() && g_caret.hideCount == 0 && g_caret.pausedDepth == 0; }

QTimer& blinkTimer() {
  static QTimer* timer = [] {
    auto* t = new QTimer();
    t->setInterval(kCaretBlinkMs);
    QObject::connect(t, &QTimer::timeout, [] { BlinkCaret(); });
    return t;
  }();
  return *timer;
}

// Inverts the caret's rectangle on the owner's image (the same call takes
// it off again) and puts that part on the screen.
void invert() {
  ui_internal::UiWindowRecord* record = ui_internal::Record(g_caret.owner);
  g_caret.drawn = !g_caret.drawn;
  if (record == nullptr || record->backing.isNull()) return;
  const QRect area(g_caret.position.x, g_caret.position.y, g_caret.width, g_caret.height);
  QPainter painter(&record->backing);
  painter.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
  // XOR with white turns a channel of 200 into 55, and the second time back into 200.
  painter.fillRect(area, Qt::white);
  painter.end();
  ui_internal::ShowBacking(*record, area);
}

void takeOff() {
  if (g_caret.drawn) invert();
}

void putOn() {
  if (visible() && !g_caret.drawn) invert();
}

bool owns(WindowHandle window) { return live() && (window == 0 || window == g_caret.owner); }

}  // namespace

bool CreateCaret(WindowHandle window, int width, int height) {
  if (!IsWindow(window)) return false;
  DestroyCaret();
  // Members not listed take their defaults, so hideCount is 1 and a single ShowCaret brings the
  // caret up.
  g_caret = Caret{window, Point{}, width, height};
  return true;
}

bool DestroyCaret() {
  const bool had = live();
  if (had) takeOff();
  // Done even when the owner is already destroyed: its image is not touched then, but timer and
  // state are still cleared.
  if (QTimer* timer = &blinkTimer(); timer->isActive()) timer->stop();
  g_caret = Caret{};
  return had;
}

bool SetCaretPos(int x, int y) {
  if (!live()) return false;
  // Must come before the position changes, because invert finds the old pixels by it.
  takeOff();
  g_caret.position = Point{x, y};
  putOn();
  // A moved caret shows a whole blink period before it goes.
  if (visible()) blinkTimer().start();
  return true;
}

bool GetCaretPos(Point* position) {
  if (!live() || position == nullptr) return false;
  *position = g_caret.position;
  return true;
}

WindowHandle CaretOwner() { return live() ? g_caret.owner : 0; }

unsigned GetCaretBlinkTime() {
  // Qt's flash time is a whole period, shown and hidden.
  const int flash = QGuiApplication::styleHints()->cursorFlashTime();
  return flash > 0 ? static_cast<unsigned>(flash / 2) : 500;
}

bool ShowCaret(WindowHandle window) {
  if (!owns(window)) return false;
  // The count stops at 0, so surplus shows do not store up against a later hide.
  if (g_caret.hideCount > 0) --g_caret.hideCount;
  if (g_caret.hideCount == 0) {
    putOn();
    blinkTimer().start();
  }
  return true;
}

bool HideCaret(WindowHandle window) {
  if (!owns(window)) return false;
  ++g_caret.hideCount;
  takeOff();
  blinkTimer().stop();
  return true;
}

bool CaretIsDrawn() { return live() && g_caret.drawn; }

void BlinkCaret() {
  if (visible()) invert();
}

namespace ui_internal {

void CaretOffForPaint(WindowHandle window) {
  if (!live() || window != g_caret.owner) return;
  takeOff();
  ++g_caret.pausedDepth;
}

void CaretBackAfterPaint(WindowHandle window) {
  // A caret created during a paint starts at depth 0, so the end of that paint has nothing to
  // undo. With a scroll inside a paint, only the outer end redraws.
  if (!live() || window != g_caret.owner || g_caret.pausedDepth == 0) return;
  --g_caret.pausedDepth;
  putOn();
}

}  // namespace ui_internal

}  // namespace norvane
