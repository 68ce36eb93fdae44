// The send queue tells its link of new messages after leaving its lock: a
// push racing the owner's end (the queue detached from it on another
// thread) never reaches an owner that has gone, and no notice is lost
// while both run.

#include "Client/Program/Source/serverlink/LinkQueues.h"

#include <gtest/gtest.h>

#include <sched.h>

#include <atomic>
#include <thread>
#include <vector>

#include "Client/Program/Source/serverlink/MessageHeap.h"
#include "Client/Program/Source/serverlink/Server.h"
#include "Client/Program/Source/services/text/SmallHelpers.h"
#include "Engine/service/shared/Message.h"
#include "Engine/storage/shared/ByteOrder.h"

namespace norvane {
namespace {

// An owner that counts the notices it gets and says whether one of them
// was still running once the queue had let it go.
class NoticeServer final : public IRServer {
 public:
  static NoticeServer* create() { return new NoticeServer(NextSerialNumber()); }

  void close() override { releaseLife(); }
  void wake() override {}
  int securityLevel() const override { return 3; }
  const char* address() const override { return "notice"; }
  std::size_t linkUrl(char* buffer) const override {
    if (buffer != nullptr) buffer[0] = '\0';
    return 0;
  }
  SimpleWString urlText() const override { return SimpleWString(); }
  bool isConnected() const override { return false; }
  void notifySend() override {
    notices.fetch_add(1);
    // A notice takes a while, as a post to the link's thread does: the
    // queue's end may come in between.
    for (int i = 0; i < 3; ++i) ::sched_yield();
    if (gone.load()) late.fetch_add(1);
  }

  std::atomic<int> notices{0};
  std::atomic<bool> gone{false};
  std::atomic<int> late{0};

 private:
  explicit NoticeServer(std::uint32_t id) : IRServer(id) {}
};

std::uint8_t* smallMessage() {
  std::uint8_t* block = MessageAlloc(wire::kCommandHeaderSize);
  putLe32(block + wire::kTotalLengthOffset, static_cast<std::uint32_t>(wire::kCommandHeaderSize));
  return block;
}

TEST(SendQueue, APushRacingTheOwnersEndNeverTellsAnOwnerThatHasGone) {
  NoticeServer* owner = NoticeServer::create();
  constexpr int kRounds = 300;
  int lateNotices = 0;
  for (int round = 0; round < kRounds; ++round) {
    owner->gone = false;
    SendQueue queue(owner);
    queue.openForWriting();
    std::atomic<bool> stop{false};
    std::atomic<int> pushed{0};
    // As the UI thread and the link's thread: a push onto the empty queue,
    // the message written and removed, so that every push tells the link.
    std::thread pusher([&] {
      while (!stop.load()) {
        std::uint8_t* block = smallMessage();
        if (!queue.push(block, QueuePosition::kTail)) {
          MessageFree(block);
          break;
        }
        if (SendQueue::Node* node = queue.head()) queue.remove(node);
        pushed.fetch_add(1);
      }
    });
    // The owner ends after a few of them, on this thread, at a point of
    // the pusher's round that differs from round to round.
    while (pushed.load() < 1 + round % 7) std::this_thread::yield();
    queue.detachOwner();
    owner->gone = true;
    stop = true;
    pusher.join();
    lateNotices += owner->late.exchange(0);
  }
  EXPECT_EQ(lateNotices, 0);
  owner->close();
}

TEST(SendQueue, EveryPushOntoAnEmptyQueueTellsTheLinkOnceWithPushersAtOnce) {
  NoticeServer* owner = NoticeServer::create();
  SendQueue queue(owner);
  queue.openForWriting();
  constexpr int kPushers = 4;
  constexpr int kEach = 500;
  std::vector<std::thread> pushers;
  for (int p = 0; p < kPushers; ++p) {
    pushers.emplace_back([&] {
      for (int i = 0; i < kEach; ++i) {
        std::uint8_t* block = smallMessage();
        if (!queue.push(block, QueuePosition::kTail)) MessageFree(block);
      }
    });
  }
  for (std::thread& pusher : pushers) pusher.join();
  // Nothing was taken: the link was told once, and once more after the
  // queue has been drained and a new message comes.
  EXPECT_EQ(owner->notices.load(), 1);
  while (SendQueue::Node* node = queue.head()) queue.remove(node);
  EXPECT_EQ(queue.flags() & SendQueue::kLinkNotified, 0u);
  std::uint8_t* block = smallMessage();
  ASSERT_TRUE(queue.push(block, QueuePosition::kTail));
  EXPECT_EQ(owner->notices.load(), 2);
  queue.detachOwner();
  owner->close();
}

}  // namespace
}  // namespace norvane
