#pragma once
// S_GOODBYE (9998), the engine's last message to a client it ends:
//   10 the client's hello number, 14 the 32-bit reason; total 18.
// The engine prepares it where no memory need be found to send it (it ends
// clients that ran out of memory), so it is also written into a buffer of
// its own length.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace norvane::wire {

inline constexpr size_t kGoodbyeReasonOffset = 14;
inline constexpr size_t kGoodbyeLength = 18;

// Writes the whole message into out[0 .. kGoodbyeLength).
void WriteGoodbyeReply(uint8_t* out, uint32_t helloNumber, uint32_t reason);
std::vector<uint8_t> BuildGoodbyeReply(uint32_t helloNumber, uint32_t reason);
// The reason; nothing for another message or one that ends before it.
std::optional<uint32_t> ParseGoodbyeReply(const uint8_t* message, size_t size);
std::optional<uint32_t> ParseGoodbyeReply(const std::vector<uint8_t>& message);

}  // namespace norvane::wire
