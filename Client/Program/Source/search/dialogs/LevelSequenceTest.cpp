/*
 * Checks when a level may reuse its parent's order and what ApplyLevelSequence does with each
 * outcome of the two orderers. Fake orderers replace the real ones, count their calls in the
 * shared g_log and answer with the status set there. Each table row builds a fresh parent and
 * child through child(), runs the call and compares the result, the counts and the records shown.
 * SetUp resets the log once per test, so a test that loops over rows has to reset it itself.
 */
#include "Client/Program/Source/search/dialogs/LevelSequence.h"

#include <gtest/gtest.h>

#include <vector>

#include "Client/Program/Source/search/LevelTestSupport.h"
#include "Client/Program/Source/search/SearchCommands.h"
#include "Client/Program/Source/search/SequenceTestSupport.h"
#include "Platform/ui/UiTestSupport.h"

namespace norvane::selection {
namespace {

using testing_support::KeysOf;
using testing_support::LevelWindowsFixture;
using testing_support::MakeLevel;
using testing_support::MakeOrder;
using testing_support::OneField;

// What the fake orderers were asked and answer.
struct OrdererLog {
  // The counters tell which orderer ran, and the answers are set by a test before the call.
  int restricts = 0;
  int builds = 0;
  Status restrictAnswer = kStatusOk;
  Status buildAnswer = kStatusOk;
  // The fakes are plain functions without access to the fixture, so the file their orders are made
  // on is passed through here.
  LLFCB* file = nullptr;
};
OrdererLog g_log;

// Answers with 3, 1 while FakeBuild answers with 1, 3, so the records shown reveal whose order the
// level took. With a status other than kStatusOk the order is null.
Status FakeRestrict(IDESC** out, IDESC*, LLFCB*, BMCB*, ProgressDisplay*) {
  ++g_log.restricts;
  *out = g_log.restrictAnswer == kStatusOk ? MakeOrder(g_log.file, {3, 1}) : nullptr;
  return g_log.restrictAnswer;
}
Status FakeBuild(IDESC** out, IRConv**, LFCB*, LLFCB*, FieldSpec*, bool, bool, BMCB*, FormatFile*,
                 ProgressDisplay*) {
  ++g_log.builds;
  *out = g_log.buildAnswer == kStatusOk ? MakeOrder(g_log.file, {1, 3}) : nullptr;
  return g_log.buildAnswer;
}

class LevelSequenceTest : public testing_support::LocalFileTest {
 protected:
  void SetUp() override {
    ui_test::EnsureUiThread();
    LocalFileTest::SetUp();
    g_log = OrdererLog();
    // Read after the base SetUp has run, and after the log's reset, which would clear it again.
    g_log.file = file_;
    orderers_.restrictOrder = FakeRestrict;
    orderers_.buildOrder = FakeBuild;
    InstallLevelOrderers(&orderers_);
  }
  void TearDown() override {
    // Comes first because g_orderers points at orderers_, a member of this fixture, and must not
    // be left pointing there once the fixture is gone.
    InstallLevelOrderers(nullptr);
    windows_.reset();
    LocalFileTest::TearDown();
  }
  // A parent of records 1 to 4 sorted by field 2 (with its order unless
  // not), and a child of 1 and 3 made by the search command given.
  Level* child(std::int32_t command, bool parentOrdered = true) {
    Level* parent = MakeLevel({1, 2, 3, 4});
    parent->sequence = OneField(2, false);
    if (parentOrdered) {
      // Runs against the bitmap's 1 to 4, so a parent order is told apart from plain record order.
      IDESC* order = MakeOrder(file_, {4, 3, 2, 1});
      parent->recordCount =
          static_cast<std::int32_t>(Scan::attach(parent->records, order, parent->bitmap));
      IDESC::release(order);
    }
    Level* level = MakeLevel({1, 3}, parent);
    // Gives up the reference from MakeLevel; the code under test still reaches the parent through
    // level->parent.
    Level::release(parent);
    auto* entry = new HistoryEntry();
    entry->command = command;
    Level::addHistory(level, entry);
    return level;
  }

  LevelOrderers orderers_;
  std::unique_ptr<LevelWindowsFixture> windows_ = std::make_unique<LevelWindowsFixture>();
};

TEST_F(LevelSequenceTest, TheParentsOrderIsRestrictedOnlyWhenItServesTheLevel) {
  struct Row {
    const char* name;
    std::int32_t command;
    bool parentOrdered;
    FieldSpec sequence;
    bool restricts;
  };
  // The first two rows pass all the checks. Each later row breaks one of them: the sequence, the
  // parent's order, or a command in the history. The rows with an added multiple of ten show that
  // just the last digit of the offset counts.
  const Row rows[] = {
      {"Select, same sequence", kVerbSelect, true, OneField(2, false), true},
      {"Exclude also of the index", kVerbExcludeAlso + 10 * kSearchIndexTerms, true,
       OneField(2, false), true},
      {"another sequence", kVerbSelect, true, OneField(2, true), false},
      {"parent without an order", kVerbSelect, false, OneField(2, false), false},
      {"Include", kVerbInclude, true, OneField(2, false), false},
      {"Include of another window", kVerbInclude + 80, true, OneField(2, false), false},
      {"fresh selection", kVerbFreshSelection, true, OneField(2, false), false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Level* level = child(row.command, row.parentOrdered);
    EXPECT_EQ(MayRestrictParentOrder(level, row.sequence), row.restricts);
    Level::release(level);
  }
}

TEST_F(LevelSequenceTest, ACancelledRestrictionKeepsTheOrderAFailedOneFallsBackToABuild) {
  struct Row {
    const char* name;
    std::int32_t command;
    Status restrictAnswer;
    Status buildAnswer;
    int result;
    int restricts;
    int builds;
    std::vector<std::uint32_t> shown;  // the level's records in order
  };
  // 34 and 27 serve as statuses that are neither kStatusOk nor kStatusCancelled. A failed
  // restriction gives one call of each orderer and the build's order 1, 3; a cancelled one gives
  // no build at all.
  const Row rows[] = {
      {"restricted", kVerbSelect, kStatusOk, kStatusOk, 1, 1, 0, {3, 1}},
      {"restriction cancelled", kVerbSelect, kStatusCancelled, kStatusOk, 0, 1, 0, {1, 3}},
      {"restriction failed", kVerbSelect, Status{34}, kStatusOk, 1, 1, 1, {1, 3}},
      {"Include builds in full", kVerbInclude, kStatusOk, kStatusOk, 1, 0, 1, {1, 3}},
      {"build failed", kVerbInclude, kStatusOk, Status{27}, 0, 0, 1, {1, 3}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    g_log.restricts = g_log.builds = 0;
    g_log.restrictAnswer = row.restrictAnswer;
    g_log.buildAnswer = row.buildAnswer;
    Level* level = child(row.command);
    PerWindow* window = windows_->window(level);
    // With another level current, a result on the wrong level would show up in the checks below.
    Level* other = MakeLevel({9});
    SetCurrentLevel(window, other);  // the level is not the current one
    Level::release(other);
    EXPECT_EQ(ApplyLevelSequence(window->getWindow(), window, OneField(2, false), level),
              row.result);
    EXPECT_EQ(g_log.restricts, row.restricts);
    EXPECT_EQ(g_log.builds, row.builds);
    // The child starts without a sequence, so kNone after a failure means that it was left
    // untouched.
    EXPECT_EQ(level->sequence.kind(), row.result == 1 ? FieldSpec::kOneField : FieldSpec::kNone);
    // Without an attached order there is no cursor to read, so the records come from the bitmap in
    // ascending order.
    if (level->records->cursor() != nullptr) {
      EXPECT_EQ(KeysOf(level->records->cursor()), row.shown);
    } else {
      EXPECT_EQ(testing_support::RecordsOf(level->bitmap), row.shown);
    }
    Level::release(level);
  }
}

}  // namespace
}  // namespace norvane::selection
