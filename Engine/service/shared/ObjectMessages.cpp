/*
 * Turns the fields of image and lock-bytes messages into wire bytes and back. Each builder appends
 * its fields in order behind the header, 18 bytes for a command and 14 for a reply, and the
 * matching parser reads them at fixed offsets, so the two must change together. Parsers check the
 * length before they read and return nothing for a message that is too short. Replies are opened
 * through readerOfMessage with the expected number, whereas the command parsers do not look at the
 * number and rely on the caller to have chosen by it. Large data blocks travel as ByteRuns, with
 * repeated bytes at either end reduced to a count and a value.
 */
#include "Engine/service/shared/ObjectMessages.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "Engine/service/shared/Message.h"
#include "Engine/service/shared/MessageNames.h"
#include "Engine/storage/shared/ByteOrder.h"
#include "Engine/storage/shared/TextRoutines.h"

namespace norvane::wire {
namespace {

MessageReader readerOf(const uint8_t* message, size_t total) {
  return MessageReader(message, total);
}

// Reads the low half first, then the high half 4 bytes on. A half outside the message counts as 0
// instead of failing, so callers that need both must check the length themselves. Halves of 1 and
// 2 give 0x200000001.
uint64_t u64At(const MessageReader& r, size_t low) {
  return uint64_t{r.u32(low).value_or(0)} | (uint64_t{r.u32(low + 4).value_or(0)} << 32);
}

// Must keep the low half first, as u64At expects.
void putU64(MessageWriter& w, uint64_t v) {
  w.u32(static_cast<uint32_t>(v));
  w.u32(static_cast<uint32_t>(v >> 32));
}

// S_IMAGE_OPEN and S_IMAGE_TILE: the n bytes at 22 of a reply whose n is
// at 18; nothing when they do not fit inside it.
constexpr size_t kCountedLengthOffset = 18;
// One helper serves both replies, which works only while the blob and the tile's bytes start at
// the same offset.
static_assert(kImageOpenBlobOffset == kImageTileBytesOffset);
std::optional<std::vector<uint8_t>> CountedBytes(const MessageReader& r) {
  if (!r.has(kCountedLengthOffset, 4)) return std::nullopt;
  const uint32_t n = *r.u32(kCountedLengthOffset);
  // Checked before the vector is made, so a count larger than the message never leads to a read or
  // an allocation of that size. A count of 0 gives an empty vector, which is distinct from no
  // result.
  if (!r.has(kImageTileBytesOffset, n)) return std::nullopt;
  return std::vector<uint8_t>(r.data() + kImageTileBytesOffset,
                              r.data() + kImageTileBytesOffset + n);
}

}  // namespace

std::vector<uint8_t> BuildObjectOpenCommand(uint16_t number, uint32_t conversation,
                                            const ObjectOpenCommand& c) {
  MessageWriter w = MessageWriter::command(number, conversation);
  w.u32(c.dataFile);
  w.u32(number == C_IMAGE_OPEN ? 1 : 0);
  // One byte longer than the limit and zeroed, so the address is terminated even when it is cut.
  // The whole buffer is sent, which gives every such command the same length.
  uint8_t address[kObjectAddressLimit + 1] = {};
  std::memcpy(address, c.address.data(), std::min(c.address.size(), kObjectAddressLimit));
  w.bytes(address, sizeof address);
  return w.finish();
}

std::optional<ObjectOpenCommand> ParseObjectOpenCommand(const uint8_t* message, size_t total) {
  const MessageReader r = readerOf(message, total);
  // Only the data file is required up front. The word after it is not read, and a missing address
  // is caught by the search below.
  if (!r.has(kObjectOpenDataFileOffset, 4)) return std::nullopt;
  ObjectOpenCommand c;
  c.dataFile = *r.u32(kObjectOpenDataFileOffset);
  // The search for the terminator stops at the end of the message or of the fixed layout,
  // whichever is first. A command may therefore end right behind the zero, and an address without
  // one is refused. A zero in the first place gives an empty address.
  const size_t end = std::min(total, kObjectOpenLength);
  for (size_t at = kObjectOpenAddressOffset; at < end; ++at) {
    if (message[at] == 0) {
      c.address.assign(reinterpret_cast<const char*>(message) + kObjectOpenAddressOffset,
                       at - kObjectOpenAddressOffset);
      return c;
    }
  }
  return std::nullopt;
}

std::vector<uint8_t> BuildImageGetHeaderCommand(uint32_t conversation,
                                                const ImageGetHeaderCommand& c) {
  MessageWriter w = MessageWriter::command(C_IMAGE_GET_HEADER, conversation);
  w.u32(c.dataFile);
  putU64(w, c.address);
  w.u32(c.options);
  return w.finish();
}

std::optional<ImageGetHeaderCommand> ParseImageGetHeaderCommand(const uint8_t* message,
                                                                size_t total) {
  const MessageReader r = readerOf(message, total);
  // The minimum has to cover the data file at 18 to 21, since the read below dereferences the
  // result without a test.
  if (total < kImageGetHeaderMinLength) return std::nullopt;
  ImageGetHeaderCommand c;
  c.dataFile = *r.u32(18);
  c.address = u64At(r, 22);  // a missing high half reads as 0
  // Optional at the end: a shorter command is accepted and means no options.
  c.options = total >= kImageGetHeaderLength ? *r.u32(30) : 0;
  return c;
}

std::vector<uint8_t> BuildImageOpenReply(uint32_t conversation, const std::vector<uint8_t>& blob) {
  MessageWriter w = MessageWriter::reply(S_IMAGE_OPEN, conversation);
  // Fills 14 to 17, so that the size falls at 18 and the blob at 22, where CountedBytes looks. A
  // blob of 100 bytes makes a message of 122.
  w.u32(0);
  w.u32(static_cast<uint32_t>(blob.size()));
  w.bytes(blob.data(), blob.size());
  return w.finish();
}

std::optional<std::vector<uint8_t>> ParseImageOpenReply(const std::vector<uint8_t>& message) {
  const std::optional<MessageReader> r = readerOfMessage(message, S_IMAGE_OPEN);
  if (!r) return std::nullopt;
  return CountedBytes(*r);
}

std::vector<uint8_t> BuildImageGetTileCommand(uint32_t conversation, int16_t tile,
                                              uint16_t options) {
  MessageWriter w = MessageWriter::command(C_IMAGE_GET_TILE, conversation);
  w.u16(static_cast<uint16_t>(tile));
  // Written as 32 bits although the value has 16. The parser reads only the low two bytes at 20,
  // which are the first ones in little-endian order.
  w.u32(options);
  return w.finish();
}

std::optional<ImageGetTileCommand> ParseImageGetTileCommand(const uint8_t* message, size_t total) {
  const MessageReader r = readerOf(message, total);
  if (total < kImageGetTileMinLength) return std::nullopt;
  ImageGetTileCommand c;
  // The cast brings back the sign: tile -1 is sent as 0xFFFF and becomes -1 again.
  c.tile = static_cast<int16_t>(*r.u16(18));
  c.options = total >= kImageGetTileOptionsLength ? *r.u16(20) : 0;
  return c;
}

// Fills bytes 14 to 21 of a reply the caller already holds, so the tile's bytes can be put at 22
// without another copy. The buffer must reach at least that far, and its header is left as it is.
void SetImageTileReplyHead(uint8_t* reply, int16_t tile, uint32_t n) {
  putLe16(reply + 14, static_cast<uint16_t>(tile));
  // Clears the gap, so nothing left in the buffer is sent.
  putLe16(reply + 16, 0);
  putLe32(reply + 18, n);
}

std::optional<ImageTileReply> ParseImageTileReply(const std::vector<uint8_t>& message) {
  const std::optional<MessageReader> r = readerOfMessage(message, S_IMAGE_TILE);
  std::optional<std::vector<uint8_t>> bytes = r ? CountedBytes(*r) : std::nullopt;
  if (!bytes) return std::nullopt;
  ImageTileReply reply;
  // No test is needed here: CountedBytes succeeded, so the message reaches past offset 18.
  reply.tile = static_cast<int16_t>(*r->u16(14));
  reply.bytes = std::move(*bytes);
  return reply;
}

std::vector<uint8_t> BuildImageCreateCommand(uint32_t conversation, const ImageCreateCommand& c) {
  MessageWriter w = MessageWriter::command(C_IMAGE_CREATE, conversation);
  w.u32(c.dataFile);
  // A filler byte that places the digest behind it at an odd offset, 23.
  w.u8(0);
  w.bytes(c.digest, sizeof c.digest);
  w.bytes(c.blob.data(), c.blob.size());
  return w.finish();
}

std::optional<ImageCreateCommand> ParseImageCreateCommand(const uint8_t* message, size_t total) {
  if (total < kImageCreateBlobOffset) return std::nullopt;
  const MessageReader r = readerOf(message, total);
  ImageCreateCommand c;
  c.dataFile = *r.u32(18);
  std::memcpy(c.digest, message + kImageCreateDigestOffset, kImageDigestBytes);
  // The blob has no length field and runs to the end. The total must therefore leave out a
  // trailer, or its bytes would become part of the blob.
  c.blob.assign(message + kImageCreateBlobOffset, message + total);
  return c;
}

std::vector<uint8_t> BuildImageCreateReply(uint32_t conversation, bool exists, const char* name) {
  MessageWriter w = MessageWriter::reply(S_IMAGE_CREATE, conversation);
  w.u16(exists ? 1 : 0);
  // The 8 extra zero bytes keep the text terminated even when the name fills all kObjectNameChars.
  // A longer name is cut without notice, and a null one is not allowed, as strlen reads it.
  uint8_t text[kObjectNameChars + 8] = {};
  std::memcpy(text, name, std::min(std::strlen(name), kObjectNameChars));
  w.bytes(text, sizeof text);
  return w.finish();
}

std::optional<ImageCreateReply> ParseImageCreateReply(const std::vector<uint8_t>& message) {
  const std::optional<MessageReader> r = readerOfMessage(message, S_IMAGE_CREATE);
  if (!r || r->size() < kImageCreateReplyLength) return std::nullopt;
  ImageCreateReply reply;
  reply.exists = *r->u16(14) != 0;
  const char* name = reinterpret_cast<const char*>(r->data() + 16);
  // The bounded length keeps the read inside the name's field even if the sender left out the
  // terminator.
  reply.name.assign(name, strnlen(name, kObjectNameChars));
  return reply;
}

std::vector<uint8_t> BuildImageTileCommand(uint32_t conversation, int16_t tile, uint8_t options,
                                           const std::vector<uint8_t>& bytes) {
  MessageWriter w = MessageWriter::command(C_IMAGE_TILE, conversation);
  w.u16(static_cast<uint16_t>(tile));
  w.u8(options);
  w.u8(0);
  w.u32(static_cast<uint32_t>(bytes.size()));
  w.bytes(bytes.data(), bytes.size());
  return w.finish();
}

std::optional<ImageTileCommand> ParseImageTileCommand(const uint8_t* message, size_t total) {
  const MessageReader r = readerOf(message, total);
  if (total < kImageTileCommandBytesOffset) return std::nullopt;
  ImageTileCommand c;
  c.tile = static_cast<int16_t>(*r.u16(18));
  c.options = *r.u8(20);
  c.length = *r.u32(22);
  // Summed in 64 bits because the length comes from the message: 0xFFFFFFFF plus an offset of 26
  // would wrap to 25 in 32 bits and pass the test.
  if (uint64_t{kImageTileCommandBytesOffset} + c.length > total) return std::nullopt;
  // Points into the message instead of copying, so the message must outlive the parsed command.
  // Bytes beyond the length are ignored.
  c.bytes = message + kImageTileCommandBytesOffset;
  return c;
}

std::vector<uint8_t> BuildImageTileAckReply(uint32_t conversation, int16_t tile) {
  return MessageWriter::reply(S_IMAGE_TILE_ACK, conversation)
      .u16(static_cast<uint16_t>(tile))
      .finish();
}

std::vector<uint8_t> BuildUpgradeImageFormatCommand(uint32_t conversation, uint32_t dataFile) {
  return MessageWriter::command(C_UPGRADE_IMAGE_FORMAT, conversation).u32(dataFile).finish();
}

std::vector<uint8_t> BuildLockBytesOpenReply(uint32_t conversation, uint64_t size) {
  MessageWriter w = MessageWriter::reply(S_LOCKBYTES_OPEN, conversation);
  putU64(w, size);
  return w.finish();
}

std::optional<uint64_t> ParseLockBytesOpenReply(const std::vector<uint8_t>& message) {
  return ParseLockBytesOpenReply(message.data(), message.size());
}

std::optional<uint64_t> ParseLockBytesOpenReply(const uint8_t* message, size_t size) {
  const std::optional<MessageReader> r = readerOfMessage(message, size, S_LOCKBYTES_OPEN);
  // Both halves are required here, so a cut size is refused rather than read with a zero high
  // half.
  if (!r || !r->has(14, 8)) return std::nullopt;
  return u64At(*r, 14);
}

std::vector<uint8_t> BuildLockBytesCreateCommand(uint32_t conversation,
                                                 const LockBytesCreateCommand& c) {
  MessageWriter w = MessageWriter::command(C_LOCKBYTES_CREATE, conversation);
  w.u32(c.dataFile);
  w.u32(c.source);
  putU64(w, c.size);
  // A closing word that is always 0; the parser does not hand it on.
  w.u32(0);
  return w.finish();
}

std::optional<LockBytesCreateCommand> ParseLockBytesCreateCommand(const uint8_t* message,
                                                                  size_t total) {
  if (total < kLockBytesCreateLength) return std::nullopt;
  const MessageReader r = readerOf(message, total);
  LockBytesCreateCommand c;
  c.dataFile = *r.u32(18);
  c.source = *r.u32(22);
  c.size = u64At(r, 26);
  return c;
}

std::vector<uint8_t> BuildLockBytesCreateReply(uint32_t conversation) {
  return MessageWriter::reply(S_LOCKBYTES_CREATE, conversation).finish();
}

std::vector<uint8_t> BuildLockBytesReadCommand(uint32_t conversation, uint64_t position,
                                               uint32_t length) {
  MessageWriter w = MessageWriter::command(C_LOCKBYTES_READ, conversation);
  putU64(w, position);
  w.u32(length);
  return w.finish();
}

std::optional<LockBytesReadCommand> ParseLockBytesReadCommand(const uint8_t* message,
                                                              size_t total) {
  if (total < kLockBytesReadLength) return std::nullopt;
  const MessageReader r = readerOf(message, total);
  return LockBytesReadCommand{u64At(r, 18), *r.u32(26)};
}

// Rebuilds the block in the order lead, middle, trail. Three bytes 00, a middle of 41 42 and two
// bytes FF give 00 00 00 41 42 FF FF. The result's length follows the counts, so it can be far
// larger than the message that carried them.
std::vector<uint8_t> ByteRuns::expand() const {
  std::vector<uint8_t> out(lead, leadByte);
  out.insert(out.end(), middle.begin(), middle.end());
  out.insert(out.end(), trail, trailByte);
  return out;
}

// Works on a copy, so the caller's bytes stay as they are. The counts pass through signed 32-bit
// values, so n must not exceed 2147483647.
ByteRuns StripRuns(uint64_t position, const uint8_t* bytes, uint32_t n) {
  ByteRuns runs;
  runs.position = position;
  runs.middle.assign(bytes, bytes + n);
  int32_t lead = 0;
  int32_t trail = 0;
  int32_t remaining = 0;
  StripRepeatedEdges(runs.middle.data(), static_cast<int32_t>(n), lead, runs.leadByte, trail,
                     runs.trailByte, remaining);
  runs.lead = static_cast<uint32_t>(lead);
  runs.trail = static_cast<uint32_t>(trail);
  // Keeps the front of the buffer, so it relies on StripRepeatedEdges leaving the remaining bytes
  // at the start.
  runs.middle.resize(static_cast<size_t>(remaining));
  return runs;
}

// Writes bytes 14 to 39 into a reply the caller holds and leaves the header and the middle to
// others. The middle's length comes in as m and is not taken from runs, so the two may differ.
void SetLockBytesReadReplyFields(uint8_t* reply, const ByteRuns& runs, uint32_t m) {
  putLe32(reply + 14, static_cast<uint32_t>(runs.position));
  putLe32(reply + 18, static_cast<uint32_t>(runs.position >> 32));
  // The length of the expanded block, not of what is sent: a lead of 3, a middle of 2 and a trail
  // of 2 give 7.
  putLe32(reply + 22, runs.lead + m + runs.trail);
  putLe32(reply + 26, runs.lead);
  putLe32(reply + 30, runs.trail);
  putLe32(reply + 34, m);
  reply[38] = runs.leadByte;
  reply[39] = runs.trailByte;
}

std::optional<ByteRuns> ParseLockBytesReadReply(const std::vector<uint8_t>& message) {
  return ParseLockBytesReadReply(message.data(), message.size());
}

std::optional<ByteRuns> ParseLockBytesReadReply(const uint8_t* message, size_t size) {
  const std::optional<MessageReader> r = readerOfMessage(message, size, S_LOCKBYTES_READ);
  if (!r || r->size() < kLockBytesReadMiddleOffset) return std::nullopt;
  const uint32_t m = *r->u32(34);
  // Only the middle is really present in the message, so it alone is checked against the size. The
  // total at 22 is not read, as the three lengths already give it.
  if (!r->has(kLockBytesReadMiddleOffset, m)) return std::nullopt;
  ByteRuns runs;
  runs.position = u64At(*r, 14);
  runs.lead = *r->u32(26);
  runs.trail = *r->u32(30);
  runs.leadByte = *r->u8(38);
  runs.trailByte = *r->u8(39);
  runs.middle.assign(r->data() + kLockBytesReadMiddleOffset,
                     r->data() + kLockBytesReadMiddleOffset + m);
  return runs;
}

// The same fields in the same order as the read reply, each 4 bytes further on because a command's
// header is longer.
std::vector<uint8_t> BuildLockBytesWriteCommand(uint32_t conversation, const ByteRuns& runs) {
  MessageWriter w = MessageWriter::command(C_LOCKBYTES_WRITE, conversation);
  putU64(w, runs.position);
  const uint32_t m = static_cast<uint32_t>(runs.middle.size());
  w.u32(runs.lead + m + runs.trail);
  w.u32(runs.lead);
  w.u32(runs.trail);
  w.u32(m);
  w.u8(runs.leadByte);
  w.u8(runs.trailByte);
  w.bytes(runs.middle.data(), runs.middle.size());
  return w.finish();
}

std::optional<LockBytesWriteCommand> ParseLockBytesWriteCommand(const uint8_t* message,
                                                                size_t total) {
  if (total < kLockBytesWriteMiddleOffset) return std::nullopt;
  const MessageReader r = readerOf(message, total);
  const uint32_t m = *r.u32(38);
  if (uint64_t{kLockBytesWriteMiddleOffset} + m > total) return std::nullopt;
  LockBytesWriteCommand c;
  c.runs.position = u64At(r, 18);
  // Handed on as sent, next to the runs, without comparing the two; the caller has what it needs
  // to do so.
  c.total = *r.u32(26);
  c.runs.lead = *r.u32(30);
  c.runs.trail = *r.u32(34);
  c.runs.leadByte = *r.u8(42);
  c.runs.trailByte = *r.u8(43);
  c.runs.middle.assign(message + kLockBytesWriteMiddleOffset,
                       message + kLockBytesWriteMiddleOffset + m);
  return c;
}

std::vector<uint8_t> BuildLockBytesSaveCommand(uint32_t conversation, uint32_t options) {
  return MessageWriter::command(C_LOCKBYTES_SAVE, conversation).u32(options).finish();
}

std::vector<uint8_t> BuildLockBytesSaveReply(uint32_t conversation, const char* name) {
  MessageWriter w = MessageWriter::reply(S_LOCKBYTES_SAVE, conversation);
  // The buffer is the reply's fixed length less the 14-byte header, so the message always comes
  // out at the length the parser demands, with zeros behind the name.
  uint8_t text[kLockBytesSaveReplyLength - 14] = {};
  std::memcpy(text, name, std::min(std::strlen(name), kObjectNameChars));
  w.bytes(text, sizeof text);
  return w.finish();
}

std::optional<std::string> ParseLockBytesSaveReply(const std::vector<uint8_t>& message) {
  const std::optional<MessageReader> r = readerOfMessage(message, S_LOCKBYTES_SAVE);
  if (!r || r->size() < kLockBytesSaveReplyLength) return std::nullopt;
  const char* name = reinterpret_cast<const char*>(r->data() + 14);
  return std::string(name, strnlen(name, kObjectNameChars));
}

}  // namespace norvane::wire
