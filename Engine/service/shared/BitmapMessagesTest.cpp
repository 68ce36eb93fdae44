/*
 * Checks the bitmap messages in two ways: what the builders write must read back unchanged through
 * the parsers, and messages whose length fields or numbers do not fit must give nothing. The
 * second test damages well-formed messages in place, so that each refusal has one cause.
 */
#include "Engine/service/shared/BitmapMessages.h"

#include <gtest/gtest.h>

#include "Engine/service/shared/Message.h"
#include "Engine/service/shared/MessageNames.h"
#include "Engine/storage/shared/ByteOrder.h"

namespace norvane::wire {
namespace {

TEST(BitmapMessages, RequestsAndRepliesReadBackWhatWasBuilt) {
  EXPECT_EQ(ParseBitmapBasesetCommand(BuildBitmapBasesetCommand(9, 6)), 6u);
  EXPECT_EQ(BuildBitmapBasesetCommand(9, 6).size(), kBitmapBasesetLength);

  const std::vector<uint8_t> body{8, 0, 0, 0, 1, 0, 0x21, 0};
  const std::optional<BitmapDataCommand> data =
      ParseBitmapDataCommand(BuildBitmapDataCommand({12, body, 6}));
  ASSERT_TRUE(data);
  EXPECT_EQ(data->conversation, 12u);
  EXPECT_EQ(data->body, body);
  EXPECT_EQ(data->dataFileConversation, 6u);
  // Without the last field (exactly L + 22 bytes) there is no data file.
  const std::vector<uint8_t> bare = BuildBitmapDataCommand({12, body, 6}, false);
  // Here that is 22 + 8 = 30 bytes, where the full command has 34.
  EXPECT_EQ(bare.size(), kBitmapDataBodyOffset + body.size());
  EXPECT_EQ(ParseBitmapDataCommand(bare)->dataFileConversation, 0u);

  for (const uint16_t number : {S_BITMAP_DATA, S_FINAL_BITMAP_DATA}) {
    const std::optional<BitmapDataReply> reply =
        ParseBitmapDataReply(BuildBitmapDataReply(number, 4, body));
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->number, number);
    EXPECT_EQ(reply->conversation, 4u);
    EXPECT_EQ(reply->body, body);
  }
  const std::optional<StatusReply> status = ParseStatusReply(BuildStatusReply(3, 255));
  ASSERT_TRUE(status);
  EXPECT_EQ(status->conversation, 3u);
  EXPECT_EQ(status->status, 255u);
}

TEST(BitmapMessages, LengthFieldsThatRunPastTheMessageAreRefused) {
  const std::vector<uint8_t> body{8, 0, 0, 0, 0, 0};
  // The body has 6 bytes, so 7 is the smallest length that runs over. The two largest values would
  // slip through a check that let the offset sum wrap or treated the length as signed.
  for (const uint32_t claimed : {7u, 100u, 0xFFFFFFFFu, 0x80000000u}) {
    std::vector<uint8_t> command = BuildBitmapDataCommand({12, body, 0}, false);
    putLe32(command.data() + 18, claimed);
    EXPECT_FALSE(ParseBitmapDataCommand(command)) << claimed;
    std::vector<uint8_t> reply = BuildBitmapDataReply(S_BITMAP_DATA, 4, body);
    putLe32(reply.data() + 14, claimed);
    EXPECT_FALSE(ParseBitmapDataReply(reply)) << claimed;
  }
  // A message too short for the length field, and another message number.
  std::vector<uint8_t> shortCommand = BuildBitmapDataCommand({12, {}, 0}, false);
  // The length field takes bytes 18 to 21, so a cut at 20 leaves half of it. The total length is
  // rewritten to match, which leaves the cut field as the reason for the refusal.
  shortCommand.resize(20);
  putLe32(shortCommand.data() + kTotalLengthOffset, 20);
  EXPECT_FALSE(ParseBitmapDataCommand(shortCommand));
  EXPECT_FALSE(ParseBitmapDataReply(BuildStatusReply(3, 0)));
}

}  // namespace
}  // namespace norvane::wire
