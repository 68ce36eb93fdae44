#pragma once
// A block of address space reserved whole and given memory page by page as
// it is first written (anonymous pages read as zero). Large blocks are
// advised to use large pages, so that filling them takes few page faults.
// Used where a buffer may grow up to a known bound: reserving the bound at
// once lets it grow without moving what it holds.

#include <cstddef>
#include <cstdint>

namespace norvane {

class ReservedMemory {
 public:
  ReservedMemory() = default;
  ~ReservedMemory() { release(); }
  ReservedMemory(const ReservedMemory&) = delete;
  ReservedMemory& operator=(const ReservedMemory&) = delete;

  // Reserves bytes (after releasing what was held); false when the system
  // refuses, and the block is then empty.
  bool reserve(size_t bytes);
  // Gives the block back to the system.
  void release();

  uint8_t* data() const { return data_; }
  size_t size() const { return size_; }
  explicit operator bool() const { return data_ != nullptr; }

 private:
  uint8_t* data_ = nullptr;
  size_t size_ = 0;
};

}  // namespace norvane
