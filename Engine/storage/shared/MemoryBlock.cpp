/*
 * Stores each block's size in a head just before the user bytes, so resizing, zeroing and freeing
 * need only the user address.
 */
#include "Engine/storage/shared/MemoryBlock.h"

#include <cstdlib>
#include <cstring>

namespace norvane {

namespace {

// A multiple of 16 keeps the user bytes aligned as malloc's result is, up to 16 bytes.
constexpr size_t kHead = 16;

char* headOf(const void* block) { return static_cast<char*>(const_cast<void*>(block)) - kHead; }

void setSize(char* head, uint32_t size) { std::memcpy(head, &size, sizeof size); }

}  // namespace

void* BlockAlloc(uint32_t flags, uint32_t size) {
  char* head = static_cast<char*>(std::malloc(kHead + size));
  if (head == nullptr) return nullptr;
  setSize(head, size);
  if (flags & kBlockZeroInit) std::memset(head + kHead, 0, size);
  return head + kHead;
}

void* BlockRealloc(void* block, uint32_t size, uint32_t flags) {
  if (flags & kBlockModify) return block;
  // Above this limit, adding 1023 would wrap round 32 bits to a tiny size.
  if (block == nullptr || size > UINT32_MAX - 1023) return nullptr;
  uint32_t rounded = (size + 1023) & ~1023u;
  // Read before realloc, which may release the old head; zeroing starts at this size, so kept
  // bytes survive.
  uint32_t oldSize = BlockSize(block);
  char* head = static_cast<char*>(std::realloc(headOf(block), kHead + rounded));
  if (head == nullptr) return nullptr;
  setSize(head, rounded);
  if ((flags & kBlockZeroInit) && rounded > oldSize) {
    std::memset(head + kHead + oldSize, 0, rounded - oldSize);
  }
  return head + kHead;
}

uint32_t BlockSize(const void* block) {
  if (block == nullptr) return 0;
  uint32_t size;
  std::memcpy(&size, headOf(block), sizeof size);
  return size;
}

void* BlockLock(void* block) { return block; }

int BlockUnlock(void*) { return 1; }

void* BlockFree(void* block) {
  if (block == nullptr) return nullptr;
  std::free(headOf(block));
  return block;
}

}  // namespace norvane
