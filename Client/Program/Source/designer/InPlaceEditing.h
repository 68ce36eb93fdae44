#pragma once
// A merge block's text typed on the canvas: a multi-line edit control laid
// over the block in its font and alignment (one line high: it scrolls
// sideways; taller: it wraps), its text taken back into the block with an
// undo record when the editing ends, and the designer's Insert menu
// swapped for the merge codes while it is open. Also the alignment of a
// fixed text or merge block as the property sheets change it.
//
// REQUIRES: the UI thread; one in-place editor at a time.

#include <cstdint>
#include <string>

#include "Client/Program/Source/designer/FEDObject.h"
#include "Platform/ui/DrawingSurface.h"

namespace norvane::designer {

struct FormatEditor;

// The control id of the in-place editor.
inline constexpr int kInPlaceEditorId = 1234;
// Its help context.
inline constexpr uint32_t kInPlaceHelpContext = 40088;

// Edits the focus object (a merge block) in place: with a point (canvas
// pixels) the caret lands there as the click did, without one the whole
// text is selected. 0 when no edit control was made.
int BeginInPlaceEdit(WindowHandle canvas, FormatEditor* editor, uint32_t keys, const Point* at);
// Ends the editing; with keep, the text must compile as a merge text
// (else its error is shown, the editing goes on and the result is 0) and
// replaces the block's when it was changed. 1 otherwise.
int EndInPlaceEdit(WindowHandle canvas, FormatEditor* editor, bool keep);
// WM_CTLCOLOREDIT for the in-place editor: black on white, the white
// brush; null for another control.
GdiHandle InPlaceEditorColours(WindowHandle control, DcHandle dc, const FormatEditor* editor);
// Whether text compiles as a merge text; else its error is shown.
bool MergeTextCompiles(const FormatEditor* editor, const std::u16string& text);
// A fixed text's or merge block's alignment (0 left, 1 centre, 2 right).
void SetTextAlignment(WindowHandle canvas, FormatEditor* editor, FEDObject* object, int alignment);

}  // namespace norvane::designer
