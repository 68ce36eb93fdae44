#pragma once
// What the canvas and the mouse editing need of the objects: which object
// and which of its nine sizing handles lie under a pixel, where the
// handles are and how they look, the selected state with the editor's
// current object (the one selected object, else none), the parts of the
// canvas to repaint when an object changes, and the cells a styled text
// really covers. Selection is each object's flag 0x10; there is no
// separate list.
//
// REQUIRES: the UI thread.

#include "Client/Program/Source/designer/FEDObject.h"
#include "Platform/ui/DrawingSurface.h"

namespace norvane::designer {

// Handles 0-8 row by row; 4 (the centre) stands for none, that is, moving.
// Fixed texts have no middle row: 3 and 5 are neither drawn nor hit.
inline constexpr int kHandleCount = 9;
inline constexpr int kNoHandle = 4;

// Every repaint request of the object code goes through the installed
// sink; the default invalidates the window itself.
class CanvasRepaint {
 public:
  virtual ~CanvasRepaint() = default;
  virtual void invalidate(WindowHandle window, const Rect& pixels, bool erase) = 0;
};
// Returns the previous sink; null restores the default.
CanvasRepaint* InstallCanvasRepaint(CanvasRepaint* sink);
void InvalidateCanvasRect(WindowHandle window, const Rect& pixels, bool erase);

// The object under a canvas pixel: foreground objects head first (a line or
// box only on its border cells), then background graphics.
FEDObject* HitTest(const FormatEditor* editor, int x, int y);

// An empty rectangle for handle 4.
Rect GetHandleRect(const FormatEditor* editor, FEDObject* object, int index);
// The first handle that holds the point; 4 when none does.
int HitTestHandles(const FormatEditor* editor, FEDObject* object, int x, int y);
void InvalidateHandles(WindowHandle window, const FormatEditor* editor, FEDObject* object);
// Solid blue handles; outlined ones for a fixed text.
void DrawHandles(DcHandle dc, const FormatEditor* editor, FEDObject* object);

// When the state already matches, nothing is repainted and the result is
// whether the object is unselected; otherwise UpdateCurrentObject's.
bool SetObjectSelected(WindowHandle window, FormatEditor* editor, FEDObject* object, bool select);
bool SelectDesignerObject(FEDObject* object);
void DeselectAllExcept(WindowHandle window, FormatEditor* editor, FEDObject* keep);
int CountSelected(const FormatEditor* editor);
// The union of the selected objects' cells; empty when none is selected.
CellRect GetSelectionBounds(const FormatEditor* editor);
// currentObject: the only live selected object, else none. True when
// there is one.
bool UpdateCurrentObject(FormatEditor* editor);

// Repaints what object covers on window: its pixel rectangle widened by a
// pixel right and down, or, for a line or box, its four one-cell edges
// (nothing when it is empty either way). Nothing for a kind outside 1-6.
void InvalidateObjectArea(WindowHandle window, const FormatEditor* editor, FEDObject* object);

// The cells the object covers on the screen: its position, grown to the
// rows its own lines reach for a styled object that is not a line or box.
CellRect GetOccupiedCells(const FormatEditor* editor, FEDObject* object);

}  // namespace norvane::designer
