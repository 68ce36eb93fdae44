/*
 * Moves runs of 256-byte sectors between the page cache's buffers and the OS file, applying the
 * cipher, the mirror copy and the in-use bit on the way. Each transfer first obtains the OS file
 * through the virtual acquireOsFile, then sets its position and reads or writes there. Writes
 * raise the in-use mark before any data goes out, and ClearInUseMarkIfClean lowers it once nothing
 * is unsaved. Growth keeps two lengths per OS file: the logical one that counts as content and a
 * physical one that runs ahead of it.
 */
#include "Engine/storage/shared/BlockFile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "Engine/storage/shared/DatabaseCipher.h"
#include "Engine/storage/shared/OsError.h"
#include "Engine/storage/shared/OsFile.h"
#include "Engine/storage/shared/OsFileFaults.h"
#include "Engine/storage/shared/PageCache.h"

namespace norvane {

namespace {

// Unsigned, so after 0xFFFFFFFF the clock wraps to 0.
uint32_t useClock = 0;

// Growth steps by requested length: from 8 MB on 16 MB is added, from 512 KB on 1 MB, below that
// 64 KB.
constexpr uint64_t kGrowLargeFrom = 8388608;   // 8 MB
constexpr uint64_t kGrowLargeStep = 16777216;  // 16 MB
constexpr uint64_t kGrowMediumFrom = 524288;   // 512 KB
constexpr uint64_t kGrowMediumStep = 1048576;  // 1 MB
constexpr uint64_t kGrowSmallStep = 65536;     // 64 KB
// Larger transfers are not made by the block layer.
constexpr uint32_t kMaxTransferSectors = 0xFFFFFF;

void positionFile(BlockFile& file, OsFile* os, uint64_t offset) {
  os->position_ = offset;
  os->used_ = true;
  os->dirty_ = true;
  file.lastUse_ = UseClockStamp();
}

// Where the in-use byte lies inside a transfer of bytes at offset, or -1.
int64_t inUseIndex(uint64_t offset, uint64_t bytes) {
  // The range is half-open, so a transfer of 0 bytes never matches. With the byte at 252, sector 0
  // alone gives index 252, while a transfer starting at sector 1 gives -1.
  if (offset <= kInUseByteFileOffset && kInUseByteFileOffset < offset + bytes) {
    return static_cast<int64_t>(kInUseByteFileOffset - offset);
  }
  return -1;
}

// Expects plain bytes and enciphers each sector in a local copy, so the caller's buffer is
// untouched. Only sectors below mirrorLimit_ are written: with first 10, count 4 and limit 12,
// sectors 10 and 11 go out and 12 and 13 are left to the copier.
void writeMirror(BlockFile& file, uint32_t first, const uint8_t* bytes, uint32_t count) {
  for (uint32_t i = 0; i < count && first + i < file.mirrorLimit_; ++i) {
    uint8_t sector[kSectorBytes];
    std::memcpy(sector, bytes + uint64_t{i} * kSectorBytes, kSectorBytes);
    uint64_t offset = uint64_t{first + i} * kSectorBytes;
    Status status = kStatusOk;
    if (file.mirrorCipher_ != nullptr) {
      status =
          EncryptFileRange(*file.mirrorCipher_, sector, kSectorBytes, static_cast<int64_t>(offset));
    }
    if (status == kStatusOk) {
      file.mirrorFile_->position_ = offset;
      if (FileWriteAt(file.mirrorFile_, sector, kSectorBytes) != kSectorBytes) {
        status = OsLastError() == kOsErrorDiskFull ? kStatusDiskFull : kStatusWriteFailure;
      }
    }
    // The file's own write goes on; the copier fails on the first miss.
    if (status != kStatusOk && file.mirrorStatus_ == kStatusOk) file.mirrorStatus_ = status;
  }
}

// Reads the last OS error, so it must run directly after the failed call, before another OS call
// can replace that error.
Status writeFailureStatus(BlockFile& file) {
  if (OsLastError() != kOsErrorDiskFull) return kStatusWriteFailure;
  file.fileFlags2_ |= kFileFlags2DiskFull;
  return kStatusDiskFull;
}

}  // namespace

uint32_t UseClockStamp() { return useClock++; }

Status BlockFile::acquireOsFile(OsFile** out) {
  *out = osFile_;
  return osFile_ != nullptr ? kStatusOk : kStatusCannotOpen;
}

Status BlockFile::releaseOsFile() {
  if (osFile_ == nullptr) return kStatusOk;
  int rc = OsFile::close(osFile_);
  // Cleared even when the close failed, so that a second release cannot close the same file again.
  osFile_ = nullptr;
  return rc == 0 ? kStatusOk : kStatusCloseFailed;
}

bool BlockFile::hasUnsavedState() {
  return header_.headerDirty || header_.slotZeroChanged || header_.mapDepthDirty ||
         CBHasDirty(this);
}

Status ReadInUseAtOpen(BlockFile& file) {
  OsFile* os = nullptr;
  Status status = file.acquireOsFile(&os);
  if (status != kStatusOk) return status;
  os->position_ = kInUseByteFileOffset;
  uint8_t byte = 0;
  int64_t n = FileReadAt(os, &byte, 1);
  if (n < 0) return kStatusReadFailure;
  file.inUseAtOpen_ = (n == 1 && (byte & kHeaderStatusInUse) != 0) ? 1 : 0;
  return kStatusOk;
}

Status BlockSectorCount(BlockFile& file, uint32_t* count) {
  // The count stays cached until ExtendFile or a write past the logical end clears
  // sectorCountValid_.
  if (!file.sectorCountValid_) {
    OsFile* os = nullptr;
    Status status = file.acquireOsFile(&os);
    if (status != kStatusOk) return status;
    // Rounds up: 512 bytes are 2 sectors, 513 bytes are 3. The next line caps the count at what 32
    // bits hold.
    uint64_t sectors = (os->logicalLength_ + kSectorBytes - 1) / kSectorBytes;
    file.sectorCount_ = sectors > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(sectors);
    file.sectorCountValid_ = true;
  }
  *count = file.sectorCount_;
  return kStatusOk;
}

Status ReadSectors(BlockFile& file, uint32_t first, uint8_t* buffer, uint32_t count,
                   uint32_t* remaining) {
  *remaining = 0;
  // The limit also keeps the 32-bit byte count from overflowing: 0xFFFFFF sectors are 0xFFFFFF00
  // bytes.
  if (count > kMaxTransferSectors) return kStatusReadFailure;
  OsFile* os = nullptr;
  Status status = file.acquireOsFile(&os);
  if (status != kStatusOk) return status;
  uint64_t offset = uint64_t{first} * kSectorBytes;
  uint32_t bytes = count * kSectorBytes;
  positionFile(file, os, offset);
  int64_t got = FileReadAt(os, buffer, bytes);
  if (got < 0) return kStatusReadFailure;
  *remaining = bytes - static_cast<uint32_t>(got);
  if (file.currentCipher_ != nullptr) {
    // After a short read only complete cipher units are deciphered; the bytes of a cut-off last
    // unit stay as they were read.
    int64_t whole = got - got % kCipherUnitBytes;
    status = DecryptFileRange(*file.currentCipher_, buffer, whole, static_cast<int64_t>(offset));
    if (status != kStatusOk) return status;
  }
  // The cached header shows whether the file was in use when it was opened.
  int64_t index = inUseIndex(offset, static_cast<uint64_t>(got));
  if (index >= 0) {
    uint8_t& byte = buffer[index];
    byte = static_cast<uint8_t>((byte & ~kHeaderStatusInUse) |
                                (file.inUseAtOpen_ ? kHeaderStatusInUse : 0));
  }
  // The bytes before the end are valid with this status too, but the rest of the buffer is not
  // zeroed here; ReadSectorsThrough does that for its callers.
  return *remaining > 0 ? kStatusReadBeyondEnd : kStatusOk;
}

Status WriteSectors(BlockFile& file, uint32_t first, uint8_t* buffer, uint32_t count,
                    CacheEntry* const* handles, int copyFlag) {
  if (file.readOnly()) return kStatusReadOnly;
  if (count > kMaxTransferSectors) return kStatusWriteFailure;
  OsFile* os = nullptr;
  Status status = file.acquireOsFile(&os);
  if (status != kStatusOk) return status;
  file.writtenSinceFlush_ = true;
  // Comes before the data, so that the mark is on disk first. A failure does not stop the write;
  // inUseMark_ then stays 0 and the next write tries again.
  if (file.inUseMark_ == 0 && !file.nameless_) (void)SetInUseMark(file, 1);
  if (handles != nullptr) {
    // Reading beyond the end is no error here, because the write may be what first creates those
    // sectors.
    status = FillUnloaded(file, first, handles, count);
    if (status != kStatusOk && status != kStatusReadBeyondEnd) return status;
  }
  uint64_t offset = uint64_t{first} * kSectorBytes;
  uint32_t bytes = count * kSectorBytes;
  // Set only now, after the steps above, which may use the same OS file and move its position.
  positionFile(file, os, offset);

  // With a cipher the bytes are enciphered for the write; the caller's
  // buffer is either copied first or deciphered again afterwards.
  DatabaseCipher* cipher = file.currentCipher_;
  // Room for two sectors: up to 512 bytes are enciphered in this copy, and larger transfers are
  // enciphered in the caller's buffer.
  uint8_t copy[2 * kSectorBytes];
  uint8_t* out = buffer;
  if (cipher != nullptr && copyFlag != 0 && bytes <= sizeof copy) {
    std::memcpy(copy, buffer, bytes);
    out = copy;
  }
  bool inPlace = cipher != nullptr && out == buffer;

  // Must precede the encryption below, since the mirror is written from plain bytes under its own
  // cipher.
  if (file.mirrorFile_ != nullptr) writeMirror(file, first, out, count);
  if (cipher != nullptr) {
    status = EncryptFileRange(*cipher, out, bytes, static_cast<int64_t>(offset));
    if (status != kStatusOk) return status;
  }
  int64_t index = inUseIndex(offset, bytes);
  uint8_t savedInUseByte = 0;
  if (index >= 0) {
    // The caller's byte carries the state as found at open, so inUseAtOpen_ is taken from it. The
    // process's own mark is added only to the bytes going to disk; without that, writing the
    // header would erase the mark set earlier.
    savedInUseByte = out[index];
    file.inUseAtOpen_ = (savedInUseByte & kHeaderStatusInUse) ? 1 : 0;
    if (file.inUseMark_ == 1) out[index] |= kHeaderStatusInUse;
  }

  int64_t written = FileWriteAt(os, out, bytes);
  if (written < 0) {
    status = writeFailureStatus(file);
  } else if (written < bytes) {
    // A short write sets no OS error to ask about, so it is taken as a full disk directly.
    file.fileFlags2_ |= kFileFlags2DiskFull;
    status = kStatusDiskFull;
  } else {
    status = kStatusOk;
    // What was written is part of the file, also where no extension was
    // asked for (a new file's first two sectors): the close must not cut
    // it back.
    if (offset + bytes > os->logicalLength_) {
      os->logicalLength_ = offset + bytes;
      file.sectorCountValid_ = false;
    }
  }

  // Put back before any deciphering, so that the buffer ends up with the bytes the caller passed
  // in.
  if (index >= 0) out[index] = savedInUseByte;
  // A buffer enciphered in place is restored when the caller keeps it, and
  // also after a failed write, since the entry then keeps its sector.
  if (inPlace && (copyFlag != 0 || status != kStatusOk)) {
    (void)DecryptFileRange(*cipher, buffer, bytes, static_cast<int64_t>(offset));
  }
  return status;
}

Status ReadSectorsThrough(BlockFile& file, uint8_t* buffer, uint32_t first, uint32_t count) {
  uint32_t remaining = 0;
  Status status = ReadSectors(file, first, buffer, count, &remaining);
  if (status != kStatusOk && status != kStatusReadBeyondEnd) return status;
  // Zeroing precedes the overlay, or dirty cached sectors beyond the file's end would be wiped.
  // With count 4 and 300 bytes missing, bytes 724 to 1023 are cleared.
  if (remaining > 0) std::memset(buffer + uint64_t{count} * kSectorBytes - remaining, 0, remaining);
  CBOverlayDirty(&file, first, count, buffer);
  return kStatusOk;
}

Status MarkSectorsForRewrite(BlockFile& file) {
  uint32_t sectors = 0;
  Status status = BlockSectorCount(file, &sectors);
  if (status != kStatusOk) return status;
  // Beyond that, marking would evict sectors marked before, written plain.
  if (sectors > kCacheEntries / 2) return kStatusCacheExhausted;
  for (uint32_t s = kInitialSectors; s < sectors; ++s) {
    BlockHandle h = nullptr;
    status = CBRead(&file, s, CBR_LOAD, &h);
    if (status == kStatusReadBeyondEnd) continue;
    if (status != kStatusOk) return status;
    MarkBlockDirty(h);
  }
  return kStatusOk;
}

Status ExtendFile(BlockFile& file, uint64_t sectors) {
  if (file.readOnly()) return kStatusReadOnly;
  OsFile* os = nullptr;
  Status status = file.acquireOsFile(&os);
  if (status != kStatusOk) return status;
  uint64_t need = sectors * kSectorBytes;
  if (os->logicalLength_ >= need) return kStatusOk;
  file.sectorCountValid_ = false;
  // Space gained by an earlier growth is used up without an OS call. A file grown for 70000 bytes
  // is physically 135536 long, so later extensions up to that size only move the logical length.
  if (need <= os->physicalLength_) {
    os->logicalLength_ = need;
    return kStatusOk;
  }
  if (GrowFile(os, need) == 0) return kStatusOk;
  return writeFailureStatus(file);
}

int GrowFile(OsFile* osFile, uint64_t length) {
  if (osFile == nullptr) return -1;
  bool high = (length >> 32) != 0;
  bool grown = false;
  // Each failed attempt falls back to a smaller one, so a nearly full disk can still give the
  // exact length. For 9 MB the attempts are 25 MB, 10 MB, 9 MB plus 64 KB, then 9 MB.
  if (length >= kGrowLargeFrom || high)
    grown = OsFile::setLength(osFile, length + kGrowLargeStep) == 1;
  if (!grown && (length >= kGrowMediumFrom || high)) {
    grown = OsFile::setLength(osFile, length + kGrowMediumStep) == 1;
  }
  if (!grown) grown = OsFile::setLength(osFile, length + kGrowSmallStep) == 1;
  if (!grown) grown = OsFile::setLength(osFile, length) == 1;
  // The physical length is measured rather than assumed, because it depends on which attempt
  // succeeded.
  struct stat st;
  if (OsFileStat(osFile->handle_, &st) == 0)
    osFile->physicalLength_ = static_cast<uint64_t>(st.st_size);
  if (length < osFile->physicalLength_) osFile->logicalLength_ = length;
  return grown ? 0 : -1;
}

int SetInUseMark(BlockFile& file, uint32_t value) {
  // Makes repeated calls cheap: WriteSectors and the idle flush reach the disk only when the mark
  // changes.
  if (value == file.inUseMark_) return static_cast<int>(value);
  if (file.readOnly()) return 0;
  OsFile* os = nullptr;
  if (file.acquireOsFile(&os) != kStatusOk) return -1;
  // Straight from the file: the cached header shows inUseAtOpen_ instead.
  os->position_ = kInUseByteFileOffset;
  uint8_t old = 0;
  int64_t n = FileReadAt(os, &old, 1);
  if (n != 1) return static_cast<int>(n);
  // A file found in use at open keeps its bit even when value is 0, so clearing this process's
  // mark does not hide an earlier unfinished session.
  bool inUse = value != 0 || file.inUseAtOpen_ != 0;
  uint8_t byte =
      static_cast<uint8_t>((old & ~kHeaderStatusInUse) | (inUse ? kHeaderStatusInUse : 0));
  if (byte != old) {
    // The mark must reach the disk before the writes it warns of, and a
    // cleared mark only after them, or a machine that stops in between
    // would leave a changed file that claims to be clean.
    if (!inUse) (void)OsFile::syncData(os);
    os->position_ = kInUseByteFileOffset;
    os->used_ = true;
    os->dirty_ = true;
    n = FileWriteAt(os, &byte, 1);
    if (n != 1) return static_cast<int>(n);
    if (inUse) (void)OsFile::syncData(os);
  }
  // Recorded only after the byte is known to be right on disk; the failure returns above leave the
  // old value, so a later call repeats the attempt.
  file.inUseMark_ = value;
  return static_cast<int>(value);
}

int ClearInUseMarkIfClean(BlockFile& file) {
  // A nonzero result from either check leaves the mark on disk, since the file there is not yet
  // complete.
  if (file.hasUnsavedState()) return 1;
  int pending = file.pendingIndexState();
  if (pending != 0) return pending;
  if (file.inUseMark_ == 1) return SetInUseMark(file, 0);
  return 0;
}

void FlushIdle(BlockFile& file) {
  (void)ClearInUseMarkIfClean(file);
  // Reset whether or not the mark could be cleared.
  file.writtenSinceFlush_ = false;
}

Status CloseBlockFile(BlockFile& file) {
  // Needs the OS file still open, so it comes before the release. The removal by name follows the
  // release, and its result is dropped: the returned status is that of the close.
  if (!file.deleteOnClose_) (void)ClearInUseMarkIfClean(file);
  Status status = file.releaseOsFile();
  if (file.deleteOnClose_ && !file.path_.empty()) (void)OsRemoveFile(file.path_.c_str());
  return status;
}

}  // namespace norvane
