/*
 * Checks the replay of a level's history without a server: each entry takes its records from
 * another window's selection, so the expected sets can be worked out by hand. The fixture makes
 * those source windows and entries, the first test runs the verbs alone and in sequence, and the
 * second makes a later entry fail to show that nothing of the earlier one sticks.
 */
#include "Client/Program/Source/search/dialogs/LevelRerun.h"

#include <gtest/gtest.h>

#include <vector>

#include "Client/Program/Source/search/LevelTestSupport.h"
#include "Client/Program/Source/search/SearchCommands.h"
#include "Platform/ui/UiTestSupport.h"

namespace norvane::selection {
namespace {

using testing_support::LevelWindowsFixture;
using testing_support::MakeLevel;
using testing_support::RecordsOf;

class LevelRerunTest : public testing_support::LocalFileTest {
 protected:
  void SetUp() override {
    ui_test::EnsureUiThread();
    LocalFileTest::SetUp();
  }
  void TearDown() override {
    windows_.reset();
    LocalFileTest::TearDown();
  }
  // A window showing the records.
  PerWindow* source(const std::vector<std::uint32_t>& records) {
    Level* level = MakeLevel(records);
    PerWindow* window = windows_->window(level, "source");
    // Gives up the test's own reference; the window goes on holding the level.
    Level::release(level);
    return window;
  }
  // An entry of the verb taking the other window's selection.
  static HistoryEntry* FromWindow(std::uint32_t verb, PerWindow* other) {
    auto* entry = new HistoryEntry();
    // The reverse of the split in RerunEntry: adding tens for the kind of search leaves the verb
    // in the last place.
    entry->command = static_cast<std::int32_t>(verb + 10 * kSearchFromWindow);
    entry->spec.conditions[0].flags = kConditionFromWindow;
    entry->spec.otherWindow = other->getWindow();
    entry->spec.options = kRelationRecalculate;
    return entry;
  }

  std::unique_ptr<LevelWindowsFixture> windows_ = std::make_unique<LevelWindowsFixture>();
};

// The level starts with record 3, which the first row's result lacks, so old contents do not leak
// in. Select drops 9 because the parent has no such record, while Include lets 8 and 9 in from
// outside it.
TEST_F(LevelRerunTest, EachVerbRunsAgainOnWhatTheParentAndTheOtherWindowsHoldNow) {
  struct Row {
    const char* name;
    std::vector<std::uint32_t> verbs;  // oldest first, each reading the next source
    std::vector<std::vector<std::uint32_t>> sources;
    std::vector<std::uint32_t> result;
  };
  const Row rows[] = {
      {"Select", {kVerbSelect}, {{2, 5, 9}}, {2, 5}},
      {"Select then Exclude also", {kVerbSelect, kVerbExcludeAlso}, {{1, 2, 5, 6}, {5}}, {1, 2, 6}},
      {"Exclude", {kVerbExclude}, {{1, 3}}, {2, 4, 5, 6}},
      {"Select then Select also", {kVerbSelect, kVerbSelectAlso}, {{1}, {6}}, {1, 6}},
      {"Include", {kVerbInclude}, {{8, 9}}, {1, 2, 3, 4, 5, 6, 8, 9}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Level* parent = MakeLevel({1, 2, 3, 4, 5, 6});
    Level* level = MakeLevel({3}, parent);
    Level::release(parent);
    PerWindow* target = windows_->window(level, "target");
    for (std::size_t i = 0; i < row.verbs.size(); ++i) {
      Level::addHistory(level, FromWindow(row.verbs[i], source(row.sources[i])));
    }
    EXPECT_EQ(RerunLevel(target, level), kStatusOk);
    EXPECT_EQ(RecordsOf(level->bitmap), row.result);
    EXPECT_EQ(level->recordCount, static_cast<std::int32_t>(row.result.size()));
    Level::release(level);
  }
}

TEST_F(LevelRerunTest, AFailedEntryKeepsTheLevelAsItWas) {
  Level* parent = MakeLevel({1, 2, 3});
  Level* level = MakeLevel({3}, parent);
  Level::release(parent);
  PerWindow* target = windows_->window(level, "target");
  // This entry succeeds and puts 1 and 2 in the working bitmap, so the failure after it has a
  // partial result to throw away.
  Level::addHistory(level, FromWindow(kVerbSelect, source({1, 2})));
  // The second searches the index of a database the window has not got.
  auto* index = new HistoryEntry();
  index->command = static_cast<std::int32_t>(kVerbExcludeAlso);
  Level::addHistory(level, index);
  BMCB* before = level->bitmap;
  EXPECT_NE(RerunLevel(target, level), kStatusOk);
  // Compares the pointers: the level must still hold the very same bitmap, not an equal copy.
  EXPECT_EQ(level->bitmap, before);
  EXPECT_EQ(RecordsOf(level->bitmap), std::vector<std::uint32_t>{3});
  Level::release(level);
}

}  // namespace
}  // namespace norvane::selection
