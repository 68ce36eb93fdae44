#include "Engine/storage/shared/Utf8Reading.h"

namespace norvane {

Utf8Step ReadUtf8(const uint8_t* bytes, size_t length, size_t* at, char32_t* c) {
  if (*at >= length) return Utf8Step::kEnd;
  const uint8_t lead = bytes[*at];
  const int nibble = lead >> 4;
  if (nibble < 0x8) {
    *c = lead;
    ++*at;
    return Utf8Step::kCharacter;
  }
  if (nibble < 0xC) {
    ++*at;
    return Utf8Step::kDropped;
  }
  const size_t size = nibble == 0xF ? 4 : nibble == 0xE ? 3 : 2;
  if (length - *at < size) return Utf8Step::kBroken;
  char32_t value = lead & (0x7F >> size);
  for (size_t i = 1; i < size; ++i) {
    const uint8_t next = bytes[*at + i];
    if ((next & 0xC0) != 0x80) return Utf8Step::kBroken;
    value = (value << 6) | (next & 0x3F);
  }
  *at += size;
  const bool wellFormed =
      (size == 2 && value >= 0x80) ||
      (size == 3 && value >= 0x800 && (value < 0xD800 || value > 0xDFFF)) ||
      (size == 4 && lead < 0xF8 && value >= 0x10000 && value <= 0x10FFFF);
  if (!wellFormed) return Utf8Step::kDropped;
  *c = value;
  return Utf8Step::kCharacter;
}

}  // namespace norvane
