// The sequence command against the real engine: a database loaded by the
// engine probe from rows whose titles are single words in no order.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "Client/Program/Source/search/BasesetCommand.h"
#include "Client/Program/Source/search/ClientLocalFile.h"
#include "Client/Program/Source/search/SequenceCommands.h"
#include "Client/Program/Source/search/SequenceTestSupport.h"
#include "Client/Program/Source/serverlink/FormatFileTestSupport.h"
#include "Engine/service/shared/OpeningMessages.h"
#include "Platform/testing/TestEnvironment.h"

namespace norvane::selection {
namespace {

using namespace testing_support;

// Needs to do nothing on completion, because RunToEnd polls completed() instead.
class Completion final : public CommandSink {
 public:
  void onCommandComplete(Command*) override {}
  bool canInteract() override { return false; }
};

// Runs the command to its end and hands it back.
template <class C>
C* RunToEnd(C* command, CommandSink* sink) {
  command->setSink(sink);
  (void)command->run();
  // On a timeout this records a failure but still returns the command, so callers check its status
  // before using the result.
  EXPECT_TRUE(PumpUntil([&] { return command->completed(); }));
  return command;
}

class SequenceOnTheEngine : public LocalFileTest {
 protected:
  void SetUp() override {
    LocalFileTest::SetUp();
    formattest::WriteSampleForEngine();  // registers the engine
    // A fixed seed gives the same titles on every run, so a failure can be repeated.
    std::mt19937 random(5);
    std::set<std::string> seen;
    while (titles_.size() < 60) {
      std::string word;
      for (int i = 0; i < 7; ++i) word += static_cast<char>('a' + random() % 26);
      // Duplicates are thrown away: with two equal titles the engine and std::sort could order the
      // records differently and both be right.
      if (seen.insert(word).second) titles_.push_back(word);
    }
    const std::string folder = testing_env::makeTempFolder();
    const std::string csv = folder + "/rows.csv";
    {
      // The inner block closes the stream, so the rows are all on disk before the probe reads
      // them.
      std::ofstream out(csv);
      out << "title,code\n";
      for (size_t i = 0; i < titles_.size(); ++i) out << titles_[i] << ",C" << i << "\n";
    }
    const std::string base = folder + "/sorted";
    const std::string probe = testing_env::builtProgram("tools/engine-probe/engine-probe");
    ASSERT_EQ(
        std::system(("'" + probe + "' load '" + base + ".fil' '" + csv + "' >/dev/null").c_str()),
        0);
    // Opened before the data file, whose open call needs this conversation's id.
    ASSERT_EQ(OpenFormatFileSync(&format_, (base + ".fmt").c_str(), nullptr, 0, false, nullptr,
                                 nullptr, nullptr),
              kStatusOk);
    ROpenDataFile* file = nullptr;
    ASSERT_EQ(ROpenDataFile::open(&file, (base + ".fil").c_str(), 0, format_->convId(), nullptr,
                                  DatabaseKey(), nullptr),
              kStatusOk);
    database_ = new LFCB();
    // The fixture's use, dropped in TearDown.
    database_->conversation = file;
    database_->addRef();
    // The data file must have finished opening before it is linked to the format file.
    ASSERT_EQ(WaitForConversation(file, nullptr), kStatusOk);
    const std::vector<std::uint8_t> link = wire::BuildFmtFileDatabaseLinkCommand(0, file->convId());
    ASSERT_EQ(format_->sendBlock(wire::C_FMTFILE_DATABASE_LINK, link.data(), link.size(), 0), 1);
    // Numbered as the columns of the CSV file, so field 1 in the test is the title.
    fields_.names = {{1, "title"}, {2, "code"}};
    fields_.conversation_ = format_;
    SetClientLocalDataFile(file_);
  }
  void TearDown() override {
    SetClientLocalDataFile(nullptr);
    fields_.conversation_ = nullptr;
    LFCB::safeRelease(database_);
    // SetUp may have stopped at a failed assertion before the format file was opened, and TearDown
    // runs all the same.
    if (format_ != nullptr) formattest::ReleaseAndEndEngine(format_);
    LocalFileTest::TearDown();
  }

  std::vector<std::string> titles_;
  RFORMATFILE* format_ = nullptr;
  LFCB* database_ = nullptr;
  FieldTable fields_;
};

TEST_F(SequenceOnTheEngine, OrderingByAFieldGivesEveryRecordOnceInThatFieldsOrder) {
  Completion sink;
  BasesetCommand* baseset = RunToEnd(new BasesetCommand(database_->conversation), &sink);
  ASSERT_EQ(baseset->status(), S_OK);
  // Every record of the database, one for each title; the sorts below work on this same bitmap.
  const std::vector<std::uint32_t> records = RecordsOf(baseset->baseset());
  ASSERT_EQ(records.size(), titles_.size());

  // One field each way, then a field list of the title descending (the
  // server's custom build, which sorts only when asked to build afresh).
  struct Row {
    FieldSpec sequence;
    bool refresh;
  };
  std::vector<std::vector<std::uint32_t>> orders;
  // 0x8001 is field 1 with the descending bit, so the third row asks for the same order as the
  // second by another route.
  for (const Row& row :
       {Row{OneField(1, false), false}, Row{OneField(1, true), false}, Row{List({0x8001}), true}}) {
    SequenceCommand* sort = RunToEnd(new SequenceCommand(&fields_, database_, baseset->baseset(),
                                                         row.sequence, row.refresh, false),
                                     &sink);
    ASSERT_EQ(sort->status(), S_OK);
    ASSERT_NE(sort->result(), nullptr);
    // The keys are copied out because the order belongs to the command and goes with its release.
    orders.push_back(KeysOf(sort->result()));
    sort->Release();
  }
  baseset->Release();

  // The records were saved in row order: the i-th record holds the i-th title.
  std::vector<std::uint32_t> byTitle = records;
  std::sort(byTitle.begin(), byTitle.end(), [&](std::uint32_t a, std::uint32_t b) {
    const auto index = [&](std::uint32_t r) {
      // Turns a record number into its row. The binary search needs records in ascending order; if
      // they were 1, 2, 3, record 3 would give index 2 and so titles_[2].
      return std::lower_bound(records.begin(), records.end(), r) - records.begin();
    };
    return titles_[static_cast<size_t>(index(a))] < titles_[static_cast<size_t>(index(b))];
  });
  EXPECT_EQ(orders[0], byTitle);
  // A set drops repeats, so equal sizes mean that no record came twice.
  EXPECT_EQ(std::set<std::uint32_t>(orders[0].begin(), orders[0].end()).size(), records.size());
  // Descending is the exact reverse only because no two titles are equal.
  EXPECT_EQ(orders[1], std::vector<std::uint32_t>(byTitle.rbegin(), byTitle.rend()));
  EXPECT_EQ(orders[2], orders[1]);
}

}  // namespace
}  // namespace norvane::selection
