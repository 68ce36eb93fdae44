/*
 * Exercises the word buffer through its public methods: text written with '|' and line breaks is
 * made into cells, packed, stepped through and edited, and the outcome is read as packed bytes, as
 * words or as cells turned back into text. Positions in the expectations are packed offsets, one
 * more than the cell's index when the text has a start byte, while wordRange and cells() count in
 * cells. A word that was read is followed by restoreCut before the buffer is stepped on.
 */
#include "Client/Program/Source/windows/FieldWordBuffer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace norvane::windows {
namespace {

// Cells of a text in which '|' stands for separator 2 and '\n' for the
// line break 4, every cell marked as indexed unless `notIndexed`.
std::vector<TextCell> cellsOf(const std::string& text, bool notIndexed = false) {
  std::vector<TextCell> cells;
  const std::uint8_t attribute = notIndexed ? cell_marks::kNotMarked : cell_marks::kMarked;
  for (char c : text) {
    std::uint8_t byte = static_cast<std::uint8_t>(c);
    if (c == '|') byte = notIndexed ? 3 : 2;
    if (c == '\n') byte = notIndexed ? 5 : 4;
    cells.push_back(MakeCell(byte, attribute));
  }
  return cells;
}

std::string textOfCells(FieldWordBuffer& buffer) {
  const TextCell* cells = nullptr;
  std::int32_t count = 0;
  // A fatal ASSERT needs a function that returns void, so this helper uses EXPECT.
  EXPECT_EQ(buffer.cells(&cells, &count), 1);
  std::string text;
  for (std::int32_t i = 0; i < count; ++i) {
    const std::uint8_t c = CellChar(cells[i]);
    text += c == 2 || c == 3 ? '|' : c == 4 || c == 5 ? '\n' : static_cast<char>(c);
  }
  return text;
}

void pack(FieldWordBuffer& buffer, const std::string& text) {
  const std::vector<TextCell> cells = cellsOf(text);
  ASSERT_EQ(buffer.setPacked(cells.data(), static_cast<std::int32_t>(cells.size()), false), 1);
}

std::vector<std::string> wordsOf(FieldWordBuffer& buffer) {
  std::vector<std::string> words;
  buffer.resetPosition();
  while (buffer.nextWord()) {
    // The word is copied before restoreCut puts the byte back. Without the restore, nextWord would
    // meet the temporary 0 instead of a separator and end the loop after the first word.
    words.emplace_back(buffer.word());
    buffer.restoreCut();
  }
  return words;
}

TEST(FieldWordBuffer, AnEmptyFieldPacksToItsStartAndHasNoWord) {
  for (const bool multiValued : {false, true}) {
    FieldWordBuffer buffer;
    ASSERT_EQ(buffer.setPacked(nullptr, 0, multiValued), 1);
    ASSERT_EQ(buffer.length(), 1);
    EXPECT_EQ(buffer.data()[0], multiValued ? 4 : 5);
    EXPECT_EQ(buffer.data()[1], 0);
    EXPECT_EQ(buffer.nextWordPosition(), -1);
    EXPECT_FALSE(buffer.hasPreviousWord());
  }
}

TEST(FieldWordBuffer, PacksSeparatorsWithTheirIndexStateAndStepsBothWays) {
  FieldWordBuffer buffer;
  std::vector<TextCell> cells = cellsOf("red||green\nblue");
  // Cell 4 is the second '|', packed at offset 5, and its mark turns the 2 given here into a 3.
  cells[4] = MakeCell(2, cell_marks::kNotMarked);  // the run of "green" is not indexed
  ASSERT_EQ(buffer.setPacked(cells.data(), static_cast<std::int32_t>(cells.size()), true), 1);
  EXPECT_EQ(buffer.data()[0], 4);
  EXPECT_EQ(buffer.data()[4], 2);
  EXPECT_EQ(buffer.data()[5], 3);
  EXPECT_EQ(buffer.data()[11], 4);
  EXPECT_EQ(wordsOf(buffer), (std::vector<std::string>{"red", "green", "blue"}));

  // The position is the last separator in front of the word.
  buffer.resetPosition();
  ASSERT_EQ(buffer.nextWord(), 1);
  ASSERT_EQ(buffer.nextWord(), 1);
  // Packed, red takes 1 to 3, the separators 4 and 5, green 6 to 10, the line break 11, and blue
  // starts at 12; the position is the separator nearest to green.
  EXPECT_EQ(buffer.position(), 5);
  EXPECT_STREQ(buffer.wordWithSeparator(), "\x03green");
  buffer.restoreCut();
  std::int32_t start = 0;
  std::int32_t end = 0;
  buffer.wordRange(&start, &end);
  // green starts at packed offset 6 and blue at 12; taking off the start byte gives cells 5 and
  // 11.
  EXPECT_EQ(start, 5);
  EXPECT_EQ(end, 11);
  ASSERT_EQ(buffer.previousWord(), 1);
  EXPECT_STREQ(buffer.word(), "red");
  EXPECT_EQ(buffer.word(), nullptr) << "a second cut while one is active";
  buffer.restoreCut();
  EXPECT_EQ(buffer.previousWord(), 0);

  // An offset inside a word, and one on separators (the next word).
  ASSERT_EQ(buffer.setPositionAt(7), 1);
  EXPECT_STREQ(buffer.word(), "green");
  buffer.restoreCut();
  ASSERT_EQ(buffer.setPositionAt(4), 1);
  EXPECT_STREQ(buffer.word(), "green");
  buffer.restoreCut();
  EXPECT_EQ(buffer.setPositionAt(-1), 0);
}

TEST(FieldWordBuffer, AfterAWordIsReplacedByNothingTheNextWordIsTheOneThatFollowedIt) {
  FieldWordBuffer buffer;
  pack(buffer, "one|two|three");
  buffer.resetPosition();
  ASSERT_EQ(buffer.nextWord(), 1);
  ASSERT_EQ(buffer.nextWord(), 1);
  // The separators from offsets 4 and 8 now lie at 4 and 5, and the position stays 4, from where
  // the next word is three.
  EXPECT_EQ(buffer.replaceWord(""), 0);
  ASSERT_EQ(buffer.nextWord(), 1);
  EXPECT_STREQ(buffer.word(), "three");
  buffer.restoreCut();
  EXPECT_EQ(buffer.nextWord(), 0);
  // setPacked does not set a field, so field() is -1 here, and asking for field 2 must leave the
  // flag set.
  EXPECT_EQ(buffer.takeChanged(2), 0) << "another field";
  EXPECT_TRUE(buffer.changed());
}

TEST(FieldWordBuffer, DeletingWordsKeepsParagraphBreaks) {
  FieldWordBuffer buffer;
  pack(buffer, "first|line\nsecond|line");
  // The first word of the second paragraph: its line break stays.
  ASSERT_EQ(buffer.setPositionAt(12), 1);
  // The word second fills 12 to 17, between the line break at 11 and the separator 2 at 18. That 2
  // becomes 4 before 11 to 17 are erased, so the paragraph now starts with line.
  ASSERT_EQ(buffer.deleteWord(), 1);
  EXPECT_EQ(textOfCells(buffer), "first|line\nline");
  // The next word is the one that followed the deleted word.
  ASSERT_EQ(buffer.nextWord(), 1);
  EXPECT_STREQ(buffer.word(), "line");
  buffer.restoreCut();
  // The first word of the field: the field's start stays a line break.
  buffer.resetPosition();
  ASSERT_EQ(buffer.nextWord(), 1);
  // Here the break is the start byte itself: the separator after first becomes 4 and moves to
  // offset 0.
  ASSERT_EQ(buffer.deleteWord(), 1);
  EXPECT_EQ(buffer.data()[0], 4);
  EXPECT_EQ(textOfCells(buffer), "line\nline");

  FieldWordBuffer single;
  pack(single, "alone");
  single.resetPosition();
  ASSERT_EQ(single.nextWord(), 1);
  ASSERT_EQ(single.deleteWord(), 1);
  EXPECT_EQ(single.length(), 1);
  EXPECT_EQ(single.nextWordPosition(), -1);
}

TEST(FieldWordBuffer, ASpacePutInByReplaceWordBecomesASeparatorInTheCells) {
  FieldWordBuffer buffer;
  const std::vector<TextCell> cells = cellsOf("one|twothree", true);
  ASSERT_EQ(buffer.setPacked(cells.data(), static_cast<std::int32_t>(cells.size()), false), 1);
  ASSERT_EQ(buffer.setPositionAt(5), 1);
  EXPECT_EQ(buffer.replaceWord("two three"), 9);
  const TextCell* out = nullptr;
  std::int32_t count = 0;
  ASSERT_EQ(buffer.cells(&out, &count), 1);
  // Twelve cells less the eight of twothree plus nine new ones make 13. The space is at packed
  // offset 8, which is cell 7, and takes the value 3 from its run.
  ASSERT_EQ(count, 13);
  EXPECT_EQ(CellChar(out[7]), 3) << "a separator of a run that is not indexed";
  EXPECT_EQ(CellAttribute(out[7]), cell_marks::kNotMarked);
  EXPECT_EQ(CellChar(out[0]), 'o');
  EXPECT_EQ(CellAttribute(out[0]), cell_marks::kNotMarked);
}

TEST(FieldWordBuffer, ToggleIndexFlipsTheStateOfTheCurrentWordOnly) {
  FieldWordBuffer buffer;
  pack(buffer, "one|two");
  ASSERT_EQ(buffer.setPositionAt(5), 1);
  // Offset 5 is the first letter of two, so the separator at 4 goes from 2 to 3, while one keeps
  // the state given by the start byte.
  buffer.toggleIndex();
  const TextCell* out = nullptr;
  std::int32_t count = 0;
  ASSERT_EQ(buffer.cells(&out, &count), 1);
  ASSERT_EQ(count, 7);
  EXPECT_EQ(CellAttribute(out[0]), cell_marks::kMarked);
  EXPECT_EQ(CellChar(out[3]), 3);
  EXPECT_EQ(CellAttribute(out[4]), cell_marks::kNotMarked);
}

TEST(FieldWordBuffer, TextFromCodePointsNeedNotStartWithASeparator) {
  FieldWordBuffer buffer;
  buffer.setUnicode(true);
  const std::u32string points = U"\u00e9t\u00e9 \u00e0";
  ASSERT_EQ(buffer.setFromCodePoints(points.data(), static_cast<std::int32_t>(points.size())), 1);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer.data())),
            "\xc3\xa9t\xc3\xa9 \xc3\xa0");
  buffer.resetPosition();
  ASSERT_EQ(buffer.nextWord(), 1);
  EXPECT_EQ(buffer.position(), 0);
  // A plain space does not separate words in packed form, so the whole text is one word, and as it
  // begins the text there is no separator to return with it.
  EXPECT_STREQ(buffer.wordWithSeparator(), "\xc3\xa9t\xc3\xa9 \xc3\xa0");
  buffer.restoreCut();
}

TEST(FieldWordBuffer, LoadKeepsTheHeldFieldAndForgetLetsItGoUnlessHeld) {
  FieldWordBuffer buffer;
  AttributedText* text = AttributedText::create(0);
  const std::vector<TextCell> cells = cellsOf("a|b");
  ASSERT_EQ(text->setCells(cells.data(), static_cast<std::int32_t>(cells.size())), 1);
  buffer.loadText(text, false, 3);
  EXPECT_EQ(buffer.field(), 3);
  ASSERT_EQ(buffer.nextWord(), 1);
  ASSERT_EQ(buffer.replaceWord("z"), 1);
  buffer.loadText(nullptr, false, 3);  // the same field: only the position goes
  EXPECT_EQ(buffer.position(), -1);
  // The edited word is still there, although the text passed in was null.
  EXPECT_EQ(wordsOf(buffer), (std::vector<std::string>{"z", "b"}));
  EXPECT_EQ(buffer.takeChanged(3), 1);
  EXPECT_EQ(buffer.takeChanged(3), 0);
  buffer.setHeld(true);
  buffer.forget(3);
  EXPECT_EQ(buffer.field(), 3);
  buffer.setHeld(false);
  buffer.forget(3);
  EXPECT_EQ(buffer.field(), -1);
  text->release();
}

}  // namespace
}  // namespace norvane::windows
