/*
 * Checks the administration messages by building each one, reading it back, and reading damaged or
 * shortened copies. Some words are read raw at their offsets, so a builder and a parser that were
 * wrong in the same way would still fail.
 */
#include "Engine/service/shared/ServerManagementMessages.h"

#include <gtest/gtest.h>

#include "Engine/service/shared/Message.h"

namespace norvane::wire {
namespace {

// The text here is 3 bytes and section 1 read-only must appear as 0x101, then come apart again
// into section and flag.
TEST(ServerManagementMessages, FieldsSitAtTheirOffsetsAndTheReadOnlyBitIsApart) {
  const std::vector<uint8_t> open = BuildServerManagementCommand(9);
  EXPECT_EQ(open.size(), kServerManagementLength);
  EXPECT_EQ(MessageReader(open).u32(18), 0u);
  const std::vector<uint8_t> get = BuildServerGetFileCommand(9, kFileListHiddenSection);
  EXPECT_EQ(get.size(), kServerGetFileLength);
  EXPECT_EQ(ParseServerGetFileCommand(get.data(), get.size()), kFileListHiddenSection);

  const std::vector<uint8_t> reply = BuildServerGetFileReply(9, {1, true, "a=b"});
  EXPECT_EQ(MessageReader(reply).u32(14), 0x101u);
  EXPECT_EQ(MessageReader(reply).u32(18), 3u);
  const auto file = ParseServerGetFileReply(reply.data(), reply.size());
  ASSERT_TRUE(file);
  EXPECT_EQ(file->section, 1u);
  EXPECT_TRUE(file->readOnly);
  EXPECT_EQ(file->text, "a=b");

  const std::vector<uint8_t> put = BuildServerPutFileCommand(9, 1, "x=y\n");
  EXPECT_EQ(put.size(), kServerPutFileTextOffset + 4);
  const auto written = ParseServerPutFileCommand(put.data(), put.size());
  ASSERT_TRUE(written);
  EXPECT_EQ(written->section, 1u);
  EXPECT_EQ(written->text, "x=y\n");
}

TEST(ServerManagementMessages, ATextLengthPastTheMessageOrAShortGrantReadsAsNothing) {
  std::vector<uint8_t> reply = BuildServerGetFileReply(9, {0, false, "abc"});
  reply[18] = 4;  // one byte more than the message holds
  EXPECT_FALSE(ParseServerGetFileReply(reply.data(), reply.size()));
  std::vector<uint8_t> put = BuildServerPutFileCommand(9, 0, "abc");
  // Raises the low byte of the text length from 3 to 255, far past the end of the message.
  put[22] = 0xFF;
  EXPECT_FALSE(ParseServerPutFileCommand(put.data(), put.size()));
  const std::vector<uint8_t> grant = BuildServerManagementReply(9, 7);
  EXPECT_EQ(ParseServerManagementReply(grant.data(), grant.size()), 7u);
  // The grant takes bytes 14 to 17, so a size of 16 cuts it in half.
  EXPECT_FALSE(ParseServerManagementReply(grant.data(), 16));
}

}  // namespace
}  // namespace norvane::wire
