/*
 * Runs PrepareSearchScope on a two-level stack and checks, for each verb in the table, the records
 * in scope, whether a new level comes back and whether the bitmap is shared or copied. The fixture
 * builds the levels and the tests release what the call hands out. The parent holds records 1 to 8
 * and the top level 2, 4 and 6, so the result shows which level a scope came from.
 */
#include "Client/Program/Source/search/dialogs/SearchScope.h"

#include <gtest/gtest.h>

#include <vector>

#include "Client/Program/Source/search/LevelTestSupport.h"
#include "Client/Program/Source/search/SearchCommands.h"

namespace norvane::selection {
namespace {

using testing_support::MakeLevel;
using testing_support::RecordsOf;
using Records = std::vector<std::uint32_t>;

class SearchScopeTest : public testing_support::LocalFileTest {
 protected:
  void SetUp() override {
    LocalFileTest::SetUp();
    base_ = MakeLevel({1, 2, 3, 4, 5, 6, 7, 8});
    top_ = MakeLevel({2, 4, 6}, base_);
    // Drops the fixture's own use; base_ stays usable as a plain pointer because top_ keeps its
    // parent alive.
    Level::release(base_);
  }
  void TearDown() override {
    Level::release(top_);
    LocalFileTest::TearDown();
  }
  Level* base_ = nullptr;
  Level* top_ = nullptr;
};

TEST_F(SearchScopeTest, EachVerbSearchesWithinItsBitmap) {
  struct Row {
    const char* name;
    std::uint32_t verb;
    bool hasScope;
    Records scope;
    bool newLevel;
    bool levelsOwn;  // the scope is the current level's own bitmap
  };
  const Row rows[] = {
      {"select: a copy of the level's", kVerbSelect, true, {2, 4, 6}, true, false},
      {"step browse: a copy of the level's", kVerbStepBrowse, true, {2, 4, 6}, true, false},
      {"select also: a copy of the level before",
       kVerbSelectAlso,
       true,
       {1, 2, 3, 4, 5, 6, 7, 8},
       false,
       false},
      {"exclude: the new level's, a copy of the level's",
       kVerbExclude,
       true,
       {2, 4, 6},
       true,
       false},
      {"exclude also: the level's own", kVerbExcludeAlso, true, {2, 4, 6}, false, true},
      {"include: the whole database", kVerbInclude, false, {}, true, false},
      {"fresh selection: the whole database", kVerbFreshSelection, false, {}, true, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Level* level = nullptr;
    BMCB* scope = nullptr;
    ASSERT_EQ(PrepareSearchScope(top_, row.verb, &level, &scope), kStatusOk);
    EXPECT_EQ(scope != nullptr, row.hasScope);
    if (scope != nullptr) {
      EXPECT_EQ(RecordsOf(scope), row.scope);
    }
    EXPECT_EQ(level != nullptr, row.newLevel);
    // Compares addresses, not records: a copy with equal records must not pass for the level's own
    // bitmap.
    EXPECT_EQ(scope != nullptr && scope == top_->bitmap, row.levelsOwn);
    if (row.verb == kVerbExclude) {
      // Exclude must hand out the new level's bitmap itself, so the pointers have to match.
      EXPECT_EQ(scope, level->bitmap);
    }
    BMCB::release(scope);
    Level::release(level);
  }
  // The copies leave the level's own records as they were.
  EXPECT_EQ(RecordsOf(top_->bitmap), (Records{2, 4, 6}));
}

TEST_F(SearchScopeTest, SelectAlsoWithoutALevelBeforeSearchesNothing) {
  Level* level = nullptr;
  BMCB* scope = nullptr;
  ASSERT_EQ(PrepareSearchScope(base_, kVerbSelectAlso, &level, &scope), kStatusOk);
  // An empty bitmap and a null scope mean opposite things: no records against the whole database.
  ASSERT_NE(scope, nullptr);
  EXPECT_TRUE(BMCB::isEmpty(scope));
  BMCB::release(scope);
}

}  // namespace
}  // namespace norvane::selection
