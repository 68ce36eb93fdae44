/*
 * Checks the two change-word messages against fixed byte offsets and against their own parsers.
 * The first test parses a notice and passes the words it read into an acknowledgement, so a word
 * lost on either leg shows up. The second shortens messages, falsifies a length field or swaps the
 * two kinds, and expects no result.
 */
#include "Engine/service/shared/ChangedMessages.h"

#include <gtest/gtest.h>

#include "Engine/service/shared/Message.h"
#include "Engine/service/shared/MessageNames.h"
#include "Engine/storage/shared/ByteOrder.h"

namespace norvane::wire {
namespace {

TEST(ChangedMessages, NoticeAndAcknowledgementCarryBothChangeWords) {
  const std::vector<uint8_t> notice =
      BuildChangedNotice(7, {kChangedFormatList | kChangedOwnMacros, 0x80000001u});
  ASSERT_EQ(notice.size(), 22u);
  EXPECT_EQ(getLe32(notice.data() + kTotalLengthOffset), 22u);
  EXPECT_EQ(getLe16(notice.data() + kNumberOffset), S_CHANGED);
  EXPECT_EQ(getLe32(notice.data() + kReplyConversationOffset), 7u);
  // The two bits are 1 and 16, so the first word is 17, and little-endian order puts that low byte
  // at offset 14.
  EXPECT_EQ(notice[14], 17u);
  EXPECT_EQ(getLe32(notice.data() + 18), 0x80000001u);
  const std::optional<ChangeWords> told = ParseChangedNotice(notice);
  ASSERT_TRUE(told.has_value());
  EXPECT_EQ(told->first, 17u);
  EXPECT_EQ(told->second, 0x80000001u);

  const std::vector<uint8_t> ack = BuildChangedAck(9, *told);
  ASSERT_EQ(ack.size(), kChangedAckLength);
  EXPECT_EQ(getLe16(ack.data() + kNumberOffset), C_CHANGED_ACK);
  EXPECT_EQ(getLe32(ack.data() + kCommandConversationOffset), 9u);
  EXPECT_EQ(getLe32(ack.data() + 18), 17u);
  EXPECT_EQ(getLe32(ack.data() + 22), 0x80000001u);
  const std::optional<ChangeWords> taken = ParseChangedAck(ack);
  ASSERT_TRUE(taken.has_value());
  EXPECT_EQ(taken->first, 17u);
  EXPECT_EQ(taken->second, 0x80000001u);
}

// The message cut to `length` bytes, its length field saying so.
std::vector<uint8_t> cut(std::vector<uint8_t> m, size_t length) {
  m.resize(length);
  // With the field rewritten, a refusal has to come from the missing byte and not from a length
  // that disagrees with the vector.
  putLe32(m.data() + kTotalLengthOffset, static_cast<uint32_t>(length));
  return m;
}

TEST(ChangedMessages, ParsersGiveNothingForACutOrAnotherMessage) {
  const std::vector<uint8_t> notice = BuildChangedNotice(7, {1, 2});
  const std::vector<uint8_t> ack = BuildChangedAck(7, {1, 2});
  std::vector<uint8_t> claimsMore = notice;
  // The vector still holds 22 bytes, so the message claims one byte that is not there.
  putLe32(claimsMore.data() + kTotalLengthOffset, 23);
  EXPECT_FALSE(ParseChangedNotice(cut(notice, 21)).has_value());
  EXPECT_FALSE(ParseChangedNotice(claimsMore).has_value());
  EXPECT_FALSE(ParseChangedNotice(ack).has_value());
  EXPECT_FALSE(ParseChangedAck(cut(ack, 25)).has_value());
  EXPECT_FALSE(ParseChangedAck(notice).has_value());
  // Bytes beyond the second word (a trailer) are not read.
  std::vector<uint8_t> longer = ack;
  // The 20 bytes added after the 26 are zeros; the second word at offset 22 must still read 2.
  longer.resize(46);
  putLe32(longer.data() + kTotalLengthOffset, 46);
  ASSERT_TRUE(ParseChangedAck(longer).has_value());
  EXPECT_EQ(ParseChangedAck(longer)->second, 2u);
}

}  // namespace
}  // namespace norvane::wire
