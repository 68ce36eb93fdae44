/*
 * Pins the byte layout of S_FAIL and the lengths at which its parser starts and stops giving a
 * result. A table of whole, cut, overstated and foreign messages runs through both ParseFailReply
 * and FailCodeOr, which must agree.
 */
#include "Engine/service/shared/ConversationReplies.h"

#include <gtest/gtest.h>

#include "Engine/service/shared/Message.h"
#include "Engine/service/shared/MessageNames.h"
#include "Engine/storage/shared/ByteOrder.h"

namespace norvane::wire {
namespace {

TEST(FailReply, CarriesCodeAndDetailInTwentyBytes) {
  const std::vector<uint8_t> m = BuildFailReply({7, -3, 0x1234});
  ASSERT_EQ(m.size(), 20u);
  EXPECT_EQ(getLe16(m.data() + kNumberOffset), S_FAIL);
  EXPECT_EQ(getLe32(m.data() + kReplyConversationOffset), 7u);
  // The signed code travels as its two's complement: -3 is 0xFFFFFFFD on the wire and must come
  // back as -3.
  EXPECT_EQ(getLe32(m.data() + kFailCodeOffset), 0xFFFFFFFDu);
  EXPECT_EQ(getLe16(m.data() + kFailDetailOffset), 0x1234);
  const std::optional<FailReply> fail = ParseFailReply(m);
  ASSERT_TRUE(fail.has_value());
  EXPECT_EQ(fail->conversation, 7u);
  EXPECT_EQ(fail->code, -3);
  EXPECT_EQ(fail->detail, 0x1234);
}

// A copy of a 20-byte S_FAIL whose length field says `length` and that
// holds that many bytes.
std::vector<uint8_t> failOfLength(size_t length) {
  std::vector<uint8_t> m = BuildFailReply({5, 35, 9});
  m.resize(length);
  putLe32(m.data() + kTotalLengthOffset, static_cast<uint32_t>(length));
  return m;
}

TEST(FailReply, ReadsTheCodeOnlyWhenItIsInsideTheMessage) {
  struct Case {
    const char* name;
    std::vector<uint8_t> message;
    bool parsed;
    uint16_t detail;
  };
  std::vector<uint8_t> longer = failOfLength(20);
  // Holds 20 bytes but claims 21.
  putLe32(longer.data() + kTotalLengthOffset, 21);
  // The code fills bytes 14 to 17, so 18 is the shortest length that parses and 17 is already one
  // byte short of it.
  const Case cases[] = {
      {"Whole", failOfLength(20), true, 9},
      {"NoDetail", failOfLength(18), true, 0},
      {"CodeCut", failOfLength(17), false, 0},
      {"ClaimsMoreThanItHas", longer, false, 0},
      {"AnotherMessage", MessageWriter::reply(S_STATUS, 5).u32(35).finish(), false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<FailReply> fail = ParseFailReply(c.message);
    ASSERT_EQ(fail.has_value(), c.parsed);
    // The fallback -1 differs from the code 35, so the result tells which path was taken.
    EXPECT_EQ(FailCodeOr(c.message, -1), c.parsed ? 35 : -1);
    if (fail) {
      EXPECT_EQ(fail->detail, c.detail);
    }
  }
}

}  // namespace
}  // namespace norvane::wire
