#pragma once
// Sized memory blocks in place of movable memory: a 16-byte head whose
// first 32-bit word holds the size, then the user's bytes. A block is known
// by the address of its user bytes.

#include <cstdint>

namespace norvane {

inline constexpr uint32_t kBlockZeroInit = 0x40;  // zero new bytes
inline constexpr uint32_t kBlockModify = 0x80;    // BlockRealloc changes nothing

void* BlockAlloc(uint32_t flags, uint32_t size);
// Resizes to size rounded up to a multiple of 1,024; null on failure, and
// the old block stays valid. With kBlockModify the block comes back as is.
void* BlockRealloc(void* block, uint32_t size, uint32_t flags);
uint32_t BlockSize(const void* block);
void* BlockLock(void* block);
int BlockUnlock(void* block);
// 0 for null; otherwise frees and answers the (now invalid) address.
void* BlockFree(void* block);

}  // namespace norvane
