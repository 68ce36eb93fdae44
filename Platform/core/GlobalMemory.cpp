#include "Platform/core/GlobalMemory.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace norvane {

struct GlobalBlock {
  std::size_t size;
  int locks;
  unsigned char* bytes;
};

HGLOBAL GlobalAlloc(std::uint32_t, std::size_t size) {
  auto* block = new (std::nothrow) GlobalBlock{size, 0, nullptr};
  if (block == nullptr) return nullptr;
  // One byte more than asked, so that an empty block still has bytes.
  block->bytes = static_cast<unsigned char*>(std::calloc(size + 1, 1));
  if (block->bytes == nullptr) {
    delete block;
    return nullptr;
  }
  return block;
}

void* GlobalLock(HGLOBAL block) {
  if (block == nullptr) return nullptr;
  ++block->locks;
  return block->bytes;
}

bool GlobalUnlock(HGLOBAL block) {
  if (block == nullptr || block->locks == 0) return false;
  return --block->locks > 0;
}

std::size_t GlobalSize(HGLOBAL block) { return block == nullptr ? 0 : block->size; }

HGLOBAL GlobalFree(HGLOBAL block) {
  if (block != nullptr) {
    std::free(block->bytes);
    delete block;
  }
  return nullptr;
}

HGLOBAL GlobalFromBytes(const void* bytes, std::size_t count) {
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, count);
  if (block != nullptr && count > 0) std::memcpy(block->bytes, bytes, count);
  return block;
}

}  // namespace norvane
