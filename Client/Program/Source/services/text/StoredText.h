#pragma once
// Stored text: the 8-bit form in which the database, format files, the wire
// protocol and settings carry text. A stored text is Windows-1252 (one byte
// a character, the five bytes that code page leaves unassigned standing for
// themselves), or UTF-8 when it has at least three bytes and begins with
// EF BB BF. WideToText picks Windows-1252 for the whole text whenever that
// loses nothing, and the marked UTF-8 form otherwise; TextToWide reads both.
//
// Results "in the shared buffer" stay valid until the next call on the same
// thread that uses that buffer; callers on any thread may pass their own.

#include "Engine/storage/shared/ByteBuffer.h"

#include <cstdint>

namespace norvane {

// The shared empty texts returned where there is nothing (or no memory).
const char16_t* EmptyWideText();
const char* EmptyStoredText();

// True when the bytes are in the marked UTF-8 form.
bool IsMarkedUtf8(const char* text, std::int64_t length);

// The stored text as zero-terminated UTF-16 in buffer (the shared one when
// null), grown to 2 x length + 2 bytes. length -1 measures to the
// terminator. Null, empty, the mark alone, unreadable UTF-8 or no memory
// give the shared empty text.
const char16_t* TextToWide(const char* text, std::int64_t length, ByteBuffer* buffer);
// The same, also giving the number of units (the terminator not counted).
const char16_t* TextToWideCounted(const char* text, std::int64_t length, ByteBuffer* buffer,
                                  std::int32_t* units);

// count bytes through the Windows-1252 table, one unit a byte; no terminator.
void AnsiBytesToWide(const std::uint8_t* bytes, char16_t* wide, std::int64_t count);

// 1 when every one of the count units has a Windows-1252 byte (U+001F never
// has: it survives a round trip only in the UTF-8 form), else 0.
int WideFitsWindows1252(const char16_t* wide, std::int64_t count);

// One byte a unit: the unit for U+0000-U+001E, U+0020-U+007F and
// U+00A0-U+00FF, the table position of a unit of bytes 0x80-0x9F, '?' else.
void WideToWindows1252(const char16_t* wide, std::uint8_t* out, std::int64_t count);

// The wide text (length -1: to the terminator) as stored bytes in out, no
// terminator; returns the byte count, 0 when there is nothing or out is too
// small. Windows-1252 form: with out null the length is returned. UTF-8
// form (EF BB BF and the text): size 0 (or out null) gives the count
// needed; a size of 1 to 3 gives 0. A text that begins with U+00EF U+00BB
// U+00BF takes the UTF-8 form, since its Windows-1252 bytes would read
// back as the mark.
std::int32_t WideToText(const char16_t* wide, std::int64_t length, char* out, std::int32_t size);

// WideToText into the shared buffer, zero-terminated; the shared empty text
// when there is nothing or no memory.
const char* WideToTextStatic(const char16_t* wide, std::int64_t length);
// The same into a buffer of the caller's; *bytes receives the count.
const char* WideToTextInto(const char16_t* wide, std::int64_t length, ByteBuffer* buffer,
                           std::int32_t* bytes);

}  // namespace norvane
