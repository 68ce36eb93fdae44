#include "Engine/service/MessageBuffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

namespace norvane::engine {
namespace {

bool AllZero(const MessageBuffer& buffer) {
  return std::all_of(buffer.bytes.begin(), buffer.bytes.end(), [](uint8_t b) { return b == 0; });
}

// A holder given back is taken again for the next message: whatever the
// last message left in it (its bytes, how much of it was cut into chunks)
// must not show in the new one.
TEST(MessageBufferTest, AKeptHolderComesBackAsNewWhateverTheLastMessageLeft) {
  const uint8_t* reused = nullptr;
  {
    MessagePtr reply = NewMessageBuffer(std::vector<uint8_t>(300, 0xEE));
    ASSERT_TRUE(reply);
    reply->chunked = 120;
    reused = reply->data();
  }
  MessagePtr request = NewMessageBuffer(40);
  ASSERT_TRUE(request);
  EXPECT_EQ(request->size(), 40u);
  EXPECT_EQ(request->chunked, 0u);
  EXPECT_TRUE(AllZero(*request));
  // The room of the last message's bytes served the request.
  EXPECT_EQ(request->data(), reused);

  // Built bytes handed over are the buffer's bytes, whoever held it before.
  request.reset();
  MessagePtr built = NewMessageBuffer(std::vector<uint8_t>{1, 2, 3});
  ASSERT_TRUE(built);
  EXPECT_EQ(built->bytes, (std::vector<uint8_t>{1, 2, 3}));
  EXPECT_EQ(built->chunked, 0u);

  // A large message's room is not kept for the small ones after it.
  built = NewMessageBuffer(1u << 20);
  built.reset();
  MessagePtr small = NewMessageBuffer(16);
  ASSERT_TRUE(small);
  EXPECT_LT(small->bytes.capacity(), size_t{1} << 20);
  EXPECT_TRUE(AllZero(*small));
}

// A request comes in while its reply is built, and is given back before
// it: the next request then takes the holder with its room, not the
// reply's small one given back last. The holders are kept per thread, and
// those that earlier work left on this one could give the reply a holder
// with room: the test runs on a thread of its own, which keeps none yet.
TEST(MessageBufferTest, AMessageTakesTheKeptHolderThatHasItsRoom) {
  std::thread([] {
    const uint8_t* requestRoom = nullptr;
    {
      MessagePtr request = NewMessageBuffer(600);
      ASSERT_TRUE(request);
      requestRoom = request->data();
      MessagePtr reply = NewMessageBuffer(24);
      ASSERT_TRUE(reply);
      request.reset();
    }
    MessagePtr next = NewMessageBuffer(std::vector<uint8_t>(600, 0x5A).data(), 600);
    ASSERT_TRUE(next);
    EXPECT_EQ(next->data(), requestRoom);
    EXPECT_EQ(next->bytes, std::vector<uint8_t>(600, 0x5A));
    next.reset();
  }).join();
}

TEST(MessageBufferTest, BuffersMadeAndGivenBackOnManyThreadsStaySound) {
  // Buffers made on one thread and given back on another, and threads that
  // end with holders kept (run under the sanitizers, this shows a holder
  // freed twice or lost).
  std::vector<MessagePtr> made;
  for (int i = 0; i < 40; ++i) made.push_back(NewMessageBuffer(static_cast<size_t>(i) + 1));
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&made, t] {
      for (int i = t; i < 40; i += 4) made[static_cast<size_t>(i)].reset();
      for (int i = 0; i < 100; ++i) {
        MessagePtr own = NewMessageBuffer(64);
        ASSERT_TRUE(own);
        ASSERT_TRUE(AllZero(*own));
        own->bytes[0] = 0xFF;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  MessagePtr after = NewMessageBuffer(8);
  ASSERT_TRUE(after);
  EXPECT_TRUE(AllZero(*after));
}

}  // namespace
}  // namespace norvane::engine
