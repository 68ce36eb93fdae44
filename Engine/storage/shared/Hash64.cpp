#include "Engine/storage/shared/Hash64.h"

#include <cstring>

namespace norvane {

// The state bytes b0..b7 are four little-endian 16-bit words that form one
// 64-bit register, word (b0,b1) most significant. The feedback is the
// ECMA-182 polynomial 0x42F0E1EBA9EA3693 laid out in that order.
const std::uint8_t kHash64StartValue[8] = {0x6A, 0x09, 0xE6, 0x67, 0xF3, 0xBC, 0xC9, 0x08};
const std::uint8_t kHash64Feedback[8] = {0xF0, 0x42, 0xEB, 0xE1, 0xEA, 0xA9, 0x93, 0x36};

namespace {

std::uint64_t toRegister(const std::uint8_t* b) {
  std::uint64_t reg = 0;
  for (int word = 0; word < 4; ++word) {
    reg = (reg << 16) | static_cast<std::uint64_t>(b[2 * word]) |
          (static_cast<std::uint64_t>(b[2 * word + 1]) << 8);
  }
  return reg;
}

void fromRegister(std::uint64_t reg, std::uint8_t* b) {
  for (int word = 3; word >= 0; --word) {
    b[2 * word] = static_cast<std::uint8_t>(reg);
    b[2 * word + 1] = static_cast<std::uint8_t>(reg >> 8);
    reg >>= 16;
  }
}

std::uint64_t steps(std::uint64_t reg, int count) {
  static const std::uint64_t feedback = toRegister(kHash64Feedback);
  for (int i = 0; i < count; ++i) {
    const bool carry = (reg >> 63) != 0;
    reg <<= 1;
    if (carry) reg ^= feedback;
  }
  return reg;
}

void hash(std::uint8_t* out8, const void* bytes, std::int64_t count, int stepsPerByte) {
  std::uint64_t reg = toRegister(kHash64StartValue);
  const auto* in = static_cast<const std::uint8_t*>(bytes);
  for (std::int64_t i = 0; in != nullptr && i < count; ++i) {
    reg ^= in[i];  // b6 is the register's lowest byte
    reg = steps(reg, stepsPerByte);
  }
  fromRegister(steps(reg, 64), out8);
}

}  // namespace

void HashBytes64(std::uint8_t* out8, const void* bytes, std::int64_t count) {
  hash(out8, bytes, count, 8);
}

void HashBytes64Fast(std::uint8_t* out8, const void* bytes, std::int64_t count) {
  hash(out8, bytes, count, 1);
}

std::uint8_t HashNameByte(const char* name) {
  std::uint8_t out[8];
  HashBytes64(out, name, name != nullptr ? static_cast<std::int64_t>(std::strlen(name)) : 0);
  return out[3];
}

}  // namespace norvane
