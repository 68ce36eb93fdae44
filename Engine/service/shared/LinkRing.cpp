#include "Engine/service/shared/LinkRing.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "Engine/service/shared/LinkLayout.h"

namespace norvane::link {
namespace {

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

int LinkRing::read(void* buffer, int length) {
  if (!valid_ || length < 0) return -1;
  // Only this side moves the read position and only the writer moves the
  // write position, so a read needs no lock: the bytes up to the write
  // position it loads are whole (the writer stores the position after
  // them), and the room it gives back is the writer's once the new read
  // position is stored.
  uint32_t r, w;
  if (!loadPositions(&r, &w)) {
    closeDamaged();
    return -1;
  }
  if (r == w) {
    if (!closed()) return 0;
    // The writes before the close are all seen: the closed flag is set
    // after them, so a second look at the write position finds them.
    if (!loadPositions(&r, &w)) return -1;
    if (r == w) return -1;
  }
  const uint32_t readBefore = r;
  const uint32_t availableBefore = r <= w ? w - r : size_ - r + w;
  auto* out = static_cast<uint8_t*>(buffer);
  const int count = transferAround(
      size_, &r, std::min<uint32_t>(availableBefore, static_cast<uint32_t>(length)),
      [&](uint32_t at, int done, uint32_t n) { std::memcpy(out + done, data_ + at, n); });
  std::atomic_ref<uint32_t>(*field(kReadPosition)).store(r);
  bytesRead_ += static_cast<uint64_t>(count);
  // A writer that found the ring full saw the read position as it was
  // before this store, and waits with its write position one short of it.
  // The write position is looked at again after the store (both in one
  // order of all such steps): either this look sees the ring full as the
  // writer left it and posts, or the writer's look came after the store and
  // found the room.
  if (count == 0 || !poster_) return count;
  const uint32_t writeNow = std::atomic_ref<uint32_t>(*field(kWritePosition)).load();
  const uint32_t justBefore = readBefore == 0 ? size_ - 1 : readBefore - 1;
  if ((writeNow == size_ ? 0 : writeNow) != justBefore) return count;
  const uint32_t writer = writerWindow();
  if (writer != 0 && !peerAwake()) poster_(writer, kMsgClearToSend);
  return count;
}

int LinkRing::write(const void* buffer, int length) {
  if (!valid_ || length < 0 || closed()) return -1;
  // No lock either (see read): the bytes go in first, then the position
  // that hands them over.
  uint32_t r, w;
  if (!loadPositions(&r, &w)) {
    closeDamaged();
    return -1;
  }
  const uint32_t writeBefore = w;
  const uint32_t freeBefore = r <= w ? size_ - w + r - 1 : r - w - 1;
  if (freeBefore == 0) {
    roomAwaited_ = length > 0;
    return 0;
  }
  const auto* in = static_cast<const uint8_t*>(buffer);
  const int count = transferAround(
      size_, &w, std::min<uint32_t>(freeBefore, static_cast<uint32_t>(length)),
      [&](uint32_t at, int done, uint32_t n) { std::memcpy(data_ + at, in + done, n); });
  std::atomic_ref<uint32_t>(*field(kWritePosition)).store(w);
  roomAwaited_ = count < length;
  if (count == 0) return count;
  // A reader that may sleep has read everything up to where this write
  // began. The read position is looked at after the store: either it shows
  // the reader there and the reader is posted, or the reader's store came
  // after this look and its next look finds these bytes.
  const uint32_t readNow = std::atomic_ref<uint32_t>(*field(kReadPosition)).load();
  if ((readNow == size_ ? 0 : readNow) != writeBefore) return count;
  if (wakeHeld_) {
    wakeDue_ = true;
  } else if (poster_ && !peerAwake()) {
    if (const uint32_t reader = readerWindow()) poster_(reader, kMsgClearToRead);
  }
  return count;
}

void LinkRing::releaseWakeUp() {
  const bool due = wakeDue_;
  wakeHeld_ = false;
  wakeDue_ = false;
  const uint32_t reader = readerWindow();
  if (due && reader != 0 && poster_ && !peerAwake()) poster_(reader, kMsgClearToRead);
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
