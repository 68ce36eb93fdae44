/*
 * Cuts a long message into chunks that fit the link and joins received chunks into the whole
 * again. The cutters keep no state: the caller's `*chunked` count says where the next piece begins
 * and whether it is a first chunk. On the receiving side the two assemblers check a chunk's head,
 * pick its key (chunk number for commands, conversation for replies) and pass the payload to a
 * ChunkStore. The store holds the partial messages and hands one over once its announced total has
 * arrived. Chunks carry no position, so those of one message must arrive in order.
 */
#include "Engine/service/shared/MessageChunks.h"

#include <algorithm>
#include <cstring>

#include "Engine/service/shared/Message.h"
#include "Engine/service/shared/MessageNames.h"
#include "Engine/service/shared/MessageNumbers.h"
#include "Engine/storage/shared/ByteOrder.h"

namespace norvane::wire {
namespace {

// Offsets inside the chunk messages.
constexpr size_t kReplyChunkTotal = 14;
// Each data offset plus its payload limit gives the longest message of its side: 18 + 1982 and 14
// + 1986 make 2000 for replies, 22 + 478 and 18 + 482 make 500 for commands.
constexpr size_t kReplyChunk1Data = 18;
constexpr size_t kReplyChunkNData = 14;
constexpr size_t kCommandChunk1Data = 22;
constexpr size_t kCommandChunkNData = 18;

// `total` counts the chunk's own header and its payload. The bytes start as zero, so the flags,
// and a command's reserved word, stay 0 unless the caller writes them.
std::vector<uint8_t> chunkHead(uint16_t clientId, uint16_t number, size_t total) {
  std::vector<uint8_t> chunk(total, 0);
  putLe16(chunk.data() + kClientIdOffset, clientId);
  putLe32(chunk.data() + kTotalLengthOffset, static_cast<uint32_t>(total));
  putLe16(chunk.data() + kNumberOffset, number);
  return chunk;
}

// The smallest whole message: a command head, plus the trailer when flagged.
bool plausibleWhole(uint32_t total, uint16_t flags) {
  // The least is 18 bytes, or 38 with a trailer, so a total that passes can have the trailer's 20
  // taken off without wrapping.
  return total >= kCommandHeaderSize + ((flags & kFlagTrailer) ? kTrailerSize : 0);
}

}  // namespace

// Call it with the same reply and a count that starts at 0 until it gives nothing. A reply of 5000
// bytes is cut into 1982, 1986 and 1032 bytes, sent as chunks of 2000, 2000 and 1046. A short
// reply is cut too, into a single S_CHUNK_1.
std::optional<std::vector<uint8_t>> nextReplyChunk(const std::vector<uint8_t>& reply,
                                                   uint32_t* chunked) {
  if (reply.size() < kReplyHeaderSize || *chunked >= reply.size()) return std::nullopt;
  const uint16_t clientId = getLe16(reply.data() + kClientIdOffset);
  const uint32_t conversation = getLe32(reply.data() + kReplyConversationOffset);
  const size_t remaining = reply.size() - *chunked;
  std::vector<uint8_t> chunk;
  size_t n;
  // A count of 0 marks the first chunk only, because every cut takes at least one byte.
  if (*chunked == 0) {
    n = std::min(remaining, kReplyChunk1Payload);
    chunk = chunkHead(clientId, S_CHUNK_1, kReplyChunk1Data + n);
    putLe32(chunk.data() + kReplyChunkTotal, static_cast<uint32_t>(reply.size()));
    std::memcpy(chunk.data() + kReplyChunk1Data, reply.data(), n);
  } else {
    n = std::min(remaining, kReplyChunkNPayload);
    chunk = chunkHead(clientId, S_CHUNK_N, kReplyChunkNData + n);
    std::memcpy(chunk.data() + kReplyChunkNData, reply.data() + *chunked, n);
  }
  putLe32(chunk.data() + kReplyConversationOffset, conversation);
  *chunked += static_cast<uint32_t>(n);
  return chunk;
}

// Every chunk of one command must be given the same chunk number, as the receiver joins them by
// it. It stands at 14, where the command has its conversation number; that one travels inside the
// payload. A command of 1200 bytes is cut into 478, 482 and 240.
std::optional<std::vector<uint8_t>> nextCommandChunk(const uint8_t* command, size_t size,
                                                     uint32_t chunkNumber, uint32_t* chunked) {
  if (size < kCommandHeaderSize || *chunked >= size) return std::nullopt;
  const uint16_t clientId = getLe16(command + kClientIdOffset);
  const size_t remaining = size - *chunked;
  std::vector<uint8_t> chunk;
  size_t n;
  if (*chunked == 0) {
    n = std::min(remaining, kCommandChunk1Payload);
    chunk = chunkHead(clientId, C_CHUNK_1, kCommandChunk1Data + n);
    // The first chunk repeats the command's reserved word at 10; later chunks leave it 0.
    std::memcpy(chunk.data() + 10, command + 10, 4);
    putLe32(chunk.data() + kCommandChunkTotalOffset, static_cast<uint32_t>(size));
    std::memcpy(chunk.data() + kCommandChunk1Data, command, n);
  } else {
    n = std::min(remaining, kCommandChunkNPayload);
    chunk = chunkHead(clientId, C_CHUNK_N, kCommandChunkNData + n);
    std::memcpy(chunk.data() + kCommandChunkNData, command + *chunked, n);
  }
  putLe32(chunk.data() + kCommandChunkNumberOffset, chunkNumber);
  *chunked += static_cast<uint32_t>(n);
  return chunk;
}

std::optional<std::vector<uint8_t>> nextCommandChunk(const std::vector<uint8_t>& command,
                                                     uint32_t chunkNumber, uint32_t* chunked) {
  return nextCommandChunk(command.data(), command.size(), chunkNumber, chunked);
}

ChunkResult ChunkStore::start(uint32_t key, uint32_t total, const uint8_t* p, size_t n,
                              std::vector<uint8_t>* whole) {
  // Dropped before the limits are counted, so a message that replaces its own unfinished one is
  // not charged for both. The old one is gone even if the new one is then refused.
  drop(key);
  size_t held = 0;
  // Announced totals count, not bytes received: with 20 MiB announced under a 32 MiB limit, a
  // further 13 MiB is refused at once.
  for (const auto& [k, assembly] : open_) held += assembly.total;
  if (open_.size() >= limits_.maxOpen || held + total > limits_.maxBytes)
    return ChunkResult::kRefused;
  Assembly assembly;
  assembly.total = total;
  // Room is taken only after the limits have passed, and later appends fit into it without moving
  // the bytes.
  assembly.bytes.reserve(total);
  assembly.bytes.assign(p, p + std::min<size_t>(n, total));
  return finishIfWhole(open_.emplace(key, std::move(assembly)).first, whole);
}

ChunkResult ChunkStore::append(uint32_t key, const uint8_t* p, size_t n,
                               std::vector<uint8_t>* whole) {
  auto it = open_.find(key);
  if (it == open_.end()) return ChunkResult::kIgnored;
  Assembly& assembly = it->second;
  // The stored bytes never exceed the total, so this difference cannot wrap.
  const size_t taken = std::min(n, assembly.total - assembly.bytes.size());
  assembly.bytes.insert(assembly.bytes.end(), p, p + taken);
  return finishIfWhole(it, whole);
}

// Leaves `*whole` untouched while bytes are lacking. Once complete, the entry is erased, so a late
// chunk with that key is ignored.
ChunkResult ChunkStore::finishIfWhole(std::map<uint32_t, Assembly>::iterator it,
                                      std::vector<uint8_t>* whole) {
  if (it->second.bytes.size() < it->second.total) return ChunkResult::kPending;
  *whole = std::move(it->second.bytes);
  open_.erase(it);
  return ChunkResult::kComplete;
}

CommandChunkAssembler::CommandChunkAssembler(LengthCheck check, ChunkLimits limits)
    : check_(std::move(check)), store_(limits) {}

ChunkResult CommandChunkAssembler::accept(const uint8_t* chunk, size_t size,
                                          std::vector<uint8_t>* whole) {
  auto head = parseHead(chunk, size);
  // Requiring 18 bytes makes the read at 14 and the subtraction of the data offset below valid. A
  // C_CHUNK_N of just 18 bytes adds nothing.
  if (!head || head->totalLength != size || size < kCommandHeaderSize) return ChunkResult::kRefused;
  switch (head->number) {
    case C_CHUNK_1:
      return first(chunk, size, whole);
    case C_CHUNK_N:
      return store_.append(getLe32(chunk + kCommandChunkNumberOffset), chunk + kCommandChunkNData,
                           size - kCommandChunkNData, whole);
    case C_CHUNK_CANCEL:
      store_.drop(getLe32(chunk + kCommandChunkNumberOffset));
      return ChunkResult::kIgnored;
    default:
      return ChunkResult::kRefused;
  }
}

// Checks everything before the store is touched, so a first chunk refused here leaves an
// unfinished command with the same key as it was.
ChunkResult CommandChunkAssembler::first(const uint8_t* chunk, size_t size,
                                         std::vector<uint8_t>* whole) {
  // The first chunk must carry at least the whole command's 10-byte head.
  if (size < kCommandChunk1Data + kHeadSize) return ChunkResult::kRefused;
  const uint32_t total = getLe32(chunk + kCommandChunkTotalOffset);
  // At least 10 bytes remain after the size check, so parseHead gives a head and `inner` needs no
  // test.
  const auto inner = parseHead(chunk + kCommandChunk1Data, size - kCommandChunk1Data);
  if (inner->totalLength != total || inner->clientId != getLe16(chunk + kClientIdOffset)) {
    return ChunkResult::kRefused;
  }
  if (!plausibleWhole(total, inner->flags)) return ChunkResult::kRefused;
  const uint32_t checked = total - ((inner->flags & kFlagTrailer) ? kTrailerSize : 0);
  // The length rule is asked without the trailer: a flagged total of 138 is checked as 118. An
  // empty check lets any length pass.
  if (check_ && !check_(inner->number, checked)) return ChunkResult::kRefused;
  return store_.start(getLe32(chunk + kCommandChunkNumberOffset), total, chunk + kCommandChunk1Data,
                      size - kCommandChunk1Data, whole);
}

ChunkResult ReplyChunkAssembler::accept(const uint8_t* chunk, size_t size,
                                        std::vector<uint8_t>* whole) {
  auto head = parseHead(chunk, size);
  // The 14 bytes cover the conversation number, which is the key for all three kinds of chunk.
  if (!head || head->totalLength != size || size < kReplyHeaderSize) return ChunkResult::kRefused;
  const uint32_t conversation = getLe32(chunk + kReplyConversationOffset);
  if (head->number == S_CHUNK_N) {
    return store_.append(conversation, chunk + kReplyChunkNData, size - kReplyChunkNData, whole);
  }
  if (head->number == S_CHUNK_CANCEL) {
    store_.drop(conversation);
    return ChunkResult::kIgnored;
  }
  if (head->number != S_CHUNK_1 || size < kReplyChunk1Data + kHeadSize)
    return ChunkResult::kRefused;
  const uint32_t total = getLe32(chunk + kReplyChunkTotal);
  const auto inner = parseHead(chunk + kReplyChunk1Data, size - kReplyChunk1Data);
  // The whole must have room for a reply header, so its conversation number can be read once it is
  // joined.
  if (inner->totalLength != total || total < kReplyHeaderSize) return ChunkResult::kRefused;
  return store_.start(conversation, total, chunk + kReplyChunk1Data, size - kReplyChunk1Data,
                      whole);
}

}  // namespace norvane::wire
