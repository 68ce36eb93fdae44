#pragma once
// The encodings that HTTP requests of the storage service need: base64,
// URL encoding, the HTTP date, HMAC-SHA1 and the reading of header values
// from a response head. Plain functions without state; any thread.

#include <cstdint>

#include "Engine/storage/shared/SimpleString.h"
#include "Engine/storage/shared/Status.h"

namespace norvane {

inline constexpr int kSha1DigestBytes = 20;
inline constexpr int kMd5DigestBytes = 16;
// Characters of the base64 form of an MD5 digest, '=' padding included.
inline constexpr int kMd5Base64Chars = 24;
// Characters of an HTTP date ("Sun, 06 Nov 1994 08:49:37 GMT").
inline constexpr int kHttpDateChars = 29;

// Base64 of count bytes (RFC 4648 alphabet, '=' padding, no line breaks);
// no bytes give the empty string, as does a failed allocation.
SimpleString Base64Encode(const void* bytes, std::int64_t count);

// One group of base64: count (1 to 3) bytes as four characters, the missing
// bytes written as '='.
void Base64EncodeGroup(const std::uint8_t* bytes, int count, char out[4]);
// The 6-bit value of a character of the base64 alphabet; -1 for any other
// character ('=' included).
int Base64DigitValue(unsigned char c);

// Reads at most the first 24 characters of text (stopping at its end),
// skipping characters outside the base64 alphabet ('=' included), and writes
// the bytes they stand for to out16: a final group of 2 or 3 characters
// gives 1 or 2 bytes, a single one 1 byte. Never writes more than 16 bytes
// (24 characters of the alphabet would stand for 18); returns how many it
// wrote. Bytes of out16 that are not written are left as they were.
int Base64ToDigest(const char* text, std::uint8_t* out16);

// HMAC-SHA1 (RFC 2104) of count bytes under the key. kStatusOk, or
// kStatusOutOfMemory when the digest could not run (out20 is then zeroed).
Status HmacSha1(const void* data, std::int64_t count, const void* key, std::int64_t keyLength,
                std::uint8_t* out20);

// Every byte outside "/0-9A-Za-z$-_.!*'()," becomes '%' and two lower-case
// hexadecimal digits.
SimpleString UrlEncode(const char* text);

// The HTTP date (RFC 1123 form, always GMT) of seconds since 1970.
SimpleString FormatHttpDate(std::int64_t unixSeconds);
// Reads the form FormatHttpDate writes (day and month names compared
// without regard to letter case, the day name checked against the date,
// no leap second).
// True and *unixSeconds set on success; false on any other text.
bool ParseHttpDate(const char* text, std::int64_t* unixSeconds);

// The value of the response header name in the first length bytes of
// headers (stopping early at a NUL): lines after the first LF whose text
// starts with name (any letter case) and ':'; blanks and tabs before the
// value are skipped, an indented following line continues the value with
// one blank at the fold, and the values of several matching lines are
// joined with CR LF. An empty line ends the search. Empty when there is
// no such header.
SimpleString GetHeaderValue(const char* name, const char* headers, std::int64_t length);

}  // namespace norvane
