/*
 * Checks the prefix coding with chosen fields around its turning points, then with every value up
 * to the maximum, and last with a prefix that is cut short.
 */
#include "Engine/storage/FieldPrefix.h"

#include <gtest/gtest.h>

#include <vector>

namespace norvane {
namespace {

struct PrefixCase {
  uint16_t field;
  std::vector<uint8_t> bytes;
};

TEST(FieldPrefix, EncodesReadsBackAndOrdersFields) {
  // 26 and 27 lie on both sides of the value kept for field 0, and 126 and 127 on both sides of
  // the change to two bytes. Field 4095 has the value 4096 = 32 * 128, hence 0xA0 0x80.
  const PrefixCase cases[] = {
      {0, {27}},           {1, {1}},
      {26, {26}},          {27, {28}},
      {126, {127}},        {127, {0x81, 0x80}},
      {128, {0x81, 0x81}}, {4095, {0xA0, 0x80}},
  };
  for (const PrefixCase& c : cases) {
    uint8_t encoded[2];
    const int oneByte = EncodeFieldPrefix(encoded, c.field);
    if (c.bytes.size() == 1) {
      EXPECT_EQ(oneByte, 1) << c.field;
      EXPECT_EQ(encoded[0], kFieldPrefixPlaceholder) << c.field;
      EXPECT_EQ(encoded[1], c.bytes[0]) << c.field;
    } else {
      EXPECT_EQ(oneByte, 0) << c.field;
      EXPECT_EQ(std::vector<uint8_t>(encoded, encoded + 2), c.bytes) << c.field;
    }
    std::vector<uint8_t> key = c.bytes;
    // A byte after the prefix shows that reading stops exactly behind it.
    key.push_back(0x33);
    const uint8_t* at = key.data();
    uint32_t length = static_cast<uint32_t>(key.size());
    EXPECT_EQ(ReadFieldPrefix(&at, &length), c.field);
    EXPECT_EQ(length, 1u) << c.field;
    EXPECT_EQ(*at, 0x33) << c.field;
  }
  // Every field's prefix is non-zero, distinct, and sorts in the order 1 to
  // 26, 0, 27 and up.
  std::vector<uint8_t> previous;
  for (uint32_t value = 1; value <= kMaxFieldPrefixValue; ++value) {
    uint8_t bytes[2];
    const uint32_t n = PutFieldPrefixValue(bytes, value);
    std::vector<uint8_t> current(bytes, bytes + n);
    EXPECT_NE(current[0], 0);
    // Vectors compare byte by byte, and the empty first one is less than any other.
    EXPECT_LT(previous, current) << value;
    previous = current;
  }
  // A two-byte prefix cut short is not read.
  const uint8_t cut[] = {0x81};
  const uint8_t* at = cut;
  uint32_t length = 1;
  EXPECT_EQ(ReadFieldPrefixValue(&at, &length), 0u);
  EXPECT_EQ(length, 1u);
}

}  // namespace
}  // namespace norvane
