#include "Engine/service/shared/HelloMessage.h"

#include <gtest/gtest.h>

#include "Engine/service/shared/Message.h"
#include "Engine/service/shared/MessageNames.h"
#include "Engine/storage/shared/ByteOrder.h"

namespace norvane::wire {
namespace {

// An S_HALLO with a 5-byte banner, cut to `length` bytes (its length field
// saying so).
std::vector<uint8_t> helloOfLength(size_t length) {
  std::vector<uint8_t> m = MessageWriter::reply(S_HALLO, 41)
                               .u32(5)
                               .cString("hello")
                               .u32(19)
                               .u32(0x11)
                               .u32(0)
                               .finish();
  m.resize(length);
  putLe32(m.data() + kTotalLengthOffset, static_cast<uint32_t>(length));
  return m;
}

struct HelloCase {
  const char* name;
  size_t length;
  bool parsed;
  uint32_t level;
  uint32_t options;
};

class HelloByLength : public ::testing::TestWithParam<HelloCase> {};

TEST_P(HelloByLength, ReadsLevelAndOptionsOnlyWhenTheyFit) {
  const auto reply = ParseHelloReply(helloOfLength(GetParam().length));
  ASSERT_EQ(reply.has_value(), GetParam().parsed);
  if (!reply) return;
  EXPECT_EQ(reply->helloNumber, 41u);
  EXPECT_EQ(reply->banner, "hello");
  EXPECT_EQ(reply->protocolLevel, GetParam().level);
  EXPECT_EQ(reply->options, GetParam().options);
}

INSTANTIATE_TEST_SUITE_P(
    Lengths, HelloByLength,
    ::testing::Values(HelloCase{"BannerCutShort", 23, false, 0, 0},
                      HelloCase{"BannerOnly", 24, true, 0, 0},
                      HelloCase{"OneByteShortOfTheLevel", 27, true, 0, 0},
                      HelloCase{"LevelOnly", 28, true, 19, 0},
                      HelloCase{"LevelAndOptions", 32, true, 19, 0x11},
                      HelloCase{"Full", 36, true, 19, 0x11}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(HelloReply, BannerLengthBeyondTheMessageIsRefused) {
  auto m = helloOfLength(36);
  putLe32(m.data() + kReplyHeaderSize, 0xFFFFFFF0u);
  EXPECT_FALSE(ParseHelloReply(m).has_value());
}

TEST(HelloCommand, CarriesNameVersionAndLevel) {
  const auto m = BuildHelloCommand(0, 9, "srv", 4276, 19);
  ASSERT_EQ(m.size(), 34u);
  EXPECT_EQ(getLe16(m.data() + 18), 22);
  EXPECT_EQ(getLe16(m.data() + 20), 3);
  EXPECT_EQ(getLe32(m.data() + 14), 9u);
  EXPECT_EQ(m[25], 0);
  EXPECT_EQ(getLe32(m.data() + 26), 4276u);
  EXPECT_EQ(getLe32(m.data() + 30), 19u);
}

}  // namespace
}  // namespace norvane::wire
