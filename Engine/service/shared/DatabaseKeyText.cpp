/*
 * Writes key bytes as hexadecimal text and reads them back, adding a SHA-1 keystream in one
 * direction and subtracting it in the other. Both loops make a new block whenever the index
 * reaches a multiple of 20, so the two sides must use the same salt and start at byte 0.
 */
#include "Engine/service/shared/DatabaseKeyText.h"

#include <openssl/sha.h>

#include "Engine/storage/shared/ByteOrder.h"

namespace norvane::wire {
namespace {

constexpr size_t kBlockBytes = SHA_DIGEST_LENGTH;
constexpr uint8_t kSharedConstant[8] = {0x6E, 0x76, 0x4B, 0x74, 0x33, 0xA5, 0x19, 0xC2};

void KeystreamBlock(int32_t salt, uint32_t firstIndex, uint8_t out[kBlockBytes]) {
  uint8_t input[16];
  putLe32(input, static_cast<uint32_t>(salt));
  putLe32(input + 4, firstIndex);
  for (size_t i = 0; i < sizeof kSharedConstant; ++i) input[8 + i] = kSharedConstant[i];
  SHA1(input, sizeof input, out);
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The writes go through a volatile pointer because the compiler may drop plain stores to a buffer
// that is not read again.
void Wipe(uint8_t* bytes, size_t length) {
  volatile uint8_t* p = bytes;
  for (size_t i = 0; i < length; ++i) p[i] = 0xEA;
}

}  // namespace

std::string EncodeDatabaseKeyText(const uint8_t* key, size_t length, int32_t salt) {
  static const char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(length * 2);
  uint8_t block[kBlockBytes];
  for (size_t i = 0; i < length; ++i) {
    if (i % kBlockBytes == 0) KeystreamBlock(salt, static_cast<uint32_t>(i), block);
    // The sum wraps at 256: key byte 0xF0 plus keystream 0x20 is kept as 0x10 and written as "10".
    // Decoding takes 0x20 from 0x10 and the cast brings back 0xF0.
    const uint8_t value = static_cast<uint8_t>(key[i] + block[i % kBlockBytes]);
    text.push_back(kDigits[value >> 4]);
    text.push_back(kDigits[value & 15]);
  }
  Wipe(block, sizeof block);
  return text;
}

std::optional<std::vector<uint8_t>> DecodeDatabaseKeyText(std::string_view text, int32_t salt) {
  if (text.size() % 2 != 0) return std::nullopt;
  std::vector<uint8_t> key(text.size() / 2);
  uint8_t block[kBlockBytes];
  for (size_t i = 0; i < key.size(); ++i) {
    const int high = HexValue(text[2 * i]);
    const int low = HexValue(text[2 * i + 1]);
    if (high < 0 || low < 0) {
      // Bytes decoded before the bad pair are already in the key, so they are overwritten before
      // it is given up.
      Wipe(key.data(), key.size());
      Wipe(block, sizeof block);
      return std::nullopt;
    }
    if (i % kBlockBytes == 0) KeystreamBlock(salt, static_cast<uint32_t>(i), block);
    key[i] = static_cast<uint8_t>(high * 16 + low - block[i % kBlockBytes]);
  }
  Wipe(block, sizeof block);
  return key;
}

}  // namespace norvane::wire
