#pragma once
// The replies any conversation may end with: S_FAIL with its code and
// detail. S_END and S_CONV_PAUSED carry the conversation alone and are
// built with BuildNoticeReply (OpeningMessages.h).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace norvane::wire {

// S_FAIL (9004): 10 the conversation, 14 the 32-bit code, 18 the 16-bit
// detail (0 in the one-number form); total 20.
inline constexpr size_t kFailCodeOffset = 14;
inline constexpr size_t kFailDetailOffset = 18;
struct FailReply {
  uint32_t conversation = 0;
  int32_t code = 0;
  uint16_t detail = 0;
};
std::vector<uint8_t> BuildFailReply(const FailReply& reply);
// Nothing for another message or one that ends before the code; a detail
// the message does not hold reads as 0.
std::optional<FailReply> ParseFailReply(const std::vector<uint8_t>& message);
std::optional<FailReply> ParseFailReply(const uint8_t* message, size_t size);
// The code of an S_FAIL, or `otherwise` for any other message.
int32_t FailCodeOr(const std::vector<uint8_t>& message, int32_t otherwise);

}  // namespace norvane::wire
