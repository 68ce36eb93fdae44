#include "Engine/service/MessageBuffer.h"

#include <new>

#include "Engine/storage/shared/AllocationFault.h"

namespace norvane::engine {

MessagePtr NewMessageBuffer(size_t size) {
  if (AllocationFault::shouldFail()) return nullptr;
  MessagePtr buffer(new (std::nothrow) MessageBuffer);
  if (!buffer) return nullptr;
  try {
    buffer->bytes.assign(size == 0 ? 1 : size, 0);
  } catch (const std::bad_alloc&) {
    return nullptr;
  } catch (const std::length_error&) {
    return nullptr;
  }
  return buffer;
}

MessagePtr NewMessageBuffer(std::vector<uint8_t>&& bytes) {
  if (AllocationFault::shouldFail()) return nullptr;
  MessagePtr buffer(new (std::nothrow) MessageBuffer);
  if (buffer) buffer->bytes = std::move(bytes);
  return buffer;
}

}  // namespace norvane::engine
