/*
 * Drives DedupCommand against a test server and a recording frame window. A test builds a command
 * over chosen records, runs it, reads the request from the server's sent messages and dispatches
 * replies under the same conversation number. The results are then read from the database's red
 * and black tags and from the redraw messages the frame received. The fixture keeps the commands
 * it hands out and releases them in TearDown(), before the database goes.
 */
#include "Client/Program/Source/frame/dedup/DedupCommand.h"

#include <gtest/gtest.h>

#include <vector>

#include "Client/Program/Source/frame/StartupState.h"
#include "Client/Program/Source/frame/dedup/DedupFields.h"
#include "Client/Program/Source/search/BMCB.h"
#include "Client/Program/Source/search/OpenDatabaseTestSupport.h"
#include "Client/Program/Source/search/SequenceTestSupport.h"
#include "Client/Program/Source/serverlink/DeduplicateRequest.h"
#include "Client/Program/Source/services/text/ErrorCodes.h"
#include "Engine/service/shared/BitmapMessages.h"
#include "Engine/service/shared/ConversationReplies.h"
#include "Engine/service/shared/DeduplicateMessages.h"
#include "Engine/service/shared/MessageNames.h"
#include "Platform/core/Window.h"

namespace norvane {
namespace {

using selection::BMCB;
using selection::LFCB;
using selection::testing_support::FieldTable;
using selection::testing_support::PackedBody;
using selection::testing_support::StatementRecorder;

struct RedrawsSeen {
  std::vector<WParam> databases;
};
RedrawsSeen& Redraws() {
  static RedrawsSeen seen;
  return seen;
}

LResult RecordRedraws(WindowHandle window, std::uint32_t message, WParam wParam, LParam lParam) {
  // The number repeats kDatabaseRecordsChanged, which is private to DedupCommand.cpp; the two must
  // be changed together. wParam carries the database's address.
  if (message == 1035) Redraws().databases.push_back(wParam);
  return DefWindowProc(window, message, wParam, lParam);
}

class DedupCommandOnQueue : public selection::testing_support::OpenDatabaseTest {
 protected:
  void SetUp() override {
    OpenDatabaseTest::SetUp();
    database_ = openDatabase();
    (void)RegisterClass(WindowClass{"DedupTestFrame", RecordRedraws, 1});
    frame_ = CreateWindow("DedupTestFrame", "", nullptr);
    ASSERT_NE(frame_, 0u);
    Startup().frameWindow = frame_;
    Redraws().databases.clear();
  }
  void TearDown() override {
    // Commands hold uses of the database and of fields_, so they are let go while both still
    // exist.
    for (DedupCommand* c : commands_) c->Release();
    Startup().frameWindow = 0;
    DestroyWindow(frame_);
    OpenDatabaseTest::TearDown();
  }
  DedupCommand* command(const std::vector<std::uint32_t>& records) {
    BMCB* selection = selection::testing_support::MakeBitmap(records);
    auto* c = new DedupCommand(&fields_, database_, selection);
    // The command has taken its own use of the selection, so the bitmap lives on for as long as
    // the command needs it.
    BMCB::release(selection);
    commands_.push_back(c);
    return c;
  }
  // The C_DEDUPLICATE sent since the last call, with its conversation.
  std::optional<wire::DeduplicateCommand> deduplicateSent(std::uint32_t* conversation) {
    std::optional<wire::DeduplicateCommand> found;
    // Taking the messages also removes them, so a second call sees only what was sent in between.
    // If several requests match, the last one is returned; if none does, conversation is left
    // untouched.
    for (const linktest::Message& m : server_->takeSent()) {
      if (linktest::numberOf(m) != wire::C_DEDUPLICATE) continue;
      found = wire::ParseDeduplicateCommand(m.data(), m.size());
      *conversation = linktest::at14(m);
    }
    return found;
  }
  // Leaves record 3 black and record 4 red, so a test can tell emptied tags from untouched ones.
  void tagBefore() {
    ASSERT_EQ(tag(database_, 3, true, ROpenDataFile::kTagBlack), kStatusOk);
    ASSERT_EQ(tag(database_, 4, true, ROpenDataFile::kTagRed), kStatusOk);
  }

  FieldTable fields_;
  LFCB* database_ = nullptr;
  WindowHandle frame_ = 0;
  std::vector<DedupCommand*> commands_;
};

TEST_F(DedupCommandOnQueue, FewerThanTwoRecordsSucceedAtOnceWithBothColoursEmptied) {
  for (const std::vector<std::uint32_t>& records :
       {std::vector<std::uint32_t>{}, std::vector<std::uint32_t>{6}}) {
    SCOPED_TRACE(records.size());
    // Set again for each selection, because the run before has emptied both colours.
    tagBefore();
    DedupCommand* c = command(records);
    // S_OK instead of COMMAND_PENDING shows that the command ended inside run(), without waiting
    // for the server.
    EXPECT_EQ(c->run(), S_OK);
    EXPECT_TRUE(c->completed());
    std::uint32_t conversation = 0;
    EXPECT_FALSE(deduplicateSent(&conversation));
    EXPECT_TRUE(tagsOf(database_, ROpenDataFile::kTagBlack).empty());
    EXPECT_TRUE(tagsOf(database_, ROpenDataFile::kTagRed).empty());
    ASSERT_EQ(Redraws().databases.size(), 1u);
    EXPECT_EQ(Redraws().databases[0], reinterpret_cast<WParam>(database_));
    // The list is emptied so that the next selection is again expected to cause exactly one
    // redraw.
    Redraws().databases.clear();
  }
}

TEST_F(DedupCommandOnQueue, TagsEveryDuplicateRedAndAllButTheFirstOfEachGroupBlack) {
  tagBefore();
  DedupCommand* c = command({2, 3, 5, 7, 8, 9, 11});
  c->setAdjacency(5);
  // The first field has match case and fuzziness 2 and 1, the second only the punctuation bit, so
  // the request must carry two different criteria in this order.
  c->setFieldSpecs({WithDedupFuzziness(1 | kDedupMatchCase, 2, 1), 2 | kDedupMatchPunctuation});
  selection::FieldSpec sequence;
  sequence.setField(3, true);
  c->setSequence(sequence);
  ASSERT_EQ(c->run(), COMMAND_PENDING);
  std::uint32_t conversation = 0;
  const auto sent = deduplicateSent(&conversation);
  ASSERT_TRUE(sent);
  EXPECT_EQ(sent->window, 5);
  EXPECT_EQ(sent->criteria,
            (std::vector<std::uint32_t>{
                DeduplicateCriterionWireForm(WithDedupFuzziness(1 | kDedupMatchCase, 2, 1)),
                DeduplicateCriterionWireForm(2 | kDedupMatchPunctuation)}));
  // Field 3 descending travels as 0x8003, the top bit marking the direction.
  EXPECT_EQ(sent->keys, (std::vector<std::uint16_t>{0x8003}));
  EXPECT_NE(sent->bitmap, 0u);
  std::int32_t done = 0;
  std::int32_t total = 0;
  c->progress(&done, &total);
  // The progress total is the number of selected records, seven here, and is known before any
  // reply arrives.
  EXPECT_EQ(total, 7);

  // Two groups: 2 with 5 and 8, 7 with 11. The heads are the first and
  // the fourth of the duplicates.
  server_->dispatch(
      wire::BuildBitmapDataReply(wire::S_BITMAP_DATA, conversation, PackedBody({0, 3})));
  // The group flags come first and the duplicates in the final bitmap. Flags 0 and 3 are positions
  // in 2, 5, 7, 8, 11, so records 2 and 8 stay red only.
  server_->dispatch(wire::BuildBitmapDataReply(wire::S_FINAL_BITMAP_DATA, conversation,
                                               PackedBody({2, 5, 7, 8, 11})));
  server_->dispatch(wire::MessageWriter::reply(wire::S_END, conversation).finish());
  ASSERT_TRUE(c->completed());
  EXPECT_EQ(c->status(), S_OK);
  // Record 4 was red before and is missing here, so the old tags were emptied and not merely added
  // to. The same holds for record 3 in black below.
  EXPECT_EQ(tagsOf(database_, ROpenDataFile::kTagRed),
            (std::vector<std::uint32_t>{2, 5, 7, 8, 11}));
  EXPECT_EQ(tagsOf(database_, ROpenDataFile::kTagBlack), (std::vector<std::uint32_t>{5, 7, 11}));
  EXPECT_EQ(Redraws().databases.size(), 1u);
}

TEST_F(DedupCommandOnQueue, AFailureOrACancelLeavesTheTagsAlone) {
  tagBefore();
  DedupCommand* failing = command({1, 2, 3});
  ASSERT_EQ(failing->run(), COMMAND_PENDING);
  std::uint32_t conversation = 0;
  ASSERT_TRUE(deduplicateSent(&conversation));
  wire::FailReply fail;
  // The failure must name the conversation of the request just sent to reach this command.
  fail.conversation = conversation;
  fail.code = 245;
  server_->dispatch(wire::BuildFailReply(fail));
  EXPECT_TRUE(failing->completed());
  EXPECT_EQ(failing->status(), ServerErrorToHResult(245));

  // The cancelled command gets no reply at all; cancel() by itself gives it its final status.
  DedupCommand* cancelled = command({1, 2, 3});
  ASSERT_EQ(cancelled->run(), COMMAND_PENDING);
  cancelled->cancel();
  EXPECT_EQ(cancelled->status(), kHresultCancelled);
  // Both commands are done, and the tags are still those of tagBefore(). With no redraw either,
  // this shows that onSuccess() ran for neither.
  EXPECT_EQ(tagsOf(database_, ROpenDataFile::kTagBlack), (std::vector<std::uint32_t>{3}));
  EXPECT_EQ(tagsOf(database_, ROpenDataFile::kTagRed), (std::vector<std::uint32_t>{4}));
  EXPECT_TRUE(Redraws().databases.empty());
}

// Field 1 is written as Title, with C for case, A for accents and 2+1 for the two fuzziness
// numbers. Field 2 has no options, so it is written as Date without an equals sign.
TEST_F(DedupCommandOnQueue, RecordsItselfAsADeduplicateStatement) {
  DedupCommand* c = command({1, 2});
  c->setFieldSpecs({WithDedupFuzziness(1 | kDedupMatchCase | kDedupMatchAccents, 2, 1), 2});
  c->setAdjacency(10);
  selection::FieldSpec sequence;
  // False means ascending, which the statement shows as a plus sign.
  sequence.setField(1, false);
  c->setSequence(sequence);
  StatementRecorder recorder;
  recorder.recording = true;
  c->record(&recorder);
  EXPECT_EQ(recorder.statement, "Records.Deduplicate \"Title=CA2+1,Date\",10,\"+Title\"\n");
  recorder.statement.clear();
  // With recording off the same call must write nothing, not even an empty statement.
  recorder.recording = false;
  c->record(&recorder);
  EXPECT_EQ(recorder.statement, "");
  // Until it is given others the command compares over 20 records.
  EXPECT_EQ(command({})->adjacency(), 20u);
}

}  // namespace
}  // namespace norvane
