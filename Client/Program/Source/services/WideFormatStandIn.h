#pragma once
// Internal to this folder, not for other users: a small printf-style
// formatter over char16_t for WideTextBuffer::appendFormat, until the
// client's own wide formatter takes its place. A conversion spec is
// %[flags][width][.precision][hh|h|l|ll|I64|z]conversion with d i u o x X c
// s e E f g G p %; width and precision may be '*'. In the wide format, %s
// and %ls take a char16_t text, %hs and %S an 8-bit one, %c a char16_t.

#include <cstdarg>
#include <cstddef>

namespace norvane::detail {

// Formats into out (room for size units, terminator included). Returns the
// units written without the terminator, or -1 when the result does not fit
// or the format is broken (out then holds an empty text).
int FormatWideStandIn(char16_t* out, size_t size, const char16_t* format, va_list args);

}  // namespace norvane::detail
