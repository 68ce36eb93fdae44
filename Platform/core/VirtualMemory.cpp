#include "Platform/core/VirtualMemory.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstring>

namespace norvane {
namespace {

// The mapping's length sits in front of the caller's bytes; the header keeps
// them aligned for any type.
constexpr std::size_t kMappingHeaderSize = 16;

}  // namespace

void* VirtualMemoryAlloc(std::size_t size) noexcept {
  if (size > SIZE_MAX - kMappingHeaderSize) return nullptr;
  const std::size_t length = size + kMappingHeaderSize;
  void* base = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (base == MAP_FAILED) return nullptr;
  std::memcpy(base, &length, sizeof length);
  return static_cast<std::uint8_t*>(base) + kMappingHeaderSize;
}

void VirtualMemoryFree(void* block) noexcept {
  if (block == nullptr) return;
  std::uint8_t* base = static_cast<std::uint8_t*>(block) - kMappingHeaderSize;
  std::size_t length = 0;
  std::memcpy(&length, base, sizeof length);
  munmap(base, length);
}

}  // namespace norvane
