#pragma once
// Painting the page of record slots into a record window's front pane:
// each slot's record face, the heading band, the outline of the current
// record, the tag markers and the background around the page. A paint
// repaints whole the slots whose content changed (on a DC of the whole
// pane) and the rest only inside the update area, and gives way to user
// input by stopping; the next paint finishes what it left.
//
// REQUIRES: the UI thread.

#include <cstdint>

#include "Client/Program/Source/formats/DrawingSurface.h"
#include "Client/Program/Source/formats/RecordFace.h"
#include "Client/Program/Source/windows/PerWindow.h"

namespace norvane::windows {

class RECSINK;

// No picture button held down.
inline constexpr int kNoPressedButton = 0xFFFF;

// Paints the page on the pane through updateDc. For a paint message the
// DC's clip box is the area to paint, which is repainted whether or not
// it changed; otherwise only what changed is painted. Slots whose content
// changed are repainted whole on a DC of the whole pane. False when
// painting stopped early (input waiting or the slot count changed): the
// slots it left keep their painted state, so the next paint finishes them.
bool PaintFront(PerWindow* window, WindowHandle pane, DcHandle updateDc, bool paintMessage);

// One slot's record face at (x, y + separator) with the window's options
// (highlighting, edit mode, the changed mark), then the strips of the
// neighbouring faces; the face height.
std::int32_t DisplayRecordWithOptionalClip(DrawingSurface* surface, DcHandle dc, int x, int y,
                                           int separator, PerWindow* window, int slot,
                                           int headingTop, int lineHeight, RECSINK* sink,
                                           formats::RecordDisplayState* state,
                                           bool placeholdersOnly);
// The format's heading band with the slot's record at (x, 0).
void DrawHeadingBand(DrawingSurface* surface, int x, PerWindow* window, int slot, RECSINK* sink,
                     formats::RecordDisplayState* state, bool placeholdersOnly);
// The format's static items at (x, y - yOffset) clipped to the rectangle
// (x, y, width, height) when a record is wanted; else, or when that draws
// nothing (list layouts), the rectangle in the set's background unless
// flags hold 0x100 or 0x200. Nothing when the clip is empty.
void DrawSlotBack(DrawingSurface* surface, DcHandle dc, int x, int y, int width, int height,
                  int yOffset, FontSet* set, formats::Format* format, std::int32_t wantedRecord,
                  std::uint32_t flags);
// A slot's background: the heading band for slot 0 under a heading, then
// the face's static items, kept inside the slot.
void ClearSlot(DrawingSurface* surface, DcHandle dc, int x, int y, int separator, PerWindow* window,
               int slot, int headingTop, int lineHeight, int pressedButton);
// The lines a face shares with its neighbours, drawn from their backs.
void DrawNeighbourBacks(DrawingSurface* surface, DcHandle dc, int x, int y, int separator,
                        PerWindow* window, int slot);
// The picture button held down in the slot; kNoPressedButton when none.
int PageCurrentPressedButton(PerWindow* window, int slot);

// How many front-pane paints are running (nested paints see more than 1).
int PagePaintDepth();

// The XOR-ed focus rectangle of field dragging on a pane: removed before
// a face is painted under it and drawn again after. Nothing until field
// dragging installs its painter.
using DragFocusPainter = void (*)(WindowHandle pane, DcHandle dc);
void InstallDragFocusPainter(DragFocusPainter painter);
void ToggleDragFocus(WindowHandle pane, DcHandle dc);

}  // namespace norvane::windows
