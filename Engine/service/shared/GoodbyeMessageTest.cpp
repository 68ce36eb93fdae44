/*
 * Pins the goodbye's bytes field by field, then checks that a wrong length or message number gives
 * no reason.
 */
#include "Engine/service/shared/GoodbyeMessage.h"

#include <gtest/gtest.h>

#include "Engine/service/shared/Message.h"
#include "Engine/service/shared/MessageNames.h"
#include "Engine/storage/shared/ByteOrder.h"

namespace norvane::wire {
namespace {

TEST(GoodbyeMessage, CarriesTheHelloNumberAndTheReasonInEighteenBytes) {
  // A byte the writer left untouched would still be 0xAA and fail the comparison with the built
  // message.
  std::vector<uint8_t> m(kGoodbyeLength, 0xAA);
  WriteGoodbyeReply(m.data(), 4711, 3);
  EXPECT_EQ(m, BuildGoodbyeReply(4711, 3));
  EXPECT_EQ(getLe16(m.data() + kClientIdOffset), 0u);
  EXPECT_EQ(getLe32(m.data() + kTotalLengthOffset), 18u);
  EXPECT_EQ(getLe16(m.data() + kNumberOffset), S_GOODBYE);
  EXPECT_EQ(getLe16(m.data() + kFlagsOffset), 0u);
  EXPECT_EQ(getLe32(m.data() + kReplyConversationOffset), 4711u);
  EXPECT_EQ(getLe32(m.data() + 14), 3u);
  EXPECT_EQ(ParseGoodbyeReply(m), std::optional<uint32_t>(3));
}

TEST(GoodbyeMessage, ParserGivesNothingForACutOrAnotherMessage) {
  std::vector<uint8_t> cut = BuildGoodbyeReply(1, 2);
  cut.resize(17);
  // The stated length is cut too, so it agrees with the buffer and only the reason's last byte, at
  // offset 17, is missing.
  putLe32(cut.data() + kTotalLengthOffset, 17);
  EXPECT_FALSE(ParseGoodbyeReply(cut).has_value());
  std::vector<uint8_t> claimsMore = BuildGoodbyeReply(1, 2);
  putLe32(claimsMore.data() + kTotalLengthOffset, 19);
  EXPECT_FALSE(ParseGoodbyeReply(claimsMore).has_value());
  // This message also has a 32-bit word at offset 14, so it must be refused for its number.
  EXPECT_FALSE(ParseGoodbyeReply(MessageWriter::reply(S_END, 1).u32(2).finish()).has_value());
}

}  // namespace
}  // namespace norvane::wire
