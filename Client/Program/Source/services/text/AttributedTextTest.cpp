/*
 * Exercises attributed text cell by cell: reading mark states, dropping trailing separators,
 * failed allocations, replacing ranges, setting a run's mark and settling inserted cells. Texts
 * are written as two parallel strings, one of characters and one of attribute digits, and read
 * back the same way, so a case shows both halves of its cells. A recording note stands in for the
 * record editor and keeps what each edit reports before it changes the cells. The fixture gives
 * each test a fresh text.
 */
#include "Client/Program/Source/services/text/AttributedText.h"

#include "Client/Program/Source/services/text/PrivateHeap.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace norvane {
namespace {

using Cells = std::vector<TextCell>;

// Cells of the bytes of text, each with the attribute of the same place in
// attributes ('0' to '9'; a shorter string repeats its last digit).
Cells cellsOf(const std::string& text, const std::string& attributes) {
  // attributes must not be empty, as its last digit is what fills the rest.
  Cells cells;
  for (size_t i = 0; i < text.size(); ++i) {
    const char a = attributes[std::min(i, attributes.size() - 1)];
    cells.push_back(MakeCell(std::uint8_t(text[i]), std::uint8_t(a - '0')));
  }
  return cells;
}

std::string charsOf(const AttributedText& text) {
  std::string s;
  for (std::int32_t i = 0; i < text.length(); ++i) s += char(CellChar(text.cells()[i]));
  return s;
}

std::string attributesOf(const AttributedText& text) {
  std::string s;
  for (std::int32_t i = 0; i < text.length(); ++i) s += char('0' + CellAttribute(text.cells()[i]));
  return s;
}

// The defaulted comparison lets a test match a whole list of notes at once, field, range, inserted
// length and old characters together.
struct Noted {
  std::int32_t field, start, end, inserted;
  std::string before;
  bool operator==(const Noted&) const = default;
};

class RecordingNote : public EditNote {
 public:
  std::vector<Noted> notes;
  int clears = 0;
  void noteReplacedText(const TextCell* cells, std::int32_t field, std::int32_t start,
                        std::int32_t end, std::int32_t inserted) override {
    // The characters are copied during the call because the edit goes on to overwrite these cells.
    // Attributes are not recorded, so a note of a mark change shows only the characters.
    std::string before;
    for (std::int32_t i = start; i < end; ++i) before += char(CellChar(cells[i]));
    notes.push_back({field, start, end, inserted, before});
  }
  void clear() override {
    notes.clear();
    ++clears;
  }
};

// The text is created as Windows-1252, so normalize() here can drop separators but does not
// compose anything. Expecting 0 from the last release checks that no operation kept a reference.
class AttributedTextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    text_ = AttributedText::create(0);
    ASSERT_NE(text_, nullptr);
  }
  void TearDown() override { EXPECT_EQ(text_->release(), 0); }
  void set(const std::string& chars, const std::string& attributes) {
    const Cells cells = cellsOf(chars, attributes);
    ASSERT_EQ(text_->setCells(cells.data(), static_cast<std::int32_t>(cells.size())), 1);
  }
  AttributedText* text_ = nullptr;
};

TEST_F(AttributedTextTest, MarkStateAtAPositionIsClampedToTheText) {
  EXPECT_EQ(text_->untouched(), 1);
  EXPECT_EQ(text_->hasMarkAt(1), 0);
  set("ab\x03"
      "cd",
      "22111");
  EXPECT_EQ(text_->untouched(), 0);
  EXPECT_EQ(text_->defaultMark(), 1);  // from the first cell
  EXPECT_EQ(text_->hasMarkAt(0), 1);   // reads the first cell
  EXPECT_EQ(text_->hasMarkAt(2), 1);
  // Positions count from 1, so 3 is the separator itself, whose own attribute is 1.
  EXPECT_EQ(text_->hasMarkAt(3), 0);
  EXPECT_EQ(text_->hasMarkAt(99), 0);  // reads the last cell
  EXPECT_EQ(text_->hasMarkAt(-1), 1);  // the default mark
}

TEST_F(AttributedTextTest, TrailingSeparatorsAreDroppedOnlyFromTheEnd) {
  set("\x04"
      "a\x05\x02\x07",
      "1");
  // Cells 2 to 4 are the trailing separators. The one at the start stays because a character
  // follows it.
  EXPECT_EQ(text_->lengthWithoutTrailingSeparators(), 2);
  text_->normalize(0);
  EXPECT_EQ(text_->length(), 5);
  text_->normalize(1);
  EXPECT_EQ(charsOf(*text_),
            "\x04"
            "a");
  set("\x04\x05\x02", "1");
  text_->normalize(1);
  EXPECT_EQ(text_->length(), 0);
}

TEST_F(AttributedTextTest, AFailedAllocationLeavesTheCellsLengthAndMarksAsTheyWere) {
  set("abc", "1");
  ASSERT_EQ(text_->reserveMarks(3), 1);
  text_->marks()[1] = 2;
  const Cells other = cellsOf("wxyz", "2");
  // The failure is armed anew before each call that has to fail, and switched off with 0 before
  // the calls that must succeed.
  PrivateHeapFailNext(1);
  EXPECT_EQ(text_->setCells(other.data(), 4), 0);
  EXPECT_EQ(charsOf(*text_), "abc");
  EXPECT_EQ(text_->marks()[1], 2);
  PrivateHeapFailNext(1);
  // Starts as a non-null value, so the null below proves that a failed reserve writes its result.
  TextCell* out = reinterpret_cast<TextCell*>(1);
  EXPECT_NE(text_->reserve(1000, &out), 0);
  EXPECT_EQ(out, nullptr);
  PrivateHeapFailNext(1);
  EXPECT_EQ(text_->replaceRange(nullptr, 1, 1, 1, 2000), nullptr);
  PrivateHeapFailNext(0);
  EXPECT_EQ(charsOf(*text_), "abc");
  EXPECT_EQ(text_->marks()[1], 2);

  EXPECT_EQ(text_->setCells(other.data(), 4), 1);
  EXPECT_EQ(text_->marks()[1], 0);  // a new text is unchecked
  EXPECT_EQ(text_->reserveForText(100), 1);
  // 829 cells for 100 bytes: this pins the exact growth step, not just that there is room.
  EXPECT_EQ(text_->capacity(), 100 * 3 / 2 + 679);
}

TEST_F(AttributedTextTest, ReplacingARangeOpensAGapAndHandsTheNoteWhatGoes) {
  set("hello world", "1");
  ASSERT_EQ(text_->reserveMarks(11), 1);
  // The marks sit on "w" and "d". Five cells give way to three, so both must move down by two, to
  // 4 and 8.
  text_->marks()[6] = text_->marks()[10] = 2;
  RecordingNote note;
  // Filling the text set its changed flag, so the first edit has to throw this entry away. Later
  // edits must not clear the note again, which the count of clears shows.
  note.notes.push_back({0, 0, 0, 0, "stale"});
  // The whole text was replaced since the note began: it is emptied once.
  TextCell* gap = text_->replaceRange(&note, 4, 0, 5, 3);
  ASSERT_NE(gap, nullptr);
  gap[0] = gap[1] = gap[2] = MakeCell('H', 1);
  EXPECT_EQ(note.clears, 1);
  EXPECT_EQ(note.notes, (std::vector<Noted>{{4, 0, 5, 3, "hello"}}));
  EXPECT_EQ(charsOf(*text_), "HHH world");
  EXPECT_EQ(text_->marks()[4], 2);  // the marks moved with their cells
  EXPECT_EQ(text_->marks()[8], 2);
  EXPECT_EQ(text_->marks()[0], 0);

  // Start and end past the length are clamped: the gap opens at the end.
  gap = text_->replaceRange(&note, 4, 50, 60, 1);
  ASSERT_NE(gap, nullptr);
  *gap = MakeCell('!', 1);
  EXPECT_EQ(charsOf(*text_), "HHH world!");
  EXPECT_EQ(note.clears, 1);
  EXPECT_EQ(note.notes.back(), (Noted{4, 9, 9, 1, ""}));
  // A pure deletion still returns a non-null pointer, as null is kept for running out of memory.
  ASSERT_NE(text_->replaceRange(nullptr, 0, 3, 9, 0), nullptr);
  EXPECT_EQ(charsOf(*text_), "HHH!");
}

TEST_F(AttributedTextTest, EveryEditOfAFilledTextCountsAsAnEdit) {
  // A record saves the values edited since they were filled: a deletion
  // or a mark change needs no new room and is an edit all the same.
  struct Case {
    const char* edge;
    void (*edit)(AttributedText* text);
  };
  const Case cases[] = {
      {"a deletion",
       [](AttributedText* t) { ASSERT_NE(t->replaceRange(nullptr, 0, 1, 3, 0), nullptr); }},
      {"a replacement of the same length",
       [](AttributedText* t) { ASSERT_NE(t->replaceRange(nullptr, 0, 1, 2, 1), nullptr); }},
      {"a run's mark", [](AttributedText* t) { t->setRunMark(nullptr, 1, 0, 2, 2); }},
  };
  for (const Case& c : cases) {
    set("abcdef", "1");
    // Comes after set(), because setCells itself counts as touching the text.
    text_->markUntouched();
    c.edit(text_);
    EXPECT_EQ(text_->untouched(), 0) << c.edge;
  }
}

TEST_F(AttributedTextTest, SettingARunsMarkRewritesItsCellsAndTheSeparatorBeforeIt) {
  text_->setRunMark(nullptr, 1, 0, 0, 1);  // toggle on an empty text
  EXPECT_EQ(text_->defaultMark(), 1);
  text_->setRunMark(nullptr, 1, 0, 0, 9);  // mode 9 is mode 1
  EXPECT_EQ(text_->defaultMark(), 0);

  set("ab\x03"
      "cd\x03"
      "ef",
      "1");
  RecordingNote note;
  // Position 4 is "d", in the run that the separator at 2 opens. That separator turns from 3 to 2
  // and takes the mark with "cd", so the note covers [2, 5). The separator at 5 keeps its value,
  // since it speaks for the run after it.
  text_->setRunMark(&note, 5, 2, 4, 2);  // set, anchor on the separator
  EXPECT_EQ(charsOf(*text_),
            "ab\x02"
            "cd\x03"
            "ef");
  EXPECT_EQ(attributesOf(*text_), "11222111");
  EXPECT_EQ(note.notes, (std::vector<Noted>{{5, 2, 5, 3,
                                             "\x03"
                                             "cd"}}));
  text_->setRunMark(nullptr, 0, 4, 4, 1);  // toggle the marked run back
  EXPECT_EQ(charsOf(*text_),
            "ab\x03"
            "cd\x03"
            "ef");
  EXPECT_EQ(attributesOf(*text_), "11111111");
  // A walk that reaches the start sets the default mark; modes 5-7 take
  // the attribute from the top byte.
  text_->setRunMark(nullptr, (2 << 24) | 5, 0, 1, 6);
  EXPECT_EQ(attributesOf(*text_), "22111111");
  EXPECT_EQ(text_->defaultMark(), 1);
}

struct SettleCase {
  const char* name;
  std::string chars, attributes;
  std::int32_t field, kind, start, inserted;
  std::string charsAfter, attributesAfter;
  int defaultAfter;
};

// Kinds 0 and 3 set the inserted cells outright. Kinds 1 and 2 let the neighbours decide first and
// use their own value only for cells still unsettled. In "joining an unmarked run", kind 2 would
// mark the cells, but "a" before them is not marked, so the run from cell 1 becomes 1. In the
// "xab" case, the marked "a" after the insertion spreads back over "x" and sets the default mark.
TEST_F(AttributedTextTest, InsertedCellsTakeTheMarkStateOfTheRunTheyJoin) {
  const std::vector<SettleCase> cases = {
      {"kind 0: not marked, separators odd",
       "ab\x02"
       "cd",
       "11001", 1, 0, 1, 3,
       "ab\x03"
       "cd",
       "11111", 0},
      {"kind 0 in field 0 stays unsettled", "abc", "101", 0, 0, 1, 1, "abc", "131", 0},
      {"kind 3: marked, separators even",
       "a\x03"
       "b",
       "111", 1, 3, 1, 1,
       "a\x02"
       "b",
       "121", 0},
      {"joining a marked run", "abcd", "2002", 1, 1, 1, 2, "abcd", "2222", 1},
      {"joining an unmarked run", "abcd", "1001", 1, 2, 1, 2, "abcd", "1111", 0},
      {"at the start, the default mark decides", "xab", "022", 1, 1, 0, 1, "xab", "222", 1},
      {"cells after an unmarked separator join its run",
       "\x03"
       "ab",
       "100", 1, 2, 1, 2,
       "\x03"
       "ab",
       "111", 0},
      {"an inserted separator starts a run of the kind's value",
       "a\x03"
       "x",
       "100", 1, 2, 1, 2,
       "a\x02"
       "x",
       "122", 0},
      {"an inserted separator keeps the unmarked run after it",
       "ab\x05"
       "c",
       "2201", 1, 2, 2, 1,
       "ab\x05"
       "c",
       "2211", 1},
  };
  for (const SettleCase& c : cases) {
    SCOPED_TRACE(c.name);
    set(c.chars, c.attributes);
    // set() has just taken the default mark from the first cell, so an unsettled 0 there starts
    // the case with a default of 0.
    text_->settleInsertedCells(nullptr, c.field, c.kind, c.start, c.inserted);
    EXPECT_EQ(charsOf(*text_), c.charsAfter);
    EXPECT_EQ(attributesOf(*text_), c.attributesAfter);
    EXPECT_EQ(text_->defaultMark(), c.defaultAfter);
  }
}

TEST_F(AttributedTextTest, SettlingClearsTheSpellingMarksOfTheWordsItTouches) {
  set("one\x03"
      "two\x03"
      "six",
      "1");
  ASSERT_EQ(text_->reserveMarks(11), 1);
  std::fill(text_->marks(), text_->marks() + 11, std::uint8_t(2));
  RecordingNote note;
  text_->settleInsertedCells(&note, 3, 0, 5, 1);  // one letter inside "two"
  const std::vector<std::uint8_t> marks(text_->marks(), text_->marks() + 11);
  // The cleared range reaches from the inserted cell to the nearest separator on each side: cells
  // 4 to 6, "two". The separators at 3 and 7 keep their marks, while the note covers only the cell
  // whose attribute is set.
  EXPECT_EQ(marks, (std::vector<std::uint8_t>{2, 2, 2, 2, 0, 0, 0, 2, 2, 2, 2}));
  EXPECT_EQ(note.notes, (std::vector<Noted>{{3, 5, 6, 1, "w"}}));
}

}  // namespace
}  // namespace norvane
