#pragma once
// The messages of copying a database or format file between the server and
// the client's computer in either direction. The two copies are compared in
// 1 MB, 16 KB and 1 KB pieces by SHA-1 digests; only differing pieces and
// the part beyond the common length travel. Client and tests read and write
// these bodies only here.
//
// Commands carry their conversation at 14 and their body from 18; replies
// their conversation at 10 and their body from 14. 64-bit values travel as
// the low and then the high 32 bits.

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace norvane::wire {

inline constexpr std::size_t kDownloadDigestBytes = 20;
using DownloadDigest = std::array<std::uint8_t, kDownloadDigestBytes>;
inline constexpr std::uint64_t kDownloadLargePiece = 1u << 20;
inline constexpr std::uint64_t kDownloadMiddlePiece = 16u << 10;
inline constexpr std::uint64_t kDownloadSmallPiece = 1u << 10;
// A 16 KB piece is 16 small pieces; a 1 KB list carries at most 32 entries.
inline constexpr std::uint32_t kDownloadSmallPerMiddle = 16;
inline constexpr std::uint32_t kDownloadListEntries = 32;

// C_DOWNLOAD_START (1241), 34 bytes: 18 flags, 22 the conversation of the
// open format file or database, 26 the local file's size.
inline constexpr std::uint32_t kDownloadFlagFormatFile = 0x1;
inline constexpr std::uint32_t kDownloadFlagUpload = 0x4;
std::vector<std::uint8_t> BuildDownloadStartCommand(std::uint32_t conversation, std::uint32_t flags,
                                                    std::uint32_t fileConversation,
                                                    std::uint64_t localSize);

// S_DOWNLOAD_START (242): 18 32-bit bytes per data message, 22 the server's
// size (14-17 not used).
inline constexpr std::size_t kDownloadStartBlockOffset = 18;
inline constexpr std::size_t kDownloadStartSizeOffset = 22;
std::vector<std::uint8_t> BuildDownloadStartReply(std::uint32_t conversation,
                                                  std::uint32_t blockSize,
                                                  std::uint64_t serverSize);

// C_DOWNLOAD_CHEX1M (245): 18 and 22 zero, 26 count, from 30 the digest of
// each 1 MB piece of the local file.
inline constexpr std::size_t kChex1MCountOffset = 26;
inline constexpr std::size_t kChex1MDigestsOffset = 30;
std::vector<std::uint8_t> BuildDownloadChex1MCommand(std::uint32_t conversation,
                                                     const std::vector<DownloadDigest>& digests);

// An offset and the digest of the piece there: 28 bytes.
struct DownloadPieceDigest {
  std::uint64_t offset = 0;
  DownloadDigest digest{};
};
inline constexpr std::size_t kDownloadEntryBytes = 28;

// S_DOWNLOAD_CHEX16K (246): 14 64-bit bytes found equal, 22 count n, from
// 26 n entries for the 16 KB pieces of the differing 1 MB pieces; n = 0
// ends the list.
inline constexpr std::size_t kDownloadEqualOffset = 14;
inline constexpr std::size_t kDownloadCountOffset = 22;
inline constexpr std::size_t kChex16KEntriesOffset = 26;
std::vector<std::uint8_t> BuildDownloadChex16KReply(
    std::uint32_t conversation, std::uint64_t equalBytes,
    const std::vector<DownloadPieceDigest>& entries);

// C_DOWNLOAD_CHEX1K (247): 18 count, from 22 the entries of the local 1 KB
// pieces of differing 16 KB pieces.
inline constexpr std::size_t kChex1KCommandCountOffset = 18;
inline constexpr std::size_t kChex1KCommandEntriesOffset = 22;
std::vector<std::uint8_t> BuildDownloadChex1KCommand(
    std::uint32_t conversation, const std::vector<DownloadPieceDigest>& entries);

// A 1 KB block at its offset: 1032 bytes. A short last block is filled with
// zero bytes.
inline constexpr std::size_t kDownloadBlockBytes = 1032;
struct DownloadBlock {
  std::uint64_t offset = 0;
  std::vector<std::uint8_t> data;  // at most 1024 bytes
};

// S_DOWNLOAD_CHEX1K (248): 14 equal bytes, 22 count, 26-29 not used, from
// 30: on a download count blocks (the server's data of the pieces that
// differ), on an upload count 8-byte offsets (the pieces it wants).
inline constexpr std::size_t kChex1KReplyItemsOffset = 30;
std::vector<std::uint8_t> BuildDownloadChex1KBlocksReply(std::uint32_t conversation,
                                                         std::uint64_t equalBytes,
                                                         const std::vector<DownloadBlock>& blocks);
std::vector<std::uint8_t> BuildDownloadChex1KWantedReply(std::uint32_t conversation,
                                                         std::uint64_t equalBytes,
                                                         const std::vector<std::uint64_t>& offsets);

// C_DOWNLOAD_DATA1K (251): 18 count, 22 zero, from 26 count blocks. The end
// of an upload is the same message with count 0 and one more zero byte: 27
// bytes.
inline constexpr std::size_t kData1KCountOffset = 18;
inline constexpr std::size_t kData1KBlocksOffset = 26;
inline constexpr std::size_t kUploadEndLength = 27;
std::vector<std::uint8_t> BuildDownloadData1KCommand(std::uint32_t conversation,
                                                     const std::vector<DownloadBlock>& blocks);
std::vector<std::uint8_t> BuildUploadEndCommand(std::uint32_t conversation);

// C_DOWNLOAD_GETDATA (243), 30 bytes: 18 offset, 26 byte count.
inline constexpr std::size_t kGetDataOffsetOffset = 18;
inline constexpr std::size_t kGetDataCountOffset = 26;
std::vector<std::uint8_t> BuildDownloadGetDataCommand(std::uint32_t conversation,
                                                      std::uint64_t offset, std::uint32_t count);
// S_DOWNLOAD_GETDATA (244): 14 offset, 22 byte count, 26-29 not used, the
// data from 30.
inline constexpr std::size_t kGetDataReplyOffset = 14;
inline constexpr std::size_t kGetDataReplyCountOffset = 22;
inline constexpr std::size_t kGetDataReplyDataOffset = 30;
std::vector<std::uint8_t> BuildDownloadGetDataReply(std::uint32_t conversation,
                                                    std::uint64_t offset,
                                                    const std::vector<std::uint8_t>& data);

// C_DOWNLOAD_PUTDATA (249): 18 offset, 26 byte count n, 30 zero, the data
// from 34. S_DOWNLOAD_PUTDATA (250) has no body.
inline constexpr std::size_t kPutDataOffsetOffset = 18;
inline constexpr std::size_t kPutDataCountOffset = 26;
inline constexpr std::size_t kPutDataDataOffset = 34;
std::vector<std::uint8_t> BuildDownloadPutDataCommand(std::uint32_t conversation,
                                                      std::uint64_t offset,
                                                      const std::uint8_t* data,
                                                      std::uint32_t count);

// C_ENCRYPTION_KEY after an upload's key check: 18 the 16-bit value 0, 20
// the 32 bytes of key material of the uploaded file's cipher; 52 bytes.
inline constexpr std::size_t kUploadKeyBytes = 32;

}  // namespace norvane::wire
