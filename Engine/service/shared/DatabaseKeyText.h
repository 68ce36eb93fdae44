#pragma once
// The key text of C_DATABASE_OPEN: the key bytes written as pairs of
// hexadecimal digits after a keystream was added to them. Keystream block j
// (covering bytes 20j to 20j + 19) is SHA-1 over the 32-bit salt, the 32-bit
// index 20j of the block's first byte (both little-endian) and an 8-byte
// constant both sides share. This only keeps the key out of plain sight on
// the link; it is not a protection.
//
// Key bytes and texts are never logged.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace norvane::wire {

// The text for the key (lower-case digits, no terminator).
std::string EncodeDatabaseKeyText(const uint8_t* key, size_t length, int32_t salt);
// The key bytes; nothing when the text has an odd length or a pair that is
// not two hexadecimal digits.
std::optional<std::vector<uint8_t>> DecodeDatabaseKeyText(std::string_view text, int32_t salt);

}  // namespace norvane::wire
