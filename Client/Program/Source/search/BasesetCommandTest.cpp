/*
 * Drives the baseset command through success, server failure, cancelling and a missing server, and
 * checks that a selection with nothing to do stays silent. The fixture's scripted peer answers
 * with whatever message the test put in answer_, while a sink counts the completions; the tests
 * pump the link until the command completes or a message arrives. The last test uses the real
 * engine and a database loaded from a CSV file instead.
 */
#include "Client/Program/Source/search/BasesetCommand.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "Client/Program/Source/search/ScriptedDatabaseTestSupport.h"
#include "Client/Program/Source/search/SelectionTestSupport.h"
#include "Client/Program/Source/serverlink/FormatFileTestSupport.h"
#include "Client/Program/Source/serverlink/LinkTestSupport.h"
#include "Client/Program/Source/serverlink/ScriptedPeer.h"
#include "Client/Program/Source/serverlink/SyncWaits.h"
#include "Engine/service/shared/BitmapMessages.h"
#include "Engine/service/shared/ConversationReplies.h"
#include "Engine/service/shared/MessageNames.h"
#include "Engine/service/shared/OpeningMessages.h"
#include "Platform/testing/TestEnvironment.h"

namespace norvane::selection {
namespace {

using testing_support::MakeBitmap;
using testing_support::PackedBody;
using namespace linktest;

// Counts completions rather than noting that one happened, so that a command reporting twice is
// noticed.
class CompletionSink final : public CommandSink {
 public:
  void onCommandComplete(Command*) override { ++completions; }
  bool canInteract() override { return false; }
  int completions = 0;
};

// A database open on the scripted peer, whose answer to C_BITMAP_BASESET
// the test sets (none: the request stays pending).
class BasesetCommandTest : public testing_support::ScriptedDatabaseTest {
 protected:
  void answer(ScriptedPeer& peer, const Message& command) override {
    // The request's own conversation number is handed to answer_, because the reply must name it
    // to reach the waiting request.
    if (numberOf(command) == wire::C_BITMAP_BASESET && answer_) peer.reply(answer_(at14(command)));
  }
  void TearDown() override {
    // The command goes before the base class closes the database, since it holds no use of that
    // conversation. It is null in tests that start none or have released theirs.
    if (command_ != nullptr) command_->Release();
    ScriptedDatabaseTest::TearDown();
  }
  HRESULT start() {
    command_ = new BasesetCommand(file_);
    // The sink is set before the run, so a completion reported while the command is starting would
    // be counted as well.
    command_->setSink(&sink_);
    return command_->run();
  }

  std::function<Message(std::uint32_t)> answer_;
  BasesetCommand* command_ = nullptr;
  CompletionSink sink_;
};

TEST_F(BasesetCommandTest, BitmapDataCompletesTheBasesetWithItsRecords) {
  const std::vector<std::uint8_t> body = PackedBody({1, 2, 5, 40, 41});
  answer_ = [&](std::uint32_t conversation) {
    return wire::BuildBitmapDataReply(wire::S_BITMAP_DATA, conversation, body);
  };
  EXPECT_EQ(start(), COMMAND_PENDING);
  ASSERT_TRUE(PumpUntil([&] { return command_->completed(); }));
  EXPECT_EQ(command_->status(), S_OK);
  EXPECT_EQ(sink_.completions, 1);
  // kNoRecord as the upper end counts the whole bitmap: records 1, 2, 5, 40 and 41 make five.
  EXPECT_EQ(BMCB::countUpTo(command_->baseset(), BMCB::kNoRecord), 5u);
  // The request is the 22 bytes of the message: the database's conversation at 18.
  const std::vector<Message> sent = commandsNumbered(wire::C_BITMAP_BASESET);
  ASSERT_EQ(sent.size(), 1u);
  ASSERT_EQ(sent[0].size(), 22u);
  EXPECT_EQ(getLe32(sent[0].data() + 18), file_->convId());
}

TEST_F(BasesetCommandTest, ServerFailureGivesItsCodeAndAnEmptyBaseset) {
  for (const std::int32_t code : {17, 34, 255}) {
    SCOPED_TRACE(code);
    answer_ = [code](std::uint32_t conversation) {
      wire::FailReply fail;
      fail.conversation = conversation;
      fail.code = code;
      return wire::BuildFailReply(fail);
    };
    start();
    ASSERT_TRUE(PumpUntil([&] { return command_->completed(); }));
    // The server's code is added to a fixed base: 17 gives 0x80048011 and 255 gives 0x800480FF.
    // The cast is needed because HRESULT is signed and these values have the top bit set.
    EXPECT_EQ(static_cast<std::uint32_t>(command_->status()), 0x80048000u + code);
    EXPECT_TRUE(BMCB::isEmpty(command_->baseset()));
    // Released and set to null inside the loop, because the next start() overwrites the pointer
    // and TearDown would otherwise release the last command a second time.
    command_->Release();
    command_ = nullptr;
  }
}

TEST_F(BasesetCommandTest, CancelWhilePendingTellsTheServerAndLaterCancelDoesNothing) {
  EXPECT_EQ(start(), COMMAND_PENDING);
  // With no answer_ set the request stays open. Waiting until the peer has it makes its
  // conversation number available for comparison with the cancel message.
  ASSERT_TRUE(PumpUntil([&] { return !commandsNumbered(wire::C_BITMAP_BASESET).empty(); }));
  const std::uint32_t conversation = at14(commandsNumbered(wire::C_BITMAP_BASESET)[0]);
  command_->cancel();
  // Needs no pumping: cancel() sets the status and completes the command before it returns. Only
  // the message to the server takes time to arrive.
  EXPECT_EQ(command_->status(), kHresultCancelled);
  EXPECT_EQ(sink_.completions, 1);
  ASSERT_TRUE(PumpUntil([&] { return !commandsNumbered(wire::C_CONV_CANCEL).empty(); }));
  EXPECT_EQ(at14(commandsNumbered(wire::C_CONV_CANCEL)[0]), conversation);
  // The first cancel gave up the request, so this one returns at once and the count stays at 1.
  command_->cancel();
  EXPECT_EQ(command_->status(), kHresultCancelled);
  EXPECT_EQ(sink_.completions, 1);
}

TEST_F(BasesetCommandTest, CancelAfterCompletionDoesNothing) {
  const std::vector<std::uint8_t> body = PackedBody({3});
  answer_ = [&](std::uint32_t conversation) {
    return wire::BuildBitmapDataReply(wire::S_BITMAP_DATA, conversation, body);
  };
  start();
  ASSERT_TRUE(PumpUntil([&] { return command_->completed(); }));
  // Unlike after a cancel, the command still holds its request here; it is the request's finished
  // state that makes cancel() return and leaves the record in the baseset.
  command_->cancel();
  EXPECT_EQ(command_->status(), S_OK);
  EXPECT_EQ(sink_.completions, 1);
  EXPECT_EQ(BMCB::countUpTo(command_->baseset(), BMCB::kNoRecord), 1u);
}

TEST_F(BasesetCommandTest, DatabaseWithoutItsServerFailsAtStart) {
  IRServer* server = file_->server();
  // Without a server the request cannot be started, so run() itself returns the failure, 255 as
  // 0x800480FF, and there is nothing to wait for.
  file_->attachServer(nullptr);
  EXPECT_EQ(static_cast<std::uint32_t>(start()), 0x800480FFu);
  EXPECT_EQ(static_cast<std::uint32_t>(command_->status()), 0x800480FFu);
  // Puts the server back, so that the teardown finds the database as the fixture opened it.
  file_->attachServer(server);
}

// An empty condition that only satisfies the parameter; RequestServerSelection returns before it
// reads anything from it.
class NoSearch final : public SelectionSearch {
 public:
  std::uint32_t flags() const override { return 0; }
  std::uint16_t valueA() const override { return 0; }
  std::uint16_t valueB() const override { return 0; }
  std::uint16_t valueC() const override { return 0; }
  const std::string& searchText() const override { return text_; }
  const std::string& extraText() const override { return text_; }
  bool isTermList() const override { return false; }
  bool term(std::size_t, std::string*) const override { return false; }
  std::size_t writeOptionBlock(std::uint8_t*) const override { return 0; }

 private:
  std::string text_;
};

TEST_F(BasesetCommandTest, ServerSelectionWithoutBitmapsAndKindZeroSendsNothing) {
  // Counts all commands rather than selections alone, so a bitmap sent ahead of the selection
  // would show up too.
  const std::size_t before = peer_.commands().size();
  RSELECTION* request = nullptr;
  EXPECT_EQ(RequestServerSelection(&request, 0, NoSearch(), file_, nullptr, nullptr, nullptr,
                                   nullptr, nullptr, nullptr),
            kStatusNothingToDo);
  EXPECT_EQ(request, nullptr);
  // The absence of a message cannot be waited for, so the link is pumped a few times to let a
  // stray one reach the peer.
  for (int i = 0; i < 5; ++i) PumpUntil([] { return true; });
  EXPECT_EQ(peer_.commands().size(), before);
}

// The real engine: the baseset of a database the engine probe loaded from
// a CSV file holds one record a row.
TEST(BasesetCommandEngine, BasesetOfALoadedDatabaseCountsItsRows) {
  formattest::WriteSampleForEngine();  // registers the engine
  const std::string folder = testing_env::makeTempFolder();
  const std::string csv = folder + "/rows.csv";
  {
    // The inner block ends the stream's life, which flushes and closes the file before the probe
    // reads it.
    std::ofstream out(csv);
    out << "title,code\n";
    for (int i = 0; i < 37; ++i) out << "card " << i << ",C" << i << "\n";
  }
  const std::string database = folder + "/loaded.fil";
  const std::string probe = testing_env::builtProgram("tools/engine-probe/engine-probe");
  ASSERT_EQ(
      std::system(("'" + probe + "' load '" + database + "' '" + csv + "' >/dev/null").c_str()), 0);
  ROpenDataFile* file = nullptr;
  ASSERT_EQ(ROpenDataFile::open(&file, database.c_str(), 0, 0, nullptr, DatabaseKey(), nullptr),
            kStatusOk);
  // Opening only starts the conversation; the command is created once the database is ready.
  ASSERT_EQ(WaitForConversation(file, nullptr), kStatusOk);
  auto* command = new BasesetCommand(file);
  CompletionSink sink;
  command->setSink(&sink);
  (void)command->run();
  ASSERT_TRUE(PumpUntil([&] { return command->completed(); }));
  EXPECT_EQ(command->status(), S_OK);
  EXPECT_EQ(BMCB::countUpTo(command->baseset(), BMCB::kNoRecord), 37u);
  // There is no fixture to clean up here, and the command must go before the database it points
  // to.
  command->Release();
  formattest::ReleaseAndEndEngine(file);
}

}  // namespace
}  // namespace norvane::selection
