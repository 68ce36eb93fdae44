/*
 * Each handle points to a small record that owns a separately allocated byte buffer. A block gets
 * a 32-bit value only when one is first asked for; from then until it is freed, a mutex-guarded
 * table maps that value back to the block.
 */
#include "Platform/core/GlobalMemory.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <unordered_map>

namespace norvane {

struct GlobalBlock {
  std::size_t size;
  int locks;
  unsigned char* bytes;
  std::uint32_t value = 0;  // its handle value once asked for
};

namespace {

// The blocks that were given a handle value, by value.
struct HandleValues {
  std::mutex mutex;
  std::unordered_map<std::uint32_t, GlobalBlock*> blocks;
  std::uint32_t last = 0;
};

// The table is deliberately never destroyed, so blocks freed during static destruction can still
// be removed from it.
HandleValues& handleValues() {
  static HandleValues* values = new HandleValues;  // outlives every block
  return *values;
}

}  // namespace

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

// True means locks remain: after two locks the first unlock returns true and the second false.
// False also answers null or a block that is not locked.
bool GlobalUnlock(HGLOBAL block) {
  if (block == nullptr || block->locks == 0) return false;
  return --block->locks > 0;
}

std::size_t GlobalSize(HGLOBAL block) { return block == nullptr ? 0 : block->size; }

HGLOBAL GlobalFree(HGLOBAL block) {
  if (block != nullptr) {
    if (block->value != 0) {
      HandleValues& values = handleValues();
      std::lock_guard<std::mutex> lock(values.mutex);
      // The entry goes before the memory does, so a later lookup of the value finds nothing
      // instead of a dangling pointer.
      values.blocks.erase(block->value);
    }
    std::free(block->bytes);
    delete block;
  }
  return nullptr;
}

std::uint32_t GlobalHandleValue(HGLOBAL block) {
  if (block == nullptr) return 0;
  HandleValues& values = handleValues();
  std::lock_guard<std::mutex> lock(values.mutex);
  if (block->value == 0) {
    // Zero is skipped when the counter wraps, because it means both "no value yet" in the block
    // and "no block" to callers.
    if (++values.last == 0) ++values.last;
    block->value = values.last;
    values.blocks[block->value] = block;
  }
  return block->value;
}

HGLOBAL GlobalFromHandleValue(std::uint32_t value) {
  if (value == 0) return nullptr;
  HandleValues& values = handleValues();
  std::lock_guard<std::mutex> lock(values.mutex);
  auto it = values.blocks.find(value);
  return it == values.blocks.end() ? nullptr : it->second;
}

HGLOBAL GlobalFromBytes(const void* bytes, std::size_t count) {
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, count);
  // With count 0 the source may be null, since memcpy is not reached.
  if (block != nullptr && count > 0) std::memcpy(block->bytes, bytes, count);
  return block;
}

}  // namespace norvane
