/*
 * Drives the canvas with simulated presses, drags, releases and keys, then checks the editor's
 * mode, the objects' cells, the undo history and the pixels. The fixture supplies the editor, the
 * canvas window and the helpers; a typical test places objects, plays a gesture and often undoes
 * it. Rectangles are {left, top, right, bottom} in cells with right and bottom excluded, and the
 * expected values count on that.
 */
#include "Client/Program/Source/designer/CanvasEditing.h"

#include <gtest/gtest.h>

#include <vector>

#include "Client/Program/Source/designer/CanvasEditingTestSupport.h"

namespace norvane::designer {
namespace {

using test::CanvasEditingTest;
using test::kCellHeight;
using test::kCellWidth;

constexpr WParam kKeyLeft = 0x25;
constexpr WParam kKeyRight = 0x27;
constexpr WParam kKeyDown = 0x28;
constexpr uint32_t kShiftKey = 0x10;

// The property sheet of a placed object, answering as the test says.
class PlacingParts : public DesignerParts {
 public:
  // Keeps the object before answering, so a test can count the sheets even when the answer is no.
  bool editPlacedObject(FormatEditor*, FEDObject* object) override {
    asked.push_back(object);
    return confirm;
  }
  bool confirm = true;
  std::vector<FEDObject*> asked;
};

TEST_F(CanvasEditingTest, CtrlClickOnASelectedObjectDeselectsItAndStartsNoDrag) {
  FEDObject* a = selected(kKindField, {2, 1, 6, 2});
  FEDObject* b = selected(kKindField, {2, 4, 6, 5});
  // Ctrl turns b off, and MouseDown returns before it enters a mode. a stays selected, so the drag
  // below would have something to move if a mode had started.
  press(cell(3, 4), kMouseKeyControl);
  EXPECT_FALSE(b->isSelected());
  EXPECT_TRUE(a->isSelected());
  EXPECT_EQ(editor_.canvasMode, kMouseIdle);
  EXPECT_NE(GetCapture(), canvas_);
  drag(cell(8, 7));
  release(cell(8, 7));
  EXPECT_EQ(b->position, (CellRect{2, 4, 6, 5})) << "nothing was dragged";
  EXPECT_EQ(undoSteps(), 0);
  // Ctrl-clicking it again adds it back, and a drag may follow.
  press(cell(3, 4), kMouseKeyControl);
  EXPECT_TRUE(b->isSelected());
  EXPECT_EQ(editor_.canvasMode, kMouseMoving) << "two selected: moving";
  EXPECT_EQ(GetCapture(), canvas_);
  release(cell(3, 4));
}

TEST_F(CanvasEditingTest, AHandleOfTheOnlySelectedObjectResizesItButAFixedTextsMovesIt) {
  struct Case {
    int kind;
    uint8_t mode;
    uint8_t handle;
  };
  for (const Case c : {Case{kKindText, kMouseMoving, 0}, Case{kKindField, kMouseResizing, 8},
                       Case{kKindMerge, kMouseResizing, 8}}) {
    SCOPED_TRACE(c.kind);
    FEDObject* o = selected(c.kind, {2, 1, 10, 5});
    // Handle 8 is the bottom right corner. For a fixed text MouseDown skips the handles, so the
    // same press starts a move.
    press(centreOf(GetHandleRect(&editor_, o, 8)));
    EXPECT_EQ(editor_.canvasMode, c.mode);
    EXPECT_EQ(editor_.canvasSubMode, c.handle);
    SendMessage(canvas_, kMsgChar, 0x1B, 0);
    EXPECT_EQ(editor_.canvasMode, kMouseIdle) << "Escape ends it";
    // A leftover selected object would make two selected in the next case, and MouseDown would
    // then move instead of resize.
    UnlinkObject(o);
    DeleteDesignerObject(o);
  }
}

TEST_F(CanvasEditingTest, ABandSelectsWhatItMeetsButALineOrBoxOnlyByItsEdges) {
  FEDObject* box = place(kKindLine, {2, 1, 12, 9});
  FEDObject* field = place(kKindField, {14, 3, 18, 4});
  // Inside the box, clear of its edges: nothing.
  press(cell(4, 3));
  EXPECT_EQ(editor_.canvasMode, kMouseSelecting) << "the box's inside is empty space";
  // The band covers {4, 3, 10, 7}, while the box's edges run along columns 2 and 11 and rows 1 and
  // 8, so they do not meet.
  drag(cell(9, 6));
  release(cell(9, 6));
  EXPECT_FALSE(box->isSelected());
  EXPECT_EQ(CountSelected(&editor_), 0);
  // Across its right edge and into the field.
  press(cell(10, 2));
  // This band is {10, 2, 16, 4}: it crosses the box's edge in column 11 and reaches the field's
  // columns 14 and 15 in row 3.
  drag(cell(15, 3));
  release(cell(15, 3));
  EXPECT_TRUE(box->isSelected());
  EXPECT_TRUE(field->isSelected());
  EXPECT_EQ(editor_.canvasMode, kMouseIdle);
  EXPECT_EQ(undoSteps(), 0) << "selecting changes nothing";
}

TEST_F(CanvasEditingTest, ResizingPastTheOppositeEdgeStopsAtOneUnitAndIsOneUndoStep) {
  struct Case {
    int handle;
    int dx, dy;
    CellRect expected;
  };
  // For handle 0, left = min(7, 4 + 10) = 7 and top = min(4, 2 + 3) = 4. For handle 7, bottom =
  // max(3, 5 - 6) = 3. Edges the handle does not hold stay put.
  const Case cases[] = {
      {5, -10, 0, {4, 2, 5, 5}},  // the right edge past the left
      {0, 10, 3, {7, 4, 8, 5}},   // the top-left corner past the bottom-right
      {7, 0, -6, {4, 2, 8, 3}},   // the bottom edge past the top
      {8, 2, 1, {4, 2, 10, 6}},   // an ordinary resize
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.handle);
    // The first case drags ten columns left from about column 8, past the window's edge, which
    // scrolls the canvas; the next case needs the origin back at 0.
    ScrollCanvasTo(&editor_, 0, 0);
    FEDObject* o = selected(kKindField, {4, 2, 8, 5});
    const Rect handle = GetHandleRect(&editor_, o, c.handle);
    const int x = (handle.left + handle.right) / 2, y = (handle.top + handle.bottom) / 2;
    press(at(x, y));
    ASSERT_EQ(editor_.canvasMode, kMouseResizing);
    drag(at(x + c.dx * kCellWidth, y + c.dy * kCellHeight));
    release(at(x + c.dx * kCellWidth, y + c.dy * kCellHeight));
    EXPECT_EQ(o->position, c.expected);
    EXPECT_EQ(DescribeUndoStep(&editor_), "Resize");
    EXPECT_NE(editor_.flags & kEditorChangedSinceSave, 0u);
    UndoLastStep(&editor_);
    EXPECT_EQ(o->position, (CellRect{4, 2, 8, 5}));
    // The records point to o, so both histories are cleared before it is deleted.
    ClearUndoHistory(&editor_);
    ClearRedoHistory(&editor_);
    UnlinkObject(o);
    DeleteDesignerObject(o);
    editor_.flags = 0;
  }
}

TEST_F(CanvasEditingTest, ArrowMovesOfOneSelectionAreOneStepUntilTheSelectionChanges) {
  FEDObject* a = selected(kKindField, {2, 1, 4, 2});
  FEDObject* b = place(kKindField, {2, 5, 8, 6});
  for (int i = 0; i < 3; ++i) key(kKeyRight);
  EXPECT_EQ(a->position, (CellRect{5, 1, 7, 2}));
  EXPECT_EQ(undoSteps(), 1);
  EXPECT_EQ(DescribeUndoStep(&editor_), "Move");
  UndoLastStep(&editor_);
  EXPECT_EQ(a->position, (CellRect{2, 1, 4, 2})) << "one Undo takes all three back";
  EXPECT_FALSE(CanUndo(&editor_));

  // A key's repeat count moves as far; a click on another object between
  // two presses makes two steps.
  key(kKeyRight, 2);
  click(cell(5, 5));  // clear of its handles
  ASSERT_TRUE(b->isSelected());
  ASSERT_FALSE(a->isSelected());
  // The newest record belongs to a, which is no longer selected, so moving b cannot join its step.
  key(kKeyDown);
  EXPECT_EQ(a->position, (CellRect{4, 1, 6, 2}));
  EXPECT_EQ(b->position, (CellRect{2, 6, 8, 7}));
  EXPECT_EQ(undoSteps(), 2);
  UndoLastStep(&editor_);
  EXPECT_EQ(b->position, (CellRect{2, 5, 8, 6}));
  EXPECT_EQ(a->position, (CellRect{4, 1, 6, 2}));
  UndoLastStep(&editor_);
  EXPECT_EQ(a->position, (CellRect{2, 1, 4, 2}));
}

TEST_F(CanvasEditingTest, ShiftArrowsSizeTheOneObjectNeverBelowOneUnitInTheStepTheyFollow) {
  FEDObject* o = selected(kKindField, {3, 2, 4, 3});
  NoteKeyState(kShiftKey, true);
  // At width 1 the change is limited to max(-3, 1 - 1) = 0, and KeyboardNudge returns before it
  // records or marks anything.
  key(kKeyLeft, 3);
  EXPECT_EQ(o->position, (CellRect{3, 2, 4, 3})) << "one unit wide already";
  EXPECT_EQ(editor_.undoHistory, nullptr) << "nothing recorded";
  EXPECT_EQ(editor_.flags & kEditorChangedSinceSave, 0u);

  // Sizes join the step before them: the move and the size undo together.
  NoteKeyState(kShiftKey, false);
  key(kKeyRight);
  NoteKeyState(kShiftKey, true);
  // The move gave {4, 2, 5, 3}; two columns make it {4, 2, 7, 3} and one row {4, 2, 7, 4}. The
  // sizes open no step, so all three records undo at once.
  key(kKeyRight, 2);
  key(kKeyDown);
  EXPECT_EQ(o->position, (CellRect{4, 2, 7, 4}));
  EXPECT_EQ(undoSteps(), 1);
  UndoLastStep(&editor_);
  EXPECT_EQ(o->position, (CellRect{3, 2, 4, 3}));

  // A fixed text, or two objects, are not sized by the keys.
  FEDObject* text = selected(kKindText, {8, 6, 12, 7});
  key(kKeyRight, 2);
  EXPECT_EQ(text->position, (CellRect{8, 6, 12, 7}));
  EXPECT_EQ(o->position, (CellRect{3, 2, 4, 3}));
}

TEST_F(CanvasEditingTest, ADragPastTheWindowEdgeScrollsAThirdOfTheWindowAndStaysAtTheEdge) {
  FEDObject* o = selected(kKindField, {2, 2, 8, 3});
  press(at(44, 40));  // cell (5, 2), clear of the handles
  ASSERT_EQ(editor_.canvasMode, kMouseMoving);
  // y = 165 lies just below the last row. One step of three rows brings the point back inside, and
  // it is then held at the bottom edge.
  drag(at(20, 165));
  EXPECT_EQ(editor_.originRow, 3) << "ten rows shown: three at a step";
  EXPECT_EQ(editor_.currentRow, editor_.originRow + 9) << "the point at the bottom row";
  drag(at(20, 170));
  EXPECT_EQ(editor_.originRow, 6);
  drag(at(-3, 100));
  EXPECT_EQ(editor_.originColumn, -6) << "twenty columns: six at a step, past the extent";
  EXPECT_EQ(editor_.currentColumn, -6);
  // The offset is -6 - 5 = -11 columns and 12 - 2 = 10 rows, which is added to {2, 2, 8, 3}.
  release(at(-3, 100));
  // From cell (5, 2) to (-6, 12).
  EXPECT_EQ(o->position, (CellRect{-9, 12, -3, 13}));
  EXPECT_EQ(DescribeUndoStep(&editor_), "Move");
}

TEST_F(CanvasEditingTest, EscapeDuringADragLeavesThePixelsAsTheyWereAndRecordsNothing) {
  FEDObject* o = selected(kKindField, {4, 2, 10, 6});
  const Rect corner = GetHandleRect(&editor_, o, 8);
  struct Case {
    const char* drag;
    LParam from;
    LParam to;
    uint8_t mode;
  };
  // The order matters: the band's press on empty cells deselects o, the move's press selects it
  // again, and the resize needs it selected to find its handle.
  const Case cases[] = {
      {"band", cell(15, 1), cell(18, 8), kMouseSelecting},
      {"move", cell(6, 3), cell(9, 7), kMouseMoving},
      {"resize", centreOf(corner), cell(15, 8), kMouseResizing},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.drag);
    paintNow();
    const std::vector<ColorRef> before = pixels();
    press(c.from);
    ASSERT_EQ(editor_.canvasMode, c.mode);
    drag(c.to);
    EXPECT_NE(pixels(), before) << "the feedback shows";
    SendMessage(canvas_, kMsgChar, 0x1B, 0);
    EXPECT_EQ(editor_.canvasMode, kMouseIdle);
    EXPECT_EQ(pixels(), before);
    EXPECT_NE(GetCapture(), canvas_);
    release(c.to);
    EXPECT_EQ(o->position, (CellRect{4, 2, 10, 6}));
    EXPECT_EQ(undoSteps(), 0);
  }
  // A lost capture ends a drag the same way.
  press(cell(6, 3));
  drag(cell(9, 7));
  SendMessage(canvas_, 0x001F, 0, 0);
  release(cell(9, 7));
  EXPECT_EQ(o->position, (CellRect{4, 2, 10, 6}));
  EXPECT_EQ(undoSteps(), 0);
}

TEST_F(CanvasEditingTest, APaintDuringADragKeepsItsFeedback) {
  selected(kKindField, {4, 2, 10, 6});
  paintNow();
  const std::vector<ColorRef> clean = pixels();
  press(cell(6, 3));
  drag(cell(9, 7));
  const std::vector<ColorRef> dragging = pixels();
  // The paint covers the feedback and RedrawMouseFeedback draws it again with the shown flag
  // unchanged. Had it been lost, Escape would draw the marks instead of taking them away.
  paintNow();
  EXPECT_EQ(pixels(), dragging);
  SendMessage(canvas_, kMsgChar, 0x1B, 0);
  EXPECT_EQ(pixels(), clean);
}

TEST_F(CanvasEditingTest, PlacingALineDragsItOutAndRecordsItsInsertion) {
  command(1109);
  EXPECT_EQ(editor_.canvasMode, kMousePlacing);
  press(cell(7, 6));
  EXPECT_EQ(editor_.canvasMode, kMouseResizing);
  EXPECT_EQ(editor_.canvasSubMode, kNoHandle) << "a click starts resizing by handle 4";
  ASSERT_NE(editor_.pendingObject, nullptr);
  FEDObject* line = editor_.pendingObject;
  EXPECT_EQ(line->kind(), kKindLine);
  // Dragged up and left of where it began, and past the window, where the
  // point is held.
  drag(at(-40, -40));
  EXPECT_EQ(editor_.originColumn, 0) << "placing does not scroll";
  release(at(-40, -40));
  // The point was clamped to the top left pixel, in cell (0, 0). The anchor (7, 6) is included
  // with its own cell, hence 8 and 7.
  EXPECT_EQ(line->position, (CellRect{0, 0, 8, 7}));
  EXPECT_EQ(editor_.pendingObject, nullptr);
  EXPECT_EQ(editor_.canvasMode, kMouseIdle);
  EXPECT_EQ(DescribeUndoStep(&editor_), "Insert Line/Box");
  EXPECT_NE(editor_.flags & kEditorChangedSinceSave, 0u);
  // Undo takes the line out of the list without deleting it; redo links the same object again, so
  // the pointer stays valid.
  UndoLastStep(&editor_);
  EXPECT_FALSE(IsObjectListed(&editor_, line));
  RedoLastStep(&editor_);
  EXPECT_TRUE(IsObjectListed(&editor_, line));
}

TEST_F(CanvasEditingTest, APlacedObjectStaysOnlyWhenItsSheetIsConfirmed) {
  PlacingParts parts;
  InstallDesignerParts(&parts);
  place(kKindField, {0, 8, 2, 9})->identifier = 1;
  struct Case {
    uint32_t command;
    int kind;
    bool confirm;
    CellRect cells;
  };
  // The press at (3, 1) and the drag to (8, 3) give {3, 1, 9, 4}. The fixed text is finished by
  // the press, so the drag that follows finds no mode to act on.
  const Case cases[] = {
      {1112, kKindMerge, true, {3, 1, 9, 4}},
      {1113, kKindButton, false, {}},
      {1106, kKindText, true, {3, 1, 4, 2}},  // made at the click
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    parts.confirm = c.confirm;
    parts.asked.clear();
    ClearUndoHistory(&editor_);
    const size_t objects = listOrder().size();
    command(c.command);
    press(cell(3, 1));
    drag(cell(8, 3));
    release(cell(8, 3));
    ASSERT_EQ(parts.asked.size(), 1u);
    EXPECT_EQ(listOrder().size(), objects + (c.confirm ? 1 : 0));
    if (c.confirm) {
      EXPECT_EQ(parts.asked[0]->kind(), c.kind);
      EXPECT_EQ(parts.asked[0]->position, c.cells);
      EXPECT_EQ(undoSteps(), 1);
    } else {
      EXPECT_FALSE(CanUndo(&editor_) && undoSteps() > 0);
    }
    EXPECT_EQ(editor_.pendingObject, nullptr);
  }

  // A new field from the chooser gets the next number and places in the
  // sequences; a deleted one brought back keeps its own, and stays deleted
  // when its sheet is cancelled.
  FEDField* fresh = static_cast<FEDField*>(CreateObject(&editor_, kKindField));
  parts.confirm = true;
  SendMessage(canvas_, kCanvasPlaceField, 0, reinterpret_cast<LParam>(fresh));
  click(cell(12, 5));
  EXPECT_TRUE(IsObjectListed(&editor_, fresh));
  EXPECT_EQ(fresh->identifier, 2);
  EXPECT_EQ(fresh->fieldOrder, 1);
  EXPECT_EQ(DescribeUndoStep(&editor_), "Insert Field");
  FEDField* gone = field(7, {0, 9, 2, 10});
  gone->flags |= kObjectDeleted;
  // The deleted flag is cleared while the sheet is asked and set again on its refusal. The
  // identifier stays 7 because a field brought back skips the numbering.
  parts.confirm = false;
  SendMessage(canvas_, kCanvasPlaceField, 0, reinterpret_cast<LParam>(gone));
  click(cell(12, 7));
  EXPECT_TRUE(IsObjectListed(&editor_, gone));
  EXPECT_FALSE(gone->isLive());
  EXPECT_EQ(gone->identifier, 7);
}

TEST_F(CanvasEditingTest, EscapeWhilePlacingLeavesNothingBehind) {
  FEDField* fresh = static_cast<FEDField*>(CreateObject(&editor_, kKindField));
  SendMessage(canvas_, kCanvasPlaceField, 0, reinterpret_cast<LParam>(fresh));
  EXPECT_EQ(editor_.canvasMode, kMousePlacing);
  // fresh is not in the object list, so CancelMouseMode deletes it; the pointer must not be used
  // from here on.
  SendMessage(canvas_, kMsgChar, 0x1B, 0);
  EXPECT_EQ(editor_.canvasMode, kMouseIdle);
  EXPECT_EQ(editor_.preparedObject, nullptr) << "the unplaced field went with the mode";
  command(1109);
  press(cell(2, 2));
  drag(cell(5, 5));
  SendMessage(canvas_, kMsgChar, 0x1B, 0);
  EXPECT_TRUE(listOrder().empty()) << "the line being dragged out is abandoned";
  EXPECT_FALSE(CanUndo(&editor_) && undoSteps() > 0);
}

TEST_F(CanvasEditingTest, AMoveIsUndoneRelativeToTheBodyWhenTheHeadingsChangedSince) {
  FEDObject* o = selected(kKindField, {2, 4, 4, 5});
  key(kKeyDown, 2);
  EXPECT_EQ(o->position, (CellRect{2, 6, 4, 7}));
  // A heading of two rows added above the body moves everything down.
  editor_.pageHeadingRows = 2;
  o->position = CellRect{2, 8, 4, 9};
  UndoLastStep(&editor_);
  EXPECT_EQ(o->position, (CellRect{2, 6, 4, 7})) << "where it was in the body, below the heading";
}

}  // namespace
}  // namespace norvane::designer
