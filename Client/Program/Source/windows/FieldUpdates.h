#pragma once
// Bringing a record window's field-related state up to date: the vertical
// scroll range of the extra text (field 0) shown in the back pane.
//
// REQUIRES: the frame thread.

#include "Client/Program/Source/windows/PerWindow.h"

namespace norvane::windows {

// The vertical scroll maximum for extra text of lines lines of lineHeight
// pixels in a pane clientHeight high: what does not fit, at least 1.
int ExtraTextScrollMax(int lines, int lineHeight, int clientHeight);

// Update flag 0x40 (the back pane was resized): measures field 0 of the
// current record at the back pane's width and sets the record window's
// vertical range to it (in edit mode only when the range falls short).
// Nothing while field 0 has not arrived; the flag then stays set.
void UpdateExtraTextScroll(PerWindow* window);

}  // namespace norvane::windows
