/*
 * Keeps the layout editor's geometry: the pixel size of a cell at the current zoom, the band a row
 * falls in, and the conversion between cells and canvas pixels. UpdateEditorScale sets the cell
 * size from the font set and marks the line heights of styled objects as stale;
 * GetObjectLineMetrics measures them again when next asked. The conversions rest on that shared
 * state and on the origin, so the scale must be updated after a change of zoom or font set and
 * before positions are converted. The destructor takes the editor apart in a fixed order.
 */
#include "Client/Program/Source/designer/FormatEditor.h"

#include <algorithm>

#include "Client/Program/Source/designer/CanvasDrawing.h"
#include "Client/Program/Source/designer/CanvasSelection.h"
#include "Client/Program/Source/designer/CanvasWindow.h"
#include "Client/Program/Source/designer/StatusLine.h"
#include "Client/Program/Source/designer/UndoRecord.h"
#include "Client/Program/Source/formats/FontCache.h"
#include "Client/Program/Source/formats/FontSet.h"
#include "Client/Program/Source/formats/FontTable.h"
#include "Client/Program/Source/formats/Format.h"
#include "Client/Program/Source/formats/FormatFile.h"
#include "Client/Program/Source/formats/PrintSpecification.h"
#include "Client/Program/Source/services/drawing/SharedFontCache.h"
#include "Engine/storage/shared/TermRules.h"
#include "Platform/core/MulDiv.h"
#include "Platform/ui/ScopedGdi.h"
#include "Platform/ui/UiWindow.h"

namespace norvane::designer {
namespace {

constexpr uint8_t kDraftQuality = 1;

// Zoom is a percentage: 8 at a zoom of 75 gives 6.
int32_t zoomed(const FormatEditor* editor, int32_t value) {
  return MulDiv(value, editor->zoom, 100);
}

// The object's own line height and ascent on the device, from the largest
// of its style's fonts.
void measureStyle(DcHandle dc, const ObjectStyle& style, int32_t* lineHeight, int32_t* ascent) {
  FontMeasure measure;
  // The count is clamped to the three slots of style.font, so a value out of range cannot index
  // past them.
  const int count = std::clamp<int>(style.fontCount, 0, 3);
  for (int i = 0; i < count; ++i) {
    const GdiHandle font = ScaleFontToDevice(dc, style.font[i], -1);
    if (font == 0) continue;
    MeasureFont(dc, font, 0, &measure);
    DeleteFontCached(font);
  }
  *lineHeight = measure.height;
  *ascent = measure.ascent;
}

// Lines are left out even when styled, since they have no text to place on a baseline and keep to
// the normal rows.
bool placedByOwnLines(const FEDObject* object) {
  return object != nullptr && object->hasOwnStyle() && object->kind() != kKindLine;
}

}  // namespace

FormatEditor::~FormatEditor() {
  // The status line is detached first, so that it does not go on pointing to an editor being
  // destroyed. Deleting objects below always takes the head, so the loop ends only because
  // DeleteDesignerObject moves the head on.
  if (AttachedStatusEditor() == this) AttachStatusLine(nullptr);
  ClearUndoHistory(this);
  ClearRedoHistory(this);
  while (objects != nullptr) DeleteDesignerObject(objects);
  // The sets and the map stand on the format file's.
  toolbarSets.reset();
  keyboardMap.reset();
  FontSet::release(fontSet);
  formats::Format::release(savedFormat);
  formats::Format::release(format);
  formats::FormatFile::release(formatFile);
  delete printSpecification;
  // Both pointers may name the same rules; each holds a reference of its own, so both are
  // released.
  if (collatingRules != nullptr) collatingRules->release();
  if (secondaryRules != nullptr) secondaryRules->release();
  if (zoomedFont != 0) DeleteObject(zoomedFont);
}

void InitEditorGeometry(FormatEditor* editor) {
  editor->pageLeft = 0;
  editor->pageTop = 0;
  editor->pageRight = 1;
  editor->pageBottom = 1;
  editor->zoom = kDefaultZoom;
  // Without a font set UpdateEditorScale leaves these in place, and the conversions divide by
  // them. Zoom must be set before that call, which reads it.
  editor->columnWidth = kPlaceholderColumnWidth;
  editor->rowHeight = kPlaceholderRowHeight;
  editor->canvasMode = 0;
  editor->pageHeadingRows = 0;
  editor->continuationHeadingRows = 0;
  editor->continuationFootingRows = 0;
  editor->pageFootingRows = 0;
  UpdateEditorScale(editor);
  // The extents are computed later by the canvas: one empty column and row
  // before them.
  editor->originColumn = editor->extentLeft - 1;
  editor->originRow = editor->extentTop - 1;
}

void UpdateEditorScale(FormatEditor* editor) {
  const FontSet* set = editor->fontSet;
  if (set != nullptr) {
    // A cell is never less than a pixel, so that hit tests can divide by it.
    editor->columnWidth = std::max(1, zoomed(editor, set->words[kWordNominalWidth]));
    editor->rowHeight = std::max(1, zoomed(editor, FontSet::metric(set, 0)));
  }
  // Below zero means not measured. Deleted objects are marked as well, so one that comes back does
  // not bring an old height with it.
  for (FEDObject* o = editor->objects; o != nullptr; o = o->next) {
    if (o->hasOwnStyle()) o->style.lineHeight = -1;
  }
  if (set != nullptr) {
    LogFont base;
    UnpackLogFont(set->description.fonts[0], &base);
    base.width = MulDiv(base.width, set->words[kWordResolutionX], 1440);
    // Scaled without its sign, which is put back after: in a LogFont a negative height means
    // character height and a positive one cell height. A height of -240 at resolution 96 gives 16,
    // and at zoom 150 ends as -24.
    const int height = MulDiv(std::abs(base.height), set->words[kWordResolutionY], 1440);
    base.height = zoomed(editor, base.height < 0 ? -height : height);
    base.quality = kDraftQuality;
    const GdiHandle font = CreateFontIndirect(base);
    // The old font is given up only once the new one exists, so a failure leaves the editor with a
    // usable font.
    if (font != 0) {
      if (editor->zoomedFont != 0) DeleteObject(editor->zoomedFont);
      editor->zoomedFont = font;
    }
  }
  for (FEDObject* o = editor->objects; o != nullptr; o = o->next) {
    if (o->isLive()) MeasureFixedText(editor, o);
  }
  // A scratch editor has no windows, and its handles of 0 skip the repainting.
  if (editor->canvasWindow != 0) {
    PostCanvasExtentUpdate(editor);
    PostCanvasScrollBarUpdate(editor);
    InvalidateRect(editor->canvasWindow, nullptr, true);
  }
  if (editor->verticalRuler != 0) InvalidateRect(editor->verticalRuler, nullptr, true);
  if (editor->horizontalRuler != 0) InvalidateRect(editor->horizontalRuler, nullptr, true);
}

// With top 0, bottom 20 and bands of 2, 1, 1 and 1 rows, rows 0 and 1 are page heading, 2
// continuation heading, 3 to 17 body, 18 continuation footing and 19 page footing. Headings are
// tested first and win where bands overlap. The 64-bit differences keep extreme rows from
// overflowing.
int BandOfRow(const FormatEditor* editor, int32_t row) {
  const int64_t d = static_cast<int64_t>(row) - editor->pageTop;
  if (d < 0) return kBandAbovePage;
  if (d < editor->pageHeadingRows) return kBandPageHeading;
  if (d < editor->pageHeadingRows + editor->continuationHeadingRows)
    return kBandContinuationHeading;
  const int64_t e = static_cast<int64_t>(row) - editor->pageBottom;
  if (e >= 0) return kBandBelowPage;
  if (e + editor->pageFootingRows >= 0) return kBandPageFooting;
  if (e + editor->pageFootingRows + editor->continuationFootingRows >= 0)
    return kBandContinuationFooting;
  return kBandBody;
}

// Borrows the band values for columns: above stands for left of the page and below for right of
// it. The right edge itself is outside.
int ClassOfColumn(const FormatEditor* editor, int32_t column) {
  if (column < editor->pageLeft) return kBandAbovePage;
  if (column < editor->pageRight) return kBandBody;
  return kBandBelowPage;
}

int32_t ZoomedStandardAscent(const FormatEditor* editor) {
  return editor->fontSet != nullptr ? zoomed(editor, editor->fontSet->words[kWordAscent]) : 0;
}

void GetObjectLineMetrics(DcHandle dc, const FormatEditor* editor, FEDObject* object,
                          int32_t* lineHeight, int32_t* ascent, bool zoom) {
  ObjectStyle& style = object->style;
  // The style caches the height and ascent without zoom, so one measurement serves both kinds of
  // caller. A screen context is made only when nothing is cached and none was passed.
  if (style.lineHeight < 0) {
    if (dc != 0) {
      measureStyle(dc, style, &style.lineHeight, &style.ascent);
    } else {
      ScopedDc screen(CreateScreenDc());
      measureStyle(screen.get(), style, &style.lineHeight, &style.ascent);
    }
    // A style without a usable font keeps the format's own lines.
    if (style.lineHeight <= 0 && editor->fontSet != nullptr) {
      style.lineHeight = FontSet::metric(editor->fontSet, 0);
      style.ascent = editor->fontSet->words[kWordAscent];
    }
  }
  // Never below 1, with or without zoom, because rowOfPixel divides by it.
  const int32_t height = std::max(1, style.lineHeight);
  *lineHeight = zoom ? std::max(1, zoomed(editor, height)) : height;
  *ascent = zoom ? zoomed(editor, style.ascent) : style.ascent;
}

Rect CellRectToPixels(const FormatEditor* editor, const CellRect& cells, FEDObject* object) {
  Rect pixels;
  pixels.left = (cells.left - editor->originColumn) * editor->columnWidth;
  pixels.right = (cells.right - editor->originColumn) * editor->columnWidth;
  // Take a row height of 16, origin -1, standard ascent 12, and an object at row 2 with ascent 20
  // and lines of 26. Its top is 48 - 20 + 12 = 40, and two rows end at 92.
  if (placedByOwnLines(object)) {
    int32_t height = 0, ascent = 0;
    GetObjectLineMetrics(0, editor, object, &height, &ascent, true);
    // The first baseline sits on the row's normal baseline.
    pixels.top =
        (cells.top - editor->originRow) * editor->rowHeight - ascent + ZoomedStandardAscent(editor);
    pixels.bottom = pixels.top + (cells.bottom - cells.top) * height;
  } else {
    pixels.top = (cells.top - editor->originRow) * editor->rowHeight;
    pixels.bottom = (cells.bottom - editor->originRow) * editor->rowHeight;
  }
  return pixels;
}

namespace {

// The row of pixel y, counted in the object's own lines from its top when
// the object is styled and begins at or above y.
int32_t rowOfPixel(const FormatEditor* editor, int y, FEDObject* object, int32_t* ownLine) {
  *ownLine = 0;
  if (placedByOwnLines(object)) {
    const Rect own = CellRectToPixels(editor, object->position, object);
    // A pixel above the object is counted in normal rows and ownLine stays 0, which tells
    // PixelRectToCells to do the same for the bottom.
    if (own.top <= y) {
      int32_t height = 0, ascent = 0;
      GetObjectLineMetrics(0, editor, object, &height, &ascent, true);
      *ownLine = height;
      return (y - own.top) / height + object->position.top;
    }
  }
  return y / editor->rowHeight + editor->originRow;
}

}  // namespace

Point PixelPointToCell(const FormatEditor* editor, Point point, FEDObject* object) {
  int32_t ownLine = 0;
  return Point{point.x / editor->columnWidth + editor->originColumn,
               rowOfPixel(editor, point.y, object, &ownLine)};
}

CellRect PixelRectToCells(const FormatEditor* editor, const Rect& pixels, FEDObject* object) {
  CellRect cells;
  cells.left = pixels.left / editor->columnWidth + editor->originColumn;
  cells.right = pixels.right / editor->columnWidth + editor->originColumn;
  int32_t ownLine = 0;
  cells.top = rowOfPixel(editor, pixels.top, object, &ownLine);
  if (ownLine > 0) {
    const int32_t height = pixels.bottom - pixels.top;
    // A line covered in part counts as whole: 60 pixels in lines of 26 make 3 rows, so the text's
    // last line is not cut off.
    cells.bottom = cells.top + height / ownLine + (height % ownLine != 0 ? 1 : 0);
  } else {
    cells.bottom = pixels.bottom / editor->rowHeight + editor->originRow;
  }
  return cells;
}

}  // namespace norvane::designer
