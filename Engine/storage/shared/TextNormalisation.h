#pragma once
// Text normalised for searching and comparing: compatibility decomposition
// (NFKD), upper case (root locale), characters removed by Unicode general
// category, and wildcard marks.

#include <cstddef>
#include <cstdint>

namespace norvane {

// Option bits of NormaliseText.
inline constexpr unsigned kNormaliseUpperCase = 0x1;        // upper case, root locale
inline constexpr unsigned kNormaliseDecompose = 0x2;        // NFKD; drops marks and modifiers
inline constexpr unsigned kNormaliseDropPunctuation = 0x4;  // punctuation and other symbols
inline constexpr unsigned kNormaliseWildcards = 0x8;        // '*' -> 0x0002, '?' -> 0x0001
inline constexpr unsigned kNormaliseKeepLineBreaks = 0x10;  // line and paragraph separators

// Always kept: letters (upper, lower, title, other), decimal digits, letter
// and other numbers, space separators, controls, private use, math and
// currency symbols. Without kNormaliseDecompose also modifier letters and
// symbols and every kind of mark. Without kNormaliseDropPunctuation also
// punctuation and other symbols. Never kept: format characters, unassigned
// code points and broken surrogates.
//
// Returns the new count; *out points at the result: a per-thread buffer
// when bit 0 or 1 is set, else the caller's units, rewritten in place.
// 0 and a null text when ICU reports an error.
size_t NormaliseText(const char16_t** out, char16_t* units, size_t count, unsigned options);

// The text in Unicode composed form (NFC), in a per-thread buffer that the
// next call reuses. 0 and a null text when ICU reports an error.
size_t ComposeText(const char16_t** out, const char16_t* units, size_t count);

// True when ICU's quick check says for certain that the text is already in
// composed form (NFC); false for "no", "maybe" and on an ICU error.
bool IsSurelyComposed(const char16_t* units, size_t count);

// BytesToUtf16 of 8-bit text of a code-page kind, then NormaliseText; the
// result lies in a per-thread buffer that the next call of either reuses.
size_t NormaliseBytes(const char16_t** out, const uint8_t* bytes, size_t length, int kind,
                      unsigned options);

}  // namespace norvane
