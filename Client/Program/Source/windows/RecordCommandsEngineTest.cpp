/*
 * Deletes, restores and batch-deletes records through two record windows that share one database
 * on a running engine. The result is compared in three places: the windows' selection counts, the
 * status of the record's header, and what a separate probe process reads from the database. The
 * client changes its windows before the engine has answered, so a test checks the counts at once,
 * pumps messages until the header has settled, and only then asks the probe. The second fixture
 * leaves the client's rights alone and takes the engine's away.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "Client/Program/Source/seams/FormatObjects.h"
#include "Client/Program/Source/search/BMCB.h"
#include "Client/Program/Source/search/EngineSampleTestSupport.h"
#include "Client/Program/Source/search/Levels.h"
#include "Client/Program/Source/search/Scan.h"
#include "Client/Program/Source/services/text/UiMessageBoxes.h"
#include "Client/Program/Source/windows/BrowseMode.h"
#include "Client/Program/Source/windows/RecordCommands.h"
#include "Client/Program/Source/windows/RecordWindowParts.h"
#include "Client/Program/Source/windows/RecordWindowServicesImpl.h"
#include "Client/Program/Source/windows/RecordWindowTestSupport.h"
#include "Platform/ui/UiWindow.h"

namespace norvane::windows {
namespace {

// Grants both delete rights whatever the profile holds, so the client's own check passes and a
// refusal can only come from the engine. What the engine permits is set apart from this, by
// profileRights_.
class DeletingFile : public FormatFile {
 public:
  std::uint32_t getRights() override { return kRightDeleteRecord | kRightBatchDelete; }
};

int AnswerYes(WindowHandle, std::uint32_t, const char*, const char*, std::uint32_t) {
  return kIdYes;
}
int AnswerYesW(WindowHandle, std::uint32_t, const char16_t*, const char16_t*, std::uint32_t) {
  return kIdYes;
}

// Two record windows on the engine's seven cards, under a profile that
// may delete records.
class RecordCommandsOnTheEngine : public selection::testing_support::EngineSampleTest {
 protected:
  // profileRights_ is read here, before the database is opened, so a derived fixture has to set it
  // before calling this.
  void SetUp() override {
    EngineSampleTest::SetUp();
    addKeepingProfile(profileRights_);
    open();
    const ui_test::MdiTestFrame made = windows_test::MakeRecordWindowFrame();
    frame_ = made.frame;
    previous_ = InstallBrowseModeParts(&parts_);
    InstallUiMessageBoxes(AnswerYes, AnswerYesW);
    RegisterRecordCommandHandlers();
    for (PerWindow*& w : windows_) {
      w = windows_test::OpenRecordWindowIn(made.client);
      w->viewFlags &= ~kViewNotInitialised;
      w->setDatabase(database_);
      w->setFormatFile(&file_);
      show(w, baseset_);
    }
  }
  // The windows let go of their levels first, and their references are kept until the messages of
  // the frame's destruction are pumped. The levels go after the windows that showed them.
  void TearDown() override {
    for (PerWindow* w : windows_) selection::SetCurrentLevel(w, nullptr);
    DestroyWindow(frame_);
    ui_test::Pump();
    for (PerWindow* w : windows_) w->release();
    for (Level* level : levels_) Level::release(level);
    InstallUiMessageBoxes(nullptr, nullptr);
    InstallBrowseModeParts(previous_);
    EngineSampleTest::TearDown();
  }
  // Gives the window a level over its own copy of the records. With separate copies a deletion in
  // one window cannot show up in the other through shared storage; the client has to carry it
  // there. A level shown earlier stays in levels_ until TearDown.
  void show(PerWindow* w, BMCB* records) {
    Level* level = Level::create();
    BMCB* copy = BMCB::duplicate(records);
    Level::setBitmap(level, copy);
    level->recordCount = static_cast<std::int32_t>(Scan::attach(level->records, nullptr, copy));
    BMCB::release(copy);
    levels_.push_back(level);
    selection::SetCurrentLevel(w, level);
  }
  // The records the engine probe reads back live, beside this test's own
  // link (so the probe does not wait for the engine's end).
  std::set<std::uint32_t> dumped() {
    // The probe's output passes through a file because std::system returns only a status. A probe
    // that prints nothing yields an empty set, which no comparison here expects.
    const std::string output = folder_ + "/dump.txt";
    (void)std::system(
        ("'" + probe() + "' dump '" + base_ + "' --shared >'" + output + "' 2>/dev/null").c_str());
    std::ifstream in(output);
    std::set<std::uint32_t> records;
    for (std::string line; std::getline(in, line);) {
      std::istringstream fields(line);
      std::uint32_t n = 0;
      if (fields >> n) records.insert(n);
    }
    return records;
  }
  // Waits until the record's header, read again, says the record is
  // live (or not).
  static bool settled(selection::RECHDR* header, bool live) {
    // The status is read anew on each pass. Only kStatusOk counts as live and only kStatusSlotFree
    // as deleted; any other status keeps the wait going.
    return linktest::PumpUntil([&] {
      const Status status = header->recordCopy->recordStatus();
      return live ? status == kStatusOk : status == kStatusSlotFree;
    });
  }

  // What the engine lets the profile do; the client believes it may delete.
  std::uint32_t profileRights_ = kRightDeleteRecord | kRightBatchDelete;
  RecordWindowParts parts_;
  DeletingFile file_;
  RecordWindowServicesImpl services_;
  // Declared after services_, so it is destroyed before the object it points to.
  ScopedNeighbour<RecordWindowServices> installed_{&services_};
  WindowHandle frame_ = 0;
  BrowseModeParts* previous_ = nullptr;
  PerWindow* windows_[2] = {};
  std::vector<Level*> levels_;
};

TEST_F(RecordCommandsOnTheEngine,
       DeleteLeavesBothWindowsAndTheEngineUndoRestoresItBatchDeleteTheRest) {
  PerWindow* a = windows_[0];
  PerWindow* b = windows_[1];
  std::set<std::uint32_t> all;
  // The base set masked with itself yields each of its records in turn, starting from kNoRecord.
  for (std::uint32_t n = BMCB::kNoRecord; BMCB::nextInMask(baseset_, baseset_, &n) == kStatusOk;) {
    all.insert(n);
  }
  ASSERT_EQ(all.size(), 7u);
  const std::int32_t first = PerWindow::getCurrentRecordNumber(a);

  ASSERT_EQ(a->windowObject().DeleteRecord(), S_OK);
  EXPECT_EQ(SelectionCount(a), 6);
  EXPECT_EQ(SelectionCount(b), 6);
  selection::RECHDR* header = a->lastDeletedHeader;
  ASSERT_NE(header, nullptr);
  // The undo below makes the window forget this header, yet the test waits on it afterwards, so it
  // takes a reference of its own.
  selection::RECHDR::addRef(header);
  ASSERT_TRUE(settled(header, false));
  EXPECT_EQ(SelectionCount(b), 6) << "the engine deleted it: it stays out";
  std::set<std::uint32_t> left = all;
  left.erase(static_cast<std::uint32_t>(first));
  EXPECT_EQ(dumped(), left);

  ASSERT_EQ(b->windowObject().UndeleteRecord(), S_OK);
  ASSERT_TRUE(settled(header, true));
  selection::RECHDR::release(header);
  EXPECT_EQ(SelectionCount(a), 7);

  // Four records in the window, Batch Delete from the second.
  BMCB* four = selection::testing_support::MakeBitmap(
      std::vector<std::uint32_t>(all.begin(), std::next(all.begin(), 4)));
  show(a, four);
  BMCB::release(four);
  // Positions count from 0. From position 1 of four records the batch takes positions 1, 2 and 3,
  // which leaves one record in a and 7 - 3 = 4 in b.
  a->moveTo(1);
  Command* command = nullptr;
  ASSERT_EQ(
      FindCommandHandler(kCommandBatchDelete)->execute(a->window, kCommandBatchDelete, &command),
      S_OK);
  ASSERT_NE(command, nullptr);
  (void)command->run();
  ASSERT_TRUE(linktest::PumpUntil([&] { return command->status() != COMMAND_PENDING; }));
  EXPECT_EQ(command->status(), S_OK);
  command->Release();
  EXPECT_EQ(SelectionCount(a), 1);
  EXPECT_EQ(SelectionCount(b), 4) << "b shows all seven: three went";
  // The undeleted record is back on the engine; the batch took three.
  std::set<std::uint32_t> kept = all;
  for (auto it = std::next(all.begin()); it != std::next(all.begin(), 4); ++it) kept.erase(*it);
  EXPECT_EQ(dumped(), kept);
  EXPECT_EQ(kept.count(static_cast<std::uint32_t>(first)), 1u);
}

// The engine refuses the deletion without a word: the profile may not
// delete. The header read after the mark brings the record back.
class RecordCommandsRefusedByTheEngine : public RecordCommandsOnTheEngine {
 protected:
  // Set before the base SetUp, which hands the value to the profile. DeletingFile still reports
  // both rights, so the client goes ahead with the deletion.
  void SetUp() override {
    profileRights_ = kRightKeepSharedSelections;
    RecordCommandsOnTheEngine::SetUp();
  }
};

TEST_F(RecordCommandsRefusedByTheEngine, ARecordTheEngineKeptComesBackInBothWindows) {
  PerWindow* a = windows_[0];
  PerWindow* b = windows_[1];
  const std::int32_t first = PerWindow::getCurrentRecordNumber(a);
  ASSERT_EQ(a->windowObject().DeleteRecord(), S_OK);
  EXPECT_EQ(SelectionCount(b), 6) << "taken out at once";
  // Nothing is pumped between the deletion and the check for 6, so that count is the client's own
  // doing. The return to 7 depends on the engine's header answer.
  ASSERT_TRUE(linktest::PumpUntil([&] { return SelectionCount(b) == 7; }));
  EXPECT_EQ(SelectionCount(a), 7);
  EXPECT_EQ(PerWindow::getCurrentRecordNumber(a), first);
  EXPECT_EQ(a->lastDeletedHeader, nullptr) << "nothing to undo";
}

}  // namespace
}  // namespace norvane::windows
