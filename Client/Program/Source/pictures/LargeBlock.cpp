/*
 * Tries three memory sources in turn and writes the tag of the one that answered in front of the
 * returned bytes. Freeing steps back over that tag to reach the address the source handed out, and
 * reads it to pick the matching release call. The observer pointer is the state shared between
 * calls; the release path calls it when it is set.
 */
#include "Client/Program/Source/pictures/LargeBlock.h"

#include <cstdlib>
#include <cstring>

#include "Client/Program/Source/services/text/PrivateHeap.h"
#include "Platform/core/VirtualMemory.h"

namespace norvane {
namespace {

void (*g_releaseObserver)(std::uint32_t) = nullptr;

void* Tagged(void* raw, std::uint32_t tag) {
  std::memcpy(raw, &tag, sizeof tag);
  return static_cast<std::uint8_t*>(raw) + kLargeBlockTagSize;
}

}  // namespace

void AllocLargeBlock(void** block, std::size_t size) noexcept {
  *block = nullptr;
  // Without this check the addition could wrap: SIZE_MAX - 1 plus 4 gives 2, and a tiny block
  // would pass for a huge one.
  if (size > SIZE_MAX - kLargeBlockTagSize) return;
  const std::size_t total = size + kLargeBlockTagSize;
  if (void* raw = PrivateHeapAlloc(total)) {
    *block = Tagged(raw, kLargeBlockHeapTag);
    return;
  }
  if (total < kLargeBlockMallocLimit) {
    // A refused malloc falls through to the page source instead of giving up.
    if (void* raw = std::malloc(total)) {
      *block = Tagged(raw, kLargeBlockMallocTag);
      return;
    }
  }
  if (void* raw = VirtualMemoryAlloc(total)) *block = Tagged(raw, kLargeBlockVirtualTag);
}

std::uint32_t LargeBlockTag(const void* block) noexcept {
  std::uint32_t tag = 0;
  std::memcpy(&tag, static_cast<const std::uint8_t*>(block) - kLargeBlockTagSize, sizeof tag);
  return tag;
}

void FreeLargeBlock(void** block) noexcept {
  if (*block == nullptr) return;
  std::uint8_t* raw = static_cast<std::uint8_t*>(*block) - kLargeBlockTagSize;
  *block = nullptr;
  const std::uint32_t tag = LargeBlockTag(raw + kLargeBlockTagSize);
  // The old tag must already be in a local here, because this store destroys the value that picks
  // the release call below.
  std::memcpy(raw, &kLargeBlockFreedTag, sizeof kLargeBlockFreedTag);
  if (tag != kLargeBlockHeapTag && tag != kLargeBlockMallocTag && tag != kLargeBlockVirtualTag) {
    return;
  }
  if (g_releaseObserver != nullptr) g_releaseObserver(LargeBlockTag(raw + kLargeBlockTagSize));
  if (tag == kLargeBlockHeapTag) {
    PrivateHeapFree(raw);
  } else if (tag == kLargeBlockMallocTag) {
    std::free(raw);
  } else {
    VirtualMemoryFree(raw);
  }
}

void SetLargeBlockReleaseObserver(void (*observer)(std::uint32_t)) noexcept {
  g_releaseObserver = observer;
}

}  // namespace norvane
