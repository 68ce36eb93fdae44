/*
 * Converts 20 digest bytes to 32 characters and back in four independent groups, each carrying 5
 * bytes or 8 characters through one 40-bit value, high bits first. Decoding goes through a shared
 * lookup table that must be filled before the first lookup.
 */
#include "Engine/storage/shared/Base32.h"

namespace norvane {

namespace {
constexpr char kAlphabet[] = "0123456789ABCDEFGHIJKLMNOPQRSTUV";
std::uint8_t decodeTable[256];
}  // namespace

void BuildBase32Table() {
  for (int c = 0; c < 256; ++c) {
    int value = 0;
    if (c >= '0' && c <= '9') value = c - '0';
    if (c >= 'A' && c <= 'V') value = c - 'A' + 10;
    if (c >= 'a' && c <= 'v') value = c - 'a' + 10;
    decodeTable[c] = static_cast<std::uint8_t>(value);
  }
}

void DigestToBase32(char* out32, const std::uint8_t* digest20) {
  for (int group = 0; group < 4; ++group) {
    std::uint64_t bits = 0;
    for (int i = 0; i < 5; ++i) bits = (bits << 8) | digest20[5 * group + i];
    for (int i = 0; i < 8; ++i) out32[8 * group + i] = kAlphabet[(bits >> (35 - 5 * i)) & 31];
  }
}

void Base32ToDigest(std::uint8_t* out20, const char* text) {
  // The initializer of a function-local static runs once, even when several threads make the first
  // call together.
  static const bool built = (BuildBase32Table(), true);
  (void)built;
  std::uint8_t values[32] = {};
  // A null text skips the loop, so the output is twenty zero bytes.
  for (int i = 0; text != nullptr && i < 32 && text[i] != '\0'; ++i) {
    values[i] = decodeTable[static_cast<unsigned char>(text[i])];
  }
  for (int group = 0; group < 4; ++group) {
    std::uint64_t bits = 0;
    for (int i = 0; i < 8; ++i) bits = (bits << 5) | values[8 * group + i];
    for (int i = 0; i < 5; ++i)
      out20[5 * group + i] = static_cast<std::uint8_t>(bits >> (32 - 8 * i));
  }
}

}  // namespace norvane
