/*
 * Converts between field numbers, prefix values and their one or two key bytes. Writing goes from
 * field to value to bytes, reading takes the same steps backwards.
 */
#include "Engine/storage/FieldPrefix.h"

namespace norvane {

uint32_t FieldPrefixValue(uint16_t field) {
  if (field == 0) return 27;
  return field >= 27 ? uint32_t{field} + 1 : field;
}

uint16_t FieldOfPrefixValue(uint32_t value) {
  if (value == 27) return 0;
  if (value > 27) return static_cast<uint16_t>(value - 1);
  return static_cast<uint16_t>(value);
}

uint32_t PutFieldPrefixValue(uint8_t* out, uint32_t value) {
  if (value <= 127) {
    out[0] = static_cast<uint8_t>(value);
    return 1;
  }
  // Both bytes carry seven bits under a set high bit: 128 becomes 0x81 0x80.
  out[0] = static_cast<uint8_t>(0x80 | ((value >> 7) & 0x7F));
  out[1] = static_cast<uint8_t>(0x80 | (value & 0x7F));
  return 2;
}

int EncodeFieldPrefix(uint8_t out[2], uint16_t field) {
  const uint32_t value = FieldPrefixValue(field);
  if (value <= 127) {
    out[0] = kFieldPrefixPlaceholder;
    out[1] = static_cast<uint8_t>(value);
    return 1;
  }
  PutFieldPrefixValue(out, value);
  return 0;
}

uint32_t ReadFieldPrefixValue(const uint8_t** key, uint32_t* length) {
  if (*length == 0) return 0;
  const uint8_t* k = *key;
  if (k[0] < 0x80) {
    *key += 1;
    *length -= 1;
    return k[0];
  }
  // Tested before anything moves, so a cut prefix stays unread.
  if (*length < 2) return 0;
  *key += 2;
  *length -= 2;
  return (uint32_t{k[0] & 0x7Fu} << 7) | (k[1] & 0x7Fu);
}

// An unreadable prefix gives value 0 and thus field 0, the same answer as a real field 0; only an
// unchanged *length tells them apart.
uint16_t ReadFieldPrefix(const uint8_t** key, uint32_t* length) {
  return FieldOfPrefixValue(ReadFieldPrefixValue(key, length));
}

}  // namespace norvane
