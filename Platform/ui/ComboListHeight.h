#pragma once
// How tall a dropping combo box stands with its list open: the box and its
// list together are at most the height set, the list showing as many of
// its entries as fit (scrolling the rest). Without a height set the list
// keeps the toolkit's own length.
//
// REQUIRES: the UI thread.

#include "Platform/core/Window.h"

namespace norvane {

// height 0 forgets it. False for a window that is no combo box.
bool SetComboDroppedHeight(WindowHandle combo, int height);
// The height set, 0 when none.
int ComboDroppedHeight(WindowHandle combo);

}  // namespace norvane
