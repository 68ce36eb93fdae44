/*
 * Draws on QImages through device contexts that keep a pen, a brush, a mapping and a clip. A
 * drawing call finds its record with Dc, maps logical coordinates by ToDevice, and changes the
 * pixels of Target that lie inside Clip. Fills and copies meet in RasterOp, lines go through plot,
 * and ellipses and polygons through QPainter. A window DC's record is made at its first lookup,
 * while owned DCs last from MakeOwnedDc to DeleteDC. Recording devices also get a note of many
 * calls, and palette devices have colours replaced by their nearest entry.
 */
#include "Platform/ui/DrawingSurface.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPolygon>
#include <QScreen>
#include <algorithm>
#include <cstdlib>
#include <map>

#include "Platform/ui/DrawingState.h"
#include "Platform/ui/ScopedGdi.h"

namespace norvane {
namespace draw_internal {
namespace {

// Records by DC handle. The map is allocated once and not freed, so it stays usable while other
// statics are destroyed. Each record sits behind a unique_ptr, so its address holds while other
// DCs come and go.
std::map<DcHandle, std::unique_ptr<DcRecord>>& records() {
  static auto* map = new std::map<DcHandle, std::unique_ptr<DcRecord>>();
  return *map;
}

}  // namespace

namespace {

// The screen's logical resolution: what layout reckons in, while Qt maps
// those pixels onto the display's own at its scale. Offscreen, as in tests,
// the classic 96 pixels per inch whatever the platform says.
int screenDpi() {
  // The clamp bounds what a screen may report: 30 becomes 48 and 2000 becomes 960.
  const QScreen* screen = QGuiApplication::primaryScreen();
  if (screen == nullptr || QGuiApplication::platformName() == QLatin1String("offscreen")) return 96;
  return std::clamp(qRound(screen->logicalDotsPerInch()), 48, 960);
}

}  // namespace

// One device is shared by every DC that draws on the screen, so a changed resolution reaches the
// DCs already made as well as the new one.
std::shared_ptr<Device> ScreenDevice() {
  static std::shared_ptr<Device> device = std::make_shared<Device>();
  // Read again for each DC: the first may be made before the application.
  device->dpiX = device->dpiY = screenDpi();
  return device;
}

namespace {

// A fresh DcState has zero handles; each new record passes through here so that drawing finds a
// real pen, brush and font.
void selectDefaults(DcState* state) {
  state->pen = GetStockObject(kBlackPen);
  state->brush = GetStockObject(kWhiteBrush);
  state->font = GetStockObject(kSystemFont);
}

// Computes value * numerator / denominator in 64 bits, rounding halves away from zero: 7 * 1 / 2
// gives 4 and -7 * 1 / 2 gives -4. Working on magnitudes keeps both directions symmetrical, so
// mirrored axes round alike. A zero denominator returns the value unscaled.
int64_t mulDivRound(int64_t value, int64_t numerator, int64_t denominator) {
  if (denominator == 0) return value;
  int64_t product = value * numerator;
  int64_t half = std::abs(denominator) / 2;
  bool negative = (product < 0) != (denominator < 0);
  int64_t magnitude = (std::abs(product) + half) / std::abs(denominator);
  return negative ? -magnitude : magnitude;
}

}  // namespace

DcRecord* Dc(DcHandle dc) {
  auto it = records().find(dc);
  // A DC without an image has ended, so a record left under its handle is dropped here. Otherwise
  // a later DC given the same handle would inherit the old pens, clip and mapping.
  if (DcImage(dc) == nullptr) {
    if (it != records().end()) records().erase(it);
    return nullptr;
  }
  if (it != records().end()) return it->second.get();
  auto record = std::make_unique<DcRecord>();
  // A first lookup of a window's DC lands here. The returned pointer belongs to the map and stays
  // good until that DC's record is erased.
  record->device = DeviceForWindow(DcWindow(dc));
  selectDefaults(&record->state);
  DcRecord* raw = record.get();
  records()[dc] = std::move(record);
  return raw;
}

DcHandle MakeOwnedDc(std::shared_ptr<Device> device, QImage surface) {
  auto record = std::make_unique<DcRecord>();
  record->device = std::move(device);
  record->owned = true;
  record->surface = std::move(surface);
  selectDefaults(&record->state);
  // The image DC is given the address of the record's own surface. The surface therefore has to be
  // in place before this call, and moving the unique_ptr into the map afterwards does not move it.
  // If no DC comes back, the record is freed on return.
  DcHandle dc = CreateImageDc(&record->surface, 0, Rect{0, 0, 0x7FFFFFFF, 0x7FFFFFFF});
  if (dc == 0) return 0;
  records()[dc] = std::move(record);
  return dc;
}

QRect DcPixelRect(const QImage& image) {
  const QSizeF size = image.deviceIndependentSize();
  return QRect(0, 0, qRound(size.width()), qRound(size.height()));
}

QImage* Target(DcHandle dc, DcRecord* record) {
  // A selected bitmap takes the place of the DC's own image, which is how a memory DC draws into
  // whatever bitmap it holds.
  if (record->state.bitmap != 0) return gdi_internal::BitmapImage(record->state.bitmap);
  return DcImage(dc);
}

QRegion Clip(DcHandle dc, DcRecord* record) {
  QImage* image = Target(dc, record);
  if (image == nullptr) return QRegion();
  QRegion area(DcPixelRect(*image));
  Rect clip;
  // Owned DCs skip this rectangle: they were made with one reaching to 0x7FFFFFFF, so their image
  // is the limit. A window's DC is cut to its window's area before the caller's clip applies.
  if (!record->owned && DcClipRect(dc, &clip)) {
    area &= QRegion(QRect(clip.left, clip.top, clip.width(), clip.height()));
  }
  if (record->state.clipped) area &= record->state.clip;
  return area;
}

// Subtracts the window origin, scales by viewport over window extent, then adds the viewport
// origin. With a window extent of 100, a viewport extent of 50, window origin 10 and viewport
// origin 5, logical 30 becomes 20 * 50 / 100 + 5 = 15.
QPoint ToDevice(const DcState& s, int x, int y) {
  int64_t dx = mulDivRound(x - s.windowOrg.x, s.viewportExt.cx, s.windowExt.cx) + s.viewportOrg.x;
  int64_t dy = mulDivRound(y - s.windowOrg.y, s.viewportExt.cy, s.windowExt.cy) + s.viewportOrg.y;
  return QPoint(static_cast<int>(dx), static_cast<int>(dy));
}

// Maps both corners and sorts them, since a negative extent swaps left with right or top with
// bottom. The far edges stay exclusive: left 10 and right 20 unscaled give a width of 10, so
// QRect's own right() is 19.
QRect ToDevice(const DcState& s, const Rect& r) {
  QPoint a = ToDevice(s, r.left, r.top);
  QPoint b = ToDevice(s, r.right, r.bottom);
  int left = std::min(a.x(), b.x()), right = std::max(a.x(), b.x());
  int top = std::min(a.y(), b.y()), bottom = std::max(a.y(), b.y());
  return QRect(left, top, right - left, bottom - top);
}

// The inverse, with the extents changing places. Rounding makes the round trip inexact: at two
// logical units to a pixel, logical 3 maps to device 2, which maps back to 4.
Point ToLogical(const DcState& s, int x, int y) {
  int64_t lx = mulDivRound(x - s.viewportOrg.x, s.windowExt.cx, s.viewportExt.cx) + s.windowOrg.x;
  int64_t ly = mulDivRound(y - s.viewportOrg.y, s.windowExt.cy, s.viewportExt.cy) + s.windowOrg.y;
  return Point{static_cast<int>(lx), static_cast<int>(ly)};
}

int ScaleX(const DcState& s, int length) {
  return static_cast<int>(std::abs(mulDivRound(length, s.viewportExt.cx, s.windowExt.cx)));
}

int ScaleY(const DcState& s, int length) {
  return static_cast<int>(std::abs(mulDivRound(length, s.viewportExt.cy, s.windowExt.cy)));
}

// Picks the palette entry with the smallest squared distance over red, green and blue. The
// comparison is strict, so of two equally near entries the earlier wins. A device without a
// palette gives the colour back, cut to its low 24 bits.
ColorRef Nearest(const Device& device, ColorRef color) {
  color &= 0xFFFFFF;
  if (device.palette.empty()) return color;
  ColorRef best = device.palette.front();
  // Negative means nothing has been measured yet, so the first entry is accepted whatever its
  // distance.
  int64_t bestDistance = -1;
  for (ColorRef c : device.palette) {
    int64_t dr = RedOf(c) - RedOf(color), dg = GreenOf(c) - GreenOf(color),
            db = BlueOf(c) - BlueOf(color);
    int64_t distance = dr * dr + dg * dg + db * db;
    if (bestDistance < 0 || distance < bestDistance) {
      bestDistance = distance;
      best = c;
    }
  }
  return best;
}

// The two orders of colour bytes are converted here; qRgb sets full alpha, and the way back drops
// it.
QRgb ToQRgb(ColorRef c) { return qRgb(RedOf(c), GreenOf(c), BlueOf(c)); }
ColorRef FromQRgb(QRgb p) { return Rgb(qRed(p), qGreen(p), qBlue(p)); }

void Record(DcRecord* record, const std::string& call) {
  if (record->device->kind == DeviceKind::kRecording) record->device->calls.push_back(call);
}

void RecordFill(DcRecord* record, const char* kind, const Rect& rect, ColorRef color,
                uint32_t rop) {
  if (record->device->kind != DeviceKind::kRecording) return;
  record->device->fills.push_back(RecordedFill{kind, rect, color, rop});
}

uint32_t Ternary(uint8_t code, uint32_t p, uint32_t s, uint32_t d) {
  // Bit i of the code is the result where pattern, source and destination
  // bits are (i >> 2, i >> 1, i) & 1.
  uint32_t result = 0;
  // Builds the result from the eight combinations, working on all 32 bits at once. For code 0xF0
  // the set bits are 4 to 7, the cases with a pattern bit of 1, so the result is the pattern; 0xCC
  // likewise yields the source, and 0x55 the inverted destination.
  for (int i = 0; i < 8; ++i) {
    if ((code >> i) & 1) {
      result |= ((i & 4) ? p : ~p) & ((i & 2) ? s : ~s) & ((i & 1) ? d : ~d);
    }
  }
  return result;
}

namespace {

// The brush's colour at device pixel (x, y).
struct PatternSampler {
  gdi_internal::BrushPattern pattern;
  QRgb text = 0, background = 0, solid = 0;
  Point origin;
  bool transparentHatch = false;

  QRgb at(int x, int y, bool* skip) const {
    // Adding 8 after the first remainder keeps the index in 0 to 7 left of or above the origin,
    // where C++ gives a negative remainder: -3 becomes 5.
    int px = ((x - origin.x) % 8 + 8) % 8, py = ((y - origin.y) % 8 + 8) % 8;
    *skip = false;
    switch (pattern.style) {
      case kBsHatched:
        if (pattern.hatchSet[py][px]) return solid;
        *skip = transparentHatch;
        // The gap between hatch lines. In transparent mode skip tells the caller to leave the
        // pixel alone, and the colour returned is then unused.
        return background;
      case kBsPattern:
        // In a monochrome pattern a set bit takes the background colour and a clear bit the text
        // colour.
        if (pattern.monochrome) return pattern.hatchSet[py][px] ? background : text;
        return pattern.rgb[py][px];
      default:
        return solid;
    }
  }
};

// An operand matters when flipping its bit can change the result, so each test compares the halves
// of the code that differ in that operand alone. For 0xF0 the high nibble 15 differs from the low
// nibble 0, so the pattern counts; for 0xCC both are 12, so it does not.
bool usesPattern(uint8_t code) { return ((code >> 4) & 0x0F) != (code & 0x0F); }
bool usesSource(uint8_t code) { return ((code >> 2) & 0x33) != (code & 0x33); }
bool usesDestination(uint8_t code) { return ((code >> 1) & 0x55) != (code & 0x55); }

// A printer's page keeps its text apart from its raster: what a later
// operation paints over whole, without reading what is there, hides the
// text under it.
void coverPrintedText(DcRecord* record, const QRegion& area) {
  // Takes the painted area out of each run's clip rather than removing the run, so text covered in
  // part still shows in the rest.
  for (PrintedRun& run : record->device->printedRuns) {
    if (run.clip.intersects(area)) run.clip -= area;
  }
}

}  // namespace

void RasterOp(DcHandle dc, DcRecord* record, const QRect& dest, uint32_t rop,
              const SourcePixel* source) {
  QImage* image = Target(dc, record);
  if (image == nullptr || dest.isEmpty()) return;
  const uint8_t code = static_cast<uint8_t>((rop >> 16) & 0xFF);
  const Device& device = *record->device;
  PatternSampler sampler;
  bool nullBrush = false;
  if (usesPattern(code)) {
    // The brush is read just when the code depends on it, so a DC with an unusable or null brush
    // can still copy or invert.
    if (!gdi_internal::BrushOf(record->state.brush, &sampler.pattern)) return;
    nullBrush = sampler.pattern.style == kBsNull;
    sampler.text = ToQRgb(Nearest(device, record->state.textColor));
    sampler.background = ToQRgb(Nearest(device, record->state.bkColor));
    sampler.solid = ToQRgb(Nearest(device, sampler.pattern.color));
    sampler.origin = record->state.brushOrg;
    sampler.transparentHatch = record->state.bkMode == kTransparent;
  }
  // A null brush turns any operation that uses the pattern into no drawing at all, even one that
  // also reads a source.
  if (nullBrush) return;
  const bool needSource = usesSource(code) && source != nullptr;
  const QRegion area = Clip(dc, record) & QRegion(dest);
  // A memory DC made from a printer's DC shares the printer's device. The bitmap test keeps
  // drawing into its bitmap from hiding text on the page. Patterned brushes are left out because a
  // transparent hatch may not cover the whole area.
  if (device.kind == DeviceKind::kPrinter && record->state.bitmap == 0 &&
      !device.printedRuns.empty() && !usesDestination(code) &&
      (!usesPattern(code) || sampler.pattern.style == kBsSolid)) {
    coverPrintedText(record, area);
  }
  const bool patterned = usesPattern(code) && (sampler.pattern.style == kBsHatched ||
                                               sampler.pattern.style == kBsPattern);
  if (!usesDestination(code) && !needSource && !patterned) {
    // Every pixel becomes the same colour (a fill with a solid brush, or
    // black or white): the rows are filled, not worked out pixel by pixel.
    bool skip = false;
    uint32_t value =
        Ternary(code, usesPattern(code) ? sampler.at(0, 0, &skip) : 0, 0, 0) & 0xFFFFFF;
    if (!device.palette.empty()) value = ToQRgb(Nearest(device, FromQRgb(value)));
    value |= 0xFF000000u;
    for (const QRect& r : area) {
      const QRect pixels = ImagePixelsOf(*image, r);
      if (pixels.isEmpty()) continue;
      for (int py = pixels.top(); py <= pixels.bottom(); ++py) {
        auto* line = reinterpret_cast<QRgb*>(image->scanLine(py));
        // right() is the last pixel inside the rectangle, hence the one added for the exclusive
        // end.
        std::fill(line + pixels.left(), line + pixels.right() + 1, value);
      }
    }
    return;
  }
  // The general case: the old pixel goes in as the destination, alpha is cut off, the palette
  // applied, and the pixel written back opaque. The source is sampled just when the code needs it,
  // and a needed source that was not given reads as 0.
  ForEachImagePixel(image, area, [&](QRgb& pixel, int x, int y, QPointF at) {
    bool skip = false;
    uint32_t p = usesPattern(code) ? sampler.at(x, y, &skip) : 0;
    if (skip) return;
    uint32_t s = needSource ? (*source)(x, y, at) : 0;
    uint32_t value = Ternary(code, p, s, pixel) & 0xFFFFFF;
    if (!device.palette.empty()) value = ToQRgb(Nearest(device, FromQRgb(value)));
    pixel = value | 0xFF000000u;
  });
}

}  // namespace draw_internal

using namespace draw_internal;

namespace {

// The four numbers mean what the caller passes: LineTo gives both end points, FillRect edges, and
// PatBlt a position with a width and height.
std::string rectText(int l, int t, int r, int b) {
  return std::to_string(l) + " " + std::to_string(t) + " " + std::to_string(r) + " " +
         std::to_string(b);
}

// The image's own pixel at a point in DC pixels, inside the image.
QPoint imagePixelAt(const QImage& image, QPointF at) {
  // At a ratio of 2, DC point 3.5 falls on image pixel 7. The clamp catches points on the far
  // edge, where the product equals the width and would lie one past the last pixel.
  const qreal ratio = image.devicePixelRatio();
  return QPoint(std::clamp(static_cast<int>(std::floor(at.x() * ratio)), 0, image.width() - 1),
                std::clamp(static_cast<int>(std::floor(at.y() * ratio)), 0, image.height() - 1));
}

// Binary pen operations as ternary codes over pattern and destination.
uint8_t ternaryOfRop2(int rop2) {
  // The operation number less one is itself a truth table. For 13 it is 12, with bits 2 and 3 set,
  // the cases where the pen bit is 1; spread over the eight ternary cases that gives 0xF0, the
  // plain pattern. The source bit is ignored, so both of its values get the same answer.
  int table = (rop2 - 1) & 0x0F;  // bit (p << 1 | d) of the 16 binary operations
  uint8_t code = 0;
  for (int i = 0; i < 8; ++i) {
    int p = (i >> 2) & 1, d = i & 1;
    if ((table >> (p << 1 | d)) & 1) code |= 1 << i;
  }
  return code;
}

void plot(DcRecord* record, QImage* image, const QRegion& clip, int x, int y, int size,
          QRgb colour) {
  // Centres the pen on the point. An even size leans to the upper left: 3 at x 10 covers 9 to 11,
  // and 2 covers 9 and 10.
  QRect square(x - size / 2, y - size / 2, size, size);
  uint8_t code = ternaryOfRop2(record->state.rop2);
  ForEachImagePixel(image, clip & QRegion(square), [&](QRgb& pixel, int, int, QPointF) {
    uint32_t value = Ternary(code, colour, 0, pixel) & 0xFFFFFF;
    if (!record->device->palette.empty()) {
      value = ToQRgb(Nearest(*record->device, FromQRgb(value)));
    }
    pixel = value | 0xFF000000u;
  });
}

// Tells whether a step along the line is inked. A dash is 18 steps on and 6 off, a dot 3 on and 3
// off, and the mixed styles join these into periods of 30 and 36. Any other style is unbroken.
bool dashOn(int style, int step) {
  switch (style) {
    case kPsDash:
      return step % 24 < 18;
    case kPsDot:
      return step % 6 < 3;
    case kPsDashDot:
      return step % 30 < 18 || (step % 30 >= 24 && step % 30 < 27);
    case kPsDashDotDot:
      return step % 36 < 18 || (step % 36 >= 24 && step % 36 < 27) ||
             (step % 36 >= 30 && step % 36 < 33);
    default:
      return true;
  }
}

// A pen line between device points, without its end point.
void penLine(DcHandle dc, DcRecord* record, QPoint from, QPoint to) {
  LogPen pen;
  if (!gdi_internal::PenOf(record->state.pen, &pen) || pen.style == kPsNull) return;
  QImage* image = Target(dc, record);
  if (image == nullptr) return;
  QRegion clip = Clip(dc, record);
  // The pen width is in logical units, and scaling can bring it to 0; a pen is at least one device
  // pixel wide.
  int size = std::max(1, ScaleX(record->state, pen.width.x));
  QRgb colour = ToQRgb(Nearest(*record->device, pen.color));
  int x = from.x(), y = from.y();
  int dx = std::abs(to.x() - x), dy = -std::abs(to.y() - y);
  int sx = x < to.x() ? 1 : -1, sy = y < to.y() ? 1 : -1;
  // Bresenham's walk, with error holding the balance between the axes. From (0, 0) to (3, 1) it
  // plots (0, 0), (1, 0) and (2, 1) and stops before the end, so a following line can start there
  // without drawing the joint twice. Equal ends plot nothing.
  int error = dx + dy;
  for (int step = 0; x != to.x() || y != to.y(); ++step) {
    // Dashes apply to pens one pixel wide; wider ones are solid. The step count begins at 0 in
    // each call, so the dashes start afresh with every segment.
    if (size > 1 || dashOn(pen.style, step)) plot(record, image, clip, x, y, size, colour);
    int twice = 2 * error;
    if (twice >= dy) {
      error += dy;
      x += sx;
    }
    if (twice <= dx) {
      error += dx;
      y += sy;
    }
  }
}

}  // namespace

// A screen DC has just one white pixel to draw on and serves mainly for measuring and device
// facts. It is owned, so it ends through DeleteDC, and having no default bitmap it refuses a
// selected one.
DcHandle CreateScreenDc() {
  QImage pixel(1, 1, QImage::Format_RGB32);
  pixel.fill(Qt::white);
  return MakeOwnedDc(DeviceForWindow(0), std::move(pixel));
}

DcHandle CreateCompatibleDC(DcHandle dc) {
  DcRecord* from = dc == 0 ? nullptr : Dc(dc);
  if (dc != 0 && from == nullptr) return 0;
  QImage pixel(1, 1, QImage::Format_RGB32);
  pixel.fill(Qt::black);
  // The new DC shares the source's device, not a copy, so resolution, palette and recorded calls
  // are common to both.
  DcHandle memory = MakeOwnedDc(from == nullptr ? DeviceForWindow(0) : from->device, pixel);
  DcRecord* record = Dc(memory);
  if (record == nullptr) return 0;
  record->defaultBitmap = CreateBitmap(1, 1, 1, 1, nullptr, 0);
  // From here on Target answers with this bitmap instead of the surface, until another bitmap is
  // selected. Drawing before that has one monochrome pixel to land on.
  record->state.bitmap = record->defaultBitmap;
  return memory;
}

GdiHandle CreateCompatibleBitmap(DcHandle dc, int width, int height) {
  DcRecord* record = Dc(dc);
  if (record == nullptr) return 0;
  // A memory DC's bitmap sets the depth (a fresh one's is monochrome).
  int depth = record->state.bitmap != 0 ? gdi_internal::BitmapDepth(record->state.bitmap) : 32;
  return CreateBitmap(width, height, 1, static_cast<uint16_t>(depth == 1 ? 1 : 32), nullptr, 0);
}

bool DeleteDC(DcHandle dc) {
  auto it = records().find(dc);
  // A window's DC is refused, since this layer did not make it.
  if (it == records().end() || !it->second->owned) return false;
  GdiHandle defaultBitmap = it->second->defaultBitmap;
  // The image DC goes first because it points at the surface inside the record erased next. The
  // default bitmap's handle was copied out beforehand for the same reason. A bitmap the caller
  // selected is left to the caller.
  DeleteImageDc(dc);
  records().erase(it);
  DeleteObject(defaultBitmap);
  return true;
}

// Puts the object in the slot of its own type and returns the handle it replaces, for the caller
// to select back later. The DC stores just the handle and takes no ownership.
GdiHandle SelectObject(DcHandle dc, GdiHandle object) {
  DcRecord* record = Dc(dc);
  if (record == nullptr) return 0;
  DcState& s = record->state;
  GdiHandle previous = 0;
  switch (GetObjectType(object)) {
    case kObjPen:
      previous = s.pen;
      s.pen = object;
      break;
    case kObjBrush:
      previous = s.brush;
      s.brush = object;
      break;
    case kObjFont:
      previous = s.font;
      s.font = object;
      break;
    case kObjBitmap:
      if (record->defaultBitmap == 0) return 0;  // only memory DCs hold bitmaps
      previous = s.bitmap;
      s.bitmap = object;
      break;
    case kObjRegion:
      // A region is copied into the clip, so there is no earlier handle to return; the result is
      // the kind of the clip instead.
      return static_cast<GdiHandle>(SelectClipRgn(dc, object));
    default:
      return 0;
  }
  return previous;
}

GdiHandle GetCurrentObject(DcHandle dc, int type) {
  DcRecord* record = Dc(dc);
  if (record == nullptr) return 0;
  switch (type) {
    case kObjPen:
      return record->state.pen;
    case kObjBrush:
      return record->state.brush;
    case kObjFont:
      return record->state.font;
    case kObjBitmap:
      return record->state.bitmap;
    default:
      return 0;
  }
}

// Makes a setter that returns the earlier value, or the failure value when there is no DC. The new
// value is stored unchecked, unlike in the mode setters further down.
#define NORVANE_DC_SETTER(Name, Type, field, failure) \
  Type Name(DcHandle dc, Type value) {                \
    DcRecord* record = Dc(dc);                        \
    if (record == nullptr) return failure;            \
    Type previous = record->state.field;              \
    record->state.field = value;                      \
    return previous;                                  \
  }
NORVANE_DC_SETTER(SetTextColor, ColorRef, textColor, kInvalidColor)
NORVANE_DC_SETTER(SetBkColor, ColorRef, bkColor, kInvalidColor)
NORVANE_DC_SETTER(SetTextAlign, uint32_t, textAlign, 0xFFFFFFFF)
#undef NORVANE_DC_SETTER

ColorRef GetTextColor(DcHandle dc) {
  DcRecord* record = Dc(dc);
  return record == nullptr ? kInvalidColor : record->state.textColor;
}
ColorRef GetBkColor(DcHandle dc) {
  DcRecord* record = Dc(dc);
  return record == nullptr ? kInvalidColor : record->state.bkColor;
}
uint32_t GetTextAlign(DcHandle dc) {
  DcRecord* record = Dc(dc);
  return record == nullptr ? 0xFFFFFFFF : record->state.textAlign;
}

int SetBkMode(DcHandle dc, int mode) {
  DcRecord* record = Dc(dc);
  if (record == nullptr || (mode != kTransparent && mode != kOpaque)) return 0;
  int previous = record->state.bkMode;
  record->state.bkMode = mode;
  return previous;
}

int GetBkMode(DcHandle dc) {
  DcRecord* record = Dc(dc);
  return record == nullptr ? 0 : record->state.bkMode;
}

int SetROP2(DcHandle dc, int mode) {
  DcRecord* record = Dc(dc);
  // ternaryOfRop2 keeps four bits of the number less one, so 17 would wrap round to operation 1;
  // the range check stops that.
  if (record == nullptr || mode < 1 || mode > 16) return 0;
  int previous = record->state.rop2;
  record->state.rop2 = mode;
  return previous;
}

// The origin is in device pixels and is not mapped. Patterns are laid out from it in steps of 8,
// so moving it by 8 changes nothing.
bool SetBrushOrgEx(DcHandle dc, int x, int y, Point* previous) {
  DcRecord* record = Dc(dc);
  if (record == nullptr) return false;
  if (previous != nullptr) *previous = record->state.brushOrg;
  record->state.brushOrg = Point{x, y};
  return true;
}

int SetMapMode(DcHandle dc, int mode) {
  DcRecord* record = Dc(dc);
  if (record == nullptr || (mode != kMmText && mode != kMmIsotropic && mode != kMmAnisotropic)) {
    return 0;
  }
  DcState& s = record->state;
  int previous = s.mapMode;
  s.mapMode = mode;
  // Text mode is one unit to one pixel, so scales left from another mode are cleared. The origins
  // are kept, and the scaled modes start from the extents that are set.
  if (mode == kMmText) {
    s.windowExt = Size{1, 1};
    s.viewportExt = Size{1, 1};
  }
  return previous;
}

int GetMapMode(DcHandle dc) {
  DcRecord* record = Dc(dc);
  return record == nullptr ? 0 : record->state.mapMode;
}

namespace {

bool scaledMode(const DcState& s) {
  return s.mapMode == kMmIsotropic || s.mapMode == kMmAnisotropic;
}

// Isotropic mapping keeps one unit the same length on both axes: the
// larger scale is reduced, signs kept.
void adjustIsotropic(DcState* s) {
  if (s->mapMode != kMmIsotropic) return;
  // Cross products compare the two scales without dividing. With a window of 100 by 100 and a
  // viewport of 200 by 100, sx is 20000 and sy 10000, so the viewport's width is cut to 100.
  int64_t sx = static_cast<int64_t>(std::abs(s->viewportExt.cx)) * std::abs(s->windowExt.cy);
  int64_t sy = static_cast<int64_t>(std::abs(s->viewportExt.cy)) * std::abs(s->windowExt.cx);
  if (sx > sy) {
    int cx = static_cast<int>(mulDivRound(std::abs(s->viewportExt.cy), std::abs(s->windowExt.cx),
                                          std::abs(s->windowExt.cy)));
    s->viewportExt.cx = s->viewportExt.cx < 0 ? -cx : cx;
  } else if (sy > sx) {
    int cy = static_cast<int>(mulDivRound(std::abs(s->viewportExt.cx), std::abs(s->windowExt.cy),
                                          std::abs(s->windowExt.cx)));
    s->viewportExt.cy = s->viewportExt.cy < 0 ? -cy : cy;
  }
}

}  // namespace

bool SetWindowOrgEx(DcHandle dc, int x, int y, Point* previous) {
  DcRecord* record = Dc(dc);
  if (record == nullptr) return false;
  if (previous != nullptr) *previous = record->state.windowOrg;
  record->state.windowOrg = Point{x, y};
  return true;
}

bool SetViewportOrgEx(DcHandle dc, int x, int y, Point* previous) {
  DcRecord* record = Dc(dc);
  if (record == nullptr) return false;
  if (previous != nullptr) *previous = record->state.viewportOrg;
  record->state.viewportOrg = Point{x, y};
  return true;
}

namespace {

// Moves whichever origin the member pointer names and hands back the old one. The offset is added
// as it is, in that origin's own units.
bool offsetOrigin(DcHandle dc, Point DcState::*origin, int dx, int dy, Point* previous) {
  DcRecord* record = Dc(dc);
  if (record == nullptr) return false;
  Point& o = record->state.*origin;
  if (previous != nullptr) *previous = o;
  o = Point{o.x + dx, o.y + dy};
  return true;
}

}  // namespace

bool OffsetWindowOrgEx(DcHandle dc, int dx, int dy, Point* previous) {
  return offsetOrigin(dc, &DcState::windowOrg, dx, dy, previous);
}

bool OffsetViewportOrgEx(DcHandle dc, int dx, int dy, Point* previous) {
  return offsetOrigin(dc, &DcState::viewportOrg, dx, dy, previous);
}

// In isotropic mode the window extent should be set before the viewport's, because each call trims
// the viewport at once. For a window of 100 by 50 and a viewport of 200 by 100, that order keeps
// 200 by 100; the other order trims to 100 by 100 first and ends at 100 by 50.
bool SetWindowExtEx(DcHandle dc, int x, int y, Size* previous) {
  DcRecord* record = Dc(dc);
  if (record == nullptr || x == 0 || y == 0) return false;
  if (previous != nullptr) *previous = record->state.windowExt;
  if (!scaledMode(record->state)) return true;  // fixed modes keep their extents
  record->state.windowExt = Size{x, y};
  adjustIsotropic(&record->state);
  return true;
}

bool SetViewportExtEx(DcHandle dc, int x, int y, Size* previous) {
  DcRecord* record = Dc(dc);
  // Zero is refused because the viewport extent is the divisor on the way back to logical units,
  // as the window extent is on the way to the device.
  if (record == nullptr || x == 0 || y == 0) return false;
  if (previous != nullptr) *previous = record->state.viewportExt;
  if (!scaledMode(record->state)) return true;
  record->state.viewportExt = Size{x, y};
  adjustIsotropic(&record->state);
  return true;
}

bool LPtoDP(DcHandle dc, Point* points, int count) {
  DcRecord* record = Dc(dc);
  // A null array is accepted with a count of zero or less, where there is nothing to convert.
  if (record == nullptr || (points == nullptr && count > 0)) return false;
  for (int i = 0; i < count; ++i) {
    QPoint p = ToDevice(record->state, points[i].x, points[i].y);
    points[i] = Point{p.x(), p.y()};
  }
  return true;
}

bool DPtoLP(DcHandle dc, Point* points, int count) {
  DcRecord* record = Dc(dc);
  if (record == nullptr || (points == nullptr && count > 0)) return false;
  for (int i = 0; i < count; ++i) points[i] = ToLogical(record->state, points[i].x, points[i].y);
  return true;
}

int SaveDC(DcHandle dc) {
  DcRecord* record = Dc(dc);
  if (record == nullptr) return 0;
  // The whole state is copied: handles, colours, mapping, clip and position. The returned depth
  // starts at 1 and is the number RestoreDC takes.
  record->saved.push_back(record->state);
  return static_cast<int>(record->saved.size());
}

bool RestoreDC(DcHandle dc, int saved) {
  DcRecord* record = Dc(dc);
  if (record == nullptr) return false;
  int depth = static_cast<int>(record->saved.size());
  // A negative number counts back from the latest save. At depth 3, -1 means 3 and -2 means 2;
  // going back to 2 takes the second saved state and discards saves 2 and 3, leaving one.
  int target = saved < 0 ? depth + saved + 1 : saved;  // the depth to go back to
  if (saved == 0 || target < 1 || target > depth) return false;
  record->state = record->saved[target - 1];
  record->saved.resize(target - 1);
  return true;
}

namespace {

int clipKind(DcHandle dc, DcRecord* record) { return gdi_internal::RegionKind(Clip(dc, record)); }

QRegion currentClip(DcHandle dc, DcRecord* record) {
  // With no clip set the start is the whole image, so the first exclusion has something to cut
  // from. A window's own area is left to Clip, which adds it on each drawing call.
  if (record->state.clipped) return record->state.clip;
  QImage* image = Target(dc, record);
  return image == nullptr ? QRegion() : QRegion(DcPixelRect(*image));
}

}  // namespace

int IntersectClipRect(DcHandle dc, int left, int top, int right, int bottom) {
  DcRecord* record = Dc(dc);
  if (record == nullptr) return kRegionError;
  // The rectangle is mapped now and kept in device pixels, so a later change of mapping does not
  // move the clip.
  QRegion area =
      currentClip(dc, record) & QRegion(ToDevice(record->state, Rect{left, top, right, bottom}));
  record->state.clip = area;
  record->state.clipped = true;
  return clipKind(dc, record);
}

int ExcludeClipRect(DcHandle dc, int left, int top, int right, int bottom) {
  DcRecord* record = Dc(dc);
  if (record == nullptr) return kRegionError;
  // Excluding on an unclipped DC leaves it clipped to the image less the rectangle, and later
  // calls narrow it from there.
  QRegion area = currentClip(dc, record)
                     .subtracted(QRegion(ToDevice(record->state, Rect{left, top, right, bottom})));
  record->state.clip = area;
  record->state.clipped = true;
  return clipKind(dc, record);
}

int SelectClipRgn(DcHandle dc, GdiHandle region) {
  DcRecord* record = Dc(dc);
  if (record == nullptr) return kRegionError;
  if (region == 0) {
    record->state.clipped = false;
    record->state.clip = QRegion();
    return clipKind(dc, record);
  }
  const QRegion* r = gdi_internal::RegionOf(region);
  if (r == nullptr) return kRegionError;
  // The region is copied, so changing or deleting the object afterwards leaves this clip as it is.
  record->state.clip = *r;  // region coordinates are device pixels
  record->state.clipped = true;
  return clipKind(dc, record);
}

int GetClipBox(DcHandle dc, Rect* box) {
  DcRecord* record = Dc(dc);
  if (record == nullptr || box == nullptr) return kRegionError;
  QRegion area = Clip(dc, record);
  if (area.isEmpty()) {
    *box = Rect{};
    return kNullRegion;
  }
  QRect b = area.boundingRect();
  Point a = ToLogical(record->state, b.left(), b.top());
  // Maps the exclusive far corner rather than the last pixel, so the box keeps its full size when
  // scaled. The sorting below handles axes that run backwards.
  Point c = ToLogical(record->state, b.left() + b.width(), b.top() + b.height());
  *box = Rect{std::min(a.x, c.x), std::min(a.y, c.y), std::max(a.x, c.x), std::max(a.y, c.y)};
  return gdi_internal::RegionKind(area);
}

bool PtVisible(DcHandle dc, int x, int y) {
  DcRecord* record = Dc(dc);
  return record != nullptr && Clip(dc, record).contains(ToDevice(record->state, x, y));
}

bool MoveToEx(DcHandle dc, int x, int y, Point* previous) {
  DcRecord* record = Dc(dc);
  if (record == nullptr) return false;
  if (previous != nullptr) *previous = record->state.current;
  // Kept in logical units and mapped when a line is drawn, so a mapping changed in between also
  // moves where that line starts.
  record->state.current = Point{x, y};
  return true;
}

bool LineTo(DcHandle dc, int x, int y) {
  DcRecord* record = Dc(dc);
  if (record == nullptr) return false;
  Point from = record->state.current;
  Record(record, "LineTo " + rectText(from.x, from.y, x, y));
  // The current position moves on even when a null pen drew nothing.
  penLine(dc, record, ToDevice(record->state, from.x, from.y), ToDevice(record->state, x, y));
  record->state.current = Point{x, y};
  return true;
}

bool Polyline(DcHandle dc, const Point* points, int count) {
  if (points == nullptr || count < 2 || !MoveToEx(dc, points[0].x, points[0].y, nullptr)) {
    return false;
  }
  DcRecord* record = Dc(dc);
  Point saved = record->state.current;
  // Each segment is a LineTo of its own, so a recording device notes one call for each.
  for (int i = 1; i < count; ++i) LineTo(dc, points[i].x, points[i].y);
  record->state.current = saved;  // Polyline leaves the current position alone
  return true;
}

int FillRect(DcHandle dc, const Rect& rect, GdiHandle brush) {
  DcRecord* record = Dc(dc);
  if (record == nullptr || GetObjectType(brush) != kObjBrush) return 0;
  Record(record, "FillRect " + rectText(rect.left, rect.top, rect.right, rect.bottom));
  gdi_internal::BrushPattern pattern;
  gdi_internal::BrushOf(brush, &pattern);
  RecordFill(record, "FillRect", rect, pattern.color, kPatCopy);
  GdiHandle selected = record->state.brush;
  // RasterOp takes its brush from the state, so the given one is put there for the call and the
  // selected one restored after. Writing the field directly avoids the lookups of SelectObject.
  record->state.brush = brush;
  RasterOp(dc, record, ToDevice(record->state, rect), kPatCopy, nullptr);
  record->state.brush = selected;
  return 1;
}

int FrameRect(DcHandle dc, const Rect& rect, GdiHandle brush) {
  if (rect.right <= rect.left || rect.bottom <= rect.top) return 0;
  DcRecord* record = Dc(dc);
  if (record == nullptr) return 0;
  // Four strips one logical unit thick, which a scaled mapping may widen. The corners are filled
  // twice, which a plain fill does not show. The first strip that fails ends the call with 0, and
  // a recording device notes four fills.
  return FillRect(dc, Rect{rect.left, rect.top, rect.right, rect.top + 1}, brush) &&
         FillRect(dc, Rect{rect.left, rect.bottom - 1, rect.right, rect.bottom}, brush) &&
         FillRect(dc, Rect{rect.left, rect.top, rect.left + 1, rect.bottom}, brush) &&
         FillRect(dc, Rect{rect.right - 1, rect.top, rect.right, rect.bottom}, brush);
}

bool InvertRect(DcHandle dc, const Rect& rect) {
  DcRecord* record = Dc(dc);
  if (record == nullptr) return false;
  RecordFill(record, "InvertRect", rect, 0, kDstInvert);
  RasterOp(dc, record, ToDevice(record->state, rect), kDstInvert, nullptr);
  return true;
}

bool DrawFocusRect(DcHandle dc, const Rect& rect) {
  DcRecord* record = Dc(dc);
  if (record == nullptr) return false;
  QImage* image = Target(dc, record);
  if (image == nullptr) return false;
  QRect r = ToDevice(record->state, rect);
  if (r.isEmpty()) return true;
  QRegion clip = Clip(dc, record);
  // Every other pixel of the frame inverted, so drawing it twice removes it.
  auto flip = [&](int x, int y) {
    // The parity is taken from device coordinates, not from the rectangle's corner, so a frame
    // drawn again at the same place hits the same pixels.
    if ((x + y) % 2 != 0 || !clip.contains(QPoint(x, y))) return;
    ForEachImagePixel(image, QRegion(x, y, 1, 1), [](QRgb& pixel, int, int, QPointF) {
      pixel = (~pixel & 0xFFFFFF) | 0xFF000000u;
    });
  };
  for (int x = r.left(); x <= r.right(); ++x) {
    flip(x, r.top());
    // A frame one row high has the same row as top and bottom; flipping it twice would undo it.
    // The sides below likewise skip the corner rows and a doubled column.
    if (r.bottom() != r.top()) flip(x, r.bottom());
  }
  for (int y = r.top() + 1; y < r.bottom(); ++y) {
    flip(r.left(), y);
    if (r.right() != r.left()) flip(r.right(), y);
  }
  return true;
}

bool Rectangle(DcHandle dc, int left, int top, int right, int bottom) {
  DcRecord* record = Dc(dc);
  if (record == nullptr) return false;
  Record(record, "Rectangle " + rectText(left, top, right, bottom));
  QRect r = ToDevice(record->state, Rect{left, top, right, bottom});
  if (r.isEmpty()) return true;
  LogPen pen;
  gdi_internal::PenOf(record->state.pen, &pen);
  int width = pen.style == kPsNull ? 0 : std::max(1, ScaleX(record->state, pen.width.x));
  // A null pen leaves the shape one pixel smaller; an inside-frame pen keeps
  // its whole width inside; other pens straddle the edge.
  if (pen.style == kPsNull) r.adjust(0, 0, -1, -1);
  // Grows the shape so the band is centred on the edge. With edges at pixels 10 and 19 and a width
  // of 3 the shape becomes 9 to 20, and the band covers 9 to 11 and 18 to 20.
  if (pen.style != kPsInsideFrame && pen.style != kPsNull && width > 1) {
    r.adjust(-(width / 2), -(width / 2), (width - 1) / 2, (width - 1) / 2);
  }
  // The inside is filled first with the selected brush, and a null brush leaves it as it was. A
  // pen too wide for the shape makes this rectangle empty, and the band below is then the whole
  // shape.
  RasterOp(dc, record, r.adjusted(width, width, -width, -width), kPatCopy, nullptr);
  if (width == 0) return true;
  GdiHandle brush = record->state.brush;
  if (pen.style == kPsSolid || pen.style == kPsInsideFrame || width > 1) {
    const ScopedGdiObject penBrush(CreateSolidBrush(pen.color));
    record->state.brush = penBrush.get();
    QRegion band = QRegion(r).subtracted(QRegion(r.adjusted(width, width, -width, -width)));
    for (const QRect& part : band) RasterOp(dc, record, part, kPatCopy, nullptr);
    // Put back before penBrush goes out of scope and deletes its brush, so the state does not keep
    // a dead handle.
    record->state.brush = brush;
  } else {
    // A thin dashed outline is drawn as four lines round the shape. Each leaves out its end point
    // and the next begins there, so every corner is plotted once.
    QPoint a = r.topLeft(), b(r.right(), r.top()), c = r.bottomRight(), d(r.left(), r.bottom());
    penLine(dc, record, a, b);
    penLine(dc, record, b, c);
    penLine(dc, record, c, d);
    penLine(dc, record, d, a);
  }
  return true;
}

namespace {

// Shapes without a raster form of their own go through QPainter with the
// clip region, unsmoothed.
bool paintShape(DcHandle dc, const std::function<void(QPainter&)>& draw) {
  DcRecord* record = Dc(dc);
  if (record == nullptr) return false;
  QImage* image = Target(dc, record);
  if (image == nullptr) return false;
  QPainter painter(image);
  painter.setRenderHint(QPainter::Antialiasing, false);
  painter.setClipRegion(Clip(dc, record));
  LogPen pen;
  gdi_internal::PenOf(record->state.pen, &pen);
  if (pen.style == kPsNull) {
    painter.setPen(Qt::NoPen);
  } else {
    QPen qpen(QColor(ToQRgb(Nearest(*record->device, pen.color))));
    qpen.setWidth(std::max(1, ScaleX(record->state, pen.width.x)));
    painter.setPen(qpen);
  }
  gdi_internal::BrushPattern brush;
  // A solid brush fills the shape; with any other the inside is left unpainted.
  if (gdi_internal::BrushOf(record->state.brush, &brush) && brush.style == kBsSolid) {
    painter.setBrush(QColor(ToQRgb(Nearest(*record->device, brush.color))));
  } else {
    painter.setBrush(Qt::NoBrush);
  }
  draw(painter);
  return true;
}

}  // namespace

bool Ellipse(DcHandle dc, int left, int top, int right, int bottom) {
  DcRecord* record = Dc(dc);
  if (record == nullptr) return false;
  Record(record, "Ellipse " + rectText(left, top, right, bottom));
  QRect r = ToDevice(record->state, Rect{left, top, right, bottom});
  // QPainter's one pixel outline reaches a pixel past the rectangle it is given, so the rectangle
  // is reduced by one to keep the right and bottom edges exclusive.
  return paintShape(dc, [&](QPainter& p) { p.drawEllipse(r.adjusted(0, 0, -1, -1)); });
}

bool Polygon(DcHandle dc, const Point* points, int count) {
  DcRecord* record = Dc(dc);
  if (record == nullptr || points == nullptr || count < 2) return false;
  QPolygon polygon;
  for (int i = 0; i < count; ++i) polygon << ToDevice(record->state, points[i].x, points[i].y);
  return paintShape(dc, [&](QPainter& p) { p.drawPolygon(polygon); });
}

ColorRef SetPixel(DcHandle dc, int x, int y, ColorRef color) {
  DcRecord* record = Dc(dc);
  if (record == nullptr) return kInvalidColor;
  QPoint p = ToDevice(record->state, x, y);
  QImage* image = Target(dc, record);
  // A point outside the clip is reported as invalid and not drawn. Otherwise the result is the
  // colour the device really shows, which a palette may have changed.
  if (image == nullptr || !Clip(dc, record).contains(p)) return kInvalidColor;
  ColorRef shown = Nearest(*record->device, color);
  const QRgb value = ToQRgb(shown);
  ForEachImagePixel(image, QRegion(p.x(), p.y(), 1, 1),
                    [value](QRgb& pixel, int, int, QPointF) { pixel = value; });
  return shown;
}

ColorRef GetPixel(DcHandle dc, int x, int y) {
  DcRecord* record = Dc(dc);
  if (record == nullptr) return kInvalidColor;
  QPoint p = ToDevice(record->state, x, y);
  QImage* image = Target(dc, record);
  if (image == nullptr || !DcPixelRect(*image).contains(p)) return kInvalidColor;
  // Reads the one image pixel at the centre of the DC pixel, even where several make it up. The
  // clip is not consulted, so a clipped pixel can still be read.
  return FromQRgb(image->pixel(imagePixelAt(*image, QPointF(p.x() + 0.5, p.y() + 0.5))));
}

bool PatBlt(DcHandle dc, int x, int y, int width, int height, uint32_t rop) {
  DcRecord* record = Dc(dc);
  // An operation that needs a source is refused, as there is none here to read.
  if (record == nullptr || usesSource(static_cast<uint8_t>(rop >> 16))) return false;
  Record(record, "PatBlt " + rectText(x, y, width, height));
  gdi_internal::BrushPattern pattern;
  gdi_internal::BrushOf(record->state.brush, &pattern);
  RecordFill(record, "PatBlt", Rect{x, y, x + width, y + height}, pattern.color, rop);
  RasterOp(dc, record, ToDevice(record->state, Rect{x, y, x + width, y + height}), rop, nullptr);
  return true;
}

bool BitBlt(DcHandle dc, int x, int y, int width, int height, DcHandle source, int xSource,
            int ySource, uint32_t rop) {
  // The extents are equal in logical units, so the copy still stretches if the two DCs have
  // different mappings. A recording device notes it as a StretchBlt.
  return StretchBlt(dc, x, y, width, height, source, xSource, ySource, width, height, rop);
}

namespace {

// Whether a copy of the source image's DC rectangle `from` to image, the
// target of the DC of record, may go row by row: both images hold one pixel
// per DC pixel in 32 bits, the source's bits being its colours as pixel()
// reads them and the destination's taking an opaque colour as it is (a
// window's image is premultiplied, which an opaque pixel does not change);
// they are two images, the rectangle lies inside the source, and the
// destination neither maps colours to a palette nor keeps printed text
// apart.
bool copiesRows(const QImage* image, const DcRecord* record, const QImage& source,
                const QRect& from) {
  const auto plain = [](const QImage& i) {
    return i.format() == QImage::Format_RGB32 || i.format() == QImage::Format_ARGB32;
  };
  return image != nullptr && image != &source && image->devicePixelRatio() == 1 &&
         source.devicePixelRatio() == 1 &&
         (plain(*image) || image->format() == QImage::Format_ARGB32_Premultiplied) &&
         plain(source) && source.rect().contains(from) && record->device->palette.empty() &&
         record->device->kind != DeviceKind::kPrinter;
}

}  // namespace

bool StretchBlt(DcHandle dc, int x, int y, int width, int height, DcHandle source, int xSource,
                int ySource, int widthSource, int heightSource, uint32_t rop) {
  DcRecord* record = Dc(dc);
  if (record == nullptr) return false;
  const uint8_t code = static_cast<uint8_t>(rop >> 16);
  // Without a source in the operation the source DC is not looked at, so it may be 0.
  if (!usesSource(code)) return PatBlt(dc, x, y, width, height, rop);
  DcRecord* from = Dc(source);
  if (from == nullptr || widthSource == 0 || heightSource == 0) return false;
  QImage* sourceImage = Target(source, from);
  if (sourceImage == nullptr) return false;
  Record(record, "StretchBlt " + rectText(x, y, width, height));
  QPoint d0 = ToDevice(record->state, x, y), d1 = ToDevice(record->state, x + width, y + height);
  QPoint s0 = ToDevice(from->state, xSource, ySource);
  QPoint s1 = ToDevice(from->state, xSource + widthSource, ySource + heightSource);
  const int dw = d1.x() - d0.x(), dh = d1.y() - d0.y();
  const int sw = s1.x() - s0.x(), sh = s1.y() - s0.y();
  // An extent that rounds to no pixels counts as done; this also keeps the divisions in the
  // sampler from dividing by zero.
  if (dw == 0 || dh == 0 || sw == 0 || sh == 0) return true;
  // A monochrome source draws its black in the text colour and its white in
  // the background colour of the destination.
  const bool monochrome =
      from->state.bitmap != 0 && gdi_internal::BitmapDepth(from->state.bitmap) == 1;
  const QRgb text = ToQRgb(Nearest(*record->device, record->state.textColor));
  const QRgb back = ToQRgb(Nearest(*record->device, record->state.bkColor));
  const bool toMonochrome =
      record->state.bitmap != 0 && gdi_internal::BitmapDepth(record->state.bitmap) == 1;
  // The key is the background colour as the source device shows it.
  const QRgb sourceBack = ToQRgb(Nearest(*from->device, from->state.bkColor)) & 0xFFFFFF;
  QImage* image = Target(dc, record);
  if (rop == kSrcCopy && dw == sw && dh == sh && dw > 0 && dh > 0 && monochrome == toMonochrome &&
      copiesRows(image, record, *sourceImage, QRect(s0, QSize(sw, sh)))) {
    // A plain copy at the same scale between two images of one pixel per
    // DC pixel: the rows are copied as they are.
    const QPoint by = s0 - d0;
    for (const QRect& r : Clip(dc, record) & QRegion(QRect(d0, QSize(dw, dh)))) {
      const QRect pixels = ImagePixelsOf(*image, r);
      for (int py = pixels.top(); py <= pixels.bottom(); ++py) {
        const auto* in = reinterpret_cast<const QRgb*>(sourceImage->constScanLine(py + by.y()));
        auto* out = reinterpret_cast<QRgb*>(image->scanLine(py));
        for (int px = pixels.left(); px <= pixels.right(); ++px) {
          // The top byte of a 32 bit source need not hold a full alpha, so it is set here.
          out[px] = in[px + by.x()] | 0xFF000000u;
        }
      }
    }
    return true;
  }
  SourcePixel sample = [&](int px, int py, QPointF at) -> QRgb {
    // Mirrored extents step through the source backwards.
    int64_t ix = s0.x() + static_cast<int64_t>(px - std::min(d0.x(), d1.x()) + (dw < 0 ? 1 : 0)) *
                              sw / std::abs(dw);
    int64_t iy = s0.y() + static_cast<int64_t>(py - std::min(d0.y(), d1.y()) + (dh < 0 ? 1 : 0)) *
                              sh / std::abs(dh);
    if (dw < 0) ix = s0.x() + sw - 1 - (ix - s0.x());
    if (dh < 0) iy = s0.y() + sh - 1 - (iy - s0.y());
    // A negative source extent starts from an exclusive edge. From 10 with an extent of -4, the
    // first pixel read is 9 and the last 6.
    if (sw < 0) ix -= 1;
    if (sh < 0) iy -= 1;
    // Outside the source the sample is 0, returned before the monochrome conversions below.
    if (!DcPixelRect(*sourceImage).contains(static_cast<int>(ix), static_cast<int>(iy))) return 0;
    // Within the source pixel, the place the destination's image pixel has
    // within its own: an unstretched copy between two sharp images keeps
    // their detail.
    const QPointF within(at.x() - std::floor(at.x()), at.y() - std::floor(at.y()));
    QRgb p = sourceImage->pixel(imagePixelAt(*sourceImage, QPointF(ix, iy) + within)) & 0xFFFFFF;
    if (monochrome && !toMonochrome) return p == 0 ? text : back;
    // Going to monochrome, pixels equal to the source's background colour become white and all
    // others black, which is how a mask is made from a picture with a key colour.
    if (toMonochrome && !monochrome) return p == sourceBack ? 0xFFFFFF : 0;
    return p;
  };
  QRect dest(QPoint(std::min(d0.x(), d1.x()), std::min(d0.y(), d1.y())),
             QSize(std::abs(dw), std::abs(dh)));
  RasterOp(dc, record, dest, rop, &sample);
  return true;
}

}  // namespace norvane
