/*
 * Applies the shared UTF-8 step decoder to plain byte input.
 */
#include "Engine/storage/shared/Utf8Reading.h"

namespace norvane {

Utf8Step ReadUtf8(const uint8_t* bytes, size_t length, size_t* at, char32_t* c) {
  return ReadUtf8Units(bytes, length, at, c);
}

}  // namespace norvane
