#pragma once
// The reading end of a link's incoming ring, drained whole at each read.
//
// A reader that takes a message's head and then its body from the ring
// frees a little room at a time: a writer that filled the ring is then let
// go on for every message read, and both sides pass the processor to and fro
// for each. The inbox takes all the ring holds in one read and hands it out
// in the pieces asked for, so the writer gets all the room at once.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace norvane::link {

class MemoryCommunication;

class LinkInbox {
 public:
  // More than the engine's ring holds.
  static constexpr size_t kCapacity = 64 * 1024;

  // Up to `size` bytes into `into`, from what the last read took, else from
  // one read of the ring (straight into `into` when it wants at least the
  // capacity): the count, 0 when the ring is empty and open, -1 when it is
  // closed and drained (as MemoryCommunication::read).
  int read(MemoryCommunication& memory, uint8_t* into, size_t size);

  // Bytes taken from the ring and not handed out yet.
  size_t held() const { return end_ - at_; }
  // When nothing is held, one read of the ring: what is held then, 0 when
  // the ring is empty and open, -1 when it is closed and drained.
  int fill(MemoryCommunication& memory);
  // The held bytes in place, valid until the next read or fill; take()
  // hands out `size` of them (at most held()) without a copy.
  const uint8_t* heldBytes() const { return bytes_.data() + at_; }
  void take(size_t size) { at_ += size; }
  // True when the last read of the ring took less than it had room for:
  // all the ring held then, so that a read at once would find it empty.
  bool drained() const { return drained_; }

 private:
  std::vector<uint8_t> bytes_;
  size_t at_ = 0;
  size_t end_ = 0;
  bool drained_ = false;
};

}  // namespace norvane::link
