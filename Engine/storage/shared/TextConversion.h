#pragma once
// Conversions between the text forms the engine meets: UTF-16 (the
// protocol), UTF-8 (marked by EF BB BF where an 8-bit text is expected) and
// 8-bit text of a code-page kind (CodePageTables.h: 0 UTF-8, 1 code page
// 437, 2 code page 850, 3 and 4 Windows-1252), and code points.
//
// Conversions never fail on broken input: what cannot be read is skipped or
// ends the conversion, as each routine says. Results lie in per-thread
// buffers that the next call of the same routine on the same thread reuses,
// unless the caller passes a ByteBuffer of its own; callers copy what they
// keep. A result buffer that cannot be allocated gives 0 and a null text.

#include "Engine/storage/shared/ByteBuffer.h"

#include <cstddef>
#include <cstdint>

namespace norvane {

class CodePageMap;

// 8-bit text of a code-page kind to code points. For a kind other than 0 a
// text of at least 3 bytes that starts with EF BB BF is read as UTF-8 after
// the mark (which is neither a character nor counted as consumed); else
// every byte (NUL included) goes through the kind's table (above 4 counts
// as 4, below 2 as 1). Ill-formed UTF-8 values (overlong, surrogates, out
// of range, bad lead bytes) are dropped; a sequence cut short ends the
// reading at its lead byte. *length: in the byte count, out the bytes
// consumed. Returns the number of code points; *out is terminated by 0.
size_t BytesToCodePoints(const char32_t** out, const uint8_t* bytes, size_t* length, int kind);

// The same as UTF-16 (pairs above U+FFFF), terminated by a 0 unit that is
// not counted. buffer may be null (a per-thread one is used).
size_t BytesToUtf16(const char16_t** out, const uint8_t* bytes, size_t* length, int kind,
                    ByteBuffer* buffer);

// Code points of UTF-16 text. A high surrogate not followed by a low one is
// dropped (a last one ends the reading); a lone low surrogate is dropped.
// *count: in the units, out the units consumed. Terminated by 0.
size_t Utf16ToUtf32(const char32_t** out, const char16_t* units, size_t* count);

// UTF-16 units of code points (not terminated); U+D800 to U+DFFF and values
// above U+10FFFF are dropped.
size_t Utf32ToUtf16(const char16_t** out, const char32_t* codePoints, size_t count);

// UTF-16 text to kind 1, 2 or 3 through that code page's map; any other kind
// to UTF-8 (NUL as a NUL byte, broken surrogates dropped). Returns the
// number of bytes; *out is terminated by a NUL that is not counted.
size_t ConvertFromUtf16(const uint8_t** out, const char16_t* units, size_t count, int kind,
                        ByteBuffer* buffer);

// True when every text of bytes below 0x80 comes out of BytesToUtf16 with
// kind `from` and then ConvertFromUtf16 with kind `to` as the very bytes
// that went in, so that a caller may copy such a text instead. Worked out
// once for each pair of kinds 0 to 4.
bool AsciiConvertsToItself(int from, int to);

// UTF-16 text to one code page: NUL as NUL; a character without a form as
// '?'; a best-fit substitute for the rest. table fills the map the first
// time. A broken surrogate pair is skipped; a high surrogate as the last
// unit ends the conversion. Terminated by a NUL that is not counted.
size_t CodePageFromUtf16(CodePageMap& map, const char16_t* table, const uint8_t** out,
                         const char16_t* units, size_t count, ByteBuffer* buffer);

// UTF-8 or UTF-16 text to Windows-1252 into out, which has room for
// 7 x length bytes; a null out gives that size and converts nothing. NUL
// characters are left out. A broken UTF-8 sequence ends the conversion.
size_t Utf8ToCodePage(uint8_t* out, const uint8_t* bytes, size_t length);
size_t Utf16ToCodePage(uint8_t* out, const char16_t* units, size_t count);

// 8-bit text through a 256-entry table to UTF-8 into out, which has room
// for 3 x count bytes; a null out gives that size. Returns the bytes
// written.
size_t AnsiToUtf8(uint8_t* out, const uint8_t* bytes, size_t count, const char16_t* table);

}  // namespace norvane
