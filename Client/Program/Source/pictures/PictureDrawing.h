#pragma once
// Drawing pictures into rectangles of a device context, tile by tile: a
// stored picture that is still arriving shows its tiles as they come and
// a placeholder pattern (the tile asked for) elsewhere. The drawing of
// field objects on record faces: the picture fitted and centred in its
// field, the background around it, and the red cross over a picture
// marked for removal.

#include "Client/Program/Source/formats/RecordFace.h"
#include "Platform/ui/DrawingSurface.h"
#include "Platform/ui/GdiObjects.h"

namespace norvane {

class RIMAGE;

// The largest size inside rect that keeps the picture's shape (its
// resolutions counted); (0, 0) when it cannot be computed.
Size FitPictureSize(const RIMAGE* picture, const Rect& rect);
// A rectangle of width x height centred in rect (the spare room halved,
// rounded down).
Rect CentreRect(const Rect& rect, int width, int height);
// The size a tile of own's size drawn into rect is cached at: rect's,
// halved while its 24-bit pixels pass 16.7 MB, never below the tile's own.
Size CachedTileSize(const Rect& rect, const Rect& own);
// One tile (or the preview, -1) scaled into rect through the drawing
// cache: decoded once at its own size and, unless noRescale, resampled
// once to the size drawn (halved while its 24-bit pixels pass 16.7 MB, at
// least its own size). -1 when the tile is missing (it has been asked
// for), else 0.
int DrawTile(RIMAGE* picture, DcHandle dc, const Rect& rect, int tile, int depth, bool noRescale);
// The whole picture stretched into rect at depth (-2 4 bits, -3 24 bits);
// a missing tile is asked for and shows the pattern in placeholderText
// over placeholderBack. False when some tile was missing.
bool DrawPicture(RIMAGE* picture, DcHandle dc, const Rect& rect, int depth,
                 ColorRef placeholderText, ColorRef placeholderBack, bool noRescale = false);
// The picture fitted and centred in rect, background (may be 0) around it.
bool DrawPictureInField(RIMAGE* picture, DcHandle dc, const Rect& rect, GdiHandle background);
// The removal mark: a red diagonal cross filling rect's largest centred
// square.
void DrawRemovedCross(DcHandle dc, const Rect& rect);
// The record face's field-object painter.
void DrawFieldObjectsOnFace(const formats::FieldObjectDrawing& drawing);

}  // namespace norvane
