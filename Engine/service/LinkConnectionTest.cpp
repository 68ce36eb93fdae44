#include "Engine/service/LinkConnection.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Engine/service/PollableItem.h"
#include "Engine/service/Poller.h"
#include "Engine/service/shared/LinkLayout.h"
#include "Engine/service/shared/MemoryCommunication.h"
#include "Engine/service/shared/MessageChunks.h"
#include "Engine/service/shared/MessageNumbers.h"
#include "Engine/service/shared/ReplyCache.h"
#include "Engine/storage/shared/AllocationFault.h"
#include "Engine/storage/shared/ByteOrder.h"
#include "Platform/core/MessageLoop.h"

namespace norvane::engine {
namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint16_t kShortCommand = 1235;  // its rule: at most 500 bytes
constexpr uint16_t kLongCommand = 1237;   // its rule: at most 1 MiB
constexpr uint16_t kClientA = 7;
constexpr uint16_t kClientB = 9;

// Stands in for the command table and the client objects: C_HALLO adds a
// client with the message's id; whole commands are recorded.
class TestHandler : public LinkClientHandler {
 public:
  wire::LengthCheck lengthCheck() override {
    return [](uint16_t number, uint32_t length) {
      if (number == kLongCommand) return length <= (1u << 20);
      return length <= wire::kClientMessageLimit;
    };
  }
  void hello(LinkConnection& link, MessagePtr message) override {
    clients.push_back(std::make_unique<LinkClient>(getLe16(message->data()), *this));
    link.addClient(clients.back().get());
  }
  void dispatch(LinkClient& client, MessagePtr message) override {
    delivered.push_back(message->bytes);
    deliveredTo.push_back(client.id());
  }
  void detached(LinkClient& client) override { detachedIds.push_back(client.id()); }

  LinkClient& client(size_t i) { return *clients.at(i); }

  std::vector<std::unique_ptr<LinkClient>> clients;
  std::vector<Bytes> delivered;
  std::vector<uint16_t> deliveredTo;
  std::vector<uint16_t> detachedIds;
};

Bytes command(uint16_t clientId, uint16_t number, size_t total, uint16_t flags = 0) {
  auto writer = wire::MessageWriter::command(number, 5, flags);
  for (size_t i = writer.size(); i < total; ++i) writer.u8(static_cast<uint8_t>(i * 7));
  return writer.finish(clientId);
}

Bytes reply(uint16_t number, uint32_t conversation, size_t total) {
  auto writer = wire::MessageWriter::reply(number, conversation);
  for (size_t i = writer.size(); i < total; ++i) writer.u8(static_cast<uint8_t>(i * 13));
  return writer.finish();
}

// The engine's link over a real pair of shared-memory sides in this
// process, with its poller window on this thread. The client side has no
// window: it is read and written by the test.
class LinkConnectionTest : public ::testing::Test {
 protected:
  void SetUp() override { bringUp(link::kEngineRingSize); }
  void TearDown() override {
    LinkConnection::closeAll();
    pump();
  }

  void bringUp(uint32_t outgoingRing) {
    std::string error;
    ASSERT_TRUE(poller_.create(&error)) << error;
    uint32_t pid, ticks, counter;
    ASSERT_EQ(client_->initClient(&pid, &ticks, &counter), 0);
    auto memory = std::make_unique<link::MemoryCommunication>();
    ASSERT_EQ(memory->initServer(pid, ticks, counter, outgoingRing, link::kEngineRingSize), 0);
    ASSERT_EQ(client_->initClient2(), 0);
    link_ = LinkConnection::create(&handler_);
    ASSERT_TRUE(link_->attach(&poller_, std::move(memory), &error)) << error;
    pump();
  }

  // The link made again with an outgoing ring of 2,500 bytes (room for
  // 2,499) and client A on it.
  void reopenWithOutgoingRoom2499() {
    LinkConnection::closeAll();
    client_ = std::make_unique<link::MemoryCommunication>();
    poller_.destroy();
    bringUp(2500);
    hello(kClientA);
  }

  void pump() {
    Msg msg;
    while (PeekMessage(&msg, 0, 0, 0, kPeekRemove)) DispatchMessage(&msg);
  }

  void clientWrite(const Bytes& bytes) {
    size_t at = 0;
    while (at < bytes.size()) {
      const int n = client_->write(bytes.data() + at, static_cast<int>(bytes.size() - at));
      ASSERT_GT(n, 0);
      at += static_cast<size_t>(n);
      pump();
    }
    pump();
  }

  Bytes clientRead() {
    Bytes got;
    uint8_t buffer[4096];
    int n;
    while ((n = client_->read(buffer, sizeof buffer)) > 0)
      got.insert(got.end(), buffer, buffer + n);
    return got;
  }

  // Splits what the client read into messages by their length fields.
  static std::vector<Bytes> messages(const Bytes& bytes) {
    std::vector<Bytes> out;
    for (size_t at = 0; at + wire::kHeadSize <= bytes.size();) {
      const uint32_t total = getLe32(bytes.data() + at + wire::kTotalLengthOffset);
      if (total < wire::kHeadSize || at + total > bytes.size()) break;
      out.emplace_back(bytes.begin() + at, bytes.begin() + at + total);
      at += total;
    }
    return out;
  }

  void hello(uint16_t clientId) {
    clientWrite(command(clientId, wire::C_HALLO, 30));
    ASSERT_NE(link_->findClient(clientId), nullptr);
  }

  // Queues a reply for the i-th client of the link, its id written in as
  // the client's sending does.
  void queueFor(size_t i, Bytes bytes, const uint8_t* cacheKey = nullptr) {
    wire::setClientId(bytes, handler_.client(i).id());
    link_->queue(NewMessageBuffer(std::move(bytes)), cacheKey);
  }

  bool linkGone() const { return LinkConnection::all().empty(); }

  // The poller's clock, moved by the tests that look at the idle timer.
  uint32_t clockMs_ = 1000;
  Poller poller_{[this] { return clockMs_; }};
  TestHandler handler_;
  std::unique_ptr<link::MemoryCommunication> client_ =
      std::make_unique<link::MemoryCommunication>();
  LinkConnection* link_ = nullptr;
};

struct ChunkCase {
  size_t replyLength;
  std::vector<std::pair<uint16_t, size_t>> messages;  // number and length of each on the wire
};

TEST_F(LinkConnectionTest, LongRepliesLeaveAsChunksOfTheirSizes) {
  hello(kClientA);
  const ChunkCase cases[] = {
      {2000, {{9010, 2000}}},
      {2001, {{wire::S_CHUNK_1, 2000}, {wire::S_CHUNK_N, 33}}},
      {5000, {{wire::S_CHUNK_1, 2000}, {wire::S_CHUNK_N, 2000}, {wire::S_CHUNK_N, 1046}}},
  };
  for (const ChunkCase& c : cases) {
    SCOPED_TRACE(c.replyLength);
    Bytes whole = reply(9010, 44, c.replyLength);
    queueFor(0, whole);
    pump();
    const std::vector<Bytes> got = messages(clientRead());
    ASSERT_EQ(got.size(), c.messages.size());
    wire::ReplyChunkAssembler assembler;
    Bytes rebuilt;
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(getLe16(got[i].data() + wire::kNumberOffset), c.messages[i].first);
      EXPECT_EQ(got[i].size(), c.messages[i].second);
      EXPECT_EQ(getLe16(got[i].data()), kClientA);
      EXPECT_EQ(getLe32(got[i].data() + wire::kReplyConversationOffset), 44u);
      if (got.size() > 1) assembler.accept(got[i].data(), got[i].size(), &rebuilt);
    }
    if (got.size() == 1) rebuilt = got[0];
    wire::setClientId(whole, kClientA);
    EXPECT_EQ(rebuilt, whole);
  }
}

TEST_F(LinkConnectionTest, ChunkedCommandArrivesOnceWhole) {
  hello(kClientA);
  const Bytes whole = command(kClientA, kLongCommand, 600);
  uint32_t chunked = 0;
  const Bytes first = *wire::nextCommandChunk(whole, 31, &chunked);
  const Bytes second = *wire::nextCommandChunk(whole, 31, &chunked);
  EXPECT_EQ(first.size(), 22u + 478u);
  EXPECT_EQ(second.size(), 18u + 122u);
  clientWrite(first);
  EXPECT_TRUE(handler_.delivered.empty());
  clientWrite(second);
  ASSERT_EQ(handler_.delivered.size(), 1u);
  EXPECT_EQ(handler_.delivered[0], whole);
  // A further chunk of the finished command belongs to no open reassembly.
  clientWrite(second);
  EXPECT_EQ(handler_.delivered.size(), 1u);
  EXPECT_FALSE(linkGone());
}

TEST_F(LinkConnectionTest, ChunksBeyondTheAnnouncedTotalAreNotTaken) {
  hello(kClientA);
  const Bytes whole = command(kClientA, kLongCommand, 600);
  uint32_t chunked = 0;
  clientWrite(*wire::nextCommandChunk(whole, 3, &chunked));
  // The next chunk carries 482 bytes where 122 are missing.
  Bytes overrun = command(kClientA, wire::C_CHUNK_N, 18 + 482);
  putLe32(overrun.data() + 14, 3);
  std::memcpy(overrun.data() + 18, whole.data() + 478, 122);
  clientWrite(overrun);
  ASSERT_EQ(handler_.delivered.size(), 1u);
  EXPECT_EQ(handler_.delivered[0], whole);
  EXPECT_FALSE(linkGone());
}

TEST_F(LinkConnectionTest, TrailerMatchingTheCachedReplyGivesTheShortConfirmation) {
  hello(kClientA);
  const Bytes cached = reply(2010, 8, 300);
  uint8_t key[20];
  wire::replyCacheKey(cached, key);
  queueFor(0, cached, key);
  Bytes other = cached;
  other.back() ^= 1;
  queueFor(0, other, key);
  pump();
  const std::vector<Bytes> got = messages(clientRead());
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].size(), 34u);
  EXPECT_EQ(getLe16(got[0].data() + wire::kFlagsOffset) & wire::kFlagTrailer, wire::kFlagTrailer);
  EXPECT_EQ(got[1].size(), 300u);
  EXPECT_EQ(getLe16(got[1].data() + wire::kFlagsOffset), 0);
}

TEST_F(LinkConnectionTest, FullRingStopsTheSendAndClearToSendResumesIt) {
  reopenWithOutgoingRoom2499();
  std::vector<Bytes> sent;
  for (int i = 0; i < 6; ++i) {
    sent.push_back(reply(2000 + 2 * i, static_cast<uint32_t>(i), 900));
    wire::setClientId(sent.back(), kClientA);
    queueFor(0, sent.back());
  }
  pump();
  EXPECT_FALSE(link_->item()->writable());
  EXPECT_TRUE(link_->item()->wantsWrite());
  EXPECT_EQ(link_->bytesOut(), 2499u);
  Bytes got;
  for (int round = 0; round < 10 && got.size() < 6 * 900; ++round) {
    const Bytes more = clientRead();  // reading a full ring posts 1124
    got.insert(got.end(), more.begin(), more.end());
    pump();
  }
  EXPECT_EQ(messages(got), sent);
  EXPECT_EQ(link_->queuedCount(), 0u);
  EXPECT_FALSE(link_->item()->wantsWrite());
}

// A reply built whole goes into the ring from its own bytes only with
// nothing queued before it and room for all of it; otherwise it is left as
// it was, to be queued behind what waits, and the client reads every reply
// in the order they were made.
TEST_F(LinkConnectionTest, AReplySentAtOnceNeverPassesOneThatWaitsForRoom) {
  reopenWithOutgoingRoom2499();
  std::vector<Bytes> sent;
  const auto make = [&](uint32_t conversation, size_t length) {
    sent.push_back(reply(9010, conversation, length));
    wire::setClientId(sent.back(), kClientA);
    return sent.back();
  };
  Bytes first = make(1, 900);
  EXPECT_TRUE(link_->sendAtOnce(first, nullptr));
  EXPECT_EQ(link_->bytesOut(), 900u);
  Bytes tooLong = make(2, 1700);  // 1,599 bytes of room left
  EXPECT_FALSE(link_->sendAtOnce(tooLong, nullptr));
  EXPECT_EQ(tooLong, sent.back());
  link_->queue(NewMessageBuffer(std::move(tooLong)));
  EXPECT_EQ(link_->queuedCount(), 1u);
  Bytes behind = make(3, 100);
  EXPECT_FALSE(link_->sendAtOnce(behind, nullptr));
  link_->queue(NewMessageBuffer(std::move(behind)));
  link_->queue(NewMessageBuffer(make(4, 60)));
  EXPECT_EQ(link_->queuedCount(), 3u);
  Bytes got;
  for (int round = 0; round < 10 && link_->queuedCount() > 0; ++round) {
    const Bytes more = clientRead();
    got.insert(got.end(), more.begin(), more.end());
    pump();
  }
  Bytes last = make(5, 50);
  EXPECT_TRUE(link_->sendAtOnce(last, nullptr));
  const Bytes rest = clientRead();
  got.insert(got.end(), rest.begin(), rest.end());
  EXPECT_EQ(messages(got), sent);
  EXPECT_EQ(link_->messagesOut(), 5u);
}

TEST_F(LinkConnectionTest, RepliesGoToTheirClientsAndAnUnknownIdClosesTheLinkForBoth) {
  hello(kClientA);
  hello(kClientB);
  clientWrite(command(kClientB, kShortCommand, 40));
  clientWrite(command(kClientA, kShortCommand, 50));
  EXPECT_EQ(handler_.deliveredTo, (std::vector<uint16_t>{kClientB, kClientA}));
  queueFor(1, reply(2050, 1, 17));
  pump();
  const std::vector<Bytes> got = messages(clientRead());
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].size(), 17u);
  EXPECT_EQ(getLe16(got[0].data()), kClientB);
  clientWrite(command(33, kShortCommand, 40));
  EXPECT_TRUE(linkGone());
  EXPECT_EQ(handler_.detachedIds, (std::vector<uint16_t>{kClientA, kClientB}));
  EXPECT_EQ(handler_.client(0).link(), nullptr);
}

// The idle timer counts from the link's last message in or out: the empty
// looks at the ring that follow every request (the read goes on until the
// ring is empty, a client's run looks once more) and a send with nothing
// queued do not start it again.
TEST_F(LinkConnectionTest, OnlyMessagesInOrOutStartTheIdleTimerAgain) {
  hello(kClientA);
  const uint32_t helloAt = clockMs_;
  const PollableItem& item = *link_->item();
  clockMs_ += 5000;
  link_->onReadable();
  link_->SendFromQueue();
  pump();
  EXPECT_TRUE(item.timerDue(helloAt + kIdleTimerMs));

  clientWrite(command(kClientA, kShortCommand, 40));
  ASSERT_EQ(handler_.delivered.size(), 1u);
  EXPECT_FALSE(item.timerDue(helloAt + kIdleTimerMs));
  EXPECT_TRUE(item.timerDue(clockMs_ + kIdleTimerMs));

  clockMs_ += 5000;
  queueFor(0, reply(2050, 1, 17));
  pump();
  ASSERT_EQ(messages(clientRead()).size(), 1u);
  EXPECT_FALSE(item.timerDue(clockMs_ + kIdleTimerMs - 1));
  EXPECT_TRUE(item.timerDue(clockMs_ + kIdleTimerMs));
}

TEST_F(LinkConnectionTest, LastClientLeavingClosesTheLink) {
  hello(kClientA);
  link_->removeClient(&handler_.client(0));
  pump();
  EXPECT_TRUE(linkGone());
}

Bytes withLength(Bytes bytes, uint32_t total) {
  putLe32(bytes.data() + wire::kTotalLengthOffset, total);
  return bytes;
}

Bytes firstChunkWithInnerLength(uint32_t announced, uint32_t inner) {
  const Bytes whole = command(kClientA, kLongCommand, 600);
  uint32_t chunked = 0;
  Bytes chunk = *wire::nextCommandChunk(whole, 4, &chunked);
  putLe32(chunk.data() + 18, announced);
  putLe32(chunk.data() + 22 + wire::kTotalLengthOffset, inner);
  return chunk;
}

struct BadInput {
  const char* name;
  Bytes bytes;
  bool closes;
};

class LinkConnectionBadInput : public LinkConnectionTest,
                               public ::testing::WithParamInterface<BadInput> {};

TEST_P(LinkConnectionBadInput, IsRefusedAndNeverDelivered) {
  hello(kClientA);
  clientWrite(GetParam().bytes);
  EXPECT_TRUE(handler_.delivered.empty());
  EXPECT_EQ(linkGone(), GetParam().closes);
}

INSTANTIATE_TEST_SUITE_P(
    Messages, LinkConnectionBadInput,
    ::testing::Values(
        BadInput{"LengthBelowTheCommandHead", withLength(command(kClientA, kShortCommand, 18), 17),
                 true},
        BadInput{"LengthBelowTheHeadAndTrailer",
                 command(kClientA, kShortCommand, 37, wire::kFlagTrailer), true},
        BadInput{"LengthZero", withLength(command(kClientA, kShortCommand, 18), 0), true},
        BadInput{"LengthAboveItsRule", command(kClientA, kShortCommand, 501), true},
        BadInput{"LengthAboveEveryRule",
                 withLength(command(kClientA, kLongCommand, 18), 0xFFFFFFFF), true},
        BadInput{"UnknownClientId", command(12, kShortCommand, 30), true},
        BadInput{"FirstChunkWhoseInnerLengthDisagrees", firstChunkWithInnerLength(600, 601), true},
        BadInput{"FirstChunkAboveTheCommandsRule", firstChunkWithInnerLength(2u << 20, 2u << 20),
                 true},
        BadInput{"ChunkOfNoOpenCommand",
                 [] {
                   Bytes chunk = command(kClientA, wire::C_CHUNK_N, 40);
                   putLe32(chunk.data() + 14, 99);
                   return chunk;
                 }(),
                 false},
        BadInput{"CancelOfNoOpenCommand", command(kClientA, wire::C_CHUNK_CANCEL, 18), false}),
    [](const auto& info) { return std::string(info.param.name); });

// A message is taken whole from what one read of the ring brought, or put
// together from several reads: cut anywhere, in its head or its body, the
// messages of a stream arrive whole, in order and unchanged.
TEST_F(LinkConnectionTest, MessagesCutAnywhereAcrossReadsArriveWholeAndInOrder) {
  hello(kClientA);
  const Bytes stream[] = {command(kClientA, kShortCommand, 18),
                          command(kClientA, kShortCommand, 43),
                          command(kClientA, kLongCommand, 3000)};
  Bytes all;
  for (const Bytes& message : stream) all.insert(all.end(), message.begin(), message.end());
  // The length of each write; the rest of the stream goes in one.
  const std::vector<size_t> cuts[] = {{},   {1},  {9},     {10},    {17},
                                      {18}, {19}, {4, 60}, {61, 2}, {100}};
  for (const std::vector<size_t>& pieces : cuts) {
    handler_.delivered.clear();
    size_t at = 0;
    for (const size_t piece : pieces) {
      clientWrite(Bytes(all.begin() + at, all.begin() + at + piece));
      at += piece;
    }
    clientWrite(Bytes(all.begin() + at, all.end()));
    ASSERT_EQ(handler_.delivered.size(), 3u) << "first piece " << (pieces.empty() ? 0 : pieces[0]);
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(handler_.delivered[i], stream[i]) << i;
  }
  EXPECT_FALSE(linkGone());
}

TEST_F(LinkConnectionTest, LengthBeyondWhatArrivedIsNeverReadPastItsEnd) {
  hello(kClientA);
  const Bytes whole = command(kClientA, kShortCommand, 100);
  clientWrite(Bytes(whole.begin(), whole.begin() + 50));
  EXPECT_TRUE(handler_.delivered.empty());
  EXPECT_FALSE(linkGone());
  client_.reset();  // the peer goes with half a message sent
  pump();
  EXPECT_TRUE(handler_.delivered.empty());
  EXPECT_TRUE(linkGone());
}

struct CloseSeenFirst {
  const char* name;
  bool readingHeldBack;  // the client's flow control had stopped the reads
  bool replyQueued;      // a reply for the peer was waiting for the ring
};

class LinkConnectionPeerCloses : public LinkConnectionTest,
                                 public ::testing::WithParamInterface<CloseSeenFirst> {};

// The peer writes commands it awaits no reply for and closes at once; the
// engine's send (a client's run sends after its commands) meets the close
// before any read has taken those commands from the ring. They are still
// delivered, in order, and only then does the link end.
TEST_P(LinkConnectionPeerCloses, EverythingWrittenBeforeTheCloseIsDelivered) {
  hello(kClientA);
  if (GetParam().readingHeldBack) link_->item()->suspend();
  if (GetParam().replyQueued) queueFor(0, reply(2050, 1, 40));
  const Bytes first = command(kClientA, kShortCommand, 60);
  const Bytes second = command(kClientA, kShortCommand, 31);
  for (const Bytes* message : {&first, &second}) {
    ASSERT_EQ(client_->write(message->data(), static_cast<int>(message->size())),
              static_cast<int>(message->size()));
  }
  client_.reset();
  link_->onWritable();
  EXPECT_TRUE(handler_.delivered.empty()) << "the send reads nothing itself";
  EXPECT_FALSE(linkGone());
  pump();
  EXPECT_EQ(handler_.delivered, (std::vector<Bytes>{first, second}));
  EXPECT_TRUE(linkGone());
  EXPECT_EQ(handler_.detachedIds, (std::vector<uint16_t>{kClientA}));
}

INSTANTIATE_TEST_SUITE_P(Sends, LinkConnectionPeerCloses,
                         ::testing::Values(CloseSeenFirst{"Reading", false, false},
                                           CloseSeenFirst{"WithAReplyQueued", false, true},
                                           CloseSeenFirst{"ReadingHeldBack", true, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(LinkConnectionTest, IncomingMessageThatCannotBeAllocatedClosesTheLink) {
  hello(kClientA);
  ScopedAllocationFault fault(1);
  clientWrite(command(kClientA, kShortCommand, 100));
  EXPECT_TRUE(handler_.delivered.empty());
  EXPECT_TRUE(linkGone());
}

TEST_F(LinkConnectionTest, TrailerIsNotCountedByTheLengthRule) {
  hello(kClientA);
  clientWrite(command(kClientA, kShortCommand, 520, wire::kFlagTrailer));
  ASSERT_EQ(handler_.delivered.size(), 1u);
  EXPECT_EQ(handler_.delivered[0].size(), 520u);
}

}  // namespace
}  // namespace norvane::engine
