#include "Engine/service/shared/Message.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "Engine/storage/shared/ByteOrder.h"

namespace norvane::wire {
namespace {

// A 40-byte command whose length field says `total`, flagged with a
// trailer when `trailer`.
std::vector<uint8_t> commandOf(uint32_t total, bool trailer) {
  std::vector<uint8_t> m = MessageWriter::command(1055, 3, trailer ? kFlagTrailer : 0).finish();
  m.resize(40);
  putLe32(m.data() + kTotalLengthOffset, total);
  return m;
}

TEST(Message, RequestLengthLeavesOutAFlaggedTrailer) {
  struct Case {
    const char* name;
    std::vector<uint8_t> message;
    size_t expected;
  };
  const Case cases[] = {
      {"NoTrailer", commandOf(40, false), 40},
      {"Trailer", commandOf(40, true), 20},
      {"LengthBeyondTheBytes", commandOf(60, true), 20},
      {"ShorterThanATrailer", commandOf(12, true), 0},
      {"ShorterThanAHead", std::vector<uint8_t>(6, 0), 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(requestLength(c.message.data(), c.message.size()), c.expected);
  }
}

TEST(Message, NumberAndConversationOfShortMessagesReadAsZero) {
  const std::vector<uint8_t> reply = MessageWriter::reply(9004, 77).finish();
  EXPECT_EQ(messageNumber(reply), 9004);
  EXPECT_EQ(replyConversation(reply), 77u);
  const std::vector<uint8_t> head(reply.begin(), reply.begin() + 10);
  EXPECT_EQ(messageNumber(head), 9004);
  EXPECT_EQ(replyConversation(head), 0u);
  EXPECT_EQ(messageNumber(std::vector<uint8_t>(7, 0xFF)), 0);
}

// A writer that takes the room of a message done with writes the same
// bytes as one with fresh room: nothing of the old message shows, in the
// header or past what was written.
TEST(Message, AWriterInKeptRoomWritesWhatAFreshOneWrites) {
  const auto build = [] { return MessageWriter::reply(9004, 77).u32(0x01020304).u16(5).finish(3); };
  const std::vector<uint8_t> fresh = build();
  for (const size_t kept : {size_t{64}, size_t{300}, size_t{20000}}) {
    std::vector<uint8_t> old(kept, 0xEE);
    KeepMessageRoom(std::move(old));
    const std::vector<uint8_t> again = build();
    EXPECT_EQ(again, fresh) << kept;
  }
  // A command's header too.
  const auto command = [] { return MessageWriter::command(1235, 9).u8(1).finish(); };
  const std::vector<uint8_t> freshCommand = command();
  KeepMessageRoom(std::vector<uint8_t>(100, 0xEE));
  EXPECT_EQ(command(), freshCommand);
}

// Fields written past the writer's first room, one at a time or as long
// runs, land where a plain append of their bytes puts them, and the
// message is as long as what was written: the room beyond is never sent.
TEST(Message, AWriterGrowingPastItsRoomKeepsEveryFieldInPlace) {
  for (const size_t run :
       {size_t{0}, size_t{3}, size_t{45}, size_t{46}, size_t{300}, size_t{70000}}) {
    SCOPED_TRACE(run);
    std::vector<uint8_t> text(run);
    for (size_t i = 0; i < run; ++i) text[i] = static_cast<uint8_t>(i * 31 + 7);
    MessageWriter writer = MessageWriter::reply(9004, 0x0A0B0C0D);
    writer.u32(0x11223344).bytes(text.data(), text.size()).u8(0x55);
    for (uint16_t i = 0; i < 40; ++i) writer.u16(static_cast<uint16_t>(0x6600 + i));
    writer.cString("end").bytes(text.data(), text.size()).u32(0x77889900);
    EXPECT_EQ(writer.size(), 14 + 4 + run + 1 + 80 + 4 + run + 4);

    std::vector<uint8_t> expected(14, 0);
    putLe32(expected.data() + kTotalLengthOffset, static_cast<uint32_t>(writer.size()));
    putLe16(expected.data() + kClientIdOffset, 2);
    putLe16(expected.data() + kNumberOffset, 9004);
    putLe32(expected.data() + kReplyConversationOffset, 0x0A0B0C0D);
    const auto le = [&](uint64_t v, int bytes) {
      for (int i = 0; i < bytes; ++i) expected.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    le(0x11223344, 4);
    expected.insert(expected.end(), text.begin(), text.end());
    le(0x55, 1);
    for (uint16_t i = 0; i < 40; ++i) le(0x6600 + i, 2);
    for (const char c : {'e', 'n', 'd', '\0'}) expected.push_back(static_cast<uint8_t>(c));
    expected.insert(expected.end(), text.begin(), text.end());
    le(0x77889900, 4);
    EXPECT_EQ(writer.finish(2), expected);
  }
}

// Builds a message as its thread ends, after the thread's kept room went.
struct BuildsAtThreadEnd {
  std::vector<uint8_t>* built = nullptr;
  ~BuildsAtThreadEnd() {
    if (built != nullptr) *built = MessageWriter::reply(9004, 77).u32(5).finish(3);
  }
};

TEST(Message, AWriterMadeAfterItsThreadsKeptRoomWentTakesFreshRoom) {
  const std::vector<uint8_t> fresh = MessageWriter::reply(9004, 77).u32(5).finish(3);
  std::vector<uint8_t> built;
  std::thread([&built] {
    // Made first, so ended last: after the kept room's end.
    thread_local BuildsAtThreadEnd late;
    late.built = &built;
    KeepMessageRoom(std::vector<uint8_t>(200, 0xEE));
  }).join();
  EXPECT_EQ(built, fresh);
}

}  // namespace
}  // namespace norvane::wire
