/*
 * Checks MoveInField against small records whose positions can be counted by hand. Each test
 * stores a record through the fixture, takes the geometry of its third field with editor(2) and
 * compares the positions returned. Cell moves are compared with fixed numbers, whereas line moves
 * are compared with the geometry's own answers, so they do not depend on exact font widths.
 */
#include "Client/Program/Source/windows/MoveInField.h"

#include <gtest/gtest.h>

#include "Client/Program/Source/windows/FieldTextTestSupport.h"

namespace norvane::windows {
namespace {

using windows_test::FieldTextEditingTest;
namespace mv = move_units;

class MoveInFieldTest : public FieldTextEditingTest {};

TEST_F(MoveInFieldTest, UnitsOverWordsParagraphsAndTheFieldsEnds) {
  // "ab  cd" then a line break, "ef"; positions count cells.
  record({"", "",
          "ab\x03\x03"
          "cd\x05"
          "ef"});
  const FieldEditorGeometry e = editor(2);
  // The text in edge is printed when a case fails, to tell which row of the table it was.
  struct Case {
    const char* edge;
    int32_t from;
    int unit;
    int count;
    int32_t expected;
  };
  // The cells are a 0, b 1, separators 2 and 3, c 4, d 5, the line break 6, e 7 and f 8, so the
  // end is 9. The line break separates words as well, which is why two words on from 0 is 7.
  const Case cases[] = {
      {"a character", 0, mv::kCharacter, 1, 1},
      {"characters stop at the end", 8, mv::kCharacter, 5, 9},
      {"back to the start", 1, -mv::kCharacter, 3, 0},
      {"to the next word over the blanks", 0, mv::kWord, 1, 4},
      {"two words on", 0, mv::kWord, 2, 7},
      {"back from inside a word to its start", 5, -mv::kWord, 1, 4},
      {"back from a word's start to the previous word", 4, -mv::kWord, 1, 0},
      {"inside a word to its end", 1, mv::kWordEnd, 1, 2},
      {"on blanks to the next word's end", 2, mv::kWordEnd, 1, 6},
      {"at a word's start to the following word", 0, mv::kWordEnd, 1, 4},
      {"back to the word's start", 6, -mv::kWordEnd, 1, 4},
      {"past the line break", 1, mv::kParagraph, 1, 7},
      {"back to the paragraph's start", 8, -mv::kParagraph, 1, 7},
      {"from a paragraph's start to the previous one", 7, -mv::kParagraph, 1, 0},
      {"the field's end", 2, mv::kField, 1, 9},
      {"the field's start", 6, -mv::kField, 1, 0},
  };
  // The desired x of 0 plays no part here, since these units do not look at it.
  for (const Case& c : cases)
    EXPECT_EQ(MoveInField(&e, c.from, c.unit, c.count, 0), c.expected) << c.edge;
}

TEST_F(MoveInFieldTest, ACharacterOfAUnicodeDatabaseTakesItsCombiningMarksAlong) {
  // "e" and U+0301 (two bytes), then "x".
  record({"", "", "e\xCC\x81x"}, true);
  const FieldEditorGeometry e = editor(2);
  EXPECT_EQ(MoveInField(&e, 0, mv::kCharacter, 1, 0), 3) << "e with its accent is one step";
  EXPECT_EQ(MoveInField(&e, 3, -mv::kCharacter, 1, 0), 0) << "back before the e";
  EXPECT_EQ(MoveInField(&e, 3, mv::kCharacter, 1, 0), 4);
  // The first step passes the x and the second passes the accent together with its e.
  EXPECT_EQ(MoveInField(&e, 4, -mv::kCharacter, 2, 0), 0);
}

TEST_F(MoveInFieldTest, AnEightBitDatabaseMovesByCellsClampedToTheText) {
  // The same bytes as in the test before, but without the Unicode flag, so the accent's two bytes
  // count as two separate steps.
  record({"", "", "e\xCC\x81x"});
  const FieldEditorGeometry e = editor(2);
  EXPECT_EQ(MoveInField(&e, 0, mv::kCharacter, 1, 0), 1);
  EXPECT_EQ(MoveInField(&e, 3, -mv::kCharacter, 1, 0), 2);
  EXPECT_EQ(MoveInField(&e, 1, -mv::kCharacter, 9, 0), 0);
}

TEST_F(MoveInFieldTest, LinesMoveAtTheDesiredXAndStopAtTheTop) {
  // Words enough for three lines of the field's width.
  record({"", "",
          "alpha\x03"
          "beta\x03"
          "gamma\x03"
          "delta\x03"
          "epsilon\x03"
          "zeta\x03"
          "eta\x03"
          "theta\x03"
          "iota\x03"
          "kappa\x03"
          "lambda\x03"
          "mu\x03"
          "omicron\x03"
          "sigma"});
  const FieldEditorGeometry e = editor(2);
  // Taken once from position 2 and passed to the line moves below, as a caller does who keeps the
  // column over several lines.
  const int x = e.positionToPoint(2, 0).x;
  EXPECT_EQ(MoveInField(&e, 2, -mv::kLine, 1, x), e.pointToPosition(Point{x, 0}, nullptr, nullptr))
      << "up from the first line gives the position at y = 0";
  const int32_t down = MoveInField(&e, 2, mv::kLine, 1, x);
  EXPECT_EQ(e.positionToPoint(down, 0).y, e.lineHeight);
  EXPECT_EQ(down, e.pointToPosition(Point{x, e.lineHeight}, nullptr, nullptr));
  // Coming back to exactly 2 depends on passing the first x again; the position reached on the
  // second line may have a slightly different x.
  EXPECT_EQ(MoveInField(&e, down, -mv::kLine, 1, x), 2) << "and back up where it began";
  EXPECT_EQ(e.positionToPoint(MoveInField(&e, 2, mv::kLine, 2, x), 0).y, 2 * e.lineHeight);
  EXPECT_EQ(MoveInField(&e, 3, -mv::kLineEnd, 1, 0), 0);
  const int32_t lineEnd = MoveInField(&e, down, mv::kLineEnd, 1, 0);
  // This and the check of the line start need down to lie strictly inside the second line, which
  // an x taken from the third letter of the first line provides.
  EXPECT_GT(lineEnd, down);
  const int32_t lineStart = MoveInField(&e, down, -mv::kLineEnd, 1, 0);
  EXPECT_LT(lineStart, down);
  EXPECT_EQ(e.positionToPoint(lineStart, 0).y, e.lineHeight) << "the start of the second line";
  EXPECT_EQ(MoveInField(&e, lineStart, mv::kLineEnd, 1, 0), lineEnd) << "one line, one end";
}

TEST_F(MoveInFieldTest, EmptyAndArrivingFieldsGiveZeroAndNoEditorLeavesThePosition) {
  record({"", "", ""});
  FieldEditorGeometry e = editor(2);
  EXPECT_EQ(MoveInField(&e, 4, mv::kCharacter, 1, 0), 0) << "an empty field";
  EXPECT_EQ(MoveInField(nullptr, 4, mv::kWord, 1, 0), 4);
  // Only this local copy loses its generator; it stands for an editor that has no text to read.
  e.generator = nullptr;
  EXPECT_EQ(MoveInField(&e, 4, mv::kWord, 1, 0), 4);
  // The field's start needs no text, so it is given even without a generator.
  EXPECT_EQ(MoveInField(&e, 4, -mv::kField, 1, 0), 0);
}

}  // namespace
}  // namespace norvane::windows
