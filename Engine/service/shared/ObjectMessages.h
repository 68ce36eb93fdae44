#pragma once
// The messages of the image conversations (C_IMAGE_GET_HEADER,
// C_IMAGE_OPEN, C_IMAGE_GET_TILE, C_IMAGE_CREATE, C_IMAGE_TILE and their
// replies), of the lockbytes conversations (C_LOCKBYTES_OPEN,
// C_LOCKBYTES_CREATE, C_LOCKBYTES_READ, C_LOCKBYTES_WRITE,
// C_LOCKBYTES_SAVE and their replies) and of the image upgrade
// (C_UPGRADE_IMAGE_FORMAT; its notice S_IMAGE_FORMAT_UPGRADED carries only
// the data-file conversation's number). Engine, client and
// tests read and write these bodies only here. Every parser takes the
// message's bytes and its total length, bounds each length field by that
// total in 64 bits and gives nothing for a body that does not fit.
//
// S_IMAGE_HEADER's body is ImageHeader's (Engine/storage/shared/ImageContent.h).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace norvane::wire {

// C_IMAGE_OPEN (1183) and C_LOCKBYTES_OPEN (1195): 18 data-file
// conversation, 22 32-bit (1 for images, 0 for lockbytes; not read), 26 the
// address, zero-terminated, at most 40 characters (67 bytes in all).
inline constexpr size_t kObjectOpenDataFileOffset = 18;
inline constexpr size_t kObjectOpenAddressOffset = 26;
inline constexpr size_t kObjectAddressLimit = 40;
inline constexpr size_t kObjectOpenLength = kObjectOpenAddressOffset + kObjectAddressLimit + 1;
struct ObjectOpenCommand {
  uint32_t dataFile = 0;
  std::string address;
};
std::vector<uint8_t> BuildObjectOpenCommand(uint16_t number, uint32_t conversation,
                                            const ObjectOpenCommand& c);
// Nothing when no zero byte ends the address within its 41 bytes.
std::optional<ObjectOpenCommand> ParseObjectOpenCommand(const uint8_t* message, size_t total);

// --- Images -----------------------------------------------------------------

// C_IMAGE_GET_HEADER (1089): 18 data-file conversation, 22 legacy address
// low, 26 high (0 when the message ends before 30), 30 options (0 when it
// ends before 34).
inline constexpr size_t kImageGetHeaderMinLength = 26;
inline constexpr size_t kImageGetHeaderLength = 34;
inline constexpr uint32_t kImageHeaderWithPalette = 1;
struct ImageGetHeaderCommand {
  uint32_t dataFile = 0;
  uint64_t address = 0;
  uint32_t options = 0;
};
std::vector<uint8_t> BuildImageGetHeaderCommand(uint32_t conversation,
                                                const ImageGetHeaderCommand& c);
std::optional<ImageGetHeaderCommand> ParseImageGetHeaderCommand(const uint8_t* message,
                                                                size_t total);
// S_IMAGE_HEADER (90): the header's body without its palette part, or with
// it (16 bytes and the palette) for a palette image asked with the palette.
inline constexpr size_t kImageHeaderReplyLength = 216;
inline constexpr size_t kImageHeaderPaletteReplyLength = 1000;

// S_IMAGE_OPEN (184): 14 32-bit 0, 18 32-bit n, 22 the blob.
inline constexpr size_t kImageOpenBlobOffset = 22;
std::vector<uint8_t> BuildImageOpenReply(uint32_t conversation, const std::vector<uint8_t>& blob);
std::optional<std::vector<uint8_t>> ParseImageOpenReply(const std::vector<uint8_t>& message);

// C_IMAGE_GET_TILE (93): 18 signed 16-bit tile, 20 16-bit options (read
// only when the message has at least 24 bytes). The builder writes the
// options as a 32-bit value, 24 bytes in all.
inline constexpr size_t kImageGetTileMinLength = 20;
inline constexpr size_t kImageGetTileOptionsLength = 24;
inline constexpr uint16_t kImageTileFull = 1;
struct ImageGetTileCommand {
  int16_t tile = 0;
  uint16_t options = 0;
};
std::vector<uint8_t> BuildImageGetTileCommand(uint32_t conversation, int16_t tile,
                                              uint16_t options);
std::optional<ImageGetTileCommand> ParseImageGetTileCommand(const uint8_t* message, size_t total);

// S_IMAGE_TILE (94): 14 16-bit tile, 16 2 bytes 0, 18 32-bit n, 22 the
// bytes; an unreadable tile has n = 0 and one 0 byte (23 bytes).
inline constexpr size_t kImageTileBytesOffset = 22;
inline constexpr size_t kImageTileHeadLength = kImageTileBytesOffset;
void SetImageTileReplyHead(uint8_t* reply, int16_t tile, uint32_t n);
struct ImageTileReply {
  int16_t tile = 0;
  std::vector<uint8_t> bytes;
};
std::optional<ImageTileReply> ParseImageTileReply(const std::vector<uint8_t>& message);

// C_IMAGE_CREATE (1177): 18 data-file conversation, 22 not read, 23 the
// 20-byte SHA-1 digest of the image, 43 the blob (to the message's end).
inline constexpr size_t kImageDigestBytes = 20;
inline constexpr size_t kImageCreateDigestOffset = 23;
inline constexpr size_t kImageCreateBlobOffset = 43;
struct ImageCreateCommand {
  uint32_t dataFile = 0;
  uint8_t digest[kImageDigestBytes] = {};
  std::vector<uint8_t> blob;
};
std::vector<uint8_t> BuildImageCreateCommand(uint32_t conversation, const ImageCreateCommand& c);
std::optional<ImageCreateCommand> ParseImageCreateCommand(const uint8_t* message, size_t total);

// S_IMAGE_CREATE (178), 57 bytes: 14 16-bit exists, 16 the name (33
// characters), then 8 zero bytes.
inline constexpr size_t kImageCreateReplyLength = 57;
inline constexpr size_t kObjectNameChars = 33;
struct ImageCreateReply {
  bool exists = false;
  std::string name;
};
std::vector<uint8_t> BuildImageCreateReply(uint32_t conversation, bool exists, const char* name);
std::optional<ImageCreateReply> ParseImageCreateReply(const std::vector<uint8_t>& message);

// C_IMAGE_TILE (179): 18 signed 16-bit tile, 20 8-bit options, 22 32-bit
// n, 26 the n bytes.
inline constexpr size_t kImageTileCommandBytesOffset = 26;
inline constexpr uint8_t kImageTileLast = 1;
struct ImageTileCommand {
  int16_t tile = 0;
  uint8_t options = 0;
  const uint8_t* bytes = nullptr;  // inside the parsed message
  uint32_t length = 0;
};
std::vector<uint8_t> BuildImageTileCommand(uint32_t conversation, int16_t tile, uint8_t options,
                                           const std::vector<uint8_t>& bytes);
// Nothing when the message is shorter than 26 bytes or its n bytes do not
// fit inside it (26 + n > total).
std::optional<ImageTileCommand> ParseImageTileCommand(const uint8_t* message, size_t total);

// S_IMAGE_TILE_ACK (180), 16 bytes: 14 16-bit tile.
std::vector<uint8_t> BuildImageTileAckReply(uint32_t conversation, int16_t tile);

// C_UPGRADE_IMAGE_FORMAT (1185): 18 data-file conversation.
inline constexpr size_t kUpgradeImageFormatLength = 22;
std::vector<uint8_t> BuildUpgradeImageFormatCommand(uint32_t conversation, uint32_t dataFile);

// --- Lockbytes ----------------------------------------------------------------

// Every lockbytes object is smaller than this (the engine refuses to create
// a larger one): it fits in 4,096 blocks of one S_LOCKBYTES_READ's most bytes.
inline constexpr uint64_t kLockBytesSizeLimit = uint64_t{1} << 32;
// The most bytes one S_LOCKBYTES_READ carries; a client asks no more at once.
inline constexpr uint32_t kLockBytesReadLimit = 1u << 20;

// S_LOCKBYTES_OPEN (196), 22 bytes: 14 size low, 18 size high.
std::vector<uint8_t> BuildLockBytesOpenReply(uint32_t conversation, uint64_t size);
std::optional<uint64_t> ParseLockBytesOpenReply(const std::vector<uint8_t>& message);
std::optional<uint64_t> ParseLockBytesOpenReply(const uint8_t* message, size_t size);

// C_LOCKBYTES_CREATE (1199), 38 bytes: 18 data-file conversation, 22 the
// source lockbytes conversation or 0, 26 size low, 30 size high.
inline constexpr size_t kLockBytesCreateLength = 34;
struct LockBytesCreateCommand {
  uint32_t dataFile = 0;
  uint32_t source = 0;
  uint64_t size = 0;
};
std::vector<uint8_t> BuildLockBytesCreateCommand(uint32_t conversation,
                                                 const LockBytesCreateCommand& c);
std::optional<LockBytesCreateCommand> ParseLockBytesCreateCommand(const uint8_t* message,
                                                                  size_t total);
// S_LOCKBYTES_CREATE (200), 14 bytes.
std::vector<uint8_t> BuildLockBytesCreateReply(uint32_t conversation);

// C_LOCKBYTES_READ (197), 30 bytes: 18 position low, 22 high, 26 length.
inline constexpr size_t kLockBytesReadLength = 30;
struct LockBytesReadCommand {
  uint64_t position = 0;
  uint32_t length = 0;
};
std::vector<uint8_t> BuildLockBytesReadCommand(uint32_t conversation, uint64_t position,
                                               uint32_t length);
std::optional<LockBytesReadCommand> ParseLockBytesReadCommand(const uint8_t* message, size_t total);

// The run form of a read's or a write's bytes: a copies of the leading
// byte, the m middle bytes, b copies of the trailing byte.
struct ByteRuns {
  uint64_t position = 0;
  uint32_t lead = 0;
  uint8_t leadByte = 0;
  uint32_t trail = 0;
  uint8_t trailByte = 0;
  std::vector<uint8_t> middle;
  // a + m + b bytes.
  std::vector<uint8_t> expand() const;
};
// The runs of bytes as the link carries them (5 or more equal bytes at an
// edge travel as a count).
ByteRuns StripRuns(uint64_t position, const uint8_t* bytes, uint32_t n);

// S_LOCKBYTES_READ (198), 40 + m bytes: 14 position low, 18 high, 22 n, 26
// a, 30 b, 34 m, 38 leading byte, 39 trailing byte, 40 the m bytes.
inline constexpr size_t kLockBytesReadMiddleOffset = 40;
// Writes the reply's fields around the m bytes already at offset 40.
void SetLockBytesReadReplyFields(uint8_t* reply, const ByteRuns& runs, uint32_t m);
std::optional<ByteRuns> ParseLockBytesReadReply(const std::vector<uint8_t>& message);
std::optional<ByteRuns> ParseLockBytesReadReply(const uint8_t* message, size_t size);

// C_LOCKBYTES_WRITE (201), 44 + m bytes: 18 position low, 22 high, 26
// a + m + b (only logged), 30 a, 34 b, 38 m, 42 leading byte, 43 trailing
// byte, 44 the m bytes.
inline constexpr size_t kLockBytesWriteMiddleOffset = 44;
struct LockBytesWriteCommand {
  ByteRuns runs;
  uint32_t total = 0;
};
std::vector<uint8_t> BuildLockBytesWriteCommand(uint32_t conversation, const ByteRuns& runs);
// Nothing when the message is shorter than 44 bytes or 44 + m > total.
std::optional<LockBytesWriteCommand> ParseLockBytesWriteCommand(const uint8_t* message,
                                                                size_t total);

// C_LOCKBYTES_SAVE (203), 22 bytes: 18 options.
inline constexpr size_t kLockBytesSaveLength = 22;
inline constexpr uint32_t kLockBytesSaveAsNew = 1;
std::vector<uint8_t> BuildLockBytesSaveCommand(uint32_t conversation, uint32_t options);
// S_LOCKBYTES_SAVE (9204), 55 bytes: 14 the address as 34 bytes (all 0 for
// a legacy object).
inline constexpr size_t kLockBytesSaveReplyLength = 55;
std::vector<uint8_t> BuildLockBytesSaveReply(uint32_t conversation, const char* name);
std::optional<std::string> ParseLockBytesSaveReply(const std::vector<uint8_t>& message);

}  // namespace norvane::wire
