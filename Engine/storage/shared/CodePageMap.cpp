#include "Engine/storage/shared/CodePageMap.h"

#include "Engine/storage/shared/CodePageTables.h"

#include <memory>

namespace norvane {

namespace {

constexpr char32_t kFirstCombiningMark = 0x0300;
constexpr char32_t kLastCombiningMark = 0x034E;

}  // namespace

CodePageMap& CodePageMap::forKind(int kind) {
  // Built on first use and freed at exit; the maps are large (128 KiB each).
  static const std::unique_ptr<CodePageMap> maps[3] = {std::make_unique<CodePageMap>(),
                                                       std::make_unique<CodePageMap>(),
                                                       std::make_unique<CodePageMap>()};
  if (kind == kCodePageKind437) return *maps[0];
  if (kind == kCodePageKind850) return *maps[1];
  return *maps[2];
}

void CodePageMap::fillFrom(const char16_t* table) {
  if (filled_ || table == nullptr) return;
  filled_ = true;
  // A character that two bytes share keeps the later byte.
  for (int b = 0; b < 256; ++b) setMapCode(table[b], uint16_t(b));
  for (char32_t c = kFirstCombiningMark; c <= kLastCombiningMark; ++c) {
    setMapCode(c, kCodeDeleted);
  }
}

size_t CodePageMap::expandCode(uint16_t code, uint8_t* buffer, size_t limit) {
  if (code == kCodeDeleted) return 0;
  if (code == kCodeDelimiter) {
    if (limit < 1) return 0;
    buffer[0] = 0;  // stands for a character without a form
    return 1;
  }
  if (isPooled(code)) return copyPooledBytes(code, buffer, limit);
  if (limit < 1) return 0;
  buffer[0] = uint8_t(code & 0xFF);
  return 1;
}

uint16_t CodePageMap::internSequence(const uint8_t* bytes, size_t count) {
  // A run of characters without a form counts as one.
  uint8_t reduced[kMaxSequence + 1];
  size_t length = 0;
  for (size_t i = 0; i < count; ++i) {
    if (bytes[i] == 0 && length > 0 && reduced[length - 1] == 0) continue;
    if (length == sizeof reduced) return kCodeDelimiter;
    reduced[length++] = bytes[i];
  }
  if (length == 0) return kCodeDeleted;
  if (length == 1) return reduced[0] == 0 ? kCodeDelimiter : reduced[0];
  return poolSequence(reduced, length);
}

}  // namespace norvane
