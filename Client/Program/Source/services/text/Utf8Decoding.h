#pragma once
// The UTF-8 decoders of the attributed-text and record code: one sequence
// at a time over bytes, or over 16-bit cells whose low byte is a UTF-8 byte
// and whose high byte is an attribute (AttributedText.h).

#include <cstdint>

namespace norvane {

// Decodes the sequence at position (stray continuation bytes before it are
// skipped) and returns the bytes consumed, skipped ones included. A
// sequence cut short or followed by a byte that is not a continuation byte
// consumes everything up to end and gives the code point 0. An ill-formed
// value (overlong, a surrogate, beyond U+10FFFF) gives U+FFFD, so that no
// byte run can pose as another character.
int DecodeUtf8Char(char32_t* codePoint, const std::uint8_t* position, const std::uint8_t* end);
// The same over cells; positions and the result count cells.
int DecodeUtf8Unit(char32_t* codePoint, const std::uint16_t* position, const std::uint16_t* end);

// Decodes count cells to UTF-16 (pairs above U+FFFF). Each unit produced
// gets the attribute (high byte) of the first cell its sequence was read
// from. The first skip units are dropped; then units are written (each
// output may be null) until limit were written. *produced (may be null)
// receives the number of units after the skip, written or not. Decoding
// ends at a sequence that is cut short or broken. Returns 0.
int Utf8UnitsToWide(const std::uint16_t* units, std::int32_t count, char16_t* wide,
                    std::uint8_t* attributes, std::int32_t skip, std::int32_t limit,
                    std::int32_t* produced);

// UTF-8 bytes to UTF-16 into wide (room for *length units), compacting a
// parallel attribute array in place: attributes[k] belongs to byte k on
// entry and attributes[j] to unit j on return; both units of a pair take
// the lead byte's. Stray continuation bytes and ill-formed values give no
// unit. Stops at the first sequence cut short or broken; *length receives
// the bytes consumed. Returns the units written.
std::int32_t Utf8ToWideKeepAttributes(char16_t* wide, const std::uint8_t* bytes,
                                      std::uint8_t* attributes, std::int32_t* length);

}  // namespace norvane
