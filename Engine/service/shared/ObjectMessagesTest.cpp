/*
 * Checks the object messages by building them, reading them back, and then damaging or shortening
 * them so that the parsers must refuse. Fields are overwritten in place at their byte offsets with
 * putLe32, so these tests also pin the layout the builders write. A changed offset has to be
 * changed here too.
 */
#include "Engine/service/shared/ObjectMessages.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "Engine/service/shared/MessageNames.h"
#include "Engine/storage/shared/ByteOrder.h"

namespace norvane::wire {
namespace {

TEST(ObjectMessages, RunsTravelAsCountsOnlyFromFiveEqualBytes) {
  const std::vector<uint8_t> zeros(4096, 0);
  // One run may cover the whole input: all 4096 bytes count as lead, which leaves nothing for the
  // middle or the trail.
  const ByteRuns blank = StripRuns(0, zeros.data(), 4096);
  EXPECT_EQ(blank.lead, 4096u);
  EXPECT_EQ(blank.trail, 0u);
  EXPECT_TRUE(blank.middle.empty());
  EXPECT_EQ(blank.expand(), zeros);

  // Four equal bytes are too few for a run; six at the end make one.
  const std::vector<uint8_t> mixed = {1, 1, 1, 1, 2, 3, 4, 9, 9, 9, 9, 9, 9};
  const ByteRuns runs = StripRuns(7, mixed.data(), 13);
  EXPECT_EQ(runs.lead, 0u);
  EXPECT_EQ(runs.middle.size(), 7u);
  EXPECT_EQ(runs.trail, 6u);
  EXPECT_EQ(runs.trailByte, 9);
  EXPECT_EQ(runs.expand(), mixed);

  // The total sent is lead + middle + trail, here 0 + 7 + 6 = 13, though only the 7 middle bytes
  // travel as such.
  const std::vector<uint8_t> command = BuildLockBytesWriteCommand(3, runs);
  const std::optional<LockBytesWriteCommand> parsed =
      ParseLockBytesWriteCommand(command.data(), command.size());
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->runs.position, 7u);
  EXPECT_EQ(parsed->total, 13u);
  EXPECT_EQ(parsed->runs.expand(), mixed);
}

// Every length a peer sends is held against the message that carries it.
TEST(ObjectMessages, LengthsPastTheMessageGiveNothing) {
  const std::vector<uint8_t> tileBytes(10, 'a');
  std::vector<uint8_t> tile = BuildImageTileCommand(5, 2, kImageTileLast, tileBytes);
  ASSERT_TRUE(ParseImageTileCommand(tile.data(), tile.size()));
  // Offset 22 holds n. The message has 26 + 10 = 36 bytes, so n = 11 needs one more than there is.
  putLe32(tile.data() + 22, 11);
  EXPECT_FALSE(ParseImageTileCommand(tile.data(), tile.size()));
  // In 32 bits 26 + 0xFFFFFFFF would wrap to 25 and seem to fit; the sum must be made in 64 bits.
  putLe32(tile.data() + 22, 0xFFFFFFFF);
  EXPECT_FALSE(ParseImageTileCommand(tile.data(), tile.size()));
  EXPECT_FALSE(ParseImageTileCommand(tile.data(), 25));

  const uint8_t middle[3] = {1, 2, 3};
  ByteRuns runs;
  runs.middle.assign(middle, middle + 3);
  std::vector<uint8_t> write = BuildLockBytesWriteCommand(5, runs);
  // Offset 38 holds m. 44 + 0xFFFFFFF0 would wrap to 28 in 32 bits, below the message's 47 bytes.
  putLe32(write.data() + 38, 0xFFFFFFF0);
  EXPECT_FALSE(ParseLockBytesWriteCommand(write.data(), write.size()));
  EXPECT_FALSE(ParseLockBytesWriteCommand(write.data(), 43));

  // An address is ended by its zero byte inside its 41 bytes.
  std::vector<uint8_t> open = BuildObjectOpenCommand(C_LOCKBYTES_OPEN, 5, {9, "L123"});
  ASSERT_EQ(open.size(), kObjectOpenLength);
  const std::optional<ObjectOpenCommand> parsed = ParseObjectOpenCommand(open.data(), open.size());
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->dataFile, 9u);
  EXPECT_EQ(parsed->address, "L123");
  // Overwrites all 41 address bytes, leaving no zero byte to end the text.
  std::fill(open.begin() + kObjectOpenAddressOffset, open.end(), 'A');
  EXPECT_FALSE(ParseObjectOpenCommand(open.data(), open.size()));
  EXPECT_FALSE(ParseObjectOpenCommand(open.data(), 28));
}

// Older clients send C_IMAGE_GET_HEADER without the high half of the
// address or without the options.
TEST(ObjectMessages, ShortHeaderRequestsReadTheirMissingFieldsAsZero) {
  ImageGetHeaderCommand c;
  c.dataFile = 4;
  // The high half is 1 and the low half 0x1A2B, so a lost high half shows in the parsed value.
  c.address = 0x1'0000'1A2Bull;
  c.options = kImageHeaderWithPalette;
  const std::vector<uint8_t> whole = BuildImageGetHeaderCommand(8, c);
  struct Case {
    size_t total;
    uint64_t address;
    uint32_t options;
  } const cases[] = {{34, 0x1'0000'1A2Bull, 1}, {30, 0x1'0000'1A2Bull, 0}, {26, 0x1A2B, 0}};
  for (const Case& k : cases) {
    const std::optional<ImageGetHeaderCommand> parsed =
        ParseImageGetHeaderCommand(whole.data(), k.total);
    ASSERT_TRUE(parsed) << k.total;
    EXPECT_EQ(parsed->dataFile, 4u);
    EXPECT_EQ(parsed->address, k.address) << k.total;
    EXPECT_EQ(parsed->options, k.options) << k.total;
  }
  // The data-file conversation and the low half end at 26, so neither may be missing.
  EXPECT_FALSE(ParseImageGetHeaderCommand(whole.data(), 25));
}

}  // namespace
}  // namespace norvane::wire
