/*
 * Draws for a surface by turning its coordinates into output DC coordinates and passing them to
 * GDI. The offsets are subtracted first, then work that falls outside the clip box is dropped in
 * many operations and reported as 1, as if drawn. Fonts are chosen on the reference DC; when the
 * output DC differs, it gets a lookalike built from the reference font's metrics. setStyle
 * compares with what the surface remembers and touches the DC only on a change, so that memory
 * must match the DC. Text in 8-bit and wide form shares templates that reach GDI through small
 * overloads.
 */
#include "Client/Program/Source/formats/DrawingSurface.h"

#include <algorithm>
#include <string>

#include "Client/Program/Source/services/diagnostics/TraceLog.h"
#include "Client/Program/Source/services/drawing/DrawingHelpers.h"
#include "Client/Program/Source/services/drawing/ScreenUnits.h"
#include "Client/Program/Source/services/drawing/SharedFontCache.h"
#include "Client/Program/Source/services/settings/PrivateIniFile.h"
#include "Platform/core/IniFile.h"
#include "Platform/core/Utf16Text.h"
#include "Platform/ui/SystemMetrics.h"

namespace norvane {
namespace {

// Printed text is logged when the first bit is set in the log mask; the second bit silences it
// even then.
constexpr uint32_t kPrintTraceMask = 0x20000;
constexpr uint32_t kPrintTraceOffMask = 0x40000;
constexpr int kTracedCharacters = 80;

// Negative means the ini has not been read yet; the value then stays until
// ForgetUseSurfaceOffsets.
int g_useSurfaceOffsets = -1;
// The one font made to match the reference DC's font on another output DC.
GdiHandle g_matchedFont = 0;

// Takes surface coordinates to output coordinates. With negated offsets it goes the other way, as
// getClipBox uses it.
Rect shifted(const Rect& rect, int dx, int dy) {
  return Rect{rect.left - dx, rect.top - dy, rect.right - dx, rect.bottom - dy};
}

// Rectangles that only share an edge do not intersect. On false, out still holds the computed
// edges, which may be inverted, so callers must not draw with it.
bool intersect(const Rect& a, const Rect& b, Rect* out) {
  *out = Rect{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
              std::min(a.bottom, b.bottom)};
  return out->left < out->right && out->top < out->bottom;
}

// Whether text at (x, y) in output coordinates is wholly outside the clip
// box; only text that starts left of or above or below the box is
// measured, by measure (which gives the text's extent).
template <typename Measure>
bool outsideClip(DcHandle dc, int x, int y, Measure measure) {
  // The cheap tests come first, and measuring is left for a start point they cannot settle. The
  // last test allows one text height below the box, since text on a baseline rises above y: with a
  // height of 19 and a bottom of 80, y = 80 is still drawn and y = 99 is not. If measuring fails
  // the text counts as visible.
  Rect clip;
  GetClipBox(dc, &clip);
  if (x >= clip.right) return true;
  if (x >= clip.left && y >= clip.top && y < clip.bottom) return false;
  Size size;
  if (!measure(&size)) return false;
  return x + size.cx <= clip.left || y + size.cy <= clip.top || y - size.cy >= clip.bottom;
}

// Limited to surfaces that draw directly on their reference DC, so a printer layout shown on
// another output DC is not logged. The mask is loaded once, so both bits come from the same value.
bool tracing(const DrawingSurface& surface, int length) {
  const uint32_t mask = LogMask0.load();
  return surface.notDisplay && surface.outputDc == surface.referenceDc && length > 0 &&
         (mask & kPrintTraceMask) != 0 && (mask & kPrintTraceOffMask) == 0;
}

// The precision in the format bounds the read as well, so the text needs no NUL.
void traceText(const char* name, int x, int y, const char* text, int length) {
  TraceLog(kPrintTraceMask, 0, "%s(%d,%d,\"%.*s\")", name, x, y,
           std::min(length, kTracedCharacters), text);
}

// The cut counts UTF-16 units before conversion, so 80 accented letters can take more than 80
// bytes in the log.
void traceTextW(const char* name, int x, int y, const char16_t* text, int length) {
  // UTF-8 in the log, so that letters beyond ASCII survive the C locale.
  const std::string shown = Utf16ToUtf8(
      std::u16string_view(text, static_cast<size_t>(std::min(length, kTracedCharacters))));
  TraceLog(kPrintTraceMask, 0, "%s(%d,%d,\"%s\")", name, x, y, shown.c_str());
}

// The run between leading and trailing blanks when the font underlines
// (the underline then covers the words only); x and widths advance over
// the leading blanks.
template <typename Char>
void trimForUnderline(DcHandle dc, const Char*& text, int& count, const int*& widths, int& x) {
  // Text and widths step together so that each remaining character keeps its own advance: "  ab"
  // at x = 10 with widths 5, 6, 8, 8 becomes "ab" at 21 with 8, 8. Without widths the blank is
  // measured on the DC, once for the run when that succeeds. Trailing blanks only lower count, as
  // nothing after them needs to move.
  Size blank{};
  bool measured = false;
  while (count > 0 && *text == Char(' ')) {
    if (widths != nullptr) {
      x += *widths++;
    } else {
      if (!measured) measured = GetTextExtentPoint32(dc, u" ", &blank);
      x += blank.cx;
    }
    ++text;
    --count;
  }
  while (count > 0 && text[count - 1] == Char(' ')) --count;
}

}  // namespace

int UseSurfaceOffsets() {
  if (g_useSurfaceOffsets < 0) {
    g_useSurfaceOffsets = ReadIniInt("Debug", "New Offsets", 1, GetPrivateIniPath());
  }
  return g_useSurfaceOffsets;
}

void ForgetUseSurfaceOffsets() { g_useSurfaceOffsets = -1; }

// Selects the font into reference, reads its real metrics there and asks the cache for a font of
// that size for output. Only reference's previous font is returned; the one output held is not
// reported.
GdiHandle SelectMatchedFont(DcHandle reference, DcHandle output, GdiHandle font) {
  const GdiHandle previous = SelectObject(reference, font);
  if (reference == output || output == 0) return previous;
  LogFont matched;
  GetObjectSafe(font, sizeof matched, &matched);
  TextMetrics metrics;
  if (GetTextMetrics(reference, &metrics)) {
    // A negative height asks GDI for a character height, without internal leading: a cell of 19
    // with a leading of 3 gives -16. If the metrics cannot be read, the font's own height and
    // width stay.
    matched.height = metrics.internalLeading - metrics.height;
    matched.width = metrics.aveCharWidth;
  }
  matched.quality = 1;  // draft
  const GdiHandle made = CreateFontIndirectCached(matched, nullptr);
  // Selected before the earlier match is given back, so that this output no longer holds that font
  // when it is released.
  if (made != 0) SelectObject(output, made);
  if (g_matchedFont != 0 && g_matchedFont != made) DeleteFontCached(g_matchedFont);
  g_matchedFont = made;
  return previous;
}

// The slot record is cleared as a whole here because resetStyle clears just two of its fields. A
// zero DC is not asked for its technology and counts as a display.
void DrawingSurface::init(DcHandle dc) {
  outputDc = referenceDc = dc;
  notDisplay = dc != 0 && GetDeviceCaps(dc, kTechnology) != kDtRasDisplay;
  offsetX = offsetY = 0;
  savedDepth = 0;
  currentSlotRecord = FontSlot{};
  resetStyle();
}

// The state -1 equals neither 0 nor 1, so the next setStyle sets a text colour whatever it is
// given, and the slot marker makes it look up a font again. Offsets and saved levels stay.
void DrawingSurface::resetStyle() {
  currentSlot = kNoSlot;
  currentStyle = kNoStyle;
  currentColour = kNoColour;
  selectedState = -1;
  currentSlotRecord.overhang = 0;
  currentSlotRecord.underlined = false;
}

// Neither the remembered style nor notDisplay changes here. Call resetStyle before the next
// setStyle if the new DC still needs its font and colour.
void DrawingSurface::setOutputDC(DcHandle dc) { outputDc = dc != 0 ? dc : referenceDc; }

// Positive steps move drawing left and up: after dx = 100, something at x = 250 lands at 150.
// oldOrigin receives the values from before the move.
int DrawingSurface::offsetOrigin(int dx, int dy, Point* oldOrigin) {
  if (UseSurfaceOffsets() == 0) return OffsetWindowOrgEx(outputDc, dx, dy, oldOrigin) ? 1 : 0;
  if (oldOrigin != nullptr) *oldOrigin = Point{offsetX, offsetY};
  offsetX += dx;
  offsetY += dy;
  return 1;
}

int DrawingSurface::save() {
  const int result = SaveDC(outputDc);
  // Deeper levels still save the DC, but their offsets are not kept.
  if (savedDepth < kSurfaceOffsetLevels) savedOffsets[savedDepth++] = Point{offsetX, offsetY};
  return result;
}

// Brings back the DC state and, while any are recorded, the latest offsets. The remembered style
// is not saved, so a style set between save and restore calls for resetStyle afterwards.
int DrawingSurface::restore() {
  const bool restored = RestoreDC(outputDc, -1);
  if (savedDepth > 0) {
    const Point offsets = savedOffsets[--savedDepth];
    offsetX = offsets.x;
    offsetY = offsets.y;
  }
  return restored ? 1 : 0;
}

// Sets the colour first, then the font, because the early return for an unchanged slot must not
// skip a change of colour. A null set changes nothing.
void DrawingSurface::setStyle(uint8_t attribute, FontSet* set) {
  if (set == nullptr) return;
  currentStyle = attribute & 0xE3;
  // A link takes the set's link colour whatever its style bits say.
  const ColorRef colour = (attribute & kStyleLink) != 0
                              ? set->linkColour
                              : set->description.textColours[attribute & kStyleBitsMask];
  const int selected = (attribute & kStyleSelected) != 0 ? 1 : 0;
  // Entering the selection leaves currentColour alone, and leaving it sets the colour without
  // comparing, since the DC then holds the highlight colour. While selected, a change of style
  // colour sends nothing to the DC.
  if (selected != selectedState) {
    selectedState = selected;
    if (selected != 0) {
      SetTextColor(outputDc, GetSysColor(kColorHighlightText));
    } else {
      currentColour = colour;
      SetTextColor(outputDc, colour);
      SetBkMode(outputDc, kTransparent);
    }
  } else if (selected == 0 && currentColour != static_cast<int64_t>(colour)) {
    currentColour = colour;
    SetTextColor(outputDc, colour);
  }
  const int combination = attribute & (kStyleCombinations - 1);
  const int slot = set->styleMap[combination];
  if (slot == currentSlot) return;
  currentSlot = slot;
  int used = combination;
  GdiHandle font = FontSet::getFont(set, referenceDc, static_cast<uint8_t>(used), nullptr);
  // Falls back in two steps when the font cannot be made: first the style bits without the other
  // attributes, then combination 0. If that fails too, the font already selected stays.
  if (font == 0) {
    used = combination & kStyleBitsMask;
    font = FontSet::getFont(set, referenceDc, static_cast<uint8_t>(used), nullptr);
  }
  if (font == 0) {
    used = 0;
    font = FontSet::getFont(set, referenceDc, 0, nullptr);
  }
  if (font == 0) return;
  selectFont(font);
  // Taken from the combination that gave the font, not the one asked for, so that trimming of
  // blanks follows the underline of the font in use.
  currentSlotRecord = set->fontSlots[set->styleMap[used]];
}

// Bypasses the remembered slot: setStyle with the same slot would not put its own font back until
// resetStyle.
GdiHandle DrawingSurface::selectFont(GdiHandle font) {
  return SelectMatchedFont(referenceDc, outputDc, font);
}

int DrawingSurface::fillRect(const Rect& rect, GdiHandle brush) {
  return FillRectClipped(outputDc, shifted(rect, offsetX, offsetY), brush);
}

// The clip box is in output coordinates, so the offsets come off before the two are intersected.
int DrawingSurface::invertRect(const Rect& rect) {
  Rect clip;
  Rect cut;
  GetClipBox(outputDc, &clip);
  if (!intersect(shifted(rect, offsetX, offsetY), clip, &cut)) return 1;
  return InvertRect(outputDc, cut) ? 1 : 0;
}

int DrawingSurface::isRectVisible(const Rect& rect) {
  return IsRectVisibleInDC(outputDc, shifted(rect, offsetX, offsetY));
}

int DrawingSurface::getClipBox(Rect* out) {
  const int result = GetClipBox(outputDc, out);
  *out = shifted(*out, -offsetX, -offsetY);
  return result;
}

// isRectVisible subtracts the offsets itself, so it gets the rectangle unshifted.
int DrawingSurface::drawFocusRect(const Rect& rect) {
  if (isRectVisible(rect) == 0) return 1;
  return DrawFocusRect(outputDc, shifted(rect, offsetX, offsetY)) ? 1 : 0;
}

int DrawingSurface::patBlt(int x, int y, int width, int height, uint32_t rop) {
  if (isRectVisible(Rect{x, y, x + width, y + height}) == 0) return 1;
  return PatBlt(outputDc, x - offsetX, y - offsetY, width, height, rop) ? 1 : 0;
}

// Only the source point is in surface coordinates; the destination is in those of dest. copyFrom
// is the reverse.
int DrawingSurface::copyTo(DcHandle dest, int destX, int destY, int width, int height, int x, int y,
                           uint32_t rop) {
  return BitBlt(dest, destX, destY, width, height, outputDc, x - offsetX, y - offsetY, rop) ? 1 : 0;
}

int DrawingSurface::copyFrom(int x, int y, int width, int height, DcHandle source, int sourceX,
                             int sourceY, uint32_t rop) {
  if (isRectVisible(Rect{x, y, x + width, y + height}) == 0) return 1;
  return BitBlt(outputDc, x - offsetX, y - offsetY, width, height, source, sourceX, sourceY, rop)
             ? 1
             : 0;
}

int DrawingSurface::intersectClip(int left, int top, int right, int bottom) {
  return IntersectClipRectClipped(outputDc, left - offsetX, top - offsetY, right - offsetX,
                                  bottom - offsetY);
}

int DrawingSurface::excludeClip(int left, int top, int right, int bottom) {
  return ExcludeClipRectClipped(outputDc, left - offsetX, top - offsetY, right - offsetX,
                                bottom - offsetY);
}

int DrawingSurface::opaqueRect(const Rect& rect) {
  Rect clip;
  Rect cut;
  GetClipBox(outputDc, &clip);
  if (!intersect(shifted(rect, offsetX, offsetY), clip, &cut)) return 1;
  // An empty text with the opaque flag paints just the rectangle, in the DC's background colour
  // and without a brush.
  return ExtTextOut(outputDc, cut.left, cut.top, kEtoOpaque | kEtoClipped, &cut, u"") ? 1 : 0;
}

namespace {

// The 8-bit and wide forms of what the text operations call.
bool extentOf(DcHandle dc, std::string_view text, Size* size) {
  return GetTextExtentPoint32A(dc, text, size);
}
bool extentOf(DcHandle dc, std::u16string_view text, Size* size) {
  return GetTextExtentPoint32(dc, text, size);
}
bool output(DcHandle dc, int x, int y, std::string_view text, const int* widths) {
  return ExtTextOutA(dc, x, y, 0, nullptr, text, widths);
}
bool output(DcHandle dc, int x, int y, std::u16string_view text, const int* widths) {
  return ExtTextOut(dc, x, y, 0, nullptr, text, widths);
}
void trace(const char* name, int x, int y, const char* text, int length) {
  traceText(name, x, y, text, length);
}
// The W marks the wide form, so the log shows TextOutW or writeTextOutW.
void trace(const char* name, int x, int y, const char16_t* text, int length) {
  std::string wide(name);
  traceTextW((wide + "W").c_str(), x, y, text, length);
}

// The rejection of writeTextOut: the start point alone decides left and
// right; above or below the box the height of "x" decides.
bool runOutsideClip(const DrawingSurface& surface, int x, int y, int right) {
  // x and y arrive already shifted, but right is still in surface coordinates and is shifted here.
  // With right = 200, an offset of 100 and a box starting at 100, the run ends at the box's edge
  // and is rejected without being measured.
  Rect clip;
  GetClipBox(surface.outputDc, &clip);
  if (x >= clip.right || clip.left >= right - surface.offsetX) return true;
  if (y >= clip.top && y < clip.bottom) return false;
  Size size;
  if (!GetTextExtentPoint32(surface.outputDc, u"x", &size)) return false;
  return y + size.cy <= clip.top || y - size.cy >= clip.bottom;
}

template <typename Char>
int surfaceTextOut(const DrawingSurface& surface, int x, int y, const Char* text, int length) {
  x -= surface.offsetX;
  y -= surface.offsetY;
  // A negative length becomes 0; cast directly to size_t it would turn into a huge count.
  const std::basic_string_view<Char> run(text, static_cast<size_t>(std::max(length, 0)));
  const DcHandle dc = surface.outputDc;
  if (outsideClip(dc, x, y, [&](Size* size) { return extentOf(dc, run, size); })) return 1;
  if (tracing(surface, length)) trace("TextOut", x, y, text, length);
  return output(dc, x, y, run, nullptr) ? 1 : 0;
}

template <typename Char>
int surfaceWriteTextOut(const DrawingSurface& surface, int x, int y, int right, const Char* text,
                        int count, const int* widths) {
  x -= surface.offsetX;
  y -= surface.offsetY;
  if (text == nullptr || count <= 0 || runOutsideClip(surface, x, y, right)) return 1;
  // Trimming comes after the rejection, so unseen runs are not measured. A run of blanks alone
  // ends with count 0 and draws nothing.
  if (surface.currentSlotRecord.underlined) {
    trimForUnderline(surface.outputDc, text, count, widths, x);
  }
  if (count == 0) return 1;
  if (tracing(surface, count)) trace("writeTextOut", x, y, text, count);
  return output(surface.outputDc, x, y,
                std::basic_string_view<Char>(text, static_cast<size_t>(count)), widths)
             ? 1
             : 0;
}

}  // namespace

int DrawingSurface::textOut(int x, int y, const char* text, int length) {
  return surfaceTextOut(*this, x, y, text, length);
}

int DrawingSurface::textOutW(int x, int y, const char16_t* text, int length) {
  return surfaceTextOut(*this, x, y, text, length);
}

int DrawingSurface::writeTextOut(int x, int y, int right, const char* text, int count,
                                 const int* widths) {
  return surfaceWriteTextOut(*this, x, y, right, text, count, widths);
}

int DrawingSurface::writeTextOutW(int x, int y, int right, const char16_t* text, int count,
                                  const int* widths) {
  return surfaceWriteTextOut(*this, x, y, right, text, count, widths);
}

}  // namespace norvane
