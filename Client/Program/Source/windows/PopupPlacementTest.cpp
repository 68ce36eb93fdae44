#include "Client/Program/Source/windows/PopupPlacement.h"

#include <gtest/gtest.h>

namespace norvane::windows {
namespace {

const Rect kWork{0, 0, 1000, 800};

TEST(PopupPlacement, APopupOverTheAreaGoesToTheNearestSideWhereItFits) {
  struct Row {
    const char* name;
    Rect popup, area;
    Rect expected;
    bool fitted;
  } rows[] = {
      {"clear of the area stays", {0, 0, 100, 50}, {200, 200, 300, 220}, {0, 0, 100, 50}, true},
      {"just below the field",
       {200, 210, 400, 310},
       {200, 180, 500, 220},
       {200, 220, 400, 320},
       true},
      {"above when there is no room below",
       {200, 700, 400, 800},
       {200, 690, 500, 720},
       {200, 590, 400, 690},
       true},
      {"kept inside the work area across",
       {900, 300, 1100, 350},
       {850, 290, 990, 310},
       {800, 310, 1000, 360},
       true},
      {"no side fits: the least overlap",
       {0, 0, 1000, 760},
       {0, 50, 1000, 100},
       {0, 0, 1000, 760},
       false},
      {"taller than the room above, fits below",
       {0, 0, 1000, 700},
       {0, 50, 1000, 100},
       {0, 100, 1000, 800},
       true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    bool fitted = false;
    EXPECT_EQ(PlaceAwayFromRect(row.popup, row.area, kWork, &fitted), row.expected);
    EXPECT_EQ(fitted, row.fitted);
  }
}

TEST(PopupPlacement, APointUnderThePopupPushesItPastTheNearestEdge) {
  const Rect popup{100, 100, 300, 200};
  EXPECT_EQ(PlaceAwayFromPoint(popup, Point{50, 50}, 10, kWork, false), popup);  // not in it
  // Near the top edge: the popup goes below the point.
  EXPECT_EQ(PlaceAwayFromPoint(popup, Point{200, 105}, 10, kWork, false),
            (Rect{100, 115, 300, 215}));
  // Near the left edge: to the right of the point.
  EXPECT_EQ(PlaceAwayFromPoint(popup, Point{105, 150}, 10, kWork, false),
            (Rect{115, 100, 315, 200}));
  // Near the bottom of the screen's popup: above it.
  const Rect low{100, 700, 300, 800};
  EXPECT_EQ(PlaceAwayFromPoint(low, Point{200, 795}, 10, kWork, false), (Rect{100, 685, 300, 785}));
  // Near the top edge with no room below: kept in, or jumps above with leave.
  const Rect bottom{100, 690, 300, 790};
  EXPECT_EQ(PlaceAwayFromPoint(bottom, Point{200, 695}, 10, kWork, false),
            (Rect{100, 700, 300, 800}));
  EXPECT_EQ(PlaceAwayFromPoint(bottom, Point{200, 695}, 10, kWork, true),
            (Rect{100, 585, 300, 685}));
}

}  // namespace
}  // namespace norvane::windows
