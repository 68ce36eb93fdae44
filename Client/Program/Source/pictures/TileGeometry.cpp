#include "Client/Program/Source/pictures/TileGeometry.h"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace norvane {
namespace {

// Edges of large cells far down a grid pass what an int holds; they lie
// outside every picture, so they are held at the int's limits.
int ClampedEdge(std::int64_t edge) {
  return static_cast<int>(std::clamp<std::int64_t>(edge, std::numeric_limits<int>::min(),
                                                   std::numeric_limits<int>::max()));
}

}  // namespace

int TileBoundary(int cellSize, int k, int shift) {
  const std::int64_t third =
      (std::int64_t{k % 3} * (cellSize >> shift)) / 3 * (std::int64_t{1} << shift);
  return ClampedEdge(third + std::int64_t{cellSize} * (k / 3));
}

Rect TileRect(const TileGrid& grid, int tile) {
  if (tile == kPreviewTile) return Rect{0, 0, grid.previewWidth, grid.previewHeight};
  if (grid.tileCount == 1) return Rect{0, 0, grid.width, grid.height};
  if (tile < 0 || tile >= grid.tileCount || grid.down < 1) return Rect{};
  const int column = tile / grid.down;
  const int row = tile % grid.down;
  Rect rect;
  if (grid.tileCount / grid.down == 1) {
    rect = Rect{0, ClampedEdge(std::int64_t{row} * grid.cellHeight), grid.width,
                ClampedEdge((std::int64_t{row} + 1) * grid.cellHeight)};
  } else {
    rect.left = TileBoundary(grid.cellWidth, column, 3);
    rect.right = TileBoundary(grid.cellWidth, column + 1, 3);
    if (grid.down == 1) {
      rect.top = 0, rect.bottom = grid.height;
    } else {
      rect.top = TileBoundary(grid.cellHeight, row, 0);
      rect.bottom = TileBoundary(grid.cellHeight, row + 1, 0);
    }
  }
  // Inside the picture: a tile past its edge is empty there, so its width
  // and height never overflow.
  rect.left = std::clamp(rect.left, 0, std::max(grid.width, 0));
  rect.top = std::clamp(rect.top, 0, std::max(grid.height, 0));
  rect.right = std::clamp(rect.right, rect.left, std::max(grid.width, rect.left));
  rect.bottom = std::clamp(rect.bottom, rect.top, std::max(grid.height, rect.top));
  return rect;
}

int TileNumberFromDrawingOrder(int across, int down, int n) {
  // A grid without columns is read as one column.
  across = std::max(across, 1);
  return n / across + down * (n % across);
}

}  // namespace norvane
