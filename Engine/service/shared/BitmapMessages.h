#pragma once
// The messages of the bitmap conversations: the requests that make a set of
// records on the engine (C_BITMAP_BASESET, C_BITMAP_DATA) and the replies
// that carry a packed bitmap (S_BITMAP_DATA, S_FINAL_BITMAP_DATA) or a
// status (S_STATUS). The packed body is that of BitmapWireForm.h.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace norvane::wire {

// C_BITMAP_BASESET (1049): 14 the new conversation, 18 the data-file
// conversation; total 22.
inline constexpr size_t kBitmapDataFileOffset = 18;
inline constexpr size_t kBitmapBasesetLength = 22;
std::vector<uint8_t> BuildBitmapBasesetCommand(uint32_t conversation,
                                               uint32_t dataFileConversation);
// The data-file conversation.
std::optional<uint32_t> ParseBitmapBasesetCommand(const std::vector<uint8_t>& message);

// C_BITMAP_DATA (1053): 14 the new conversation, 18 the body length L,
// 22 the L body bytes; when the message reaches L + 26 bytes, 22 + L the
// data-file conversation (0 = none).
inline constexpr size_t kBitmapDataBodyOffset = 22;
struct BitmapDataCommand {
  uint32_t conversation = 0;
  std::vector<uint8_t> body;
  uint32_t dataFileConversation = 0;  // 0 = none
};
// withDataFile false leaves the last field out (total L + 22).
std::vector<uint8_t> BuildBitmapDataCommand(const BitmapDataCommand& command,
                                            bool withDataFile = true);
// Nothing when the length field or the body reaches beyond the message.
std::optional<BitmapDataCommand> ParseBitmapDataCommand(const std::vector<uint8_t>& message);

// S_BITMAP_DATA (50) and S_FINAL_BITMAP_DATA (9050): 10 the conversation,
// 14 the body length P, 18 the P body bytes.
inline constexpr size_t kBitmapReplyBodyOffset = 18;
struct BitmapDataReply {
  uint16_t number = 0;
  uint32_t conversation = 0;
  std::vector<uint8_t> body;
};
std::vector<uint8_t> BuildBitmapDataReply(uint16_t number, uint32_t conversation,
                                          const std::vector<uint8_t>& body);
std::vector<uint8_t> BuildBitmapDataReply(uint16_t number, uint32_t conversation,
                                          const uint8_t* body, size_t bodyLength);
// Either number; nothing for another message or a body beyond the message.
std::optional<BitmapDataReply> ParseBitmapDataReply(const std::vector<uint8_t>& message);

// S_STATUS (108): 10 the conversation, 14 the 32-bit status; total 18.
struct StatusReply {
  uint32_t conversation = 0;
  uint32_t status = 0;
};
std::vector<uint8_t> BuildStatusReply(uint32_t conversation, uint32_t status);
std::optional<StatusReply> ParseStatusReply(const std::vector<uint8_t>& message);

}  // namespace norvane::wire
