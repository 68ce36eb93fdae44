#pragma once
// The utility library's counted start and end, and the fonts the client's
// dialogs and custom controls share. The fonts follow the private ini
// switch "Use Message Box Fonts": nonzero takes the desktop's message-box
// font, 0 the classic 8-point "MS Shell Dlg"; above 1, ApplyDialogFont also
// gives every dialog's controls the library's normal font.
//
// REQUIRES: the UI thread.

#include <cstdint>

#include "Platform/ui/Fonts.h"
#include "Platform/ui/UiMessages.h"

namespace norvane {

// What later parts of the toolkit start with the library (window classes
// of custom controls and of the status-bar progress window, the Alt+keypad
// hook): each step's start runs, in the order added, when the library
// starts, and its stop, in reverse order, when it ends. Add steps before
// the first start.
struct UiLibraryStep {
  void (*start)();
  void (*stop)();
};
void AddUiLibraryStep(const UiLibraryStep& step);

// The first start reads the metrics, makes the fonts, runs the steps and
// loads the shared bitmap; every start counts. Returns the new count.
int InitUiLibrary();
// The last end undoes the first start; returns the new count.
int TermUiLibrary();
int UiLibraryUseCount();

void MakeDialogFonts();
GdiHandle GetLibraryNormalFont();
GdiHandle GetLibraryBoldFont();
GdiHandle GetLibrarySmallFont();
// The pair the custom controls use (the same fonts).
GdiHandle GetControlNormalFont();
GdiHandle GetControlBoldFont();

// With "Use Message Box Fonts" above 1: the normal font to the dialog and
// all its children, without redrawing.
void ApplyDialogFont(WindowHandle dialog);
// Made on first use and kept for the process.
GdiHandle GetDialogBoldFont();
GdiHandle GetDialogHeadingFont();
GdiHandle GetMarlettFont();
void SetDlgItemBoldFont(WindowHandle dialog, int item);
void SetDlgItemMarlettFont(WindowHandle dialog, int item);

// GetTextMetrics with the maximum character width cut to the widest of the
// codes 0-255 when that is smaller (some fonts report a maximum far above
// their real characters). 1, or 0 when GetTextMetrics fails.
int GetTextMetricsCapped(DcHandle dc, TextMetrics* metrics);

}  // namespace norvane
