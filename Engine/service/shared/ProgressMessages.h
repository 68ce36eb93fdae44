#pragma once
// The two progress replies of long commands, both directions:
//
// S_PROGRESS (60): 10 conversation, 14 32-bit report counter, 18 32-bit
//   value, 22 32-bit text length n (at most 66), 26 the n text bytes;
//   total 26 + n.
// S_SEARCH_PROGRESS (166), of searches, sequence builds and the
//   format-file rebuild: 10 conversation, 14 32-bit report counter, 18
//   32-bit value, 22 32-bit total, 26 16-bit field number (0xFFFF for
//   none), 28 16-bit text length n, 30 the text (a plain text is followed
//   by its zero byte).
//
// A receiver ignores a report whose counter is below the next one it
// expects (reports may overtake each other on the way).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace norvane::wire {

inline constexpr size_t kProgressSequenceOffset = 14;
inline constexpr size_t kProgressValueOffset = 18;
inline constexpr size_t kProgressTextLengthOffset = 22;
inline constexpr size_t kProgressTextOffset = 26;
inline constexpr int32_t kProgressTextLimit = 66;

inline constexpr size_t kSearchProgressValueOffset = 18;
inline constexpr size_t kSearchProgressTotalOffset = 22;
inline constexpr size_t kSearchProgressFieldOffset = 26;
inline constexpr size_t kSearchProgressTextLengthOffset = 28;
inline constexpr size_t kSearchProgressTextOffset = 30;
inline constexpr uint16_t kSearchProgressNoField = 0xFFFF;

struct ProgressReply {
  uint32_t conversation = 0;
  uint32_t sequence = 0;
  uint32_t value = 0;
  std::string text;
};
std::vector<uint8_t> BuildProgressReply(const ProgressReply& reply);
// Nothing for another message, or a text that reaches past its end.
std::optional<ProgressReply> ParseProgressReply(const uint8_t* message, size_t size);

struct SearchProgressReply {
  uint32_t conversation = 0;
  uint32_t sequence = 0;
  uint32_t value = 0;
  uint32_t total = 0;
  uint16_t field = kSearchProgressNoField;
  std::string text;
};
std::vector<uint8_t> BuildSearchProgressReply(const SearchProgressReply& reply);
// Nothing for another message or one shorter than its fixed part; a text
// that reaches past the end is cut to what is there.
std::optional<SearchProgressReply> ParseSearchProgressReply(const uint8_t* message, size_t size);

}  // namespace norvane::wire
