#pragma once
// Dragging out of record windows: the selection of a field (or the
// clipboard, from the browse tool's indicator) as a data object over the
// desktop's drag and drop, and, with [Norvane] "DragDrop" 0, the internal
// drag that moves or copies within the edited record under the window's
// mouse capture. The drag's state is the process's: one drag at a time.
//
// REQUIRES: the UI thread.

#include <cstdint>

#include "Client/Program/Source/windows/RecordDragDrop.h"
#include "Platform/ui/DragDrop.h"

namespace norvane::windows {

class PerWindow;

// Runs a drag of the data object (the layer's DoDragDrop by default);
// tests put in one that plays the targets' part.
using DragRunner = HRESULT (*)(IDataObject* data, IDropSource* source, DWORD allowed,
                               DWORD* effect);
void InstallDragRunner(DragRunner runner);

// The window an OLE drag of a selection started from; 0 when none runs or
// the clipboard is dragged.
WindowHandle RecordDragSourceWindow();
// The drag is being dragged from the clipboard.
bool DraggingClipboard();

// A drag starts: the field and caret of its start are kept (and the press,
// when the mouse started it). With "DragDrop" on, an OLE drag; otherwise,
// in edit mode only, the internal drag. 1 when a drag ran or started.
int StartRecordDrag(PerWindow* window, bool fromClipboard, const DragPress* press);
// The OLE drag of the selection or of the clipboard; 0 when no data
// object could be had. A move that ended in another window deletes the
// dragged selection (or empties the clipboard) only after the drop.
int StartOLEDragDrop(PerWindow* window, bool fromClipboard);

// A drop in the window the drag started from: the current field's handler
// decides the effect; the dragged selection moves or is copied to the
// caret, the clipboard is pasted. 0 when nothing was dropped.
int DropInternally(PerWindow* window, std::uint32_t keyState);

// The internal drag of the window runs.
bool InternalDragIn(WindowHandle window);
// The internal drag follows the mouse: over the browse tool when it takes
// the drop, else over a field that takes it (the caret moves there); the
// cursor says move, copy, link or no drop.
void InternalDragMove(PerWindow* window, int slot, int field, Point inSlot, Point screen,
                      std::uint32_t keyState);
// The button went up during the internal drag. false when the release is
// to be handled as a click (nothing could be dropped, or it came so soon
// and so near its press that it was one); the drag has ended then.
bool InternalDrop(PerWindow* window, Point screen, std::uint32_t keyState);
// Ends the internal drag: the capture goes and, in edit mode, the caret is
// put back where the drag started.
void EndInternalDrag(PerWindow* window);

// The browse tool's clipboard indicator: lit when anything can be pasted.
void UpdatePasteIndicator(PerWindow* window);

}  // namespace norvane::windows
