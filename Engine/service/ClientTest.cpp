#include "Engine/service/Client.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

#include "Engine/service/ClientReplies.h"
#include "Engine/service/CommandTable.h"
#include "Engine/service/Conversation.h"
#include "Engine/service/EngineClients.h"
#include "Engine/service/RecordingPort.h"
#include "Engine/service/shared/GoodbyeMessage.h"
#include "Engine/service/shared/Message.h"
#include "Engine/service/shared/MessageNames.h"
#include "Engine/storage/shared/AllocationFault.h"
#include "Engine/storage/shared/ByteOrder.h"

namespace norvane::engine {
namespace {

uint32_t fakeNow = 0;
uint32_t fakeClock() { return fakeNow; }

// An entry that runs `slices` times, each time until the slice is used up
// (the test's clock moves 300 ms per look).
class SlicedEntry final : public Queued {
 public:
  SlicedEntry(Client* client, uint32_t conversation, int* runs)
      : Queued(client, 1501, conversation, nullptr), runs_(runs) {}
  bool run() override {
    ++*runs_;
    while (!TimeSliceExpired(client())) fakeNow += 300;
    return *runs_ >= 3;
  }
  bool refersTo(uint32_t number) const override { return number == conversation(); }

 private:
  int* runs_;
};

// An entry that waits, paused, until it is let go; then it answers.
class PausedEntry final : public Queued {
 public:
  PausedEntry(Client* client, uint32_t conversation, const bool* paused)
      : Queued(client, 1501, conversation, nullptr), paused_(paused) {}
  bool run() override {
    if (*paused_) return false;
    SendEnd(client(), conversation());
    return true;
  }
  bool isPaused() const override { return *paused_; }

 private:
  const bool* paused_;
};

class ClientQueue : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterServiceCommands();
    SetClientTickSource(&fakeClock);
    client = std::make_unique<Client>(1, handler, &port, &scheduler);
  }
  void TearDown() override {
    client.reset();
    SetClientTickSource(nullptr);
  }

  std::unique_ptr<QueuedCommand> commandOf(size_t length, uint32_t conversation = 1) {
    wire::MessageWriter writer = wire::MessageWriter::command(wire::C_REQFILELIST, conversation);
    while (writer.size() < length) writer.u8(0);
    return std::make_unique<QueuedCommand>(client.get(), &FindDescriptor(wire::C_REQFILELIST),
                                           writer.finish(1));
  }

  EngineClients handler;
  RecordingPort port;
  CountingScheduler scheduler;
  std::unique_ptr<Client> client;
};

TEST_F(ClientQueue, ReadingSuspendsAbove500CommandsAndResumesBelow300) {
  // Entries count towards the totals from their construction on.
  std::vector<std::unique_ptr<QueuedCommand>> held;
  for (int i = 0; i < 499; ++i) held.push_back(commandOf(18));
  client->enqueue(commandOf(18));
  EXPECT_EQ(port.suspends, 0);  // 500 is not above the limit
  client->enqueue(commandOf(18));
  EXPECT_EQ(port.suspends, 1);
  client->enqueue(commandOf(18));
  EXPECT_EQ(port.suspends, 1);  // once
  while (client->queuedCount() > 300) held.pop_back();
  EXPECT_EQ(port.resumes, 0);
  held.pop_back();
  EXPECT_EQ(client->queuedCount(), 299u);
  EXPECT_EQ(port.resumes, 1);
  held.clear();
  client->run();
  EXPECT_EQ(port.resumes, 1);
}

TEST_F(ClientQueue, ReadingSuspendsAbove50000BytesAndResumesBelowIt) {
  client->enqueue(commandOf(30000));
  EXPECT_EQ(port.suspends, 0);
  client->enqueue(commandOf(30000));
  EXPECT_EQ(port.suspends, 1);
  EXPECT_EQ(client->queuedBytes(), 60000u);
  client->run();  // both run (answered by S_END) and are dropped
  EXPECT_EQ(port.resumes, 1);
  EXPECT_EQ(port.replies.size(), 2u);
}

TEST_F(ClientQueue, LongWorkRunsInSlicesOf800Ms) {
  int runs = 0;
  client->enqueue(std::make_unique<SlicedEntry>(client.get(), 5, &runs));
  client->enqueue(commandOf(18, 6));
  for (int round = 1; round <= 3; ++round) {
    const uint32_t start = fakeNow;
    client->run();
    EXPECT_EQ(runs, round);
    EXPECT_EQ(fakeNow - start, 900u);  // the first look past 800 ms ends the slice
    // The command behind it runs only once the long one has finished.
    EXPECT_EQ(port.replies.size(), round < 3 ? 0u : 1u);
  }
  EXPECT_EQ(client->queueLength(), 0u);
}

// A command the link hands over runs as it arrives only while the client
// has nothing queued and no run or scan due; otherwise it waits its turn,
// and the replies come in the order the commands came.
TEST_F(ClientQueue, AHandedOverCommandRunsAtOnceOnlyWhenNothingIsBeforeIt) {
  client->accept(commandOf(18, 1));
  ASSERT_EQ(port.replies.size(), 1u);  // no run was needed for it
  EXPECT_EQ(scheduler.requests, 0);
  EXPECT_FALSE(client->runRequested());

  // Long work that needs more slices stays queued after its first, and
  // what comes after it waits for its end.
  int runs = 0;
  client->accept(std::make_unique<SlicedEntry>(client.get(), 5, &runs));
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(client->queueLength(), 1u);
  EXPECT_TRUE(client->runRequested());
  client->accept(commandOf(18, 6));
  EXPECT_EQ(port.replies.size(), 1u);
  EXPECT_EQ(client->queueLength(), 2u);
  while (client->runRequested()) client->run();
  EXPECT_EQ(runs, 3);

  // A paused entry asks for no run, and still holds back what follows.
  bool paused = true;
  client->accept(std::make_unique<PausedEntry>(client.get(), 9, &paused));
  EXPECT_FALSE(client->runRequested());
  client->accept(commandOf(18, 10));
  EXPECT_EQ(client->queueLength(), 2u);
  paused = false;
  client->requestRun();
  client->run();

  // A final reply's scan is due: the next command waits for the run.
  auto* kept = new ConvObject(3, client.get(), 8);
  SendEnd(client.get(), 8);
  client->accept(commandOf(18, 7));
  EXPECT_EQ(client->queueLength(), 1u);
  client->run();
  EXPECT_EQ(FindConversationObject(client.get(), 8), nullptr);
  (void)kept;

  std::vector<uint32_t> order;
  for (const auto& reply : port.replies) {
    if (wire::messageNumber(reply) != wire::S_END || wire::replyConversation(reply) != 8)
      order.push_back(wire::replyConversation(reply));
  }
  EXPECT_EQ(order, (std::vector<uint32_t>{1, 6, 9, 10, 7}));
  EXPECT_EQ(client->queueLength(), 0u);
}

TEST_F(ClientQueue, ClosingAConversationDropsItsQueuedCommands) {
  auto* conversation = new ConvObject(3, client.get(), 5);
  int runs = 0;
  client->enqueue(std::make_unique<SlicedEntry>(client.get(), 5, &runs));
  client->enqueue(commandOf(18, 9));
  client->cancelConversation(5);
  EXPECT_TRUE(conversation->isFinished());
  client->run();
  EXPECT_EQ(runs, 0);  // dropped by the scan without running
  EXPECT_EQ(FindConversationObject(client.get(), 5), nullptr);  // kept and finished: collected
  ASSERT_EQ(port.replies.size(), 1u);
  EXPECT_EQ(getLe32(port.replies[0].data() + 10), 9u);
}

// A kept object whose end takes an older one of the same client with it.
class TakingAlong final : public ConvObject {
 public:
  TakingAlong(Client* client, uint32_t number, ConvObject* along, int* ended)
      : ConvObject(3, client, number), along_(along), ended_(ended) {}
  ~TakingAlong() override {
    ++*ended_;
    delete along_;
  }

 private:
  ConvObject* along_;
  int* ended_;
};

class CountedEnd final : public ConvObject {
 public:
  CountedEnd(Client* client, uint32_t number, int* ended)
      : ConvObject(3, client, number), ended_(ended) {}
  ~CountedEnd() override { ++*ended_; }

 private:
  int* ended_;
};

TEST_F(ClientQueue, AScanCollectsEveryFinishedObjectOnceAlsoWhenOneEndTakesOthersAlong) {
  // Older objects come later in the scan: the one taken along, finished
  // too, is gone by then and must be passed by, while the finished
  // objects around it are collected and the unfinished ones stay.
  int ended = 0;
  std::vector<ConvObject*> open;
  for (uint32_t n = 1; n <= 40; ++n) {
    ConvObject* o = new CountedEnd(client.get(), n, &ended);
    if (n % 2 == 0) {
      o->finish();
    } else {
      open.push_back(o);
    }
  }
  ConvObject* along = new CountedEnd(client.get(), 41, &ended);
  along->finish();
  (new TakingAlong(client.get(), 42, along, &ended))->finish();
  for (uint32_t n = 43; n <= 60; ++n) (new CountedEnd(client.get(), n, &ended))->finish();
  client->enqueue(commandOf(18, 100));
  client->run();
  EXPECT_EQ(ended, 20 + 2 + 18);
  for (uint32_t n = 1; n <= 60; ++n) {
    EXPECT_EQ(FindConversationObject(client.get(), n) != nullptr, n <= 40 && n % 2 == 1) << n;
  }
  for (ConvObject* o : open) delete o;
}

TEST_F(ClientQueue, GoodbyeRunsAfterTheCommandsBeforeIt) {
  for (uint32_t n : {1u, 2u, 3u}) client->enqueue(commandOf(18, n));
  DispatchCommand(*client, wire::MessageWriter::command(wire::C_GOODBYE, 0).finish(1));
  client->run();
  ASSERT_EQ(port.replies.size(), 3u);
  EXPECT_EQ(port.removed, 1);
  EXPECT_TRUE(client->dead());
}

TEST_F(ClientQueue, RefusedClientSkipsItsQueueAndOnlyTheGoodbyeRuns) {
  for (uint32_t n : {1u, 2u, 3u}) client->enqueue(commandOf(18, n));
  client->refuse();
  client->run();
  EXPECT_TRUE(port.replies.empty());
  EXPECT_TRUE(client->dead());
}

TEST_F(ClientQueue, ForcedDisconnectionSendsGoodbyeWithTheReason) {
  client->setIdentity(4711, 1, 0);
  client->enqueue(commandOf(18));
  {
    ScopedAllocationFault fault(1);
    client->run();  // the reply cannot be allocated
  }
  EXPECT_EQ(client->disconnectState(), Client::kDisconnectForced);
  client->run();
  ASSERT_EQ(port.replies.size(), 1u);
  const std::vector<uint8_t>& goodbye = port.replies[0];
  ASSERT_EQ(goodbye.size(), 18u);
  EXPECT_EQ(wire::replyConversation(goodbye), 4711u);
  EXPECT_EQ(wire::ParseGoodbyeReply(goodbye), std::optional<uint32_t>(kGoodbyeOutOfMemory));
  // Commands that still arrive are dropped unread.
  DispatchCommand(*client, wire::MessageWriter::command(wire::C_REQFILELIST, 1).finish(1));
  EXPECT_EQ(client->queueLength(), 0u);
}

TEST_F(ClientQueue, FinalReplyFinishesAKeptConversation) {
  auto* kept = new ConvObject(3, client.get(), 8);
  SendEnd(client.get(), 8);
  EXPECT_NE(kept->state() & kConvFinishedByFinalReply, 0u);
  client->run();
  EXPECT_EQ(FindConversationObject(client.get(), 8), nullptr);
}

TEST_F(ClientQueue, ReplyLongOrShortFinishesAKeptConversationOnlyWhenFinal) {
  struct Case {
    uint16_t number;
    size_t length;
    bool finishes;
  };
  const Case cases[] = {
      {wire::S_FINAL_STRING, 5000, true},  // long enough to go as chunks on a real link
      {wire::S_FINAL_STRING, 14, true},
      {wire::S_STRING, 300, false},
  };
  uint32_t number = 20;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.number);
    auto* kept = new ConvObject(3, client.get(), ++number);
    MessagePtr reply = AllocMessage(client.get(), c.number, 0, c.length - wire::kReplyHeaderSize);
    ASSERT_NE(reply, nullptr);
    putLe32(reply->data() + wire::kReplyConversationOffset, number);
    Send(client.get(), std::move(reply));
    EXPECT_EQ((kept->state() & kConvFinishedByFinalReply) != 0, c.finishes);
    ASSERT_FALSE(port.replies.empty());
    EXPECT_EQ(port.replies.back().size(), c.length);
    EXPECT_EQ(getLe16(port.replies.back().data()), 1u);  // the client's id
  }
}

TEST_F(ClientQueue, ReplyThatCannotBeAllocatedDisconnectsTheClientOnce) {
  client->setIdentity(4711, 1, 0);
  {
    ScopedAllocationFault fault(2);
    EXPECT_EQ(AllocMessage(client.get(), wire::S_END, 0, 0), nullptr);
    EXPECT_EQ(client->disconnectState(), Client::kDisconnectForced);
    // Once being disconnected, a further failure is not reported again.
    EXPECT_EQ(AllocMessage(client.get(), wire::S_END, 0, 0), nullptr);
  }
  // A body that would not fit the 32-bit length field is never allocated.
  EXPECT_EQ(AllocMessage(nullptr, wire::S_END, 0, UINT32_MAX), nullptr);
  client->run();
  client->run();
  ASSERT_EQ(port.replies.size(), 1u);
  EXPECT_EQ(wire::ParseGoodbyeReply(port.replies[0]), std::optional<uint32_t>(kGoodbyeOutOfMemory));
}

TEST(ClientProgress, ProgressIsDueAtMostEvery800Ms) {
  SetClientTickSource(&fakeClock);
  fakeNow = 1000;
  ProgressPacer pacer;
  fakeNow += 799;
  EXPECT_FALSE(ProgressDue(pacer));
  fakeNow += 1;
  EXPECT_TRUE(ProgressDue(pacer));
  EXPECT_FALSE(ProgressDue(pacer));
  fakeNow += 800;
  EXPECT_TRUE(ProgressDue(pacer));
  SetClientTickSource(nullptr);
}

}  // namespace
}  // namespace norvane::engine
