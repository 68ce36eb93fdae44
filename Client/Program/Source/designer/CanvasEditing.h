#pragma once
// Editing on the canvas with the mouse and the keyboard: selecting by
// clicks and a selection band, moving the selection, resizing one object by
// its handles, placing a new object, nudging and sizing with the arrow
// keys, scrolling while a drag goes past the window's edge, and the XOR
// feedback of each drag (drawn on the canvas's image, so that drawing it
// again takes it away). Moves and resizes are recorded as MoveSizeUndo;
// consecutive arrow moves of one selection share one undo step.
//
// The pointer is never moved and never confined: where the cursor would be
// held inside the canvas while an object is placed, its points are clamped
// to the client area instead, and a drag past the edge keeps its point at
// the edge it scrolled.
//
// REQUIRES: the UI thread.

#include <cstdint>

#include "Client/Program/Source/designer/FEDObject.h"
#include "Client/Program/Source/designer/UndoRecord.h"
#include "Components/qorv3msg/StringIds.h"
#include "Platform/ui/DrawingSurface.h"

namespace norvane::designer {

struct FormatEditor;

// FormatEditor::canvasMode.
inline constexpr uint8_t kMouseIdle = 0;
inline constexpr uint8_t kMousePlacing = 1;
inline constexpr uint8_t kMouseSelecting = 2;
inline constexpr uint8_t kMouseMoving = 3;
inline constexpr uint8_t kMouseResizing = 4;

inline constexpr uint32_t kUndoTextMove = IDS_FEDUNDO_MOVE;
inline constexpr uint32_t kUndoTextResize = IDS_FEDUNDO_SIZE;

// The key-state bits of mouse messages the editing reads.
inline constexpr uint32_t kMouseKeyControl = 0x0008;

// A move or resize of one object; its rectangles are kept relative to the
// body's origin, so that a later change of the headings does not undo to
// the wrong rows.
class MoveSizeUndo final : public UndoRecord {
 public:
  MoveSizeUndo(FormatEditor* editor, FEDObject* object, const CellRect& before,
               const CellRect& after, bool move);
  void undo(FormatEditor* editor) override { apply(editor, before_); }
  void redo(FormatEditor* editor) override { apply(editor, after_); }
  std::string describe() const override;
  FEDObject* movedObject() const override { return move_ ? object_ : nullptr; }
  void offsetBy(int32_t dx, int32_t dy) override;

 private:
  void apply(FormatEditor* editor, const CellRect& relative);
  FEDObject* object_;
  CellRect before_;
  CellRect after_;
  bool move_;
};

// The body's top-left cell: the page's left edge, and its top below the
// page and continuation headings.
Point BodyOrigin(const FormatEditor* editor);

// Placing begins: the next click makes an object of kind (1-6), or places
// prepared (a field from the field chooser) when it is given.
void StartPlacing(WindowHandle canvas, FormatEditor* editor, int kind, FEDObject* prepared);
void MouseDown(WindowHandle canvas, FormatEditor* editor, uint32_t keys, Point at);
void MouseMove(WindowHandle canvas, FormatEditor* editor, Point at);
// The button's release, or Enter while a drag is on.
void FinishMouseMode(WindowHandle canvas, FormatEditor* editor);
// Escape, a context menu, a new click, the end of every mode: the feedback
// taken away, an object being placed abandoned.
void CancelMouseMode(WindowHandle canvas, FormatEditor* editor);
void MouseDoubleClick(WindowHandle canvas, FormatEditor* editor, uint32_t keys, Point at);
// Arrow keys: the selection moved (or, with shift, the one selected
// object's right and bottom edges) by cells.
void KeyboardNudge(FormatEditor* editor, bool shift, int32_t dx, int32_t dy);
void SelectAllObjects(WindowHandle canvas, FormatEditor* editor);

// The rectangle of the focus object as handle drags it from its place (4:
// the cells from the anchor to the current point), never narrower or lower
// than one cell.
CellRect ResizedRect(const FormatEditor* editor, const CellRect& from, int handle);
// The focus object's rectangle as the drag shows it now (empty without
// one), for the status line.
CellRect FocusFeedbackRect(const FormatEditor* editor);
// The feedback of the drag in progress drawn again after a paint, so that
// the painted area keeps it.
void RedrawMouseFeedback(FormatEditor* editor, DcHandle dc);

}  // namespace norvane::designer
