// Picture buttons and field controls drawn anew alone when the window's
// mode changes or a button is pressed, instead of the whole page.

#include "Client/Program/Source/formats/FaceGeometry.h"
#include "Client/Program/Source/formats/ModeUpdates.h"
#include "Client/Program/Source/windows/PageGeometry.h"
#include "Client/Program/Source/windows/PerWindow.h"

namespace norvane::windows {
namespace {

// The current record and the heading band are drawn as the current
// record's; every other slot as another record's.
constexpr int kModeCurrent = 1;
constexpr int kModeOther = 0;

Point TopLeft(const Rect& rect) { return Point{rect.left, rect.top}; }

}  // namespace

int PerWindow::updateButtonStates(PerWindow* window, int currentSlot) {
  if (window == nullptr || window->hFront == 0) return 0;
  const formats::Format* format = LayoutOf(window);
  formats::GrowthRecord* growth = layoutListItem(window);
  const PageGeometry page = PageGeometryOf(window);
  Rect area;
  slotRect(window, currentSlot, false, &area);
  Point at = TopLeft(area);
  formats::UpdateItemsForMode(kModeCurrent, window->hFront, &at, window->fontSet(), growth, format);
  if (page.headingTop > 0) {
    formats::UpdateItemsForMode(kModeCurrent, window->hFront, nullptr, window->fontSet(), growth,
                                format);
  }
  for (int slot = 0; slot < page.slotCount; ++slot) {
    if (slot == currentSlot) continue;
    slotRect(window, slot, false, &area);
    at = TopLeft(area);
    formats::UpdateItemsForMode(kModeOther, window->hFront, &at, window->fontSet(), growth, format);
  }
  return page.slotCount;
}

void PerWindow::invalidateButton(PerWindow* window, int id, int slot) {
  if (window == nullptr || window->hFront == 0 || id == -1) return;
  Rect area;
  slotRect(window, slot, false, &area);
  formats::ButtonInvalidation what;
  what.window = window->hFront;
  what.x = area.left;
  what.y = area.top;
  what.face = window->fontSet();
  what.growth = layoutListItem(window);
  what.format = LayoutOf(window);
  what.band = formats::kBandBody;
  what.id = id;
  formats::InvalidateButtons(what);
  if (PageGeometryOf(window).headingTop > 0) {
    what.x = 0;
    what.y = 0;
    what.band = formats::kBandHeading1;
    formats::InvalidateButtons(what);
  }
}

}  // namespace norvane::windows
