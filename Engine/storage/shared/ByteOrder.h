#pragma once
// Reading and writing the fixed-width integers of stored and sent
// structures. Every stored or sent number is little-endian except record
// numbers inside index keys, which are big-endian.
//
// REQUIRES: the caller has checked that the bytes lie inside its buffer.

#include <cstdint>

namespace norvane {

inline uint16_t getLe16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline int16_t getLe16Signed(const uint8_t* p) { return static_cast<int16_t>(getLe16(p)); }
inline uint32_t getLe32(const uint8_t* p) {
  return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}
inline uint64_t getLe64(const uint8_t* p) {
  return uint64_t{getLe32(p)} | (uint64_t{getLe32(p + 4)} << 32);
}

inline void putLe16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
inline void putLe32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
inline void putLe64(uint8_t* p, uint64_t v) {
  putLe32(p, static_cast<uint32_t>(v));
  putLe32(p + 4, static_cast<uint32_t>(v >> 32));
}

// Big-endian numbers of `width` bytes (1 to 4), as record numbers in keys.
inline uint32_t getBe(const uint8_t* p, int width) {
  uint32_t v = 0;
  for (int i = 0; i < width; ++i) v = (v << 8) | p[i];
  return v;
}
inline void putBe(uint8_t* p, int width, uint32_t v) {
  for (int i = width - 1; i >= 0; --i) {
    p[i] = static_cast<uint8_t>(v);
    v >>= 8;
  }
}

}  // namespace norvane
