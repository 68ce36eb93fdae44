#include "Engine/storage/shared/ReservedMemory.h"

#include <sys/mman.h>

namespace norvane {

namespace {

// Blocks of at least this size are advised to use large pages: smaller ones
// would waste most of their last large page.
constexpr size_t kLargePageAdviceFrom = size_t{8} << 20;

}  // namespace

bool ReservedMemory::reserve(size_t bytes) {
  release();
  if (bytes == 0) return false;
  void* block = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (block == MAP_FAILED) return false;
  // Only advice: where large pages are not to be had, small ones serve.
  if (bytes >= kLargePageAdviceFrom) (void)madvise(block, bytes, MADV_HUGEPAGE);
  data_ = static_cast<uint8_t*>(block);
  size_ = bytes;
  return true;
}

void ReservedMemory::release() {
  if (data_ != nullptr) (void)munmap(data_, size_);
  data_ = nullptr;
  size_ = 0;
}

}  // namespace norvane
