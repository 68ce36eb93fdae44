#include "Engine/storage/shared/Hash64.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>

namespace norvane {
namespace {

std::string hex(const std::uint8_t* bytes) {
  std::string text;
  char two[3];
  for (int i = 0; i < 8; ++i) {
    std::snprintf(two, sizeof two, "%02X", bytes[i]);
    text += two;
  }
  return text;
}

// These values are stored in database files: a change of the constants or
// of the byte order of the register breaks every stored hash. They were
// worked out byte by byte from the state layout (words (b0,b1) .. (b6,b7),
// most significant first; input XORed into b6; the top bit of b1 feeds back).
TEST(Hash64, KnownValuesOfBothHashes) {
  std::string all(256, '\0');
  for (int i = 0; i < 256; ++i) all[i] = static_cast<char>(i);
  const struct {
    std::string input;
    const char* slow;
    const char* fast;
  } cases[] = {
      {"", "A2A46955D82AAD06", "A2A46955D82AAD06"},
      {"a", "FFAB9D0666BBD314", "AAA23B6FD0380D03"},
      {"Hello, world", "65AB2430D2C339A9", "68417A3662AAE0A7"},
      {all, "7EAC951B8B5D1D0B", "9634CA4A9EE971E7"},
  };
  for (const auto& c : cases) {
    std::uint8_t out[8];
    HashBytes64(out, c.input.data(), static_cast<std::int64_t>(c.input.size()));
    EXPECT_EQ(hex(out), c.slow) << c.input.size();
    HashBytes64Fast(out, c.input.data(), static_cast<std::int64_t>(c.input.size()));
    EXPECT_EQ(hex(out), c.fast) << c.input.size();
  }
}

TEST(Hash64, NameByteIsByteThreeOfTheHashWithoutTerminator) {
  std::uint8_t out[8];
  HashBytes64(out, "Name", 4);
  EXPECT_EQ(HashNameByte("Name"), out[3]);
  EXPECT_EQ(HashNameByte("Name"), 0x33);
  HashBytes64(out, "", 0);
  EXPECT_EQ(HashNameByte(""), out[3]);
}

TEST(Hash64, EveryInputByteMatters) {
  const std::string base = "abcdefgh";
  std::uint8_t reference[8];
  HashBytes64(reference, base.data(), 8);
  for (int i = 0; i < 8; ++i) {
    std::string changed = base;
    changed[i] ^= 1;
    std::uint8_t out[8];
    HashBytes64(out, changed.data(), 8);
    EXPECT_NE(hex(out), hex(reference)) << i;
  }
}

}  // namespace
}  // namespace norvane
