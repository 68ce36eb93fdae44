#pragma once
// Whole pages straight from the system, for blocks too large for the
// general heap: reserved and committed at once, read-write, zero-filled.
// The length of a mapping is kept with it, so releasing needs only the
// address. Any thread.

#include <cstddef>

namespace norvane {

// At least size bytes of fresh pages, or null when the system refuses.
void* VirtualMemoryAlloc(std::size_t size) noexcept;
// Gives back a block of VirtualMemoryAlloc; null is ignored.
void VirtualMemoryFree(void* block) noexcept;

}  // namespace norvane
