#pragma once
// A block of address space reserved whole and given memory page by page as
// it is first written (anonymous pages read as zero). Large blocks are
// advised to use large pages, so that filling them takes few page faults.
// Used where a buffer may grow up to a known bound: reserving the bound at
// once lets it grow without moving what it holds.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <type_traits>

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

// An array of trivially copyable elements in address space reserved for
// the most it may hold: it grows in place, without copying what it holds
// and touching only the memory its elements take (large pages where the
// reservation is large), and refuses to grow past its bound.
// Elements past the size have never been written since the reservation:
// they read as zero (growZeroed relies on it).
template <class T>
class ReservedArray {
  static_assert(std::is_trivially_copyable_v<T>);

 public:
  // Reserves room for most elements (after releasing what was held);
  // false when the system refuses, and the array is then empty.
  bool reserve(size_t most) {
    size_ = 0;
    return most <= SIZE_MAX / sizeof(T) && memory_.reserve(most * sizeof(T));
  }
  void release() {
    memory_.release();
    size_ = 0;
  }
  explicit operator bool() const { return static_cast<bool>(memory_); }

  T* data() const { return reinterpret_cast<T*>(memory_.data()); }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  size_t most() const { return memory_.size() / sizeof(T); }
  T& operator[](size_t i) const { return data()[i]; }

  // Throws std::bad_alloc past the bound (nothing is added then).
  void push_back(const T& value) {
    if (size_ == most()) throw std::bad_alloc();
    std::memcpy(static_cast<void*>(data() + size_), &value, sizeof(T));
    ++size_;
  }
  void append(const T* from, size_t count) {
    if (count > most() - size_) throw std::bad_alloc();
    if (count != 0) std::memcpy(static_cast<void*>(data() + size_), from, count * sizeof(T));
    size_ += count;
  }
  // Grows to count elements, the new ones zero, without writing them.
  void growZeroed(size_t count) {
    if (count > most()) throw std::bad_alloc();
    if (count > size_) size_ = count;
  }

 private:
  ReservedMemory memory_;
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
