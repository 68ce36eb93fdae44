#pragma once
// printf over UTF-16 text, the client's one wide formatter.
//
// Conversions: d i u o x X (lengths hh h l ll z j t and I64), e E f F g G,
// p, c, s, S and %% with the flags - + blank # 0, widths and precisions
// (also given as *). As in the wide formatters of the system's stored code:
// %s and %ls take char16_t text, %hs and %S take 8-bit ANSI text, %c and %lc
// a char16_t, %hc and %C an 8-bit character. A null text prints "(null)".
// An unknown conversion is copied as it stands.

#include <cstdarg>
#include <cstddef>

namespace norvane {

// Formats into out, which holds capacity units (0 allowed, then out may be
// null); the result is cut to capacity - 1 units and always terminated.
// Returns the length the whole text has, so a result >= capacity says it
// was cut.
std::size_t FormatWideV(char16_t* out, std::size_t capacity, const char16_t* format, va_list args);
std::size_t FormatWide(char16_t* out, std::size_t capacity, const char16_t* format, ...);

}  // namespace norvane
