#pragma once
// The scroll bars of a window with the styles kWsHScroll / kWsVScroll
// (DesktopQueries.h names the bars kSbHorz and kSbVert): range, position and
// enabling are kept per window and bar. A range whose minimum equals its
// maximum takes the bar away (the style bit is cleared); any other range
// gives it back. ScrollWindow moves what the window's backing image shows (shown without a paint
// message, the update region with it) and leaves the uncovered strip to the next paint.
//
// REQUIRES: the UI thread.

#include "Platform/ui/DesktopQueries.h"
#include "Platform/ui/UiMessages.h"

namespace norvane {

// False for an unknown window or bar. Without a range set, a bar reads 0 to 0.
bool SetScrollRange(WindowHandle window, int bar, int minimum, int maximum, bool redraw);
bool GetScrollRange(WindowHandle window, int bar, int* minimum, int* maximum);
// Clamped into the range; returns the previous position.
int SetScrollPos(WindowHandle window, int bar, int position, bool redraw);
int GetScrollPos(WindowHandle window, int bar);
// Whether the bar takes the user's actions; a new range does not change it.
bool EnableScrollBar(WindowHandle window, int bar, bool enable);
bool IsScrollBarEnabled(WindowHandle window, int bar);

// Moves the contents of the window's backing image by (dx, dy) pixels and
// invalidates the strips that were uncovered. False for an unknown window.
bool ScrollWindow(WindowHandle window, int dx, int dy);

}  // namespace norvane
