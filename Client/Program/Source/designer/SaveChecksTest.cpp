/*
 * Runs the save checks on small layouts and reads back the verdict, the boxes shown and the state
 * of the page. Each test sets the page bounds and bands, places objects in cells given as left,
 * top, right, bottom (right and bottom exclusive), queues the answers to the questions it expects
 * and calls CheckLayoutForSave. The checks move and repair the layout they are given, so a second
 * case in the same test clears the objects and sets the page again. The last test goes on to
 * BuildFormatForSave, whose refusal comes from the build and not from the checks.
 */
#include "Client/Program/Source/designer/SaveChecks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Client/Program/Source/designer/DesignerTestSupport.h"
#include "Client/Program/Source/designer/FormatEditor.h"
#include "Client/Program/Source/designer/ObjectKinds.h"
#include "Client/Program/Source/designer/SaveTestSupport.h"
#include "Client/Program/Source/formats/Format.h"
#include "Client/Program/Source/formats/FormatFile.h"
#include "Client/Program/Source/formats/FormatsTestSupport.h"
#include "Platform/ui/UiMessages.h"

namespace norvane::designer {
namespace {

using formats_test::FileRef;
using test::DesignerTest;
using test::ScriptedBoxes;

// rfind with position 0 can match at the very start and nowhere else, so a long text is not
// searched through.
bool startsWith(const std::string& text, const std::string& start) {
  return text.rfind(start, 0) == 0;
}

class SaveChecks : public DesignerTest {
 protected:
  // A page of columns x rows below its bands, the body's first row at 0.
  void page(int32_t columns, int32_t bodyRows, int16_t heading = 0, int16_t footing = 0) {
    // Heading rows get negative numbers so that the body starts at 0: page(10, 4, 2, 1) gives top
    // -2 and bottom 5, with the heading in rows -2 and -1, the body in 0 to 3 and the footing in
    // row 4.
    editor_.pageLeft = 0;
    editor_.pageTop = -heading;
    editor_.pageRight = columns;
    editor_.pageBottom = bodyRows + footing;
    editor_.pageHeadingRows = heading;
    editor_.pageFootingRows = footing;
  }
  // Takes the head of the list each time, so it relies on the deletion unlinking the object from
  // the editor.
  void clear() {
    while (editor_.objects != nullptr) DeleteDesignerObject(editor_.objects);
  }
  // A format with a name is an alternative one; an empty name means the native format.
  void alternative() { editor_.formatName = u"Alternative"; }
  // The flags are zeroed so that automatic height is off unless a test turns it on.
  FEDMerge* merge(CellRect cells, const char16_t* text = u"Dear customer") {
    auto* m = place<FEDMerge>(kKindMerge, cells);
    m->setText(text);
    m->mergeFlags = 0;
    return m;
  }
  uitest::LibraryStrings strings_;
  // Answers 1 to every box until a test scripts something else. The last scripted answer stays in
  // force, and take() forgets the recorded boxes but not the answers.
  ScriptedBoxes boxes_;
};

TEST_F(SaveChecks, AFormatNeedsAFieldExceptAnAlternativeOneWithAMergeBlock) {
  editor_.mode = EditMode::kNewFormat;
  page(20, 5);
  EXPECT_FALSE(CheckLayoutForSave(&editor_)) << "a new native format without fields";
  ASSERT_EQ(boxes_.boxes().size(), 1u);
  EXPECT_TRUE(startsWith(boxes_.boxes()[0].text, "You must define at least one field"));
  EXPECT_EQ(boxes_.boxes()[0].caption, "Save/Update Format");
  // The mask keeps the icon bits of the box style: 0x10 is the stop sign, 0x40 the information
  // sign.
  EXPECT_EQ(boxes_.boxes()[0].style & 0xF0, 0x10u) << "a stop sign";
  boxes_.take();

  merge({0, 0, 10, 1});
  EXPECT_FALSE(CheckLayoutForSave(&editor_)) << "a merge block is no field of the native format";
  boxes_.take();
  alternative();
  editor_.mode = EditMode::kEdit;
  EXPECT_TRUE(CheckLayoutForSave(&editor_)) << "an alternative format with only a merge block";
  EXPECT_TRUE(boxes_.take().empty());

  // The native format keeps a field of the file it does not place; one
  // made and deleted again before any save is gone.
  editor_.formatName.clear();
  // The merge block is the one object in the list here; marking it deleted keeps it from counting
  // below.
  editor_.objects->flags |= kObjectDeleted;
  // Deleted but not new, field 4 counts as one the file has and the layout does not place: it is
  // found while the file may change (4) and ignored otherwise (-1).
  FEDField* kept = field(4);
  kept->flags |= kObjectDeleted;
  EXPECT_EQ(HighestFieldNumber(&editor_, true), 4);
  EXPECT_EQ(HighestFieldNumber(&editor_, false), -1);
  kept->flags |= kObjectNew;
  EXPECT_EQ(HighestFieldNumber(&editor_, true), -1);
  editor_.flags |= kEditorFileFieldUsable;
  EXPECT_EQ(HighestFieldNumber(&editor_, true), 0) << "the extra text of the file counts";
}

TEST_F(SaveChecks, AnObjectAcrossABandBoundaryIsRefusedAndShownAndTheLayoutStaysNormalised) {
  // The page as the user left it: its heading from row 5, the body from 7.
  page(30, 6, 2);
  // The body starts at row 5 + 2 = 7, so normalising takes 7 from every row: the page goes from
  // 5..13 to -2..6 and the text from 6..8 to -1..1, which has row 0 inside it.
  editor_.pageTop = 5;
  editor_.pageBottom = 13;
  field(1, {0, 8, 10, 9});
  place(kKindText, {12, 6, 20, 8});  // rows 6 and 7: across the body's top
  // Scrolls the canvas far to the right of the text, so that showing it has to move the origin to
  // its top-left corner, column 12 and row -1.
  editor_.originColumn = 100;
  EXPECT_FALSE(CheckLayoutForSave(&editor_));
  ASSERT_EQ(boxes_.boxes().size(), 1u);
  EXPECT_TRUE(startsWith(boxes_.boxes()[0].text, "An item overlaps the boundary"));
  EXPECT_EQ(editor_.pageTop, -2) << "the body still starts at row 0";
  EXPECT_EQ(editor_.pageBottom, 6);
  // The head of the list is the text, the object placed last.
  EXPECT_EQ(editor_.objects->position, (CellRect{12, -1, 20, 1}));
  EXPECT_EQ(editor_.originColumn, 12) << "the object was brought into view";
  EXPECT_EQ(editor_.originRow, -1);
}

// The third field fills the body exactly: its bottom of 4 is exclusive, so it touches the footing
// row without entering it.
TEST_F(SaveChecks, AFieldInAHeadingOrFootingIsRefused) {
  const struct {
    CellRect cells;
    bool refused;
  } rows[] = {{{0, -2, 5, -1}, true},  // page heading
              {{0, 4, 5, 5}, true},    // page footing
              {{0, 0, 5, 4}, false}};  // the whole body
  for (const auto& row : rows) {
    clear();
    page(10, 4, 2, 1);
    field(1, row.cells);
    EXPECT_EQ(CheckLayoutForSave(&editor_), !row.refused) << row.cells.top;
    const std::vector<std::string> texts = boxes_.take();
    // Ties the refusal to its text in both directions: the first two rows must show this box
    // first, the last must not show it.
    EXPECT_EQ(!texts.empty() && startsWith(texts[0], "You may not put a field in the heading"),
              row.refused);
  }
}

// The field covers columns 2 to 11 of row 3. The surrounding box has its edges in columns 0 and 19
// and rows 0 and 5, so it misses the field; the narrower box has its left edge in column 5, which
// cuts through row 3.
TEST_F(SaveChecks, OnlyTheEdgesOfABoxAndNoBackgroundGraphicOverlapAField) {
  const struct {
    const char* what;
    int kind;
    CellRect cells;
    uint8_t options;
    bool overlaps;
  } rows[] = {
      {"a box around the field", kKindLine, {0, 0, 20, 6}, 0, false},
      {"a box whose edge runs through it", kKindLine, {5, 0, 20, 6}, 0, true},
      {"a one-row line over it", kKindLine, {0, 3, 20, 4}, 0, true},
      {"a background graphic over it", kKindGraphic, {0, 0, 20, 6}, kGraphicBackground, false},
      {"a graphic over it", kKindGraphic, {0, 0, 20, 6}, 0, true},
      {"a text beside it", kKindText, {15, 3, 18, 4}, 0, false},
      {"a text over it", kKindText, {4, 3, 6, 4}, 0, true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    clear();
    page(20, 6);
    field(1, {2, 3, 12, 4});
    place(row.kind, row.cells)->options = row.options;
    CellRect overlap;
    EXPECT_EQ(FindFieldOverlap(&editor_, &overlap), row.overlaps);
    // The answer matters just for the overlapping rows; the others pass without asking.
    boxes_.answer({kIdNo});
    EXPECT_EQ(CheckLayoutForSave(&editor_), !row.overlaps) << "No refuses";
    const std::vector<std::string> texts = boxes_.take();
    EXPECT_EQ(!texts.empty() && startsWith(texts[0], "A field overlaps another field"),
              row.overlaps);
  }
  // The last row's layout, with the text over the field, is still in place, so this asks the same
  // question with the other answer.
  boxes_.answer({kIdYes});
  EXPECT_TRUE(CheckLayoutForSave(&editor_)) << "Yes saves anyway";
}

TEST_F(SaveChecks, AnObjectAboveTheHeadingMakesItTallerWhenTheUserAgrees) {
  page(20, 4, 2);
  field(1, {0, 0, 10, 1});
  // The page top is -2 and the text starts at -5, so the heading has to grow by 3 rows, from 2 to
  // 5.
  FEDObject* text = place(kKindText, {0, -5, 8, -4});  // three rows above the page
  // Cancel must leave the page as it was, which also lets the second call start from the same
  // layout.
  boxes_.answer({kIdCancel});
  EXPECT_FALSE(CheckLayoutForSave(&editor_));
  ASSERT_EQ(boxes_.boxes().size(), 1u);
  EXPECT_EQ(boxes_.take()[0],
            "Heading was originally 2 rows high.  Items now exist outside these boundaries.  The "
            "heading will automatically be enlarged to 5 rows.");
  EXPECT_EQ(editor_.pageHeadingRows, 2) << "cancelled";

  boxes_.answer({kIdOk});
  EXPECT_TRUE(CheckLayoutForSave(&editor_));
  EXPECT_EQ(editor_.pageHeadingRows, 5);
  EXPECT_EQ(editor_.pageTop, -5);
  EXPECT_EQ(editor_.pageBottom, 4);
  EXPECT_EQ(text->position.top, -5) << "the body stays where it was";

  // Below a footing the footing grows likewise.
  clear();
  page(20, 4, 0, 1);
  field(1, {0, 0, 10, 1});
  // The page ends at row 5 and the text at row 7, so the footing grows by 2, from 1 to 3. The
  // scripted OK still answers this question.
  place(kKindText, {0, 6, 8, 7});
  boxes_.take();
  EXPECT_TRUE(CheckLayoutForSave(&editor_));
  ASSERT_FALSE(boxes_.boxes().empty());
  EXPECT_TRUE(startsWith(boxes_.boxes()[0].text, "Footing was originally 1 rows high"));
  EXPECT_EQ(editor_.pageFootingRows, 3);
  EXPECT_EQ(editor_.pageBottom, 7);
}

// With no heading to enlarge, the two rows above the page go to the body, and the 20 columns
// become 25 to reach the text's right side.
TEST_F(SaveChecks, WithoutHeadingsTheWholeFormatGrowsAndKeepsItsBands) {
  page(20, 4, 0, 1);
  field(1, {0, 0, 10, 1});
  FEDObject* text = place(kKindText, {15, -2, 25, -1});  // above and right of the page
  boxes_.answer({kIdOk});
  EXPECT_TRUE(CheckLayoutForSave(&editor_));
  ASSERT_EQ(boxes_.boxes().size(), 1u);
  // The sizes count body rows alone: 4 although the page is 5 rows high with its footing, then 4 +
  // 2 = 6. \xD7 is the multiplication sign in the 8-bit form the boxes are recorded in.
  EXPECT_EQ(boxes_.boxes()[0].text,
            "Format size was originally 4 rows \xD7 20 columns.  Items now exist outside these "
            "boundaries.  The format will automatically be enlarged to 6 rows \xD7 25 columns.");
  EXPECT_EQ(editor_.pageFootingRows, 1);
  EXPECT_EQ(editor_.pageHeadingRows, 0);
  // Growing upwards puts the page top at -2, so everything moves down by 2 to bring the body back
  // to row 0. The text lands in row 0, and the bottom is 6 body rows plus 1 footing row.
  EXPECT_EQ(editor_.pageTop, 0) << "normalised again";
  EXPECT_EQ(editor_.pageBottom, 7);
  EXPECT_EQ(editor_.pageRight, 25);
  EXPECT_EQ(text->position, (CellRect{15, 0, 25, 1}));
}

// A page of one cell takes its size from the objects without a question: right side 9 and bottom 3
// from the field, while the left and top stay at 0.
TEST_F(SaveChecks, ABrandNewEmptyFormatGrowsSilently) {
  page(1, 1);
  field(1, {3, 2, 9, 3});
  EXPECT_TRUE(CheckLayoutForSave(&editor_));
  EXPECT_TRUE(boxes_.boxes().empty());
  EXPECT_EQ(editor_.pageRight, 9);
  EXPECT_EQ(editor_.pageBottom, 3);
}

// This check repairs and informs instead of refusing. The footing takes rows 4 and 5, so the block
// in row 4 loses its flag and the one in row 2 of the body keeps it.
TEST_F(SaveChecks, AutomaticHeightInAFootingIsCancelledAndTheSaveGoesOn) {
  page(20, 4, 0, 2);
  field(1, {0, 0, 10, 1});
  FEDMerge* inFooting = merge({0, 4, 10, 5});
  inFooting->mergeFlags = kMergeAutomaticHeight;
  FEDMerge* inBody = merge({0, 2, 10, 3});
  inBody->mergeFlags = kMergeAutomaticHeight;
  EXPECT_TRUE(CheckLayoutForSave(&editor_));
  EXPECT_EQ(inFooting->mergeFlags & kMergeAutomaticHeight, 0u);
  EXPECT_NE(inBody->mergeFlags & kMergeAutomaticHeight, 0u);
  ASSERT_EQ(boxes_.boxes().size(), 1u);
  EXPECT_TRUE(startsWith(boxes_.boxes()[0].text, "A merge block in a heading or footing"));
  EXPECT_EQ(boxes_.boxes()[0].style & 0xF0, 0x40u) << "for information";
}

TEST_F(SaveChecks, AnItemTooLongToStoreIsRefusedByNameAndShown) {
  editor_.formatName = u"Alternative";
  page(20, 4);
  field(1, {0, 0, 10, 1});
  // The layout itself passes every check; the length of this text is what makes the build fail.
  // The box quotes just the start of it.
  const std::u16string huge = u"Terms and conditions " + std::u16string(70000, u'x');
  place(kKindText, {0, 2, 20, 3})->setText(huge.c_str());
  // Puts row 2 above the visible part, so that showing the item has to scroll back to it.
  editor_.originRow = 50;
  FileRef file(formats::FormatFile::create());
  EXPECT_EQ(BuildFormatForSave(&editor_, file.get()), nullptr);
  ASSERT_EQ(boxes_.boxes().size(), 1u);
  EXPECT_EQ(boxes_.boxes()[0].text,
            "An item is too long to be saved: \"Terms and conditions xxxxxxxxxxxxxxxxxxx\".  "
            "Please shorten it before saving.");
  EXPECT_EQ(editor_.originRow, 2) << "brought into view";
}

}  // namespace
}  // namespace norvane::designer
