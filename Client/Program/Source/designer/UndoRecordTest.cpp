/*
 * Tests the undo and redo stacks through the public functions, on the editor that the fixture
 * provides. Most tests run one or more user actions, step back and forth, and compare the object
 * list and the stacks with literal expected values. Objects are listed newest first and stacks top
 * first, so both read in reverse order of creation. The remaining tests cover layout changes,
 * pasted replacements and the step descriptions.
 */
#include "Client/Program/Source/designer/UndoRecord.h"

#include <gtest/gtest.h>

#include "Client/Program/Source/designer/DesignerTestSupport.h"
#include "Client/Program/Source/services/text/UiTestSupport.h"

namespace norvane::designer {
namespace {

using Order = std::vector<FEDObject*>;

class UndoRecordTest : public test::DesignerTest {
 protected:
  // One user action: a new object of kind placed and accepted.
  FEDObject* insert(int kind) {
    // The same order as a real action: the step is opened before the object exists, so the
    // recorded selection does not include it.
    BeginUndoStep(&editor_);
    FEDObject* object = CreatePendingObject(&editor_, kind);
    CommitPendingObject(&editor_, false);
    return object;
  }
  // The steps and kinds of a stack, top first.
  static std::vector<std::pair<int32_t, bool>> stack(const UndoRecord* top) {
    // Each pair is the step number and whether the record is a selection; an ordinary insertion as
    // step 1 reads {1, false}, {1, true}.
    std::vector<std::pair<int32_t, bool>> records;
    for (const UndoRecord* r = top; r != nullptr; r = r->next)
      records.emplace_back(r->step, r->isSelectionRecord());
    return records;
  }
  using Stack = std::vector<std::pair<int32_t, bool>>;
};

// The first empty step pushes a selection numbered 2. The second call removes it and arrives at 2
// again, and so does the call inside insert, so no number is skipped.
TEST_F(UndoRecordTest, AStepThatRecordedNothingMakesWayForTheNext) {
  insert(kKindText);
  EXPECT_EQ(stack(editor_.undoHistory), (Stack{{1, false}, {1, true}}));
  BeginUndoStep(&editor_);
  BeginUndoStep(&editor_);
  EXPECT_EQ(stack(editor_.undoHistory), (Stack{{2, true}, {1, false}, {1, true}}));
  insert(kKindLine);
  EXPECT_EQ(stack(editor_.undoHistory), (Stack{{2, false}, {2, true}, {1, false}, {1, true}}));
}

// The empty step 2 is deleted rather than moved to the redo stack, so a single undo reaches the
// insertion of step 1. The redo stack then holds only step 1, with its selection on top.
TEST_F(UndoRecordTest, UndoingASelectionOnlyStepUndoesTheStepBelow) {
  FEDObject* text = insert(kKindText);
  BeginUndoStep(&editor_);
  UndoLastStep(&editor_);
  EXPECT_EQ(editor_.objects, nullptr);
  EXPECT_EQ(text->listed, 0);
  EXPECT_EQ(editor_.undoHistory, nullptr);
  EXPECT_EQ(stack(editor_.redoHistory), (Stack{{1, true}, {1, false}}));
  // Redo starts with the selection and then puts the text back.
  RedoLastStep(&editor_);
  EXPECT_EQ(listOrder(), (Order{text}));
  EXPECT_EQ(editor_.redoHistory, nullptr);
  EXPECT_EQ(stack(editor_.undoHistory), (Stack{{1, false}, {1, true}}));
  UndoLastStep(&editor_);
  // With both records on the redo stack this call returns early; the second redo below does the
  // same once its stack is empty.
  UndoLastStep(&editor_);  // nothing left
  RedoLastStep(&editor_);
  RedoLastStep(&editor_);
  EXPECT_EQ(listOrder(), (Order{text}));
}

// Redoing an insertion links the object at the head and not at a remembered place. After the first
// redo the list is b, a; bringing a to the front makes it a, b, and redoing c puts it before both.
TEST_F(UndoRecordTest, UndoneInsertionsComeBackAtTheHead) {
  FEDObject* a = insert(kKindText);
  FEDObject* b = insert(kKindField);
  FEDObject* c = insert(kKindMerge);
  UndoLastStep(&editor_);
  UndoLastStep(&editor_);
  EXPECT_EQ(listOrder(), (Order{a}));
  RedoLastStep(&editor_);
  EXPECT_EQ(listOrder(), (Order{b, a}));
  EXPECT_TRUE(editor_.flags & kEditorFieldsChanged);
  BringToFront(a);
  RedoLastStep(&editor_);
  EXPECT_EQ(listOrder(), (Order{c, a, b}));
}

TEST_F(UndoRecordTest, ANewActionAfterUndoingDestroysWhatTheUndoneCreationsOwn) {
  insert(kKindText);
  FEDObject* b = insert(kKindLine);
  FEDObject* c = insert(kKindGraphic);
  for (int i = 0; i < 3; ++i) UndoLastStep(&editor_);
  EXPECT_EQ(editor_.objects, nullptr);
  // Three steps of two records each, a selection and an insertion.
  EXPECT_EQ(stack(editor_.redoHistory).size(), 6u);
  // A destroyed object lets go of the editor's pointers to it.
  editor_.dialogObject = c;
  editor_.currentObject = b;
  FEDObject* d = insert(kKindButton);
  EXPECT_EQ(editor_.redoHistory, nullptr);
  EXPECT_EQ(editor_.dialogObject, nullptr);
  EXPECT_EQ(editor_.currentObject, d);
  EXPECT_EQ(listOrder(), (Order{d}));
  EXPECT_FALSE(CanRedo(&editor_));
  EXPECT_TRUE(CanUndo(&editor_));
}

// With restored set, undo and redo only toggle the deleted flag, so the list order must be the
// same after both.
TEST_F(UndoRecordTest, ARestoredFieldIsMarkedAndUnmarkedButNeverLeavesTheList) {
  FEDField* other = field(3);
  FEDField* restored = field(9);
  restored->flags |= kObjectDeleted;
  BeginUndoStep(&editor_);
  MakePending(&editor_, restored);
  CommitPendingObject(&editor_, true);
  EXPECT_TRUE(restored->isLive());
  UndoLastStep(&editor_);
  EXPECT_FALSE(restored->isLive());
  EXPECT_EQ(listOrder(), (Order{restored, other}));
  RedoLastStep(&editor_);
  EXPECT_TRUE(restored->isLive());
  EXPECT_EQ(listOrder(), (Order{restored, other}));
}

TEST_F(UndoRecordTest, UndoGivesTheSelectionBack) {
  FEDObject* a = place(kKindText, {0, 0, 2, 1});
  FEDObject* b = place(kKindField, {0, 2, 2, 3});
  // With b before a in the list, the recorded selection is bit 1 alone. The changes made after
  // BeginUndoStep must not show up in it.
  SelectDesignerObject(a);
  BeginUndoStep(&editor_);
  SetObjectSelected(0, &editor_, a, false);
  FEDObject* c = CreatePendingObject(&editor_, kKindLine);
  CommitPendingObject(&editor_, false);
  SelectDesignerObject(b);
  EXPECT_EQ(CountSelected(&editor_), 2);
  UndoLastStep(&editor_);
  // The line is unlinked before the selection is applied; otherwise the bits would fall on c and b
  // instead of b and a.
  EXPECT_EQ(listOrder(), (Order{b, a}));
  EXPECT_TRUE(a->isSelected());
  EXPECT_FALSE(b->isSelected());
  EXPECT_EQ(editor_.currentObject, a);
  // Redo starts with the same selection, then makes the changes again.
  RedoLastStep(&editor_);
  EXPECT_EQ(listOrder(), (Order{c, b, a}));
  EXPECT_TRUE(a->isSelected());
  EXPECT_FALSE(b->isSelected());
}

TEST_F(UndoRecordTest, AZonesChangeIsRecordedOnlyWhenSomethingMoved) {
  editor_.pageBottom = 10;
  editor_.pageRight = 40;
  FEDObject* a = place(kKindText, {0, 2, 5, 3});
  FEDObject* gone = place(kKindField, {0, 4, 5, 5});
  gone->flags |= kObjectDeleted;
  // Sets the baseline that both following calls compare with; nothing differs yet, so no step is
  // begun.
  SaveLayout(&editor_);
  EXPECT_FALSE(RecordZonesChange(&editor_));
  EXPECT_EQ(editor_.undoHistory, nullptr);
  gone->position = {9, 9, 10, 10};  // a deleted object's move counts for nothing
  EXPECT_FALSE(RecordZonesChange(&editor_));

  // Two heading rows are added above the page and the text moves down two rows, from top 2 to top
  // 4. Zones and position must travel together in one record.
  editor_.pageHeadingRows = 2;
  editor_.pageTop = -2;
  a->position = {0, 4, 5, 5};
  ASSERT_TRUE(RecordZonesChange(&editor_));
  UndoLastStep(&editor_);
  EXPECT_EQ(editor_.pageTop, 0);
  EXPECT_EQ(editor_.pageHeadingRows, 0);
  EXPECT_EQ(a->position, (CellRect{0, 2, 5, 3}));
  RedoLastStep(&editor_);
  EXPECT_EQ(editor_.pageTop, -2);
  EXPECT_EQ(editor_.pageHeadingRows, 2);
  EXPECT_EQ(a->position, (CellRect{0, 4, 5, 5}));

  // Takes the redone state as the new baseline, so the restore gives a right edge of 40 and not
  // 50, and the position from the redo.
  SaveLayout(&editor_);
  editor_.pageRight = 50;
  a->position = {1, 1, 2, 2};
  RestoreLayout(&editor_);
  EXPECT_EQ(editor_.pageRight, 40);
  EXPECT_EQ(a->position, (CellRect{0, 4, 5, 5}));
}

// Both objects are listed at first; constructing the record is what takes the replaced one out.
// Each undo or redo must leave exactly one of them in the list.
TEST_F(UndoRecordTest, APastedReplacementSwapsTheTwoObjects) {
  FEDObject* replaced = place(kKindText, {});
  FEDObject* replacing = place(kKindText, {});
  BeginUndoStep(&editor_);
  PushUndoRecord(&editor_, new ReplacementUndo(replaced, replacing));
  EXPECT_EQ(listOrder(), (Order{replacing}));
  UndoLastStep(&editor_);
  EXPECT_EQ(listOrder(), (Order{replaced}));
  RedoLastStep(&editor_);
  EXPECT_EQ(listOrder(), (Order{replacing}));
}

TEST_F(UndoRecordTest, StepsAreDescribedByTheirChange) {
  uitest::LibraryStrings strings;
  EXPECT_EQ(DescribeUndoStep(&editor_), "");
  EXPECT_EQ(DescribeRedoStep(&editor_), "");
  const char* texts[] = {"Insert Text Item",    "Insert Line/Box",    "Insert Field",
                         "Insert Graphic Item", "Insert Merge Block", "Insert Pushbutton"};
  for (int kind = kKindText; kind <= kKindButton; ++kind) {
    // The kinds run from 1 to 6, so texts is indexed with kind - 1.
    insert(kind);
    EXPECT_EQ(DescribeUndoStep(&editor_), texts[kind - 1]);
  }
  // A step of only its selection says what the step below did.
  BeginUndoStep(&editor_);
  EXPECT_EQ(DescribeUndoStep(&editor_), "Insert Pushbutton");
  UndoLastStep(&editor_);
  // The undo dropped the empty step and took back the pushbutton. The top redo record is that
  // step's selection, which passes the question to the insertion below it.
  EXPECT_EQ(DescribeRedoStep(&editor_), "Insert Pushbutton");
  EXPECT_EQ(DescribeUndoStep(&editor_), "Insert Merge Block");
  editor_.pageRight = 8;
  SaveLayout(&editor_);
  // No object moves, but the right edge goes from 8 to 9, and a difference in the zones alone is
  // enough to record a step.
  editor_.pageRight = 9;
  RecordZonesChange(&editor_);
  EXPECT_EQ(DescribeUndoStep(&editor_), "Layout");
}

}  // namespace
}  // namespace norvane::designer
