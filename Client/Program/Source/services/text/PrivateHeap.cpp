#include "Client/Program/Source/services/text/PrivateHeap.h"

#include <atomic>
#include <cstdlib>

namespace norvane {
namespace {

std::atomic<int> g_failuresToInject{0};

bool InjectedFailure() noexcept {
  int left = g_failuresToInject.load(std::memory_order_relaxed);
  while (left > 0) {
    if (g_failuresToInject.compare_exchange_weak(left, left - 1, std::memory_order_relaxed)) {
      return true;
    }
  }
  return false;
}

}  // namespace

// The C library's allocator is the heap here: calloc zero-fills without a
// second pass (fresh pages come zeroed from the kernel) and serialises
// between threads, which is what the client's heap promises.
void* PrivateHeapAlloc(std::size_t size) noexcept {
  if (InjectedFailure()) {
    return nullptr;
  }
  return std::calloc(1, size == 0 ? 1 : size);
}

void PrivateHeapFree(void* block) noexcept { std::free(block); }

void PrivateHeapFailNext(int count) noexcept {
  g_failuresToInject.store(count < 0 ? 0 : count, std::memory_order_relaxed);
}

}  // namespace norvane
