/*
 * Checks hit order, handle geometry, selection state, repaint requests and occupied rows against
 * numbers worked out by hand. The fixture supplies the editor, helpers that place objects on it,
 * and a sink that records repaint requests, so most tests pass 0 as the window. Recorded requests
 * pile up until a test clears them, which is why some tests clear the list between steps.
 */
#include "Client/Program/Source/designer/CanvasSelection.h"

#include <gtest/gtest.h>

#include "Client/Program/Source/designer/DesignerTestSupport.h"
#include "Platform/ui/ScopedGdi.h"
#include "Platform/ui/TestDevices.h"

namespace norvane::designer {
namespace {

using CanvasSelectionTest = test::DesignerTest;
using test::kCellHeight;
using test::kCellWidth;
using test::Repaint;

// The centre pixel of a cell (origin at cell 0, 0).
Point Centre(int column, int row) {
  // Cell 2, 3 gives pixel 20, 56 with cells of 8 x 16. The centre keeps a test clear of the edges
  // between cells.
  return {column * kCellWidth + kCellWidth / 2, row * kCellHeight + kCellHeight / 2};
}

FEDObject* HitAtCell(const FormatEditor* editor, int column, int row) {
  const Point p = Centre(column, row);
  return HitTest(editor, p.x, p.y);
}

TEST_F(CanvasSelectionTest, ABoxIsHitOnItsBorderCellsOnly) {
  FEDObject* box = place(kKindLine, {2, 2, 5, 5});
  int hits = 0;
  // Runs one cell past the box on each side; column and row 5 must miss because right and bottom
  // are exclusive.
  for (int column = 1; column <= 5; ++column) {
    for (int row = 1; row <= 5; ++row) {
      const bool border =
          column >= 2 && column <= 4 && row >= 2 && row <= 4 && !(column == 3 && row == 3);
      EXPECT_EQ(HitAtCell(&editor_, column, row), border ? box : nullptr) << column << "," << row;
      hits += border ? 1 : 0;
    }
  }
  // Guards the expected pattern itself: 3 x 3 cells less the middle one.
  EXPECT_EQ(hits, 8);
  // In a line one row high every cell is a border cell, so nothing along it may miss.
  FEDObject* line = place(kKindLine, {0, 8, 6, 9});
  for (int column = 0; column < 6; ++column) EXPECT_EQ(HitAtCell(&editor_, column, 8), line);
}

TEST_F(CanvasSelectionTest, TheInsideOfABoxHitsWhatLiesBelowIt) {
  auto* background = place<FEDGraphic>(kKindGraphic, {0, 0, 10, 10});
  background->options |= kGraphicBackground;
  FEDObject* below = field(1, {3, 3, 4, 4});
  // Placed last, the box is tested first, yet its middle cell lets the search go on to the field
  // and, once that is deleted, to the background graphic.
  FEDObject* box = place(kKindLine, {2, 2, 5, 5});
  EXPECT_EQ(HitAtCell(&editor_, 3, 3), below);
  EXPECT_EQ(HitAtCell(&editor_, 2, 3), box);
  below->flags |= kObjectDeleted;
  EXPECT_EQ(HitAtCell(&editor_, 3, 3), background);
  EXPECT_EQ(HitAtCell(&editor_, 11, 3), nullptr);
}

TEST_F(CanvasSelectionTest, AFieldWinsOverABackgroundGraphicAndTheLaterLinkedFieldWins) {
  FEDObject* older = field(1, {0, 0, 4, 2});
  FEDObject* newer = field(2, {2, 1, 6, 3});
  // Linked last, so tested first, yet only where nothing else is.
  auto* background = place<FEDGraphic>(kKindGraphic, {0, 0, 8, 4});
  background->options |= kGraphicBackground;
  // Cell 3, 1 lies in both fields and in the graphic, so only the search order decides the winner.
  EXPECT_EQ(HitAtCell(&editor_, 3, 1), newer);
  EXPECT_EQ(HitAtCell(&editor_, 1, 0), older);
  EXPECT_EQ(HitAtCell(&editor_, 7, 3), background);
  // A foreground graphic is an object like the others.
  background->options &= static_cast<uint8_t>(~kGraphicBackground);
  // With the flag cleared the graphic joins the first pass, where its place at the head of the
  // list makes it win.
  EXPECT_EQ(HitAtCell(&editor_, 3, 1), background);
  BringToFront(older);
  EXPECT_EQ(HitAtCell(&editor_, 3, 1), older);
}

TEST_F(CanvasSelectionTest, HandlesOfAFieldAndOfAOneRowFixedText) {
  setMetrics(8, 12, 9);
  FEDObject* text = place(kKindText, {0, 0, 10, 1});  // pixels 0, 0, 80, 12
  FEDObject* box = place(kKindField, {0, 2, 10, 3});  // pixels 0, 24, 80, 36
  // Inner size 79 x 11: handles 6 wide, 4 high for the text (11 - 2) / 2
  // and 3 high for the field (11 - 2) / 3.
  EXPECT_EQ(GetHandleRect(&editor_, text, 0), (Rect{1, 1, 7, 5}));
  // The free width is 79 - 6 = 73, half of it rounds down to 36, and the inner left edge adds 1.
  EXPECT_EQ(GetHandleRect(&editor_, text, 1), (Rect{37, 1, 43, 5}));
  EXPECT_EQ(GetHandleRect(&editor_, text, 8), (Rect{74, 8, 80, 12}));
  EXPECT_EQ(GetHandleRect(&editor_, text, 4), (Rect{}));
  // Inner top 25 plus half of the free height, (11 - 3) / 2 = 4, gives 29.
  EXPECT_EQ(GetHandleRect(&editor_, box, 3), (Rect{1, 29, 7, 32}));
  EXPECT_EQ(GetHandleRect(&editor_, box, 8), (Rect{74, 33, 80, 36}));

  EXPECT_EQ(HitTestHandles(&editor_, box, 2, 30), 3);
  // This point is in the middle of the object, where index 4 would be; it must read as no handle,
  // that is, as moving.
  EXPECT_EQ(HitTestHandles(&editor_, box, 40, 30), kNoHandle);
  EXPECT_EQ(HitTestHandles(&editor_, box, 79, 35), 8);
  // One pixel right of the hit above: the handle's right edge, 80, is exclusive.
  EXPECT_EQ(HitTestHandles(&editor_, box, 80, 35), kNoHandle);
  // The text's middle row of handles is not there.
  const Rect middle = GetHandleRect(&editor_, text, 3);
  // GetHandleRect still gives a rectangle for index 3, from 4 to 8 down. Its last pixel row, 7,
  // lies below handle 0, which ends at 5, and above handle 6, which starts at 8, so only a wrongly
  // shown handle 3 could be hit here.
  EXPECT_EQ(HitTestHandles(&editor_, text, middle.left, middle.bottom - 1), kNoHandle);
  EXPECT_EQ(HitTestHandles(&editor_, text, 2, 2), 0);

  // A big object's handles stop at the frame size of the system.
  FEDObject* big = place(kKindMerge, {0, 4, 20, 10});  // 160 x 96
  const Rect handle = GetHandleRect(&editor_, big, 0);
  EXPECT_EQ(handle.width(), 6);
  EXPECT_EQ(handle.height(), 6);
}

TEST_F(CanvasSelectionTest, HandlesAreSolidBlueAndAFixedTextsAreOutlined) {
  ScopedDc dc(CreateRecordingDc(200, 200, 96));
  FEDObject* box = place(kKindField, {0, 0, 10, 3});
  DrawHandles(dc.get(), &editor_, box);
  std::vector<RecordedFill> fills = RecordedFills(dc.get());
  // Nine positions less the centre. Index 4 is skipped, so the fifth fill belongs to handle 5.
  ASSERT_EQ(fills.size(), 8u);
  for (const RecordedFill& fill : fills) EXPECT_EQ(fill.color, Rgb(0, 0, 255));
  EXPECT_EQ(fills[4].rect, GetHandleRect(&editor_, box, 5));

  // A fresh device keeps the fills of the first drawing out of the counts below.
  ScopedDc second(CreateRecordingDc(200, 200, 96));
  FEDObject* text = place(kKindText, {0, 0, 10, 1});
  DrawHandles(second.get(), &editor_, text);
  fills = RecordedFills(second.get());
  // Six handles with two fills each, blue first and then the white inside, so odd entries are the
  // white ones.
  ASSERT_EQ(fills.size(), 12u);
  const Rect first = GetHandleRect(&editor_, text, 0);
  EXPECT_EQ(fills[0].rect, first);
  EXPECT_EQ(fills[1].color, Rgb(255, 255, 255));
  EXPECT_EQ(fills[1].rect,
            (Rect{first.left + 1, first.top + 1, first.right - 1, first.bottom - 1}));
}

TEST_F(CanvasSelectionTest, SelectingASelectedObjectRepaintsNothing) {
  FEDObject* a = field(1, {0, 0, 10, 3});
  EXPECT_TRUE(SetObjectSelected(0, &editor_, a, true));
  EXPECT_EQ(editor_.currentObject, a);
  EXPECT_EQ(repaint_.repaints.size(), 8u);  // its handles, not erased
  for (const Repaint& r : repaint_.repaints) EXPECT_FALSE(r.erase);
  repaint_.repaints.clear();
  // False although the object is selected: when nothing changes, the result tells whether the
  // object is unselected.
  EXPECT_FALSE(SetObjectSelected(0, &editor_, a, true));
  EXPECT_TRUE(repaint_.repaints.empty());
  EXPECT_EQ(editor_.currentObject, a);
}

TEST_F(CanvasSelectionTest, TheCurrentObjectIsTheOnlySelectedLiveObject) {
  FEDObject* a = field(1, {0, 0, 2, 1});
  FEDObject* b = place(kKindLine, {3, 3, 6, 6});
  FEDObject* c = place(kKindText, {8, 0, 9, 1});
  SelectDesignerObject(a);
  // The selection succeeds, but with two objects selected there is no current one, and that is
  // what the result reports.
  EXPECT_FALSE(SelectDesignerObject(b));
  EXPECT_EQ(editor_.currentObject, nullptr);
  EXPECT_EQ(CountSelected(&editor_), 2);
  EXPECT_EQ(GetSelectionBounds(&editor_), (CellRect{0, 0, 6, 6}));
  // Deselecting returns true here because exactly one object, a, stays selected.
  EXPECT_TRUE(SetObjectSelected(0, &editor_, b, false));
  EXPECT_EQ(editor_.currentObject, a);

  // Deleted objects count for nothing, selected or not.
  c->flags |= kObjectSelected | kObjectDeleted;
  // The flags were set directly, past SetObjectSelected, so the current object has to be
  // recomputed by hand.
  UpdateCurrentObject(&editor_);
  EXPECT_EQ(editor_.currentObject, a);
  EXPECT_EQ(CountSelected(&editor_), 1);
  EXPECT_EQ(GetSelectionBounds(&editor_), (CellRect{0, 0, 2, 1}));

  // Now a and b are both selected, which gives DeselectAllExcept something to clear.
  SelectDesignerObject(b);
  DeselectAllExcept(0, &editor_, b);
  EXPECT_EQ(editor_.currentObject, b);
  EXPECT_FALSE(a->isSelected());
  EXPECT_TRUE(c->isSelected());  // passed over
  SetObjectSelected(0, &editor_, b, false);
  EXPECT_EQ(GetSelectionBounds(&editor_), (CellRect{}));
  EXPECT_EQ(CountSelected(nullptr), 0);
}

TEST_F(CanvasSelectionTest, ABoxRepaintsItsFourEdgesAndOtherKindsTheirWidenedRectangle) {
  FEDObject* box = place(kKindLine, {1, 1, 4, 3});
  box->invalidate();
  // The order is part of the check: top, bottom, left, right. Cells 1 to 4 across and 1 to 3 down
  // are pixels 8 to 32 and 16 to 48, and the corners are asked for twice.
  EXPECT_EQ(repaint_.repaints, (std::vector<Repaint>{{{8, 16, 32, 32}, true},
                                                     {{8, 32, 32, 48}, true},
                                                     {{8, 16, 16, 48}, true},
                                                     {{24, 16, 32, 48}, true}}));
  repaint_.repaints.clear();
  // One rectangle has no width and the other no height; each is tried through the object's own
  // method and through the function directly.
  for (const CellRect& empty : {CellRect{1, 1, 1, 3}, CellRect{1, 1, 4, 1}}) {
    box->position = empty;
    box->invalidate();
    InvalidateObjectArea(0, &editor_, box);
  }
  EXPECT_TRUE(repaint_.repaints.empty());

  FEDObject* merge = place(kKindMerge, {1, 1, 4, 3});
  merge->invalidate();
  // The plain rectangle ends at 32, 48; one more pixel each way gives 33, 49.
  EXPECT_EQ(repaint_.repaints, (std::vector<Repaint>{{{8, 16, 33, 49}, true}}));
}

TEST_F(CanvasSelectionTest, AStyledTextWithTallLinesOccupiesMoreRows) {
  struct Row {
    int lineHeight, ascent;
    CellRect cells;
  };
  // The page's rows are 16 pixels with an ascent of 12; the text sits on
  // row 2, one line, drawn from 2 x 16 - ascent + 12.
  for (const Row& r : {
           // The first row draws from 32 to 48, exactly its own cell, so neither side grows.
           Row{16, 12, {0, 2, 5, 3}},   // as the page's own lines
           Row{24, 8, {0, 2, 5, 4}},    // drawn from 36 to 60: one row more below
           Row{24, 20, {0, 1, 5, 3}},   // from 24 to 48: one row more above
           Row{30, 20, {0, 1, 5, 4}},   // from 24 to 54: one more each way
           Row{60, 50, {0, -1, 5, 4}},  // from -6 to 54: three above, past the corner
       }) {
    // A new text for each row, so no case inherits the lines given in an earlier one.
    FEDObject* text = place(kKindText, {0, 2, 5, 3});
    giveOwnLines(text, r.lineHeight, r.ascent);
    EXPECT_EQ(GetOccupiedCells(&editor_, text), r.cells) << r.lineHeight << "/" << r.ascent;
  }
  FEDObject* plain = place(kKindText, {0, 2, 5, 3});
  EXPECT_EQ(GetOccupiedCells(&editor_, plain), (CellRect{0, 2, 5, 3}));
  FEDObject* line = place(kKindLine, {0, 2, 5, 3});
  // The same lines moved a text by three rows, but a line or box keeps its position even with a
  // style of its own.
  giveOwnLines(line, 60, 50);
  EXPECT_EQ(GetOccupiedCells(&editor_, line), (CellRect{0, 2, 5, 3}));
}

}  // namespace
}  // namespace norvane::designer
