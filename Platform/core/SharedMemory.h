#pragma once
// A named shared mapping of this user: created exclusively by one process
// (mode 0600) and opened by name by others, read-write or read-only. The
// creator removes the name when it closes the mapping; those who opened it
// keep their view until they close it. See NamedSegment for the namespace,
// the owner check and what becomes of names left behind by a crash.
//
// REQUIRES: external synchronisation of one object; the mapped bytes are
// shared with other processes and are only as trustworthy as they are.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include <sys/types.h>

#include "Platform/core/NamedSegment.h"
#include "Platform/core/SystemError.h"

namespace norvane::platform {

class SharedMemory {
 public:
  enum class Access { kReadWrite, kReadOnly };

  SharedMemory() = default;
  SharedMemory(SharedMemory&&) noexcept = default;
  SharedMemory& operator=(SharedMemory&&) noexcept = default;

  // Creates the mapping `name` of `size` bytes (zero-filled) and maps all of
  // it read-write. kErrorAlreadyExists when the name is taken by any object,
  // kErrorInvalidName for a name that gives none, kErrorInvalidParameter for
  // size 0.
  [[nodiscard]] SystemError create(std::string_view name, size_t size);

  // Opens the existing mapping `name` and maps all of it. kErrorFileNotFound
  // when there is none, kErrorInvalidHandle when the name belongs to another
  // kind of object, kErrorAccessDenied when another user owns it or it is
  // open to group or others.
  [[nodiscard]] SystemError open(std::string_view name, Access access);
  // As above, for a mapping a peer names: refused before it is mapped when
  // larger than maxSize (kErrorNotEnoughMemory) or made by another process
  // than creator (kErrorAccessDenied).
  [[nodiscard]] SystemError open(std::string_view name, Access access, size_t maxSize,
                                 pid_t creator);

  void close() { segment_.close(); }

  bool isOpen() const { return segment_.isOpen(); }
  // The mapped bytes; page-aligned, so every 4-byte field at a multiple of 4
  // is aligned for atomic access. Read-only after open(kReadOnly).
  uint8_t* data() const { return segment_.payload(); }
  size_t size() const { return segment_.payloadSize(); }

 private:
  NamedSegment segment_;
};

}  // namespace norvane::platform
