/*
 * Builds record messages, reads them back and then damages one count, length or offset in a copy,
 * which the matching parser must refuse. Each damaged copy starts from valid bytes, so a refusal
 * can be traced to the one value that was changed. The second test covers the field list in a data
 * request, whose parser takes a pointer and a size.
 */
#include "Engine/service/shared/RecordMessages.h"

#include <gtest/gtest.h>

#include "Engine/service/shared/Message.h"
#include "Engine/service/shared/MessageNames.h"
#include "Engine/storage/shared/ByteOrder.h"

namespace norvane::wire {
namespace {

TEST(RecordMessages, RepliesRoundTripAndTheirLengthsAreChecked) {
  const std::vector<uint8_t> header = BuildRecordHeaderReply({7, {1, 3, 40}, 0});
  EXPECT_EQ(header.size(), 16u + 6u);
  EXPECT_EQ(ParseRecordHeaderReply(header)->fields, (std::vector<uint16_t>{1, 3, 40}));
  const std::vector<uint8_t> unreadable = BuildRecordHeaderReply({7, {}, kRecordUnreadableOther});
  EXPECT_EQ(unreadable.size(), 18u);
  EXPECT_EQ(ParseRecordHeaderReply(unreadable)->reason, kRecordUnreadableOther);

  const std::vector<uint8_t> data =
      BuildRecordDataReply({9, {{4, {'a', 'b'}}, {5, {}}, {6, {'c'}}}});
  // The text area follows 18 fixed bytes and three 6-byte entries, so it starts at 36.
  EXPECT_EQ(getLe16(data.data() + kRecordDataReplyTextOffset), 18 + 6 * 3);
  const std::optional<RecordDataReply> parsed = ParseRecordDataReply(data);
  ASSERT_TRUE(parsed);
  ASSERT_EQ(parsed->entries.size(), 3u);
  EXPECT_EQ(parsed->entries[2].text, std::vector<uint8_t>{'c'});

  // Lengths that reach beyond the message are refused.
  std::vector<uint8_t> bad = data;
  // 18 + 2 skips the first entry's 16-bit field and lands on its length.
  putLe32(bad.data() + 18 + 2, 1000);
  EXPECT_FALSE(ParseRecordDataReply(bad));
  bad = data;
  // 19 lies inside the entry table, which ends at 36.
  putLe16(bad.data() + kRecordDataReplyTextOffset, 19);
  EXPECT_FALSE(ParseRecordDataReply(bad));
  bad = header;
  // Four fields would need 16 + 8 = 24 bytes, and this message has 22.
  putLe16(bad.data() + kRecordHeaderCountOffset, 4);
  EXPECT_FALSE(ParseRecordHeaderReply(bad));
  std::vector<uint8_t> added = BuildRecordsAddedNotice({6, 8, {1, 2, 3}});
  putLe32(added.data() + kRecordsAddedLengthOffset, 4);
  EXPECT_FALSE(ParseRecordsAddedNotice(added));
}

TEST(RecordMessages, FieldListOfARequestStaysInsideTheMessage) {
  const std::vector<uint8_t> request = BuildRecordDataFieldsCommand(3, {1, 2}, true);
  EXPECT_EQ(getLe16(request.data() + kFlagsOffset), kFlagUtf8);
  EXPECT_EQ(ParseRecordDataFields(request.data(), request.size()), (std::vector<uint16_t>{1, 2}));
  // Without a count, no fields; a count past the end, or negative, is refused.
  EXPECT_EQ(ParseRecordDataFields(request.data(), 18), std::vector<uint16_t>{});
  // One byte less cuts the second field in half.
  EXPECT_FALSE(ParseRecordDataFields(request.data(), request.size() - 1));
  std::vector<uint8_t> negative = request;
  putLe16(negative.data() + kRecordDataCountOffset, 0x8001);
  EXPECT_FALSE(ParseRecordDataFields(negative.data(), negative.size()));
}

}  // namespace
}  // namespace norvane::wire
