#pragma once
// The client's private heap: one growable heap for the whole process whose
// blocks come back zero-filled. Allocation never throws; a caller that can
// run out of memory tests the result for null. The global operator new
// stays the standard one: code whose failure path matters allocates here.
// Any thread may allocate and free.

#include <cstddef>
#include <new>
#include <utility>

namespace norvane {

// A zero-filled block of size bytes (a distinct block for size 0), or null
// when memory is exhausted.
void* PrivateHeapAlloc(std::size_t size) noexcept;
// Returns a block of PrivateHeapAlloc; null is ignored.
void PrivateHeapFree(void* block) noexcept;

// Tests only: make the next `count` allocations fail as when memory is
// exhausted (0 turns the fault off).
void PrivateHeapFailNext(int count) noexcept;

// Construction of one object in a private-heap block: null when the block
// could not be had. The object is constructed over zeroed memory.
template <class T, class... Args>
T* PrivateHeapNew(Args&&... args) noexcept {
  void* block = PrivateHeapAlloc(sizeof(T));
  if (block == nullptr) {
    return nullptr;
  }
  return new (block) T(std::forward<Args>(args)...);
}

template <class T>
void PrivateHeapDelete(T* object) noexcept {
  if (object != nullptr) {
    object->~T();
    PrivateHeapFree(object);
  }
}

}  // namespace norvane
