#pragma once
// Number parsers over NUL-terminated 8-bit texts. They never fail: they stop
// at the first unexpected character and never read past the terminator.

#include <cstdint>

namespace norvane {

// '0'..'9' give 0..9, 'A'..'F' and 'a'..'f' give 10..15, anything else -1.
int HexDigitValue(int c);

// Hexadecimal digits up to a '.' or the terminator (high bits shift out
// without notice). Any other character makes the result 0; an empty or null
// text gives 0. Used for file names made of a hexadecimal number and an
// extension ("1A.dat" is 26).
std::uint64_t ParseHex64(const char* text);

// A signed number in base 0 (8 after a leading '0', 16 after "0x", else 10),
// 8, 10 or 16 after optional white space and sign, without an overflow
// check. `end` (may be null) receives where the scan stopped, or the start
// of the text when the scan stopped at its first character.
std::int64_t ParseInteger64(const char* text, const char** end, int base);
// The same over UTF-16 text.
std::int64_t ParseInteger64W(const char16_t* text, const char16_t** end, int base);

}  // namespace norvane
