/*
 * Paints the form designer's canvas: background, cell grid, objects and the handles of selected
 * ones. PaintCanvasBackground fills the areas that opaque objects will not cover and lays the grid
 * over them; DrawAllObjects then draws the objects from back to front through DrawDesignerObject,
 * which picks a routine by kind. Positions are kept in cells and turned into pixels with the
 * editor's cell size and scroll origin. The routines borrow the device context, so each puts back
 * the fonts, brushes, colours and modes it changed. The font and fitting functions at the end
 * serve the same drawing, and MeasureFixedText writes a text's new extent into its position.
 */
#include "Client/Program/Source/designer/CanvasDrawing.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <vector>

#include "Client/Program/Source/designer/CanvasSelection.h"
#include "Client/Program/Source/designer/FormatEditor.h"
#include "Client/Program/Source/designer/ObjectKinds.h"
#include "Client/Program/Source/formats/FontSet.h"
#include "Client/Program/Source/formats/FontTable.h"
#include "Client/Program/Source/formats/FormatPicture.h"
#include "Client/Program/Source/services/drawing/DrawingHelpers.h"
#include "Client/Program/Source/services/drawing/MemoryDC.h"
#include "Client/Program/Source/services/drawing/ScreenUnits.h"
#include "Client/Program/Source/services/drawing/SharedFontCache.h"
#include "Platform/core/GlobalMemory.h"
#include "Platform/core/MulDiv.h"
#include "Platform/ui/Fonts.h"
#include "Platform/ui/ScopedGdi.h"
#include "Platform/ui/SystemMetrics.h"

namespace norvane::designer {
namespace {

// Diagonal stripes, made on first use and kept for the program's life.
GdiHandle overlapHatchBrush() {
  static const GdiHandle brush = [] {
    static constexpr uint8_t kRows[8] = {252, 249, 243, 231, 207, 159, 63, 126};
    uint8_t bits[16] = {};
    // Rows of a bitmap passed to CreateBitmap are padded to 16 bits, so each 8-pixel row fills the
    // even byte and leaves the odd one zero. A brush made from a one-bit bitmap takes its two
    // colours from the text and background colours of the device context, so callers set both
    // before filling.
    for (int y = 0; y < 8; ++y) bits[2 * y] = kRows[y];
    const GdiHandle bitmap = CreateBitmap(8, 8, 1, 1, bits, sizeof bits);
    return bitmap != 0 ? CreatePatternBrush(bitmap) : GdiHandle{0};
  }();
  return brush;
}

Rect pixelIntersection(const Rect& a, const Rect& b) {
  Rect r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
         std::min(a.bottom, b.bottom)};
  // Rectangles exclude their right and bottom edge, so ones that only touch do not meet: 0 to 10
  // and 10 to 20 give left 10 and right 10, and an all-zero rectangle is returned.
  if (r.left >= r.right || r.top >= r.bottom) return Rect{};
  return r;
}

bool isEmptyPixelRect(const Rect& r) { return r.left >= r.right || r.top >= r.bottom; }

// Rounds toward minus infinity, so that a rectangle starting left of or above
// the canvas still meets the grid.
int floorToMultiple(int value, int step) {
  // Division truncates toward zero, so a negative value needs one step more: for -5 and step 8, q
  // is 0, 0 is greater than -5, and the result is -8. The step must be positive.
  const int q = value / step;
  return (q * step > value ? q - 1 : q) * step;
}

void fillWithColour(DcHandle dc, const Rect& rect, ColorRef colour) {
  const GdiHandle brush = CreateColorBrush(dc, colour);
  FillRect(dc, rect, brush);
  DeleteColorBrush(brush);
}

bool isDrawnObject(const FEDObject* object) {
  return object->isLive() && (object->flags & (kObjectHidden | kObjectEditedInPlace)) == 0;
}

// What the object's drawing may reach: its cells' pixels and the outline's
// extra pixel right and down.
Rect drawnArea(FEDObject* object) {
  Rect r = CellRectToPixels(object->editor, object->position, object);
  r.right += 1;
  r.bottom += 1;
  return r;
}

// The tinted box of a field or merge block: filled, with the outline on its
// right and bottom pixel too.
void drawTintedBox(DcHandle dc, const Rect& r, ColorRef fill) {
  const ScopedGdiObject pen(CreatePen(kPsSolid, 1, kCanvasOutlineColour));
  const GdiHandle brush = CreateColorBrush(dc, fill);
  const GdiHandle oldPen = SelectObject(dc, pen.get());
  const GdiHandle oldBrush = SelectObject(dc, brush);
  // Rectangle leaves out its right and bottom edge, so the added 1 puts the outline on pixel
  // r.right itself: for 10 to 20 the vertical lines fall on 10 and 20. Adjoining boxes therefore
  // share one outline.
  Rectangle(dc, r.left, r.top, r.right + 1, r.bottom + 1);
  // The old objects go back before the new ones are deleted, since GDI must not delete an object
  // that is still selected.
  SelectObject(dc, oldBrush);
  SelectObject(dc, oldPen);
  DeleteColorBrush(brush);
}

// Short ticks where an object's own lines fall, when they are not the
// format's rows.
void drawOwnLineTicks(DcHandle dc, FEDObject* object, const Rect& r) {
  const FormatEditor* editor = object->editor;
  if (editor->zoom <= 50 || !object->hasOwnStyle()) return;
  int32_t height = 0, ascent = 0;
  GetObjectLineMetrics(0, editor, object, &height, &ascent, true);
  // Equal heights would put the ticks on the grid rows, where they say nothing new. A height of
  // zero or less would keep the loop below from ever ending.
  if (height == editor->rowHeight || height <= 0) return;
  const GdiHandle brush = CreateColorBrush(dc, kCanvasOutlineColour);
  for (int y = r.top + height; y < r.bottom; y += height) {
    for (int x = r.left + editor->columnWidth; x < r.right; x += editor->columnWidth) {
      FillRect(dc, Rect{x - 1, y, x + 1, y + 1}, brush);
    }
  }
  DeleteColorBrush(brush);
}

// The object's own font 0, else the editor's zoomed font; owned tells
// whether the caller deletes it.
GdiHandle textFont(const FormatEditor* editor, const FEDObject* object, bool* owned) {
  const GdiHandle own = ObjectFont(0, editor, object, 0, true);
  *owned = own != 0;
  return own != 0 ? own : editor->zoomedFont;
}

void releaseTextFont(GdiHandle font, bool owned) {
  // The object's own font came from the shared cache and goes back there; the zoomed font belongs
  // to the editor and is left alone. The font must be deselected before this call.
  if (owned) DeleteFontCached(font);
}

ColorRef ownTextColour(const FEDObject* object) {
  return object->hasOwnStyle() ? object->style.colour[0] : Rgb(0, 0, 0);
}

int measuredWidth(DcHandle dc, const char16_t* text) {
  if (text == nullptr) return 0;
  // The width is that of the font selected in dc at the moment, so callers select the text's font
  // first.
  Size size{};
  GetTextExtentPoint32(dc, std::u16string_view(text), &size);
  return size.cx;
}

void drawFixedText(DcHandle dc, FEDObject* object) {
  if (object->text == nullptr) return;
  bool owned = false;
  const GdiHandle font = textFont(object->editor, object, &owned);
  const GdiHandle oldFont = font != 0 ? SelectObject(dc, font) : GdiHandle{0};
  const Rect r = CellRectToPixels(object->editor, object->position, object);
  const int alignment = object->options & kAlignmentMask;
  const int width = measuredWidth(dc, object->text);
  const int oldMode = SetBkMode(dc, kTransparent);
  const ColorRef oldColour = SetTextColor(dc, ownTextColour(object));
  const uint32_t oldAlign = SetTextAlign(dc, kTaLeft | kTaTop);
  // The alignment value 0, 1 or 2 works as a count of halves of the free space. In a box from 100
  // to 200 with text 40 wide, the text starts at 100, 130 or 160. Text wider than the box gives a
  // negative space, so centred text sticks out on both sides.
  TextOut(dc, r.left + alignment * (r.right - r.left - width) / 2, r.top,
          std::u16string_view(object->text));
  SetTextAlign(dc, oldAlign);
  SetTextColor(dc, oldColour);
  SetBkMode(dc, oldMode);
  if (oldFont != 0) SelectObject(dc, oldFont);
  releaseTextFont(font, owned);
}

// A line from (xa, ya) to (xb, yb) as a filled rectangle of the pen's size.
void drawThickLine(DcHandle dc, Size pen, GdiHandle brush, int xa, int ya, int xb, int yb) {
  // The rectangle reaches past both ends by the pen's size in all, so lines that share an end
  // point close the corner. A 3 by 3 pen from (10, 10) to (50, 10) fills 8 to 51 across and 8 to
  // 11 down.
  const Rect line{xa + pen.cx / 2 - pen.cx, ya + pen.cy / 2 - pen.cy, xb + pen.cx / 2,
                  yb + pen.cy / 2};
  FillRectClipped(dc, line, brush);
}

void drawLineOrBox(DcHandle dc, FEDObject* object) {
  const FormatEditor* editor = object->editor;
  Size pen{};
  GdiHandle madeBrush = 0;
  if (object->hasOwnStyle()) {
    // A line with its own style keeps its thickness in the height of font 0, in 1440ths of an
    // inch. The sign is dropped, and 30 at 96 dots per inch gives 2 pixels.
    const int thickness = std::abs(object->style.font[0].height);
    pen = Size{MulDiv(thickness, GetScreenDpiX(), 1440), MulDiv(thickness, GetScreenDpiY(), 1440)};
    madeBrush = CreateSolidBrush(object->style.colour[0]);
  } else {
    pen = FontSet::lineWidth(editor->fontSet);
  }
  // The floor of 1 keeps thin lines visible when zoomed out: 1 pixel at 40 percent would round to
  // 0.
  pen.cx = std::max(1, MulDiv(pen.cx, editor->zoom, 100));
  pen.cy = std::max(1, MulDiv(pen.cy, editor->zoom, 100));
  const GdiHandle brush = madeBrush != 0 ? madeBrush : GetStockObject(kBlackBrush);

  const int cw = editor->columnWidth, rh = editor->rowHeight;
  const CellRect& c = object->position;
  // Lines run through the middle of their cells, and c.right is exclusive, so the last column is
  // c.right - 1. With columns 10 wide, cells 2 to 5 give x1 = 25 and x2 = 45.
  int x1 = cw * c.left + cw / 2;
  int x2 = cw * (c.right - 1) + cw / 2;
  int y1 = 0, y2 = 0;
  if (x1 == x2 && (object->options & 0x01) != 0) {
    // The line runs the full height of its cells.
    y1 = rh * c.top + pen.cy - pen.cy / 2;
    // Both ends are shifted to cancel what drawThickLine adds. With rows 16 high, cells 1 to 3 and
    // a pen 3 high, y1 is 18 and y2 is 47, and the filled rectangle runs from 16 to 48, exactly
    // the cells' edges.
    y2 = rh * c.bottom - pen.cy / 2;
  } else {
    y1 = rh * c.top + rh / 2;
    y2 = rh * (c.bottom - 1) + rh / 2;
  }
  // Up to here the coordinates count from cell 0; this moves them by the scroll position into the
  // window.
  const int dx = -cw * editor->originColumn, dy = -rh * editor->originRow;
  x1 += dx;
  x2 += dx;
  y1 += dy;
  y2 += dy;
  // An object one column wide or one row high is a single line; anything larger is a box drawn as
  // four lines.
  if (x1 == x2 || y1 == y2) {
    drawThickLine(dc, pen, brush, x1, y1, x2, y2);
  } else {
    drawThickLine(dc, pen, brush, x1, y1, x2, y1);
    drawThickLine(dc, pen, brush, x2, y1, x2, y2);
    drawThickLine(dc, pen, brush, x1, y2, x2, y2);
    drawThickLine(dc, pen, brush, x1, y1, x1, y2);
  }
  // Only the brush made for an own style is deleted; the black one is a stock object.
  if (madeBrush != 0) DeleteObject(madeBrush);
}

// The pixels of the cell rectangle, without an object's own lines.
Rect unstyledPixels(const FormatEditor* editor, const CellRect& cells) {
  return CellRectToPixels(editor, cells, nullptr);
}

void hatchOverlaps(DcHandle dc, FEDObject* field, const Rect& r) {
  FormatEditor* editor = field->editor;
  const GdiHandle hatch = overlapHatchBrush();
  if (hatch == 0) return;
  const ColorRef oldText = SetTextColor(dc, kCanvasHatchColour);
  const ColorRef oldBack = SetBkColor(dc, Rgb(255, 255, 255));
  Point oldOrigin{};
  // Called only to learn the present brush origin, which AlignCanvasBrush overwrites without
  // returning it.
  SetBrushOrgEx(dc, 0, 0, &oldOrigin);
  AlignCanvasBrush(dc, editor);
  // Only the part shared with the field is hatched, so the other object's remaining area is not
  // touched.
  auto hatchPiece = [&](const Rect& piece) {
    const Rect common = pixelIntersection(piece, r);
    if (!isEmptyPixelRect(common)) FillRect(dc, common, hatch);
  };
  for (FEDObject* o = editor->objects; o != nullptr; o = o->next) {
    if (o == field || !o->isLive() || o->kind() < kKindText || o->kind() > kKindButton) continue;
    // Background graphics lie under everything by design of the drawing order, so a field on top
    // of one is not marked as overlapping.
    if (IsBackgroundGraphic(o)) continue;
    // A line or box occupies only the cells along its four edges. A field standing inside a large
    // box therefore gets no stripes, while one that crosses an edge does.
    if (o->kind() == kKindLine) {
      const CellRect& c = o->position;
      hatchPiece(unstyledPixels(editor, {c.left, c.top, c.left + 1, c.bottom}));
      hatchPiece(unstyledPixels(editor, {c.right - 1, c.top, c.right, c.bottom}));
      hatchPiece(unstyledPixels(editor, {c.left, c.top, c.right, c.top + 1}));
      hatchPiece(unstyledPixels(editor, {c.left, c.bottom - 1, c.right, c.bottom}));
    } else {
      hatchPiece(CellRectToPixels(editor, o->position, o));
    }
  }
  SetBrushOrgEx(dc, oldOrigin.x, oldOrigin.y, nullptr);
  SetBkColor(dc, oldBack);
  SetTextColor(dc, oldText);
}

void drawField(DcHandle dc, FEDObject* object) {
  auto* field = static_cast<FEDField*>(object);
  FormatEditor* editor = object->editor;
  const Rect r = CellRectToPixels(editor, object->position, object);
  drawTintedBox(dc, r, kCanvasFieldColour);
  drawOwnLineTicks(dc, object, r);
  // The stripes go over the tint but under the name and the text, so both stay readable.
  hatchOverlaps(dc, object, r);
  const int oldMode = SetBkMode(dc, kTransparent);
  if (field->name != nullptr && editor->zoomedFont != 0) {
    const GdiHandle oldFont = SelectObject(dc, editor->zoomedFont);
    const ColorRef oldColour = SetTextColor(dc, kCanvasOutlineColour);
    const uint32_t oldAlign = SetTextAlign(dc, kTaRight | kTaTop);
    // The name sits in the bottom row, right-aligned and two border widths in from the edge, in
    // the editor's font even when the object has its own style. Clipping to r keeps a long name
    // from running out to the left.
    ExtTextOutA(dc, r.right - 2 * GetSystemMetrics(kSmCxBorder), r.bottom - editor->rowHeight,
                kEtoClipped, &r, std::string_view(field->name));
    SetTextAlign(dc, oldAlign);
    SetTextColor(dc, oldColour);
    SelectObject(dc, oldFont);
  }
  if (object->text != nullptr) {
    bool owned = false;
    const GdiHandle font = textFont(editor, object, &owned);
    const GdiHandle oldFont = font != 0 ? SelectObject(dc, font) : GdiHandle{0};
    const ColorRef oldColour = SetTextColor(dc, ownTextColour(object));
    const uint32_t oldAlign = SetTextAlign(dc, kTaLeft | kTaTop);
    ExtTextOut(dc, r.left, r.top, kEtoClipped, &r, std::u16string_view(object->text));
    SetTextAlign(dc, oldAlign);
    SetTextColor(dc, oldColour);
    if (oldFont != 0) SelectObject(dc, oldFont);
    releaseTextFont(font, owned);
  }
  SetBkMode(dc, oldMode);
}

void drawMerge(DcHandle dc, FEDObject* object) {
  auto* merge = static_cast<FEDMerge*>(object);
  FormatEditor* editor = object->editor;
  const Rect r = CellRectToPixels(editor, object->position, object);
  drawTintedBox(dc, r, kCanvasMergeColour);
  if ((merge->mergeFlags & (kMergeAutomaticHeight | kMergeAutomaticWidth)) != 0) {
    const ColorRef oldText = SetTextColor(dc, kCanvasOutlineColour);
    const ColorRef oldBack = SetBkColor(dc, kCanvasMergeColour);
    // The pattern replaces part of the solid outline: the bottom line for automatic height, the
    // right line for automatic width. These lie on r.bottom and r.right, the extra pixel that
    // drawTintedBox adds, and the corners stay solid.
    const GdiHandle oldBrush = SelectObject(dc, GetPatternBrushA());
    if ((merge->mergeFlags & kMergeAutomaticHeight) != 0)
      PatBlt(dc, r.left + 1, r.bottom, r.right - r.left - 2, 1, kPatCopy);
    if ((merge->mergeFlags & kMergeAutomaticWidth) != 0)
      PatBlt(dc, r.right, r.top + 1, 1, r.bottom - r.top - 2, kPatCopy);
    SelectObject(dc, oldBrush);
    SetBkColor(dc, oldBack);
    SetTextColor(dc, oldText);
  }
  drawOwnLineTicks(dc, object, r);
  if (object->text == nullptr) return;
  bool owned = false;
  const GdiHandle font = textFont(editor, object, &owned);
  const GdiHandle oldFont = font != 0 ? SelectObject(dc, font) : GdiHandle{0};
  const int oldMode = SetBkMode(dc, kTransparent);
  const ColorRef oldColour = SetTextColor(dc, ownTextColour(object));
  // Indexed by the alignment bits; the value 3 is treated as left so that the lookup stays inside
  // the table.
  static constexpr uint32_t kAlignments[4] = {kDtLeft, kDtCenter, kDtRight, kDtLeft};
  uint32_t format =
      kAlignments[object->options & kAlignmentMask] | kDtNoPrefix | kDtExternalLeading;
  // One row of cells gets a single line; from two rows on the text wraps at words.
  format |= object->position.bottom - object->position.top == 1 ? kDtSingleLine : kDtWordBreak;
  Rect box = r;
  DrawText(dc, std::u16string_view(object->text), &box, format);
  SetTextColor(dc, oldColour);
  SetBkMode(dc, oldMode);
  if (oldFont != 0) SelectObject(dc, oldFont);
  releaseTextFont(font, owned);
}

// The rows of a packed DIB block, or empty.
std::string_view lockedPackedDib(HGLOBAL block) {
  if (block == nullptr) return {};
  const void* bytes = GlobalLock(block);
  if (bytes == nullptr) return {};
  // A non-empty view points into the locked block, so the caller must unlock it, and only after
  // the last use of the view.
  return std::string_view(static_cast<const char*>(bytes), GlobalSize(block));
}

void drawPictureBitmap(DcHandle dc, const FEDPictureObject* object, GdiHandle bitmap,
                       const Rect& fit, bool ownSize) {
  MemoryDC memory(CreateCompatibleDC(dc));
  if (memory.dc() == 0) return;
  SelectObject(memory, bitmap);
  const bool transparent = object->isTransparent();
  const uint32_t rop = transparent ? kRopMaskedPattern : kSrcCopy;
  // A plain copy ignores the brush; the operation for transparent pictures also uses the one
  // selected in dc, so black is selected for it and the old brush put back.
  const GdiHandle oldBrush = transparent ? SelectObject(dc, GetStockObject(kBlackBrush)) : 0;
  if (ownSize) {
    // Copies pixel for pixel. Where the picture is larger than the area, FitPictureOwnSize leaves
    // the area's size unchanged, so the rest of the picture is cut off at the right and bottom.
    BitBlt(dc, fit.left, fit.top, fit.width(), fit.height(), memory, 0, 0, rop);
  } else {
    StretchBlt(dc, fit.left, fit.top, fit.width(), fit.height(), memory, 0, 0, object->pictureWidth,
               object->pictureHeight, rop);
  }
  if (oldBrush != 0) SelectObject(dc, oldBrush);
}

void drawPictureObject(DcHandle dc, FEDObject* object) {
  auto* pictured = static_cast<FEDPictureObject*>(object);
  FormatEditor* editor = object->editor;
  Rect r;
  if (editor != nullptr) {
    r = CellRectToPixels(editor, object->position, object);
  } else {
    const CellRect& c = object->position;
    // Without an editor there is no cell size or scroll origin, so each cell counts as two pixels:
    // cells 3 to 10 become pixels 6 to 20.
    r = Rect{c.left * 2, c.top * 2, c.right * 2, c.bottom * 2};
  }
  const bool button = object->kind() == kKindButton;
  if (button) {
    DrawItemInfo face;
    face.itemAction = kOdaDrawEntire;
    face.dc = dc;
    face.area = r;
    // The frame is drawn before the picture, which then lies on the button's face. If the frame
    // cannot be drawn, the picture is left out as well.
    if (DrawButtonFrame3D(&face, false) == 0) return;
  }
  const FormatPicture* picture = pictured->picture;
  const HGLOBAL dib = picture != nullptr ? picture->packedDib() : nullptr;
  const GdiHandle bitmap = picture != nullptr ? picture->bitmap() : GdiHandle{0};
  if (dib == nullptr && bitmap == 0) {
    // A button without a picture is complete with its face; a graphic gets a two-colour board in
    // place of the picture.
    if (button) return;
    static const GdiHandle board = [] {
      static constexpr uint8_t kRows[8] = {0xF0, 0xF0, 0xF0, 0xF0, 0x0F, 0x0F, 0x0F, 0x0F};
      uint8_t bits[16] = {};
      for (int y = 0; y < 8; ++y) bits[2 * y] = kRows[y];
      const GdiHandle pattern = CreateBitmap(8, 8, 1, 1, bits, sizeof bits);
      return pattern != 0 ? CreatePatternBrush(pattern) : GdiHandle{0};
    }();
    const ColorRef oldText = SetTextColor(dc, kCanvasOutlineColour);
    const ColorRef oldBack = SetBkColor(dc, Rgb(255, 255, 255));
    Point oldOrigin{};
    SetBrushOrgEx(dc, 0, 0, &oldOrigin);
    // Ties the board to the cells, so that it scrolls with the canvas; without an editor its
    // origin stays at 0.
    if (editor != nullptr) AlignCanvasBrush(dc, editor);
    FillRectClipped(dc, r, board);
    SetBrushOrgEx(dc, oldOrigin.x, oldOrigin.y, nullptr);
    SetBkColor(dc, oldBack);
    SetTextColor(dc, oldText);
    return;
  }
  const bool ownSize = pictured->preservesOriginalSize();
  Rect fit = r;
  // Proportional stretching wins when both settings are on. With neither, the picture is stretched
  // over the whole of r.
  if (pictured->stretchesProportionally()) {
    fit = FitPictureProportionally(pictured, r);
  } else if (ownSize) {
    fit = FitPictureOwnSize(pictured, r);
  }
  // The uncovered part lies only at the right and bottom, because both fitting functions keep the
  // top left corner for graphics. They centre pictures on buttons, where the face shows around
  // them instead.
  if (!button && editor != nullptr && !(fit == r)) {
    const int dw = r.width() - fit.width(), dh = r.height() - fit.height();
    // With r 100 by 60 and a picture fitted to 80 by 60, dw is 20 and dh is 0: the first strip
    // covers 80 to 100, and the second is empty and skipped.
    const Rect strips[2] = {{r.right - dw, r.top, r.right, r.bottom},
                            {r.left, r.bottom - dh, r.right, r.bottom}};
    for (const Rect& strip : strips) {
      if (isEmptyPixelRect(strip)) continue;
      fillWithColour(dc, strip, kCanvasUncoveredColour);
      // The background left this area out as covered by an opaque object, so the grid has to be
      // drawn again over the fresh fill.
      DrawCellGrid(editor, dc, strip, true);
    }
  }
  // The packed DIB is preferred when the picture has both forms. If it cannot be locked, nothing
  // is drawn and the bitmap is not tried.
  if (dib != nullptr) {
    const std::string_view packed = lockedPackedDib(dib);
    if (!packed.empty()) {
      StretchPaintDIB(dc, fit.left, fit.top, fit.width(), fit.height(), packed,
                      pictured->pictureWidth, pictured->pictureHeight, false, ownSize);
      GlobalUnlock(dib);
    }
    return;
  }
  drawPictureBitmap(dc, pictured, bitmap, fit, ownSize);
}

}  // namespace

void AlignCanvasBrush(DcHandle dc, const FormatEditor* editor) {
  Point origin{0, 0};
  // Brush origins are in device units, so the logical origin is converted first.
  LPtoDP(dc, &origin, 1);
  // The patterns are 8 pixels square, so only the remainder by 8 matters. After scrolling 3
  // columns of 9 pixels the shift is -27, and -27 & 7 is 5. With it, stripes painted after a
  // scroll continue those already on the screen.
  SetBrushOrgEx(dc, (origin.x - editor->originColumn * editor->columnWidth) & 7,
                (origin.y - editor->originRow * editor->rowHeight) & 7, nullptr);
}

void DrawDesignerObject(DcHandle dc, FEDObject* object) {
  // Does not ask whether the object is hidden or in view; DrawAllObjects checks that before
  // calling. An unknown kind draws nothing.
  switch (object->kind()) {
    case kKindText:
      drawFixedText(dc, object);
      break;
    case kKindLine:
      drawLineOrBox(dc, object);
      break;
    case kKindField:
      drawField(dc, object);
      break;
    case kKindMerge:
      drawMerge(dc, object);
      break;
    case kKindGraphic:
    case kKindButton:
      drawPictureObject(dc, object);
      break;
    default:
      break;
  }
}

void DrawAllObjects(DcHandle dc, FormatEditor* editor) {
  auto drawOne = [&](FEDObject* object) {
    // The test uses the full reach of the drawing, with the outline's extra pixel, so that an
    // object is not skipped when only its outline needs repainting.
    if (!isDrawnObject(object) || IsRectVisibleInDC(dc, drawnArea(object)) == 0) return;
    DrawDesignerObject(dc, object);
    // Handles are drawn with their object, so objects that come later in the order may cover them.
    if (object->isSelected()) DrawHandles(dc, editor, object);
  };
  // Drawing order is hit order reversed: the first linked first, the head
  // last, so that what lies on top is what a click takes; background
  // graphics before everything.
  std::vector<FEDObject*> order;
  for (FEDObject* o = editor->objects; o != nullptr; o = o->next) order.push_back(o);
  std::reverse(order.begin(), order.end());
  for (FEDObject* o : order) {
    if (IsBackgroundGraphic(o)) drawOne(o);
  }
  for (FEDObject* o : order) {
    if (!IsBackgroundGraphic(o)) drawOne(o);
  }
}

void PaintCanvasBackground(FormatEditor* editor, DcHandle dc, const Rect& paint) {
  // Two nested saves are used: this one undoes the cut-outs for opaque objects at the very end,
  // the inner one only those made while filling.
  const int outer = SaveDC(dc);
  for (FEDObject* o = editor->objects; o != nullptr; o = o->next) {
    if (!o->isLive()) continue;
    const int kind = o->kind();
    // These objects paint their whole area themselves. Leaving them out of the background keeps
    // them from flickering, and keeps the grid from running across them.
    bool opaque = kind == kKindField || kind == kKindMerge || kind == kKindButton;
    if (kind == kKindGraphic)
      opaque = (o->options & (kGraphicBackground | kGraphicTransparent)) == 0;
    if (!opaque) continue;
    const Rect r = CellRectToPixels(editor, o->position, o);
    ExcludeClipRect(dc, r.left, r.top, r.right, r.bottom);
  }
  const int cw = editor->columnWidth, rh = editor->rowHeight;
  // The page is stored in cells. With pageLeft 0, originColumn 5 and columns 10 wide, it starts at
  // -50, left of the window.
  const Rect page{(editor->pageLeft - editor->originColumn) * cw,
                  (editor->pageTop - editor->originRow) * rh,
                  (editor->pageRight - editor->originColumn) * cw,
                  (editor->pageBottom - editor->originRow) * rh};
  const int inner = SaveDC(dc);
  for (FEDObject* o = editor->objects; o != nullptr; o = o->next) {
    if (!o->isLive() || !IsBackgroundGraphic(o)) continue;
    const Rect common = pixelIntersection(CellRectToPixels(editor, o->position, o), page);
    if (isEmptyPixelRect(common)) continue;
    fillWithColour(dc, common, kCanvasBackgroundPictureColour);
    // Every area is cut from the clip region once it is filled, so later and larger fills cannot
    // paint over it. The order of the fills therefore decides the colours.
    ExcludeClipRect(dc, common.left, common.top, common.right, common.bottom);
  }
  fillWithColour(dc, page, kCanvasPageColour);
  ExcludeClipRect(dc, page.left, page.top, page.right, page.bottom);
  for (FEDObject* o = editor->objects; o != nullptr; o = o->next) {
    if (!o->isLive() || !IsBackgroundGraphic(o)) continue;
    // The whole rectangle can be filled here, because the page has been cut out: only the part of
    // a background graphic that hangs off the page takes this colour.
    const Rect r = CellRectToPixels(editor, o->position, o);
    fillWithColour(dc, r, kCanvasUncoveredColour);
    ExcludeClipRect(dc, r.left, r.top, r.right, r.bottom);
  }
  // What is left in the clip region is neither page nor graphic; its bounding box is enough, as
  // the region itself still limits the fill.
  Rect box{};
  GetClipBox(dc, &box);
  if (!isEmptyPixelRect(box)) fillWithColour(dc, box, kCanvasOutsideColour);
  // Brings the filled areas back into the clip region so that the grid can be drawn over them; the
  // opaque objects stay cut out.
  RestoreDC(dc, inner);
  // The grid starts on a cell boundary whatever part of the canvas is
  // painted.
  Rect grid = paint;
  grid.left = floorToMultiple(grid.left, cw);
  grid.top = floorToMultiple(grid.top, rh);
  DrawCellGrid(editor, dc, grid, false);
  RestoreDC(dc, outer);
}

void DrawCellGrid(const FormatEditor* editor, DcHandle dc, Rect rect, bool snap) {
  // At half size or less the cells are too small for a useful grid.
  if (editor->zoom <= 50) return;
  const int cw = editor->columnWidth, rh = editor->rowHeight;
  if (snap) {
    rect.left = (rect.left / cw + editor->originColumn - editor->originColumn) * cw;
    rect.right = (rect.right / cw + editor->originColumn - editor->originColumn) * cw;
    rect.top = (rect.top / rh + editor->originRow - editor->originRow) * rh;
    rect.bottom = (rect.bottom / rh + editor->originRow - editor->originRow) * rh;
  }
  const ScopedGdiObject pen(CreatePen(kPsSolid, 1, kCanvasOutlineColour));
  const GdiHandle oldPen = SelectObject(dc, pen.get());
  // Lines are counted from the rectangle's own top and left, so without snap the caller must pass
  // a rectangle that starts on a cell boundary. A line on the bottom or right edge itself is not
  // drawn.
  for (int y = rect.top; y < rect.bottom; y += rh) {
    MoveToEx(dc, rect.left, y, nullptr);
    LineTo(dc, rect.right, y);
  }
  for (int x = rect.left; x < rect.right; x += cw) {
    MoveToEx(dc, x, rect.top, nullptr);
    LineTo(dc, x, rect.bottom);
  }
  SelectObject(dc, oldPen);
}

GdiHandle ObjectFont(DcHandle dc, const FormatEditor* editor, const FEDObject* object, int index,
                     bool zoomed) {
  // Zero tells the caller that there is no own font; textFont then falls back to the editor's. A
  // style holds fonts 0 to 2.
  if (!object->hasOwnStyle() || index < 0 || index > 2) return 0;
  const int percent = zoomed && editor != nullptr ? editor->zoom : 100;
  if (dc != 0) return ScaleFontToDevice(dc, object->style.font[index], percent);
  // With no device context given, the font is scaled for the screen, through one that lives only
  // until the function returns.
  ScopedDc screen(CreateScreenDc());
  return ScaleFontToDevice(screen.get(), object->style.font[index], percent);
}

void MeasureFixedText(FormatEditor* editor, FEDObject* object) {
  if (object->kind() != kKindText) return;
  CellRect& c = object->position;
  // Fixed text takes exactly one row, whatever height the object had before.
  c.bottom = c.top + 1;
  int w = 0;
  if (object->text != nullptr) {
    ScopedDc screen(CreateScreenDc());
    bool owned = false;
    const GdiHandle font = textFont(editor, object, &owned);
    const GdiHandle oldFont = font != 0 ? SelectObject(screen.get(), font) : GdiHandle{0};
    w = measuredWidth(screen.get(), object->text);
    if (oldFont != 0) SelectObject(screen.get(), oldFont);
    releaseTextFont(font, owned);
  }
  const int cw = editor->columnWidth;
  switch (object->options & kAlignmentMask) {
    case 0:
      // The width is rounded up to whole columns: 45 pixels at 10 per column take 5. Left-aligned
      // text keeps its left edge, right-aligned text its right one. Without text, w is 0 and the
      // extent shrinks to no columns.
      c.right = c.left + (w + cw - 1) / cw;
      break;
    case 2:
      c.left = c.right - (w + cw - 1) / cw;
      break;
    case 1: {
      // Counts the columns on both sides of a centre: with w 45 and cw 10 the two terms are 2 and
      // 3, so n is 5.
      const int n = ((w - cw) / 2 + cw - 1) / cw + ((w + cw) / 2 + cw - 1) / cw;
      const int s = c.left + c.right;
      // The sum of left and right stays s, so measuring again does not make the text drift. From
      // 10 to 20, s is 30 and an n of 5 gives 12 to 18; an odd remainder widens the extent by one
      // column.
      c.left = (s - n) / 2;
      c.right = (s + n + 1) / 2;
      break;
    }
    default:
      break;
  }
}

Rect FitPictureProportionally(const FEDPictureObject* object, const Rect& rect) {
  // A picture without a size would make the divisions below meaningless, so the whole rectangle is
  // used.
  if (object->pictureWidth <= 0 || object->pictureHeight <= 0) return rect;
  const int byWidth = MulDiv(rect.width(), 100, object->pictureWidth);
  const int byHeight = MulDiv(rect.height(), 100, object->pictureHeight);
  // The smaller percentage makes both sides fit. A 400 by 300 picture in 200 by 100 gives 50 and
  // 33, so it is drawn 132 by 99; whole percentages can leave a few pixels free.
  const int scale = byWidth < byHeight ? byWidth : byHeight;
  const int width = MulDiv(object->pictureWidth, scale, 100);
  const int height = MulDiv(object->pictureHeight, scale, 100);
  Rect fit{rect.left, rect.top, rect.left + width, rect.top + height};
  if (object->kind() == kKindButton) {
    const int dx = (rect.width() - width) / 2, dy = (rect.height() - height) / 2;
    fit = Rect{fit.left + dx, fit.top + dy, fit.right + dx, fit.bottom + dy};
  }
  return fit;
}

Rect FitPictureOwnSize(const FEDPictureObject* object, const Rect& rect) {
  Rect fit = rect;
  const int dw = rect.width() - object->pictureWidth;
  const int dh = rect.height() - object->pictureHeight;
  const bool centred = object->kind() == kKindButton;
  // Each direction is handled alone. An 80 by 90 picture in 100 by 60 gets width 80 but keeps
  // height 60, so the drawing cuts it at the bottom. On a button the free 20 pixels are split, 10
  // on each side.
  if (dw > 0) {
    fit.left += centred ? dw / 2 : 0;
    fit.right = fit.left + object->pictureWidth;
  }
  if (dh > 0) {
    fit.top += centred ? dh / 2 : 0;
    fit.bottom = fit.top + object->pictureHeight;
  }
  return fit;
}

}  // namespace norvane::designer
