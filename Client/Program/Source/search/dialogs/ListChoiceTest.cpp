/*
 * Checks the click cycle of the list marks and the conditions and program built from them.
 * Programs are compared step by step with tables written by hand, and each is also passed through
 * SearchSpec::programNodes as a second check of its form. The order of the conditions is checked
 * through their key bytes, since the program holds just their indexes.
 */
#include "Client/Program/Source/search/dialogs/ListChoice.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Client/Program/Source/search/SearchSpec.h"
#include "Client/Program/Source/search/SearchSpecTestSupport.h"

namespace norvane::selection {
namespace {

using search_test::Rules;

std::vector<SearchStep> StepsOf(const SearchSpec& spec) {
  return std::vector<SearchStep>(spec.program, spec.program + spec.stepCount);
}

// Push steps are compared in full, since their operand selects the condition; for the joining
// steps the operation alone has to agree.
bool Same(const std::vector<SearchStep>& a, const std::vector<SearchStep>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].op != b[i].op) return false;
    if (a[i].op == SearchOp::Push && (a[i].a != b[i].a || a[i].b != b[i].b)) return false;
  }
  return true;
}

// With the values 0, 1 and 2 for excluded, neutral and wanted, the modulo is needed at the wrap
// from wanted to excluded, and with Shift at each of the two steps tested.
TEST(ListChoice, ClicksCycleForwardAndShiftGoesBack) {
  EXPECT_EQ(NextListChoiceState(kListEntryNeutral, false), kListEntryWanted);
  EXPECT_EQ(NextListChoiceState(kListEntryWanted, false), kListEntryExcluded);
  EXPECT_EQ(NextListChoiceState(kListEntryExcluded, false), kListEntryNeutral);
  EXPECT_EQ(NextListChoiceState(kListEntryNeutral, true), kListEntryExcluded);
  EXPECT_EQ(NextListChoiceState(kListEntryExcluded, true), kListEntryWanted);
}

TEST(ListChoice, MarksBecomeConditionsAndTheProgramThatJoinsThem) {
  constexpr int W = kListEntryWanted;
  constexpr int X = kListEntryExcluded;
  constexpr int N = kListEntryNeutral;
  using S = SearchStep;
  struct Row {
    const char* name;
    std::vector<int> states;
    bool matchAll;
    std::vector<SearchStep> program;
  };
  // Neutral entries leave no gap in the numbering: W, N, W gives conditions 0 and 1. In X, W the
  // wanted entry becomes condition 0 although it is listed second. X, N, X needs five steps, the
  // first of them pushing all records.
  const Row rows[] = {
      {"two wanted with match all",
       {W, N, W},
       true,
       {S{SearchOp::Push, 0, 0}, S{SearchOp::Push, 1, 0}, S{SearchOp::And, 0, 0}}},
      {"two wanted without match all",
       {W, W},
       false,
       {S{SearchOp::Push, 0, 0}, S{SearchOp::Push, 1, 0}, S{SearchOp::Or, 0, 0}}},
      {"an excluded one after the wanted",
       {X, W},
       true,
       {S{SearchOp::Push, 0, 0}, S{SearchOp::Push, 1, 0}, S{SearchOp::AndNot, 0, 0}}},
      {"no wanted entry starts with all records",
       {X, N, X},
       false,
       {S{SearchOp::Push, -1, 0}, S{SearchOp::Push, 0, 0}, S{SearchOp::AndNot, 0, 0},
        S{SearchOp::Push, 1, 0}, S{SearchOp::AndNot, 0, 0}}},
  };
  // One key for each state, so a row can have three states at most.
  const std::u16string keys[] = {u"red", u"green", u"blue"};
  for (const Row& row : rows) {
    std::vector<ListChoiceEntry> entries;
    for (std::size_t i = 0; i < row.states.size(); ++i) entries.push_back({row.states[i], keys[i]});
    SearchSpec spec;
    ASSERT_EQ(BuildListChoiceSpec(&spec, Rules(), 4, entries, row.matchAll), 0) << row.name;
    EXPECT_TRUE(Same(StepsOf(spec), row.program)) << row.name;
    std::vector<wire::SelectionNode> nodes;
    // A program that leaves the wrong number of results would have to be refused here.
    EXPECT_TRUE(SearchSpec::programNodes(spec, &nodes)) << row.name;
    for (int c = 0; c < spec.conditionCount; ++c)
      EXPECT_EQ(spec.conditions[c].field, 4) << row.name;
  }
}

TEST(ListChoice, WantedEntriesComeFirstAndNothingMarkedIsNoSearch) {
  SearchSpec spec;
  // The excluded entry is listed first on purpose, so that list order and condition order differ.
  std::vector<ListChoiceEntry> entries{{kListEntryExcluded, u"red"}, {kListEntryWanted, u"blue"}};
  ASSERT_EQ(BuildListChoiceSpec(&spec, Rules(), 2, entries, false), 0);
  ASSERT_EQ(spec.conditionCount, 2);
  SearchSpec blue;
  std::vector<ListChoiceEntry> only{{kListEntryWanted, u"blue"}};
  ASSERT_EQ(BuildListChoiceSpec(&blue, Rules(), 2, only, false), 0);
  // A spec built from blue alone supplies the expected key bytes, which keeps the test free of the
  // key format.
  EXPECT_EQ(std::memcmp(spec.conditions[0].keyArea, blue.conditions[0].keyArea,
                        sizeof blue.conditions[0].keyArea),
            0);
  std::vector<ListChoiceEntry> none{{kListEntryNeutral, u"red"}};
  // The spec still holds the earlier search here; the call returns 1 before it reserves or writes
  // anything.
  EXPECT_EQ(BuildListChoiceSpec(&spec, Rules(), 2, none, true), 1);
}

}  // namespace
}  // namespace norvane::selection
