/*
 * Checks the upgrade command from the user's question to the engine's reply, with a test server
 * queue in place of the engine and stub message boxes in place of the user. The fixture puts a
 * record window on an open database and looks up the registered handler. One test goes through the
 * handler; the others build the command directly with started() and then dispatch a reply or
 * cancel. Because takeSent() empties the queue, each check sees only the messages sent since the
 * previous call.
 */
#include "Client/Program/Source/windows/UpgradeImageFormat.h"

#include <gtest/gtest.h>

#include <string>

#include "Client/Program/Source/frame/FrameWindow.h"
#include "Client/Program/Source/search/OpenDatabaseTestSupport.h"
#include "Client/Program/Source/serverlink/LinkStatus.h"
#include "Client/Program/Source/serverlink/LinkTestSupport.h"
#include "Client/Program/Source/services/text/UiMessageBoxes.h"
#include "Client/Program/Source/windows/RecordWindowTestSupport.h"
#include "Engine/service/shared/ConversationReplies.h"
#include "Engine/service/shared/MessageNames.h"
#include "Engine/service/shared/OpeningMessages.h"
#include "Platform/ui/MessageBox.h"

namespace norvane::windows {
namespace {

// What the question showed, and the answer it gives.
std::string g_upgradeAsked;
// SetUp clears the recorded text but not this answer, so a test sets it before it gets as far as
// the question.
int g_upgradeAnswer = kIdNo;
int UpgradeQuestion(WindowHandle, std::uint32_t, const char* text, const char*, std::uint32_t) {
  g_upgradeAsked = text;
  return g_upgradeAnswer;
}
// The wide variant records no text, so the check of the question's wording depends on the narrow
// box being the one called.
int UpgradeQuestionW(WindowHandle, std::uint32_t, const char16_t*, const char16_t*, std::uint32_t) {
  return g_upgradeAnswer;
}

// A record window on a database of the server queue.
class UpgradingImages : public selection::testing_support::OpenDatabaseTest,
                        protected windows_test::TestRecordWindow {
 protected:
  void SetUp() override {
    OpenDatabaseTest::SetUp();
    ASSERT_TRUE(makeRecordWindow());
    InstallUiLanguageLoaders();
    data->setDatabase(openDatabase());
    InstallUiMessageBoxes(UpgradeQuestion, UpgradeQuestionW);
    g_upgradeAsked.clear();
    RegisterUpgradeImageFormatHandler();
    handler_ = FindCommandHandler(kCommandUpgradeImageFormat);
    ASSERT_NE(handler_, nullptr);
  }
  void TearDown() override {
    // The frame must stop naming the window as its active child before the window is destroyed.
    TheFrame().activeChild = 0;
    InstallUiMessageBoxes(nullptr, nullptr);
    destroyRecordWindow();
    OpenDatabaseTest::TearDown();
  }
  // The command started: pending, its request sent on the database.
  Command* started(std::uint32_t* conversation) {
    // The caller owns the returned command and must release it. When nothing was sent, the
    // conversation number keeps the caller's value.
    Command* command = CreateUpgradeImageFormatCommand(data);
    EXPECT_EQ(command->run(), COMMAND_PENDING);
    const std::vector<linktest::Message> sent = server_->takeSent();
    EXPECT_EQ(sent.size(), 1u);
    if (!sent.empty()) {
      EXPECT_EQ(linktest::numberOf(sent[0]), wire::C_UPGRADE_IMAGE_FORMAT);
      *conversation = linktest::at14(sent[0]);
    }
    return command;
  }

  CommandHandler* handler_ = nullptr;
};

TEST_F(UpgradingImages, OnlyYesToTheQuestionOfTheActiveWindowMakesTheCommand) {
  Command* command = nullptr;
  EXPECT_EQ(handler_->execute(window, kCommandUpgradeImageFormat, &command),
            kHresultCommandNotAllowed)
      << "no active record window";
  // An empty text shows that the missing window is found before the user is asked anything.
  EXPECT_TRUE(g_upgradeAsked.empty());
  TheFrame().activeChild = window;
  // The handler compares with Yes alone, so 0, which is neither No nor Cancel, must also leave the
  // output null.
  for (const int answer : {kIdNo, kIdCancel, 0}) {
    g_upgradeAnswer = answer;
    EXPECT_EQ(handler_->execute(window, kCommandUpgradeImageFormat, &command), S_FALSE) << answer;
    EXPECT_EQ(command, nullptr);
  }
  EXPECT_NE(g_upgradeAsked.find("no longer be usable by earlier versions"), std::string::npos);
  g_upgradeAnswer = kIdYes;
  ASSERT_EQ(handler_->execute(window, kCommandUpgradeImageFormat, &command), S_OK);
  ASSERT_NE(command, nullptr);
  command->Release();
  // Making and releasing a command that was never run must send nothing, since only start opens a
  // request.
  EXPECT_TRUE(server_->takeSent().empty()) << "the frame runs the command";
}

TEST_F(UpgradingImages, TheEnginesAnswerBecomesTheResultAndItsRefusal54TheDatabaseInUse) {
  const struct {
    const char* name;
    std::uint32_t error;  // 0: done
    HRESULT result;
  } rows[] = {
      {"done", 0, S_OK},
      {"in use elsewhere", kEngineDatabaseInUse, kHresultDatabaseInUse},
      {"another refusal", static_cast<uint32_t>(kStatusRefusedByRights),
       ConvStatusToHResult(FailedStatus(kStatusRefusedByRights))},
  };
  // An error of 0 is answered with a plain end notice, any other with a fail reply carrying that
  // number. The last row expects the general status conversion, which shows that only 54 is
  // singled out.
  for (const auto& row : rows) {
    std::uint32_t conversation = 0;
    Command* command = started(&conversation);
    if (row.error == 0) {
      server_->dispatch(wire::BuildNoticeReply(wire::S_END, conversation));
    } else {
      server_->dispatch(
          wire::BuildFailReply({conversation, static_cast<std::int32_t>(row.error), 0}));
    }
    EXPECT_TRUE(command->completed()) << row.name;
    EXPECT_EQ(command->status(), row.result) << row.name;
    command->Release();
    // Discards whatever is left in the queue, so that the next started() again counts exactly one
    // message.
    server_->takeSent();
  }
}

TEST_F(UpgradingImages, ACancelWhilePendingLetsTheRequestGoAndEndsCancelled) {
  std::uint32_t conversation = 0;
  Command* command = started(&conversation);
  command->cancel();
  EXPECT_TRUE(command->completed());
  EXPECT_EQ(command->status(), kHresultCancelled);
  const std::vector<linktest::Message> sent = server_->takeSent();
  // started() has already drained the upgrade request, so this single message comes from the
  // cancel.
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(linktest::numberOf(sent[0]), wire::C_CONV_CANCEL);
  // A late answer changes nothing.
  server_->dispatch(wire::BuildNoticeReply(wire::S_END, conversation));
  // The callback is gone and the status is no longer pending, so the late end notice cannot turn
  // the result into success.
  EXPECT_EQ(command->status(), kHresultCancelled);
  command->Release();
}

}  // namespace
}  // namespace norvane::windows
