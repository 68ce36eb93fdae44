/*
 * Runs the replacements against a real record copy and compares the resulting cells, the returned
 * counts and the index states. A test builds a record, takes an editor for a field number and
 * passes the fixture's notes to the calls, so undo sees what the earlier calls left there.
 * Separators are written as \x03 and line breaks as \x05, so one character of an expected string
 * stands for one cell.
 */
#include "Client/Program/Source/windows/FieldTextReplacement.h"

#include <gtest/gtest.h>

#include "Client/Program/Source/services/text/PrivateHeap.h"
#include "Client/Program/Source/windows/FieldTextTestSupport.h"

namespace norvane::windows {
namespace {

using windows_test::FieldTextEditingTest;
using windows_test::TraceCapture;

class FieldTextReplacementTest : public FieldTextEditingTest {
 protected:
  ReplacedTextNotes notes_;
};

TEST_F(FieldTextReplacementTest, TextBecomesCellsWithOneLineBreakForEachKindOfNewLine) {
  struct Case {
    const char16_t* text;
    const char* cells;
  };
  // The second text holds CR LF, LF CR, a lone LF and a run of three CRs, each giving one break.
  // The third is measured with count -1, so it ends at its NUL and the y is never reached.
  const Case cases[] = {
      {u"a b\tc",
       "a\x03"
       "b\x07"
       "c"},
      {u"a\r\nb\n\rc\nd\r\r\re",
       "a\x05"
       "b\x05"
       "c\x05"
       "d\x05"
       "e"},
      {u"x\0y", "x"},
  };
  for (const Case& c : cases) {
    TextInsertion source(c.text, -1, false);
    // Measured with a null buffer first; the filling call must then return the same count.
    std::vector<TextCell> cells(std::size_t(source.produce(nullptr)));
    ASSERT_EQ(source.produce(cells.data()), std::int32_t(cells.size()));
    std::string chars;
    for (TextCell cell : cells) {
      chars.push_back(char(CellChar(cell)));
      EXPECT_EQ(CellAttribute(cell), 0);
    }
    EXPECT_EQ(chars, c.cells);
  }
  // One UTF-16 unit becomes two UTF-8 bytes, hence two cells, but a single Windows-1252 byte.
  TextInsertion accented(u"\u00e9", 1, true);
  EXPECT_EQ(accented.produce(nullptr), 2) << "UTF-8 in a Unicode database";
  TextInsertion latin(u"\u00e9", 1, false);
  EXPECT_EQ(latin.produce(nullptr), 1);
}

TEST_F(FieldTextReplacementTest, ReplacingARangeShowsInTheRecordCopyAndNothingToDoIsZero) {
  record({"", "", "old\x03text"});
  const FieldEditorGeometry e = editor(2);
  EXPECT_EQ(InsertText(&notes_, &e, 0, 3, u"new", -1, 0), 3);
  EXPECT_EQ(text(2), "new\x03text");
  EXPECT_EQ(InsertText(&notes_, &e, 2, 2, u"", -1, 0), 0) << "nothing into an empty range";
  // The text has eight cells here, so [3, 8) takes the separator and "text" away and leaves "new".
  EXPECT_EQ(DeleteText(&notes_, &e, 3, 8, 0), 0) << "a deletion inserts nothing";
  EXPECT_EQ(text(2), "new");
  // The note is closed so that the undo below takes back the whole replacement alone and stops at
  // "new".
  notes_.first.close();
  EXPECT_EQ(InsertText(&notes_, &e, 0, kFieldEnd, u"all", -1, 0), 3);
  EXPECT_EQ(text(2), "all");
  ASSERT_EQ(UndoEdits(&notes_, &e, 0, nullptr), 1);
  EXPECT_EQ(text(2), "new") << "a whole replacement can be undone";
}

TEST_F(FieldTextReplacementTest, OverwriteAtAParagraphsEndInsertsBeforeTheLineBreak) {
  record({"", "",
          "ab\x05"
          "cd"});
  const FieldEditorGeometry e = editor(2);
  EXPECT_EQ(InsertText(&notes_, &e, 0, 0, u"X", 1, replace_flags::kOverwrite), 1);
  EXPECT_EQ(text(2),
            "Xb\x05"
            "cd")
      << "typing over a letter replaces it";
  // Cell 2 is the line break, so the range stays empty and both letters go in before it.
  EXPECT_EQ(InsertText(&notes_, &e, 2, 2, u"YZ", 2, replace_flags::kOverwrite), 2);
  EXPECT_EQ(text(2),
            "XbYZ\x05"
            "cd")
      << "at the paragraph's end the line break stays";
  // The text is now seven cells long with "d" at 6, the last one; the next call types at 7, where
  // there is nothing left to replace.
  EXPECT_EQ(InsertText(&notes_, &e, 6, 6, u"Q", 1, replace_flags::kOverwrite), 1);
  EXPECT_EQ(text(2),
            "XbYZ\x05"
            "cQ");
  EXPECT_EQ(InsertText(&notes_, &e, 7, 7, u"R", 1, replace_flags::kOverwrite), 1);
  EXPECT_EQ(text(2),
            "XbYZ\x05"
            "cQR")
      << "at the text's end";
}

TEST_F(FieldTextReplacementTest, AWordMovedInItsOwnFieldIsMovedOnceAndUndoPutsItBack) {
  struct Case {
    const char* edge;
    int32_t destination, start, end;
    const char* expected;
  };
  // The text has 14 cells. In the first case the room at 8 lies behind the source, which stays at
  // [0, 4); in the second the source slides by 6 to [14, 20). In the third the destination equals
  // the start, so the source slides by 4 and the old copy at [4, 8) is deleted.
  const Case cases[] = {
      {"to a later place", 8, 0, 4, "two\x03one\x03three\x03"},
      {"to an earlier place", 0, 8, 14, "three\x03one\x03two\x03"},
      {"to its own start: the room made there moves the word along", 0, 0, 4,
       "one\x03two\x03three\x03"},
  };
  for (const Case& c : cases) {
    record({"", "", "one\x03two\x03three\x03"});
    const FieldEditorGeometry e = editor(2);
    ASSERT_EQ(MoveOrCopyText(&notes_, &e, c.destination, &e, c.start, c.end, 0), 1) << c.edge;
    EXPECT_EQ(text(2), c.expected) << c.edge;
    // One call takes back insertion and deletion together, and the next call brings both back.
    ASSERT_EQ(UndoEdits(&notes_, &e, 0, nullptr), 1);
    EXPECT_EQ(text(2), "one\x03two\x03three\x03") << c.edge << ": both halves undone";
    ASSERT_EQ(UndoEdits(&notes_, &e, 0, nullptr), 1);
    EXPECT_EQ(text(2), c.expected) << c.edge << ": and redone";
    // Notes and record are dropped so that the next case starts from fresh text.
    notes_.reset();
    dropRecord();
  }
}

TEST_F(FieldTextReplacementTest, CopyLeavesTheSourceAndAMoveIntoItselfIsRefused) {
  record({"", "head", "one\x03two"});
  const FieldEditorGeometry name = editor(1);
  const FieldEditorGeometry notes = editor(2);
  ASSERT_EQ(MoveOrCopyText(&notes_, &name, 4, &notes, 0, 3, replace_flags::kCopy), 1);
  EXPECT_EQ(text(1), "headone");
  EXPECT_EQ(text(2), "one\x03two");
  // Position 2 lies strictly inside [0, 3), so the call returns before it touches notes or text.
  EXPECT_EQ(MoveOrCopyText(&notes_, &notes, 2, &notes, 0, 3, 0), 0);
  EXPECT_EQ(text(2), "one\x03two");
  ASSERT_EQ(MoveOrCopyText(&notes_, &name, 0, &notes, 4, 7, 0), 1) << "a move across fields";
  EXPECT_EQ(text(1), "twoheadone");
  EXPECT_EQ(text(2), "one\x03");
  // Asked through the source field's editor, yet the undo restores both fields.
  ASSERT_EQ(UndoEdits(&notes_, &notes, 0, nullptr), 1);
  EXPECT_EQ(text(1), "headone");
  EXPECT_EQ(text(2), "one\x03two");
}

TEST_F(FieldTextReplacementTest, IndexStateOfWordsOrOfTheWholeFieldByItsDefault) {
  record({"", "",
          "aa\x03"
          "bb",
          "cc\x03"
          "dd"});
  const FieldEditorGeometry notes = editor(2);
  const FieldEditorGeometry town = editor(3);
  // The request is a toggle on an empty range, but the default state 3 turns it into setting all
  // five cells.
  SetIndexState(&notes_, &town, 1, 1, 1);
  EXPECT_EQ(indexStates(3), std::vector<uint8_t>(5, cell_marks::kMarked))
      << "a field always wholly indexed becomes indexed as a whole";

  // An empty range at 4 still reaches the whole word there, and the separator at 3 is marked along
  // with it.
  SetIndexState(&notes_, &notes, 4, 4, 2);
  const std::vector<uint8_t> states = indexStates(2);
  EXPECT_EQ(states[3], cell_marks::kMarked);
  EXPECT_EQ(states[4], cell_marks::kMarked) << "the word under the position";
  EXPECT_NE(states[0], cell_marks::kMarked) << "the other word stays";
  EXPECT_TRUE(IsIndexedAt(&notes, 5));
  EXPECT_FALSE(IsIndexedAt(&notes, 1));
  // The word was marked just before, so the same position toggles it off.
  SetIndexState(&notes_, &notes, 4, 4, 1);
  EXPECT_FALSE(IsIndexedAt(&notes, 5)) << "toggled off again";
}

TEST_F(FieldTextReplacementTest, NoRoomTracesLeavesTheTextAndAnArrivingFieldIsRefused) {
  record({"", "", "abc"});
  const FieldEditorGeometry e = editor(2);
  // Fetched before allocations are made to fail, so that the failure strikes when room is asked
  // for and not while the record copy's text is created.
  ASSERT_NE(EditedFieldText(&e), nullptr);
  TextInsertion source(u"xyz", 3, false);
  TraceCapture trace;
  // Every allocation fails while the room is asked for.
  PrivateHeapFailNext(1000);
  const std::int32_t result =
      ReplaceEditText(&source, &notes_, &e, 1, 1, replace_flags::kNoRepaint);
  // Ended before the checks, which may need memory themselves.
  PrivateHeapFailNext(0);
  EXPECT_EQ(result, -1);
  EXPECT_NE(trace.stop().find("ReplaceEditText: ERROR: no room!"), std::string::npos);
  EXPECT_EQ(text(2), "abc");

  dropRecord();
  openWithHeader({0, 1, 2});
  generatorOverRecord();
  const FieldEditorGeometry arriving = editor(2);
  // The range [0, 0) is not the whole-field form, so no new value is made for the arriving field
  // and the call fails.
  EXPECT_EQ(InsertText(&notes_, &arriving, 0, 0, u"x", 1, 0), -1) << "no text to edit yet";
}

TEST_F(FieldTextReplacementTest, RevertBringsTheStoredTextBack) {
  record({"", "", "stored"});
  const FieldEditorGeometry e = editor(2);
  // Three letters and a blank make four cells; the revert must drop them from the record copy and
  // empty the note as well.
  ASSERT_EQ(InsertText(&notes_, &e, 0, 0, u"new ", -1, 0), 4);
  RevertFieldText(&notes_.first, &e);
  EXPECT_EQ(text(2), "stored");
  EXPECT_EQ(notes_.first.state(), ReplacedTextNote::kEmpty);
}

}  // namespace
}  // namespace norvane::windows
