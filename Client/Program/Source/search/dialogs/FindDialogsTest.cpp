#include "Client/Program/Source/search/dialogs/FindDialogs.h"

#include <gtest/gtest.h>

namespace norvane {
namespace {

TEST(FindDialogs, LookAtEntriesMapToTheOptionsAndBack) {
  EXPECT_EQ(FindLookAtOptions(0), kFindEverything);
  EXPECT_EQ(FindLookAtOptions(1), kFindIndexed);
  EXPECT_EQ(FindLookAtOptions(2), kFindUnindexed);
  for (int entry = 0; entry < 3; ++entry) {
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

TEST(FindDialogs, ReplacementCountPicksItsText) {
  EXPECT_EQ(ReplacementCountText(1), kTextOneReplacement);
  EXPECT_EQ(ReplacementCountText(2), kTextFewReplacements);
  EXPECT_EQ(ReplacementCountText(4), kTextFewReplacements);
  EXPECT_EQ(ReplacementCountText(5), kTextManyReplacements);
  EXPECT_EQ(ReplacementCountText(300), kTextManyReplacements);
}

}  // namespace
}  // namespace norvane
