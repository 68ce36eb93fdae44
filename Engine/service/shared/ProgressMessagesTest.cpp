/*
 * Takes both progress replies through build and parse, then overstates the text length in the
 * built bytes. The two parsers answer that differently: the progress reply is refused, the search
 * reply keeps the text that arrived.
 */
#include "Engine/service/shared/ProgressMessages.h"

#include <gtest/gtest.h>

#include "Engine/storage/shared/ByteOrder.h"

namespace norvane::wire {
namespace {

TEST(ProgressMessages, ProgressReplyRoundTripsAndATextPastTheEndIsRefused) {
  std::vector<uint8_t> m = BuildProgressReply({7, 3, 120, "Purging"});
  EXPECT_EQ(m.size(), kProgressTextOffset + 7);
  const auto parsed = ParseProgressReply(m.data(), m.size());
  ASSERT_TRUE(parsed.has_value());
  EXPECT_EQ(parsed->conversation, 7u);
  EXPECT_EQ(parsed->sequence, 3u);
  EXPECT_EQ(parsed->value, 120u);
  EXPECT_EQ(parsed->text, "Purging");
  // One more than the 7 bytes of "Purging", so the text would end one byte past the message.
  putLe32(m.data() + kProgressTextLengthOffset, 8);
  EXPECT_FALSE(ParseProgressReply(m.data(), m.size()).has_value());
  m.resize(kProgressTextLengthOffset);
  // The stated total shrinks with the buffer to 22, leaving the absent text length as the thing
  // tested.
  putLe32(m.data() + 2, static_cast<uint32_t>(m.size()));
  EXPECT_FALSE(ParseProgressReply(m.data(), m.size()).has_value());
}

TEST(ProgressMessages, SearchProgressReplyCarriesTotalAndFieldAndCutsAnOverlongText) {
  std::vector<uint8_t> m = BuildSearchProgressReply({9, 1, 40, 200, 3, "red"});
  const auto parsed = ParseSearchProgressReply(m.data(), m.size());
  ASSERT_TRUE(parsed.has_value());
  EXPECT_EQ(parsed->total, 200u);
  EXPECT_EQ(parsed->field, 3u);
  EXPECT_EQ(parsed->text, "red");
  // The comparison with "red" would also fail on a trailing zero byte.
  putLe16(m.data() + kSearchProgressTextLengthOffset, 50);
  EXPECT_EQ(ParseSearchProgressReply(m.data(), m.size())->text, "red");
}

}  // namespace
}  // namespace norvane::wire
