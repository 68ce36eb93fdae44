#pragma once
// The blocks that messages live in while they travel: outgoing messages in
// zero-filled blocks with 20 spare bytes behind them (room for a trailer
// without a second allocation), received ones in blocks that a receive
// queue links through their head. Both come from the private heap, so any
// thread may allocate and free them; null when memory is exhausted.

#include <cstddef>
#include <cstdint>

namespace norvane {

inline constexpr std::size_t kMessageSpare = 20;

// A zero-filled block of n + 20 bytes.
std::uint8_t* MessageAlloc(std::size_t n);
void MessageFree(std::uint8_t* block);

// A received message: the queue link and the message's size, then its bytes.
struct ReceivedMessage {
  ReceivedMessage* next;
  std::uint32_t size;

  std::uint8_t* bytes() { return reinterpret_cast<std::uint8_t*>(this + 1); }
  const std::uint8_t* bytes() const { return reinterpret_cast<const std::uint8_t*>(this + 1); }
};

// A block for a message of `length` bytes (size set, link null).
ReceivedMessage* ReceiveAlloc(std::size_t length);
// The same holding a copy of the bytes.
ReceivedMessage* ReceiveCopy(const std::uint8_t* message, std::size_t length);
void ReceiveFree(ReceivedMessage* block);

}  // namespace norvane
