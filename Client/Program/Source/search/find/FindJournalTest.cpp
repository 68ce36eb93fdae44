/*
 * Checks the three kinds of journal item in turn on one target and one shared specification. The
 * steps build on each other: the set item fills the shared settings, the replace item must leave
 * them alone, and the replace-all item overwrites them and works on the text the replace item
 * left.
 */
#include "Client/Program/Source/search/find/FindJournal.h"

#include "Client/Program/Source/search/find/FindTestSupport.h"

#include <gtest/gtest.h>

namespace norvane {
namespace {

using find_testing::Cells;
using find_testing::FakeFindTarget;

FindSpecification Recorded() {
  FindSpecification specification;
  specification.options = kFindEverything | kFindMatchCase;
  specification.findText = u"cat";
  specification.replacementText = u"dog";
  return specification;
}

TEST(FindJournal, ItemsReplayAsSetReplaceAndReplaceAll) {
  FindSpecification shared;
  FakeFindTarget target;
  target.fields[1] = Cells("cat cat Cat");

  auto set = MakeFindJournalItem(FindJournalKind::kSetSpecification, Recorded());
  ASSERT_NE(set, nullptr);
  EXPECT_EQ(ReplayFindJournalItem(*set, target, shared), 0);
  EXPECT_EQ(shared.findText, u"cat");
  EXPECT_EQ(shared.options, kFindEverything | kFindMatchCase);
  EXPECT_EQ(target.text(1), "cat cat Cat");

  // The replace item replaces whatever is selected, by its own copy.
  shared.replacementText = u"other";
  // The selection is set by hand because this item does not search.
  target.start = 0, target.end = 3;
  auto replace = MakeFindJournalItem(FindJournalKind::kReplace, Recorded());
  EXPECT_EQ(ReplayFindJournalItem(*replace, target, shared), 1);
  EXPECT_EQ(target.text(1), "dog cat Cat");
  EXPECT_EQ(shared.replacementText, u"other");

  FindSpecification differentCase = Recorded();
  // Without kFindMatchCase "Cat" matches as well, so two words of "dog cat Cat" are replaced.
  differentCase.options = kFindEverything;
  auto all = MakeFindJournalItem(FindJournalKind::kReplaceAll, differentCase);
  target.start = target.end = 0;
  EXPECT_EQ(ReplayFindJournalItem(*all, target, shared), 2);
  EXPECT_EQ(target.text(1), "dog dog dog");
  EXPECT_EQ(shared.options, kFindEverything);
  EXPECT_EQ(shared.replacementText, u"dog");
}

}  // namespace
}  // namespace norvane
