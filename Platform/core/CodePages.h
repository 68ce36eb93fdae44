#pragma once
// The 8-bit and double-byte code pages of Windows text, read into UTF-16
// through the C library's converters (code page 1252, 1251, 437, 932 ...),
// and the code page that a font's character set stands for.

#include <cstddef>
#include <cstdint>

namespace norvane {

inline constexpr std::uint32_t kCodePageAnsi = 1252;
// The symbol fonts' page: byte b is the private-use character U+F000 + b.
inline constexpr std::uint32_t kCodePageSymbol = 42;

// The code page of a font character set (the Windows sets: 0 ANSI 1252,
// 2 symbol 42, 77 Macintosh 10000, 128 932, 129 949, 130 1361, 134 936,
// 136 950, 161 1253, 162 1254, 163 1258, 177 1255, 178 1256, 186 1257,
// 204 1251, 222 874, 238 1250); 1252 for any other set.
std::uint32_t CodePageOfCharset(std::uint32_t charset);

// Converts the bytes of one character of the code page into at most room
// UTF-16 units: the number written; 0 when the bytes begin a character
// that needs more of them (a lead byte of a double-byte page); a byte the
// page does not define, or a page the system does not know, gives the
// byte's own value. count and room must be at least 1.
// REQUIRES: one thread at a time per calling thread (the converters are
// kept per thread).
int CodePageCharToUtf16(std::uint32_t codePage, const std::uint8_t* bytes, std::size_t count,
                        char16_t* out, std::size_t room);

}  // namespace norvane
