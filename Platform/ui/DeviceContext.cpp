/*
 * Hands out device-context handles and keeps, in one table, the image, window and clip rectangle
 * behind each. BeginPaint and GetDC open a DC over a window's backing image, drawing code resolves
 * the handle through the Dc lookups, and EndPaint or ReleaseDC removes the entry and asks Qt to
 * show the result. InvalidateArea collects the update region that BeginPaint later consumes.
 * Images are borrowed, not owned, so an image must outlive its handle.
 */
#include "Platform/ui/DeviceContext.h"

#include <QAbstractScrollArea>
#include <QImage>
#include <QPainter>
#include <QWidget>
#include <map>

#include "Platform/core/Window.h"
#include "Platform/ui/Caret.h"
#include "Platform/ui/DrawingState.h"
#include "Platform/ui/DrawingSurface.h"
#include "Platform/ui/UiState.h"
#include "Platform/ui/UiWidgets.h"

namespace norvane {
namespace {

struct WindowDcRecord {
  WindowHandle window = 0;
  QImage* image = nullptr;  // the window's backing image or the caller's
  Rect clip;
};

std::map<DcHandle, WindowDcRecord>& dcs() {
  // Allocated once and never freed, so the table still works while static objects are being
  // destroyed.
  static auto* map = new std::map<DcHandle, WindowDcRecord>();
  return *map;
}

DcHandle nextHandle() {
  static DcHandle next = 0x10000;
  do {
    ++next;
  } while (next == 0 || dcs().count(next) != 0);
  return next;
}

DcHandle makeDc(WindowHandle window, QImage* image, const Rect& clip) {
  DcHandle dc = nextHandle();
  dcs()[dc] = WindowDcRecord{window, image, clip};
  return dc;
}

}  // namespace

namespace ui_internal {

void InvalidateArea(UiWindowRecord& record, const QRegion& area) {
  if (record.widget == nullptr) return;
  // Parts outside the widget are dropped, so they never enlarge the bounds that BeginPaint takes.
  const QRegion inside = area & record.widget->rect();
  record.updateRegion |= inside;
  record.widget->update(inside);
  // A control that scrolls (a list box's rows) draws its content in its
  // viewport, which the frame's update leaves as it was.
  if (auto* scrolled = qobject_cast<QAbstractScrollArea*>(record.widget.data())) {
    QWidget* viewport = scrolled->viewport();
    // The area is in the frame's coordinates; with the viewport at (2, 2), x = 10 becomes 8.
    viewport->update(inside.translated(-viewport->geometry().topLeft()) & viewport->rect());
  }
}

void ShowBacking(UiWindowRecord& record, const QRect& area) {
  if (record.widget == nullptr) return;
  // Whatever the showing region already covers needs no further update request.
  const QRegion outside = QRegion(area) - record.showing;
  if (!outside.isEmpty()) record.widget->update(outside);
}

}  // namespace ui_internal

DcHandle BeginPaint(WindowHandle window, PaintInfo* paint) {
  NORVANE_ASSERT_UI_THREAD(return 0);
  ui_internal::UiWindowRecord* record = ui_internal::Record(window);
  if (record == nullptr || paint == nullptr) return 0;
  // Must come before the backing's rectangle is read, or the area would be clipped to the old
  // size.
  if (record->widget != nullptr) ui_internal::ResizeBacking(*record, record->widget->size());
  // A paint message sent with nothing invalid (by code, not by the layer)
  // paints the whole window.
  const QRect whole = draw_internal::DcPixelRect(record->backing);
  // The bounding box is used, not the region: 10 x 10 areas at (0, 0) and (90, 90) make a paint
  // area of 100 x 100.
  const QRect area =
      record->updateRegion.isEmpty() ? whole : record->updateRegion.boundingRect() & whole;
  // Emptied before the erase message goes out, so that whatever the handler invalidates is kept
  // for the next paint.
  record->updateRegion = QRegion();
  record->backingHeld |= area;
  ui_internal::CaretOffForPaint(window);
  paint->paint =
      Rect{area.left(), area.top(), area.left() + area.width(), area.top() + area.height()};
  paint->dc = makeDc(window, &record->backing, paint->paint);
  paint->erase = false;
  if (record->erasepending) {
    // Cleared before sending, so a BeginPaint nested in the handler does not send the message
    // again.
    record->erasepending = false;
    if (SendMessage(window, kMsgEraseBackground, paint->dc, 0) == 0) {
      // The handler may have destroyed the window, so the earlier record pointer cannot be used
      // any more.
      record = ui_internal::Record(window);
      if (record != nullptr && record->widget != nullptr) {
        QPainter painter(&record->backing);
        // Source mode replaces the old pixels, alpha included, instead of blending over them.
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.fillRect(area, ui_internal::BackgroundOf(*record));
      }
    }
  }
  return paint->dc;
}

bool EndPaint(WindowHandle window, const PaintInfo* paint) {
  // Removing the entry comes first, so a second EndPaint with the same DC returns false and does
  // not bring the caret back twice.
  if (paint == nullptr || dcs().erase(paint->dc) == 0) return false;
  ui_internal::CaretBackAfterPaint(window);
  if (ui_internal::UiWindowRecord* record = ui_internal::Record(window)) {
    const Rect& area = paint->paint;
    ui_internal::ShowBacking(*record, QRect(area.left, area.top, area.width(), area.height()));
  }
  return true;
}

DcHandle GetDC(WindowHandle window) {
  if (window == 0) return CreateScreenDc();
  NORVANE_ASSERT_UI_THREAD(return 0);
  ui_internal::UiWindowRecord* record = ui_internal::Record(window);
  if (record == nullptr) return 0;
  if (record->widget != nullptr) ui_internal::ResizeBacking(*record, record->widget->size());
  const QRect whole = draw_internal::DcPixelRect(record->backing);
  return makeDc(window, &record->backing, Rect{0, 0, whole.width(), whole.height()});
}

bool ReleaseDC(WindowHandle window, DcHandle dc) {
  // Counterpart of GetDC(0), whose screen DC is not made through this table.
  if (window == 0) return DeleteDC(dc);
  auto it = dcs().find(dc);
  // A DC that belongs to another window is refused and stays valid.
  if (it == dcs().end() || it->second.window != window) return false;
  dcs().erase(it);
  if (ui_internal::UiWindowRecord* record = ui_internal::Record(window)) {
    // The table does not record what was drawn, so the whole backing is shown.
    ui_internal::ShowBacking(*record, draw_internal::DcPixelRect(record->backing));
  }
  return true;
}

QImage* DcImage(DcHandle dc) {
  auto it = dcs().find(dc);
  return it == dcs().end() ? nullptr : it->second.image;
}

WindowHandle DcWindow(DcHandle dc) {
  auto it = dcs().find(dc);
  return it == dcs().end() ? 0 : it->second.window;
}

bool DcClipRect(DcHandle dc, Rect* clip) {
  auto it = dcs().find(dc);
  if (it == dcs().end() || clip == nullptr) return false;
  *clip = it->second.clip;
  return true;
}

DcHandle CreateImageDc(QImage* image, WindowHandle window, const Rect& clip) {
  return image == nullptr ? 0 : makeDc(window, image, clip);
}

// Only the handle goes: the image remains the caller's, no update is requested, and 0 or an
// unknown handle does nothing.
void DeleteImageDc(DcHandle dc) { dcs().erase(dc); }

}  // namespace norvane
