/*
 * Serves reads from a staging buffer that is refilled from the ring only once it has been handed
 * out completely.
 */
#include "Engine/service/shared/LinkInbox.h"

#include <algorithm>
#include <cstring>

#include "Engine/service/shared/MemoryCommunication.h"

namespace norvane::link {

int LinkInbox::read(MemoryCommunication& memory, uint8_t* into, size_t size) {
  const int wanted = static_cast<int>(std::min<size_t>(size, 0x7FFFFFFF));
  if (at_ == end_) {
    // The direct read is reached only with nothing held, so it cannot overtake staged bytes.
    if (size >= kCapacity) {
      const int count = memory.read(into, wanted);
      drained_ = count >= 0 && count < wanted;
      return count;
    }
    const int count = fill(memory);
    if (count <= 0) return count;
  }
  const size_t n = std::min<size_t>(static_cast<size_t>(wanted), end_ - at_);
  std::memcpy(into, bytes_.data() + at_, n);
  at_ += n;
  return static_cast<int>(n);
}

int LinkInbox::fill(MemoryCommunication& memory) {
  // Reading now would overwrite bytes not handed out yet.
  if (at_ != end_) return static_cast<int>(end_ - at_);
  if (bytes_.empty()) bytes_.resize(kCapacity);
  const int count = memory.read(bytes_.data(), static_cast<int>(bytes_.size()));
  drained_ = count >= 0 && static_cast<size_t>(count) < bytes_.size();
  // On an empty or closed ring the positions stay equal, so nothing counts as held.
  if (count <= 0) return count;
  at_ = 0;
  end_ = static_cast<size_t>(count);
  return count;
}

}  // namespace norvane::link
