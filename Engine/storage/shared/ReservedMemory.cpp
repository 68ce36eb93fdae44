#include "Engine/storage/shared/ReservedMemory.h"

#include <sys/mman.h>
#include <unistd.h>

namespace norvane {

namespace {

// Anonymous pages, read as zero until written; large blocks advised to use
// large pages (only advice: where they are not to be had, small ones serve).
void* mapAnonymous(size_t bytes) {
  void* block = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (block == MAP_FAILED) return nullptr;
  if (bytes >= kLargePageAdviceFrom) (void)madvise(block, bytes, MADV_HUGEPAGE);
  return block;
}

}  // namespace

bool ReservedMemory::reserve(size_t bytes) {
  release();
  if (bytes == 0) return false;
  void* block = mapAnonymous(bytes);
  if (block == nullptr) return false;
  data_ = static_cast<uint8_t*>(block);
  size_ = bytes;
  return true;
}

void ReservedMemory::release() {
  if (data_ != nullptr) (void)munmap(data_, size_);
  data_ = nullptr;
  size_ = 0;
}

uint64_t PhysicalMemoryBytes() {
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long pageBytes = sysconf(_SC_PAGESIZE);
  return pages > 0 && pageBytes > 0 ? uint64_t(pages) * uint64_t(pageBytes) : 0;
}

void* MapLargeBlock(size_t bytes) { return mapAnonymous(bytes); }

void UnmapLargeBlock(void* block, size_t bytes) { (void)munmap(block, bytes); }

}  // namespace norvane
