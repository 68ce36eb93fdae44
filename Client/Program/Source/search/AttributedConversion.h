#pragma once
// The client's attributed text (cells of a character byte and an attribute
// byte, services/text/AttributedText.h) between UTF-8, Windows-1252 and UTF-16.
//
// UTF-8 is read one sequence at a time over the cells' character bytes:
// stray continuation bytes, overlong forms, surrogates and values above
// U+10FFFF are dropped; a sequence that is cut off or broken ends the
// conversion.
//
// The writers into cells take the room of out in cells and never write
// beyond it; a null out writes nothing and returns the number of cells the
// conversion needs, so that callers measure first.

#include "Client/Program/Source/services/text/AttributedText.h"

#include <cstddef>

namespace norvane {

class ByteBuffer;

// Attributed UTF-8 to attributed Windows-1252: each character becomes its
// bytes in the code page (a best fit, or '?'), each byte beside the
// attribute of the character's lead byte. Returns the cells written.
size_t AttributedUtf8ToCodePage(TextCell* out, size_t room, const TextCell* text, size_t count);

// Attributed Windows-1252 to attributed UTF-8: each byte becomes the 1 to 3
// bytes of its character, each beside the byte's attribute. Returns the
// cells written.
size_t AttributedCodePageToUtf8(TextCell* out, size_t room, const TextCell* text, size_t count);

// The characters of attributed text of a code-page kind as UTF-16 (pairs
// above U+FFFF), attributes left out: kind 0 UTF-8, 1 to 4 through the
// kind's byte table (any other kind counts as 3). *count: in the cells, out
// the units. The text, terminated by a 0 unit that is not counted, lies in
// buffer, or in a per-thread buffer when buffer is null; *out and the
// result point at it (null when memory ran out).
const char16_t* AttributedTextToUtf16(const char16_t** out, const TextCell* text, size_t* count,
                                      int kind, ByteBuffer* buffer);

}  // namespace norvane
