/*
 * Maps a file at most once per object; bytes_ stays null until mmap succeeds, so it alone tells
 * the destructor whether to unmap.
 */
#include "Platform/core/MappedFile.h"

#include <sys/mman.h>
#include <sys/stat.h>

#include <cerrno>

namespace norvane::platform {

MappedFile::~MappedFile() {
  if (bytes_ != nullptr) ::munmap(const_cast<std::uint8_t*>(bytes_), size_);
}

int MappedFile::map(int descriptor) {
  // A second mapping would overwrite bytes_ and leave the first view never unmapped.
  if (bytes_ != nullptr) return EBUSY;
  struct stat info {};
  if (::fstat(descriptor, &info) != 0) return errno;
  if (info.st_size <= 0) return EINVAL;
  const auto size = static_cast<std::size_t>(info.st_size);
  void* view = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, descriptor, 0);
  if (view == MAP_FAILED) return errno;
  bytes_ = static_cast<const std::uint8_t*>(view);
  size_ = size;
  return 0;
}

}  // namespace norvane::platform
