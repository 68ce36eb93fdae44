#pragma once
// Number keys: the index form of a number term, which sorts bytewise in
// numeric order and reads dates as numbers (25/12/1999 as 1999.1225).
//
// Byte 0: bit 7 always set (text keys lie below 0x80), bit 6 set for zero
// and positive numbers, bits 0-5 the number of integer digits without
// leading zeros. Then the significant digits two per byte, high nibble
// first, each as digit + 2 (a wildcard '*' as 12), an odd last digit padded
// with the nibble 2, trailing 0x22 bytes removed. A negative number ends
// with a marker (a last nibble 2 becomes 1, else the byte 0x12 follows) and
// has every byte inverted, bit 7 of the first set again.
// So 0 is C0, 12 is C2 34, 1.5 is C1 37 and -12 is BD CB ED.

#include <cstddef>
#include <cstdint>

namespace norvane {

class TermRules;

inline constexpr size_t kMaxTermKeyBytes = 64;
inline constexpr uint8_t kNumberKeyFirst = 0x80;  // the empty number key: below every number

// Modes of NormaliseNumber.
inline constexpr int kNumberKeyPlain = 0;  // indexing
inline constexpr int kNumberKeyLow = 1;    // the low end of a searched prefix range
inline constexpr int kNumberKeyHigh = 2;   // the high end

// True for an ASCII digit and for a character from U+0660 on with a Unicode
// decimal digit value.
bool IsNumberDigit(char32_t c);

// The number key of a term into out (room for outSize bytes, the key and
// the NUL that follows it). Returns the key length; 0 when the term cannot
// be read as a number in strict mode, the key does not fit, or it has more
// than 63 integer digits. With a mode other than plain a final '*' makes
// the key the low (mode 1) or high (mode 2) end of every number it starts.
size_t NormaliseNumber(uint8_t* out, size_t outSize, const char32_t* characters, size_t count,
                       bool strict, int mode);

// The value of a number term, dates read as NormaliseNumber reads them;
// 0.0 when the term is too long.
double NumberTermValue(const char32_t* characters, size_t count);

// TermRules::isNumberTerm of UTF-16 text, force 0.
int IsNumberText(TermRules* rules, const char16_t* text, size_t count);

}  // namespace norvane
