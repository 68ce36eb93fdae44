/*
 * Implements a growable heap block that may hold key material. Growth goes through reserve, which
 * moves the bytes to a new block and overwrites the old one before freeing it; assignText builds
 * on it.
 */
#include "Engine/storage/shared/ByteBuffer.h"

#include <cstdlib>
#include <cstring>
#include <limits>

#include "Engine/storage/shared/AllocationFault.h"

namespace norvane {

namespace {
constexpr std::uint8_t kWipeByte = 0xEA;
constexpr std::int64_t kMaxCapacity = std::numeric_limits<std::int32_t>::max();

void releaseBlock(std::uint8_t* block, std::int32_t capacity) {
  WipeKeyBytes(block, capacity);
  std::free(block);
}
}  // namespace

void WipeKeyBytes(void* bytes, std::int64_t n) { WipeBytesWith(bytes, n, kWipeByte); }

void WipeBytesWith(void* bytes, std::int64_t n, std::uint8_t fill) {
  if (bytes == nullptr || n <= 0) return;
  std::memset(bytes, fill, static_cast<std::size_t>(n));
  // The barrier tells the compiler the bytes are read afterwards, so the
  // memset survives even when the block is freed right after.
  asm volatile("" : : "r"(bytes) : "memory");
}

ByteBuffer::~ByteBuffer() { std::free(data_); }

std::uint8_t* ByteBuffer::reserve(std::int64_t n) {
  if (n < 0 || n > kMaxCapacity) return nullptr;
  // At least one byte, so a null result always means failure, even for a request of 0.
  const std::int64_t wanted = n > 1 ? n : 1;
  if (wanted <= capacity_) return data_;

  // Computed in 64 bits, so doubling the largest allowed size cannot overflow before the cap
  // applies.
  std::int64_t grown = 2 * wanted;
  if (grown > kMaxCapacity) grown = kMaxCapacity;
  auto* block = AllocationFault::shouldFail()
                    ? nullptr
                    : static_cast<std::uint8_t*>(std::malloc(static_cast<std::size_t>(grown)));
  // The whole old capacity is copied, as the buffer does not know how much of it is in use.
  if (block != nullptr && capacity_ > 0)
    std::memcpy(block, data_, static_cast<std::size_t>(capacity_));
  releaseBlock(data_, capacity_);
  data_ = block;
  capacity_ = block != nullptr ? static_cast<std::int32_t>(grown) : 0;
  return data_;
}

int ByteBuffer::assignText(const char* text) {
  if (text == nullptr) text = "";
  const std::int64_t size = static_cast<std::int64_t>(std::strlen(text)) + 1;
  // The text must not lie in this buffer's own block, because growing frees that block before the
  // copy.
  if (reserve(size) == nullptr) return 0;
  std::memcpy(data_, text, static_cast<std::size_t>(size));
  return 1;
}

void ByteBuffer::wipe() { WipeKeyBytes(data_, capacity_); }

}  // namespace norvane
