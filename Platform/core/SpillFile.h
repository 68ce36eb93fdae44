#pragma once
// A nameless scratch file of the process: made in the process's own spill
// folder (a new folder under $TMPDIR, /tmp without it, readable by its
// owner only, made on first use and removed at exit) and its name removed
// at once, so that the file goes when it is closed, also when the process
// dies. Byte x of the file is read and written at offset x.
//
// One object may be used by several threads; transfers are positioned and
// do not move a shared file position. Callers that need a read to see a
// whole earlier write order them themselves.

#include <cstddef>
#include <cstdint>
#include <string>

#include "Platform/core/SystemError.h"

namespace norvane::platform {

// The spill folder's path; empty when it cannot be made.
std::string SpillFolder();

class SpillFile {
 public:
  SpillFile() = default;
  ~SpillFile();
  SpillFile(const SpillFile&) = delete;
  SpillFile& operator=(const SpillFile&) = delete;

  // Makes the file (its name began with the prefix) and sets its length.
  [[nodiscard]] SystemError create(const char* prefix, std::uint64_t length);
  bool isOpen() const { return fd_ >= 0; }
  // Reads count bytes at offset; bytes past the file's end read as 0.
  [[nodiscard]] SystemError readAt(std::uint64_t offset, void* buffer, std::size_t count) const;
  [[nodiscard]] SystemError writeAt(std::uint64_t offset, const void* buffer, std::size_t count);
  [[nodiscard]] SystemError setLength(std::uint64_t length);
  // Pushes the written bytes to the disk.
  [[nodiscard]] SystemError flush();
  void close();

 private:
  int fd_ = -1;
};

}  // namespace norvane::platform
