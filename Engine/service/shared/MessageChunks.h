#pragma once
// Cutting long messages into chunks and putting them back together.
//
// A reply longer than 2,000 bytes leaves the engine as S_CHUNK_1 (the
// conversation at 10, the whole length at 14, then up to 1,982 bytes of the
// whole reply from its offset 0) followed by S_CHUNK_N (the conversation at
// 10, then up to 1,986 bytes). A command longer than 500 bytes leaves the
// client as C_CHUNK_1 (chunk number at 14, whole length at 18, up to 478
// bytes from 22) and C_CHUNK_N (chunk number at 14, up to 482 bytes from
// 18). The whole message's own head travels inside the first chunk.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace norvane::wire {

inline constexpr size_t kReplyChunk1Payload = 1982;
inline constexpr size_t kReplyChunkNPayload = 1986;
inline constexpr size_t kCommandChunk1Payload = 478;
inline constexpr size_t kCommandChunkNPayload = 482;
// C_CHUNK_1's whole length (the chunk number is at 14 in both commands).
inline constexpr size_t kCommandChunkNumberOffset = 14;
inline constexpr size_t kCommandChunkTotalOffset = 18;

// The next chunk of `reply` once `*chunked` of its bytes have been cut, or
// nothing when all have been; advances `*chunked`.
std::optional<std::vector<uint8_t>> nextReplyChunk(const std::vector<uint8_t>& reply,
                                                   uint32_t* chunked);

// The same for a command, under the client's chunk number.
std::optional<std::vector<uint8_t>> nextCommandChunk(const std::vector<uint8_t>& command,
                                                     uint32_t chunkNumber, uint32_t* chunked);
std::optional<std::vector<uint8_t>> nextCommandChunk(const uint8_t* command, size_t size,
                                                     uint32_t chunkNumber, uint32_t* chunked);

enum class ChunkResult {
  kPending,   // taken; the whole message is not complete yet
  kComplete,  // the whole message is in `*whole`
  kIgnored,   // a chunk of no open reassembly, or a cancel: dropped
  kRefused,   // damaged or over a limit: the link is to be closed
};

// Says whether a message of this number may be this long (trailer not
// counted); the command table's length rule.
using LengthCheck = std::function<bool(uint16_t number, uint32_t length)>;

struct ChunkLimits {
  size_t maxOpen = 16;          // open reassemblies per client
  size_t maxBytes = 32u << 20;  // bytes held by one client's reassemblies
};

// Partly received messages by key (chunk number or conversation number),
// within the limits.
class ChunkStore {
 public:
  explicit ChunkStore(ChunkLimits limits) : limits_(limits) {}

  // Opens a message of `total` bytes with its first `n` bytes; replaces an
  // unfinished one of the same key.
  ChunkResult start(uint32_t key, uint32_t total, const uint8_t* p, size_t n,
                    std::vector<uint8_t>* whole);
  // Adds the next bytes; those beyond the announced total are not taken.
  ChunkResult append(uint32_t key, const uint8_t* p, size_t n, std::vector<uint8_t>* whole);
  void drop(uint32_t key) { open_.erase(key); }
  size_t openCount() const { return open_.size(); }

 private:
  // The bytes come in as they are received, into room taken for all of
  // them at the start: a megabyte's command is not zeroed before it is
  // copied in.
  struct Assembly {
    std::vector<uint8_t> bytes;  // received so far
    size_t total = 0;
  };
  ChunkResult finishIfWhole(std::map<uint32_t, Assembly>::iterator it, std::vector<uint8_t>* whole);

  ChunkLimits limits_;
  std::map<uint32_t, Assembly> open_;
};

// Reassembles the chunked commands of one client (C_CHUNK_1, C_CHUNK_N,
// C_CHUNK_CANCEL). The whole command's head must agree with the chunk that
// carries it: its own length equal to the announced total, its client id
// equal to the chunk's.
class CommandChunkAssembler {
 public:
  CommandChunkAssembler(LengthCheck check, ChunkLimits limits = {});

  ChunkResult accept(const uint8_t* chunk, size_t size, std::vector<uint8_t>* whole);
  size_t openCount() const { return store_.openCount(); }

 private:
  ChunkResult first(const uint8_t* chunk, size_t size, std::vector<uint8_t>* whole);

  LengthCheck check_;
  ChunkStore store_;
};

// Reassembles chunked replies (S_CHUNK_1, S_CHUNK_N) by conversation number,
// as a client reads them; S_CHUNK_CANCEL drops its conversation's reply.
class ReplyChunkAssembler {
 public:
  explicit ReplyChunkAssembler(ChunkLimits limits = {}) : store_(limits) {}

  ChunkResult accept(const uint8_t* chunk, size_t size, std::vector<uint8_t>* whole);

 private:
  ChunkStore store_;
};

}  // namespace norvane::wire
