/*
 * Takes the rebuild commands and replies through build and parse, and checks the built sizes
 * against the length constants the parsers use. Messages one byte short must read as nothing. For
 * the commands the stated total is lowered together with the buffer, so the message agrees with
 * itself and is short just of its last field; the replies lose the byte from the buffer alone.
 */
#include "Engine/service/shared/RebuildMessages.h"

#include <gtest/gtest.h>

#include "Engine/service/shared/MessageNames.h"

namespace norvane::wire {
namespace {

TEST(RebuildMessages, CommandsRoundTripAndShortOnesAreRefused) {
  for (const uint16_t number :
       {C_REBUILDFIL_START, C_REBUILDFIL_STARTPASS1, C_REBUILDFIL_STARTPASS2, C_ADJUST_INDEXING,
        C_PURGE_DELETED_FIELDS}) {
    // Options are set for pass 1 alone, since the other commands have no room for them and must
    // parse back to 0. Conversation and parent differ, so reading one at the other's offset would
    // show.
    const RebuildCommand c{
        number, 7, 9,
        number == C_REBUILDFIL_STARTPASS1 ? kRebuildRenumber | kRebuildKeepDamaged : 0};
    std::vector<uint8_t> bytes = BuildRebuildCommand(c);
    EXPECT_EQ(bytes.size(),
              number == C_REBUILDFIL_STARTPASS1 ? kRebuildPass1Length : kRebuildCommandLength);
    const std::optional<RebuildCommand> parsed =
        ParseRebuildCommand(bytes.data(), bytes.size(), number);
    ASSERT_TRUE(parsed.has_value()) << number;
    EXPECT_EQ(parsed->conversation, 7u);
    EXPECT_EQ(parsed->parent, 9u);
    EXPECT_EQ(parsed->options, c.options);
    // Another number, or one byte short of the fields, reads as nothing.
    EXPECT_FALSE(ParseRebuildCommand(bytes.data(), bytes.size(), S_END).has_value());
    bytes.pop_back();
    // The total length starts at offset 2. Writing its low byte is enough, as the shortened
    // commands have 25 or 21 bytes and the higher bytes are already 0.
    bytes[2] = static_cast<uint8_t>(bytes.size());
    EXPECT_FALSE(ParseRebuildCommand(bytes.data(), bytes.size(), number).has_value()) << number;
  }
}

TEST(RebuildMessages, Pass1CountsRoundTrip) {
  // Five different values, so that two counts exchanged between builder and parser cannot pass
  // unnoticed.
  const RebuildPass1Counts counts{12, 100, 3, 2, 1};
  const std::vector<uint8_t> bytes = BuildRebuildPass1Reply(counts);
  ASSERT_EQ(bytes.size(), kRebuildPass1ReplyLength);
  const std::optional<RebuildPass1Counts> parsed = ParseRebuildPass1Reply(bytes);
  ASSERT_TRUE(parsed.has_value());
  EXPECT_EQ(parsed->conversation, 12u);
  EXPECT_EQ(parsed->intact, 100u);
  EXPECT_EQ(parsed->repaired, 3u);
  EXPECT_EQ(parsed->damaged, 2u);
  EXPECT_EQ(parsed->missingObjects, 1u);
  // The total inside the message still says 30 while 29 bytes are handed over.
  EXPECT_FALSE(
      ParseRebuildPass1Reply(std::vector<uint8_t>(bytes.begin(), bytes.end() - 1)).has_value());
}

TEST(RebuildMessages, FormatFileRebuildRoundTripsAndShortOnesAreRefused) {
  std::vector<uint8_t> command = BuildFormatFileRebuildCommand({21, 5, 6});
  ASSERT_EQ(command.size(), kFormatFileRebuildLength);
  const std::optional<FormatFileRebuildCommand> c =
      ParseFormatFileRebuildCommand(command.data(), command.size());
  ASSERT_TRUE(c.has_value());
  EXPECT_EQ(c->conversation, 21u);
  EXPECT_EQ(c->formatFile, 5u);
  EXPECT_EQ(c->database, 6u);
  command.pop_back();
  // Total 25 against the 26 required: the database field lacks its last byte.
  command[2] = static_cast<uint8_t>(command.size());
  EXPECT_FALSE(ParseFormatFileRebuildCommand(command.data(), command.size()).has_value());

  const std::vector<uint8_t> reply = BuildFormatFileRebuildReply({21, 1});
  ASSERT_EQ(reply.size(), kFormatFileRebuildReplyLength);
  const std::optional<FormatFileRebuildReply> r = ParseFormatFileRebuildReply(reply);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->conversation, 21u);
  EXPECT_EQ(r->scanResult, 1u);
  // Again the buffer alone is cut, to 17 bytes, with the stated total left at 18.
  EXPECT_FALSE(ParseFormatFileRebuildReply(std::vector<uint8_t>(reply.begin(), reply.end() - 1))
                   .has_value());
}

}  // namespace
}  // namespace norvane::wire
