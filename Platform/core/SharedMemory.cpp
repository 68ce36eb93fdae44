/*
 * Forwards to the NamedSegment member with the kind fixed to kMapping and Access reduced to a
 * writable flag, and returns the segment's errors unchanged.
 */
#include "Platform/core/SharedMemory.h"

namespace norvane::platform {

SystemError SharedMemory::create(std::string_view name, size_t size) {
  return segment_.create(name, SegmentKind::kMapping, size);
}

SystemError SharedMemory::open(std::string_view name, Access access) {
  return segment_.open(name, SegmentKind::kMapping, access == Access::kReadWrite);
}

SystemError SharedMemory::open(std::string_view name, Access access, size_t maxSize,
                               pid_t creator) {
  return segment_.open(name, SegmentKind::kMapping, access == Access::kReadWrite, maxSize, creator);
}

}  // namespace norvane::platform
