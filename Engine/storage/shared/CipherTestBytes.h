#pragma once
// Test helpers of the cipher tests: bytes from hexadecimal text, and a fixed
// pseudo-random filling.

#include <cstdint>
#include <string_view>
#include <vector>

namespace norvane::cipher_test {

inline std::vector<std::uint8_t> fromHex(std::string_view hex) {
  auto nibble = [](char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; };
  std::vector<std::uint8_t> bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes.push_back(static_cast<std::uint8_t>(nibble(hex[i]) << 4 | nibble(hex[i + 1])));
  }
  return bytes;
}

inline std::vector<std::uint8_t> filler(std::size_t n, std::uint32_t seed) {
  std::vector<std::uint8_t> bytes(n);
  for (auto& b : bytes) {
    seed = seed * 1103515245u + 12345u;
    b = static_cast<std::uint8_t>(seed >> 16);
  }
  return bytes;
}

}  // namespace norvane::cipher_test
