#pragma once
// Small routines over 8-bit texts and byte runs: counting, searching,
// bounded formatting, double-byte-safe truncation, line-end conversion and
// the stripping of long runs of one byte at the edges of a buffer.
// Lengths are byte counts; a negative count is treated as 0.

#include <cstdint>

namespace norvane {

// Occurrences of c in the text; 0 for a null or empty text.
std::int32_t CountChar(const char* text, char c);

// The last character that is a or b, searching from the end; null when
// there is none or the text is null or empty.
const char* FindLastOfTwo(const char* text, char a, char b);
char* FindLastOfTwo(char* text, char a, char b);

// printf-style formatting into buffer with room for size bytes. A size below
// 1 writes nothing and gives 0. A text that needs size characters or more is
// cut to size-1 characters and a terminator and gives size-1; otherwise the
// result is the text's length. A formatting error leaves the empty text and
// gives 0.
std::int32_t FormatBounded(char* buffer, std::int32_t size, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// A length not above limit that does not split a double-byte character:
// stepping back from length, a lead byte (0x80..0xFE) before the position
// moves it back by 2, any other byte by 1. Never reads before text.
std::int32_t TruncateDbcs(const char* text, std::int32_t length, std::int32_t limit);

// LF bytes not preceded by CR (an LF in the first position counts).
std::int32_t CountBareLf(const char* bytes, std::int32_t n);
// Copies n bytes writing CR before every bare LF; returns the bytes written.
// out needs room for n + CountBareLf(bytes, n) bytes.
std::int32_t LfToCrLf(char* out, const char* bytes, std::int32_t n);

// Removes a run of 5 or more equal bytes at the start (moving the rest to
// the start of the buffer) and then one at the end of what remains. A buffer
// that is one run loses it as a leading run. Counts are 0 when no run was
// removed at that edge.
void StripRepeatedEdges(std::uint8_t* buffer, std::int32_t n, std::int32_t& leadCount,
                        std::uint8_t& leadByte, std::int32_t& trailCount, std::uint8_t& trailByte,
                        std::int32_t& remaining);

}  // namespace norvane
