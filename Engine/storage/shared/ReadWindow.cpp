/*
 * Slides a buffer along a field, keeping the overlap with the old window and reading only the
 * bytes behind it.
 */
#include "Engine/storage/shared/ReadWindow.h"

#include <algorithm>
#include <cstring>

namespace norvane {

ReadWindow::ReadWindow(void* object, ObjectReader read, uint64_t base, uint32_t size,
                       uint32_t capacity)
    : object_(object),
      read_(read),
      base_(base),
      size_(size),
      capacity_(capacity),
      buffer_(capacity) {}

Status ReadWindow::moveTo(uint32_t offset) {
  if (offset > size_) return kStatusOffsetBeyondObject;
  uint32_t newLength = std::min(capacity_, size_ - offset);
  if (length_ > 0 && offset == start_) return kStatusOk;
  uint32_t kept = 0;
  if (length_ > 0 && offset > start_ && offset - start_ < length_) {
    // With capacity 100 and a field of 250, going from 0 to 60 keeps 40 bytes and reads 60 at
    // field offset 100.
    kept = length_ - (offset - start_);
    std::memmove(buffer_.data(), buffer_.data() + (offset - start_), kept);
  }
  if (newLength > kept) {
    Status s = read_(object_, base_ + offset + kept, buffer_.data() + kept, newLength - kept);
    if (s != kStatusOk) {
      // The kept bytes have already moved, so the old start no longer fits the buffer.
      length_ = 0;
      return s;
    }
  }
  start_ = offset;
  length_ = newLength;
  return kStatusOk;
}

}  // namespace norvane
