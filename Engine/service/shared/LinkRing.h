#pragma once
// One direction of the shared-memory link: a byte ring whose descriptor and
// data live in memory shared with the peer process.
//
// The peer can rewrite everything in the shared mapping, so a LinkRing keeps
// private copies of the ring's size and data offset (taken when the link is
// set up) and checks both positions on every read and write. A position out
// of range, or a lock the peer never gives back, closes the ring for good.
//
// REQUIRES: read() and write() of one ring are called from one thread per
// process; the watcher thread only calls close() and clearWindow().

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>

namespace norvane::link {

// Posts a wake-up message (1124 or 1125) to a window; installed by the owner.
using WakePoster = std::function<void(uint32_t window, uint32_t message)>;

class LinkRing {
 public:
  // `base` is the start of the mapping, `mappingSize` its length. The ring's
  // descriptor is at `descriptor`; `size` and `dataOffset` are this side's
  // own record of the ring's geometry (the data area starts `dataOffset`
  // bytes after the descriptor).
  LinkRing(uint8_t* base, size_t mappingSize, uint32_t descriptor, uint32_t size,
           uint32_t dataOffset, WakePoster poster);

  // True when the geometry fits inside the mapping; a ring that does not
  // fit is treated as closed.
  bool valid() const { return valid_; }

  // Writes a fresh descriptor (positions 0, open, lock free) for this ring.
  void initialise();

  // Up to `length` bytes from the ring: the count copied, 0 when the ring is
  // empty and open, -1 when it is empty and closed (or damaged).
  int read(void* buffer, int length);

  // Up to `length` bytes into the ring: the count copied (possibly fewer
  // than asked), 0 when it is full, -1 when it is closed (or damaged).
  int write(const void* buffer, int length);

  // While the wake-up is held, a write that finds the ring empty does not
  // post to the reader at once: releaseWakeUp posts that one wake-up after
  // the last of the writes. A burst of messages then costs one wake-up
  // however quickly the reader drains the ring between them, and the reader
  // still gets one whenever it may have gone to sleep on an empty ring.
  // Holds nest: the wake-up goes at the release of the outermost.
  void holdWakeUp() { ++wakeHolds_; }
  void releaseWakeUp();

  // The shared word whose `peerBit` says that the peer is awake and will
  // look at this ring before it sleeps: while it is set, reads and writes
  // post the peer nothing. Without one, every transition posts.
  void setPeerAwakeFlag(uint32_t* word, uint32_t peerBit) {
    awakeWord_ = word;
    peerAwakeBit_ = peerBit;
  }
  // The bit of the same word by which the peer says that it takes no lock
  // and looks at this side's position again after every move of its own
  // (LinkLayout.h). Once it is seen, neither does this side: the lock then
  // guards nothing that the two looks do not, and its four atomic steps on
  // the lines both sides spin on cost more than the rest of the ring's work
  // in a round trip. A peer without the bit
  // gets the locked reads and writes it expects.
  void setPeerLockFreeBit(uint32_t peerBit) { peerLockFreeBit_ = peerBit; }
  // While kept (a reader whose side is marked awake), a lock-free read
  // moves its own copy of the read position and shows the peer the new one
  // only once the writer's room by the position it was shown falls below
  // half the ring: the writer needs no more until then, and wakes this side
  // for nothing while it is marked awake. keepReadPosition(false) shows the
  // kept position (with the 1124 a writer that found the ring full awaits),
  // and must come before the side's last look at the ring before it sleeps
  // (MemoryCommunication shows it as it clears its awake mark): a writer
  // that did not see the shown position then wrote before that look, which
  // finds its bytes; one that did sees the ring as empty and wakes it.
  void keepReadPosition(bool keep);
  // True once after a write found too little room, when room has come
  // since: the writer's own look stands in for the 1124 a watching reader
  // did not post.
  bool roomCameBack();

  // Marks the ring closed for good and wakes both of its windows.
  void close();
  // The two halves of close, for closing both rings of a link before either
  // wakes a window: markClosed is true when the ring was open until now.
  bool markClosed();
  void wakeWindows();
  bool closed() const;

  uint32_t readerWindow() const;
  uint32_t writerWindow() const;
  void setReaderWindow(uint32_t window);
  void setWriterWindow(uint32_t window);

  // Bytes available to read and free space, as the descriptor says now;
  // -1 when a position is out of range.
  int64_t available() const;
  int64_t freeSpace() const;
  // The write position as the descriptor holds it now, unchecked: it moves
  // with every write, so a reader that compares it with an earlier value
  // learns of new bytes without taking the lock.
  uint32_t writePosition() const;
  // Every byte read() has taken from this ring so far.
  uint64_t bytesRead() const { return bytesRead_; }

 private:
  bool lock();
  // True when nobody holds the lock at this moment (a look, not a claim).
  bool lockLooksFree() const;
  // After a failed try: waits, spinning until deadline at most, until the
  // lock looks free (true) or the time is over (false).
  static bool waitForLockFree(std::atomic_ref<uint32_t>& lockField,
                              std::chrono::steady_clock::time_point deadline);
  void unlock();
  // Takes the lock and this side's checked view of both positions; on a
  // lock never given back or a position out of range the ring is closed.
  bool lockAndLoad(uint32_t* readPos, uint32_t* writePos);
  bool loadPositions(uint32_t* readPos, uint32_t* writePos) const;
  // lockAndLoad for a read (`reading`) or a write whose bytes were copied
  // before it: false, with the ring closed, also when the position that
  // only this side moves is no longer `ownPosition`.
  bool lockKeeping(uint32_t ownPosition, bool reading, uint32_t* readPos, uint32_t* writePos);
  void closeDamaged();
  // A read and a write wholly under the lock, as the peer that takes it
  // expects: for an empty ring whose writer holds the lock, and a full one.
  int lockedRead(uint8_t* out, int length);
  int lockedWrite(const uint8_t* in, int length);
  // Stores the kept read position, if one is kept, as a read would.
  void showReadPosition();
  // The 1125 of a write that found the reader done with all before it.
  void wakeReader(uint32_t reader);
  uint32_t freeBetween(uint32_t readPos, uint32_t writePos) const;
  // A position as read from the descriptor, 0 for one equal to the size (or
  // beyond it: the next load of both closes the ring then).
  uint32_t normalised(uint32_t position) const { return position >= size_ ? 0 : position; }
  // True once the awake word has shown the peer's lock-free bit.
  bool peerTakesNoLock();

  uint32_t* field(uint32_t offset) const {
    return reinterpret_cast<uint32_t*>(base_ + descriptor_ + offset);
  }
  bool peerAwake() const;

  uint8_t* base_;
  uint32_t descriptor_;
  uint32_t size_;
  uint8_t* data_ = nullptr;
  bool valid_ = false;
  WakePoster poster_;
  int wakeHolds_ = 0;
  bool wakeDue_ = false;      // a held write found the ring empty
  bool roomAwaited_ = false;  // the last write could not write all it had
  uint64_t bytesRead_ = 0;
  uint32_t* awakeWord_ = nullptr;
  uint32_t peerAwakeBit_ = 0;
  uint32_t peerLockFreeBit_ = 0;
  bool lockFree_ = false;
  bool keepReads_ = false;  // keepReadPosition(true)
  bool readKept_ = false;   // reads moved keptReadPosition_ past the one shown
  uint32_t keptReadPosition_ = 0;
};

}  // namespace norvane::link
