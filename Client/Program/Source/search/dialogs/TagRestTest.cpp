/*
 * Checks the walk over the rest of a selection for both colours and directions, with a cancel, and
 * without a database. Some tests go through TagRestOfSelection to see the recorded statement as
 * well; others call TagRestWithProgress with a CountingDisplay, whose report count shows how many
 * runs were walked. Each test then compares the records left tagged in the database.
 */
#include "Client/Program/Source/search/dialogs/TagRest.h"

#include <gtest/gtest.h>

#include <vector>

#include "Client/Program/Source/search/dialogs/KeepTestSupport.h"
#include "Client/Program/Source/services/commands/ProgressDisplayTestSupport.h"

namespace norvane::selection {
namespace {

using testing_support::RecordWindowTest;

// Both ends are included: Range(5, 12) gives eight numbers.
std::vector<std::uint32_t> Range(std::uint32_t first, std::uint32_t last) {
  std::vector<std::uint32_t> out;
  for (std::uint32_t r = first; r <= last; ++r) out.push_back(r);
  return out;
}

// Asked for an update after every run of records; cancels at the run given.
class CountingDisplay final : public WatchedProgressDisplay {
 public:
  int reportDue() override { return 1; }
  // The count goes up before the comparison, so cancelAt 2 cancels on the second report, and the
  // default of -1 is not met.
  int report(int) override { return ++reports == cancelAt ? 2 : 0; }
  void setTotal(std::int32_t value) override { total = value; }
  int reports = 0;
  int cancelAt = -1;
  std::int32_t total = -1;
};

using TagRestTest = RecordWindowTest;

TEST_F(TagRestTest, TaggingFromPositionFiveOfTwelveTagsRecordsFiveToTwelveInTheColourAsked) {
  // Browse positions count from 0 and records from 1, so position 4 is record 5.
  TestPerWindow* records = window(12, 4);
  TagRestOfSelection(records->getWindow(), records, true, ROpenDataFile::kTagRed);
  EXPECT_EQ(tagsOf(database_, ROpenDataFile::kTagRed), Range(5, 12));
  EXPECT_TRUE(tagsOf(database_, ROpenDataFile::kTagBlack).empty());
  EXPECT_EQ(recorder_.statements,
            std::vector<std::string>{"Records.Tag qvxTagRedOn,RecordPosition"});

  // Untagging black from the start: nothing is tagged black, nothing changes.
  TagRestOfSelection(records->getWindow(), records, false, ROpenDataFile::kTagBlack);
  // The red tags must survive an untag in black, as the colours are kept apart.
  EXPECT_EQ(tagsOf(database_, ROpenDataFile::kTagRed), Range(5, 12));
  EXPECT_EQ(recorder_.statements.back(), "Records.Tag qvxTagBlackOff,RecordPosition");
}

TEST_F(TagRestTest, TheCommandsNameTheirColourAndWhetherTheyTag) {
  struct Row {
    std::uint32_t id;
    bool on;
    int colour;
  } rows[] = {{752, true, 0}, {753, false, 0}, {40064, true, 1}, {40065, false, 1}};
  for (const Row& row : rows) {
    // Starts from the opposite of the expected value, so a command that fails to write its output
    // is caught.
    bool on = !row.on;
    int colour = -1;
    EXPECT_TRUE(TagRestCommand(row.id, &on, &colour)) << row.id;
    EXPECT_EQ(on, row.on) << row.id;
    EXPECT_EQ(colour, row.colour) << row.id;
  }
  bool on = false;
  int colour = 0;
  EXPECT_FALSE(TagRestCommand(754, &on, &colour));
}

TEST_F(TagRestTest, UntaggingWalksToTheEndUnlessTheLastTaggedRecordIsUntagged) {
  struct Row {
    const char* name;
    std::vector<std::uint32_t> tagged;
    int reports;
    std::vector<std::uint32_t> left;
  } rows[] = {
      // Positions 50 to 99 in runs of 16: four runs, each asked about.
      {"only records before the position are tagged", {2, 3}, 4, {2, 3}},
      {"the last tagged record is untagged in the first run", {2, 53}, 4, {2}},
      {"no tagged record is left after the first run", {53}, 0, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    (void)database_->conversation->clearTags(ROpenDataFile::kTagBlack);
    // Tags of the row before are cleared first, since the rows share one database.
    database_->conversation->tagCursor(file_, ROpenDataFile::kTagBlack);
    for (std::uint32_t r : row.tagged) ASSERT_EQ(tag(database_, r, true), kStatusOk);
    TestPerWindow* records = window(100, 50);
    CountingDisplay display;
    TagRestWithProgress(records, false, ROpenDataFile::kTagBlack, &display);
    // The total is positions 50 to 99 in every row, even where the walk ends early.
    EXPECT_EQ(display.total, 50);
    EXPECT_EQ(display.reports, row.reports);
    EXPECT_EQ(tagsOf(database_, ROpenDataFile::kTagBlack), row.left);
  }
}

TEST_F(TagRestTest, ACancelEndsTheWalkAndKeepsTheRecordsDoneSoFar) {
  TestPerWindow* records = window(100);
  CountingDisplay display;
  display.cancelAt = 2;
  // Two full runs of 16 are done before the second report cancels, which gives 32 of the 100
  // records.
  EXPECT_EQ(TagRestWithProgress(records, true, ROpenDataFile::kTagBlack, &display), 32);
  EXPECT_EQ(tagsOf(database_, ROpenDataFile::kTagBlack), Range(1, 32));
  EXPECT_EQ(display.positions, (std::vector<std::int32_t>{16, 32}));
}

TEST_F(TagRestTest, AWindowWithoutDatabaseTagsNothingAndRecordsNothing) {
  TestPerWindow* records = window(5);
  // Only the window loses its database; the fixture's own remains, so its tags can still be
  // inspected below.
  records->database = nullptr;
  TagRestOfSelection(records->getWindow(), records, true, ROpenDataFile::kTagBlack);
  EXPECT_TRUE(recorder_.statements.empty());
  EXPECT_TRUE(tagsOf(database_, ROpenDataFile::kTagBlack).empty());
}

}  // namespace
}  // namespace norvane::selection
