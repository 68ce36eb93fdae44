/*
 * Drives a server without a real link: the tests feed it link statuses and hand-made replies
 * through sendHello and dispatch, then look at its status, at its conversations and at the
 * messages it queued. Taking the sent messages empties the queue, so each look shows only what was
 * sent since the one before. The tests follow a server's life from the hello over sign-on,
 * failures, lost conversations and chunked replies to its last release. Objects are counted by
 * references, so a test releases every conversation it makes, and deletion flags show when an
 * object is really gone.
 */
#include "Client/Program/Source/serverlink/Server.h"

#include <gtest/gtest.h>

#include <cstring>

#include "Client/Program/Source/serverlink/LinkTestSupport.h"
#include "Engine/service/shared/GoodbyeMessage.h"
#include "Engine/service/shared/MessageChunks.h"
#include "Platform/core/LiveObjects.h"

namespace norvane {
namespace {

using namespace linktest;

// Gives each test a fresh server and holds one reference to it. TearDown drops that reference
// unless the test already did, then expects the server to be gone, so a test that leaves an extra
// reference behind fails here.
class ServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server_ = QueueServer::create(&serverDeleted_);
    ASSERT_NE(server_, nullptr);
  }
  void TearDown() override {
    if (!serverDeleted_) {
      server_->release();
    }
    EXPECT_TRUE(serverDeleted_);
  }
  // Brings the server to the signed-on state and throws away what that queued, so the test's next
  // takeSent shows only the answers to its own steps.
  void signOn(std::uint32_t level = 19, std::uint32_t options = 0) {
    server_->signOn(level, options);
    server_->takeSent();
  }
  // The numbers of the cancels queued since the last call.
  std::vector<std::uint32_t> cancels() {
    // Empties the send queue as a side effect, so two calls in a row never report the same cancel.
    // A message of another kind fails the test here.
    std::vector<std::uint32_t> numbers;
    for (const Message& m : server_->takeSent()) {
      EXPECT_EQ(numberOf(m), wire::C_CONV_CANCEL);
      numbers.push_back(at14(m));
    }
    return numbers;
  }

  QueueServer* server_ = nullptr;
  // Set through the pointer given to create; once it is true, server_ must not be touched any
  // more.
  bool serverDeleted_ = false;
};

// What the test main checks at every test's end: a server counts from its
// making to its last release, a conversation until it is gone.
TEST(ServerLiveObjects, AServerCountsUntilItsLastReleaseAndAConversationUntilItIsGone) {
  // The counts are compared with this snapshot, so objects that were alive before the test do not
  // disturb it.
  const auto before = LiveObjectCounts();
  bool deleted = false;
  QueueServer* server = QueueServer::create(&deleted);
  ASSERT_NE(server, nullptr);
  server->signOn();
  EXPECT_EQ(LiveObjectsAbove(before), "IRServer 1");
  auto* conversation = new RecordingConv(server);
  // Searched for each part separately, so the test does not depend on the order in which the kinds
  // are listed.
  const std::string both = LiveObjectsAbove(before);
  EXPECT_NE(both.find("IRServer 1"), std::string::npos) << both;
  EXPECT_NE(both.find("IRConv 1"), std::string::npos) << both;
  conversation->Release();
  // A further reference and its release must not change the count: the server is one object
  // however many hold it, and it leaves the count only with the last release.
  server->addRef();
  server->release();
  EXPECT_EQ(LiveObjectsAbove(before), "IRServer 1");
  server->release();
  EXPECT_EQ(LiveObjectsAbove(before), "");
  EXPECT_TRUE(deleted);
}

// A conversation started before the link is up has its command held back. Once the link reports
// connected, the hello goes out first and the held command follows, although it was queued
// earlier.
TEST_F(ServerTest, HelloGoesFirstAndNothingIsWrittenBeforeTheLinkIsUp) {
  auto* conversation = new RecordingConv(server_);
  ASSERT_TRUE(conversation->start());
  EXPECT_EQ(server_->sendQueue().head(), nullptr);  // queued, but the link is not up
  EXPECT_EQ(server_->notified, 0);
  server_->sendHello(MakeStatus(0, kPhaseConnect, kStateDone));
  // The connected status passed in is not kept: the same call moves the server on to signing on
  // and notifies once.
  EXPECT_EQ(server_->status(), 0x401u);
  EXPECT_EQ(server_->notified, 1);
  const std::vector<Message> sent = server_->takeSent();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(numberOf(sent[0]), wire::C_HALLO);
  EXPECT_EQ(at14(sent[0]), server_->serverId());
  const std::size_t n = std::strlen("queue");
  // "queue" has 5 characters, so the hello is 36 bytes long and the client version stands at
  // offsets 28 to 31.
  ASSERT_EQ(sent[0].size(), 31 + n);
  EXPECT_EQ(getLe32(sent[0].data() + 23 + n), kClientVersion);
  EXPECT_EQ(numberOf(sent[1]), wire::C_FILESIZE_GET);
  conversation->Release();
}

// The leading 0 in the expected list is the server's status at registration, since a new callback
// is called at once. The other two values arrive exactly as passed in, and neither makes the
// server send a hello.
TEST_F(ServerTest, LinkProgressOtherThanConnectedIsReportedUnchanged) {
  std::vector<std::uint32_t> seen;
  ServerCallbackNode* node = server_->addStatusCallback(
      nullptr,
      [](void* user, std::uint32_t s) {
        static_cast<std::vector<std::uint32_t>*>(user)->push_back(s);
      },
      &seen);
  server_->sendHello(0x201);
  server_->sendHello(0x274D0203);
  EXPECT_EQ(seen, (std::vector<std::uint32_t>{0, 0x201, 0x274D0203}));
  EXPECT_TRUE(server_->takeSent().empty());
  server_->removeStatusCallback(node);
}

// One length of the server's hello reply with the status, level and options the server must hold
// after reading it.
struct HelloCase {
  const char* name;
  std::size_t length;
  std::uint32_t status;
  std::uint32_t level;
  std::uint32_t options;
};

class ServerHello : public ServerTest, public ::testing::WithParamInterface<HelloCase> {};

// Each case sends the same reply cut to another length; a field that is not wholly there must read
// as 0 instead of failing the sign-on, except for the text, which is required.
TEST_P(ServerHello, FieldsAreReadByTheMessagesLength) {
  server_->sendHello(MakeStatus(0, kPhaseConnect, kStateDone));
  server_->dispatch(
      ScriptedPeer::helloReply(server_->serverId(), "Hallo", 19, 0x10, GetParam().length));
  EXPECT_EQ(server_->status(), GetParam().status);
  EXPECT_EQ(server_->level(), GetParam().level);
  EXPECT_EQ(server_->options(), GetParam().options);
  if (StatusState(GetParam().status) == kStateDone) {
    EXPECT_STREQ(server_->storedServerText(), "Hallo");
  }
}

// With "Hallo" the text is complete at 27 bytes. The 28th byte brings the level and four more, up
// to 32, the options. At 23 bytes the text itself is cut, so the sign-on fails. Length 0 leaves
// the reply uncut.
INSTANTIATE_TEST_SUITE_P(Lengths, ServerHello,
                         ::testing::Values(HelloCase{"BannerCut", 23,
                                                     MakeStatus(kStatusNotUnderstood, 4, 3), 0, 0},
                                           HelloCase{"NoLevel", 27, 0x402, 0, 0},
                                           HelloCase{"LevelWithoutOptions", 28, 0x402, 19, 0},
                                           HelloCase{"LevelAndOptions", 32, 0x402, 19, 0x10},
                                           HelloCase{"Full", 0, 0x402, 19, 0x10}),
                         [](const auto& info) { return std::string(info.param.name); });

// Line ends at the start and the end are dropped, and a lone CR or LF between texts becomes CR LF:
// "A\rB\r\n" gives "A\r\nB", length 4.
TEST_F(ServerTest, ServerTextLineEndsBecomeCrLf) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {{"", ""},
               {"\r\n\nA", "A"},
               {"A\nB", "A\r\nB"},
               {"A\r\n\r\nB", "A\r\n\r\nB"},
               {"A\n\n\rB", "A\r\n\r\nB"},
               {"A\rB\r\n", "A\r\nB"}};
  for (const auto& c : cases) {
    char buffer[32];
    // With a null buffer nothing is written and only the length without the NUL is returned, so a
    // caller can size its buffer first.
    EXPECT_EQ(NormaliseServerText(c.in, nullptr), std::strlen(c.out)) << c.in;
    NormaliseServerText(c.in, buffer);
    EXPECT_STREQ(buffer, c.out);
  }
}

TEST_F(ServerTest, SignOnRefusalAndLaterFailuresFollowThePhase) {
  auto* conversation = new RecordingConv(server_);
  conversation->start();
  server_->sendHello(MakeStatus(0, kPhaseConnect, kStateDone));
  // The four body bytes are the code 35 in little-endian order. It arrives while the server is
  // signing on, so it fails the sign-on, and the waiting conversation takes over the same status.
  server_->dispatch(replyTo(server_->serverId(), wire::S_FAIL, {35, 0, 0, 0}));
  EXPECT_EQ(server_->status(), MakeStatus(35, kPhaseSignOn, kStateFailed));
  EXPECT_EQ(conversation->status(), server_->status());
  conversation->Release();
}

TEST_F(ServerTest, FailAfterSignOnIsIgnoredAndUnknownServerMessagesAreDropped) {
  signOn();
  // The same message that refuses a sign-on has no effect once the server is signed on: the status
  // stays 0x402 and nothing is sent back.
  server_->dispatch(replyTo(server_->serverId(), wire::S_FAIL, {35, 0, 0, 0}));
  server_->dispatch(replyTo(server_->serverId(), wire::S_PROGRESS, {0, 0, 0, 0}));
  EXPECT_EQ(server_->status(), 0x402u);
  EXPECT_TRUE(server_->takeSent().empty());
}

TEST_F(ServerTest, GoodbyeWhileSigningOnFreezesTheMappedStatus) {
  // Reasons 1, 4 and 5 map to 1300 plus the reason; 0 and the unknown 77 fall back to plain 1300.
  const struct {
    std::uint32_t reason;
    std::uint32_t code;
  } reasons[] = {{1, 1301}, {4, 1304}, {5, 1305}, {0, 1300}, {77, 1300}};
  for (const auto& r : reasons) {
    bool deleted = false;
    QueueServer* server = QueueServer::create(&deleted);
    auto* conversation = new RecordingConv(server);
    conversation->start();
    server->sendHello(MakeStatus(0, kPhaseConnect, kStateDone));
    server->dispatch(wire::BuildGoodbyeReply(server->serverId(), r.reason));
    const std::uint32_t frozen = MakeStatus(r.code, kPhaseSignOn, kStateFailed);
    EXPECT_EQ(server->status(), frozen) << r.reason;
    EXPECT_EQ(conversation->status(), frozen);
    // Neither a status set directly nor a late hello reply may bring the server back after a
    // goodbye; otherwise the reason for the failure would be lost.
    server->setStatus(0x402);
    server->dispatch(ScriptedPeer::helloReply(server->serverId(), "late", 19, 0));
    EXPECT_EQ(server->status(), frozen);
    // The code is added to 0x80048000, so 1301 (0x515) becomes 0x80048515.
    EXPECT_EQ(ConvStatusToHResult(conversation->status()), hresultFrom(0x80048000u + r.code));
    conversation->Release();
    server->release();
    EXPECT_TRUE(deleted);
  }
}

// The goodbye code is the same as during sign-on, but with nothing pending the phase part of the
// status is 0.
TEST_F(ServerTest, GoodbyeOutsideAPendingPhaseHasNoPhase) {
  signOn();
  server_->dispatch(wire::BuildGoodbyeReply(server_->serverId(), 4));
  EXPECT_EQ(server_->status(), MakeStatus(1304, 0, kStateFailed));
}

// The walk over the conversations must survive a callback that removes one of them. Conversation 2
// releases conversation 0 from its callback, yet 1 must still be told exactly once, and 3, which
// failed earlier, keeps its own status.
TEST_F(ServerTest, FailureWalkFailsEveryOpenConversationOnce) {
  signOn();
  bool deleted[4] = {};
  RecordingConv* conversations[4];
  for (int i = 0; i < 4; ++i) {
    conversations[i] = new RecordingConv(server_, &deleted[i]);
    conversations[i]->start();
  }
  conversations[3]->setStatus(FailedStatus(Status{7}));  // already failed: left alone
  // The callback of the newest pending one releases an older one, which
  // leaves the list in the middle of the walk.
  struct Count {
    int calls = 0;
    RecordingConv* victim = nullptr;
  } counts[4];
  counts[2].victim = conversations[0];
  for (int i = 0; i < 4; ++i) {
    // The callback ignores statuses other than a failure, so calls made while the conversations
    // are still pending do not count.
    IRConv::addCallback(
        conversations[i], nullptr,
        [](void* user, std::uint32_t s) {
          auto* c = static_cast<Count*>(user);
          if (StatusState(s) != kStateFailed) {
            return;
          }
          ++c->calls;
          if (c->victim != nullptr) {
            c->victim->Release();
            // Cleared after use, so a second failure status could not release the same
            // conversation twice.
            c->victim = nullptr;
          }
        },
        &counts[i]);
  }
  server_->drainReceiveQueue(static_cast<uint32_t>(kStatusConnectionReset));
  const std::uint32_t broken = FailedStatus(kStatusConnectionReset);
  EXPECT_EQ(server_->status(), broken);
  EXPECT_TRUE(deleted[0]);
  EXPECT_EQ(counts[1].calls, 1);
  EXPECT_EQ(counts[2].calls, 1);
  EXPECT_EQ(conversations[1]->status(), broken);
  EXPECT_EQ(conversations[2]->status(), broken);
  EXPECT_EQ(conversations[3]->status(), FailedStatus(Status{7}));
  // Starts at 1 because the callback has already released conversation 0.
  for (int i = 1; i < 4; ++i) {
    conversations[i]->Release();
  }
}

// A reply for a conversation the server does not know is answered with a cancel, but the number is
// remembered so that further replies already on their way do not each cause another one.
TEST_F(ServerTest, UnknownConversationGetsOneCancelPerNumberWithinARingOf64) {
  signOn();
  const std::uint32_t lost = 500000;
  server_->dispatch(replyTo(lost, wire::S_PROGRESS));
  EXPECT_EQ(cancels(), std::vector<std::uint32_t>{lost});
  server_->dispatch(replyTo(lost, wire::S_PROGRESS));
  // The memory goes by the number alone; a reply of another kind for it gets no second cancel
  // either.
  server_->dispatch(replyTo(lost, wire::S_RECORD_DATA));
  EXPECT_TRUE(cancels().empty());
  // 63 newer numbers keep it in the ring; the 64th pushes it out.
  for (std::uint32_t i = 1; i <= 63; ++i) {
    server_->dispatch(replyTo(lost + i, wire::S_PROGRESS));
  }
  EXPECT_EQ(cancels().size(), 63u);
  // A repeated number does not renew its place: lost is still the oldest of the 64 entries, lost
  // to lost + 63, so lost + 64 pushes it out and the next reply for it is cancelled anew.
  server_->dispatch(replyTo(lost, wire::S_PROGRESS));
  EXPECT_TRUE(cancels().empty());
  server_->dispatch(replyTo(lost + 64, wire::S_PROGRESS));
  server_->dispatch(replyTo(lost, wire::S_PROGRESS));
  EXPECT_EQ(cancels(), (std::vector<std::uint32_t>{lost + 64, lost}));
}

// After a final reply there is nothing left to cancel. The queue is not emptied between the steps,
// so the single check at the end covers all of them.
TEST_F(ServerTest, FinalRepliesAndFormatSavesForUnknownConversationsGetNoCancel) {
  signOn();
  server_->dispatch(replyTo(600000, wire::S_END));
  server_->dispatch(replyTo(600001, wire::S_FORMAT_SAVE));
  // A chunked final reply is judged by the inner number.
  const Message inner = wire::MessageWriter::reply(wire::S_FINAL_STRING, 600002)
                            .bytes(Message(3000, 'x').data(), 3000)
                            .finish();
  // Holds how far the reply has been cut between calls of nextReplyChunk; it must start at 0 for
  // each reply.
  std::uint32_t chunked = 0;
  const auto first = wire::nextReplyChunk(inner, &chunked);
  server_->dispatch(*first);
  // Messages that carry no number are not answered.
  server_->dispatch(replyTo(0, wire::S_PROGRESS));
  EXPECT_TRUE(cancels().empty());
}

// The conversation must see one reply, byte for byte the original, and only after the last chunk;
// it never sees the chunks themselves.
TEST_F(ServerTest, ChunkedReplyIsDeliveredOnceWhole) {
  signOn();
  auto* conversation = new RecordingConv(server_);
  conversation->start();
  server_->takeSent();
  wire::MessageWriter writer = wire::MessageWriter::reply(wire::S_FILESIZE, conversation->convId());
  writer.u32(4321);
  // Counting bytes instead of one repeated value, so chunks that were swapped, lost or doubled
  // would show in the comparison.
  for (int i = 0; i < 5000; ++i) {
    writer.u8(static_cast<std::uint8_t>(i));
  }
  const Message reply = writer.finish();
  std::uint32_t chunked = 0;
  std::vector<Message> chunks;
  while (auto chunk = wire::nextReplyChunk(reply, &chunked)) {
    chunks.push_back(*chunk);
  }
  ASSERT_EQ(chunks.size(), 3u);
  // The last chunk carries bytes beyond the reply: they are not taken.
  Message& last = chunks.back();
  last.resize(last.size() + 100, 0xEE);
  // The length field has to grow with the message, so that the extra bytes count as part of the
  // chunk and the test reaches the step that leaves them out.
  putLe32(last.data() + 2, static_cast<std::uint32_t>(last.size()));
  for (const Message& chunk : chunks) {
    server_->dispatch(chunk);
  }
  server_->dispatch(chunks.back());  // no reassembly open any more: dropped
  ASSERT_EQ(conversation->replies.size(), 1u);
  EXPECT_EQ(conversation->replies[0], reply);
  EXPECT_EQ(conversation->fileSize, 4321u);
  EXPECT_TRUE(server_->takeSent().empty());
  conversation->Release();
}

TEST_F(ServerTest, CancelledChunkedReplyIsDroppedAndTheNextOneArrives) {
  signOn();
  auto* conversation = new RecordingConv(server_);
  conversation->start();
  const Message reply = wire::MessageWriter::reply(wire::S_FILESIZE, conversation->convId())
                            .u32(9)
                            .bytes(Message(2500, 1).data(), 2500)
                            .finish();
  std::uint32_t chunked = 0;
  server_->dispatch(*wire::nextReplyChunk(reply, &chunked));
  // The cancel ends the open reassembly, so the rest of the reply that still arrives has nothing
  // to join and is dropped.
  server_->dispatch(replyTo(conversation->convId(), wire::S_CHUNK_CANCEL));
  const auto rest = wire::nextReplyChunk(reply, &chunked);
  server_->dispatch(*rest);
  EXPECT_TRUE(conversation->replies.empty());
  // Back to 0 to cut the same reply again from its beginning; the conversation must still be able
  // to receive it whole.
  chunked = 0;
  while (auto chunk = wire::nextReplyChunk(reply, &chunked)) {
    server_->dispatch(*chunk);
  }
  EXPECT_EQ(conversation->replies.size(), 1u);
  conversation->Release();
}

// The reassembled message carries a chunk number itself. It is not unpacked a second time: its
// conversation fails and gets no reply.
TEST_F(ServerTest, ChunkedReplyCarryingAnotherChunkIsRefused) {
  signOn();
  auto* conversation = new RecordingConv(server_);
  conversation->start();
  Message inner = wire::MessageWriter::reply(wire::S_CHUNK_1, conversation->convId())
                      .u32(3000)
                      .bytes(Message(2990, 0).data(), 2990)
                      .finish();
  std::uint32_t chunked = 0;
  while (auto chunk = wire::nextReplyChunk(inner, &chunked)) {
    server_->dispatch(*chunk);
  }
  EXPECT_EQ(conversation->status(), FailedStatus(kStatusNotUnderstood));
  EXPECT_TRUE(conversation->replies.empty());
  conversation->Release();
}

TEST_F(ServerTest, RefusedChunkAndUnreadableReplyFailTheirConversation) {
  signOn();
  // 0x800480E4 is 0x80048000 plus 228, the same mapping from code to HRESULT as in the goodbye
  // test.
  const HRESULT notUnderstood = hresultFrom(0x800480E4u);
  // A first chunk whose inner message claims another length than the total.
  auto* chunked = new RecordingConv(server_);
  chunked->start();
  const Message reply = wire::MessageWriter::reply(wire::S_FILESIZE, chunked->convId())
                            .u32(9)
                            .bytes(Message(2500, 1).data(), 2500)
                            .finish();
  std::uint32_t cut = 0;
  Message first = *wire::nextReplyChunk(reply, &cut);
  // The inner message starts at offset 18 of the first chunk and has its length at its own offset
  // 2; 100 contradicts the total that the chunk announces.
  putLe32(first.data() + 18 + 2, 100);
  server_->dispatch(first);
  EXPECT_EQ(ConvStatusToHResult(chunked->status()), notUnderstood);
  // A reply whose body lacks the field its handler reads.
  auto* shortReply = new RecordingConv(server_);
  shortReply->start();
  // The file size takes four bytes and only two are there.
  server_->dispatch(replyTo(shortReply->convId(), wire::S_FILESIZE, {1, 2}));
  EXPECT_EQ(ConvStatusToHResult(shortReply->status()), notUnderstood);
  // A message whose length field claims more than arrived is not dispatched.
  auto* overlong = new RecordingConv(server_);
  overlong->start();
  Message claim = replyTo(overlong->convId(), wire::S_FILESIZE, {1, 2, 3, 4});
  // Unlike the two cases before, this message is dropped before it reaches the conversation, which
  // therefore stays pending instead of failing.
  putLe32(claim.data() + 2, 400);
  server_->dispatch(claim);
  EXPECT_TRUE(overlong->replies.empty());
  EXPECT_EQ(overlong->status(), kStatePending);
  for (IRConv* c : {static_cast<IRConv*>(chunked), static_cast<IRConv*>(shortReply),
                    static_cast<IRConv*>(overlong)}) {
    c->Release();
  }
}

// The server answers the pause itself with a resume for the same conversation number; the
// conversation is not told.
TEST_F(ServerTest, PausedConversationIsResumed) {
  signOn();
  auto* conversation = new RecordingConv(server_);
  conversation->start();
  server_->takeSent();
  server_->dispatch(replyTo(conversation->convId(), wire::S_CONV_PAUSED));
  const std::vector<Message> sent = server_->takeSent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(numberOf(sent[0]), wire::C_CONV_RESUME);
  EXPECT_EQ(at14(sent[0]), conversation->convId());
  EXPECT_TRUE(conversation->replies.empty());
  conversation->Release();
}

TEST_F(ServerTest, KeepAliveIsAnsweredOnlyWhenTheServerAskedForIt) {
  // A fresh server for each setting, as the options are fixed by the sign-on. The same keep-alive
  // message is then sent to both, so only the option can make the difference.
  for (std::uint32_t options : {0u, kOptionKeepAlive}) {
    bool deleted = false;
    QueueServer* server = QueueServer::create(&deleted);
    server->signOn(19, options);
    server->takeSent();
    server->dispatch(replyTo(0, wire::S_KEEPALIVE));
    const std::vector<Message> sent = server->takeSent();
    if (options == 0) {
      EXPECT_TRUE(sent.empty());
    } else {
      ASSERT_EQ(sent.size(), 1u);
      EXPECT_EQ(numberOf(sent[0]), kKeepAliveAnswer);
      // The answer ends right after the four bytes of its number at offset 14, which is 0 because
      // it belongs to no conversation.
      EXPECT_EQ(sent[0].size(), 18u);
      EXPECT_EQ(at14(sent[0]), 0u);
    }
    server->release();
    EXPECT_TRUE(deleted);
  }
}

TEST_F(ServerTest, LastReleaseOfASignedOnServerWithoutLinkClosesAtOnce) {
  signOn();
  // Drops the only reference, so the flag must be set before the call returns; TearDown then
  // leaves the server alone.
  server_->release();
  // Not connected: closed at once, the goodbye queued to no link.
  EXPECT_TRUE(serverDeleted_);
}

// Here the hello has gone out but no reply has come, so the release happens in the middle of
// signing on and must still delete the server at once.
TEST_F(ServerTest, ServerThatNeverSignedOnIsDeletedWithoutGoodbye) {
  server_->sendHello(MakeStatus(0, kPhaseConnect, kStateDone));
  server_->release();
  EXPECT_TRUE(serverDeleted_);
}

TEST_F(ServerTest, ProcessWideListHoldsLiveServers) {
  // Walks the list under its lock, because the list is shared by the whole process. It compares
  // addresses only and reads nothing through wanted.
  auto listed = [](IRServer* wanted) {
    std::lock_guard<std::mutex> guard(IRServer::serverListLock());
    for (IRServer* s = IRServer::firstServer(); s != nullptr; s = s->nextServer()) {
      if (s == wanted) {
        return true;
      }
    }
    return false;
  };
  EXPECT_TRUE(listed(server_));
  bool deleted = false;
  QueueServer* other = QueueServer::create(&deleted);
  EXPECT_TRUE(listed(other));
  other->release();
  EXPECT_TRUE(deleted);
  // Taking the other server out must leave the rest of the list linked, so the first one is still
  // found.
  EXPECT_TRUE(listed(server_));
}

}  // namespace
}  // namespace norvane
