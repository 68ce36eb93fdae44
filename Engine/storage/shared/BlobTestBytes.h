#pragma once
// Test helpers of the blob tests: items built by hand (so that a test of a
// writer does not lean on the writer), little-endian pieces, and measuring
// and filling a writer in one call.

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string_view>
#include <vector>

#include "Engine/storage/shared/TaggedBlob.h"

namespace norvane::blob_test {

using Bytes = std::vector<uint8_t>;

inline Bytes le16(int v) { return {uint8_t(v), uint8_t(v >> 8)}; }
inline Bytes le32(uint32_t v) {
  return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
}

// Bytes from hexadecimal pairs separated by blanks: "48 19 00".
inline Bytes hex(std::string_view text) {
  auto nibble = [](char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; };
  Bytes out;
  for (size_t i = 0; i + 1 < text.size(); i += 3)
    out.push_back(uint8_t(nibble(text[i]) << 4 | nibble(text[i + 1])));
  return out;
}

inline Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// An item {tag, length, body}; `length` overrides the true length.
inline Bytes item(char tag, const Bytes& body, int64_t length = -1) {
  const uint32_t n = length >= 0 ? uint32_t(length) : uint32_t(body.size() + 5);
  return cat({{uint8_t(tag)}, le32(n), body});
}

// Runs the writer once to measure and once into a buffer of that size.
inline Bytes written(const std::function<void(BlobWriter*)>& write) { return WrittenBlob(write); }

}  // namespace norvane::blob_test
