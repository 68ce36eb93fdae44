#pragma once
// The frame's status line while a designer window is active: what is
// selected (the kind and size of one object, or how many), the field
// chooser (an owner-drawn combo box of every field, placed ones checked,
// through which a field is selected or inserted) and the row and column
// under the mouse. The designer takes the line over by replacing its
// window procedure while an editor is attached and gives it back on
// detach.
//
// REQUIRES: the UI thread; one frame.

#include <cstdint>
#include <string>

#include "Client/Program/Source/designer/FormatEditor.h"
#include "Platform/core/WindowMessages.h"

namespace norvane::designer {

inline constexpr int kStatusLineItem = 3105;  // of the frame
inline constexpr int kFieldChooserId = 2;
inline constexpr int kFieldChooserRepost = 3;
// To the status line: wParam 1 while the designer owns it, 0 when it
// lets go; lParam of the second the position pane (a Rect*) or none.
inline constexpr uint32_t kStatusDesignerOwns = 1086;
inline constexpr uint32_t kStatusPositionPane = 1340;

// Attaches the editor (none: detaches). Without the frame's status line
// nothing happens.
void AttachStatusLine(FormatEditor* editor);
FormatEditor* AttachedStatusEditor();
// The chooser (0 until first attached).
WindowHandle FieldChooser();
// Every field object of the editor, sorted by field order (nothing for an
// editor not attached).
void RefillFieldChooser(FormatEditor* editor);
// The cell under the mouse on the canvas, or none.
void TrackMousePosition(int32_t column, int32_t row);
void HideMousePosition();
// The selection changed, or an object's size.
void InvalidateSelectionPane(bool erase);
// The chooser's chosen entry taken (Enter or a choice from the list), or
// dropped (Escape): the focus goes back to the canvas.
void ApplyChooserChoice();
void CancelChooser();

// What the selection pane reads for the editor's selection (the chooser
// follows "Field ").
std::u16string SelectionPaneText(const FormatEditor* editor);
// The label of a row on the page: "H1", "h1", "1", "f1" or "F1" by band,
// numbered within it; empty off the page.
std::u16string RowLabel(const FormatEditor* editor, int32_t row);

}  // namespace norvane::designer
