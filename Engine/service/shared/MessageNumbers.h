#pragma once
// Message numbers that the link layer itself handles. The command table
// names every other number.

#include <cstdint>

namespace norvane::wire {

inline constexpr uint16_t C_CHUNK_1 = 101;
inline constexpr uint16_t S_CHUNK_1 = 102;
inline constexpr uint16_t C_CHUNK_N = 103;
inline constexpr uint16_t S_CHUNK_N = 104;
inline constexpr uint16_t C_CHUNK_CANCEL = 105;
inline constexpr uint16_t C_HALLO = 1001;

}  // namespace norvane::wire
