#pragma once
// GUIDs (class and interface identifiers) and their registry text form
// "{F06B7AF7-66DD-1069-8FB7-AA0004004D05}".

#include <cstdint>
#include <string>
#include <string_view>

struct GUID {
  std::uint32_t Data1;
  std::uint16_t Data2;
  std::uint16_t Data3;
  std::uint8_t Data4[8];
};
using IID = GUID;
using CLSID = GUID;

constexpr bool operator==(const GUID& a, const GUID& b) {
  if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3) return false;
  for (int i = 0; i < 8; ++i) {
    if (a.Data4[i] != b.Data4[i]) return false;
  }
  return true;
}

// Orders GUIDs field by field, for use as map keys.
bool operator<(const GUID& a, const GUID& b);

inline constexpr GUID GUID_NULL = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
inline constexpr IID IID_NULL = GUID_NULL;

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" with upper-case hexadecimal.
std::string GuidToString(const GUID& guid);
std::u16string GuidToU16String(const GUID& guid);

// Parses the braced form (hexadecimal digits of either case); false for any
// other text, including a missing brace, a wrong group length or extra
// characters. *guid is written only on success.
bool GuidFromString(std::string_view text, GUID* guid);
bool GuidFromString(std::u16string_view text, GUID* guid);
