/*
 * Runs the waits against a real window and message queue, with a conversation whose status the
 * tests set themselves. A wait blocks the test's own thread, so what should end it is arranged
 * beforehand: a status already final, a timer whose third tick finishes the conversation from the
 * window procedure, a held Escape, or a posted quit. Afterwards the tests look at the result, at
 * the messages the window saw and at those still queued. The window log and the installed key
 * state are globals, so the fixture resets them for each test.
 */
#include "Client/Program/Source/serverlink/SyncWaits.h"

#include <gtest/gtest.h>

#include <vector>

#include "Client/Program/Source/serverlink/LinkTestSupport.h"
#include "Client/Program/Source/services/commands/ProgressDisplayTestSupport.h"
#include "Platform/core/MessageLoop.h"
#include "Platform/core/Window.h"

namespace norvane {
namespace {

using namespace linktest;

// 256 and 258 fall in the keyboard range 256-264 and 513 in the mouse range 512-522, which a wait
// leaves queued; the two kMsgUser messages lie outside both and are dispatched.
constexpr std::uint32_t kKeyDown = 0x100;
constexpr std::uint32_t kChar = 0x102;
constexpr std::uint32_t kLButtonDown = 0x201;
constexpr std::uint32_t kPing = kMsgUser + 1;
constexpr std::uint32_t kQuitNow = kMsgUser + 2;

// What the test window saw, and the conversation its third timer tick
// finishes.
struct WindowLog {
  std::vector<std::uint32_t> messages;
  int ticks = 0;
  // Stays -1 until a listed message arrives, which tells "nothing seen" from a depth of 0 outside
  // any wait.
  std::int32_t depthSeen = -1;
  IRConv* finishOnThirdTick = nullptr;
} g_log;

// Runs inside the wait, called through its dispatch, so a status set here is read at the start of
// the wait's next round.
LResult testWindowProc(WindowHandle window, std::uint32_t message, WParam wParam, LParam lParam) {
  if (message == kMsgTimer || message == kPing || message == kQuitNow || message == kLButtonDown ||
      message == kKeyDown) {
    g_log.messages.push_back(message);
    g_log.depthSeen = ModalWaitDepth();
  }
  // Ticks are counted for timer messages only, and the conversation is finished at exactly the
  // third; a later tick never finishes it again.
  if (message == kMsgTimer && ++g_log.ticks == 3 && g_log.finishOnThirdTick != nullptr) {
    g_log.finishOnThirdTick->setStatus(kStateDone);
  }
  if (message == kQuitNow) {
    PostQuitMessage(7);
  }
  return DefWindowProc(window, message, wParam, lParam);
}

// A progress display that only answers the questions a wait asks.
class CancelProgress final : public StubProgressDisplay {
 public:
  // A test sets cancelled to act as a user who has already cancelled, while cancels counts how
  // often the wait itself asked for a cancel.
  int isCancelled() override { return cancelled; }
  void cancel() override { ++cancels; }

  int cancelled = 0;
  int cancels = 0;
};

// Global because WaitInput holds plain function pointers, and a lambda that captured a test's
// variable could not be converted to one.
bool g_frameInFront = false;

class SyncWaitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    MessageLoop::attachCurrentThread();
    RegisterClassOnce(WindowClass{"SyncWaitTestWindow", testWindowProc, 1});
    window_ = CreateWindow("SyncWaitTestWindow", "waits", nullptr);
    ASSERT_NE(window_, 0u);
    g_log = WindowLog{};
    g_frameInFront = false;
    InstallWaitInput(WaitInput{});
    server_ = QueueServer::create();
    server_->signOn();
    server_->takeSent();
    conversation_ = new RecordingConv(server_);
    // Waits must start from an unfinished status, or they would return before looking at the
    // queue.
    conversation_->setStatus(kStatePending);
  }
  void TearDown() override {
    InstallWaitInput(WaitInput{});
    DestroyWindow(window_);
    conversation_->Release();
    server_->release();
    Msg msg;
    // Empties the thread's queue, which outlives the fixture, so that leftover messages do not
    // reach the next test; a quit message ends the loop too.
    while (PeekMessage(&msg, 0, 0, 0, kPeekRemove) && msg.message != kMsgQuit) {
    }
  }
  void queueKey(std::uint32_t message, WParam key) {
    EXPECT_EQ(MessageLoop::postInput(Msg{window_, message, key, 0, 0}), kPlatformOk);
  }
  bool pending(std::uint32_t message) {
    Msg msg;
    // Peeks without removing, so a check does not disturb later ones. The message is compared
    // again because a quit message can be returned whatever range was asked for.
    return PeekMessage(&msg, window_, message, message, kPeekNoRemove) && msg.message == message;
  }
  // Escape held, no modifiers; the frame in front as g_frameInFront says.
  static void installEscapeHeld() {
    WaitInput input;
    input.escapeDownAsync = [] { return true; };
    input.noModifierKeysDownAsync = [] { return true; };
    input.noModifierKeysDown = [] { return true; };
    input.frameIsForeground = [] { return g_frameInFront; };
    InstallWaitInput(input);
  }

  WindowHandle window_ = 0;
  QueueServer* server_ = nullptr;
  RecordingConv* conversation_ = nullptr;
};

TEST_F(SyncWaitTest, AFinishedConversationGivesZeroWithoutTouchingTheQueue) {
  EXPECT_EQ(WaitForConversation(nullptr, nullptr), kStatusOk);
  PostLocalMessage(window_, kPing, 0, 0);
  queueKey(kKeyDown, 'A');
  // The 7 beside the done state does not matter: a done status gives 0 whatever else it carries.
  conversation_->setStatus(MakeStatus(0, 7, kStateDone));
  EXPECT_EQ(WaitForConversation(conversation_, nullptr), kStatusOk);
  EXPECT_TRUE(g_log.messages.empty());
  EXPECT_TRUE(pending(kPing));
  EXPECT_TRUE(pending(kKeyDown));
}

struct FailureCase {
  const char* name;
  std::uint32_t status;
  Status expected;
  bool keysDropped;
};

// Each case queues a ping and two keyboard messages before the wait, then compares what is left.
// Only the way out through a cancel drains the keyboard range; a plain failure returns straight
// from the status check.
class SyncWaitFailure : public SyncWaitTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(SyncWaitFailure, FailedStatusGivesItsCodeAndACancelDropsTypedKeys) {
  const FailureCase& c = GetParam();
  PostLocalMessage(window_, kPing, 0, 0);
  queueKey(kKeyDown, 'A');
  queueKey(kChar, 'a');
  conversation_->setStatus(c.status);
  EXPECT_EQ(WaitForConversation(conversation_, nullptr), c.expected);
  EXPECT_EQ(pending(kKeyDown), !c.keysDropped);
  EXPECT_EQ(pending(kChar), !c.keysDropped);
  EXPECT_TRUE(pending(kPing));  // the status is read before any message
  EXPECT_EQ(ModalWaitDepth(), 0);
}

// 0x3 has nothing above its low 16 bits and gives 242. 0x210703 gives its upper part, 0x21.
// 0xF90003 carries 0xF9 = 249, the cancel code, so the wait leaves its loop and drops the keys
// instead of returning at once.
INSTANTIATE_TEST_SUITE_P(Statuses, SyncWaitFailure,
                         ::testing::Values(FailureCase{"NoErrorCode", 0x3, kStatusFailed, false},
                                           FailureCase{"ErrorCode", 0x210703, Status{0x21}, false},
                                           FailureCase{"Cancelled", 0xF90003, kStatusCancelled,
                                                       true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SyncWaitTest, AQueuedClickWaitsForTheEndWhileTimersAndPostsRun) {
  ASSERT_EQ(MessageLoop::postInput(Msg{window_, kLButtonDown, 1, 0x00100010, 0}), kPlatformOk);
  PostLocalMessage(window_, kPing, 0, 0);
  ASSERT_NE(SetTimer(window_, 5, 10), 0u);
  g_log.finishOnThirdTick = conversation_;
  EXPECT_EQ(WaitForConversation(conversation_, nullptr), kStatusOk);
  KillTimer(window_, 5);
  EXPECT_EQ(g_log.ticks, 3);
  // The ping is ready at once while the first tick needs 10 ms, so it comes first. The click was
  // queued before both, yet is missing here.
  EXPECT_EQ(g_log.messages, (std::vector<std::uint32_t>{kPing, kMsgTimer, kMsgTimer, kMsgTimer}));
  EXPECT_EQ(g_log.depthSeen, 1);
  EXPECT_EQ(ModalWaitDepth(), 0);
  EXPECT_TRUE(pending(kLButtonDown));
}

TEST_F(SyncWaitTest, EscapeCancelsOnlyWhileTheFrameIsInFront) {
  installEscapeHeld();
  CancelProgress progress;
  ASSERT_NE(SetTimer(window_, 5, 10), 0u);
  g_log.finishOnThirdTick = conversation_;
  // Escape counts as held, but with the frame behind, mayCancel refuses it and only the third tick
  // ends the wait.
  g_frameInFront = false;  // another program is in front
  EXPECT_EQ(WaitForConversation(conversation_, &progress), kStatusOk);
  EXPECT_EQ(progress.cancels, 0);
  EXPECT_EQ(g_log.ticks, 3);

  // The tick count is already 3, so the timer cannot finish the conversation again and only Escape
  // can end this second wait.
  conversation_->setStatus(kStatePending);
  queueKey(kKeyDown, 'B');
  g_frameInFront = true;
  EXPECT_EQ(WaitForConversation(conversation_, &progress), kStatusCancelled);
  EXPECT_EQ(progress.cancels, 1);
  EXPECT_FALSE(pending(kKeyDown));
  KillTimer(window_, 5);
}

TEST_F(SyncWaitTest, ACancelReportedByTheProgressEndsTheWait) {
  CancelProgress progress;
  progress.cancelled = 1;
  EXPECT_EQ(WaitForConversation(conversation_, &progress), Status{249});
  // The display already knows of the cancel, so the wait ends without calling cancel on it.
  EXPECT_EQ(progress.cancels, 0);
}

TEST_F(SyncWaitTest, QuitDuringAWaitIsKeptForTheOuterLoop) {
  // The window procedure answers with PostQuitMessage(7); the wait takes that quit message, posts
  // it again with the same code and ends.
  PostLocalMessage(window_, kQuitNow, 0, 0);
  EXPECT_EQ(WaitForConversation(conversation_, nullptr), Status{249});
  Msg msg;
  ASSERT_TRUE(PeekMessage(&msg, 0, 0, 0, kPeekRemove));
  EXPECT_EQ(msg.message, kMsgQuit);
  EXPECT_EQ(msg.wParam, 7u);
}

TEST_F(SyncWaitTest, AFailedServerEndsTheWait) {
  server_->failWithReason(kStateFailed, 10054);
  conversation_->setStatus(kStatePending);  // as if the failure walk had not reached it
  EXPECT_EQ(WaitForConversation(conversation_, nullptr), Status{10054});
}

void countCallback(void* user, std::uint32_t status) {
  auto* seen = static_cast<std::vector<std::uint32_t>*>(user);
  seen->push_back(status);
}

TEST_F(SyncWaitTest, DeferringHandsTheRequestToItsHolder) {
  std::vector<std::uint32_t> seen;
  DeferredConversation holder;
  // Without a holder the answer is still 238, but nothing is registered, so seen stays empty.
  EXPECT_EQ(WaitOrDeferConversation(conversation_, nullptr, countCallback, &seen, kWaitDefer),
            Status{238});
  EXPECT_EQ(WaitOrDeferConversation(conversation_, &holder, countCallback, &seen, kWaitDefer),
            Status{238});
  EXPECT_TRUE(holder.busy);
  EXPECT_EQ(holder.conversation, conversation_);
  // A busy holder is left as it is and no second callback is added, which the two entries in seen
  // confirm below.
  EXPECT_EQ(WaitOrDeferConversation(conversation_, &holder, countCallback, &seen, kWaitDefer),
            Status{238});
  conversation_->setStatus(kStateDone);
  // The pending entry comes from adding the callback, the done entry from setStatus.
  EXPECT_EQ(seen, (std::vector<std::uint32_t>{kStatePending, kStateDone}));
  // DeferredConversation has no destructor to do this; without the call the node would keep
  // pointing at seen after the test's locals are gone.
  holder.finish();
  EXPECT_FALSE(holder.busy);
  EXPECT_EQ(WaitOrDeferConversation(conversation_, &holder, countCallback, &seen, kWaitDefer),
            kStatusOk);
  conversation_->setStatus(0x3);
  EXPECT_EQ(WaitOrDeferConversation(conversation_, &holder, countCallback, &seen, kWaitDefer),
            Status{242});
  // Without kWaitDefer this is a plain wait, which returns at once because the status is already a
  // failed one.
  EXPECT_EQ(WaitOrDeferConversation(conversation_, nullptr, nullptr, nullptr, 0), Status{242});
  // A finished conversation is answered before the holder is touched, so the last calls did not
  // make it busy.
  EXPECT_FALSE(holder.busy);
}

}  // namespace
}  // namespace norvane
