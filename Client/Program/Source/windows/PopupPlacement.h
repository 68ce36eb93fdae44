#pragma once
// Placing popups (picklists, validation windows) so that they do not
// cover what the user works on: away from a rectangle, or away from a
// point under them, inside the work area.
//
// REQUIRES: the UI thread.

#include "Platform/ui/UiMessages.h"

namespace norvane::windows {

class PerWindow;

// The popup's rectangle moved off area to the nearest side (above, below,
// left, right) where it fits inside work; when it fits on no side, the
// side with the least overlap inside work, and *fitted false.
Rect PlaceAwayFromRect(const Rect& popup, const Rect& area, const Rect& work, bool* fitted);

// The popup's rectangle moved beyond the edge nearest to the point (along
// the diagonals) by margin, kept inside work; with mayJump, to the
// opposite side of the point when there is no room. Unchanged when the
// point is not in the popup.
Rect PlaceAwayFromPoint(const Rect& popup, Point point, int margin, const Rect& work, bool mayJump);

// The window-moving forms: MovePopupAwayFromRect unions rect (screen
// coordinates) into the remembered area, which is emptied when the popup
// fits on no side of it.
void MovePopupAwayFromRect(WindowHandle popup, const Rect& rect);
void MovePopupAwayFromPoint(WindowHandle popup, int x, int y, bool mayJump);
// MovePopupAwayFromRect with the rectangle of the window's edited field,
// clipped to its pane, on the screen; nothing when no field is edited.
void MovePopupAwayFromField(WindowHandle popup, PerWindow* window);
// The popup moved: when the user moved it while it is the active window
// (not one of the moves above), the remembered area is emptied, the user
// having put it where it is to be.
void NotePopupMoved(WindowHandle popup);
// The remembered area (empty when none).
Rect RememberedPopupArea();

}  // namespace norvane::windows
