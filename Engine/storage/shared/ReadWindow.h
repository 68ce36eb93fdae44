#pragma once
// A window of bytes over one field of a stored object, refilled as a reader
// moves along the field; bytes already held are moved, not read again.

#include <cstdint>
#include <vector>

#include "Engine/storage/shared/Status.h"

namespace norvane {

// Reads count bytes at offset of the object (MemHandleReadWrite for a
// stored object); a status.
using ObjectReader = Status (*)(void* object, uint64_t offset, void* buffer, uint32_t count);

class ReadWindow {
 public:
  // A window of capacity bytes over the size bytes at base of object.
  ReadWindow(void* object, ObjectReader read, uint64_t base, uint32_t size, uint32_t capacity);

  // Moves the window to start at field offset (at most size); 0, or the
  // status of the failed read (the window then holds nothing), or 24 when
  // offset lies beyond the field.
  Status moveTo(uint32_t offset);

  uint32_t start() const { return start_; }
  uint32_t length() const { return length_; }
  const uint8_t* bytes() const { return buffer_.data(); }

 private:
  void* object_;
  ObjectReader read_;
  uint64_t base_;
  uint32_t size_;
  uint32_t capacity_;
  uint32_t start_ = 0;
  uint32_t length_ = 0;
  std::vector<uint8_t> buffer_;
};

}  // namespace norvane
