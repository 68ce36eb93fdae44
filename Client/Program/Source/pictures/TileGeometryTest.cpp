#include "Client/Program/Source/pictures/TileGeometry.h"

#include <gtest/gtest.h>

namespace norvane {
namespace {

TEST(TileGeometry, TileRectangles) {
  // 1000 x 400 in 3 columns and 2 rows, cell 1000 x 600: a third of the
  // cell's width is 8 x (125 / 3) = 328.
  const TileGrid grid{1000, 400, 100, 40, 6, 2, 3, 1000, 600};
  const TileGrid column{700, 1000, 70, 100, 3, 3, 1, 700, 400};
  const TileGrid single{640, 480, 64, 48, 1, 1, 1, 640, 480};
  const TileGrid oneRow{1000, 300, 10, 3, 3, 1, 3, 1000, 300};
  const struct {
    const char* edge;
    const TileGrid& grid;
    int tile;
    Rect rect;
  } cases[] = {
      {"first tile", grid, 0, {0, 0, 328, 200}},
      {"column 1, row 1", grid, 3, {328, 200, 664, 400}},
      {"last column cut at the width", grid, 5, {664, 200, 1000, 400}},
      {"single column, last row cut at the height", column, 2, {0, 800, 700, 1000}},
      {"one row spans the height", oneRow, 1, {328, 0, 664, 300}},
      {"one tile is the whole picture", single, 7, {0, 0, 640, 480}},
      {"tile past the count", grid, 6, {}},
      {"preview", grid, kPreviewTile, {0, 0, 100, 40}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TileRect(c.grid, c.tile), c.rect) << c.edge;
  }
  const TileGrid five{1000, 400, 1, 1, 5, 2, 3, 1000, 600};
  EXPECT_EQ(TileRect(five, 5), Rect{}) << "tile 5 of 5";
}

TEST(TileGeometry, BoundariesAndDrawingOrder) {
  EXPECT_EQ(TileBoundary(1000, 0, 3), 0);
  EXPECT_EQ(TileBoundary(1000, 1, 3), 328);
  EXPECT_EQ(TileBoundary(1000, 3, 3), 1000);
  EXPECT_EQ(TileBoundary(1000, 4, 3), 1328);
  EXPECT_EQ(TileBoundary(600, 2, 0), 400);
  // Edges of huge cells far down the grid stay at the int's limit, and the
  // tiles there lie outside the picture.
  EXPECT_EQ(TileBoundary(0x7FFFFFFF, 65535, 3), 0x7FFFFFFF);
  const TileGrid huge{100, 100, 1, 1, 40, 20, 2, 0x7FFFFFFF, 0x7FFFFFFF};
  EXPECT_EQ(TileRect(huge, 39).right, 100);
  EXPECT_GE(TileRect(huge, 39).left, 100);
  // Such a tile is empty at the picture's edge: its width and height are
  // plain subtractions that cannot overflow.
  for (int tile : {21, 39}) {
    const Rect rect = TileRect(huge, tile);
    EXPECT_EQ(rect.right - rect.left, 0) << tile;
    EXPECT_GE(rect.bottom - rect.top, 0) << tile;
  }
  // across 3, down 2: drawing order 4 is row 1, column 1, tile 1 + 2 x 1.
  EXPECT_EQ(TileNumberFromDrawingOrder(3, 2, 4), 3);
  EXPECT_EQ(TileNumberFromDrawingOrder(3, 2, 0), 0);
  EXPECT_EQ(TileNumberFromDrawingOrder(3, 2, 2), 4);
  EXPECT_EQ(TileNumberFromDrawingOrder(0, 2, 1), 1);
}

}  // namespace
}  // namespace norvane
