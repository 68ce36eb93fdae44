/*
 * Turns mouse and arrow-key input on the designer's canvas into selections, moves, resizes and
 * placements. A drag's state sits in the FormatEditor: a mode with its argument, an anchor cell
 * and a current cell. MouseDown sets the anchor and enters a mode, MouseMove updates the current
 * cell, and FinishMouseMode applies the difference between the two before CancelMouseMode resets
 * the mode. Feedback is drawn by inversion from that same state, so it has to be hidden before the
 * state changes and shown again afterwards. Changes of position are recorded as MoveSizeUndo
 * objects in undo steps.
 */
#include "Client/Program/Source/designer/CanvasEditing.h"

#include <algorithm>
#include <new>

#include "Client/Program/Source/designer/CanvasSelection.h"
#include "Client/Program/Source/designer/CanvasWindow.h"
#include "Client/Program/Source/designer/DesignerCommands.h"
#include "Client/Program/Source/designer/DesignerWindow.h"
#include "Client/Program/Source/designer/FormatEditor.h"
#include "Client/Program/Source/designer/ObjectKinds.h"
#include "Client/Program/Source/services/text/UiStringLoaders.h"
#include "Platform/ui/GdiObjects.h"
#include "Platform/ui/Keyboard.h"
#include "Platform/ui/ScopedGdi.h"
#include "Platform/ui/SystemMetrics.h"
#include "Platform/ui/UiWindow.h"

namespace norvane::designer {
namespace {

constexpr uint32_t kCommandProperties = 40077;
constexpr int kTextBytes = 100;

bool isDrag(uint8_t mode) {
  return mode == kMouseSelecting || mode == kMouseMoving || mode == kMouseResizing;
}

CellRect shifted(const CellRect& r, int32_t dx, int32_t dy) {
  return CellRect{r.left + dx, r.top + dy, r.right + dx, r.bottom + dy};
}

// The band of a selection drag: the cells from the anchor to the current
// point, both included.
CellRect bandCells(const FormatEditor* editor) {
  return CellRect{std::min(editor->anchorColumn, editor->currentColumn),
                  std::min(editor->anchorRow, editor->currentRow),
                  std::max(editor->anchorColumn, editor->currentColumn) + 1,
                  std::max(editor->anchorRow, editor->currentRow) + 1};
}

// A line or box is taken by the band only along its edges.
bool bandTakes(const CellRect& band, const FEDObject* object) {
  return object->kind() == kKindLine ? LineEdgesMeet(object->position, band)
                                     : CellsMeet(object->position, band);
}

// The point a mouse message gives, in cells; a styled object being resized
// converts through its own lines.
Point cellOfPoint(const FormatEditor* editor, Point at, FEDObject* object) {
  return PixelPointToCell(editor, at, object);
}

void setAnchor(FormatEditor* editor, Point cell) {
  editor->anchorColumn = editor->currentColumn = cell.x;
  editor->anchorRow = editor->currentRow = cell.y;
}

// The selection band: from the centre of the anchor cell to the centre of
// the current one, in a dotted pen that inverts what it crosses.
void drawBand(const FormatEditor* editor, DcHandle dc) {
  const int cw = editor->columnWidth, rh = editor->rowHeight;
  Rect r;
  // The scroll origin is subtracted to get window pixels. With cells 8 pixels wide, origin column
  // 0 and a drag from column 10 to 15, the band runs from 84 to 125; Rectangle leaves out the last
  // pixel, hence the + 1.
  r.left =
      (std::min(editor->anchorColumn, editor->currentColumn) - editor->originColumn) * cw + cw / 2;
  r.top = (std::min(editor->anchorRow, editor->currentRow) - editor->originRow) * rh + rh / 2;
  r.right = (std::max(editor->anchorColumn, editor->currentColumn) - editor->originColumn) * cw +
            cw / 2 + 1;
  r.bottom =
      (std::max(editor->anchorRow, editor->currentRow) - editor->originRow) * rh + rh / 2 + 1;
  if (r.right - r.left < 2) r.right = r.left + 2;
  if (r.bottom - r.top < 2) r.bottom = r.top + 2;
  // The pen has to be out of the DC before ScopedGdiObject deletes it at the end of the scope.
  // RestoreDC sees to that and puts back the brush and the drawing mode too.
  const int saved = SaveDC(dc);
  ScopedGdiObject pen(CreatePen(kPsDot, 1, Rgb(0, 0, 0)));
  SelectObject(dc, pen.get());
  SelectObject(dc, GetStockObject(kNullBrush));
  // With a black pen this mode inverts the pixels under it, so a second drawing with the same
  // numbers restores them.
  SetROP2(dc, kR2NotXorPen);
  Rectangle(dc, r.left, r.top, r.right, r.bottom);
  RestoreDC(dc, saved);
}

// The frame of a moved or resized rectangle: bars of the sizing-frame's
// width inside it, inverted through the designer's pattern, whose origin
// follows the content so that scrolling does not shift it.
void drawFrame(const FormatEditor* editor, DcHandle dc, const CellRect& cells, FEDObject* object) {
  const Rect r = CellRectToPixels(editor, cells, object);
  const int bar = std::max(1, GetSystemMetrics(kSmCyFrame) - GetSystemMetrics(kSmCyBorder));
  const int side = std::max(1, GetSystemMetrics(kSmCxFrame) - GetSystemMetrics(kSmCxBorder));
  const GdiHandle bitmap = SharedDesignerResources().bitmap;
  ScopedGdiObject brush(bitmap != 0 ? CreatePatternBrush(bitmap)
                                    : CreateSolidBrush(Rgb(128, 128, 128)));
  Point oldOrigin{};
  // The mask keeps the offset within 0 to 7, also for negative values: 3 columns of 5 pixels
  // scrolled away give -15 & 7 = 1.
  SetBrushOrgEx(dc, (-editor->originColumn * editor->columnWidth) & 7,
                (-editor->originRow * editor->rowHeight) & 7, &oldOrigin);
  const GdiHandle oldBrush = SelectObject(dc, brush.get());
  const int width = r.width(), height = r.height();
  // Bars are capped at half the rectangle, since pixels covered by two bars would be inverted
  // twice and show nothing. At a height of 5 and a bar of 4, across becomes 2 and the side bars
  // fill the one row left between.
  const int across = std::min(bar, std::max(0, height / 2));
  const int down = std::min(side, std::max(0, width / 2));
  PatBlt(dc, r.left, r.top, width, across, kPatInvert);
  PatBlt(dc, r.left, r.bottom - across, width, across, kPatInvert);
  PatBlt(dc, r.left, r.top + across, down, height - 2 * across, kPatInvert);
  PatBlt(dc, r.right - down, r.top + across, down, height - 2 * across, kPatInvert);
  SelectObject(dc, oldBrush);
  SetBrushOrgEx(dc, oldOrigin.x, oldOrigin.y, nullptr);
}

// Every drawing is its own undoing: the feedback of the mode as it stands.
void drawFeedback(FormatEditor* editor, DcHandle dc) {
  // Reads the mode, the anchor, the current point, the scroll origin and the selection. Feedback
  // is taken away by drawing it with the very values it was shown with; a change in between would
  // leave stray marks. Idle and placing draw nothing.
  switch (editor->canvasMode) {
    case kMouseSelecting:
      drawBand(editor, dc);
      break;
    case kMouseMoving: {
      const int32_t dx = editor->currentColumn - editor->anchorColumn;
      const int32_t dy = editor->currentRow - editor->anchorRow;
      for (FEDObject* o = editor->objects; o != nullptr; o = o->next)
        if (o->isLive() && o->isSelected()) drawFrame(editor, dc, shifted(o->position, dx, dy), o);
      break;
    }
    case kMouseResizing:
      if (FEDObject* focus = editor->currentObject) {
        const CellRect from = focus->position;
        drawFrame(editor, dc, ResizedRect(editor, from, editor->canvasSubMode), focus);
      }
      break;
    default:
      break;
  }
}

// Shows or takes away the feedback on the canvas itself.
void toggleFeedback(WindowHandle canvas, FormatEditor* editor) {
  // The flag flips only after a DC could be had, so it keeps telling whether the feedback is on
  // the canvas. With no window or no DC it stays as it was.
  if (canvas == 0) return;
  const DcHandle dc = GetDC(canvas);
  if (dc == 0) return;
  drawFeedback(editor, dc);
  ReleaseDC(canvas, dc);
  editor->canvasFlags ^= kCanvasFeedbackShown;
}

void showFeedback(WindowHandle canvas, FormatEditor* editor) {
  if ((editor->canvasFlags & kCanvasFeedbackShown) == 0) toggleFeedback(canvas, editor);
}

void hideFeedback(WindowHandle canvas, FormatEditor* editor) {
  if ((editor->canvasFlags & kCanvasFeedbackShown) != 0) toggleFeedback(canvas, editor);
}

void enterMode(WindowHandle canvas, FormatEditor* editor, uint8_t mode, uint8_t argument) {
  // Mode and argument are stored first because showFeedback draws from them.
  editor->canvasMode = mode;
  editor->canvasSubMode = argument;
  showFeedback(canvas, editor);
  if (canvas == 0) return;
  // Asks for the new mode's cursor at once; otherwise it would wait for the next mouse movement.
  SendMessage(canvas, kMsgSetCursor, canvas,
              static_cast<LParam>(MakeWParam(static_cast<uint32_t>(kHtClient), kMsgMouseMove)));
  SetCapture(canvas);
}

// Where the cursor would have been held: inside the client area.
Point confined(WindowHandle canvas, Point at) {
  Rect client{};
  if (canvas == 0 || !GetClientRect(canvas, &client)) return at;
  // The right and bottom edges lie outside the client area, hence the - 1: a width of 160 allows 0
  // to 159. The inner max keeps the bounds in order for std::clamp when the area is empty.
  at.x = std::clamp(at.x, client.left, std::max(client.left, client.right - 1));
  at.y = std::clamp(at.y, client.top, std::max(client.top, client.bottom - 1));
  return at;
}

// A drag past the client area's edge scrolls a third of the window at a
// time, unclamped (the drag reaches further than the extent), until the
// point would be inside; the point then stays at the edge it went past.
Point scrollWhileOutside(WindowHandle canvas, FormatEditor* editor, Point at) {
  Rect client{};
  if (canvas == 0 || !GetClientRect(canvas, &client) || client.width() <= 0 || client.height() <= 0)
    return at;
  // A step is at least one row and one column; a step of zero would keep the loops below from
  // ending. For the same reason rowHeight and columnWidth must be positive.
  const int32_t rows = std::max(editor->visibleRows / 3, 1);
  const int32_t columns = std::max(editor->visibleColumns / 3, 1);
  const int rowPixels = rows * editor->rowHeight, columnPixels = columns * editor->columnWidth;
  int32_t originColumn = editor->originColumn, originRow = editor->originRow;
  // Walks the point back by whole steps and counts them into the origin. With ten rows of 16
  // pixels in view a step is 3 rows or 48 pixels: y = 165 takes one step to 117, which is inside,
  // and the origin moves down 3 rows.
  for (int y = at.y; y < client.top; y += rowPixels) originRow -= rows;
  for (int y = at.y; y >= client.bottom; y -= rowPixels) originRow += rows;
  for (int x = at.x; x < client.left; x += columnPixels) originColumn -= columns;
  for (int x = at.x; x >= client.right; x -= columnPixels) originColumn += columns;
  if (originColumn == editor->originColumn && originRow == editor->originRow) return at;
  // The image scrolls with the feedback on it; what it uncovers is
  // painted with the feedback again.
  ScrollCanvasTo(editor, originColumn, originRow);
  return confined(canvas, at);
}

// The undo stack's top step ends in move records of exactly the selected
// objects: a further keyboard move is added to them.
bool extendsLastMove(FormatEditor* editor) {
  const UndoRecord* top = editor->undoHistory;
  if (top == nullptr) return false;
  int count = 0;
  for (const UndoRecord* r = top; r != nullptr && r->step == top->step; r = r->next) {
    FEDObject* moved = r->movedObject();
    // Resize records answer null here. After a Shift+arrow the top record is one, so count stays 0
    // and the next arrow move opens a new step.
    if (moved == nullptr) break;
    if (!IsObjectListed(editor, moved) || !moved->isSelected() || !moved->isLive()) return false;
    ++count;
  }
  return count > 0 && count == CountSelected(editor);
}

void applyMove(WindowHandle canvas, FormatEditor* editor, bool mayMerge) {
  const int32_t dx = editor->currentColumn - editor->anchorColumn;
  const int32_t dy = editor->currentRow - editor->anchorRow;
  const bool merged = mayMerge && extendsLastMove(editor);
  if (merged) {
    const int32_t step = editor->undoHistory->step;
    // The records keep their starting place and just the end moves on. Three presses to the right
    // from {2, 1, 4, 2} leave one record that ends at {5, 1, 7, 2}, and a single undo goes back to
    // the start.
    for (UndoRecord* r = editor->undoHistory;
         r != nullptr && r->step == step && r->movedObject() != nullptr; r = r->next)
      r->offsetBy(dx, dy);
  } else {
    BeginUndoStep(editor);
  }
  for (FEDObject* o = editor->objects; o != nullptr; o = o->next) {
    if (!o->isLive() || !o->isSelected()) continue;
    InvalidateObjectArea(canvas, editor, o);
    const CellRect after = shifted(o->position, dx, dy);
    if (!merged)
      PushUndoRecord(editor, new (std::nothrow) MoveSizeUndo(editor, o, o->position, after, true));
    o->position = after;
    InvalidateObjectArea(canvas, editor, o);
  }
  // The offset is now part of the positions; set back to zero, it cannot be applied or shown a
  // second time.
  editor->currentColumn = editor->anchorColumn;
  editor->currentRow = editor->anchorRow;
  SetEditorModified(editor);
}

// The object just placed is taken as the user left it: a line or box at
// once, the other kinds when their property sheet is confirmed.
void acceptPlaced(WindowHandle canvas, FormatEditor* editor) {
  FEDObject* object = editor->pendingObject;
  CellRect cells = ResizedRect(editor, object->position, kNoHandle);
  if (cells.right == cells.left) cells.right = cells.left + 1;
  if (cells.bottom == cells.top) cells.bottom = cells.top + 1;
  object->position = cells;
  InvalidateObjectArea(canvas, editor, object);
  if (object->kind() == kKindLine) {
    BeginUndoStep(editor);
    CommitPendingObject(editor, false);
    SetEditorModified(editor);
    Parts().refreshToolbar();
    return;
  }
  bool restored = false;
  if (object->kind() == kKindField) {
    // A field that is not live is a deleted one brought back: it keeps its numbers and becomes
    // live before its sheet opens. A new field takes the next free identifier and goes to the end
    // of both sequences, so a highest order of 4 gives it 5.
    if (!object->isLive()) {
      object->flags &= static_cast<uint16_t>(~kObjectDeleted);
      restored = true;
    } else {
      object->identifier = NextFreeFieldIdentifier(editor);
      object->fieldOrder = MaxOfFieldMember(editor, FieldMember::kFieldOrder) + 1;
      object->tabPosition = MaxOfFieldMember(editor, FieldMember::kTabPosition) + 1;
    }
  }
  // The mode ends and the capture goes before the sheet opens, or mouse input would still be
  // directed to the canvas. pendingObject stays set, so that after a refusal CancelMouseMode can
  // drop the object.
  editor->canvasMode = kMouseIdle;
  editor->canvasFlags &= ~kCanvasPointConfined;
  ReleaseCapture();
  if (Parts().editPlacedObject(editor, object)) {
    BeginUndoStep(editor);
    CommitPendingObject(editor, restored);
    SetEditorModified(editor);
    Parts().refreshToolbar();
  } else if (restored) {
    // Cancelled: a field brought back stays deleted, the rest goes when
    // the mode is cancelled below.
    object->flags |= kObjectDeleted;
  }
}

void finishResize(WindowHandle canvas, FormatEditor* editor) {
  FEDObject* focus = editor->currentObject;
  if (focus == nullptr) return;
  BeginUndoStep(editor);
  const CellRect before = focus->position;
  const CellRect after = ResizedRect(editor, before, editor->canvasSubMode);
  // A handle dragged back to its start records nothing and does not mark the editor modified.
  if (after == before) return;
  InvalidateObjectArea(canvas, editor, focus);
  focus->position = after;
  PushUndoRecord(editor, new (std::nothrow) MoveSizeUndo(editor, focus, before, after, false));
  InvalidateObjectArea(canvas, editor, focus);
  SetEditorModified(editor);
  Parts().refreshToolbar();
}

void finishSelecting(WindowHandle canvas, FormatEditor* editor) {
  // The band adds to the selection; what was selected before was dropped in MouseDown when the
  // band began.
  const CellRect band = bandCells(editor);
  for (FEDObject* o = editor->objects; o != nullptr; o = o->next)
    if (o->isLive() && !o->isSelected() && bandTakes(band, o))
      SetObjectSelected(canvas, editor, o, true);
}

}  // namespace

MoveSizeUndo::MoveSizeUndo(FormatEditor* editor, FEDObject* object, const CellRect& before,
                           const CellRect& after, bool move)
    : object_(object), move_(move) {
  // Subtracts the body's origin as it is when recording; apply adds the origin as it is when
  // undoing. An object recorded at row 4 goes back to row 6 if two heading rows were added in
  // between.
  const Point body = BodyOrigin(editor);
  before_ = shifted(before, -body.x, -body.y);
  after_ = shifted(after, -body.x, -body.y);
}

void MoveSizeUndo::apply(FormatEditor* editor, const CellRect& relative) {
  // object_ is not owned, and an object that has left the list is not touched.
  if (!IsObjectListed(editor, object_)) return;
  const Point body = BodyOrigin(editor);
  object_->position = shifted(relative, body.x, body.y);
}

std::string MoveSizeUndo::describe() const {
  char text[kTextBytes] = {};
  LoadInstalledUiString(move_ ? kUndoTextMove : kUndoTextResize, text, sizeof text);
  return text;
}

// A shift is the same in page and body coordinates, so no origin is needed. before_ stays, so undo
// goes back to the place before the first of the merged moves.
void MoveSizeUndo::offsetBy(int32_t dx, int32_t dy) { after_ = shifted(after_, dx, dy); }

Point BodyOrigin(const FormatEditor* editor) {
  return Point{editor->pageLeft,
               editor->pageTop + editor->pageHeadingRows + editor->continuationHeadingRows};
}

CellRect ResizedRect(const FormatEditor* editor, const CellRect& from, int handle) {
  // No handle is held while an object is dragged out, so from plays no part and the drag may go in
  // any direction: anchor (7, 6) and current point (0, 0) give {0, 0, 8, 7}.
  if (handle == kNoHandle) {
    return CellRect{std::min(editor->anchorColumn, editor->currentColumn),
                    std::min(editor->anchorRow, editor->currentRow),
                    std::max(editor->anchorColumn, editor->currentColumn) + 1,
                    std::max(editor->anchorRow, editor->currentRow) + 1};
  }
  const int32_t dx = editor->currentColumn - editor->anchorColumn;
  const int32_t dy = editor->currentRow - editor->anchorRow;
  CellRect r = from;
  // Handles count row by row through a 3 by 3 grid, so handle % 3 gives the column and handle / 3
  // the row; a middle column or row leaves that direction alone. A moved edge stops one cell short
  // of the opposite one. Handle 5 on {4, 2, 8, 5} with dx = -10 gives right = max(5, -2) = 5, and
  // so {4, 2, 5, 5}.
  if (handle % 3 == 0) r.left = std::min(r.right - 1, r.left + dx);
  if (handle % 3 == 2) r.right = std::max(r.left + 1, r.right + dx);
  if (handle / 3 == 0) r.top = std::min(r.bottom - 1, r.top + dy);
  if (handle / 3 == 2) r.bottom = std::max(r.top + 1, r.bottom + dy);
  return r;
}

CellRect FocusFeedbackRect(const FormatEditor* editor) {
  const FEDObject* focus = editor->currentObject;
  if (focus == nullptr) return CellRect{};
  switch (editor->canvasMode) {
    case kMouseMoving:
      return shifted(focus->position, editor->currentColumn - editor->anchorColumn,
                     editor->currentRow - editor->anchorRow);
    case kMouseResizing:
      return ResizedRect(editor, focus->position, editor->canvasSubMode);
    default:
      return focus->position;
  }
}

void RedrawMouseFeedback(FormatEditor* editor, DcHandle dc) {
  // The flag is left set: the paint wiped the pixels, and a later hideFeedback must still know to
  // invert them. A second call for the same pixels would take the feedback away.
  if ((editor->canvasFlags & kCanvasFeedbackShown) != 0) drawFeedback(editor, dc);
}

void StartPlacing(WindowHandle canvas, FormatEditor* editor, int kind, FEDObject* prepared) {
  // Cancelling comes first because it deletes an earlier unplaced object and clears the confining
  // flag; both are set afresh below.
  CancelMouseMode(canvas, editor);
  editor->preparedObject = prepared;
  editor->canvasFlags |= kCanvasPointConfined;
  enterMode(canvas, editor, kMousePlacing, static_cast<uint8_t>(kind));
}

void MouseDown(WindowHandle canvas, FormatEditor* editor, uint32_t keys, Point at) {
  if (editor->inPlaceEditor != 0 && !Parts().endInPlaceEditing(editor, true)) return;
  const bool placing = editor->canvasMode == kMousePlacing;
  // Cancelling a placing here would delete the prepared object that this click is meant to place.
  if (!placing) CancelMouseMode(canvas, editor);
  if ((editor->canvasFlags & kCanvasPointConfined) != 0) at = confined(canvas, at);
  setAnchor(editor, cellOfPoint(editor, at, nullptr));
  if (placing) {
    // Placing draws nothing, yet enterMode set the shown flag. Left set, it would keep
    // showFeedback from drawing the resize frame below.
    hideFeedback(canvas, editor);
    DeselectAllExcept(canvas, editor, nullptr);
    FEDObject* object = nullptr;
    if (editor->preparedObject != nullptr) {
      object = std::exchange(editor->preparedObject, nullptr);
      // A deleted field brought back is still in the list and must not be linked twice.
      if (!IsObjectListed(editor, object)) LinkObject(object);
      MakePending(editor, object);
    } else {
      object = CreatePendingObject(editor, editor->canvasSubMode);
    }
    if (object != nullptr) {
      setAnchor(editor, cellOfPoint(editor, at, object));
      object->position = ResizedRect(editor, object->position, kNoHandle);
    }
    // The confining flag stays set, so the points of this drag remain inside the client area and
    // cause no scrolling.
    enterMode(canvas, editor, kMouseResizing, kNoHandle);
    // A fixed text is not dragged out: it is finished on the press, with the one cell under the
    // pointer.
    if (object != nullptr && object->kind() == kKindText) FinishMouseMode(canvas, editor);
    return;
  }
  FEDObject* hit = HitTest(editor, at.x, at.y);
  if (hit == nullptr) {
    DeselectAllExcept(canvas, editor, nullptr);
    enterMode(canvas, editor, kMouseSelecting, 0);
    return;
  }
  if ((keys & kMouseKeyControl) != 0) {
    SetObjectSelected(canvas, editor, hit, !hit->isSelected());
  } else if (!hit->isSelected()) {
    // A press on an object already selected skips this, so a group stays together for the drag.
    DeselectAllExcept(canvas, editor, hit);
    SetObjectSelected(canvas, editor, hit, true);
  }
  if (!hit->isSelected()) return;
  if (editor->objects != hit) {
    BringToFront(hit);
    InvalidateObjectArea(canvas, editor, hit);
  }
  if (CountSelected(editor) <= 1 && hit->kind() != kKindText) {
    const int handle = HitTestHandles(editor, hit, at.x, at.y);
    if (handle != kNoHandle) {
      // The anchor is taken again through the object's own lines, as MouseMove does while
      // resizing; with two different conversions the offset might not start at zero.
      setAnchor(editor, cellOfPoint(editor, at, hit));
      enterMode(canvas, editor, kMouseResizing, static_cast<uint8_t>(handle));
      return;
    }
  }
  enterMode(canvas, editor, kMouseMoving, 0);
}

void MouseMove(WindowHandle canvas, FormatEditor* editor, Point at) {
  if ((editor->canvasFlags & kCanvasPointConfined) != 0) at = confined(canvas, at);
  if (!isDrag(editor->canvasMode)) return;
  // The feedback goes before the scroll and comes back at the new place.
  hideFeedback(canvas, editor);
  at = scrollWhileOutside(canvas, editor, at);
  FEDObject* own = editor->canvasMode == kMouseResizing ? editor->currentObject : nullptr;
  const Point cell = cellOfPoint(editor, at, own);
  editor->currentColumn = cell.x;
  editor->currentRow = cell.y;
  showFeedback(canvas, editor);
}

void FinishMouseMode(WindowHandle canvas, FormatEditor* editor) {
  const uint8_t mode = editor->canvasMode;
  if (mode == kMousePlacing) return;
  // Erased while the mode, the points and the positions are still those it was drawn with.
  hideFeedback(canvas, editor);
  switch (mode) {
    case kMouseSelecting:
      finishSelecting(canvas, editor);
      break;
    case kMouseMoving:
      if (editor->currentColumn != editor->anchorColumn ||
          editor->currentRow != editor->anchorRow) {
        applyMove(canvas, editor, false);
        Parts().refreshToolbar();
      }
      break;
    case kMouseResizing:
      if (editor->pendingObject != nullptr) {
        acceptPlaced(canvas, editor);
      } else {
        finishResize(canvas, editor);
      }
      break;
    default:
      break;
  }
  // Comes last because it resets the handle and the points used above, and drops a pending object
  // that was not committed.
  CancelMouseMode(canvas, editor);
  if (canvas != 0)
    SendMessage(canvas, kMsgSetCursor, canvas,
                static_cast<LParam>(MakeWParam(static_cast<uint32_t>(kHtClient), kMsgMouseMove)));
}

void CancelMouseMode(WindowHandle canvas, FormatEditor* editor) {
  hideFeedback(canvas, editor);
  // Read before the reset. As the mode is idle by the time of ReleaseCapture, a call that leads
  // back here finds nothing held.
  const bool held = editor->canvasMode != kMouseIdle;
  editor->canvasMode = kMouseIdle;
  editor->canvasSubMode = 0;
  editor->canvasFlags &= ~kCanvasPointConfined;
  editor->currentColumn = editor->anchorColumn;
  editor->currentRow = editor->anchorRow;
  if (held && canvas != 0 && GetCapture() == canvas) ReleaseCapture();
  // A prepared object no click placed: one outside the list was the
  // placing's own.
  if (FEDObject* prepared = std::exchange(editor->preparedObject, nullptr);
      prepared != nullptr && !IsObjectListed(editor, prepared))
    DeleteDesignerObject(prepared);
  CancelPendingObject(editor);
  UpdateCanvasExtent(editor);
  PostCanvasScrollBarUpdate(editor);
}

void MouseDoubleClick(WindowHandle canvas, FormatEditor* editor, uint32_t, Point at) {
  FEDObject* focus = editor->currentObject;
  // GetKeyState is negative while the key is down. Alt with a merge object in focus edits in
  // place; other double clicks post the properties command, which runs after this message is done.
  if (GetKeyState(kVkMenu) < 0 && focus != nullptr && focus->kind() == kKindMerge) {
    Parts().editInPlaceAt(editor, at);
    return;
  }
  if (canvas != 0) PostLocalMessage(canvas, kMsgCommand, kCommandProperties, 0);
}

void KeyboardNudge(FormatEditor* editor, bool shift, int32_t dx, int32_t dy) {
  const WindowHandle canvas = editor->canvasWindow;
  if (!shift) {
    if (CountSelected(editor) == 0) return;
    editor->currentColumn = editor->anchorColumn + dx;
    editor->currentRow = editor->anchorRow + dy;
    applyMove(canvas, editor, true);
    const CellRect bounds = GetSelectionBounds(editor);
    // Keeps the cell just beyond the moved side in view. After a step right to {5, 1, 7, 2} that
    // is column 7 and row 2; an offset of 0 counts as right or down.
    const int32_t column = dx < 0 ? bounds.left - 1 : bounds.right;
    const int32_t row = dy < 0 ? bounds.top - 1 : bounds.bottom;
    KeepCellsInView(editor, CellRect{column, row, column + 1, row + 1});
    return;
  }
  FEDObject* focus = editor->currentObject;
  if (CountSelected(editor) != 1 || focus == nullptr || focus->kind() == kKindText) return;
  const CellRect before = focus->position;
  // Limits shrinking so that one cell is left: at width 1 a dx of -3 becomes max(-3, 0) = 0, and
  // with dy also 0 nothing is recorded.
  dx = std::max(dx, 1 - (before.right - before.left));
  dy = std::max(dy, 1 - (before.bottom - before.top));
  if (dx == 0 && dy == 0) return;
  const CellRect after{before.left, before.top, before.right + dx, before.bottom + dy};
  // Part of the step it follows: no step of its own.
  PushUndoRecord(editor, new (std::nothrow) MoveSizeUndo(editor, focus, before, after, false));
  InvalidateObjectArea(canvas, editor, focus);
  focus->position = after;
  InvalidateObjectArea(canvas, editor, focus);
  SetEditorModified(editor);
  KeepCellsInView(editor, CellRect{after.right - 1, after.bottom - 1, after.right, after.bottom});
}

void SelectAllObjects(WindowHandle canvas, FormatEditor* editor) {
  for (FEDObject* o = editor->objects; o != nullptr; o = o->next)
    if (o->isLive() && !o->isSelected()) SetObjectSelected(canvas, editor, o, true);
}

}  // namespace norvane::designer
