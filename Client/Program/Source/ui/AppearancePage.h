#pragma once
// Inside the appearance page: the operations its procedure calls when the
// user changes a control, and the filling of its lists.
//
// REQUIRES: the UI thread.

#include "Client/Program/Source/ui/TextStyleEditor.h"

namespace norvane {

void InitAppearancePage(WindowHandle page, TextStyleEditor* ed, bool firstTime);
void FillFontList(WindowHandle page, TextStyleEditor* ed);
void FillSizeList(WindowHandle page, TextStyleEditor* ed);
void RefreshFontControls(WindowHandle page, TextStyleEditor* ed);
void SelectColourEntry(WindowHandle page, TextStyleEditor* ed, int list, ColorRef colour);
void ApplyTextColour(WindowHandle page, TextStyleEditor* ed, ColorRef old);
void ApplyBackgroundColour(WindowHandle page, TextStyleEditor* ed, ColorRef old);
void ToggleStyle(WindowHandle page, TextStyleEditor* ed, int button);
bool StyleButtonDiffers(const TextStyleEditor* ed, int button);
void ApplyFace(WindowHandle page, TextStyleEditor* ed);
bool ApplySize(WindowHandle page, TextStyleEditor* ed, bool fromList);
void RestoreFromMarker(WindowHandle page, TextStyleEditor* ed, int marker);
void MarkChanged(WindowHandle page, TextStyleEditor* ed);
void UpdateMarker(WindowHandle page, TextStyleEditor* ed, int marker);
void UpdateAllMarkers(WindowHandle page, TextStyleEditor* ed);
void UndoStyle(WindowHandle page, TextStyleEditor* ed);
void DefaultStyle(WindowHandle page, TextStyleEditor* ed);
void ReleaseFaceData(WindowHandle page);
// The grid spacing after a scroll code (kSb*) with thumb, or -1 for a code
// that changes nothing.
int GridSpacingAfterScroll(int spacing, uint32_t code, int thumb);
void RedrawPreview(WindowHandle page);
void TellOwner(WindowHandle page);

}  // namespace norvane
