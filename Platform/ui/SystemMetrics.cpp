/*
 * Answers questions about colours, metrics and devices from constant tables, the primary screen's
 * size and the device record behind a DC. Colour and metric indexes are checked against their
 * table first, and one outside it gives 0. Two things outlive a call: the brushes, made on first
 * use and then shared, and the mouse button count that overrides the metric table. Device
 * questions first resolve the DC, and a handle without a record gets a failure value.
 */
#include "Platform/ui/SystemMetrics.h"

#include <QGuiApplication>
#include <QScreen>

#include "Platform/ui/DrawingState.h"

namespace norvane {
namespace {

// An entry's position is its colour index, so entries can't be moved or dropped: index 15,
// kColorBtnFace, is the last of the fourth row. Index 25 has no constant in the header but still
// holds its place.
constexpr ColorRef kSysColors[] = {
    Rgb(200, 200, 200), Rgb(0, 0, 0),       Rgb(153, 180, 209), Rgb(191, 205, 219),
    Rgb(240, 240, 240), Rgb(255, 255, 255), Rgb(100, 100, 100), Rgb(0, 0, 0),
    Rgb(0, 0, 0),       Rgb(0, 0, 0),       Rgb(180, 180, 180), Rgb(244, 247, 252),
    Rgb(171, 171, 171), Rgb(0, 120, 215),   Rgb(255, 255, 255), Rgb(240, 240, 240),
    Rgb(160, 160, 160), Rgb(109, 109, 109), Rgb(0, 0, 0),       Rgb(67, 78, 84),
    Rgb(255, 255, 255), Rgb(105, 105, 105), Rgb(227, 227, 227), Rgb(0, 0, 0),
    Rgb(255, 255, 225), Rgb(181, 181, 181), Rgb(0, 102, 204),   Rgb(185, 209, 234),
    Rgb(215, 228, 242), Rgb(51, 153, 255),  Rgb(240, 240, 240)};
constexpr int kSysColorCount = sizeof(kSysColors) / sizeof(kSysColors[0]);

QSize screenSize() {
  // Without a Qt application or a screen the metrics are worked out from 1024 x 768 and not from
  // an empty size.
  QScreen* screen = qGuiApp != nullptr ? QGuiApplication::primaryScreen() : nullptr;
  return screen != nullptr ? screen->size() : QSize(1024, 768);
}

}  // namespace

ColorRef GetSysColor(int index) {
  return index >= 0 && index < kSysColorCount ? kSysColors[index] : 0;
}

GdiHandle GetSysColorBrush(int index) {
  // A zero entry means the brush is not made yet. Later calls hand out the same handle, so a
  // caller must not delete it.
  static GdiHandle brushes[kSysColorCount] = {};
  if (index < 0 || index >= kSysColorCount) return 0;
  if (brushes[index] == 0) brushes[index] = CreateSolidBrush(kSysColors[index]);
  return brushes[index];
}

namespace {
constexpr int kOwnMouseButtonCount = 3;
int mouseButtonCount = -1;
}  // namespace

void SetMouseButtonCount(int count) { mouseButtonCount = count < 0 ? -1 : count; }

int GetSystemMetrics(int index) {
  // This is asked before the table, whose entry 43 is a constant 3 and would hide a count that was
  // set, 0 included.
  if (index == kSmCMouseButtons)
    return mouseButtonCount >= 0 ? mouseButtonCount : kOwnMouseButtonCount;
  // Several entries depend on the screen, so the table is built on each call. At 1024 x 768 entry
  // 17 is 768 - 23 - 40 = 705 and entry 59 is 1024 + 12 = 1036.
  const QSize screen = screenSize();
  const int w = screen.width(), h = screen.height();
  // Classic values at 96 dpi; the screen's own size where one is asked.
  const int table[kSystemMetricCount] = {
      w,      h,     17,     17, 23,  1,  1, 3,           3,   17,      // 0..9
      17,     32,    32,     32, 32,  20, w, h - 23 - 40, 0,   1,       // 10..19
      17,     17,    0,      0,  0,   0,  0, 0,           136, 39,      // 20..29
      36,     22,    4,      4,  136, 39, 4, 4,           75,  75,      // 30..39
      0,      0,     0,      3,  0,   2,  2, 160,         28,  16,      // 40..49
      16,     17,    17,     17, 19,  19, 8, 160,         28,  w + 12,  // 50..59
      h + 12, w + 8, h - 32, 3,  0,   0,  0, 0,           4,   4,       // 60..69
      0,      13,    13,     0,  0,   1,  0, 0,           w,   h,       // 70..79
      1,      1,     0,      1,  1,   0};                               // 80..85
  return index >= 0 && index < kSystemMetricCount ? table[index] : 0;
}

int GetDeviceCaps(DcHandle dc, int index) {
  draw_internal::DcRecord* record = draw_internal::Dc(dc);
  if (record == nullptr) return 0;
  const draw_internal::Device& d = *record->device;
  // A screen DC is as large as the screen and a printer DC as its printable area; for the other
  // kinds the DC's own surface counts.
  QSize size;
  if (d.kind == draw_internal::DeviceKind::kScreen) {
    size = screenSize();
  } else if (d.kind == draw_internal::DeviceKind::kPrinter) {
    size = QSize(d.printableWidth, d.printableHeight);
  } else {
    size = record->surface.size();
  }
  switch (index) {
    case kTechnology:
      return d.technology;
    case kHorzSize:
      // Millimetres in whole numbers, with 25.4 written as 254 / 10 and the product taken first:
      // 1024 pixels at 96 dpi give 260096 / 960 = 270.
      return size.width() * 254 / (d.dpiX * 10);
    case kVertSize:
      return size.height() * 254 / (d.dpiY * 10);
    case kHorzRes:
      return size.width();
    case kVertRes:
      return size.height();
    case kPhysicalWidth:
      return d.physicalWidth > 0 ? d.physicalWidth : size.width();
    case kPhysicalHeight:
      return d.physicalHeight > 0 ? d.physicalHeight : size.height();
    case kPhysicalOffsetX:
      return d.offsetX;
    case kPhysicalOffsetY:
      return d.offsetY;
    case kBitsPixel:
      return d.bitsPixel;
    case kPlanes:
      return d.planes;
    case kNumColors:
      // A device without a palette reports -1, which tells full colour from a count.
      return d.palette.empty() ? -1 : static_cast<int>(d.palette.size());
    case kTextCaps:
      return 0x0001 | 0x0002 | kTcCpStroke |
             0x7800;  // precision, stroke, underline, struck out, scroll
    case kRasterCaps:
      return 0x0001 | 0x0008 | 0x0800;  // bit blocks, bitmaps over 64K, stretching
    case kLogPixelsX:
      return d.dpiX;
    case kLogPixelsY:
      return d.dpiY;
    case kSizePalette:
      // A 16-colour device reports 16 for kNumColors but 0 here; the 8-bit test device reports 219
      // for both.
      return d.palette.size() > 16 ? static_cast<int>(d.palette.size()) : 0;
    default:
      return 0;
  }
}

ColorRef GetNearestColor(DcHandle dc, ColorRef color) {
  draw_internal::DcRecord* record = draw_internal::Dc(dc);
  // Not 0, which would read as black.
  if (record == nullptr) return kInvalidColor;
  return draw_internal::Nearest(*record->device, color);
}

}  // namespace norvane
