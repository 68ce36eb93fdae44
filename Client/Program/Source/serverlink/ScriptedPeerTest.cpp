/*
 * Runs a server link against a peer played by a script and checks what passes between them:
 * command order, chunks in both directions, the goodbye, broken links and a link without room. The
 * fixture only creates the server; a test sets its script, if it needs one, before it calls open,
 * and most then wait for sign-on. The link works on a connection thread of its own, so results are
 * awaited with PumpUntil, and settleLink lets that thread catch up before a check that something
 * did not happen.
 */
#include "Client/Program/Source/serverlink/ScriptedPeer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "Client/Program/Source/serverlink/LinkTestSupport.h"
#include "Engine/service/shared/MessageChunks.h"
#include "Platform/core/MessageLoop.h"

namespace norvane {
namespace {

using namespace linktest;

// Answers C_HALLO, and C_FILESIZE_GET with an S_FILESIZE of `replyBytes`
// bytes (chunked when long).
ScriptedPeer::Script serverScript(std::size_t replyBytes = 22) {
  const ScriptedPeer::Script hello = ScriptedPeer::signOn(19, 0);
  return [hello, replyBytes](ScriptedPeer& peer, const Message& command) {
    hello(peer, command);
    if (numberOf(command) != wire::C_FILESIZE_GET) {
      return;
    }
    wire::MessageWriter writer =
        wire::MessageWriter::reply(wire::S_FILESIZE, at14(command)).u32(777);
    // Pads the reply up to replyBytes; a reply that is already that long stays as it is. The value
    // 777 comes before the padding, so the tests look for the same file size whatever the length.
    for (std::size_t i = writer.size(); i < replyBytes; ++i) {
      writer.u8(static_cast<std::uint8_t>(i));
    }
    ReplyAsEngine(peer, writer.finish());
  };
}

class ScriptedLinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server_ = ScriptedServer::create(&peer_);
    ASSERT_NE(server_, nullptr);
  }
  void TearDown() override {
    // A test that released the server itself has already waited for its deletion; a second release
    // here would touch a deleted object.
    if (!peer_.serverDeleted()) {
      server_->release();
    }
    // The server was given a pointer to peer_, so the fixture must not go away before the server
    // has.
    EXPECT_TRUE(PumpUntil([&] { return peer_.serverDeleted(); }));
  }
  bool signedOn() { return server_->status() == MakeStatus(0, kPhaseSignOn, kStateDone); }
  // Waits until everything posted to the connection thread so far has run.
  void settleLink() {
    // Atomic because the connection thread sets it while this thread reads it.
    std::atomic<bool> reached{false};
    server_->onConnectionThread([&] { reached = true; });
    ASSERT_TRUE(PumpUntil([&] { return reached.load(); }));
  }

  ScriptedPeer peer_;
  ScriptedServer* server_ = nullptr;
};

TEST_F(ScriptedLinkTest, CommandsQueuedBeforeTheLinkIsUpFollowTheHello) {
  peer_.setScript(serverScript());
  auto* conversation = new RecordingConv(server_);
  // Started before open, so the command has to wait in the queue; C_HALLO must still be the first
  // to leave.
  ASSERT_TRUE(conversation->start());
  ASSERT_EQ(server_->open(), kStatusOk);
  ASSERT_TRUE(PumpUntil([&] { return conversation->fileSize == 777; }));
  EXPECT_TRUE(signedOn());
  EXPECT_EQ(peer_.commandNumbers(),
            (std::vector<std::uint16_t>{wire::C_HALLO, wire::C_FILESIZE_GET}));
  EXPECT_STREQ(server_->storedServerText(), "Scripted peer");
  conversation->Release();
}

TEST_F(ScriptedLinkTest, ChunkedReplyCrossesTheThreadsAndArrivesOnce) {
  peer_.setScript(serverScript(7000));
  ASSERT_EQ(server_->open(), kStatusOk);
  auto* conversation = new RecordingConv(server_);
  ASSERT_TRUE(conversation->start());
  ASSERT_TRUE(PumpUntil([&] { return conversation->fileSize == 777; }));
  // The wait above ends at the first delivery. Letting the connection thread finish its posted
  // work gives a second copy of the reply the chance to show up in the count below.
  settleLink();
  PumpUntil([] { return true; });
  ASSERT_EQ(conversation->replies.size(), 1u);
  EXPECT_EQ(conversation->replies[0].size(), 7000u);
  conversation->Release();
}

struct CutCase {
  const char* name;
  std::size_t length;
  std::vector<std::size_t> written;  // sizes of the messages on the link
};

class ScriptedLinkCut : public ScriptedLinkTest, public ::testing::WithParamInterface<CutCase> {};

TEST_P(ScriptedLinkCut, LongCommandsLeaveAsChunksOfAtMost500Bytes) {
  peer_.setScript(ScriptedPeer::signOn());
  ASSERT_EQ(server_->open(), kStatusOk);
  ASSERT_TRUE(PumpUntil([&] { return signedOn(); }));
  // Sign-on has already written messages, so the chunks are counted from here.
  const std::size_t before = peer_.written().size();
  auto* conversation = new RecordingConv(server_);
  Message block(GetParam().length);
  // The first 18 bytes are the header and stay unset, since sending fills in number and
  // conversation id. The pattern repeats only every 256 bytes, so a lost or misplaced chunk shows
  // in the comparison below.
  for (std::size_t i = 18; i < block.size(); ++i) {
    block[i] = static_cast<std::uint8_t>(i * 13);
  }
  ASSERT_EQ(conversation->sendBlock(wire::C_FMTFILE_OPEN, block.data(), block.size(), 0), 1);
  const std::size_t expected = before + GetParam().written.size();
  ASSERT_TRUE(PumpUntil([&] { return peer_.written().size() == expected; }));
  const std::vector<Message> written = peer_.written();
  for (std::size_t i = 0; i < GetParam().written.size(); ++i) {
    const Message& m = written[before + i];
    EXPECT_EQ(m.size(), GetParam().written[i]) << i;
    // A command that fits in one message keeps its own number; the chunk numbers appear only once
    // it is cut.
    if (GetParam().written.size() > 1) {
      EXPECT_EQ(numberOf(m), i == 0 ? wire::C_CHUNK_1 : wire::C_CHUNK_N);
    }
  }
  // written() holds the messages as they crossed the link, commands() the command joined together
  // again.
  const Message whole = peer_.commands().back();
  EXPECT_EQ(whole.size(), GetParam().length);
  EXPECT_EQ(numberOf(whole), wire::C_FMTFILE_OPEN);
  EXPECT_EQ(at14(whole), conversation->convId());
  EXPECT_TRUE(std::equal(whole.begin() + 18, whole.end(), block.begin() + 18));
  conversation->setStatus(kStateDone);
  conversation->Release();
}

// The sizes fit an overhead of 22 bytes in the first chunk and 18 in later ones, so they carry 478
// and 482 bytes. For 501 bytes, 23 are left after the first chunk, and 23 + 18 = 41. For 1000, 522
// are left, the second chunk takes 482, and 40 + 18 = 58.
INSTANTIATE_TEST_SUITE_P(Lengths, ScriptedLinkCut,
                         ::testing::Values(CutCase{"Whole500", 500, {500}},
                                           CutCase{"Cut501", 501, {500, 41}},
                                           CutCase{"Cut1000", 1000, {500, 500, 58}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ScriptedLinkTest, LastReleaseSaysGoodbyeBeforeTheLinkCloses) {
  peer_.setScript(ScriptedPeer::signOn());
  ASSERT_EQ(server_->open(), kStatusOk);
  ASSERT_TRUE(PumpUntil([&] { return signedOn(); }));
  // Read now, because the server may be gone once it is released.
  const std::uint32_t id = server_->serverId();
  server_->release();
  ASSERT_TRUE(PumpUntil([&] { return peer_.serverDeleted(); }));
  const std::vector<Message> written = peer_.written();
  ASSERT_FALSE(written.empty());
  EXPECT_EQ(numberOf(written.back()), wire::C_GOODBYE);
  EXPECT_EQ(at14(written.back()), id);
  EXPECT_EQ(written.back().size(), 18u);
}

TEST_F(ScriptedLinkTest, ServerThatNeverSignedOnClosesWithoutGoodbye) {
  ASSERT_EQ(server_->open(), kStatusOk);  // the peer never answers C_HALLO
  ASSERT_TRUE(PumpUntil([&] { return peer_.written().size() == 1; }));
  server_->release();
  ASSERT_TRUE(PumpUntil([&] { return peer_.serverDeleted(); }));
  EXPECT_EQ(peer_.commandNumbers(), std::vector<std::uint16_t>{wire::C_HALLO});
}

TEST_F(ScriptedLinkTest, BrokenLinkFailsEveryOpenConversation) {
  peer_.setScript(ScriptedPeer::signOn());
  ASSERT_EQ(server_->open(), kStatusOk);
  ASSERT_TRUE(PumpUntil([&] { return signedOn(); }));
  auto* first = new RecordingConv(server_);
  auto* second = new RecordingConv(server_);
  first->start();
  // The first command must be out before writes start to fail, so that the second conversation's
  // write is the one that finds the break.
  settleLink();
  peer_.breakWrites();
  second->start();  // its write fails: the link is broken
  const std::uint32_t broken = FailedStatus(kStatusConnectionReset);
  ASSERT_TRUE(PumpUntil([&] { return server_->status() == broken; }));
  // Checked without another wait: once the server shows the failure, its open conversations must
  // show it too, even the one whose own write went through.
  EXPECT_EQ(first->status(), broken);
  EXPECT_EQ(second->status(), broken);
  first->Release();
  second->Release();
}

TEST_F(ScriptedLinkTest, LinkBreakReportedByTheTransportReachesTheMainThread) {
  peer_.setScript(ScriptedPeer::signOn());
  ASSERT_EQ(server_->open(), kStatusOk);
  ASSERT_TRUE(PumpUntil([&] { return signedOn(); }));
  // No write is under way here; the transport reports the break, and its code must come through
  // unchanged in the server's status.
  peer_.breakLink(10060);
  ASSERT_TRUE(PumpUntil([&] { return server_->status() == FailedStatus(Status{10060}); }));
}

TEST_F(ScriptedLinkTest, FullLinkHoldsTheQueueUntilItHasRoom) {
  peer_.setScript(ScriptedPeer::signOn());
  ASSERT_EQ(server_->open(), kStatusOk);
  ASSERT_TRUE(PumpUntil([&] { return signedOn(); }));
  const std::size_t before = peer_.written().size();
  peer_.setFull(true);
  auto* conversation = new RecordingConv(server_);
  conversation->start();
  // Without this the next check could pass merely because the connection thread had not yet
  // reached the command.
  settleLink();
  EXPECT_EQ(peer_.written().size(), before);
  // No further command is sent, so room on the link must by itself get the waiting one moving.
  peer_.setFull(false);
  ASSERT_TRUE(PumpUntil([&] { return peer_.written().size() == before + 1; }));
  EXPECT_EQ(peer_.commandNumbers().back(), wire::C_FILESIZE_GET);
  conversation->Release();
}

}  // namespace
}  // namespace norvane
