/*
 * Measures, enumerates and draws text for device contexts. realize turns the LogFont selected in a
 * context into a Realized, which has tabulated metrics on test devices, drawn symbols for Marlett,
 * or a Qt font otherwise. Its sizes are device pixels; the measuring calls turn them into logical
 * units with logicalX and logicalY, while ExtTextOut and DrawText lay out in device pixels and
 * hand each run to drawRun. The eight-bit calls convert from Windows-1252 and share the same
 * paths.
 */
#include "Platform/ui/Fonts.h"

#include <unicode/ucnv.h>

#include <QFont>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

#include "Platform/core/AsciiCase.h"
#include "Platform/core/Utf16Text.h"
#include "Platform/ui/DrawingState.h"
#include "Platform/ui/ScopedGdi.h"
#include "Platform/ui/TestDevices.h"

namespace norvane {

using namespace draw_internal;

namespace {

// face is the name a caller asks for, installed the family given to Qt in its place.
struct Substitution {
  const char* face;
  const char* installed;
};

// The one table of faces the system names and the faces the install
// scripts provide.
constexpr Substitution kSubstitutions[] = {
    {"MS Shell Dlg", "DejaVu Sans"},
    {"MS Shell Dlg 2", "DejaVu Sans"},
    {"MS Sans Serif", "DejaVu Sans"},
    {"Microsoft Sans Serif", "DejaVu Sans"},
    {"Tahoma", "DejaVu Sans"},
    {"Segoe UI", "DejaVu Sans"},
    {"System", "DejaVu Sans"},
    {"Helv", "DejaVu Sans"},
    {"Small Fonts", "DejaVu Sans"},
    {"Arial", "Liberation Sans"},
    {"Times New Roman", "Liberation Serif"},
    {"Courier New", "Liberation Mono"},
    {"Courier", "Liberation Mono"},
};

// Case is ignored for ASCII letters, so "ARIAL" and "Arial" are the same face.
bool sameFace(std::u16string_view a, const char* b) {
  return EqualsIgnoringAsciiCase(Utf16ToUtf8(a), b);
}

// Here and below faceName becomes a view that ends at the first NUL, so the array has to hold one.
bool isMarlett(const LogFont& f) { return sameFace(f.faceName, "Marlett"); }
bool isSmallFonts(const LogFont& f) { return sameFace(f.faceName, "Small Fonts"); }
bool isMonospaced(const LogFont& f) {
  // The low two bits hold the pitch; the two names count as monospaced even when the caller left
  // the pitch open.
  return (f.pitchAndFamily & 3) == kFixedPitch || sameFace(f.faceName, "Courier New") ||
         sameFace(f.faceName, "Courier");
}

// Rounds to the nearest, halves upwards: 36 over 16 gives 2 and 1 over 2 gives 1. It expects a >=
// 0 and b > 0, as division truncates toward zero: -7 over 4 would give -1, not -2.
int roundDiv(int64_t a, int64_t b) { return static_cast<int>((a * 2 + b) / (2 * b)); }

// A font as one device realises it.
struct Realized {
  // The font as the caller asked for it, before any face is substituted.
  LogFont log;
  bool fixedMetric = false;  // tabulated metrics (test devices)
  bool marlett = false;
  bool monospaced = false;
  // Set for Small Fonts on test devices; such a font has no ABC widths and reports neither outline
  // bit in its metrics.
  bool raster = false;
  // This and the sizes below are device pixels. The internal leading is already part of the
  // ascent; the external leading lies outside height().
  int em = 0;
  int ascent = 0;
  int descent = 0;
  int internalLeading = 0;
  int externalLeading = 0;
  // Stays a default font for tabulated faces, whose widths are worked out without it.
  QFont qfont;

  int advance(char16_t c) const {
    if (marlett) return em;
    // Tabulated widths are sixteenths of the em: 9 units at an em of 13 make 117 / 16, rounded to
    // 7. At least one pixel keeps characters apart.
    if (fixedMetric) return std::max(1, roundDiv(FixedMetricUnits(c, monospaced) * em, 16));
    return QFontMetrics(qfont).horizontalAdvance(QChar(c));
  }
  int width(std::u16string_view text) const {
    // Here the width is the sum of rounded advances, matching how drawRun steps; Qt measures the
    // string as a whole instead.
    if (marlett || fixedMetric) {
      int sum = 0;
      for (char16_t c : text) sum += advance(c);
      return sum;
    }
    return QFontMetrics(qfont).horizontalAdvance(
        QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size())));
  }
  int height() const { return ascent + descent; }
};

// Builds the Qt font for an em size in pixels, with the installed face in place of the system's
// name.
QFont qtFont(const LogFont& f, int em) {
  QFont font(SubstitutedFace(f.faceName));
  // Qt refuses a pixel size of zero or less.
  font.setPixelSize(std::max(1, em));
  // A weight of 0 means that the caller does not care and becomes normal; the clamp keeps to the
  // range Qt accepts.
  font.setWeight(
      static_cast<QFont::Weight>(std::clamp(f.weight == 0 ? kFwNormal : f.weight, 1, 1000)));
  font.setItalic(f.italic != 0);
  font.setUnderline(f.underline != 0);
  font.setStrikeOut(f.strikeOut != 0);
  // Without kerning, characters placed one by one stay in step with a string measured whole.
  font.setKerning(false);
  if (isMonospaced(f)) font.setStyleHint(QFont::Monospace);
  return font;
}

// Settles the em size in pixels first and derives the other metrics from it. record must not be
// null. False means that the context's font handle has no LogFont, and out is then unchanged.
bool realize(DcRecord* record, Realized* out) {
  LogFont f;
  if (!gdi_internal::FontOf(record->state.font, &f)) return false;
  const Device& device = *record->device;
  out->log = f;
  out->fixedMetric =
      device.kind == DeviceKind::kFixedMetric || device.kind == DeviceKind::kRecording;
  out->marlett = isMarlett(f);
  out->monospaced = isMonospaced(f);
  // A nonzero height stays at least one pixel, however small the mapping makes it.
  const int requested = f.height == 0 ? 0 : std::max(1, ScaleY(record->state, std::abs(f.height)));
  int em = 0;
  if (f.height == 0) {
    // No height asked for: 12 pixels at 96 dpi, 18 at 144 dpi.
    em = roundDiv(12 * device.dpiY, 96);
  } else if (f.height < 0 || out->marlett) {
    // A negative height is the em itself. Marlett takes a positive one the same way, because its
    // cell is exactly its em.
    em = requested;
  } else if (out->fixedMetric) {
    // A positive height is the whole cell: 19 pixels give an em of 16.
    em = std::max(1, roundDiv(requested * 16, 19));  // the cell is em x 19 / 16
  } else {
    // The ratio of cell to em is known only from the font, so it is read at 100 pixels. If the
    // cell measures 117 there, a requested cell of 20 gives 2000 / 117, an em of 17.
    QFontMetrics probe(qtFont(f, 100));
    em = std::max(
        1, roundDiv(static_cast<int64_t>(requested) * 100, probe.ascent() + probe.descent()));
  }
  if (out->fixedMetric && isSmallFonts(f)) {
    // A raster face: only the sizes of 2 to 7 points exist.
    out->raster = true;
    // The smallest size is the fallback for a smaller request. At 96 dpi the sizes are 3, 4, 5, 7,
    // 8 and 9 pixels, so an em of 6 becomes 5, 1 becomes 3 and 20 becomes 9.
    int chosen = roundDiv(2 * device.dpiY, 72);
    for (int points = 2; points <= 7; ++points) {
      int size = roundDiv(points * device.dpiY, 72);
      if (size <= em) chosen = size;
    }
    em = chosen;
  }
  out->em = em;
  if (out->fixedMetric || out->marlett) {
    // An em of 16 gives a leading of 3, an ascent of 16 and a descent of 3, the cell of 19 assumed
    // above. Marlett has no leading, so its ascent and descent add up to the em.
    out->internalLeading = out->marlett ? 0 : roundDiv(em * 3, 16);
    out->ascent = roundDiv(em * 13, 16) + out->internalLeading;
    out->descent = em - roundDiv(em * 13, 16);
    // Drawing uses shapes for this face, but ScreenQtFont still hands out a Qt font for it.
    if (out->marlett) out->qfont = qtFont(f, em);
    return true;
  }
  out->qfont = qtFont(f, em);
  QFontMetrics metrics(out->qfont);
  out->ascent = metrics.ascent();
  out->descent = metrics.descent();
  // What the cell has beyond the em; a font with a cell smaller than its em counts as having none.
  out->internalLeading = std::max(0, out->ascent + out->descent - em);
  out->externalLeading = std::max(0, metrics.leading());
  return true;
}

// Device widths and heights as logical lengths.
int logicalX(const DcState& s, int pixels) {
  // Scales by window over viewport extent, so 10 pixels at 1440 to 96 give 150. The product is
  // 64-bit, fractions are cut off, and the sign is dropped because a flipped axis has a negative
  // extent; callers with signed values put the sign back. A zero extent leaves pixels as they are.
  return s.viewportExt.cx == 0 ? pixels
                               : static_cast<int>(std::abs(static_cast<int64_t>(pixels) *
                                                           s.windowExt.cx / s.viewportExt.cx));
}
int logicalY(const DcState& s, int pixels) {
  return s.viewportExt.cy == 0 ? pixels
                               : static_cast<int>(std::abs(static_cast<int64_t>(pixels) *
                                                           s.windowExt.cy / s.viewportExt.cy));
}

// The symbol glyphs of the caption buttons, arrows, checks and bullets.
void drawMarlett(QPainter& p, const QRect& box, char16_t c, const QColor& colour) {
  // The cases below change pen and brush, and the caller's painter must come back as it was.
  p.save();
  p.setPen(Qt::NoPen);
  p.setBrush(colour);
  const int l = box.left(), t = box.top(), w = box.width(), h = box.height();
  auto triangle = [&](QPointF a, QPointF b, QPointF d) {
    QPolygonF shape;
    shape << a << b << d;
    p.drawPolygon(shape);
  };
  // Shapes are placed as fractions of the box so that they scale with it; r is a quarter of its
  // width.
  const double cx = l + w / 2.0, cy = t + h / 2.0, r = w / 4.0;
  switch (c) {
    case u'0':
      p.drawRect(QRectF(l + w * 0.2, t + h * 0.7, w * 0.5, h * 0.12));
      break;
    case u'1':
      p.setPen(QPen(colour, 1));
      p.setBrush(Qt::NoBrush);
      p.drawRect(QRectF(l + w * 0.2, t + h * 0.2, w * 0.6, h * 0.6));
      // The filled strip makes the top edge of the outline thicker, as a title bar.
      p.fillRect(QRectF(l + w * 0.2, t + h * 0.2, w * 0.6, h * 0.1), colour);
      break;
    case u'2':
      p.setPen(QPen(colour, 1));
      p.setBrush(Qt::NoBrush);
      p.drawRect(QRectF(l + w * 0.35, t + h * 0.15, w * 0.45, h * 0.45));
      p.drawRect(QRectF(l + w * 0.2, t + h * 0.35, w * 0.45, h * 0.45));
      break;
    case u'3':
      // The characters 3, 4, 5 and 6 point left, right, up and down.
      triangle({cx - r, cy}, {cx + r / 2, cy - r}, {cx + r / 2, cy + r});
      break;
    case u'4':
      triangle({cx + r, cy}, {cx - r / 2, cy - r}, {cx - r / 2, cy + r});
      break;
    case u'5':
      triangle({cx, cy - r}, {cx - r, cy + r / 2}, {cx + r, cy + r / 2});
      break;
    case u'6':
      triangle({cx, cy + r}, {cx - r, cy - r / 2}, {cx + r, cy - r / 2});
      break;
    case u'a':
    case u'b': {
      QPainterPath tick;
      tick.moveTo(l + w * 0.2, t + h * 0.5);
      tick.lineTo(l + w * 0.4, t + h * 0.7);
      tick.lineTo(l + w * 0.8, t + h * 0.25);
      // The stroke grows with the box, 2 pixels at a width of 16, and does not fall below 1.
      p.setPen(QPen(colour, std::max(1.0, w / 8.0)));
      p.setBrush(Qt::NoBrush);
      p.drawPath(tick);
      break;
    }
    case u'h':
    case u'i':
    case u'n':
      p.drawEllipse(QPointF(cx, cy), r, r);
      break;
    case u'r':
      p.setPen(QPen(colour, std::max(1.0, w / 8.0)));
      p.drawLine(QPointF(l + w * 0.25, t + h * 0.25), QPointF(l + w * 0.75, t + h * 0.75));
      p.drawLine(QPointF(l + w * 0.75, t + h * 0.25), QPointF(l + w * 0.25, t + h * 0.75));
      break;
    default:
      // A character without a shape of its own shows as a small centred square.
      p.drawRect(QRectF(cx - r / 2, cy - r / 2, r, r));
      break;
  }
  p.restore();
}

// Draws text with its top left at device point origin; advances (device
// pixels, may be null) place each character instead of the font's own.
void drawRun(DcHandle dc, DcRecord* record, const Realized& font, QPoint origin,
             std::u16string_view text, const QRegion& clip, int underlineAt = -1,
             const std::vector<int>* advances = nullptr) {
  // The target image may be missing; the text is then dropped without an error.
  QImage* image = Target(dc, record);
  if (image == nullptr || text.empty()) return;
  const QColor colour(ToQRgb(Nearest(*record->device, record->state.textColor)));
  // Text goes to the page just when no bitmap is selected in the printer's context. The symbols
  // are shapes, not text, so they are drawn into the raster.
  if (record->device->kind == DeviceKind::kPrinter && record->state.bitmap == 0 && !font.marlett) {
    // The page keeps its text as text; its raster holds everything else.
    PrintedRun run;
    // A printed run is placed by its baseline, hence the ascent added to the top. The clip and
    // advances are copied because the run outlives this call.
    run.baseline = QPoint(origin.x(), origin.y() + font.ascent);
    run.text = QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
    run.font = font.qfont;
    run.colour = colour;
    run.clip = clip;
    if (advances != nullptr) run.advances = *advances;
    record->device->printedRuns.push_back(std::move(run));
    return;
  }
  QPainter painter(image);
  // The caller has already combined the context's clip with any rectangle of its own, so this
  // region is the final one.
  painter.setClipRegion(clip);
  painter.setPen(colour);
  if (font.marlett || font.fixedMetric) {
    int x = origin.x();
    QFont fallback = qtFont(font.log, font.em);
    painter.setFont(fallback);
    for (size_t i = 0; i < text.size(); ++i) {
      // The font's own width sizes the bar, while the step to the next character may come from the
      // caller. advances needs one entry for each character.
      const int glyph = font.advance(text[i]);
      const int advance = advances != nullptr ? (*advances)[i] : glyph;
      if (font.marlett) {
        drawMarlett(painter, QRect(x, origin.y(), font.em, font.em), text[i], colour);
      } else if (text[i] != u' ') {
        // Tabulated glyphs: a bar of the glyph's width on the baseline's
        // x height, so tests see where each character went.
        painter.fillRect(QRect(x, origin.y() + font.ascent - font.em / 2, std::max(1, glyph - 1),
                               std::max(1, font.em / 2)),
                         colour);
      }
      // A marked index underlines that one character; without one, an underlined font draws the
      // line under every character. It spans the advance, so neighbouring lines join.
      if (static_cast<int>(i) == underlineAt || (font.log.underline != 0 && underlineAt < 0)) {
        painter.fillRect(QRect(x, origin.y() + font.ascent + 1, advance, 1), colour);
      }
      x += advance;
    }
    return;
  }
  painter.setFont(font.qfont);
  QString string = QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
  // Given advances put each unit at its own x; otherwise Qt places the whole string in one call.
  if (advances != nullptr) {
    int x = origin.x();
    for (qsizetype i = 0; i < string.size(); ++i) {
      painter.drawText(QPoint(x, origin.y() + font.ascent), string.mid(i, 1));
      x += (*advances)[static_cast<size_t>(i)];
    }
  } else {
    painter.drawText(QPoint(origin.x(), origin.y() + font.ascent), string);
  }
  // -1 means no mark, and an index beyond the text draws nothing. The line starts after the
  // measured width of the text to its left.
  if (underlineAt >= 0 && underlineAt < static_cast<int>(text.size())) {
    QFontMetrics metrics(font.qfont);
    int x = origin.x() + metrics.horizontalAdvance(string.left(underlineAt));
    int w = metrics.horizontalAdvance(string.at(underlineAt));
    painter.fillRect(QRect(x, origin.y() + font.ascent + 1, w, 1), colour);
  }
}

std::string recordText(std::u16string_view text) { return Utf16ToUtf8(text); }

}  // namespace

// Gives the family to ask Qt for: "arial" becomes Liberation Sans, and a name not in the table
// passes through unchanged. Text from the first NUL on is ignored, so a whole fixed-size array may
// be passed.
QString SubstitutedFace(std::u16string_view face) {
  size_t end = face.find(u'\0');
  if (end != std::u16string_view::npos) face = face.substr(0, end);
  for (const Substitution& s : kSubstitutions) {
    if (sameFace(face, s.face)) return QString::fromUtf8(s.installed);
  }
  return QString::fromUtf16(face.data(), static_cast<qsizetype>(face.size()));
}

// Negative, so that realize takes it as an em height: 12 points at 96 dpi give -16. A context that
// is not found counts as 96 dpi.
int FontHeightOfPoints(DcHandle dc, int points) {
  DcRecord* record = Dc(dc);
  int dpi = record == nullptr ? 96 : record->device->dpiY;
  return -roundDiv(static_cast<int64_t>(points) * dpi, 72);
}

bool IsSymbolGlyphFont(GdiHandle font) {
  LogFont log;
  // log is read only after FontOf has filled it, so a handle without a font gives false.
  return gdi_internal::FontOf(font, &log) && isMarlett(log);
}

void DrawSymbolGlyph(QPainter& painter, const QRect& box, char16_t c, const QColor& colour) {
  drawMarlett(painter, box, c, colour);
}

// Realises the font as the screen would and gives the Qt font; out is untouched on failure.
bool ScreenQtFont(GdiHandle font, QFont* out) {
  LogFont log;
  if (out == nullptr || !gdi_internal::FontOf(font, &log)) return false;
  Realized realized;
  bool made = false;
  {
    // realize works on a context, so the font is selected into a temporary one. Destruction runs
    // in reverse, so the selection is undone before the context goes.
    const ScopedDc dc(CreateScreenDc());
    const ScopedSelect selected(dc.get(), font);
    made = realize(Dc(dc.get()), &realized);
  }
  if (!made) return false;
  *out = realized.qfont;
  return true;
}

std::string Utf16ToWindows1252(std::u16string_view text) {
  UErrorCode error = U_ZERO_ERROR;
  UConverter* converter = ucnv_open("windows-1252", &error);
  std::string out;
  if (U_FAILURE(error)) {
    // Without a converter, units below 0x100 are kept as bytes and the others become question
    // marks.
    for (char16_t c : text) out.push_back(c < 0x100 ? static_cast<char>(c) : '?');
    return out;
  }
  // The extra unit keeps the buffer non-empty for an empty text and leaves room for the
  // terminating NUL.
  out.assign(text.size() * 2 + 1, '\0');
  // Characters that the code page lacks are substituted rather than ending the conversion.
  ucnv_setFromUCallBack(converter, UCNV_FROM_U_CALLBACK_SUBSTITUTE, nullptr, nullptr, nullptr,
                        &error);
  const int32_t length = ucnv_fromUChars(converter, out.data(), static_cast<int32_t>(out.size()),
                                         reinterpret_cast<const UChar*>(text.data()),
                                         static_cast<int32_t>(text.size()), &error);
  ucnv_close(converter);
  // Cut to the converted length; a failed conversion gives an empty string.
  out.resize(U_SUCCESS(error) ? static_cast<size_t>(length) : 0);
  return out;
}

std::u16string Windows1252ToUtf16(std::string_view text) {
  UErrorCode error = U_ZERO_ERROR;
  UConverter* converter = ucnv_open("windows-1252", &error);
  std::u16string out;
  if (U_FAILURE(error)) {
    // The cast stops a signed char from being extended: byte 0xE9 must become U+00E9, not 0xFFE9.
    for (char c : text) out.push_back(static_cast<unsigned char>(c));
    return out;
  }
  out.resize(text.size() * 2 + 1);
  int32_t length = ucnv_toUChars(converter, reinterpret_cast<UChar*>(out.data()),
                                 static_cast<int32_t>(out.size()), text.data(),
                                 static_cast<int32_t>(text.size()), &error);
  ucnv_close(converter);
  // Callers that pair the result with an array per byte compare the sizes first, as a failure
  // comes back empty here.
  out.resize(U_SUCCESS(error) ? static_cast<size_t>(length) : 0);
  return out;
}

bool GetTextMetrics(DcHandle dc, TextMetrics* m) {
  DcRecord* record = Dc(dc);
  Realized font;
  if (record == nullptr || m == nullptr || !realize(record, &font)) return false;
  const DcState& s = record->state;
  *m = TextMetrics{};
  m->ascent = logicalY(s, font.ascent);
  m->descent = logicalY(s, font.descent);
  // Summed after the conversion, so that height equals ascent plus descent even where fractions
  // were cut off.
  m->height = m->ascent + m->descent;
  m->internalLeading = logicalY(s, font.internalLeading);
  m->externalLeading = logicalY(s, font.externalLeading);
  int average = font.fixedMetric || font.marlett ? font.advance(u'x')
                                                 : QFontMetrics(font.qfont).averageCharWidth();
  if (!font.fixedMetric && !font.marlett)
    average = QFontMetrics(font.qfont).horizontalAdvance(u'x');
  // By now average is the advance of the letter x, whichever kind of font this is.
  m->aveCharWidth = logicalX(s, average);
  m->maxCharWidth =
      logicalX(s, record->device->reportedMaxCharWidth > 0 ? record->device->reportedMaxCharWidth
                  : font.fixedMetric || font.marlett       ? font.advance(u'W')
                                                           : QFontMetrics(font.qfont).maxWidth());
  m->weight = font.log.weight == 0 ? kFwNormal : font.log.weight;
  m->italic = font.log.italic;
  m->underlined = font.log.underline;
  m->struckOut = font.log.strikeOut;
  // A charset left at the default is reported as ANSI, while Marlett reports symbol whatever was
  // asked.
  m->charSet = font.marlett
                   ? kSymbolCharset
                   : (font.log.charSet == kDefaultCharset ? kAnsiCharset : font.log.charSet);
  // The lowest bit means variable pitch, the reverse of what its name in the system suggests, and
  // 6 marks a scalable outline font. A proportional outline face gives 7, a monospaced one 6, a
  // proportional raster one 1, each with the family bits of the LogFont added.
  m->pitchAndFamily = static_cast<uint8_t>((font.monospaced ? 0 : 1) | (font.raster ? 0 : 6) |
                                           (font.log.pitchAndFamily & 0xF0));
  m->digitizedAspectX = record->device->dpiX;
  m->digitizedAspectY = record->device->dpiY;
  if (font.raster) m->lastChar = 0xFF;
  return true;
}

// Gives the name that was asked for, not the substituted family. For Arial a null buffer returns
// 6, which counts the NUL, while a buffer of 4 receives "Ari" and returns 3, which does not.
int GetTextFace(DcHandle dc, int size, char16_t* face) {
  DcRecord* record = Dc(dc);
  LogFont f;
  if (record == nullptr || !gdi_internal::FontOf(record->state.font, &f)) return 0;
  std::u16string_view name(f.faceName);
  if (face == nullptr) return static_cast<int>(name.size()) + 1;
  if (size <= 0) return 0;
  int n = std::min<int>(size - 1, static_cast<int>(name.size()));
  std::copy_n(name.data(), n, face);
  face[n] = 0;
  return n;
}

bool GetTextExtentPoint32(DcHandle dc, std::u16string_view text, Size* size) {
  DcRecord* record = Dc(dc);
  Realized font;
  if (record == nullptr || size == nullptr || !realize(record, &font)) return false;
  size->cx = logicalX(record->state, font.width(text));
  // The cell height alone; external leading is not included.
  size->cy = logicalY(record->state, font.height());
  return true;
}

bool GetTextExtentPoint32A(DcHandle dc, std::string_view text, Size* size) {
  return GetTextExtentPoint32(dc, Windows1252ToUtf16(text), size);
}

// first and last are Windows-1252 codes, not Unicode, and widths needs last - first + 1 entries.
bool GetCharWidth(DcHandle dc, unsigned first, unsigned last, int* widths) {
  DcRecord* record = Dc(dc);
  Realized font;
  if (record == nullptr || widths == nullptr || first > last || last > 255 ||
      !realize(record, &font)) {
    return false;
  }
  std::string codes;
  for (unsigned c = first; c <= last; ++c) codes.push_back(static_cast<char>(c));
  std::u16string characters = Windows1252ToUtf16(codes);
  // Bounded by both the converted text and the range, so a conversion of another length does not
  // write past the caller's array.
  for (size_t i = 0; i < characters.size() && i <= last - first; ++i) {
    widths[i] = logicalX(record->state, font.advance(characters[i]));
  }
  return true;
}

namespace {

// ABC widths of characters in device pixels: a test device's set bearings,
// else the glyph's own from the font.
bool abcWidths(DcHandle dc, std::u16string_view characters, AbcWidths* widths) {
  DcRecord* record = Dc(dc);
  Realized font;
  // Raster faces have no ABC widths, so the call fails for them.
  if (record == nullptr || widths == nullptr || !realize(record, &font) || font.raster) {
    return false;
  }
  const DcState& s = record->state;
  QFontMetrics metrics(font.qfont);
  for (size_t i = 0; i < characters.size(); ++i) {
    const char16_t c = characters[i];
    const int advance = font.advance(c);
    // The device's bearings stand for tabulated and symbol faces; real fonts replace them with the
    // glyph's own.
    int a = record->device->leftBearing;
    int right = record->device->rightBearing;
    if (!font.fixedMetric && !font.marlett) {
      a = metrics.leftBearing(QChar(c));
      right = metrics.rightBearing(QChar(c));
    }
    // The black part does not go below zero, and c takes the rest, so the three add up to the
    // advance in pixels. An advance of 8 with bearings of 1 and 1 gives 1, 6, 1; an advance of 4
    // with 3 and 3 gives 3, 0, 1.
    const int b = std::max(0, advance - a - right);
    // logicalX drops the sign, and overhanging glyphs have negative bearings, so it is put back
    // here.
    widths[i].a = logicalX(s, a) * (a < 0 ? -1 : 1);
    widths[i].b = static_cast<unsigned>(logicalX(s, b));
    widths[i].c = logicalX(s, advance - a - b) * (advance - a - b < 0 ? -1 : 1);
  }
  return true;
}

}  // namespace

bool GetCharABCWidths(DcHandle dc, unsigned first, unsigned last, AbcWidths* widths) {
  if (first > last || last > 255) return false;
  std::string codes;
  for (unsigned c = first; c <= last; ++c) codes.push_back(static_cast<char>(c));
  const std::u16string characters = Windows1252ToUtf16(codes);
  // Each code needs exactly one character, or the widths would land on the wrong entries.
  if (characters.size() != codes.size()) return false;
  return abcWidths(dc, characters, widths);
}

bool GetCharABCWidthsW(DcHandle dc, unsigned first, unsigned last, AbcWidths* widths) {
  if (first > last || last > 0xFFFF) return false;
  std::u16string characters;
  // The counter is wider than 16 bits, so the loop ends even when last is 0xFFFF.
  for (unsigned c = first; c <= last; ++c) characters.push_back(static_cast<char16_t>(c));
  return abcWidths(dc, characters, widths);
}

// Finds the top left of the text in device pixels, fills the backgrounds, draws the run over them
// and then moves the current position if asked to. dx, when given, holds one logical advance for
// each UTF-16 unit. Fails without a context or a font.
bool ExtTextOut(DcHandle dc, int x, int y, uint32_t options, const Rect* rect,
                std::u16string_view text, const int* dx) {
  DcRecord* record = Dc(dc);
  Realized font;
  if (record == nullptr || !realize(record, &font)) return false;
  DcState& s = record->state;
  // Logged with x and y as passed in, before the current position may replace them.
  Record(record, "TextOut " + std::to_string(x) + " " + std::to_string(y) + " " + recordText(text));
  // Keeps the call's arguments and the colours in force for tests to inspect; drawing then goes on
  // as on other devices.
  if (record->device->kind == DeviceKind::kRecording) {
    RecordedText seen;
    seen.at = Point{x, y};
    seen.text = std::u16string(text);
    seen.font = font.log;
    seen.textColor = s.textColor;
    seen.bkColor = s.bkColor;
    seen.bkMode = s.bkMode;
    seen.options = options;
    seen.hasRect = rect != nullptr;
    if (rect != nullptr) seen.rect = *rect;
    if (dx != nullptr) seen.dx.assign(dx, dx + text.size());
    record->device->texts.push_back(std::move(seen));
  }
  // In this mode the passed x and y are ignored and the text starts at the current position.
  if ((s.textAlign & kTaUpdateCp) != 0) {
    x = s.current.x;
    y = s.current.y;
  }
  QPoint at = ToDevice(s, x, y);
  std::vector<int> advances;
  int width = 0;
  if (dx != nullptr) {
    int64_t logical = 0;
    for (size_t i = 0; i < text.size(); ++i) {
      // Each pixel advance is the difference of two converted positions, so rounding does not pile
      // up. At 4 units to a pixel, four advances of 10 end 10 pixels on; converted one by one,
      // each 2.5 could turn into 2 or 3 and the run into 8 or 12.
      const int before = ToDevice(s, static_cast<int>(x + logical), y).x();
      logical += dx[i];
      advances.push_back(ToDevice(s, static_cast<int>(x + logical), y).x() - before);
    }
    width = ToDevice(s, static_cast<int>(x + logical), y).x() - at.x();
  } else {
    width = font.width(text);
  }
  // The mask takes the horizontal part of the alignment. Centre shares a bit with right, so the
  // whole value is compared.
  switch (s.textAlign & 6) {
    case kTaRight:
      at.rx() -= width;
      break;
    case kTaCenter:
      at.rx() -= width / 2;
      break;
    default:
      break;
  }
  // The baseline value contains the bottom bit, so it is tested first and in full. Afterwards at
  // is the top of the cell, as drawRun expects.
  if ((s.textAlign & kTaBaseline) == kTaBaseline) {
    at.ry() -= font.ascent;
  } else if ((s.textAlign & kTaBottom) != 0) {
    at.ry() -= font.height();
  }
  QRegion clip = Clip(dc, record);
  if (rect != nullptr && (options & kEtoClipped) != 0) clip &= QRegion(ToDevice(s, *rect));
  GdiHandle brush = s.brush;
  const ScopedGdiObject background(CreateSolidBrush(s.bkColor));
  // kPatCopy paints with the context's brush, so one of the background colour stands in for it.
  // The caller's brush must be back before this one is destroyed at the end of the function.
  s.brush = background.get();
  // This fills the whole rectangle whatever the background mode, and comes first so that the text
  // lands on top.
  if (rect != nullptr && (options & kEtoOpaque) != 0) {
    RecordFill(record, "Opaque", *rect, s.bkColor, kPatCopy);
    RasterOp(dc, record, ToDevice(s, *rect), kPatCopy, nullptr);
  }
  if (s.bkMode == kOpaque) {
    bool savedClip = s.clipped;
    QRegion saved = s.clip;
    // RasterOp takes its clip from the context, so the narrowed one is put there for this fill and
    // both fields are restored after it.
    s.clipped = true;
    s.clip = clip;
    RasterOp(dc, record, QRect(at, QSize(width, font.height())), kPatCopy, nullptr);
    s.clipped = savedClip;
    s.clip = saved;
  }
  s.brush = brush;
  drawRun(dc, record, font, at, text, clip, -1, dx != nullptr ? &advances : nullptr);
  // Moves by the text's full width in logical units; y stays, and the next call in this mode
  // continues from here.
  if ((s.textAlign & kTaUpdateCp) != 0) s.current.x = x + logicalX(s, width);
  return true;
}

bool ExtTextOutA(DcHandle dc, int x, int y, uint32_t options, const Rect* rect,
                 std::string_view text, const int* dx) {
  const std::u16string wide = Windows1252ToUtf16(text);
  // Windows-1252 is one unit per byte, so the advances still line up.
  if (dx != nullptr && wide.size() != text.size()) return false;
  return ExtTextOut(dc, x, y, options, rect, wide, dx);
}

uint32_t GetCharacterPlacementW(DcHandle dc, std::u16string_view text, int maxExtent, int* dx,
                                uint32_t flags) {
  (void)maxExtent, (void)flags;
  DcRecord* record = Dc(dc);
  Realized font;
  if (record == nullptr || !realize(record, &font)) return 0;
  const DcState& s = record->state;
  // Each advance is the rounded logical position after the character less
  // the one before it, so the advances sum to the whole extent.
  int64_t devicePosition = 0;
  int before = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    // Positions add up in device pixels and are converted afterwards. With 100 logical units to 96
    // pixels, eight characters of 3 pixels get 3 units each except the last, which gets 4: 25 in
    // all, where converting each alone would give 24.
    devicePosition += font.advance(text[i]);
    const int after = logicalX(s, static_cast<int>(devicePosition));
    if (dx != nullptr) dx[i] = after - before;
    before = after;
  }
  const int height = logicalY(s, font.height());
  // Width in the low 16 bits, height in the high 16; a width above 65535 keeps its low 16 bits.
  return (static_cast<uint32_t>(before) & 0xFFFF) | (static_cast<uint32_t>(height) << 16);
}

uint32_t GetCharacterPlacement(DcHandle dc, std::string_view text, int maxExtent, int* dx,
                               uint32_t flags) {
  const std::u16string wide = Windows1252ToUtf16(text);
  // dx has room for one entry per byte, so a conversion of another length is refused.
  if (wide.size() != text.size()) return 0;
  return GetCharacterPlacementW(dc, wide, maxExtent, dx, flags);
}

bool TextOut(DcHandle dc, int x, int y, std::u16string_view text) {
  return ExtTextOut(dc, x, y, 0, nullptr, text);
}

bool TextOutA(DcHandle dc, int x, int y, std::string_view text) {
  return TextOut(dc, x, y, Windows1252ToUtf16(text));
}

namespace {

struct TextLine {
  std::u16string text;
  int underline = -1;  // the index of the marked character
  // Device pixels, measured after any shortening with an ellipsis.
  int width = 0;
};

// Removes the '&' marks; the first marked character's index is returned.
std::u16string stripPrefixes(std::u16string_view text, int* marked) {
  std::u16string out;
  *marked = -1;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == u'&') {
      if (i + 1 >= text.size()) break;  // a last lone '&' marks nothing
      ++i;
      // A doubled '&' stands for the character itself. "Save && &Exit" becomes "Save & Exit" with
      // index 7, which counts in the stripped text.
      if (text[i] != u'&' && *marked < 0) *marked = static_cast<int>(out.size());
    }
    out.push_back(text[i]);
  }
  return out;
}

std::u16string expandTabs(const std::u16string& text, const Realized& font, int tabWidth) {
  std::u16string out;
  int x = 0;
  for (char16_t c : text) {
    if (c == u'\t') {
      // The next stop lies strictly beyond x, so a tab on a stop moves a whole stop on. With stops
      // every 40 pixels and blanks of 6, a tab at 10 becomes five blanks. tabWidth must not be
      // zero.
      int next = (x / tabWidth + 1) * tabWidth;
      while (x < next) {
        out.push_back(u' ');
        // At least one pixel per blank, or the loop might not end.
        x += std::max(1, font.advance(u' '));
      }
      continue;
    }
    out.push_back(c);
    x += font.advance(c);
  }
  return out;
}

// Breaks a paragraph into lines of at most limit pixels at blanks; a word
// wider than the limit stands alone (broken at characters for edit
// controls).
void wrap(const std::u16string& paragraph, const Realized& font, int limit, bool breakWords,
          std::vector<std::u16string>* lines) {
  size_t start = 0;
  // Each round takes as many whole words as fit. At 10 pixels a character and a limit of 70, "one
  // two three" gives "one two" and "three".
  while (start < paragraph.size()) {
    size_t end = start;  // the end of the last word that fits
    size_t position = start;
    while (position < paragraph.size()) {
      size_t wordEnd = position;
      while (wordEnd < paragraph.size() && paragraph[wordEnd] == u' ') ++wordEnd;
      while (wordEnd < paragraph.size() && paragraph[wordEnd] != u' ') ++wordEnd;
      // Measured from the start of the line, with the blanks before the word included, rather than
      // adding up word widths.
      if (font.width(std::u16string_view(paragraph).substr(start, wordEnd - start)) > limit) break;
      end = wordEnd;
      position = wordEnd;
    }
    if (end == start) {
      // Not even the first word fits.
      size_t wordEnd = start;
      while (wordEnd < paragraph.size() && paragraph[wordEnd] == u' ') ++wordEnd;
      while (wordEnd < paragraph.size() && paragraph[wordEnd] != u' ') ++wordEnd;
      end = wordEnd;
      if (breakWords) {
        // At least one character is taken even if it is too wide, so every round moves on. At 10
        // pixels a character and a limit of 35, "abcdef" breaks into "abc" and "def".
        end = start + 1;
        while (end < wordEnd &&
               font.width(std::u16string_view(paragraph).substr(start, end + 1 - start)) <= limit) {
          ++end;
        }
      }
    }
    lines->push_back(paragraph.substr(start, end - start));
    // Blanks at the break belong to neither line.
    start = end;
    while (start < paragraph.size() && paragraph[start] == u' ') ++start;
  }
  // The loop above adds nothing for an empty paragraph, yet an empty line must still take its
  // height.
  if (paragraph.empty()) lines->push_back(std::u16string());
}

std::u16string ellipsized(const std::u16string& text, const Realized& font, int limit, bool path) {
  if (font.width(text) <= limit) return text;
  const std::u16string dots = u"...";
  if (path) {
    size_t slash = text.find_last_of(u"\\/");
    // A separator in first place leaves nothing before it to shorten, so such a text is cut at its
    // end instead.
    if (slash != std::u16string::npos && slash > 0) {
      std::u16string tail = text.substr(slash);
      // Shortens the part before the last separator and keeps the file name whole. At 10 pixels a
      // character and a limit of 140, "/work/cards.txt" becomes "/.../cards.txt". If nothing fits,
      // the dots and the name come back although they are too wide.
      for (size_t keep = slash; keep-- > 0;) {
        std::u16string candidate = text.substr(0, keep) + dots + tail;
        if (font.width(candidate) <= limit) return candidate;
      }
      return dots + tail;
    }
  }
  // Drops characters from the end until the rest fits with the dots: "cards.txt" within 70 pixels
  // at 10 each becomes "card...". The dots alone are the last resort, whatever their width.
  for (size_t keep = text.size(); keep-- > 0;) {
    std::u16string candidate = text.substr(0, keep) + dots;
    if (font.width(candidate) <= limit) return candidate;
  }
  return dots;
}

}  // namespace

// Removes the marks, expands tabs, splits into paragraphs, wraps and shortens them into lines, and
// then either measures or draws those lines. Returns the height in logical units, or 0 for empty
// text or when the context, the rectangle or the font is missing.
int DrawText(DcHandle dc, std::u16string_view text, Rect* rect, uint32_t format) {
  DcRecord* record = Dc(dc);
  Realized font;
  if (record == nullptr || rect == nullptr || !realize(record, &font)) return 0;
  size_t nul = text.find(u'\0');
  if (nul != std::u16string_view::npos) text = text.substr(0, nul);
  DcState& s = record->state;
  if (text.empty()) {
    // Measuring an empty text shrinks the rectangle to its top left corner.
    if (format & kDtCalcRect) *rect = Rect{rect->left, rect->top, rect->left, rect->top};
    return 0;
  }
  // Wrapping and shortening compare against this width in device pixels, also when just measuring,
  // so the incoming right edge is the limit.
  QRect area = ToDevice(s, *rect);
  int marked = -1;
  std::u16string plain =
      (format & kDtNoPrefix) ? std::u16string(text) : stripPrefixes(text, &marked);
  // The '&' characters are removed all the same; just the underline is left out.
  if (format & kDtHidePrefix) marked = -1;
  if (format & kDtExpandTabs) plain = expandTabs(plain, font, 8 * std::max(1, font.advance(u'x')));
  // Paragraphs, then lines.
  std::vector<std::u16string> paragraphs;
  if (format & kDtSingleLine) {
    // Line breaks are not looked for in this mode and stay in the text.
    paragraphs.push_back(plain);
  } else {
    size_t start = 0;
    // Runs one past the end so that the last paragraph is closed too. "\r\n" counts as one break,
    // and a break at the very end leaves a final empty paragraph.
    for (size_t i = 0; i <= plain.size(); ++i) {
      if (i == plain.size() || plain[i] == u'\n' || plain[i] == u'\r') {
        paragraphs.push_back(plain.substr(start, i - start));
        if (i + 1 < plain.size() && plain[i] == u'\r' && plain[i + 1] == u'\n') ++i;
        start = i + 1;
      }
    }
  }
  std::vector<TextLine> lines;
  int consumed = 0;  // characters before each paragraph, for the marked one
  for (const std::u16string& paragraph : paragraphs) {
    std::vector<std::u16string> pieces;
    if ((format & kDtWordBreak) && !(format & kDtSingleLine)) {
      wrap(paragraph, font, area.width(), (format & kDtEditControl) != 0, &pieces);
    } else {
      pieces.push_back(paragraph);
    }
    int offset = consumed;
    for (std::u16string& piece : pieces) {
      TextLine line;
      if (marked >= offset && marked < offset + static_cast<int>(piece.size())) {
        line.underline = marked - offset;
      }
      offset += static_cast<int>(piece.size());
      if (format & (kDtEndEllipsis | kDtWordEllipsis | kDtPathEllipsis)) {
        piece = ellipsized(piece, font, area.width(), (format & kDtPathEllipsis) != 0);
      }
      line.text = std::move(piece);
      line.width = font.width(line.text);
      lines.push_back(std::move(line));
    }
    consumed += static_cast<int>(paragraph.size()) + 1;
  }
  // The gap between lines is added on request; by default cells touch.
  const int lineHeight = font.height() + ((format & kDtExternalLeading) ? font.externalLeading : 0);
  const int total = lineHeight * static_cast<int>(lines.size());
  int widest = 0;
  for (const TextLine& line : lines) widest = std::max(widest, line.width);
  if (format & kDtCalcRect) {
    Record(record, "DrawText calc " + recordText(text));
    // Only the right and bottom edges change; left and top stay where the caller put them.
    rect->right = rect->left + logicalX(s, widest);
    rect->bottom = rect->top + logicalY(s, total);
    if (format & kDtSingleLine) rect->bottom = rect->top + logicalY(s, lineHeight);
    return logicalY(s, total);
  }
  Record(record, "DrawText " + std::to_string(rect->left) + " " + std::to_string(rect->top) + " " +
                     recordText(text));
  int y = area.top();
  // Vertical alignment applies to single-line text alone. QRect's bottom is its last row, hence
  // the 1 added: in an area 20 high from 0, a line of 12 starts at 4 centred and at 8 at the
  // bottom.
  if (format & kDtSingleLine) {
    if (format & kDtVCenter)
      y = area.top() + (area.height() - lineHeight) / 2;
    else if (format & kDtBottom)
      y = area.bottom() + 1 - lineHeight;
  }
  QRegion clip = Clip(dc, record);
  // With kDtNoClip the text may run outside the rectangle, though still within the context's own
  // clip.
  if (!(format & kDtNoClip)) clip &= QRegion(area);
  GdiHandle brush = s.brush;
  // Must outlive the loop; it is selected just around each fill, so the caller's brush is back
  // before it is destroyed.
  const ScopedGdiObject background(CreateSolidBrush(s.bkColor));
  for (const TextLine& line : lines) {
    // Each line is aligned by its own width: 60 pixels centred in 100 start 20 in.
    int x = area.left();
    if (format & kDtCenter)
      x = area.left() + (area.width() - line.width) / 2;
    else if (format & kDtRight)
      x = area.left() + area.width() - line.width;
    if (s.bkMode == kOpaque && !line.text.empty()) {
      bool savedClipped = s.clipped;
      QRegion saved = s.clip;
      // As in ExtTextOut, RasterOp reads the clip from the context, so the narrowed one goes there
      // for the fill.
      s.clipped = true;
      s.clip = clip;
      s.brush = background.get();
      RasterOp(dc, record, QRect(x, y, line.width, font.height()), kPatCopy, nullptr);
      s.brush = brush;
      s.clipped = savedClipped;
      s.clip = saved;
    }
    drawRun(dc, record, font, QPoint(x, y), line.text, clip, line.underline);
    y += lineHeight;
  }
  // Counts from the top of the area, so the offset of centred or bottom text is included: 4 + 12
  // gives 16 in the centred case above.
  return logicalY(s, y - area.top());
}

int DrawTextA(DcHandle dc, std::string_view text, Rect* rect, uint32_t format) {
  return DrawText(dc, Windows1252ToUtf16(text), rect, format);
}

// Lists the system's names first and then the installed families, so a family with one of those
// names appears twice. An unknown context gives an empty list.
std::vector<FontFace> EnumerateFonts(DcHandle dc) {
  DcRecord* record = Dc(dc);
  std::vector<FontFace> faces;
  if (record == nullptr) return faces;
  for (const char* name : {"MS Shell Dlg", "MS Shell Dlg 2", "MS Sans Serif", "Arial",
                           "Times New Roman", "Courier New"}) {
    faces.push_back(FontFace{Utf8ToUtf16(name), kAnsiCharset, kTrueTypeFontType, true});
  }
  // The symbol charset keeps this face out of ChooseFont's list under kCfAnsiOnly.
  faces.push_back(FontFace{u"Marlett", kSymbolCharset, kTrueTypeFontType, true});
  if (record->device->kind == DeviceKind::kFixedMetric ||
      record->device->kind == DeviceKind::kRecording) {
    faces.push_back(FontFace{u"Small Fonts", kAnsiCharset, kRasterFontType, false});
    // Test devices stop here, so their list does not depend on the fonts installed on the machine.
    return faces;
  }
  for (const QString& family : QFontDatabase::families()) {
    bool scalable = QFontDatabase::isScalable(family);
    faces.push_back(FontFace{family.toStdU16String(), kAnsiCharset,
                             scalable ? kTrueTypeFontType : kRasterFontType, scalable});
  }
  return faces;
}

}  // namespace norvane
