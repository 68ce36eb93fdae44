#pragma once
// Bringing a record window's field-related state up to date: the vertical
// scroll range of the extra text (field 0) shown in the back pane, the
// repaints of single fields (PerWindow::invalidateField and its kin), the
// current field (update flag 0x800) and the fields that show the matches
// of the window's search.
//
// REQUIRES: the UI thread.

#include "Client/Program/Source/windows/PerWindow.h"

namespace norvane {
class SearchSpec;
}

namespace norvane::windows {

// The search whose matches the window's fields show: the search held by
// the newest history entry of the window's selection when a search that
// finds words or text made it (Select, Select also, Include, Step Browse
// or a fresh selection, by index terms, relations or field data), while
// matches are highlighted and the window is not in edit mode; else null.
SearchSpec* HighlightedSearch(PerWindow* window);

// The vertical scroll maximum for extra text of lines lines of lineHeight
// pixels in a pane clientHeight high: what does not fit, at least 1.
int ExtraTextScrollMax(int lines, int lineHeight, int clientHeight);

// Update flag 0x40 (the back pane was resized): measures field 0 of the
// current record at the back pane's width and sets the record window's
// vertical range to it (in edit mode only when the range falls short).
// Nothing while field 0 has not arrived; the flag then stays set.
void UpdateExtraTextScroll(PerWindow* window);

}  // namespace norvane::windows
