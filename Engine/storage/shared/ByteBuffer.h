#pragma once
// A growable block of bytes from the C heap. It does not remember how much
// of the block is in use; bytes beyond what a user wrote are undefined.
// Not thread-aware: an object belongs to the thread that uses it.

#include <cstdint>

namespace norvane {

class ByteBuffer {
 public:
  ByteBuffer() = default;
  ~ByteBuffer();
  ByteBuffer(const ByteBuffer&) = delete;
  ByteBuffer& operator=(const ByteBuffer&) = delete;

  // Makes room for at least max(n, 1) bytes and returns the block. When
  // the block must grow it becomes 2 * max(n, 1) bytes (capped at the
  // largest 32-bit capacity) with the old bytes kept. A negative n returns
  // null and changes nothing. When allocation fails the old block is freed
  // all the same, the buffer becomes empty and null is returned.
  // A block that is given up is first overwritten with 0xEA, since it may
  // have held key material.
  std::uint8_t* reserve(std::int64_t n);

  // Copies the text with its terminator; 1 on success, 0 when memory ran out.
  int assignText(const char* text);

  // Overwrites every byte of the block with 0xEA; call it before a buffer
  // that held key material is freed. The stores are not optimised away.
  void wipe();

  std::uint8_t* data() { return data_; }
  const std::uint8_t* data() const { return data_; }
  char* chars() { return reinterpret_cast<char*>(data_); }
  const char* chars() const { return reinterpret_cast<const char*>(data_); }
  std::int32_t capacity() const { return capacity_; }

 private:
  std::uint8_t* data_ = nullptr;
  std::int32_t capacity_ = 0;  // 0 exactly when data_ is null
};

// Overwrites n bytes with 0xEA in a way the compiler may not drop as a dead
// store (used on key material before its memory is released).
void WipeKeyBytes(void* bytes, std::int64_t n);
// The same with a byte of the caller's choice.
void WipeBytesWith(void* bytes, std::int64_t n, std::uint8_t fill);

}  // namespace norvane
