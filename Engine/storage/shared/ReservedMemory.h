#pragma once
// A block of address space reserved whole and given memory page by page as
// it is first written (anonymous pages read as zero). Large blocks are
// advised to use large pages, so that filling them takes few page faults.
// Used where a buffer may grow up to a known bound: reserving the bound at
// once lets it grow without moving what it holds.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>

namespace norvane {

class ReservedMemory {
 public:
  ReservedMemory() = default;
  ~ReservedMemory() { release(); }
  ReservedMemory(const ReservedMemory&) = delete;
  ReservedMemory& operator=(const ReservedMemory&) = delete;

  // Reserves bytes (after releasing what was held); false when the system
  // refuses, and the block is then empty.
  bool reserve(size_t bytes);
  // Gives the block back to the system.
  void release();

  uint8_t* data() const { return data_; }
  size_t size() const { return size_; }
  explicit operator bool() const { return data_ != nullptr; }

 private:
  uint8_t* data_ = nullptr;
  size_t size_ = 0;
};

// The machine's physical memory in bytes; 0 when the system does not say.
uint64_t PhysicalMemoryBytes();

// Anonymous memory straight from the system, advised to use large pages
// when it takes at least kLargePageAdviceFrom (nullptr when refused).
void* MapLargeBlock(size_t bytes);
void UnmapLargeBlock(void* block, size_t bytes);
// Blocks of at least this size are advised to use large pages: smaller ones
// would waste most of their last large page.
inline constexpr size_t kLargePageAdviceFrom = size_t{8} << 20;

// An allocator for vectors that grow to many megabytes: their blocks of at
// least kLargePageAdviceFrom are mapped with large pages advised, so that
// filling them takes a few page faults instead of one per 4 KB, which is
// what fresh memory mostly costs; smaller blocks come from the heap.
template <class T>
struct LargePageAllocator {
  using value_type = T;
  LargePageAllocator() = default;
  template <class U>
  LargePageAllocator(const LargePageAllocator<U>&) {}
  T* allocate(size_t n) {
    const size_t bytes = n * sizeof(T);
    if (bytes < kLargePageAdviceFrom) return std::allocator<T>().allocate(n);
    void* block = MapLargeBlock(bytes);
    if (block == nullptr) throw std::bad_alloc();
    return static_cast<T*>(block);
  }
  void deallocate(T* p, size_t n) {
    const size_t bytes = n * sizeof(T);
    if (bytes < kLargePageAdviceFrom)
      std::allocator<T>().deallocate(p, n);
    else
      UnmapLargeBlock(p, bytes);
  }
  template <class U>
  bool operator==(const LargePageAllocator<U>&) const {
    return true;
  }
};

}  // namespace norvane
