/*
 * Paints a fixed 480 x 300 picture on the caller's device context: the background first, then six
 * sections at fixed pixel places, each under its own heading. The sections share the context, so
 * each puts back the fonts, pens and brushes it selects before deleting them, while text colour,
 * background colour and background mode carry over to the next one. Headings use the bold font the
 * entry point selects, so a section that left another font selected would change those after it.
 */
#include "tools/ui-gallery/DrawingSample.h"

#include <string>

#include "Platform/ui/Bitmaps.h"
#include "Platform/ui/Fonts.h"
#include "Platform/ui/SystemMetrics.h"

namespace norvane {
namespace {

// Writes in whatever font is selected and leaves the context changed: transparent background mode
// and the button text colour. Callers therefore set colours for a brush or a blit after calling
// this, not before.
void label(DcHandle dc, int x, int y, std::u16string_view text) {
  SetBkMode(dc, kTransparent);
  SetTextColor(dc, GetSysColor(kColorBtnText));
  TextOut(dc, x, y, text);
}

GdiHandle patternBrush(const uint8_t rows[8]) {
  uint8_t bits[16] = {};
  // Rows of a monochrome bitmap are padded to 16 bits, so the 8 pixels of row y sit in byte 2 * y
  // and the odd bytes stay zero.
  for (int y = 0; y < 8; ++y) bits[2 * y] = rows[y];
  GdiHandle bitmap = CreateBitmap(8, 8, 1, 1, bits, sizeof bits);
  GdiHandle brush = CreatePatternBrush(bitmap);
  // The brush keeps the pattern itself, so the bitmap can go before the brush is used. The caller
  // deletes the brush.
  DeleteObject(bitmap);
  return brush;
}

void brushes(DcHandle dc) {
  label(dc, 10, 6, u"Pattern and hatch brushes");
  const uint8_t bars[8] = {0x3C, 0x3C, 0x3C, 0x3C, 0x3C, 0x3C, 0x3C, 0x3C};
  const uint8_t diagonal[8] = {0x0F, 0x1E, 0x3C, 0x78, 0xF0, 0xE1, 0xC3, 0x87};
  // A monochrome pattern takes its colours from the context: 0 bits come out in the text colour,
  // navy, and 1 bits in the background colour, white. 0x3C is 00111100, so the bars are white,
  // four pixels wide, with navy between.
  SetTextColor(dc, Rgb(0, 0, 128));
  SetBkColor(dc, Rgb(255, 255, 255));
  int x = 10;
  for (const uint8_t* rows : {bars, diagonal}) {
    GdiHandle brush = patternBrush(rows);
    FillRect(dc, Rect{x, 24, x + 32, 56}, brush);
    DeleteObject(brush);
    x += 38;
  }
  // The label left the mode transparent, which would let the button face show between the hatch
  // lines. Opaque mode fills the gaps with the light yellow set next.
  SetBkMode(dc, kOpaque);
  SetBkColor(dc, Rgb(255, 255, 200));
  for (int hatch = kHsHorizontal; hatch <= kHsDiagCross; ++hatch) {
    GdiHandle brush = CreateHatchBrush(hatch, Rgb(160, 0, 0));
    FillRect(dc, Rect{x, 24, x + 24, 56}, brush);
    FrameRect(dc, Rect{x, 24, x + 24, 56}, GetStockObject(kBlackBrush));
    DeleteObject(brush);
    x += 28;
  }
}

void rasterOperations(DcHandle dc) {
  label(dc, 260, 6, u"Raster operations");
  // A monochrome mask: a white ring around a black disc.
  DcHandle mask = CreateCompatibleDC(dc);
  GdiHandle maskBitmap = CreateBitmap(32, 32, 1, 1, nullptr, 0);
  GdiHandle oldMask = SelectObject(mask, maskBitmap);
  // The bitmap was created without bits, so its contents are undefined until this fills it with
  // white.
  PatBlt(mask, 0, 0, 32, 32, kWhiteness);
  SelectObject(mask, GetStockObject(kBlackBrush));
  // Without an outline the disc is exactly the area the black brush fills.
  SelectObject(mask, GetStockObject(kNullPen));
  Ellipse(mask, 4, 4, 28, 28);
  int x = 260;
  struct Sample {
    uint32_t rop;
    const char16_t* name;
  };
  GdiHandle brush = CreateSolidBrush(Rgb(0, 128, 255));
  for (Sample s : {Sample{kSrcCopy, u"copy"}, Sample{kSrcAnd, u"and"}, Sample{kSrcPaint, u"paint"},
                   Sample{kRopMaskedPattern, u"mask"}, Sample{kPatInvert, u"xor"}}) {
    GdiHandle stripes = CreateHatchBrush(kHsBDiagonal, Rgb(200, 0, 0));
    SetBkColor(dc, Rgb(255, 230, 160));
    FillRect(dc, Rect{x, 24, x + 32, 56}, stripes);
    DeleteObject(stripes);
    // Set again on each turn because the label below changes the text colour. The blit from the
    // monochrome mask turns its 0 bits into the text colour and its 1 bits into the background
    // colour, so here the disc is black and its surround white. "and" then keeps the stripes
    // around the disc, and "paint" keeps them inside it.
    SetTextColor(dc, Rgb(0, 0, 0));
    SetBkColor(dc, Rgb(255, 255, 255));
    // Operations that use a pattern take it from the selected brush. "xor" combines only this blue
    // with the stripes and ignores the mask.
    GdiHandle old = SelectObject(dc, brush);
    BitBlt(dc, x, 24, 32, 32, mask, 0, 0, s.rop);
    SelectObject(dc, old);
    label(dc, x, 58, s.name);
    x += 42;
  }
  DeleteObject(brush);
  // A bitmap has to be out of its context before it can be deleted.
  SelectObject(mask, oldMask);
  DeleteObject(maskBitmap);
  DeleteDC(mask);
}

void pensAndClipping(DcHandle dc) {
  label(dc, 10, 78, u"Pens, clipping, twips");
  int styles[] = {kPsSolid, kPsDash, kPsDot, kPsDashDot};
  for (int i = 0; i < 4; ++i) {
    // Width 0 gives a line one pixel wide.
    GdiHandle pen = CreatePen(styles[i], 0, Rgb(0, 0, 0));
    GdiHandle old = SelectObject(dc, pen);
    MoveToEx(dc, 10, 100 + i * 6, nullptr);
    LineTo(dc, 110, 100 + i * 6);
    SelectObject(dc, old);
    DeleteObject(pen);
  }
  // An inside-frame pen draws its 3 pixels within the rectangle's bounds instead of centring them
  // on the edge.
  GdiHandle frame = CreatePen(kPsInsideFrame, 3, Rgb(0, 100, 0));
  GdiHandle fill = CreateSolidBrush(Rgb(180, 230, 180));
  GdiHandle oldPen = SelectObject(dc, frame);
  GdiHandle oldBrush = SelectObject(dc, fill);
  Rectangle(dc, 120, 96, 170, 130);
  // A disc clipped to the right half of its box.
  int saved = SaveDC(dc);
  IntersectClipRect(dc, 200, 96, 230, 130);
  GdiHandle red = CreateSolidBrush(Rgb(220, 0, 0));
  SelectObject(dc, red);
  SelectObject(dc, GetStockObject(kBlackPen));
  Ellipse(dc, 180, 96, 214, 130);
  // Lifts the clipping and selects the green brush and frame pen again, which frees the red brush
  // for deletion. The older pen and brush are selected only after this, as the restore would undo
  // them.
  RestoreDC(dc, saved);
  SelectObject(dc, oldPen);
  SelectObject(dc, oldBrush);
  DeleteObject(red);
  DeleteObject(frame);
  DeleteObject(fill);
  // One inch (1,440 twips) under anisotropic mapping: 96 pixels.
  saved = SaveDC(dc);
  // The mode comes first, since extents have no effect in the default pixel mapping. 1440 units
  // over 96 pixels make 15 units a pixel, so ticks 360 apart stand 24 pixels apart, from x = 10 to
  // x = 106.
  SetMapMode(dc, kMmAnisotropic);
  SetWindowExtEx(dc, 1440, 1440, nullptr);
  SetViewportExtEx(dc, 96, 96, nullptr);
  SetViewportOrgEx(dc, 10, 140, nullptr);
  GdiHandle pen = CreatePen(kPsSolid, 0, Rgb(0, 0, 200));
  SelectObject(dc, pen);
  MoveToEx(dc, 0, 0, nullptr);
  LineTo(dc, 1440, 0);
  for (int tick = 0; tick <= 1440; tick += 360) {
    MoveToEx(dc, tick, -60, nullptr);
    LineTo(dc, tick, 61);
  }
  // Back to pixel coordinates for the label, and the blue pen is no longer selected when it is
  // deleted.
  RestoreDC(dc, saved);
  DeleteObject(pen);
  label(dc, 112, 134, u"1 inch");
}

void text(DcHandle dc) {
  label(dc, 260, 78, u"Fonts");
  struct Face {
    const char16_t* face;
    int points;
    int weight;
  };
  int y = 96;
  for (Face f : {Face{u"MS Shell Dlg", 8, kFwNormal}, Face{u"MS Shell Dlg", 8, kFwBold},
                 Face{u"Arial", 10, kFwNormal}, Face{u"Times New Roman", 11, kFwNormal},
                 Face{u"Courier New", 10, kFwNormal}}) {
    GdiHandle font = CreateFont(FontHeightOfPoints(dc, f.points), 0, 0, 0, f.weight, false, false,
                                false, kDefaultCharset, 0, 0, 0, 0, f.face);
    GdiHandle old = SelectObject(dc, font);
    std::string points = std::to_string(f.points);
    // The digits are plain ASCII, so widening them char by char is enough.
    std::u16string line = std::u16string(f.face) + u" " +
                          std::u16string(points.begin(), points.end()) +
                          u" pt: Caf\u00E9 \u20AC 12";
    label(dc, 260, y, line);
    TextMetrics m;
    GetTextMetrics(dc, &m);
    // Measured while the sample font is still selected, so each line moves down by its own font's
    // height.
    y += m.height + 1;
    SelectObject(dc, old);
    DeleteObject(font);
  }
  // In a symbol font the characters pick pictures, not letters.
  GdiHandle marlett = CreateFont(FontHeightOfPoints(dc, 12), 0, 0, 0, kFwNormal, false, false,
                                 false, kSymbolCharset, 0, 0, 0, 0, u"Marlett");
  GdiHandle old = SelectObject(dc, marlett);
  label(dc, 260, y + 2, u"0123456arn");
  SelectObject(dc, old);
  DeleteObject(marlett);
}

void layout(DcHandle dc) {
  label(dc, 10, 170, u"DrawText: breaks, centre, ellipsis");
  GdiHandle font = CreateFont(FontHeightOfPoints(dc, 8), 0, 0, 0, kFwNormal, false, false, false,
                              kDefaultCharset, 0, 0, 0, 0, u"MS Shell Dlg");
  GdiHandle old = SelectObject(dc, font);
  Rect box{10, 188, 130, 188};
  const std::u16string words = u"Records are kept as cards in an index, each card with its fields.";
  // Only measures: the box starts with no height, and its bottom is moved down to hold the text
  // wrapped at 120 pixels. The background and frame can then be painted before the text.
  DrawText(dc, words, &box, kDtCalcRect | kDtWordBreak);
  FillRect(dc, box, GetSysColorBrush(kColorWindow));
  FrameRect(dc, Rect{box.left - 1, box.top - 1, box.right + 1, box.bottom + 1},
            GetStockObject(kGrayBrush));
  SetBkMode(dc, kTransparent);
  DrawText(dc, words, &box, kDtWordBreak);
  Rect centred{150, 188, 250, 210};
  FrameRect(dc, centred, GetStockObject(kGrayBrush));
  // Vertical centring works only together with the single-line flag. The ampersand is not shown
  // but underlines the C.
  DrawText(dc, u"&Centred", &centred, kDtSingleLine | kDtCenter | kDtVCenter);
  Rect ellipsis{150, 216, 250, 236};
  FrameRect(dc, ellipsis, GetStockObject(kGrayBrush));
  DrawText(dc, u"C:\\Cards\\Archive\\Old\\addresses.crd", &ellipsis,
           kDtSingleLine | kDtPathEllipsis | kDtVCenter);
  SelectObject(dc, old);
  DeleteObject(font);
}

void dib(DcHandle dc) {
  label(dc, 260, 200, u"A DIB of 4 bits, stretched");
  // 8 x 2 pixels: the 16 colours of a low-colour palette.
  std::string header(40 + 16 * 4, '\0');
  // Writes the low bytes of v in little-endian order, as the header and palette need: 0x800000
  // becomes 00 00 80 00, which is blue, green, red and a spare byte, so dark red.
  auto put = [&](size_t at, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) header[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
  };
  put(0, 40, 4);
  put(4, 8, 4);
  put(8, 2, 4);
  put(12, 1, 2);
  put(14, 4, 2);
  const uint32_t palette[16] = {0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080,
                                0x008080, 0xC0C0C0, 0x808080, 0xFF0000, 0x00FF00, 0xFFFF00,
                                0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF};
  for (int i = 0; i < 16; ++i) put(40 + 4 * i, palette[i], 4);
  const std::string bits("\x89\xAB\xCD\xEF\x01\x23\x45\x67", 8);  // bottom row first
  // Each source pixel becomes a 25 x 25 square (200 / 8 by 50 / 2). A row of 8 pixels at 4 bits is
  // 4 bytes, which already meets the 32-bit row alignment.
  StretchDIBits(dc, 260, 218, 200, 50, 0, 0, 8, 2, bits, header, kDibRgbColors, kSrcCopy);
}

}  // namespace

// The background is filled before anything else, as the sections paint straight over it. The
// heading font is deleted only once the earlier font is selected again.
void DrawSample(DcHandle dc) {
  FillRect(dc, Rect{0, 0, kSampleWidth, kSampleHeight}, GetSysColorBrush(kColorBtnFace));
  GdiHandle font = CreateFont(FontHeightOfPoints(dc, 8), 0, 0, 0, kFwBold, false, false, false,
                              kDefaultCharset, 0, 0, 0, 0, u"MS Shell Dlg");
  GdiHandle old = SelectObject(dc, font);
  brushes(dc);
  rasterOperations(dc);
  pensAndClipping(dc);
  text(dc);
  layout(dc);
  dib(dc);
  SelectObject(dc, old);
  DeleteObject(font);
}

}  // namespace norvane
