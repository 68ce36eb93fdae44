#pragma once
// Little-endian reads and writes of stored and sent integers.

#include <cstddef>
#include <cstdint>
#include <string>

namespace norvane {

template <typename T>
void AppendLittleEndian(std::string* out, T value) {
  for (size_t i = 0; i < sizeof(T); ++i) {
    out->push_back(static_cast<char>(static_cast<uint64_t>(value) >> (8 * i) & 0xFF));
  }
}

// REQUIRES: sizeof(T) bytes readable at data.
template <typename T>
T ReadLittleEndian(const char* data) {
  uint64_t value = 0;
  for (size_t i = 0; i < sizeof(T); ++i) {
    value |= static_cast<uint64_t>(static_cast<unsigned char>(data[i])) << (8 * i);
  }
  return static_cast<T>(value);
}

}  // namespace norvane
