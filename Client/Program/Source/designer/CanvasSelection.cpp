/*
 * Finds which object or sizing handle lies under a pixel, keeps the selection flags and the
 * editor's current object in step, and works out what to repaint. Hit tests and selection queries
 * walk the editor's linked object list and pass over objects that are not live. Drawing, hitting
 * and invalidating handles share GetHandleRect and handleShown, so the three agree on where a
 * handle is. A selection change goes through SetObjectSelected, which repaints the handles, flips
 * the flag and then recomputes currentObject. Repaint requests leave through one process-wide
 * sink.
 */
#include "Client/Program/Source/designer/CanvasSelection.h"

#include <algorithm>

#include "Client/Program/Source/designer/FormatEditor.h"
#include "Client/Program/Source/designer/ObjectKinds.h"
#include "Client/Program/Source/designer/StatusLine.h"
#include "Client/Program/Source/services/drawing/DrawingHelpers.h"
#include "Client/Program/Source/services/drawing/ScreenUnits.h"
#include "Platform/ui/SystemMetrics.h"
#include "Platform/ui/UiWindow.h"

namespace norvane::designer {
namespace {

// The default sink. A zero window drops the request, so selection can change for an editor that
// has no canvas window.
class WindowRepaint final : public CanvasRepaint {
 public:
  void invalidate(WindowHandle window, const Rect& pixels, bool erase) override {
    if (window != 0) InvalidateRect(window, &pixels, erase);
  }
};

WindowRepaint g_windowRepaint;
// Never null, since InstallCanvasRepaint turns null into the default; callers use it unchecked.
// The sink is borrowed and must live for as long as it is installed.
CanvasRepaint* g_repaint = &g_windowRepaint;

// Right and bottom are exclusive, so neighbouring rectangles never share a pixel and an empty one
// holds none.
bool containsPixel(const Rect& r, int x, int y) {
  return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}

bool containsCell(const CellRect& r, int32_t column, int32_t row) {
  return column >= r.left && column < r.right && row >= r.top && row < r.bottom;
}

// A line or box is drawn through its border cells and hit only there.
bool onBorder(const CellRect& r, int32_t column, int32_t row) {
  // The last border cells are right - 1 and bottom - 1. In a line one row high, top and bottom - 1
  // are the same row, so its whole length is hit.
  const bool across = column >= r.left && column < r.right;
  const bool down = row >= r.top && row < r.bottom;
  return (across && (row == r.top || row == r.bottom - 1)) ||
         (down && (column == r.left || column == r.right - 1));
}

bool handleShown(const FEDObject* object, int index) {
  if (index == kNoHandle) return false;
  return object->kind() != kKindText || (index != 3 && index != 5);
}

// Ceiling of a positive quotient; 0 for a value of 0 or less.
int32_t ceilingOf(int32_t value, int32_t divisor) {
  // With a divisor of 16, 12 gives 1, 16 gives 1 and 17 gives 2. The divisor must be positive.
  return value <= 0 ? 0 : (value + divisor - 1) / divisor;
}

}  // namespace

CanvasRepaint* InstallCanvasRepaint(CanvasRepaint* sink) {
  // The default is reported as null, so a caller can hand the result straight back later to
  // restore whatever was there.
  CanvasRepaint* previous = g_repaint == &g_windowRepaint ? nullptr : g_repaint;
  g_repaint = sink != nullptr ? sink : &g_windowRepaint;
  return previous;
}

void InvalidateCanvasRect(WindowHandle window, const Rect& pixels, bool erase) {
  g_repaint->invalidate(window, pixels, erase);
}

FEDObject* HitTest(const FormatEditor* editor, int x, int y) {
  // The division drops the part of a cell: with columns 8 wide and originColumn 5, x = 20 gives 2
  // + 5 = 7. Both cell sizes must be nonzero.
  const int32_t column = x / editor->columnWidth + editor->originColumn;
  const int32_t row = y / editor->rowHeight + editor->originRow;
  // Lines are tested by cell, the other foreground objects by their pixel rectangle, because a
  // styled object may be drawn outside the rows of its position.
  for (FEDObject* o = editor->objects; o != nullptr; o = o->next) {
    if (!o->isLive() || IsBackgroundGraphic(o)) continue;
    const bool hit = o->kind() == kKindLine
                         ? onBorder(o->position, column, row)
                         : containsPixel(CellRectToPixels(editor, o->position, o), x, y);
    if (hit) return o;
  }
  // Background graphics only where nothing else is.
  for (FEDObject* o = editor->objects; o != nullptr; o = o->next) {
    if (o->isLive() && IsBackgroundGraphic(o) && containsCell(o->position, column, row)) return o;
  }
  return nullptr;
}

Rect GetHandleRect(const FormatEditor* editor, FEDObject* object, int index) {
  if (index == kNoHandle || index < 0 || index >= kHandleCount) return Rect{};
  const Rect r = CellRectToPixels(editor, object->position, object);
  const int innerLeft = r.left + 1;
  const int innerTop = r.top + 1;
  const int w = r.right - innerLeft;
  const int h = r.bottom - innerTop;
  const int rows = object->kind() == kKindText ? 2 : 3;
  // The cap of a third of the inner size leaves room for three handles side by side. A fixed text
  // has only two rows of them, so its height is divided by 2 and its handles can be taller.
  const int handleWidth = std::min(UiMetric(kSmCxFrame) + 2 * UiMetric(kSmCxBorder), (w - 2) / 3);
  const int handleHeight =
      std::min(UiMetric(kSmCyFrame) + 2 * UiMetric(kSmCyBorder), (h - 2) / rows);
  Rect handle;
  // Spreads the columns over the free width. For w = 79 and handles 6 wide the offsets are 0, 36
  // and 73; multiplying before halving lets the last handle end exactly at the object's right
  // edge.
  handle.left = innerLeft + (w - handleWidth) * (index % 3) / 2;
  handle.right = handle.left + handleWidth;
  handle.top = innerTop + (h - handleHeight) * (index / 3) / 2;
  handle.bottom = handle.top + handleHeight;
  return handle;
}

int HitTestHandles(const FormatEditor* editor, FEDObject* object, int x, int y) {
  for (int i = 0; i < kHandleCount; ++i) {
    if (handleShown(object, i) && containsPixel(GetHandleRect(editor, object, i), x, y)) return i;
  }
  return kNoHandle;
}

void InvalidateHandles(WindowHandle window, const FormatEditor* editor, FEDObject* object) {
  for (int i = 0; i < kHandleCount; ++i) {
    if (handleShown(object, i))
      InvalidateCanvasRect(window, GetHandleRect(editor, object, i), false);
  }
}

void DrawHandles(DcHandle dc, const FormatEditor* editor, FEDObject* object) {
  const GdiHandle blue = CreateSolidBrush(Rgb(0, 0, 255));
  const bool outlined = object->kind() == kKindText;
  for (int i = 0; i < kHandleCount; ++i) {
    if (!handleShown(object, i)) continue;
    const Rect handle = GetHandleRect(editor, object, i);
    FillRectClipped(dc, handle, blue);
    if (!outlined) continue;
    const int w = handle.width(), h = handle.height();
    // The frame is a quarter of the handle, at least 1, but no thicker than the system border. The
    // limit (w - 1) / 2 keeps the white inside from becoming empty.
    const int dx = std::min({std::max(w / 4, 1), UiMetric(kSmCxBorder), (w - 1) / 2});
    const int dy = std::min({std::max(h / 4, 1), UiMetric(kSmCyBorder), (h - 1) / 2});
    const Rect inner{handle.left + dx, handle.top + dy, handle.right - dx, handle.bottom - dy};
    FillRectClipped(dc, inner, GetStockObject(kWhiteBrush));
  }
  DeleteObject(blue);
}

bool SetObjectSelected(WindowHandle window, FormatEditor* editor, FEDObject* object, bool select) {
  if (object == nullptr) return false;
  if (object->isSelected() == select) return !object->isSelected();
  InvalidateHandles(window, editor, object);
  // Toggling is right only because the check above has returned when the state already matches.
  // currentObject is derived from these flags, so it must be recomputed after the flip.
  object->flags ^= kObjectSelected;
  return UpdateCurrentObject(editor);
}

bool SelectDesignerObject(FEDObject* object) {
  if (object == nullptr || object->editor == nullptr) return false;
  return SetObjectSelected(object->editor->canvasWindow, object->editor, object, true);
}

void DeselectAllExcept(WindowHandle window, FormatEditor* editor, FEDObject* keep) {
  // Does not select keep, and leaves the flag of deleted objects as it was. Objects already
  // unselected return early and cost no repaint.
  for (FEDObject* o = editor->objects; o != nullptr; o = o->next) {
    if (o != keep && o->isLive()) SetObjectSelected(window, editor, o, false);
  }
}

int CountSelected(const FormatEditor* editor) {
  if (editor == nullptr) return 0;
  int count = 0;
  for (const FEDObject* o = editor->objects; o != nullptr; o = o->next) {
    if (o->isLive() && o->isSelected()) ++count;
  }
  return count;
}

CellRect GetSelectionBounds(const FormatEditor* editor) {
  CellRect bounds;
  bool any = false;
  for (const FEDObject* o = editor->objects; o != nullptr; o = o->next) {
    if (!o->isLive() || !o->isSelected()) continue;
    const CellRect& p = o->position;
    // The first selected object seeds the bounds; joining it to the default rectangle instead
    // could stretch the result to cells nobody selected.
    if (!any) {
      bounds = p;
      any = true;
      continue;
    }
    bounds.left = std::min(bounds.left, p.left);
    bounds.top = std::min(bounds.top, p.top);
    bounds.right = std::max(bounds.right, p.right);
    bounds.bottom = std::max(bounds.bottom, p.bottom);
  }
  return bounds;
}

bool UpdateCurrentObject(FormatEditor* editor) {
  FEDObject* current = nullptr;
  for (FEDObject* o = editor->objects; o != nullptr; o = o->next) {
    if (!o->isLive() || !o->isSelected()) continue;
    // A second selected object settles the answer: there is no current object, and the rest of the
    // list need not be read.
    if (current != nullptr) {
      current = nullptr;
      break;
    }
    current = o;
  }
  editor->currentObject = current;
  // The selection pane shows one attached editor, so changes in another editor leave it alone.
  if (AttachedStatusEditor() == editor) InvalidateSelectionPane(true);
  return current != nullptr;
}

void InvalidateObjectArea(WindowHandle window, const FormatEditor* editor, FEDObject* object) {
  if (object == nullptr) return;
  const CellRect& p = object->position;
  switch (object->kind()) {
    case kKindLine: {
      // Without this test a box with right equal to left would still ask for its left edge, which
      // is built one cell wide.
      if (p.right <= p.left || p.bottom <= p.top) return;
      const CellRect edges[] = {{p.left, p.top, p.right, p.top + 1},
                                {p.left, p.bottom - 1, p.right, p.bottom},
                                {p.left, p.top, p.left + 1, p.bottom},
                                {p.right - 1, p.top, p.right, p.bottom}};
      for (const CellRect& edge : edges)
        InvalidateCanvasRect(window, CellRectToPixels(editor, edge, object), true);
      return;
    }
    case kKindText:
    case kKindField:
    case kKindGraphic:
    case kKindMerge:
    case kKindButton: {
      Rect pixels = CellRectToPixels(editor, p, object);
      ++pixels.right;
      ++pixels.bottom;
      InvalidateCanvasRect(window, pixels, true);
      return;
    }
    default:
      return;
  }
}

CellRect GetOccupiedCells(const FormatEditor* editor, FEDObject* object) {
  CellRect cells = object->position;
  // Only rows can grow below; the columns stay those of the position.
  if (!object->hasOwnStyle() || object->kind() == kKindLine) return cells;
  const Rect p = CellRectToPixels(editor, object->position, object);
  const int32_t top = object->position.top;
  const int32_t rowHeight = editor->rowHeight;
  const int32_t origin = editor->originRow;
  // How far the drawn top lies above the top row's own top.
  const int32_t above = rowHeight * (top - origin) - p.top;
  // The text starts below its row's top, so the bottom is counted from the end of the top row.
  // With rows of 16, top row 2 and a text drawn from 36 to 60, above is -4, past is 60 - 48 = 12,
  // and bottom becomes 2 + 1 + 1 = 4.
  if (above < 0) {
    const int32_t past = p.bottom - rowHeight * (top - origin + 1);
    cells.bottom = top + ceilingOf(past, rowHeight) + 1;
  } else {
    // Grows both ways independently. Drawn from -6 to 54 on row 2, above is 38, or three rows, and
    // past is 6, or one row: rows -1 up to 4. A past of 0 or less adds nothing.
    const int32_t past = p.bottom - rowHeight * (object->position.bottom - origin);
    cells.top = top - ceilingOf(above, rowHeight);
    cells.bottom = object->position.bottom + ceilingOf(past, rowHeight);
  }
  return cells;
}

}  // namespace norvane::designer
