#pragma once
// Inside the drawing layer: the state of each DC, its device, and the one
// routine every pixel of a raster operation goes through.

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPointF>
#include <QRect>
#include <QRegion>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Platform/ui/DrawingSurface.h"
#include "Platform/ui/TestDevices.h"

namespace norvane::draw_internal {

// Printers realise real faces as the screen does; their text is kept as
// runs (below) for the page's vector form, not rastered into the page.
enum class DeviceKind { kScreen, kFixedMetric, kRecording, kPrinter };

// One text run drawn on a printer's page, in device pixels.
struct PrintedRun {
  QPoint baseline;
  QString text;
  QFont font;
  QColor colour;
  QRegion clip;
  std::vector<int> advances;  // empty: the font's own
};

struct Device {
  DeviceKind kind = DeviceKind::kScreen;
  int dpiX = 96;
  int dpiY = 96;
  int bitsPixel = 32;
  int technology = 1;               // raster display
  std::vector<ColorRef> palette;    // the only colours it shows; empty: all
  std::vector<std::string> calls;   // what a recording device was asked to do
  std::vector<RecordedText> texts;  // recording devices: each text output
  std::vector<RecordedFill> fills;  // recording devices: each fill
  int reportedMaxCharWidth = 0;     // test devices: tmMaxCharWidth to report; 0 the real one
  int leftBearing = 0;              // test devices: the ABC A width of every character
  int rightBearing = 0;             // test devices: the ABC C width of every character
  // Printers: the paper and the printable area's place on it (device
  // pixels), the planes reported, the runs of the page being drawn, and the
  // job or context state of the printing layer, ended with the device.
  int physicalWidth = 0;
  int physicalHeight = 0;
  int offsetX = 0;
  int offsetY = 0;
  int printableWidth = 0;
  int printableHeight = 0;
  int planes = 1;
  std::vector<PrintedRun> printedRuns;
  std::shared_ptr<void> printing;
};

struct DcState {
  GdiHandle pen = 0;
  GdiHandle brush = 0;
  GdiHandle font = 0;
  GdiHandle bitmap = 0;  // memory DCs only
  ColorRef textColor = 0;
  ColorRef bkColor = 0xFFFFFF;
  int bkMode = kOpaque;
  int rop2 = kR2CopyPen;
  uint32_t textAlign = 0;
  int mapMode = kMmText;
  Point windowOrg;
  Size windowExt{1, 1};
  Point viewportOrg;
  Size viewportExt{1, 1};
  Point current;
  Point brushOrg;
  bool clipped = false;
  QRegion clip;  // device pixels, when clipped
};

struct DcRecord {
  DcState state;
  std::vector<DcState> saved;
  std::shared_ptr<Device> device;
  bool owned = false;           // a memory or test DC this layer made
  GdiHandle defaultBitmap = 0;  // memory DCs: their own 1 x 1 monochrome bitmap
  QImage surface;               // memory DCs' default bitmap, test devices' page
};

// A window's backing image holds devicePixelRatio of its own pixels per DC
// pixel along each axis (a sharp picture at a display's scale); memory
// bitmaps and test pages hold one. Coordinates, rectangles and clip regions
// of a DC are always DC pixels: only the loops that touch an image's bits
// step through its own pixels, by ForEachImagePixel.

// The image's extent in DC pixels.
QRect DcPixelRect(const QImage& image);

// The image's own pixels that DC rectangle r covers, inside the image.
inline QRect ImagePixelsOf(const QImage& image, const QRect& r) {
  const qreal ratio = image.devicePixelRatio();
  if (ratio < 1 && !r.isEmpty()) {
    // An image coarser than the DC (a printer's page) still shows every
    // line and dot that covers part of one of its pixels.
    const QRect coarse(QPoint(static_cast<int>(std::floor(r.left() * ratio)),
                              static_cast<int>(std::floor(r.top() * ratio))),
                       QPoint(static_cast<int>(std::floor(r.right() * ratio)),
                              static_cast<int>(std::floor(r.bottom() * ratio))));
    return coarse & image.rect();
  }
  return QRect(QPoint(qRound(r.left() * ratio), qRound(r.top() * ratio)),
               QPoint(qRound((r.right() + 1) * ratio) - 1, qRound((r.bottom() + 1) * ratio) - 1)) &
         image.rect();
}

// Calls visit(QRgb& pixel, int x, int y, QPointF at) for every pixel of the
// image inside area (DC pixels), row by row from the top: (x, y) is the DC
// pixel it belongs to, at the image pixel's centre in DC pixels.
template <typename Visit>
void ForEachImagePixel(QImage* image, const QRegion& area, Visit&& visit) {
  const qreal ratio = image->devicePixelRatio();
  for (const QRect& r : area) {
    const QRect pixels = ImagePixelsOf(*image, r);
    for (int py = pixels.top(); py <= pixels.bottom(); ++py) {
      auto* line = reinterpret_cast<QRgb*>(image->scanLine(py));
      const qreal atY = (py + 0.5) / ratio;
      const int y = static_cast<int>(std::floor(atY));
      for (int px = pixels.left(); px <= pixels.right(); ++px) {
        const qreal atX = (px + 0.5) / ratio;
        visit(line[px], static_cast<int>(std::floor(atX)), y, QPointF(atX, atY));
      }
    }
  }
}

// The DC's record (made with defaults for a window's DC), null for no DC.
DcRecord* Dc(DcHandle dc);
// What it draws on, null when nothing.
QImage* Target(DcHandle dc, DcRecord* record);
// The pixels it may change: its window's area, the clip region, the image.
QRegion Clip(DcHandle dc, DcRecord* record);

QPoint ToDevice(const DcState& state, int x, int y);
QRect ToDevice(const DcState& state, const Rect& rect);  // normalised
Point ToLogical(const DcState& state, int x, int y);
// Lengths along x and y (absolute) in device pixels.
int ScaleX(const DcState& state, int length);
int ScaleY(const DcState& state, int length);

ColorRef Nearest(const Device& device, ColorRef color);
QRgb ToQRgb(ColorRef color);
ColorRef FromQRgb(QRgb pixel);
void Record(DcRecord* record, const std::string& call);
// Recording devices: a fill of the logical rectangle.
void RecordFill(DcRecord* record, const char* kind, const Rect& rect, ColorRef color, uint32_t rop);

// Applies rop3 (its index byte) to the pixels of dest inside clip, with
// the DC's brush as the pattern and source(x, y, at) as the source when
// given: (x, y) the DC pixel of dest, at the destination image pixel's
// centre in DC pixels (where a source finer than one pixel is read).
using SourcePixel = std::function<QRgb(int x, int y, QPointF at)>;
void RasterOp(DcHandle dc, DcRecord* record, const QRect& dest, uint32_t rop,
              const SourcePixel* source);
uint32_t Ternary(uint8_t code, uint32_t pattern, uint32_t source, uint32_t destination);

std::shared_ptr<Device> ScreenDevice();
// The device a new DC of the window (0: a screen DC) draws through: the
// screen, or while windows paint on recording devices the window's own
// recording device (a fixed-metric device for screen DCs).
std::shared_ptr<Device> DeviceForWindow(WindowHandle window);
DcHandle MakeOwnedDc(std::shared_ptr<Device> device, QImage surface);

}  // namespace norvane::draw_internal
