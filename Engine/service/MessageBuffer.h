#pragma once
// Engine memory for one protocol message: the wire bytes and, for a long
// reply being sent as chunks, the count of its bytes already cut into
// chunks. A buffer is owned by exactly one send queue, reassembly or the
// code that is processing it.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace norvane::engine {

struct MessageBuffer {
  uint32_t chunked = 0;
  std::vector<uint8_t> bytes;

  size_t size() const { return bytes.size(); }
  uint8_t* data() { return bytes.data(); }
  const uint8_t* data() const { return bytes.data(); }
};

// Gives a buffer back to its thread's few kept holders (bytes and their
// room with it, up to a bound), so that the next message a request or a
// reply needs is made without going to the heap for either.
struct MessageBufferRelease {
  void operator()(MessageBuffer* buffer) const noexcept;
};

using MessagePtr = std::unique_ptr<MessageBuffer, MessageBufferRelease>;

// A zero-filled buffer of `size` wire bytes (at least one); null when memory
// runs out. Tests make it fail through AllocationFault. A kept holder and
// the room it still has serve first.
MessagePtr NewMessageBuffer(size_t size);
// Takes over bytes already built; null when memory runs out.
MessagePtr NewMessageBuffer(std::vector<uint8_t>&& bytes);
// A copy of `size` bytes (at least one); null when memory runs out.
MessagePtr NewMessageBuffer(const uint8_t* bytes, size_t size);

}  // namespace norvane::engine
