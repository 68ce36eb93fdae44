#pragma once
// A text a combo box with an edit draws behind what is typed in it (a
// blank's width after the typed text, in its own font and the grey-text
// colour on the window colour, clipped to the edit), drawn each time the
// edit paints itself: a field chooser shows the chosen field's
// description there.
//
// REQUIRES: the UI thread.

#include <string>
#include <string_view>

#include "Platform/core/Window.h"
#include "Platform/ui/GdiObjects.h"

namespace norvane {

// Sets the text (empty: none) and its font (0: the combo box's own) and
// repaints the edit. False for a window that is no combo box with an edit.
bool SetComboTrailingText(WindowHandle combo, std::u16string_view text, GdiHandle font);

// The text set, and where its drawing starts in the edit's pixels (-1 while
// nothing is drawn).
std::u16string ComboTrailingText(WindowHandle combo, int* x);

}  // namespace norvane
