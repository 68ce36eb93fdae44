/*
 * Checks that a reply matching the client's key shrinks to the short confirmation, and that a
 * changed or already short reply stays whole.
 */
#include "Engine/service/shared/ReplyCache.h"

#include <gtest/gtest.h>

#include "Engine/service/shared/Message.h"
#include "Engine/storage/shared/ByteOrder.h"

namespace norvane::wire {
namespace {

// The text's closing zero byte counts as content, so 20 characters make a 35-byte reply.
std::vector<uint8_t> reply(const char* text) {
  return MessageWriter::reply(9010, 4).cString(text).finish(1);
}

TEST(ReplyCache, MatchingKeyGivesTheShortConfirmation) {
  const auto cached = reply("the format as the client holds it, well over twenty bytes");
  uint8_t key[20];
  replyCacheKey(cached, key);

  auto fresh = cached;
  ASSERT_TRUE(applyReplyCache(fresh, key));
  EXPECT_EQ(fresh.size(), 34u);
  EXPECT_EQ(getLe32(fresh.data() + kTotalLengthOffset), 34u);
  EXPECT_EQ(getLe16(fresh.data() + kFlagsOffset) & kFlagTrailer, kFlagTrailer);
  // The conversation lies in the header, before the replaced content, so the client can still
  // match the confirmation to its request.
  EXPECT_EQ(getLe32(fresh.data() + kReplyConversationOffset), 4u);
}

TEST(ReplyCache, ChangedOrShortRepliesGoUnchanged) {
  uint8_t key[20];
  replyCacheKey(reply("the format as the client holds it, well over twenty bytes"), key);
  auto changed = reply("the format as it is now, changed since the client cached it");
  const auto before = changed;
  EXPECT_FALSE(applyReplyCache(changed, key));
  // A mismatch must leave every byte alone, because the reply is edited in place.
  EXPECT_EQ(changed, before);

  auto shortReply = reply("twenty bytes or less");  // 14 + 21 = 35 bytes: just over
  replyCacheKey(shortReply, key);
  EXPECT_TRUE(applyReplyCache(shortReply, key));
  auto tiny = reply("nineteen bytes, no");  // 34 bytes: never replaced
  replyCacheKey(tiny, key);
  EXPECT_FALSE(applyReplyCache(tiny, key));
}

}  // namespace
}  // namespace norvane::wire
