/*
 * Converts GUIDs to and from their 38-character braced text and orders them. Both directions go
 * through 16 bytes in the order the text spells them, and both skip the same dash positions, so
 * parsing a formatted GUID gives the same value back. Parsing accepts either letter case, while
 * formatting writes capitals.
 */
#include "Platform/com/Guid.h"

#include <cstring>
#include <tuple>

namespace {

// Positions of the hexadecimal digits in "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}".
constexpr std::size_t kTextLength = 38;
// Indexes count the opening brace as 0: eight digits fill 1 to 8, so the first dash is at 9, and
// groups of four put the others at 14, 19 and 24.
constexpr std::size_t kDashes[] = {9, 14, 19, 24};

int hexValue(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

bool isDashPosition(std::size_t i) {
  for (std::size_t d : kDashes) {
    if (d == i) return true;
  }
  return false;
}

// Accepts the exact form only, with both braces and no surrounding spaces. The result is written
// after the whole text has been checked, so guid is untouched when this returns false.
template <typename Char>
bool parse(std::basic_string_view<Char> text, GUID* guid) {
  if (text.size() != kTextLength || text.front() != '{' || text.back() != '}') return false;
  std::uint8_t bytes[16];
  std::size_t nibble = 0;
  for (std::size_t i = 1; i + 1 < kTextLength; ++i) {
    if (isDashPosition(i)) {
      if (text[i] != '-') return false;
      continue;
    }
    int v = hexValue(static_cast<char16_t>(text[i]));
    if (v < 0) return false;
    // An even digit starts a byte with its high half and the odd one after it fills the low half:
    // "1F" gives 0x10, then 0x1F. The 32 digits fill all 16 bytes.
    if (nibble % 2 == 0) {
      bytes[nibble / 2] = static_cast<std::uint8_t>(v << 4);
    } else {
      bytes[nibble / 2] = static_cast<std::uint8_t>(bytes[nibble / 2] | v);
    }
    ++nibble;
  }
  // The text spells Data1..Data3 most significant digit first.
  guid->Data1 = (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) |
                (std::uint32_t{bytes[2]} << 8) | bytes[3];
  guid->Data2 = static_cast<std::uint16_t>((bytes[4] << 8) | bytes[5]);
  guid->Data3 = static_cast<std::uint16_t>((bytes[6] << 8) | bytes[7]);
  // Data4 is a plain byte array, so it is copied in text order without regrouping.
  std::memcpy(guid->Data4, bytes + 8, 8);
  return true;
}

}  // namespace

// Compares the three numbers first and the last eight bytes only when those are equal. memcmp
// compares unsigned bytes, so the order is the same as that of the formatted texts.
bool operator<(const GUID& a, const GUID& b) {
  return std::tie(a.Data1, a.Data2, a.Data3) < std::tie(b.Data1, b.Data2, b.Data3) ||
         (std::tie(a.Data1, a.Data2, a.Data3) == std::tie(b.Data1, b.Data2, b.Data3) &&
          std::memcmp(a.Data4, b.Data4, 8) < 0);
}

std::string GuidToString(const GUID& guid) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::uint8_t bytes[16] = {
      static_cast<std::uint8_t>(guid.Data1 >> 24), static_cast<std::uint8_t>(guid.Data1 >> 16),
      static_cast<std::uint8_t>(guid.Data1 >> 8),  static_cast<std::uint8_t>(guid.Data1),
      static_cast<std::uint8_t>(guid.Data2 >> 8),  static_cast<std::uint8_t>(guid.Data2),
      static_cast<std::uint8_t>(guid.Data3 >> 8),  static_cast<std::uint8_t>(guid.Data3)};
  std::memcpy(bytes + 8, guid.Data4, 8);
  std::string text = "{";
  std::size_t byte = 0;
  for (std::size_t i = 1; i + 1 < kTextLength; ++i) {
    if (isDashPosition(i)) {
      text += '-';
      continue;
    }
    text += kDigits[bytes[byte] >> 4];
    text += kDigits[bytes[byte] & 15];
    ++byte;
    // A byte takes two text positions, so i advances here as well as in the loop header: 1, 3, 5,
    // 7, then the dash at 9. Each group has an even number of digits, so a byte never straddles a
    // dash.
    ++i;
  }
  text += '}';
  return text;
}

std::u16string GuidToU16String(const GUID& guid) {
  std::string narrow = GuidToString(guid);
  // The text is pure ASCII, so widening each char gives the right UTF-16 unit.
  return std::u16string(narrow.begin(), narrow.end());
}

bool GuidFromString(std::string_view text, GUID* guid) { return parse(text, guid); }
bool GuidFromString(std::u16string_view text, GUID* guid) { return parse(text, guid); }
