/*
 * Checks the bytes that the download builders produce against literal offsets and lengths as well
 * as the header's constants. The first test covers field places and total sizes, the second the
 * filling of a short block and the form that ends an upload.
 */
#include "Engine/service/shared/DownloadMessages.h"

#include <gtest/gtest.h>

#include "Engine/service/shared/Message.h"
#include "Engine/service/shared/MessageNames.h"
#include "Engine/storage/shared/ByteOrder.h"

namespace norvane::wire {
namespace {

TEST(DownloadMessages, LayoutsPutEveryFieldAtItsOffset) {
  // The size needs more than 32 bits and its halves differ, so swapped halves would show. The two
  // flags, 1 and 4, combine to 5.
  const std::vector<std::uint8_t> start = BuildDownloadStartCommand(
      7, kDownloadFlagFormatFile | kDownloadFlagUpload, 9, 0x123456789ull);
  ASSERT_EQ(start.size(), 34u);
  EXPECT_EQ(getLe16(start.data() + kNumberOffset), C_DOWNLOAD_START);
  EXPECT_EQ(getLe32(start.data() + 18), 5u);
  EXPECT_EQ(getLe32(start.data() + 22), 9u);
  EXPECT_EQ(getLe32(start.data() + 26), 0x23456789u);
  EXPECT_EQ(getLe32(start.data() + 30), 0x1u);

  const std::vector<std::uint8_t> reply = BuildDownloadStartReply(7, 4096, 1u << 20);
  EXPECT_EQ(getLe32(reply.data() + kDownloadStartBlockOffset), 4096u);
  EXPECT_EQ(getLe32(reply.data() + kDownloadStartSizeOffset), 1u << 20);

  // Expected sizes are the fixed part plus the items: 30 + 2 * 20 = 70, 22 + 28 = 50, and 34 + 3 =
  // 37 for the put command.
  EXPECT_EQ(BuildDownloadChex1MCommand(7, {DownloadDigest{}, DownloadDigest{}}).size(), 70u);
  EXPECT_EQ(BuildDownloadChex1KCommand(7, {DownloadPieceDigest{}}).size(), 50u);
  EXPECT_EQ(BuildDownloadGetDataCommand(7, 5, 6).size(), 30u);
  const std::uint8_t data[3] = {1, 2, 3};
  EXPECT_EQ(BuildDownloadPutDataCommand(7, 5, data, 3).size(), 37u);
  EXPECT_EQ(BuildDownloadGetDataReply(7, 5, {1, 2}).size(), kGetDataReplyDataOffset + 2);
}

TEST(DownloadMessages, AShortLastBlockIsFilledWithZerosAndTheEndOfAnUploadIs27Bytes) {
  DownloadBlock block;
  block.offset = 2048;
  block.data.assign(10, 0xAB);
  const std::vector<std::uint8_t> message = BuildDownloadData1KCommand(7, {block});
  ASSERT_EQ(message.size(), kData1KBlocksOffset + kDownloadBlockBytes);
  EXPECT_EQ(getLe32(message.data() + kData1KCountOffset), 1u);
  EXPECT_EQ(getLe32(message.data() + kData1KBlocksOffset), 2048u);
  // Step over the block's 8-byte offset to its data. Index 9 is the last of the ten data bytes and
  // index 10 the first filler, so the two checks below pin the boundary.
  const std::uint8_t* bytes = message.data() + kData1KBlocksOffset + 8;
  EXPECT_EQ(bytes[9], 0xAB);
  for (std::size_t i = 10; i < kDownloadSmallPiece; ++i) ASSERT_EQ(bytes[i], 0) << i;

  const std::vector<std::uint8_t> end = BuildUploadEndCommand(7);
  ASSERT_EQ(end.size(), kUploadEndLength);
  EXPECT_EQ(getLe16(end.data() + kNumberOffset), C_DOWNLOAD_DATA1K);
  // From 18 on lie the count, the zero word and the extra byte, all zero.
  for (std::size_t i = 18; i < end.size(); ++i) EXPECT_EQ(end[i], 0) << i;
}

}  // namespace
}  // namespace norvane::wire
