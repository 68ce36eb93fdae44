/*
 * Fills and measures a term's fixed-size texts; clearing all 65 bytes first leaves a 0 after even
 * a full 64-byte text.
 */
#include "Engine/storage/SearchTerm.h"

#include <cstring>

namespace norvane {

void SetSearchText(uint8_t text[kSearchTextBytes + 1], const void* bytes, uint32_t length) {
  if (length > kSearchTextBytes) length = kSearchTextBytes;
  std::memset(text, 0, kSearchTextBytes + 1);
  if (length != 0) std::memcpy(text, bytes, length);
}

uint32_t SearchTextLength(const uint8_t text[kSearchTextBytes + 1]) {
  uint32_t n = 0;
  while (n < kSearchTextBytes && text[n] != 0) ++n;
  return n;
}

}  // namespace norvane
