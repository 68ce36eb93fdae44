/*
 * Checks how RunEnumerator cuts a text into runs. runCellsOf makes marked and unmarked cells from
 * a string, and runsOf reads them to the end and writes each run as its text, start and mark, so a
 * lost cell or a wrong start shows in the comparison.
 */
#include "Client/Program/Source/services/text/RunEnumerator.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace norvane {
namespace {

// Cells of text; a separator byte sets the attribute (mark) of what follows.
std::vector<TextCell> runCellsOf(const std::string& text, std::uint8_t firstMark) {
  std::vector<TextCell> cells;
  std::uint8_t mark = firstMark;
  for (unsigned char c : text) {
    // An even separator marks what follows and an odd one does not: after 4 the attribute is 2,
    // after 5 it is 1. The separator's own cell gets the new mark too.
    if (IsSeparatorChar(c)) mark = (c & 1) == 0 ? 2 : 1;
    cells.push_back(MakeCell(c, mark));
  }
  return cells;
}

// "text@start" of every run, read with the given maximum.
std::vector<std::string> runsOf(std::vector<TextCell>& cells, bool unmarked, bool marked,
                                std::int32_t maximum) {
  CellBlockTextSource* source =
      CellBlockTextSource::create(cells.data(), std::int32_t(cells.size()), false, false);
  RunEnumerator* runs = RunEnumerator::create(source, unmarked, marked);
  // The enumerator took its own reference in its constructor, so the source lives on until runs is
  // deleted.
  source->release();
  std::vector<std::string> seen;
  std::uint8_t chars[64];
  TextRun run{};
  while (runs->next(chars, &run, maximum) == 1) {
    seen.push_back(std::string(chars, chars + run.length) + "@" + std::to_string(run.start) +
                   (run.marked ? "m" : ""));
  }
  delete runs;
  return seen;
}

TEST(RunEnumerator, RunsComeWithTheirTrueStartAndMarkAndNoCellIsLost) {
  const std::string longRun(70, 'x');
  // The maximum shortens only the copy: "abcdef" read with 3 gives "abc", yet the position moves
  // past all six cells and the separator, so the next run starts at 7. The 70 cells without a
  // separator fill the 64-cell window once, and the other 6 follow as a run at 64.
  const struct {
    const char* name;
    std::string text;
    std::uint8_t firstMark;
    bool unmarked;
    bool marked;
    std::int32_t maximum;
    std::vector<std::string> runs;
  } cases[] = {
      {"LeadingSeparatorsAreSkipped",
       "\x05\x03"
       "ab\x04"
       "cd",
       1,
       true,
       true,
       64,
       {"ab@2", "cd@5m"}},
      {"OnlyMarked",
       "ab\x04"
       "cd\x05"
       "ef",
       1,
       false,
       true,
       64,
       {"cd@3m"}},
      {"OnlyUnmarked",
       "ab\x04"
       "cd\x05"
       "ef",
       1,
       true,
       false,
       64,
       {"ab@0", "ef@6"}},
      {"MaximumCutsTheCopy", "abcdef\x05gh", 1, true, false, 3, {"abc@0", "gh@7"}},
      {"ALongRunGoesOnAtTheNextCell",
       longRun,
       1,
       true,
       false,
       64,
       {std::string(64, 'x') + "@0", std::string(6, 'x') + "@64"}},
      {"OnlySeparators", "\x04\x05", 1, true, true, 64, {}},
  };
  for (const auto& c : cases) {
    std::vector<TextCell> cells = runCellsOf(c.text, c.firstMark);
    EXPECT_EQ(runsOf(cells, c.unmarked, c.marked, c.maximum), c.runs) << c.name;
  }
}

TEST(RunEnumerator, NeedsASourceAndAKindOfRunAndStartsWhereItIsPut) {
  std::vector<TextCell> cells = runCellsOf(
      "ab\x05"
      "cd",
      1);
  CellBlockTextSource* source =
      CellBlockTextSource::create(cells.data(), std::int32_t(cells.size()), false, false);
  EXPECT_EQ(RunEnumerator::create(source, false, false), nullptr);
  EXPECT_EQ(RunEnumerator::create(nullptr, true, true), nullptr);
  RunEnumerator* runs = RunEnumerator::create(source, true, true);
  source->release();
  ASSERT_NE(runs, nullptr);
  // Cell 3 is the "c" right behind the separator, so "ab" is never seen.
  runs->setPosition(3);
  std::uint8_t chars[64];
  TextRun run{};
  ASSERT_EQ(runs->next(chars, &run, 64), 1);
  EXPECT_EQ(run.start, 3);
  EXPECT_EQ(std::string(chars, chars + run.length), "cd");
  EXPECT_EQ(runs->next(chars, &run, 64), 0);
  delete runs;
}

}  // namespace
}  // namespace norvane
