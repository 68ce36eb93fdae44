#pragma once
// A named kernel object of this user: a POSIX shared-memory object whose
// first page is a header (kind, payload size, creator) and whose payload
// starts at the next page. Named mappings and named mutexes are built on it.
//
// Invariants:
// - Names are per user ("/norvane-<euid>-<escaped name>"); every kind shares
//   that one namespace, so opening a name as the wrong kind fails with
//   kErrorInvalidHandle, as the callers' name probes expect.
// - An object is published when its header's magic is set, after the
//   payload has been initialised. Its creator holds an exclusive lock of
//   the object until then: opening waits for a creator at work, and an
//   unpublished object whose lock is free was left half-made by a creator
//   that ended; it counts as absent and is removed like a crash's.
// - Objects are created exclusively with mode 0600. Opening refuses an
//   object that another user owns or that group or others may access.
// - The creator removes the name when it closes the object. A name whose
//   creator process has ended without closing (killed, crashed) counts as
//   absent when opened (and is removed then) and is taken over when created
//   again, so a crash leaves no name behind that blocks a later link.

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "Platform/core/SystemError.h"

namespace norvane::platform {

enum class SegmentKind : uint32_t { kMapping = 1, kMutex = 2 };

class NamedSegment {
 public:
  NamedSegment() = default;
  ~NamedSegment() { close(); }
  NamedSegment(NamedSegment&& other) noexcept;
  NamedSegment& operator=(NamedSegment&& other) noexcept;
  NamedSegment(const NamedSegment&) = delete;
  NamedSegment& operator=(const NamedSegment&) = delete;

  // Creates the object exclusively and maps it read-write. `initialise` is
  // called on the zero-filled payload before the object is published.
  // kErrorAlreadyExists when the name is taken (by an object of any kind).
  [[nodiscard]] SystemError create(std::string_view name, SegmentKind kind, size_t payloadSize,
                                   const std::function<void(uint8_t*)>& initialise = {});

  // Opens an existing object of `kind` and maps all of it. kErrorFileNotFound
  // when there is none, kErrorInvalidHandle when the name belongs to another
  // kind, kErrorAccessDenied when the owner check refuses it.
  [[nodiscard]] SystemError open(std::string_view name, SegmentKind kind, bool writable);
  // As above, but refuses before mapping anything an object whose payload is
  // larger than maxPayload (kErrorNotEnoughMemory) or, when creator is not 0,
  // one another process made (kErrorAccessDenied): for objects a peer names.
  [[nodiscard]] SystemError open(std::string_view name, SegmentKind kind, bool writable,
                                 size_t maxPayload, pid_t creator);

  // Unmaps and closes; the creating process also removes the name.
  void close();
  // Closes (and removes the name as close() does) but leaves the memory
  // mapped for the rest of the process's life: for a robust mutex that a
  // thread of this process may still hold, whose memory the kernel touches
  // when that thread ends.
  void closeKeepingMemory();

  bool isOpen() const { return base_ != nullptr; }
  uint8_t* payload() const { return base_ == nullptr ? nullptr : base_ + headerSize(); }
  size_t payloadSize() const { return payloadSize_; }

  // The shared-memory object name for `name`, or "" when `name` gives none
  // (empty or too long). Every byte outside [A-Za-z0-9._-] is escaped as
  // %XX, so distinct names never meet and no '/' appears inside.
  static std::string objectNameFor(std::string_view name, uid_t uid);

  // Removes every object of this user whose name starts with `namePrefix`
  // and whose creator has ended without closing it, published or half-made
  // (names no one will ask for again: a crashed process's pid in them);
  // live objects and those being made stay. Returns how many went.
  static size_t removeStale(std::string_view namePrefix);

  // kErrorSuccess when an object with this status may be trusted by the user
  // `euid`: owned by that user and not accessible to group or others.
  [[nodiscard]] static SystemError checkOwner(const struct stat& status, uid_t euid);

 private:
  static size_t headerSize();
  void release(bool unmap);

  int fd_ = -1;
  uint8_t* base_ = nullptr;
  size_t mappedSize_ = 0;
  size_t payloadSize_ = 0;
  std::string objectName_;
  pid_t createdBy_ = 0;  // this process's id when it created the object, else 0
};

}  // namespace norvane::platform
