/*
 * Turns the values of a piecewise file comparison and copy into message bytes; nothing is parsed
 * here. Each builder opens a MessageWriter with the message's number and conversation, appends the
 * body in wire order and returns the finished bytes, while the helpers below write the parts that
 * several messages share. No state is kept between calls. The order and width of the chained
 * writes are the layout itself, so moving or widening one shifts the fields after it away from the
 * offsets the header declares.
 */
#include "Engine/service/shared/DownloadMessages.h"

#include "Engine/service/shared/Message.h"
#include "Engine/service/shared/MessageNames.h"

namespace norvane::wire {
namespace {

// The low half goes first: 0x123456789 is written as 0x23456789 and then 0x1. The writer is
// returned so that a caller can chain the next field.
MessageWriter& U64(MessageWriter& writer, std::uint64_t value) {
  return writer.u32(static_cast<std::uint32_t>(value)).u32(static_cast<std::uint32_t>(value >> 32));
}

// Offset and digest are written one after the other, 8 + 20 = 28 bytes an entry, so padding in the
// struct never reaches the wire.
void PutEntries(MessageWriter& writer, const std::vector<DownloadPieceDigest>& entries) {
  for (const DownloadPieceDigest& entry : entries) {
    U64(writer, entry.offset).bytes(entry.digest.data(), entry.digest.size());
  }
}

// A block takes 8 + 1024 = 1032 bytes however little data it holds, so a reader can step from
// block to block by a fixed stride. The true length of a short block is not sent.
void PutBlocks(MessageWriter& writer, const std::vector<DownloadBlock>& blocks) {
  static const std::uint8_t zeros[kDownloadSmallPiece] = {};
  for (const DownloadBlock& block : blocks) {
    // Capping n at 1024 keeps the stride and stops the subtraction below from wrapping. With 10
    // bytes of data, 1014 zeros follow.
    const std::size_t n =
        block.data.size() < kDownloadSmallPiece ? block.data.size() : kDownloadSmallPiece;
    U64(writer, block.offset).bytes(block.data.data(), n).bytes(zeros, kDownloadSmallPiece - n);
  }
}

}  // namespace

std::vector<std::uint8_t> BuildDownloadStartCommand(std::uint32_t conversation, std::uint32_t flags,
                                                    std::uint32_t fileConversation,
                                                    std::uint64_t localSize) {
  MessageWriter writer = MessageWriter::command(C_DOWNLOAD_START, conversation);
  // The body is 4 + 4 + 8 bytes after the 18 of the head, 34 in all.
  writer.u32(flags).u32(fileConversation);
  return U64(writer, localSize).finish();
}

std::vector<std::uint8_t> BuildDownloadStartReply(std::uint32_t conversation,
                                                  std::uint32_t blockSize,
                                                  std::uint64_t serverSize) {
  MessageWriter writer = MessageWriter::reply(S_DOWNLOAD_START, conversation);
  // The leading zero fills bytes 14 to 17, which puts the block size at 18 and the server's size
  // at 22.
  writer.u32(0).u32(blockSize);
  return U64(writer, serverSize).finish();
}

std::vector<std::uint8_t> BuildDownloadChex1MCommand(std::uint32_t conversation,
                                                     const std::vector<DownloadDigest>& digests) {
  MessageWriter writer = MessageWriter::command(C_DOWNLOAD_CHEX1M, conversation);
  // Two zero words take bytes 18 to 25, so the count lands at 26. The digests carry no offsets:
  // digest i lies at 30 + 20 * i and its place in the list alone names its 1 MB piece, so the
  // caller must pass them in file order without gaps.
  writer.u32(0).u32(0).u32(static_cast<std::uint32_t>(digests.size()));
  for (const DownloadDigest& digest : digests) writer.bytes(digest.data(), digest.size());
  return writer.finish();
}

std::vector<std::uint8_t> BuildDownloadChex16KReply(
    std::uint32_t conversation, std::uint64_t equalBytes,
    const std::vector<DownloadPieceDigest>& entries) {
  MessageWriter writer = MessageWriter::reply(S_DOWNLOAD_CHEX16K, conversation);
  // An empty list still gives a complete message of 26 bytes with count 0.
  U64(writer, equalBytes).u32(static_cast<std::uint32_t>(entries.size()));
  PutEntries(writer, entries);
  return writer.finish();
}

std::vector<std::uint8_t> BuildDownloadChex1KCommand(
    std::uint32_t conversation, const std::vector<DownloadPieceDigest>& entries) {
  MessageWriter writer = MessageWriter::command(C_DOWNLOAD_CHEX1K, conversation);
  // No equal-byte total goes before the count here, unlike the 16 KB reply, so the entries start
  // at 22 and not at 26.
  writer.u32(static_cast<std::uint32_t>(entries.size()));
  PutEntries(writer, entries);
  return writer.finish();
}

std::vector<std::uint8_t> BuildDownloadChex1KBlocksReply(std::uint32_t conversation,
                                                         std::uint64_t equalBytes,
                                                         const std::vector<DownloadBlock>& blocks) {
  MessageWriter writer = MessageWriter::reply(S_DOWNLOAD_CHEX1K, conversation);
  // The last zero fills bytes 26 to 29; without it the blocks would start before
  // kChex1KReplyItemsOffset.
  U64(writer, equalBytes).u32(static_cast<std::uint32_t>(blocks.size())).u32(0);
  PutBlocks(writer, blocks);
  return writer.finish();
}

// Number and head are the same as in the blocks reply, and no field tells the two apart. The
// receiver has to know the direction of the copy to read the items as 8-byte offsets or as
// 1032-byte blocks.
std::vector<std::uint8_t> BuildDownloadChex1KWantedReply(
    std::uint32_t conversation, std::uint64_t equalBytes,
    const std::vector<std::uint64_t>& offsets) {
  MessageWriter writer = MessageWriter::reply(S_DOWNLOAD_CHEX1K, conversation);
  U64(writer, equalBytes).u32(static_cast<std::uint32_t>(offsets.size())).u32(0);
  for (std::uint64_t offset : offsets) U64(writer, offset);
  return writer.finish();
}

std::vector<std::uint8_t> BuildDownloadData1KCommand(std::uint32_t conversation,
                                                     const std::vector<DownloadBlock>& blocks) {
  MessageWriter writer = MessageWriter::command(C_DOWNLOAD_DATA1K, conversation);
  writer.u32(static_cast<std::uint32_t>(blocks.size())).u32(0);
  PutBlocks(writer, blocks);
  return writer.finish();
}

std::vector<std::uint8_t> BuildUploadEndCommand(std::uint32_t conversation) {
  // Written out by hand because BuildDownloadData1KCommand with no blocks would stop at 26 bytes;
  // the extra zero byte makes it 27.
  return MessageWriter::command(C_DOWNLOAD_DATA1K, conversation).u32(0).u32(0).u8(0).finish();
}

std::vector<std::uint8_t> BuildDownloadGetDataCommand(std::uint32_t conversation,
                                                      std::uint64_t offset, std::uint32_t count) {
  MessageWriter writer = MessageWriter::command(C_DOWNLOAD_GETDATA, conversation);
  return U64(writer, offset).u32(count).finish();
}

std::vector<std::uint8_t> BuildDownloadGetDataReply(std::uint32_t conversation,
                                                    std::uint64_t offset,
                                                    const std::vector<std::uint8_t>& data) {
  MessageWriter writer = MessageWriter::reply(S_DOWNLOAD_GETDATA, conversation);
  U64(writer, offset).u32(static_cast<std::uint32_t>(data.size())).u32(0);
  return writer.bytes(data.data(), data.size()).finish();
}

std::vector<std::uint8_t> BuildDownloadPutDataCommand(std::uint32_t conversation,
                                                      std::uint64_t offset,
                                                      const std::uint8_t* data,
                                                      std::uint32_t count) {
  MessageWriter writer = MessageWriter::command(C_DOWNLOAD_PUTDATA, conversation);
  // The zero word takes bytes 30 to 33 so that the data starts at 34. The caller's data must hold
  // at least count readable bytes.
  U64(writer, offset).u32(count).u32(0);
  return writer.bytes(data, count).finish();
}

}  // namespace norvane::wire
