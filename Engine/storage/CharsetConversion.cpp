/*
 * Builds 256-byte tables that re-encode text between single-byte sets, going through the UTF-16
 * characters of the built-in code page tables. CharsetConversionTable checks the pair, hands out
 * one shared identity table where no byte changes, and otherwise fills a static slot on first
 * request and returns a pointer into it. The slots and their flags have no lock, so calls must not
 * overlap.
 */
#include "Engine/storage/CharsetConversion.h"

#include <unicode/unorm2.h>

#include <array>

#include "Engine/storage/shared/CodePageTables.h"

namespace norvane {

namespace {

constexpr int kLowestSet = 1;
constexpr int kSevenBit = 4;
constexpr int kSetCount = 4;
constexpr uint8_t kUnknown = '?';
constexpr char16_t kFirstControlKept = 1;
constexpr char16_t kLastControlKept = 4;

using Table = std::array<uint8_t, 256>;

// The first character of the compatibility decomposition of c (c itself
// when it has none).
char16_t baseOf(char16_t c) {
  UErrorCode error = U_ZERO_ERROR;
  const UNormalizer2* nfkd = unorm2_getNFKDInstance(&error);
  if (U_FAILURE(error)) return c;
  UChar out[8];
  const UChar in[1] = {c};
  // A decomposition longer than the 8 units of out is an overflow error, and c comes back
  // unchanged.
  const int32_t n = unorm2_normalize(nfkd, in, 1, out, 8, &error);
  return U_SUCCESS(error) && n > 0 ? out[0] : c;
}

// The byte of the target set that shows c, or -1.
int byteOf(const char16_t* target, char16_t c, int to) {
  if (to == kSevenBit) return c >= 32 && c < 127 ? c : -1;
  for (int b = 32; b < 256; ++b) {
    if (target[b] == c) return b;
  }
  return -1;
}

Table build(int to, int from) {
  Table table;
  const char16_t* source = BuiltInCodePageTable(from);
  const char16_t* target = BuiltInCodePageTable(to);
  for (int b = 0; b < 256; ++b) {
    if (b < 32) {
      const bool kept = to != kSevenBit || (b >= kFirstControlKept && b <= kLastControlKept);
      table[b] = kept ? static_cast<uint8_t>(b) : kUnknown;
      continue;
    }
    const char16_t c = source[b];
    int t = byteOf(target, c, to);
    // The exact character wins over its base: towards set 4, é (U+00E9) lies above 126, so the
    // second search finds e, byte 0x65.
    if (t < 0) t = byteOf(target, baseOf(c), to);
    table[b] = t < 0 ? kUnknown : static_cast<uint8_t>(t);
  }
  return table;
}

Table identity() {
  Table table;
  for (int b = 0; b < 256; ++b) table[b] = static_cast<uint8_t>(b);
  return table;
}

}  // namespace

const uint8_t* CharsetConversionTable(int to, int from, bool onlyIfNeeded) {
  if (to < kLowestSet || to > kSetCount || from < kLowestSet || from > kSetCount) return nullptr;
  if (to == from || from == kSevenBit) {
    static const Table same = identity();
    return onlyIfNeeded ? nullptr : same.data();
  }
  static Table tables[kSetCount][kSetCount];
  static bool built[kSetCount][kSetCount] = {};
  Table& table = tables[to - 1][from - 1];
  if (!built[to - 1][from - 1]) {
    table = build(to, from);
    built[to - 1][from - 1] = true;
  }
  return table.data();
}

}  // namespace norvane
