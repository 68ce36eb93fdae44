/*
 * Exercises the notes through real edits of a record's fields: the fixture types and deletes at a
 * caret it tracks itself, then the tests compare the field text, the note's range and the caret
 * after undo and redo. Two tests skip the typing path at the decisive point, one by replacing the
 * whole text and one by making the heap fail.
 */
#include "Client/Program/Source/windows/ReplacedTextNote.h"

#include <gtest/gtest.h>

#include "Client/Program/Source/services/text/PrivateHeap.h"
#include "Client/Program/Source/windows/FieldTextReplacement.h"
#include "Client/Program/Source/windows/FieldTextTestSupport.h"

namespace norvane::windows {
namespace {

using windows_test::FieldTextEditingTest;

class ReplacedTextNoteTest : public FieldTextEditingTest {
 protected:
  // Types the characters one by one at the caret, as keys do.
  void type(const FieldEditorGeometry& e, const char16_t* characters) {
    for (const char16_t* c = characters; *c != 0; ++c) {
      // The caret goes in by value, so the helper advances it. InsertText answers 1 on success,
      // while DeleteText below answers 0.
      ASSERT_EQ(InsertText(&notes_, &e, caret_, caret_, c, 1, 0), 1);
      ++caret_;
    }
  }
  void backspace(const FieldEditorGeometry& e) {
    ASSERT_EQ(DeleteText(&notes_, &e, caret_ - 1, caret_, 0), 0);
    --caret_;
  }

  ReplacedTextNotes notes_;
  int32_t caret_ = 0;
};

TEST_F(ReplacedTextNoteTest, TypingMakesOneNoteThatUndoTakesOutWithTheCaretAndRedoPutsBack) {
  // The literal is split because b, e and a are hexadecimal digits and would be taken into the
  // \x03 escape.
  record({"", "",
          "alpha\x03"
          "beta"});
  const FieldEditorGeometry e = editor(2);
  caret_ = 6;
  type(e, u"xyz");
  EXPECT_EQ(text(2), "alpha\x03xyzbeta");
  EXPECT_EQ(notes_.first.state(), ReplacedTextNote::kOpen);
  EXPECT_EQ(notes_.first.start(), 6);
  EXPECT_EQ(notes_.first.newEnd() - notes_.first.oldEnd(), 3)
      << "the three characters are one note";

  ASSERT_EQ(UndoEdits(&notes_, &e, 0, &caret_), 1);
  EXPECT_EQ(text(2),
            "alpha\x03"
            "beta")
      << "all three are gone";
  EXPECT_EQ(caret_, 6) << "the caret is back where typing began";
  EXPECT_LT(notes_.first.state(), 0);

  ASSERT_EQ(UndoEdits(&notes_, &e, 0, &caret_), 1);
  EXPECT_EQ(text(2), "alpha\x03xyzbeta") << "a second undo restores them";
  EXPECT_EQ(caret_, 9);
  EXPECT_GT(notes_.first.state(), 0);
}

TEST_F(ReplacedTextNoteTest, BackspacingBeforeTheNotesStartExtendsItsSavedTextAtTheFront) {
  record({"", "", "abcdef"});
  const FieldEditorGeometry e = editor(2);
  caret_ = 4;
  type(e, u"XY");
  // The first two backspaces remove Y and X and shrink newEnd from 6 to 4; the next two take d and
  // then c, moving start to 2 while oldEnd stays 4.
  for (int i = 0; i < 4; ++i) backspace(e);
  EXPECT_EQ(text(2), "abef");
  EXPECT_EQ(notes_.first.start(), 2) << "the note now begins at the first cell taken";
  EXPECT_EQ(notes_.first.oldEnd() - notes_.first.newEnd(), 2) << "two cells fewer than before";
  EXPECT_EQ(CellChar(notes_.first.savedCells()[0]), 'c');
  EXPECT_EQ(CellChar(notes_.first.savedCells()[1]), 'd');
  ASSERT_EQ(UndoEdits(&notes_, &e, 0, &caret_), 1);
  EXPECT_EQ(text(2), "abcdef") << "one undo brings back the text before typing";
}

TEST_F(ReplacedTextNoteTest, AClosedNoteStartsANewOneAndAnotherFieldToo) {
  record({"", "one", "two"});
  const FieldEditorGeometry name = editor(1);
  const FieldEditorGeometry notes = editor(2);
  caret_ = 3;
  type(name, u"a");
  // Without this the b at 4 would touch the note's end and join it, leaving start at 3.
  notes_.first.close();
  type(name, u"b");
  EXPECT_EQ(notes_.first.start(), 4) << "typing after a caret move is a new note";
  caret_ = 0;
  type(notes, u"c");
  EXPECT_EQ(notes_.first.field(), 2);
  ASSERT_EQ(UndoEdits(&notes_, &notes, 0, &caret_), 1);
  EXPECT_EQ(text(2), "two");
  EXPECT_EQ(text(1), "oneab") << "only the last note is undone";
}

TEST_F(ReplacedTextNoteTest, ANoteOfATextReplacedAsAWholeIsNotApplied) {
  record({"", "", "abc"});
  const FieldEditorGeometry e = editor(2);
  caret_ = 3;
  type(e, u"d");
  AttributedText* value = EditedFieldText(&e);
  ASSERT_NE(value, nullptr);
  const TextCell cells[] = {MakeCell('z', 0)};
  ASSERT_EQ(value->setCells(cells, 1), 1);
  // The note ends at 4 and the text now has one cell, so the note could not fit by length either.
  EXPECT_EQ(UndoReplacedText(&notes_.first, &e, 0), 0);
  EXPECT_EQ(notes_.first.state(), ReplacedTextNote::kEmpty);
  EXPECT_EQ(text(2), "z");
}

TEST_F(ReplacedTextNoteTest, ANoteThatCannotKeepItsCellsEmptiesAndTheEditGoesAhead) {
  record({"", "", "abcdef"});
  const FieldEditorGeometry e = editor(2);
  ASSERT_NE(EditedFieldText(&e), nullptr);
  ReplacedTextNote note;
  TextCell cells[6] = {};
  // The note has no block yet, so saving three cells must allocate, and that request is the one to
  // fail.
  PrivateHeapFailNext(1);
  note.noteReplacedText(cells, 2, 0, 3, 0);
  PrivateHeapFailNext(0);
  EXPECT_EQ(note.state(), ReplacedTextNote::kEmpty);
  // The empty state is tested first, so the 0 comes before the editor or its text is looked at.
  EXPECT_EQ(UndoReplacedText(&note, &e, 0), 0);
}

}  // namespace
}  // namespace norvane::windows
