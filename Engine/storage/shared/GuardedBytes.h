#pragma once
// For tests of readers of outside bytes: places n bytes directly before an
// inaccessible page (and, with guardBefore, directly after one), so that a
// read past either end faults at once instead of passing unnoticed.

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <stdexcept>

namespace norvane {

class GuardedBytes {
 public:
  // Bytes at the end of their page: reading byte n faults.
  static GuardedBytes atEnd(const void* bytes, std::size_t n) {
    return GuardedBytes(bytes, n, false);
  }
  // Bytes at the start of their page: reading byte -1 faults.
  static GuardedBytes atStart(const void* bytes, std::size_t n) {
    return GuardedBytes(bytes, n, true);
  }

  GuardedBytes(GuardedBytes&& other) noexcept
      : map_(other.map_), mapSize_(other.mapSize_), data_(other.data_) {
    other.map_ = nullptr;
  }
  GuardedBytes(const GuardedBytes&) = delete;
  GuardedBytes& operator=(const GuardedBytes&) = delete;
  ~GuardedBytes() {
    if (map_ != nullptr) munmap(map_, mapSize_);
  }

  char* data() { return data_; }

 private:
  GuardedBytes(const void* bytes, std::size_t n, bool guardBefore) {
    const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    const std::size_t dataPages = (n + page - 1) / page + 1;
    mapSize_ = (dataPages + 2) * page;
    void* map = mmap(nullptr, mapSize_, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (map == MAP_FAILED) throw std::runtime_error("mmap failed");
    map_ = static_cast<char*>(map);
    char* usable = map_ + page;
    mprotect(usable, dataPages * page, PROT_READ | PROT_WRITE);
    data_ = guardBefore ? usable : usable + dataPages * page - n;
    if (n > 0) std::memcpy(data_, bytes, n);
  }

  char* map_ = nullptr;
  std::size_t mapSize_ = 0;
  char* data_ = nullptr;
};

}  // namespace norvane
