#pragma once
// Private heaps for the fixed-size objects of one class. Each class keeps a
// 32-bit heap slot: kHeapSlotUnset until its first allocation creates the
// heap, then the heap's number; kHeapSlotGeneral (0) sends the class to the
// general allocator (a slot may start so, and becomes so when creating the
// heap fails). Heaps live until the process ends.

#include <cstddef>
#include <cstdint>

namespace norvane {

using HeapSlot = uint32_t;
inline constexpr HeapSlot kHeapSlotUnset = 0xFFFFFFFF;
inline constexpr HeapSlot kHeapSlotGeneral = 0;

// A zero-filled block of size bytes from the slot's heap, creating the heap
// (first reserve: 10 blocks of size) on first use. Null when memory runs out.
void* PoolAlloc(HeapSlot* slot, size_t size);
// The same without zero-filling.
void* PoolAllocRaw(HeapSlot* slot, size_t size);
// Gives a block back to the heap it came from; nothing while the slot is
// still unset.
void PoolFree(HeapSlot* slot, void* block);

// One further growable heap for the whole process. The general allocator
// already is one here, so these forward to it; creating always succeeds.
int ProcessHeapCreate();
void* ProcessHeapAlloc(size_t size);
void* ProcessHeapReAlloc(void* block, size_t size);
void ProcessHeapFree(void* block);

}  // namespace norvane
