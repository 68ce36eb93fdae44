/*
 * Tests both opening messages at the edges where a field just fits or just fails to. Replies are
 * cut to chosen lengths by one helper and read in a parameterized test. Commands are put together
 * by hand with a shifted name, missing options or a trailer, forms that the ordinary builder does
 * not produce. The built forms are also checked byte by byte, so that builder and parser cannot
 * agree on a wrong layout.
 */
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
  // The full message has 5 + 31 = 36 bytes. The stated length must follow the resize, since the
  // parser refuses one larger than the buffer.
  std::vector<uint8_t> m = BuildHelloReply({41, "hello", 19, 0x11});
  m.resize(length);
  putLe32(m.data() + kTotalLengthOffset, static_cast<uint32_t>(length));
  return m;
}

// The level and options are compared only when `parsed` is true.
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

// The banner fills bytes 18 to 22 and its zero byte is at 23, so 23 bytes are too few and 24 are
// enough. The level takes bytes 24 to 27 and the options 28 to 31; they appear at lengths 28 and
// 32. At 27 a part of the level is there, but it must read as 0.
INSTANTIATE_TEST_SUITE_P(Lengths, HelloByLength,
                         ::testing::Values(HelloCase{"BannerCutShort", 23, false, 0, 0},
                                           HelloCase{"BannerOnly", 24, true, 0, 0},
                                           HelloCase{"OneByteShortOfTheLevel", 27, true, 0, 0},
                                           HelloCase{"LevelOnly", 28, true, 19, 0},
                                           HelloCase{"LevelAndOptions", 32, true, 19, 0x11},
                                           HelloCase{"Full", 36, true, 19, 0x11}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(HelloReply, BannerLengthBeyondTheMessageIsRefused) {
  auto m = helloOfLength(36);
  // The stated banner length is far larger than the 36 bytes, so the whole reply is refused rather
  // than its banner shortened.
  putLe32(m.data() + kReplyHeaderSize, 0xFFFFFFF0u);
  EXPECT_FALSE(ParseHelloReply(m).has_value());
}

TEST(HelloReply, APlainLinksBannerKeepsOnlyItsFirstLine) {
  const struct {
    const char* banner;
    const char* plain;
  } rows[] = {
      {"Norvane Engine Version 3.0 (Build 152)\nLinux 6.1\nproxy: x\n/opt/qorv3eng\n",
       "Norvane Engine Version 3.0 (Build 152)"},
      {"One line only", "One line only"},
      {"Start-up log form\rsecond", "Start-up log form"},
      {"", ""},
  };
  // The rows cover a line feed, no break at all, a lone carriage return and an empty banner.
  for (const auto& row : rows) {
    EXPECT_EQ(PlainLinkBanner(row.banner), row.plain) << row.banner;
  }
}

TEST(HelloCommand, CarriesNameVersionAndLevel) {
  const auto m = BuildHelloCommand(0, 9, "srv", 4276, 19);
  // A 3-byte name gives 3 + 31 = 34 bytes, with its zero byte at 25 and the version right behind
  // it.
  ASSERT_EQ(m.size(), 34u);
  EXPECT_EQ(getLe16(m.data() + 18), 22);
  EXPECT_EQ(getLe16(m.data() + 20), 3);
  EXPECT_EQ(getLe32(m.data() + 14), 9u);
  EXPECT_EQ(m[25], 0);
  EXPECT_EQ(getLe32(m.data() + 26), 4276u);
  EXPECT_EQ(getLe32(m.data() + 30), 19u);
}

TEST(HelloReply, BuiltFormCarriesLevelOptionsAndAClosingZero) {
  const std::vector<uint8_t> m = BuildHelloReply({41, "banner", 22, 4}, 6);
  ASSERT_EQ(m.size(), 6u + 31);
  EXPECT_EQ(getLe16(m.data() + kClientIdOffset), 6);
  EXPECT_EQ(m[18 + 6], 0);
  EXPECT_EQ(getLe32(m.data() + 19 + 6), 22u);
  EXPECT_EQ(getLe32(m.data() + 23 + 6), 4u);
  EXPECT_EQ(getLe32(m.data() + 27 + 6), 0u);
}

// A C_HALLO with the name at `nameOffset` (padding before it), and the
// version and options words when `withOptions`.
std::vector<uint8_t> helloCommand(uint16_t nameOffset, bool withOptions) {
  MessageWriter w = MessageWriter::command(C_HALLO, 99);
  w.u16(nameOffset).u16(4);
  // An offset of 22 or less adds no padding. For 20 the name still lies at 22 and only the offset
  // field points into the header.
  for (size_t at = kHelloNameOffset; at < nameOffset; ++at) w.u8(0);
  w.cString("abcd").u32(7);
  if (withOptions) w.u32(19);
  return w.finish(3);
}

// The same message followed by a flagged 20-byte trailer of 0xFF bytes.
std::vector<uint8_t> withTrailer(std::vector<uint8_t> m) {
  m.insert(m.end(), kTrailerSize, 0xFF);
  // The stated length counts the trailer, so only the flag tells the reader to leave those 20
  // bytes out.
  putLe32(m.data() + kTotalLengthOffset, static_cast<uint32_t>(m.size()));
  putLe16(m.data() + kFlagsOffset, getLe16(m.data() + kFlagsOffset) | kFlagTrailer);
  return m;
}

// The engine and the TCP front once read a C_HALLO differently: the front
// took the name at 22 whatever the message said and read into the trailer.
// Both now read it here.
TEST(HelloCommand, ReadsFromTheGivenNameOffsetAndNeverIntoTheTrailer) {
  struct Case {
    const char* name;
    std::vector<uint8_t> message;
    const char* clientName;
    uint32_t version;
    uint32_t options;
  };
  // In the fourth case the name starts at 24, its zero byte is at 28 and the version takes 29 to
  // 32. The trailer begins at 33, where the options would be, so reading into it would give
  // 0xFFFFFFFF instead of 0. In the last case the client id and hello number must still be read.
  const Case cases[] = {
      {"Built", BuildHelloCommand(3, 99, "abcd", 7, 19), "abcd", 7, 19},
      {"NameBehindPadding", helloCommand(26, true), "abcd", 7, 19},
      {"TrailerAfterOptions", withTrailer(helloCommand(22, true)), "abcd", 7, 19},
      {"TrailerWhereOptionsWouldBe", withTrailer(helloCommand(24, false)), "abcd", 7, 0},
      {"NameOffsetInsideTheHeader", helloCommand(20, true), "", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const HelloCommand hello = ParseHelloCommand(c.message.data(), c.message.size());
    EXPECT_EQ(hello.clientId, 3);
    EXPECT_EQ(hello.helloNumber, 99u);
    EXPECT_EQ(hello.name, c.clientName);
    EXPECT_EQ(hello.version, c.version);
    EXPECT_EQ(hello.options, c.options);
  }
}

}  // namespace
}  // namespace norvane::wire
