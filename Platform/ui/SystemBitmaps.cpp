// The system's own bitmaps, drawn by the layer: the menu check mark and the
// strip of check-box and radio-button images that owner-drawn lists copy
// cells from.

#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include "Platform/ui/Bitmaps.h"
#include "Platform/ui/SystemMetrics.h"

namespace norvane {
namespace {

constexpr int kCell = 13;

QColor colourOf(int index) {
  const ColorRef c = GetSysColor(index);
  return QColor(RedOf(c), GreenOf(c), BlueOf(c));
}

// The points are fractions of the box, so one shape serves any size: in a 13 pixel box the tick
// runs from (2.86, 6.5) down to (5.46, 9.36) and up to (10.4, 3.64). The painter's pen and brush
// stay changed afterwards, so a caller sets its own before drawing more.
void drawTick(QPainter& p, const QRectF& box, const QColor& colour) {
  QPainterPath tick;
  tick.moveTo(box.left() + box.width() * 0.22, box.top() + box.height() * 0.50);
  tick.lineTo(box.left() + box.width() * 0.42, box.top() + box.height() * 0.72);
  tick.lineTo(box.left() + box.width() * 0.80, box.top() + box.height() * 0.28);
  p.setPen(QPen(colour, 2.0));
  p.setBrush(Qt::NoBrush);
  p.drawPath(tick);
}

// Row 0: check boxes, row 1: radio buttons, row 2: three-state boxes; in
// each row clear, set, pushed and pushed set.
QImage checkBoxes() {
  QImage image(4 * kCell, 3 * kCell, QImage::Format_RGB32);
  image.fill(colourOf(kColorBtnFace));
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing, false);
  for (int row = 0; row < 3; ++row) {
    for (int column = 0; column < 4; ++column) {
      // The half pixel puts the outline on pixel centres and the width of 12 keeps it inside its
      // cell: column 1 runs from 13.5 to 25.5, within pixels 13 to 25.
      const QRectF box(column * kCell + 0.5, row * kCell + 0.5, kCell - 1, kCell - 1);
      // The low bit of the column means set and the upper half means pushed, so column 3 is both.
      const bool set = (column & 1) != 0;
      const bool pushed = column >= 2;
      p.setPen(colourOf(kColorBtnShadow));
      p.setBrush(pushed ? colourOf(kColorBtnFace) : colourOf(kColorWindow));
      if (row == 1) {
        p.drawEllipse(box);
        if (set) {
          p.setBrush(colourOf(kColorWindowText));
          // Without a pen the dot keeps its radius of 2.5; the next cell sets the pen again.
          p.setPen(Qt::NoPen);
          p.drawEllipse(box.center(), 2.5, 2.5);
        }
      } else {
        p.drawRect(box);
        if (set) drawTick(p, box, row == 2 ? colourOf(kColorGrayText) : colourOf(kColorWindowText));
      }
    }
  }
  return image;
}

QImage checkMark() {
  QImage image(kCell, kCell, QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter p(&image);
  drawTick(p, QRectF(0, 0, kCell, kCell), Qt::black);
  // The painter must let go of the image before the loop writes its pixels directly.
  p.end();
  // Monochrome: every pixel black or white.
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      image.setPixel(x, y, qGray(image.pixel(x, y)) < 128 ? 0xFF000000u : 0xFFFFFFFFu);
    }
  }
  return image;
}

QImage closeBoxes() {
  constexpr int kBox = 18;
  QImage image(2 * kBox, kBox, QImage::Format_RGB32);
  image.fill(colourOf(kColorBtnFace));
  QPainter p(&image);
  for (int cell = 0; cell < 2; ++cell) {
    // QRect corners are inclusive: a width of 17 ends at pixel 16, which leaves the last row and
    // column of the cell in the face colour.
    const QRect box(cell * kBox, 0, kBox - 1, kBox - 1);
    // Cell 0 is lit from the top left and looks raised. Cell 1 swaps the two colours and moves the
    // bar by one pixel, so it looks pressed.
    p.setPen(colourOf(cell == 0 ? kColorBtnHighlight : kColorBtnShadow));
    p.drawLine(box.topLeft(), box.topRight());
    p.drawLine(box.topLeft(), box.bottomLeft());
    p.setPen(colourOf(cell == 0 ? kColorBtnShadow : kColorBtnHighlight));
    p.drawLine(box.bottomLeft(), box.bottomRight());
    p.drawLine(box.topRight(), box.bottomRight());
    // The bar of the system-menu box.
    p.fillRect(QRect(box.left() + 4 + cell, box.top() + 8 + cell, kBox - 9, 3),
               colourOf(kColorBtnText));
  }
  return image;
}

}  // namespace

GdiHandle LoadSystemBitmap(uint16_t id) {
  // Each call draws a new image, with the system colours as they are then. The mark is adopted
  // with depth 1 because checkMark leaves only black and white in it.
  switch (id) {
    case kObmCheckBoxes:
      return gdi_internal::AdoptBitmap(checkBoxes(), 32);
    case kObmCheck:
      return gdi_internal::AdoptBitmap(checkMark(), 1);
    case kObmClose:
      return gdi_internal::AdoptBitmap(closeBoxes(), 32);
    default:
      return 0;
  }
}

}  // namespace norvane
