#include "Engine/service/shared/LinkRing.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "Engine/service/shared/LinkLayout.h"
#include "Platform/core/MessageLoop.h"

namespace norvane::link {
namespace {

// A peer that holds the ring's lock for longer than this (in 1 ms naps) is
// taken to be broken: the ring is closed rather than waited on for ever.
constexpr int kLockAttempts = 5000;

// Moves `left` bytes from ring position *pos on, in at most two pieces (up to
// the end of the data area, then from its start), calling
// copy(ringOffset, bytesDone, n) for each piece; returns the bytes moved.
template <typename Copy>
int transferAround(uint32_t size, uint32_t* pos, uint32_t left, Copy copy) {
  int count = 0;
  while (left > 0) {
    if (*pos == size) *pos = 0;
    const uint32_t n = std::min(size - *pos, left);
    copy(*pos, count, n);
    *pos += n;
    count += static_cast<int>(n);
    left -= n;
  }
  return count;
}

}  // namespace

LinkRing::LinkRing(uint8_t* base, size_t mappingSize, uint32_t descriptor, uint32_t size,
                   uint32_t dataOffset, WakePoster poster)
    : base_(base), descriptor_(descriptor), size_(size), poster_(std::move(poster)) {
  const uint64_t dataStart = uint64_t{descriptor} + dataOffset;
  valid_ = base != nullptr && size >= 2 && descriptor % 4 == 0 &&
           uint64_t{descriptor} + kDescriptorSize <= mappingSize &&
           dataStart + size <= mappingSize && dataStart >= kControlAreaSize;
  if (valid_) data_ = base + dataStart;
}

void LinkRing::initialise() {
  if (!valid_) return;
  *field(kWriterWindow) = 0;
  *field(kReaderWindow) = 0;
  *field(kReadPosition) = 0;
  *field(kWritePosition) = 0;
  *field(kRingSize) = size_;
  *field(kDataOffset) = static_cast<uint32_t>(data_ - (base_ + descriptor_));
  *field(kClosed) = 0;
  *field(kLock) = 1;
  *field(kContention) = 0;
}

bool LinkRing::lock() {
  std::atomic_ref<uint32_t> lockField(*field(kLock));
  // The peer holds the lock for one copy into or out of the ring: when both
  // sides run at once (a reader that spins for its reply meets the writer),
  // waiting for it to be given back costs microseconds, a nap a whole
  // millisecond. The spin is the loop's set spin time, not a thread's
  // window: a copy is as short whatever the peer's pace, and all but a few
  // in ten thousand waits end within it. A peer that takes the lock again
  // before this side gets it (a writer going on with its next piece) is
  // waited for again within the same spin.
  if (lockField.fetch_sub(1) - 1 == 0) return true;
  // Contended: the spin time is looked up only now, off the common path.
  const uint32_t budget = MessageLoop::spinMicroseconds();  // 0 with one processor
  std::chrono::steady_clock::time_point spinEnd{};
  for (int attempt = 0; attempt < kLockAttempts; ++attempt) {
    if (attempt > 0 && lockField.fetch_sub(1) - 1 == 0) return true;
    lockField.fetch_add(1);
    std::atomic_ref<uint32_t>(*field(kContention)).fetch_add(1, std::memory_order_relaxed);
    if (attempt == 0 && budget != 0) {
      spinEnd = std::chrono::steady_clock::now() + std::chrono::microseconds(budget);
    }
    if (budget != 0 && waitForLockFree(lockField, spinEnd)) continue;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

bool LinkRing::waitForLockFree(std::atomic_ref<uint32_t>& lockField,
                               std::chrono::steady_clock::time_point deadline) {
  while (lockField.load(std::memory_order_relaxed) != 1) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    RelaxProcessor();
  }
  return true;
}

bool LinkRing::lockLooksFree() const {
  return std::atomic_ref<uint32_t>(*field(kLock)).load(std::memory_order_relaxed) == 1;
}

void LinkRing::unlock() { std::atomic_ref<uint32_t>(*field(kLock)).fetch_add(1); }

bool LinkRing::loadPositions(uint32_t* readPos, uint32_t* writePos) const {
  uint32_t r = std::atomic_ref<uint32_t>(*field(kReadPosition)).load();
  uint32_t w = std::atomic_ref<uint32_t>(*field(kWritePosition)).load();
  if (r > size_ || w > size_) return false;
  // A position equal to the size means 0.
  *readPos = r == size_ ? 0 : r;
  *writePos = w == size_ ? 0 : w;
  return true;
}

int64_t LinkRing::available() const {
  uint32_t r, w;
  if (!valid_ || !loadPositions(&r, &w)) return -1;
  if (readKept_) r = keptReadPosition_;
  return r <= w ? int64_t{w} - r : int64_t{size_} - r + w;
}

int64_t LinkRing::freeSpace() const {
  uint32_t r, w;
  if (!valid_ || !loadPositions(&r, &w)) return -1;
  return r <= w ? int64_t{size_} - w + r - 1 : int64_t{r} - w - 1;
}

uint32_t LinkRing::writePosition() const {
  return valid_ ? std::atomic_ref<uint32_t>(*field(kWritePosition)).load() : 0;
}

bool LinkRing::closed() const {
  return !valid_ || std::atomic_ref<uint32_t>(*field(kClosed)).load() != 0;
}

void LinkRing::closeDamaged() {
  if (valid_) close();
}

void LinkRing::close() {
  if (markClosed()) wakeWindows();
}

bool LinkRing::markClosed() {
  return valid_ && std::atomic_ref<uint32_t>(*field(kClosed)).exchange(1) == 0;
}

void LinkRing::wakeWindows() {
  if (!valid_ || !poster_) return;
  if (uint32_t reader = readerWindow()) poster_(reader, kMsgClearToRead);
  if (uint32_t writer = writerWindow()) poster_(writer, kMsgClearToRead);
}

uint32_t LinkRing::readerWindow() const {
  return valid_ ? std::atomic_ref<uint32_t>(*field(kReaderWindow)).load() : 0;
}
uint32_t LinkRing::writerWindow() const {
  return valid_ ? std::atomic_ref<uint32_t>(*field(kWriterWindow)).load() : 0;
}
void LinkRing::setReaderWindow(uint32_t window) {
  if (valid_) std::atomic_ref<uint32_t>(*field(kReaderWindow)).store(window);
}
void LinkRing::setWriterWindow(uint32_t window) {
  if (valid_) std::atomic_ref<uint32_t>(*field(kWriterWindow)).store(window);
}

bool LinkRing::lockAndLoad(uint32_t* readPos, uint32_t* writePos) {
  if (!lock()) {
    closeDamaged();
    return false;
  }
  if (!loadPositions(readPos, writePos)) {
    unlock();
    closeDamaged();
    return false;
  }
  return true;
}

bool LinkRing::lockKeeping(uint32_t ownPosition, bool reading, uint32_t* readPos,
                           uint32_t* writePos) {
  if (!lockAndLoad(readPos, writePos)) return false;
  if ((reading ? *readPos : *writePos) == ownPosition) return true;
  // Nobody else moves it.
  unlock();
  closeDamaged();
  return false;
}

int LinkRing::read(void* buffer, int length) {
  if (!valid_ || length < 0) return -1;
  const bool lockFree = peerTakesNoLock();
  uint32_t r, w;
  if (!loadPositions(&r, &w)) {
    closeDamaged();
    return -1;
  }
  // The peer sees the read position this side last gave it; this side reads
  // on from its own.
  const uint32_t shown = r;
  if (readKept_) r = keptReadPosition_;
  auto* out = static_cast<uint8_t*>(buffer);
  if (r == w) {
    // An empty open ring whose lock is free is told without taking the
    // lock: a write that begins after this look is one the reader would
    // have missed under the lock too (its wake-up or the reader's spin
    // catches it). A lock the writer holds goes the locked way, which
    // waits for the write in flight and takes its bytes at once, as a
    // reader that drains a stream wants; so does a closed ring, where the
    // writes before its close are all seen.
    if (!closed()) {
      if (lockFree || lockLooksFree()) return 0;
    } else if (lockFree) {
      // The writer closes after its last write: what that write left is
      // seen now, and -1 comes once it is read.
      if (!loadPositions(&r, &w)) {
        closeDamaged();
        return -1;
      }
      if (readKept_) r = keptReadPosition_;
      if (r == w) return -1;
    }
    if (!lockFree) return lockedRead(out, length);
  }
  // Bytes are waiting: they are copied before the read position moves, and
  // without the lock. Only this side moves the read position, and the
  // writer never writes between it and the write position, so those bytes
  // stay as they are until the read position passes them.
  uint32_t to = r;
  const uint32_t waiting = r <= w ? w - r : size_ - r + w;
  const int count = transferAround(
      size_, &to, std::min<uint32_t>(waiting, static_cast<uint32_t>(length)),
      [&](uint32_t from, int done, uint32_t n) { std::memcpy(out + done, data_ + from, n); });
  if (lockFree && keepReads_) {
    // Kept from the writer while it still has room by the position it saw:
    // each move of the read position takes the descriptor's line from the
    // writer, which needs it again for its next write. A read that ends at
    // the ring's end keeps 0, as positions are compared once loaded: the
    // end of an empty closed ring is told by the two being equal.
    keptReadPosition_ = normalised(to);
    readKept_ = true;
    bytesRead_ += static_cast<uint64_t>(count);
    const uint32_t written = std::atomic_ref<uint32_t>(*field(kWritePosition)).load();
    if (freeBetween(shown, written) < size_ / 2) showReadPosition();
    return count;
  }
  bool wasFull = false;
  if (!lockFree) {
    uint32_t lockedR;
    if (!lockKeeping(r, true, &lockedR, &w)) return -1;
    wasFull = freeBetween(r, w) == 0;
  }
  std::atomic_ref<uint32_t>(*field(kReadPosition)).store(to);
  // The write position looked at again after the read position moved: a
  // writer that found the ring full and looked at the read position too
  // early to see this read is told so (1124), and one that is about to look
  // again sees the room itself. Under the lock it cannot have moved.
  wasFull =
      wasFull || freeBetween(r, std::atomic_ref<uint32_t>(*field(kWritePosition)).load()) == 0;
  bytesRead_ += static_cast<uint64_t>(count);
  const uint32_t writer = writerWindow();
  if (!lockFree) unlock();
  if (wasFull && count > 0 && writer != 0 && poster_ && !peerAwake()) {
    poster_(writer, kMsgClearToSend);
  }
  return count;
}

void LinkRing::keepReadPosition(bool keep) {
  if (!keep) showReadPosition();
  keepReads_ = keep;
}

void LinkRing::showReadPosition() {
  if (!readKept_) return;
  readKept_ = false;
  if (!valid_) return;
  std::atomic_ref<uint32_t> position(*field(kReadPosition));
  const uint32_t shown = normalised(position.load());
  position.store(keptReadPosition_);
  // As a read that moves the position at once: a writer that found the
  // ring full by the position it was shown, and looked too early to see
  // this one, is told (1124).
  if (freeBetween(shown, std::atomic_ref<uint32_t>(*field(kWritePosition)).load()) != 0) return;
  const uint32_t writer = writerWindow();
  if (writer != 0 && poster_ && !peerAwake()) poster_(writer, kMsgClearToSend);
}

int LinkRing::lockedRead(uint8_t* out, int length) {
  uint32_t r, w;
  if (!lockAndLoad(&r, &w)) return -1;
  const uint32_t from = r;
  const uint32_t availableBefore = r <= w ? w - r : size_ - r + w;
  const bool wasFull = freeBetween(r, w) == 0;
  if (availableBefore == 0) {
    const bool isClosed = closed();
    unlock();
    return isClosed ? -1 : 0;
  }
  const int count = transferAround(
      size_, &r, std::min<uint32_t>(availableBefore, static_cast<uint32_t>(length)),
      [&](uint32_t at, int done, uint32_t n) { std::memcpy(out + done, data_ + at, n); });
  std::atomic_ref<uint32_t>(*field(kReadPosition)).store(r);
  bytesRead_ += static_cast<uint64_t>(count);
  // As read() does, for a writer that takes no lock.
  const bool fullAfter =
      freeBetween(from, std::atomic_ref<uint32_t>(*field(kWritePosition)).load()) == 0;
  const uint32_t writer = writerWindow();
  unlock();
  if ((wasFull || fullAfter) && count > 0 && writer != 0 && poster_ && !peerAwake()) {
    poster_(writer, kMsgClearToSend);
  }
  return count;
}

int LinkRing::write(const void* buffer, int length) {
  if (!valid_ || length < 0 || closed()) return -1;
  const bool lockFree = peerTakesNoLock();
  uint32_t r, w;
  if (!loadPositions(&r, &w)) {
    closeDamaged();
    return -1;
  }
  const auto* in = static_cast<const uint8_t*>(buffer);
  uint32_t freeBefore = freeBetween(r, w);
  if (freeBefore == 0 || length == 0) {
    if (!lockFree) return lockedWrite(in, length);
    // The reader that makes room looks at the write position after it
    // moved the read position, and tells this side (1124) when it finds
    // the ring full.
    roomAwaited_ = length > 0;
    return 0;
  }
  // The bytes go in before the write position moves, and without the
  // lock: the room after the write position is this side's alone (the
  // reader stops at the write position), and a reader that frees more
  // meanwhile only leaves this write shorter than it could have been.
  const uint32_t from = w;
  uint32_t to = w;
  const int count = transferAround(
      size_, &to, std::min<uint32_t>(freeBefore, static_cast<uint32_t>(length)),
      [&](uint32_t at, int done, uint32_t n) { std::memcpy(data_ + at, in + done, n); });
  bool wasEmpty = false;
  if (!lockFree) {
    uint32_t lockedW;
    if (!lockKeeping(from, false, &r, &lockedW)) return -1;
    wasEmpty = r == from;
  }
  std::atomic_ref<uint32_t>(*field(kWritePosition)).store(to);
  // The read position looked at again after the write position moved: a
  // reader that had taken everything before this write, and may have looked
  // at the write position too early to see it, is woken (1125). Under the
  // lock it cannot have moved.
  wasEmpty =
      wasEmpty || normalised(std::atomic_ref<uint32_t>(*field(kReadPosition)).load()) == from;
  const uint32_t reader = readerWindow();
  if (!lockFree) unlock();
  roomAwaited_ = count < length;
  if (wasEmpty) wakeReader(reader);
  return count;
}

int LinkRing::lockedWrite(const uint8_t* in, int length) {
  uint32_t r, w;
  if (!lockAndLoad(&r, &w)) return -1;
  const uint32_t from = w;
  const bool wasEmpty = r == w;
  const uint32_t freeBefore = freeBetween(r, w);
  if (freeBefore == 0) {
    unlock();
    roomAwaited_ = length > 0;
    return 0;
  }
  const int count = transferAround(
      size_, &w, std::min<uint32_t>(freeBefore, static_cast<uint32_t>(length)),
      [&](uint32_t at, int done, uint32_t n) { std::memcpy(data_ + at, in + done, n); });
  std::atomic_ref<uint32_t>(*field(kWritePosition)).store(w);
  // As write() does, for a reader that takes no lock.
  const bool emptyBefore =
      normalised(std::atomic_ref<uint32_t>(*field(kReadPosition)).load()) == from;
  const uint32_t reader = readerWindow();
  unlock();
  roomAwaited_ = count < length;
  if ((wasEmpty || emptyBefore) && count > 0) wakeReader(reader);
  return count;
}

void LinkRing::wakeReader(uint32_t reader) {
  if (wakeHolds_ > 0) {
    wakeDue_ = true;
  } else if (reader != 0 && poster_ && !peerAwake()) {
    poster_(reader, kMsgClearToRead);
  }
}

uint32_t LinkRing::freeBetween(uint32_t readPos, uint32_t writePos) const {
  writePos = normalised(writePos);
  return readPos <= writePos ? size_ - writePos + readPos - 1 : readPos - writePos - 1;
}

bool LinkRing::peerTakesNoLock() {
  if (!lockFree_ && awakeWord_ != nullptr &&
      (std::atomic_ref<uint32_t>(*awakeWord_).load() & peerLockFreeBit_) != 0) {
    lockFree_ = true;  // for good: the peer never clears it
  }
  return lockFree_;
}

void LinkRing::releaseWakeUp() {
  if (wakeHolds_ > 0 && --wakeHolds_ > 0) return;
  if (!wakeDue_) return;
  wakeDue_ = false;
  const uint32_t reader = readerWindow();
  if (reader != 0 && poster_ && !peerAwake()) poster_(reader, kMsgClearToRead);
}

// The peer clears its bit before its last look at the rings and sleeps only
// when that look found nothing; this side moved a position before it reads
// the bit. Both in one order of all such steps (sequentially consistent),
// either the peer's last look sees the new position or this side sees the
// bit cleared and posts: no wake-up is lost. The peer sets its bit only
// where a clear and a last look come before its next sleep: at a spin's
// look (before the look) and after a sleep. A position moved after such a
// look, with the bit seen set, is the last look's to find.
bool LinkRing::peerAwake() const {
  return awakeWord_ != nullptr &&
         (std::atomic_ref<uint32_t>(*awakeWord_).load() & peerAwakeBit_) != 0;
}

bool LinkRing::roomCameBack() {
  if (!roomAwaited_ || freeSpace() == 0) return false;
  roomAwaited_ = false;
  return true;
}

}  // namespace norvane::link
