/*
 * Turns digit texts into 64-bit integers without ever reporting an error. The hexadecimal parser
 * and the general one both take letter digits from one decoder, and the 8-bit and UTF-16 entry
 * points share one template, so the two widths cannot drift apart. Where a scan stopped is the
 * only sign of unexpected text, and only the general parser hands it out.
 */
#include "Engine/storage/shared/NumberParsing.h"

namespace norvane {

namespace {
bool isCLocaleSpace(int c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// A digit too large for the base counts as no digit and ends the scan: '8' has the value 8, which
// is not below base 8, so "019" stops after "01".
int digitValueInBase(int c, int base) {
  int value = -1;
  if (c >= '0' && c <= '9') {
    value = c - '0';
  } else if (base > 10) {
    value = HexDigitValue(c);
  }
  return value < base ? value : -1;
}
}  // namespace

int HexDigitValue(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

std::uint64_t ParseHex64(const char* text) {
  if (text == nullptr) return 0;
  std::uint64_t value = 0;
  for (const char* p = text; *p != '\0' && *p != '.'; ++p) {
    const int digit = HexDigitValue(static_cast<unsigned char>(*p));
    if (digit < 0) return 0;
    value = (value << 4) | static_cast<std::uint64_t>(digit);
  }
  return value;
}

namespace {

// One scan for 8-bit and UTF-16 text.
template <class Char>
std::int64_t parseInteger64(const Char* text, const Char** end, int base) {
  if (text == nullptr) {
    if (end != nullptr) *end = nullptr;
    return 0;
  }
  const Char* p = text;
  while (isCLocaleSpace(*p)) ++p;
  bool negative = false;
  if (*p == '-' || *p == '+') negative = *p++ == '-';

  // p[1] is read only when p[0] is '0', so never past the terminator.
  if ((base == 0 || base == 16) && p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
    p += 2;
    base = 16;
  } else if (base == 0) {
    // The leading 0 is not skipped but read as the first octal digit, so a lone "0" still counts
    // as one character read.
    base = *p == '0' ? 8 : 10;
  }

  // Unsigned arithmetic: overflow wraps as the stored forms expect.
  std::uint64_t value = 0;
  for (int digit; (digit = digitValueInBase(*p, base)) >= 0; ++p) {
    value = value * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(digit);
  }
  // Negating the unsigned value reaches the lowest number without signed overflow: 2^63 stays 2^63
  // and converts to INT64_MIN.
  if (negative) value = 0 - value;
  if (end != nullptr) *end = p;
  return static_cast<std::int64_t>(value);
}

}  // namespace

std::int64_t ParseInteger64(const char* text, const char** end, int base) {
  return parseInteger64(text, end, base);
}

std::int64_t ParseInteger64W(const char16_t* text, const char16_t** end, int base) {
  return parseInteger64(text, end, base);
}

}  // namespace norvane
