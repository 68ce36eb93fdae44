/*
 * Hands out blocks from private heaps chosen by a caller's slot, with malloc behind the general
 * slot. PoolAllocRaw creates the heap on first use, looks it up by number and lets it reuse a
 * freed block or carve a new one from a chunk. One mutex guards the table of heaps and each heap
 * has its own for its blocks, so classes do not wait for each other while allocating. A block must
 * be freed through the slot it came from, because the slot alone decides between free and the
 * heap's free list.
 */
#include "Engine/storage/shared/PoolAlloc.h"

#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

namespace norvane {

namespace {

// Each block is preceded by a 16-byte head holding its rounded size, so a
// freed block goes back to the free list of its size.
constexpr size_t kHead = 16;

size_t roundUp(size_t size) { return (size + 15) & ~size_t{15}; }

class PrivateHeap {
 public:
  explicit PrivateHeap(size_t reserve) : nextChunk_(reserve) {}

  void* allocate(size_t size) {
    // Keeps the rounding and the added head from overflowing.
    if (size > SIZE_MAX / 2) return nullptr;
    size_t rounded = roundUp(size == 0 ? 1 : size);
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<char*>& free = free_[rounded];
    char* head;
    if (!free.empty()) {
      head = free.back();
      free.pop_back();
    } else {
      head = carve(kHead + rounded);
      if (head == nullptr) return nullptr;
      // Written once when the block is carved; a reused block still has its size in the head. A
      // request for 72 bytes stores 80 and takes 96 from the chunk.
      std::memcpy(head, &rounded, sizeof rounded);
    }
    return head + kHead;
  }

  void release(void* block) {
    char* head = static_cast<char*>(block) - kHead;
    size_t rounded;
    std::memcpy(&rounded, head, sizeof rounded);
    std::lock_guard<std::mutex> lock(mutex_);
    try {
      free_[rounded].push_back(head);
    } catch (const std::bad_alloc&) {
      // The block is lost to reuse; the heap stays sound.
    }
  }

 private:
  // Runs with mutex_ held by allocate. What is left of the old chunk is given up when a new one is
  // needed. With a reserve of 960, ten 96-byte blocks fit, and the eleventh brings a chunk of
  // 1920.
  char* carve(size_t bytes) {
    if (left_ < bytes) {
      size_t chunk = nextChunk_ > bytes ? nextChunk_ : bytes;
      char* memory = static_cast<char*>(std::malloc(chunk));
      if (memory == nullptr) return nullptr;
      try {
        chunks_.emplace_back(memory);
      } catch (const std::bad_alloc&) {
        std::free(memory);
        return nullptr;
      }
      cursor_ = memory;
      left_ = chunk;
      nextChunk_ = chunk * 2;
    }
    char* block = cursor_;
    cursor_ += bytes;
    left_ -= bytes;
    return block;
  }

  struct FreeChunk {
    void operator()(char* p) const { std::free(p); }
  };

  std::mutex mutex_;
  std::vector<std::unique_ptr<char, FreeChunk>> chunks_;
  std::map<size_t, std::vector<char*>> free_;
  char* cursor_ = nullptr;
  size_t left_ = 0;
  size_t nextChunk_;
};

std::mutex tableMutex;
// Heap n is kept at index n - 1; never shrinks.
std::vector<PrivateHeap*>& heapTable() {
  // The vector is never deleted, so static destructors at exit cannot take the table away from a
  // late PoolFree.
  static auto* table = new std::vector<PrivateHeap*>;
  return *table;
}

// The heap pointer stays valid after the lock is released, since a heap in the table is not
// removed.
PrivateHeap* heapOf(HeapSlot slot) {
  std::lock_guard<std::mutex> lock(tableMutex);
  std::vector<PrivateHeap*>& table = heapTable();
  if (slot == kHeapSlotGeneral || slot == kHeapSlotUnset || slot > table.size()) return nullptr;
  return table[slot - 1];
}

// Creates the slot's heap; the slot becomes general when that fails.
void createHeap(HeapSlot* slot, size_t size) {
  std::lock_guard<std::mutex> lock(tableMutex);
  // Checked again under the lock: another thread may have created the heap since PoolAllocRaw
  // looked, and a second one would replace its number.
  if (*slot != kHeapSlotUnset) return;
  std::vector<PrivateHeap*>& table = heapTable();
  size_t reserve = size <= SIZE_MAX / 10 - kHead ? 10 * (roundUp(size) + kHead) : 0;
  auto* heap = new (std::nothrow) PrivateHeap(reserve);
  // The limit keeps a heap's number from ever reaching kHeapSlotUnset.
  if (heap == nullptr || table.size() >= kHeapSlotUnset - 1) {
    delete heap;
    *slot = kHeapSlotGeneral;
    return;
  }
  try {
    table.push_back(heap);
  } catch (const std::bad_alloc&) {
    delete heap;
    *slot = kHeapSlotGeneral;
    return;
  }
  *slot = static_cast<HeapSlot>(table.size());
}

}  // namespace

void* PoolAllocRaw(HeapSlot* slot, size_t size) {
  if (slot == nullptr) return nullptr;
  if (*slot == kHeapSlotUnset) createHeap(slot, size);
  PrivateHeap* heap = heapOf(*slot);
  // malloc(0) may return null, which callers would take for running out of memory, so at least one
  // byte is asked for.
  if (heap == nullptr) return std::malloc(size == 0 ? 1 : size);
  return heap->allocate(size);
}

void* PoolAlloc(HeapSlot* slot, size_t size) {
  void* block = PoolAllocRaw(slot, size);
  // Needed for reused blocks as well, which still hold their former content.
  if (block != nullptr) std::memset(block, 0, size);
  return block;
}

void PoolFree(HeapSlot* slot, void* block) {
  if (slot == nullptr || block == nullptr || *slot == kHeapSlotUnset) return;
  PrivateHeap* heap = heapOf(*slot);
  if (heap == nullptr) {
    std::free(block);
    return;
  }
  heap->release(block);
}

int ProcessHeapCreate() { return 1; }

void* ProcessHeapAlloc(size_t size) { return std::malloc(size == 0 ? 1 : size); }

void* ProcessHeapReAlloc(void* block, size_t size) {
  // Size 0 could free the block and return null, so it becomes 1.
  return std::realloc(block, size == 0 ? 1 : size);
}

void ProcessHeapFree(void* block) { std::free(block); }

}  // namespace norvane
