#pragma once
// Global memory blocks: the movable, sized blocks that the clipboard and
// data transfer hand around. A handle is the block itself; locking gives its
// bytes (blocks never move here, so locks are only counted for the callers'
// balance). Any thread; a block belongs to one owner at a time.

#include <cstddef>
#include <cstdint>

namespace norvane {

struct GlobalBlock;
using HGLOBAL = GlobalBlock*;

inline constexpr std::uint32_t GMEM_FIXED = 0x0000;
inline constexpr std::uint32_t GMEM_MOVEABLE = 0x0002;
inline constexpr std::uint32_t GMEM_ZEROINIT = 0x0040;
inline constexpr std::uint32_t GMEM_DDESHARE = 0x2000;

// A block of size bytes (0 allowed); null when out of memory. The bytes are
// zero-filled whatever the flags say.
HGLOBAL GlobalAlloc(std::uint32_t flags, std::size_t size);
// Its bytes (never null for a live block, even of size 0); null for null.
void* GlobalLock(HGLOBAL block);
bool GlobalUnlock(HGLOBAL block);
// Its size in bytes; 0 for null.
std::size_t GlobalSize(HGLOBAL block);
// Frees the block; returns null (the Windows convention: null is success).
HGLOBAL GlobalFree(HGLOBAL block);

// A 32-bit value standing for a live block, as DDE messages carry blocks
// in their 32-bit halves: the same value for the block each time, never
// reused in the process; 0 for null.
std::uint32_t GlobalHandleValue(HGLOBAL block);
// The live block a value stands for; null for 0 and any value of no live
// block (one freed, or one from another process).
HGLOBAL GlobalFromHandleValue(std::uint32_t value);

// A new block holding a copy of count bytes; null when out of memory.
HGLOBAL GlobalFromBytes(const void* bytes, std::size_t count);

}  // namespace norvane
