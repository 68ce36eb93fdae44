/*
 * Drives conversations through their whole life against an in-memory server: drawing a number,
 * registering, sending, being notified and being released for the last time. The fixture signs a
 * queue server on and empties its queue; tests then inject replies with dispatch and read what the
 * conversation sent with takeSent. A conversation holds a reference to its server, so each test
 * has to release its conversations before TearDown checks that the server is gone. Callback tests
 * pass a log or a local variable as the user pointer and compare the order of calls.
 */
#include "Client/Program/Source/serverlink/Conversation.h"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>

#include "Client/Program/Source/serverlink/LinkTestSupport.h"
#include "Client/Program/Source/services/text/PrivateHeap.h"

namespace norvane {
namespace {

using namespace linktest;

class ConversationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server_ = QueueServer::create(&serverDeleted_);
    ASSERT_NE(server_, nullptr);
    server_->signOn();
    // Drops what the sign-on queued, so a test counts only the messages it caused itself.
    server_->takeSent();
  }
  void TearDown() override {
    server_->release();
    // Holds only when no conversation still has a reference to the server, so every test on this
    // fixture also checks for leaked conversations.
    EXPECT_TRUE(serverDeleted_);
  }

  QueueServer* server_ = nullptr;
  bool serverDeleted_ = false;
};

TEST_F(ConversationTest, NumbersComeFromTheSerialCounterSharedWithServerIds) {
  auto* first = new RecordingConv(server_);
  auto* second = new RecordingConv(server_);
  EXPECT_EQ(first->drawnId(), 0u);  // drawn only when first needed
  // The three draws must follow one another with nothing else drawing between them: if a is 5, b
  // is 6 and the next serial number is 7.
  const std::uint32_t a = first->convId();
  const std::uint32_t b = second->convId();
  const std::uint32_t next = NextSerialNumber();
  EXPECT_NE(a, 0u);
  EXPECT_EQ(b, a + 1);
  EXPECT_EQ(next, b + 1);
  EXPECT_GT(a, server_->serverId());
  EXPECT_EQ(first->convId(), a);  // fixed for the life of the object
  first->Release();
  second->Release();
}

TEST_F(ConversationTest, RegistersWithItsServerAndHoldsAReference) {
  const std::int32_t before = server_->refCount();
  auto* conversation = new RecordingConv(server_);
  EXPECT_EQ(server_->refCount(), before + 1);
  const std::uint32_t number = conversation->convId();
  IRConv* found = server_->findConversation(number);
  EXPECT_EQ(found, conversation);
  // The lookup handed out a reference of its own. If it were kept, the Release below would not be
  // the last one and the server's count would stay at before + 1.
  found->Release();
  EXPECT_EQ(server_->findConversation(number + 1000), nullptr);
  conversation->Release();
  EXPECT_EQ(server_->refCount(), before);
  EXPECT_EQ(server_->findConversation(number), nullptr);
}

struct ReleaseCase {
  const char* name;
  bool send;               // a command went out
  std::uint32_t status;    // the status at the last release
  std::uint16_t received;  // a reply dispatched before (0 for none)
  std::uint16_t sentCode;  // the command's code
  int expected;            // the message sent at release, 0 for none
};

class ConversationRelease : public ConversationTest,
                            public ::testing::WithParamInterface<ReleaseCase> {};

// Builds each row's history in order: command, reply, status. Then it drops the only reference and
// looks at what that alone put in the queue.
TEST_P(ConversationRelease, SendsCloseCancelOrNothing) {
  const ReleaseCase& c = GetParam();
  bool deleted = false;
  auto* conversation = new RecordingConv(server_, &deleted);
  if (c.send) {
    ASSERT_EQ(conversation->sendEmpty(c.sentCode), 1);
  }
  if (c.received != 0) {
    server_->dispatch(replyTo(conversation->convId(), c.received));
  }
  // Set after the reply, so the row's status counts and not the one the reply left behind.
  conversation->setStatus(c.status);
  server_->takeSent();
  // Read before the Release deletes the object. Unlike convId, drawnId does not draw a number, so
  // the row that never sent anything stays without one.
  const std::uint32_t number = conversation->drawnId();
  EXPECT_EQ(conversation->Release(), 0u);
  EXPECT_TRUE(deleted);
  const std::vector<Message> sent = server_->takeSent();
  if (c.expected == 0) {
    EXPECT_TRUE(sent.empty());
    return;
  }
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(numberOf(sent[0]), c.expected);
  // A bare header: the number takes bytes 14 to 17 and no body follows.
  EXPECT_EQ(sent[0].size(), 18u);
  EXPECT_EQ(at14(sent[0]), number);
}

// A final message in either direction outweighs the status: the last row is still pending, yet no
// cancel goes out. Without one, pending gives a cancel, while done and failed both give a close.
// Status 7 makes 0x00070003, whose state 3 is a failure.
INSTANTIATE_TEST_SUITE_P(
    Ends, ConversationRelease,
    ::testing::Values(
        ReleaseCase{"NeverSentAnything", false, kStateIdle, 0, 0, 0},
        ReleaseCase{"StillPending", true, kStatePending, 0, wire::C_FILESIZE_GET,
                    wire::C_CONV_CANCEL},
        ReleaseCase{"Finished", true, kStateDone, 0, wire::C_FILESIZE_GET, wire::C_CONV_CLOSE},
        ReleaseCase{"FailedWithoutFinalReply", true, FailedStatus(Status{7}), 0,
                    wire::C_FILESIZE_GET, wire::C_CONV_CLOSE},
        ReleaseCase{"ReceivedAFinalReply", true, kStateDone, wire::S_END, wire::C_FILESIZE_GET, 0},
        ReleaseCase{"SentAFinalMessage", true, kStatePending, 0, wire::C_MACRO_SAVE, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// Sends the same 26-byte block at the level below the trailer and at the first level with it. At
// 18 the trailer is dropped and the flags stay 0x1. At 19 the 20 bytes are appended, giving 46,
// and bit 0x2 is added, giving 0x3.
TEST_F(ConversationTest, SendWritesTheHeaderAndTheTrailerOnlyFromLevel19) {
  for (std::uint32_t level : {18u, 19u}) {
    bool deleted = false;
    QueueServer* server = QueueServer::create(&deleted);
    server->signOn(level);
    server->takeSent();
    auto* conversation = new RecordingConv(server);
    const std::uint8_t trailer[20] = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10,
                                      11, 12, 13, 14, 15, 16, 17, 18, 19, 20};
    std::uint8_t* block = MessageAlloc(26);
    ASSERT_NE(block, nullptr);
    block[0] = 0x55;   // overwritten: the client id is 0
    block[10] = 0x66;  // overwritten: 0 in client messages
    // Body bytes begin at 18, behind the header, and have to arrive unchanged.
    putLe32(block + 18, 0xA1B2C3D4u);
    ASSERT_EQ(conversation->sendPrepared(wire::C_FMTFILE_OPEN, block, 26, 0x1, trailer), 1);
    const std::vector<Message> sent = server->takeSent();
    ASSERT_EQ(sent.size(), 1u) << level;
    const Message& m = sent[0];
    EXPECT_EQ(getLe16(m.data()), 0);
    EXPECT_EQ(getLe32(m.data() + 10), 0u);
    EXPECT_EQ(numberOf(m), wire::C_FMTFILE_OPEN);
    EXPECT_EQ(at14(m), conversation->convId());
    EXPECT_EQ(getLe32(m.data() + 18), 0xA1B2C3D4u);
    if (level < kTrailerLevel) {
      EXPECT_EQ(m.size(), 26u);
      EXPECT_EQ(getLe16(m.data() + 8), 0x1);
    } else {
      ASSERT_EQ(m.size(), 46u);
      EXPECT_EQ(getLe16(m.data() + 8), 0x3);
      EXPECT_EQ(Message(m.begin() + 26, m.end()), Message(trailer, trailer + 20));
    }
    conversation->setStatus(kStateDone);
    conversation->Release();
    server->release();
    EXPECT_TRUE(deleted);
  }
}

TEST(ConversationWithoutServer, SendsNothingAndKeepsItsStatus) {
  bool deleted = false;
  auto* conversation = new RecordingConv(nullptr, &deleted);
  EXPECT_EQ(conversation->sendEmpty(wire::C_FILESIZE_GET), 0);
  // A value the conversation does not have, so reading 0 below proves that the callback ran on
  // registration and that the failed send left the status idle.
  std::uint32_t seen = 0xFFFFFFFF;
  IRConv::addCallback(
      conversation, nullptr,
      [](void* user, std::uint32_t s) { *static_cast<std::uint32_t*>(user) = s; }, &seen);
  EXPECT_EQ(seen, 0u);
  conversation->setStatus(FailedStatus(kStatusNoServer));
  // The error sits above bit 16 and state 3 below it: 0xF5 << 16 | 3 is 0xF50003.
  EXPECT_EQ(seen, 0xF50003u);
  // Asks for the server's failure, not the conversation's own, so the failed status set above does
  // not show here.
  EXPECT_EQ(IRConv::serverFailureCode(conversation), kStatusOk);
  SharedText* progress = conversation->progressText();
  ASSERT_NE(progress, nullptr);
  EXPECT_TRUE(progress->isSharedEmpty());
  progress->release();
  EXPECT_EQ(conversation->Release(), 0u);
  EXPECT_TRUE(deleted);
  EXPECT_EQ(IRConv::addCallback(nullptr, nullptr, nullptr, nullptr), nullptr);
  EXPECT_EQ(IRConv::SafeRelease(nullptr), 0u);
}

TEST(ConversationAllocation, ExhaustedHeapGivesNull) {
  PrivateHeapFailNext(1);
  // When the allocation gives null, the new expression skips the constructor and yields null. Code
  // that creates conversations therefore has to test the result of new.
  IRConv* conversation = new RecordingConv(nullptr);
  EXPECT_EQ(conversation, nullptr);
  // Clears the counter, so that no later test inherits a failing allocation.
  PrivateHeapFailNext(0);
}

// Callbacks record (tag, status) into a shared list.
struct CallbackLog {
  std::vector<std::pair<int, std::uint32_t>> calls;
  IRConv* conversation = nullptr;
  ConvCallbackNode* removeDuring = nullptr;
  bool nested = false;
};

// The user pointer of one callback: several share a log and are told apart by their tag.
struct Tagged {
  CallbackLog* log;
  int tag;
};

// Logs the call before acting on it, so the entries stand in the order in which the calls began,
// nested ones included.
void record(void* user, std::uint32_t status) {
  auto* t = static_cast<Tagged*>(user);
  t->log->calls.emplace_back(t->tag, status);
  if (t->tag == 2 && t->log->removeDuring != nullptr && StatusState(status) != kStateIdle) {
    t->log->conversation->removeCallback(t->log->removeDuring);
    // Cleared before the nested setStatus, which enters this function again with tag 2 and would
    // otherwise remove the same node twice.
    t->log->removeDuring = nullptr;
    if (t->log->nested) {
      // Differs from the outer status in one bit, 1 becoming 0x101, so the log can tell the nested
      // call from the outer one.
      t->log->conversation->setStatus(status | 0x100);
    }
  }
}

// Callback 1 is registered first and callback 2 runs before it, so 2 can remove 1 while the walk
// still has 1 ahead. The nested round also starts a second walk inside the first, at a time when
// the removed node must be skipped by both.
TEST_F(ConversationTest, CallbacksRunNewestFirstAndARemovedOneIsNotCalledAgain) {
  for (bool nested : {false, true}) {
    CallbackLog log;
    auto* conversation = new RecordingConv(server_);
    log.conversation = conversation;
    log.nested = nested;
    Tagged one{&log, 1};
    Tagged two{&log, 2};
    ConvCallbackNode* first = IRConv::addCallback(conversation, nullptr, record, &one);
    ConvCallbackNode* out = nullptr;
    ConvCallbackNode* second = IRConv::addCallback(conversation, &out, record, &two);
    EXPECT_EQ(out, second);
    // Each was called at once with the current status.
    ASSERT_EQ(log.calls.size(), 2u);
    // Forgets the two calls made on registration; only status changes count from here on.
    log.calls.clear();
    // The newest callback removes the older one while it is notified.
    log.removeDuring = first;
    conversation->setStatus(kStatePending);
    if (!nested) {
      EXPECT_EQ(log.calls, (std::vector<std::pair<int, std::uint32_t>>{{2, 1}}));
    } else {
      // The nested status reaches only the live callback, before the
      // outer loop finds the removed node dead.
      EXPECT_EQ(log.calls, (std::vector<std::pair<int, std::uint32_t>>{{2, 1}, {2, 0x101}}));
    }
    log.calls.clear();
    conversation->setStatus(kStateDone);
    EXPECT_EQ(log.calls, (std::vector<std::pair<int, std::uint32_t>>{{2, 2}}));
    // Unhooks the remaining callback together with the last reference; the log and the tags it
    // points to are locals that end with this round.
    EXPECT_EQ(IRConv::releaseWithCallback(conversation, second), 0u);
  }
}

// The status will not change again, so a listener that comes late would wait forever if
// registration did not report the current status.
TEST_F(ConversationTest, CallbackAddedToAFinishedConversationLearnsItAtOnce) {
  auto* conversation = new RecordingConv(server_);
  conversation->setStatus(kStateDone);
  std::vector<std::uint32_t> seen;
  IRConv::addCallback(
      conversation, nullptr,
      [](void* user, std::uint32_t s) {
        static_cast<std::vector<std::uint32_t>*>(user)->push_back(s);
      },
      &seen);
  EXPECT_EQ(seen, std::vector<std::uint32_t>{2u});
  conversation->Release();
}

TEST_F(ConversationTest, CallbackThatReleasesTheLastReferenceDeletesAfterTheNotification) {
  bool deleted = false;
  auto* conversation = new RecordingConv(server_, &deleted);
  IRConv::addCallback(
      conversation, nullptr,
      [](void* user, std::uint32_t s) {
        // Skips the call made on registration with the idle status; releasing there would delete
        // the conversation before setStatus is reached.
        if (s == kStateDone) {
          static_cast<IRConv*>(user)->Release();
        }
      },
      conversation);
  // The only reference goes while the callbacks are being walked, so the object has to last until
  // the walk ends. Afterwards the pointer is dead and only the flag may be read.
  EXPECT_EQ(conversation->setStatus(kStateDone), 0u);
  EXPECT_TRUE(deleted);
}

// Destructors run what their classes need (a record lets go of its
// requesters, a sink of its owner); none of that may run under the lock
// that connection threads take to look conversations up.
class LockWatchingConv : public RecordingConv {
 public:
  using RecordingConv::RecordingConv;
  // Must be set before the last release, since the destructor writes through it without a test.
  bool* report = nullptr;

 protected:
  ~LockWatchingConv() override {
    // Another thread: the server's lock is recursive, so this one would
    // always get it.
    std::recursive_mutex& lock = server()->lock();
    bool free = false;
    // try_lock does not wait, so a lock held by the releasing thread gives false and not a
    // deadlock in join. The join also makes the result visible here before it is copied to the
    // report.
    std::thread([&] {
      free = lock.try_lock();
      if (free) lock.unlock();
    }).join();
    *report = free;
  }
};

TEST_F(ConversationTest, TheLastReleaseDeletesOutsideTheServersLockAndUnlistedFirst) {
  bool lockFree = false;
  auto* conversation = new LockWatchingConv(server_);
  conversation->report = &lockFree;
  const std::uint32_t number = conversation->convId();
  conversation->Release();
  EXPECT_TRUE(lockFree);
  EXPECT_EQ(server_->findConversation(number), nullptr);
}

TEST_F(ConversationTest, FailedServerOverridesEveryLaterStatus) {
  auto* conversation = new RecordingConv(server_);
  server_->setStatus(FailedStatus(kStatusConnectionReset));
  EXPECT_EQ(conversation->status(), FailedStatus(kStatusConnectionReset));  // the failure walk
  // Stands for a reply that arrives after the server failed; it must not turn the request into a
  // success.
  conversation->setStatus(kStateDone);
  EXPECT_EQ(conversation->status(), FailedStatus(kStatusConnectionReset));
  EXPECT_EQ(IRConv::serverFailureCode(conversation), kStatusConnectionReset);
  conversation->Release();
}

// State 2 gives 0, and a failure adds its error to 0x80048000, so 0x00F20003 becomes 0x800480F2.
// Idle and pending share one code, and states outside 0 to 3 give 0x8000FFFF.
TEST(ConvStatusToHResult, MapsEveryState) {
  const struct {
    std::uint32_t status;
    std::uint32_t hr;
  } cases[] = {{0x00000002, 0},          {0x00F20003, 0x800480F2}, {0x00E40003, 0x800480E4},
               {0x00000001, 0x00041200}, {0x00000000, 0x00041200}, {0x00000004, 0x8000FFFF},
               {0x030002FF, 0x8000FFFF}};
  for (const auto& c : cases) {
    EXPECT_EQ(static_cast<std::uint32_t>(ConvStatusToHResult(c.status)), c.hr)
        << std::hex << c.status;
  }
}

}  // namespace
}  // namespace norvane
