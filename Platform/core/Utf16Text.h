#pragma once
// Conversion between UTF-8 and UTF-16 text. Invalid input (a malformed
// UTF-8 sequence, an unpaired surrogate) becomes U+FFFD, so every input
// converts; embedded zeros are carried like any other character.

#include <string>
#include <string_view>

namespace norvane {

std::u16string Utf8ToUtf16(std::string_view text);
std::string Utf16ToUtf8(std::u16string_view text);
// One UTF-16 unit standing alone, as Utf16ToUtf8 writes it (a surrogate
// half becomes U+FFFD), appended to `out`.
void AppendUtf16UnitAsUtf8(std::string& out, char16_t unit);

// UTF-16 text as little-endian bytes and back (an odd final byte is dropped).
std::string Utf16ToBytes(std::u16string_view text);
std::u16string BytesToUtf16(std::string_view bytes);

}  // namespace norvane
