#pragma once
// Where the tiles of a stored picture lie. Tiles are numbered down the
// columns: tile t is in column t / down and row t % down. In a picture of
// more than one tile column a cell holds three tile columns and three tile
// rows; tile columns start on multiples of 8 pixels. The picture object
// passes its grid values in.
//
// Stateless; any thread.

#include "Platform/ui/UiMessages.h"

namespace norvane {

struct TileGrid {
  int width = 0;  // the picture, in pixels
  int height = 0;
  int previewWidth = 0;
  int previewHeight = 0;
  int tileCount = 0;
  int down = 0;    // tile rows
  int across = 0;  // tile columns
  int cellWidth = 0;
  int cellHeight = 0;
};

// The tile number of the preview.
inline constexpr int kPreviewTile = -1;

// Boundary k of cells of cellSize: the thirds of a cell brought down to a
// multiple of 2^shift.
int TileBoundary(int cellSize, int k, int shift);
// The rectangle of tile (kPreviewTile: the preview), right and bottom
// exclusive and inside the picture; empty for a tile the grid lacks.
Rect TileRect(const TileGrid& grid, int tile);
// Tile number n counted along the rows becomes the column-wise number.
int TileNumberFromDrawingOrder(int across, int down, int n);

}  // namespace norvane
