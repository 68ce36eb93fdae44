#pragma once
// A read-only view of a whole open file, unmapped when the object ends.
// The descriptor stays the caller's (it may be closed once the view is
// made).
//
// One object, one thread.

#include <cstddef>
#include <cstdint>

namespace norvane::platform {

class MappedFile {
 public:
  MappedFile() = default;
  ~MappedFile();
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;

  // Maps the file of the descriptor read-only: 0, or the errno (EINVAL for
  // an empty file, which has no view).
  int map(int descriptor);
  const std::uint8_t* bytes() const { return bytes_; }
  std::size_t size() const { return size_; }

 private:
  const std::uint8_t* bytes_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace norvane::platform
