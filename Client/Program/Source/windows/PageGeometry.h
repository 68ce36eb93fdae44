#pragma once
// The geometry of a record window's page in its front pane: heading top T,
// slot pitch P, gap G, separator s, face width W and height H, and the
// slot under a point or a slot's rectangle. With one slot the face sits at
// (0, 0) with no heading, gap or separator.
//
// REQUIRES: the UI thread.

#include <cstdint>

#include "Client/Program/Source/windows/PerWindow.h"

namespace norvane::windows {

struct PageGeometry {
  int slotCount = 1;                                          // n
  int lineHeight = 0;                                         // t
  int headingTop = 0;                                         // T
  int gap = 0;                                                // G
  int separator = 0;                                          // s
  int faceWidth = 0;                                          // W
  int faceHeight = 0;                                         // H
  int pitch() const { return faceHeight - gap + separator; }  // P
};

// The layout style (bits 1-2) and heading lines (bits 3-4) of layoutFlags.
inline int LayoutStyle(std::uint32_t layoutFlags) { return (layoutFlags >> 1) & 3; }
inline int HeadingLines(std::uint32_t layoutFlags) { return (layoutFlags >> 3) & 3; }

// The window's page geometry; a face size not yet known stands as 132 by
// 80 horizontal scroll-bar heights.
PageGeometry PageGeometryOf(const PerWindow* window);

// The slot under y (pane coordinates with the scroll origin added); y is
// made relative to that slot. -1 when the slot is past the page or its
// selection index (pageStart + slot) is not below recordCount.
int PageSlotAt(const PageGeometry& page, std::int32_t pageStart, std::int32_t recordCount, int* y);

// A slot's rectangle in the pane before the scroll origin is taken off.
Rect PageSlotRect(const PageGeometry& page, int slot);

// The selection's record count, the record being added included.
std::int32_t SelectionRecordCount(const PerWindow* window);

// PerWindow::slotAtPoint and slotRect from a window handle: -1, or an
// empty rectangle and 0, for windows that are not record windows.
int RecordWindowHitTest(WindowHandle window, Point* point, bool* inside);
WindowHandle RecordWindowGetSlotRect(WindowHandle window, int slot, bool whole, Rect* rect);

// PerWindow::getFieldRect from a window handle; the rectangle of picture
// button `button` of the slot (with the growth of a list layout's record)
// moved by the slot's top left. Both give an empty rectangle and 0 for
// windows that are not record windows.
WindowHandle RecordWindowGetFieldRect(WindowHandle window, int slot, int field, Rect* rect);
WindowHandle RecordWindowGetButtonRect(WindowHandle window, int slot, int button, Rect* rect);

// A screen point made relative to the slot (its rectangle's top left), or
// for the back pane to the back pane plus its scroll origin; false for
// windows that are not record windows. SlotToWindowPoint is the reverse.
bool ScreenToSlotPoint(WindowHandle window, int slot, bool backPane, Point* point);
bool SlotToWindowPoint(WindowHandle window, int slot, bool backPane, Point* point);

// A pane's scroll origin: long 0 across, long 4 down.
Point ScrollOrigin(WindowHandle pane);

}  // namespace norvane::windows
