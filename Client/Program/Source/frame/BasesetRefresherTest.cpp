/*
 * Plays rebuild reports from a scripted server to an open database and checks what reaches the
 * main window. A report leads to a baseset request, the peer's answer completes the fetch, and
 * MainProc records the message that follows. Results arrive while messages are pumped, so the
 * tests pump until a counter, a flag or g_refreshed shows the awaited state and only then check.
 * The window procedure and the tests share g_refreshed, which each set-up clears.
 */
#include "Client/Program/Source/frame/BasesetRefresher.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <vector>

#include "Client/Program/Source/search/ScriptedDatabaseTestSupport.h"
#include "Client/Program/Source/services/windows/WindowHelpers.h"
#include "Engine/service/shared/BitmapMessages.h"
#include "Engine/service/shared/ConversationReplies.h"
#include "Engine/service/shared/MessageNames.h"
#include "Engine/service/shared/OpeningMessages.h"
#include "Platform/ui/UiTestSupport.h"
#include "Platform/ui/UiWindow.h"

namespace norvane {
namespace {

using namespace linktest;
using selection::BMCB;
using selection::testing_support::PackedBody;

constexpr const char* kMainClass = "RefresherTestMain";

// What 1036 brought: the conversation and the bitmap's records then.
struct Refreshed {
  WParam conversation;
  std::uint32_t records;
};
std::vector<Refreshed> g_refreshed;

LResult MainProc(WindowHandle window, std::uint32_t message, WParam wParam, LParam lParam) {
  if (message == kFrameDatabaseRebuilt) {
    auto* bitmap = reinterpret_cast<BMCB*>(lParam);
    // Counted while the message is handled, because this window takes no use of the bitmap and
    // must not touch it later.
    g_refreshed.push_back({wParam, BMCB::countUpTo(bitmap, BMCB::kNoRecord)});
    return 0;
  }
  return DefWindowProc(window, message, wParam, lParam);
}

// A database open on the scripted peer with the refresher installed; the
// peer answers C_BITMAP_BASESET as the test says (none: it stays pending).
class BasesetRefresherTest : public selection::testing_support::ScriptedDatabaseTest {
 protected:
  void SetUp() override {
    ui_test::EnsureUiThread();
    g_refreshed.clear();
    RegisterClassOnce(WindowClass{kMainClass, MainProc, 1});
    main_ = CreateWindowEx(0, kMainClass, "main", 0, 0, 0, 100, 100, 0, 0, nullptr);
    SetFrameMainWindow(main_);
    // The main window and the factory are in place before the base class sets up the database.
    InstallBasesetRefresher();
    ScriptedDatabaseTest::SetUp();
  }
  void TearDown() override {
    // The database goes first, while the factory and the main window it reports to still exist.
    ScriptedDatabaseTest::TearDown();
    SetRebuiltDatabaseSinkFactory(nullptr);
    SetFrameMainWindow(0);
    DestroyWindow(main_);
  }
  void answer(ScriptedPeer& peer, const Message& command) override {
    if (numberOf(command) != wire::C_BITMAP_BASESET) return;
    ++basesetRequests_;
    // Without an answer_ the request is only counted, which leaves the fetch pending.
    if (answer_) peer.reply(answer_(at14(command)));
  }
  void reportRebuilt(std::uint8_t result) {
    peer_.reply(wire::BuildRebuiltReply(file_->convId(), result, wire::Digest20{}));
  }

  std::function<Message(std::uint32_t)> answer_;
  std::atomic<int> basesetRequests_{0};
  WindowHandle main_ = 0;
};

TEST_F(BasesetRefresherTest, ARebuildThatKeepsTheDatabaseFetchesItsBasesetAndTellsTheFrame) {
  const std::vector<std::uint8_t> body = PackedBody({2, 3, 7});
  answer_ = [&](std::uint32_t conversation) {
    return wire::BuildBitmapDataReply(wire::S_BITMAP_DATA, conversation, body);
  };
  // The three results share one open database, so g_refreshed is cleared for each of them while
  // the requests add up to 3.
  for (const std::uint8_t result : {1, 5, 0x81}) {
    SCOPED_TRACE(result);
    g_refreshed.clear();
    reportRebuilt(result);
    ASSERT_TRUE(PumpUntil([&] { return !g_refreshed.empty(); }));
    ASSERT_EQ(g_refreshed.size(), 1u);
    EXPECT_EQ(g_refreshed[0].conversation, reinterpret_cast<WParam>(file_));
    EXPECT_EQ(g_refreshed[0].records, 3u);
  }
  EXPECT_EQ(basesetRequests_, 3);
}

TEST_F(BasesetRefresherTest, OtherRebuildResultsFetchNothing) {
  for (const std::uint8_t result : {0, 2, 3, 6}) reportRebuilt(result);
  // The last report is handled once the file's flags show it superseded.
  ASSERT_TRUE(PumpUntil([&] { return (file_->flags() & ROpenDataFile::kSuperseded) != 0; }));
  // One more pump gives a fetch started by mistake the chance to show up before the checks for
  // zero.
  ui_test::Pump();
  EXPECT_EQ(basesetRequests_, 0);
  EXPECT_TRUE(g_refreshed.empty());
}

TEST_F(BasesetRefresherTest, AFailedFetchSendsNothingAndTheNextRebuildFetchesAgain) {
  answer_ = [](std::uint32_t conversation) {
    wire::FailReply fail;
    fail.conversation = conversation;
    fail.code = 34;
    return wire::BuildFailReply(fail);
  };
  reportRebuilt(1);
  // The request count is the sign to wait for here, as a failed fetch sends no message.
  ASSERT_TRUE(PumpUntil([&] { return basesetRequests_ == 1; }));
  ui_test::Pump();
  EXPECT_TRUE(g_refreshed.empty());

  const std::vector<std::uint8_t> body = PackedBody({9});
  answer_ = [&](std::uint32_t conversation) {
    return wire::BuildBitmapDataReply(wire::S_BITMAP_DATA, conversation, body);
  };
  reportRebuilt(5);
  ASSERT_TRUE(PumpUntil([&] { return !g_refreshed.empty(); }));
  EXPECT_EQ(g_refreshed[0].records, 1u);
}

TEST_F(BasesetRefresherTest, ARefreshReplacesAFetchStillPendingAndOnlyTheNewOneReports) {
  // This refresher belongs to the test itself, and no answer_ is set, so both fetches stay pending
  // until they are dropped.
  BasesetRefresher refresher(file_);
  EXPECT_EQ(refresher.refresh(), COMMAND_PENDING);
  selection::BasesetCommand* first = refresher.command();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->sink(), &refresher);
  ASSERT_TRUE(PumpUntil([&] { return basesetRequests_ == 1; }));
  EXPECT_EQ(refresher.refresh(), COMMAND_PENDING);
  EXPECT_NE(refresher.command(), nullptr);
  // A second request at the peer shows that the pending first fetch did not hold up the new one.
  ASSERT_TRUE(PumpUntil([&] { return basesetRequests_ == 2; }));
  EXPECT_FALSE(refresher.canInteract());
  ui_test::Pump();
  EXPECT_TRUE(g_refreshed.empty());
}

}  // namespace
}  // namespace norvane
