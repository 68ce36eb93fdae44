#pragma once
// Reading UTF-8 one sequence at a time, for the text conversions.

#include <cstddef>
#include <cstdint>

namespace norvane {

enum class Utf8Step {
  kCharacter,  // *c holds the character; *at moved past its bytes
  kDropped,    // a stray continuation byte or an ill-formed value; *at moved past it
  kBroken,     // a sequence whose following bytes are missing or wrong; *at stays on its lead byte
  kEnd,        // no bytes left
};

// Reads the sequence at bytes[*at] (never beyond length). The lead byte's
// high nibble decides its length: 0-7 one byte, 8-B a stray continuation
// byte, C-D two, E three, F four. Overlong values, surrogates, values
// outside U+10000..U+10FFFF in four bytes, and the lead bytes F8 to FF are
// dropped.
Utf8Step ReadUtf8(const uint8_t* bytes, size_t length, size_t* at, char32_t* c);

// The same over a run of wider units of which only the low byte is a UTF-8
// byte (the client's attributed-text cells keep a style in the high byte).
template <class Unit>
Utf8Step ReadUtf8Units(const Unit* units, size_t length, size_t* at, char32_t* c) {
  if (*at >= length) return Utf8Step::kEnd;
  const uint8_t lead = uint8_t(units[*at]);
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
    const uint8_t next = uint8_t(units[*at + i]);
    if ((next & 0xC0) != 0x80) return Utf8Step::kBroken;
    value = (value << 6) | (next & 0x3F);
  }
  *at += size;
  const bool wellFormed = (size == 2 && value >= 0x80) ||
                          (size == 3 && value >= 0x800 && (value < 0xD800 || value > 0xDFFF)) ||
                          (size == 4 && lead < 0xF8 && value >= 0x10000 && value <= 0x10FFFF);
  if (!wellFormed) return Utf8Step::kDropped;
  *c = value;
  return Utf8Step::kCharacter;
}

}  // namespace norvane
