#pragma once
// The Base32 form of 20-byte digests: 32 characters of the extended-hex
// alphabet "0123456789ABCDEFGHIJKLMNOPQRSTUV", no padding.

#include <cstdint>

namespace norvane {

// Writes exactly 32 characters to out32, no terminator.
void DigestToBase32(char* out32, const std::uint8_t* digest20);
// Reads at most 32 characters (stopping at a terminator, which counts as
// followed by NULs); '0'..'9', 'A'..'V', 'a'..'v' give their values and every
// other byte 0. Nothing is rejected. Writes 20 bytes to out20.
void Base32ToDigest(std::uint8_t* out20, const char* text);
// Fills the lookup table of Base32ToDigest. Base32ToDigest makes sure it has
// run, so calling it at start-up is optional.
void BuildBase32Table();

}  // namespace norvane
