#pragma once
// A ByteBuffer with the number of bytes of text it holds. The text carries
// no terminator unless a user appends one. Routines also use it as a
// growable byte vector: reserve(length() + k), write k bytes at end(),
// grow(k).

#include <cstdint>

#include "Engine/storage/shared/ByteBuffer.h"

namespace norvane {

class TextBuffer : public ByteBuffer {
 public:
  TextBuffer() = default;

  // Copies the text without its terminator behind the current text;
  // 1 on success, 0 when memory ran out (a failed reserve empties the
  // buffer, as ByteBuffer::reserve does) or the length would pass 2^31-1.
  int append(const char* text);
  // Appends n bytes; 1 or 0 as append.
  int appendBytes(const void* bytes, std::int64_t n);
  // Appends CR LF; 1 or 0.
  int appendCrLf();
  // append then appendCrLf; 1 only if both succeed.
  int appendLine(const char* text);

  // Client-only members, defined in the client's services library
  // (TextBufferClient.cpp there); the engine does not link them.
  // Appends the 8-bit user-interface string of the id (at most 512
  // bytes); id 0 appends nothing. 1, or 0 when memory ran out.
  int appendResourceString(std::uint32_t id);
  // The bytes taken as UTF-8 in a new BSTR of exactly the converted
  // length; an empty text gives a null BSTR. S_OK, E_POINTER for a null
  // out, E_OUTOFMEMORY (an HRESULT).
  std::int32_t toBstr(char16_t** out) const;

  std::int32_t length() const { return length_; }
  // Sets the length after a user wrote into the block; it is clamped to
  // 0..capacity().
  void setLength(std::int64_t length);
  // Adds k bytes that a user wrote at end(); clamped as setLength.
  void grow(std::int64_t k) { setLength(static_cast<std::int64_t>(length_) + k); }
  std::uint8_t* end() { return data() != nullptr ? data() + length_ : nullptr; }

 private:
  std::int32_t length_ = 0;
};

}  // namespace norvane
