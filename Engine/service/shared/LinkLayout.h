#pragma once
// Byte layout of the shared-memory link's mapping: a 76-byte control area
// holding two ring descriptors, then the two rings' data areas. All fields
// are little-endian 32-bit values.

#include <cstdint>

namespace norvane::link {

inline constexpr uint32_t kControlAreaSize = 76;
// The control area's first word: bit (1 << side) is set while that side's
// link thread is awake and will look at its rings before it sleeps, so the
// other side need not post it a wake-up. 0 (the engine writes it so) means
// that both sides want every wake-up.
inline constexpr uint32_t kAwakeSides = 0;
inline constexpr uint32_t awakeBit(int side) { return 1u << side; }
// Bit (16 << side) of the same word is set for good, before that side's
// first read or write, by a side whose reads and writes look at the other's
// position again after they move their own, so that each sees the other's
// last move or the other sees its own: a reader that took all there was,
// or a writer that found the ring full, is then always woken without the
// lock. While both bits are set neither side takes the lock; a peer that
// never sets its bit is met with the lock.
inline constexpr uint32_t lockFreeBit(int side) { return 16u << side; }
inline constexpr uint32_t kDescriptorSize = 36;
// Ring A carries client-to-engine bytes, ring B engine-to-client bytes.
inline constexpr uint32_t kDescriptorA = 4;
inline constexpr uint32_t kDescriptorB = 40;
inline constexpr uint32_t kEngineRingSize = 50000;

// Field offsets inside a descriptor.
inline constexpr uint32_t kWriterWindow = 0;
inline constexpr uint32_t kReaderWindow = 4;
inline constexpr uint32_t kReadPosition = 8;
inline constexpr uint32_t kWritePosition = 12;
inline constexpr uint32_t kRingSize = 16;
inline constexpr uint32_t kDataOffset = 20;
inline constexpr uint32_t kClosed = 24;
inline constexpr uint32_t kLock = 28;
inline constexpr uint32_t kContention = 32;

// Side 0 is the engine, side 1 the client. Side s reads the descriptor at
// 4 + 36s and writes the one at 40 - 36s.
inline constexpr uint32_t incomingDescriptor(int side) {
  return side == 0 ? kDescriptorA : kDescriptorB;
}
inline constexpr uint32_t outgoingDescriptor(int side) {
  return side == 0 ? kDescriptorB : kDescriptorA;
}

// Window messages that wake the other side.
inline constexpr uint32_t kMsgClearToSend = 1124;  // space was freed in a full ring
inline constexpr uint32_t kMsgClearToRead = 1125;  // data written into an empty ring, or closed

}  // namespace norvane::link
