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

}  // namespace norvane
