/*
 * Appends bytes behind the text held and keeps the length apart from the capacity; the other
 * append methods all go through appendBytes.
 */
#include "Engine/storage/shared/TextBuffer.h"

#include <cstring>
#include <limits>

namespace norvane {

int TextBuffer::appendBytes(const void* bytes, std::int64_t n) {
  if (n < 0) return 0;
  const std::int64_t total = static_cast<std::int64_t>(length_) + n;
  // Refusing an oversized total leaves the text as it was, unlike a failed reserve.
  if (total > std::numeric_limits<std::int32_t>::max()) return 0;
  // Asking for at least one byte gives even an empty text a block.
  if (reserve(total > 1 ? total : 1) == nullptr) {
    length_ = 0;
    return 0;
  }
  if (n > 0) std::memcpy(data() + length_, bytes, static_cast<std::size_t>(n));
  length_ = static_cast<std::int32_t>(total);
  return 1;
}

int TextBuffer::append(const char* text) {
  if (text == nullptr) text = "";
  return appendBytes(text, static_cast<std::int64_t>(std::strlen(text)));
}

int TextBuffer::appendCrLf() { return appendBytes("\r\n", 2); }

int TextBuffer::appendLine(const char* text) {
  const int appended = append(text);
  // The CR LF is tried even when the text failed.
  return (appendCrLf() && appended) ? 1 : 0;
}

void TextBuffer::setLength(std::int64_t length) {
  if (length < 0) length = 0;
  if (length > capacity()) length = capacity();
  length_ = static_cast<std::int32_t>(length);
}

}  // namespace norvane
