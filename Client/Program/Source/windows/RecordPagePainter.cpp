/*
 * Hands each call of the record display on to PerWindow or to the pane painters, adding the pane
 * to paint and keeping no state.
 */
#include "Client/Program/Source/windows/RecordPagePainter.h"

#include "Client/Program/Source/windows/BackPanePaint.h"
#include "Client/Program/Source/windows/PagePaint.h"

namespace norvane::windows {

void RecordPagePainter::fillPage(PerWindow* window) { PerWindow::fillPage(window); }

void RecordPagePainter::updateCurrentField(PerWindow* window) {
  PerWindow::updateCurrentField(window);
}

// True lets the pane's paint handler clear its pending style flags.
bool RecordPagePainter::paintFront(PerWindow* window, DcHandle dc, bool paintMessage) {
  return PaintFront(window, window->hFront, dc, paintMessage);
}

bool RecordPagePainter::paintBack(PerWindow* window, DcHandle dc, bool force) {
  return PaintBack(window, window->hBack, dc, force);
}

}  // namespace norvane::windows
