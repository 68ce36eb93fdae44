#pragma once
// Painting a format under design: the background that shows the page and
// the background pictures, the grid of cells, and every layout object drawn
// by its kind as a working view (fields and merge blocks as tinted boxes
// with their names and captions, fields hatched where other items cross
// them, pictures scaled as the format scales them). Also the measuring of
// fixed texts, whose width follows their text, and the fitting of pictures
// into graphics and pushbuttons.
//
// REQUIRES: the UI thread.

#include "Client/Program/Source/designer/FEDObject.h"
#include "Platform/ui/DrawingSurface.h"

namespace norvane::designer {

struct FormatEditor;
class FEDPictureObject;

// The canvas's colours.
inline constexpr ColorRef kCanvasOutlineColour = Rgb(192, 192, 192);
inline constexpr ColorRef kCanvasFieldColour = Rgb(255, 255, 128);
inline constexpr ColorRef kCanvasMergeColour = Rgb(224, 224, 224);
inline constexpr ColorRef kCanvasPageColour = Rgb(128, 255, 255);
inline constexpr ColorRef kCanvasOutsideColour = Rgb(192, 255, 255);
inline constexpr ColorRef kCanvasBackgroundPictureColour = Rgb(128, 192, 192);
inline constexpr ColorRef kCanvasUncoveredColour = Rgb(192, 224, 224);
inline constexpr ColorRef kCanvasHatchColour = Rgb(255, 104, 32);

// Sets the brush origin so that 8 x 8 patterns line up with the cells.
void AlignCanvasBrush(DcHandle dc, const FormatEditor* editor);

// Draws one object by its kind (nothing for a kind outside 1-6).
void DrawDesignerObject(DcHandle dc, FEDObject* object);
// Every live object that is not being edited in place and that reaches the
// clip box, each selected one with its handles: background graphics first,
// then the others, each group first linked first, so that the head lies
// on top.
void DrawAllObjects(DcHandle dc, FormatEditor* editor);
// The page, the area outside it, the background pictures' areas and the
// grid over paint; the opaque objects' areas are left to them.
void PaintCanvasBackground(FormatEditor* editor, DcHandle dc, const Rect& paint);
// The cell grid over rect (nothing at 50 per cent or less); with snap the
// rectangle's edges are first moved onto cell boundaries.
void DrawCellGrid(const FormatEditor* editor, DcHandle dc, Rect rect, bool snap);

// Font index of the object's own style made for dc (the screen for 0) at
// the editor's zoom, or at 100 per cent when not zoomed; 0 for an object
// without its own style. The caller deletes it with DeleteFontCached.
GdiHandle ObjectFont(DcHandle dc, const FormatEditor* editor, const FEDObject* object, int index,
                     bool zoomed);
// A fixed text's cells from its text measured on the screen, its aligned
// edge (or centre) kept; other kinds are left alone.
void MeasureFixedText(FormatEditor* editor, FEDObject* object);

// Where a graphic's or pushbutton's picture goes in rect: scaled in whole
// per cent to fit without distortion, or its own size cut to the
// rectangle; a graphic keeps the top-left corner, a pushbutton centres.
Rect FitPictureProportionally(const FEDPictureObject* object, const Rect& rect);
Rect FitPictureOwnSize(const FEDPictureObject* object, const Rect& rect);

}  // namespace norvane::designer
