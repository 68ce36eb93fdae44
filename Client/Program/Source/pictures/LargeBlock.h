#pragma once
// The allocator of the picture code's large, short-lived buffers (scaled,
// reduced and rotated DIBs, copies of pasted ones). A block prefers the
// client's private heap, falls back to the general heap for smaller blocks
// and to whole pages for larger ones, and carries a 4-byte tag in front of
// the caller's bytes naming its source, so one free routine returns every
// block to the right place. Callers see the address after the tag (4-byte
// aligned only: read multi-byte fields through memcpy).
//
// REQUIRES: the UI thread (the sources themselves are thread-safe).

#include <cstddef>
#include <cstdint>

namespace norvane {

// The tags, as 32-bit little-endian values read in front of a block.
inline constexpr std::uint32_t kLargeBlockHeapTag = 0x48454150;     // 'HEAP'
inline constexpr std::uint32_t kLargeBlockMallocTag = 0x4d414c43;   // 'MALC'
inline constexpr std::uint32_t kLargeBlockVirtualTag = 0x56495254;  // 'VIRT'
inline constexpr std::uint32_t kLargeBlockFreedTag = 0x20202020;    // four blanks
inline constexpr std::size_t kLargeBlockTagSize = 4;
// Blocks (tag included) below this size fall back to the general heap.
inline constexpr std::size_t kLargeBlockMallocLimit = 0xC000;

// Sets *block to at least size bytes, or to null when every source refused.
void AllocLargeBlock(void** block, std::size_t size) noexcept;
template <class T>
void AllocLargeBlock(T** block, std::size_t size) noexcept {
  void* raw = nullptr;
  AllocLargeBlock(&raw, size);
  *block = static_cast<T*>(raw);
}

// Frees *block and sets it to null; a null pointer is left alone. The tag
// is overwritten with four blanks before the block goes back, so a stale
// copy of the address no longer names a source; an unknown tag frees
// nothing.
void FreeLargeBlock(void** block) noexcept;
template <class T>
void FreeLargeBlock(T** block) noexcept {
  void* raw = *block;
  FreeLargeBlock(&raw);
  *block = nullptr;
}

// The tag in front of a live block.
std::uint32_t LargeBlockTag(const void* block) noexcept;

// Tests only: called with the block's tag as it reads after blanking, just
// before the block goes back to its source (null turns it off).
void SetLargeBlockReleaseObserver(void (*observer)(std::uint32_t tagAtRelease)) noexcept;

}  // namespace norvane
