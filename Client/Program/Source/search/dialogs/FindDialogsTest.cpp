/*
 * Tests the parts of the find dialogs that need no window: the mapping of the Look at entries, the
 * button rules, the choice of the report text and the preview. The first three are checked against
 * plain values or a table of states. The preview cases build a field's cells from a string, so
 * that positions in the string are cell positions, and compare the three pieces as UTF-8.
 */
#include "Client/Program/Source/search/dialogs/FindDialogs.h"

#include <gtest/gtest.h>

#include <string>

#include "Client/Program/Source/search/find/FindTestSupport.h"
#include "Platform/core/Utf16Text.h"

namespace norvane {
namespace {

TEST(FindDialogs, LookAtEntriesMapToTheOptionsAndBack) {
  EXPECT_EQ(FindLookAtOptions(0), kFindEverything);
  EXPECT_EQ(FindLookAtOptions(1), kFindIndexed);
  EXPECT_EQ(FindLookAtOptions(2), kFindUnindexed);
  for (int entry = 0; entry < 3; ++entry) {
    // The extra option bit shows that the entry depends on the Look at bits alone.
    EXPECT_EQ(FindLookAtEntry(FindLookAtOptions(entry) | kFindMatchCase), entry);
  }
  // Nothing specified yet (automation's 0) shows as everything.
  EXPECT_EQ(FindLookAtEntry(0), 0);
}

TEST(FindDialogs, ReplaceButtonsFollowTheStateTheTextAndSkip) {
  struct Row {
    const char* name;
    int state;
    bool empty;
    bool skipped;
    bool find, skipAndReplace, replaceAll, cancelMoved;
    int defaultButton;
  };
  // The two rows after a skip show that Replace All stays off both during a match and when the
  // state is idle again, while Find depends only on state and text.
  for (const Row& row : {
           Row{"IdleWithText", kFindDialogIdle, false, false, true, false, true, false,
               kFindButton},
           Row{"IdleEmptyText", kFindDialogIdle, true, false, false, false, false, false,
               kFindButton},
           Row{"Match", kFindDialogMatch, false, false, false, true, true, true, kReplaceButton},
           Row{"MatchAfterSkip", kFindDialogMatch, false, true, false, true, false, true,
               kReplaceButton},
           Row{"IdleAfterSkip", kFindDialogIdle, false, true, true, false, false, false,
               kFindButton},
           Row{"NotFound", kFindDialogNotFound, false, false, false, false, false, false,
               kFindButton},
       }) {
    const ReplaceButtons buttons = ReplaceButtonsOf(row.state, row.empty, row.skipped);
    EXPECT_EQ(buttons.find, row.find) << row.name;
    EXPECT_EQ(buttons.skipAndReplace, row.skipAndReplace) << row.name;
    EXPECT_EQ(buttons.replaceAll, row.replaceAll) << row.name;
    EXPECT_EQ(buttons.cancelInSecondPlace, row.cancelMoved) << row.name;
    EXPECT_EQ(buttons.defaultButton, row.defaultButton) << row.name;
  }
}

// 1, 2, 4 and 5 are the edges at which the text changes.
TEST(FindDialogs, ReplacementCountPicksItsText) {
  EXPECT_EQ(ReplacementCountText(1), kTextOneReplacement);
  EXPECT_EQ(ReplacementCountText(2), kTextFewReplacements);
  EXPECT_EQ(ReplacementCountText(4), kTextFewReplacements);
  EXPECT_EQ(ReplacementCountText(5), kTextManyReplacements);
  EXPECT_EQ(ReplacementCountText(300), kTextManyReplacements);
}

// Words "w00" to "w39", each followed by the space code 2.
std::string NumberedWords() {
  std::string text;
  for (int i = 0; i < 40; ++i) {
    // The one-character std::string makes the sum a string; "w" plus a char would be pointer
    // arithmetic. A word takes 4 cells with its separator, so word n starts at cell 4n and the
    // field has 160 cells.
    text += "w" + std::string(1, char('0' + i / 10)) + char('0' + i % 10) + "\x02";
  }
  return text;
}

std::string Words(int first, int last) {  // "wFF wGG ... wLL"
  std::string text;
  for (int i = first; i <= last; ++i) {
    if (!text.empty()) text += " ";
    text += "w" + std::string(1, char('0' + i / 10)) + char('0' + i % 10);
  }
  return text;
}

TEST(FindDialogs, ThePreviewShowsTheSelectionInItsContextOutToSeparators) {
  struct Row {
    const char* what;
    std::string text;
    std::int32_t start, end;
    bool withSelection;
    std::string before, selected, after;
  };
  // The literals are split after "\x02" where a letter from a to f follows, because a hex escape
  // takes in as many hex digits as it finds.
  const Row rows[] = {
      {"no selection in a short field",
       "alpha\x02"
       "beta",
       0, 0, false, "", "", "alpha beta"},
      {"a selection with all the text before it",
       "alpha\x02"
       "beta\x02gamma",
       6, 10, true, "alpha ", "beta", " gamma"},
      // As many cells after the selection as before it: none.
      {"a selection at the start",
       "alpha\x02"
       "beta",
       0, 5, true, "", "alpha", " ..."},
      {"a selection not asked for is not shown",
       "alpha\x02"
       "beta",
       0, 5, false, "", "", "alpha beta"},
      {"codes below 33 as spaces",
       "a\x06"
       "b\x01"
       "c",
       2, 3, true, "a ", "b", " c"},
      // 50 cells before and after, widened to the words' ends.
      {"a long field", NumberedWords(), 80, 83, true, "... " + Words(7, 19) + " ", "w20",
       " " + Words(21, 33) + " ..."},
      // The start stays; 100 cells on, then to the next separator.
      {"no selection inside a long field", NumberedWords(), 41, 41, false, "... ", "",
       "10 " + Words(11, 35) + " ..."},
  };
  // In the last row the start 41 is the second character of w10, so the text begins with "10". The
  // range runs to 141, inside w35, and widens to the separator at 143.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const std::vector<TextCell> cells = find_testing::Cells(row.text);
    const ReplacePreviewText preview = MakeReplacePreview(
        cells.data(), std::int32_t(cells.size()), row.start, row.end, row.withSelection, false);
    EXPECT_EQ(Utf16ToUtf8(preview.before), row.before);
    EXPECT_EQ(Utf16ToUtf8(preview.selected), row.selected);
    EXPECT_EQ(Utf16ToUtf8(preview.after), row.after);
  }
  // Null cells give three empty pieces, without dots, even when a selection is asked for.
  const ReplacePreviewText none = MakeReplacePreview(nullptr, 0, 0, 0, true, false);
  EXPECT_TRUE(none.before.empty() && none.selected.empty() && none.after.empty());
  // A Unicode database's cells hold UTF-8.
  const std::vector<TextCell> utf8 = find_testing::Cells(
      "x\x02"
      "caf\xc3\xa9\x02y");
  // The accented letter takes two cells, so the word's four characters fill the five cells [2, 7)
  // of the nine.
  const ReplacePreviewText accented = MakeReplacePreview(utf8.data(), 9, 2, 7, true, true);
  EXPECT_EQ(Utf16ToUtf8(accented.before), "x ");
  EXPECT_EQ(Utf16ToUtf8(accented.selected), "caf\xc3\xa9");
  EXPECT_EQ(Utf16ToUtf8(accented.after), " y");
}

}  // namespace
}  // namespace norvane
