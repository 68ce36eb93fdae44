#pragma once
// A block file: an array of 256-byte sectors, sector n at byte offset
// 256 * n, read and written through the page cache (PageCache.h). This is
// the per-file state of the block layer and the sector transfers beneath
// the cache: reading and writing sector ranges with the cipher hook and the
// mirror copy of a running re-encryption, the in-use mark that every block
// file carries in header byte 252, and growth of files ahead of need.
//
// The object that stands for an open database-family file derives from
// BlockFile and supplies the OS file (reopening it through its handle pool)
// and its own idea of unsaved state through the virtual hooks.
//
// REQUIRES: one thread (the engine's window thread) uses the block layer.

#include <cstdint>
#include <cstring>
#include <string>

#include "Engine/storage/shared/FileHeader.h"
#include "Engine/storage/shared/Status.h"

namespace norvane {

class DatabaseCipher;
class OsFile;
struct CacheEntry;

// fileFlags2_ bit: the disk is full (a short write or a failed extension).
inline constexpr uint32_t kFileFlags2DiskFull = 0x1000;
// fileFlags2_ bit: the pool never closes the OS file to make room for
// another (FreeOneHandle passes it by).
inline constexpr uint32_t kFileFlags2NeverClose = 0x40;
// Kinds of free-space request that keep a lower bound for their first fit
// (FreeSpaceMap.cpp): a sector at most 0 to 255 full, and runs of 1 to 255
// free sectors.
inline constexpr uint32_t kFitFloorKinds = 512;
// openFlags_ bit: opened read-only on request.
inline constexpr uint32_t kOpenFlagReadOnly = 0x1;

class BlockFile {
 public:
  BlockFile() = default;
  virtual ~BlockFile() = default;
  BlockFile(const BlockFile&) = delete;
  BlockFile& operator=(const BlockFile&) = delete;

  // The OS file for a transfer, opening it when it is closed; the status
  // of a failed open. The default answers osFile_, or 11 when it is null.
  virtual Status acquireOsFile(OsFile** out);
  // Closes the OS file (the default closes osFile_ and clears it); 12 when
  // the close fails.
  virtual Status releaseOsFile();
  // True while the file holds state not yet in the cache or on disk: the
  // default asks for a dirty header copy, a dirty map depth or dirty cached
  // sectors.
  virtual bool hasUnsavedState();
  // The pending-index-change state (0: none).
  virtual int pendingIndexState() { return 0; }
  // Takes over the keys of source's ciphers and makes the same kind
  // current. The default has no cipher objects of its own and does nothing.
  virtual void adoptCipherFrom(BlockFile& source) { (void)source; }

  bool readOnly() const { return actuallyReadOnly_ || (openFlags_ & kOpenFlagReadOnly) != 0; }
  // Sets the header's needs-rebuild mark, written with the next flush.
  void markNeedsRebuild() {
    header_.status = static_cast<uint8_t>(header_.status | kHeaderStatusNeedsRebuild);
    if (!readOnly()) header_.headerDirty = true;
  }

  OsFile* osFile_ = nullptr;
  std::string path_;
  bool actuallyReadOnly_ = false;
  uint32_t openFlags_ = 0;
  bool deleteOnClose_ = false;
  // Being created and not named yet (NameCreatedBlockFile): nobody else can
  // see the file, so its writes need no in-use mark, and its OS file must
  // stay open, since no name reopens it.
  bool nameless_ = false;

  uint32_t inUseAtOpen_ = 0;                // header byte 252 bit 2 as found at open
  uint32_t inUseMark_ = 0;                  // the value this process last wrote there
  OsFile* mirrorFile_ = nullptr;            // copy being made under a new key
  DatabaseCipher* mirrorCipher_ = nullptr;  // its cipher (null: plain)
  uint32_t mirrorLimit_ = 0;                // sectors of it already copied
  // The first failure of a mirror write (5, 6 or the cipher's status) since
  // the copier last cleared it: the copy then differs from the file.
  Status mirrorStatus_ = kStatusOk;
  bool writtenSinceFlush_ = false;
  uint32_t lastUse_ = 0;
  uint32_t sectorCount_ = 0;
  bool sectorCountValid_ = false;
  uint32_t fileFlags2_ = 0;
  DatabaseCipher* currentCipher_ = nullptr;

  FileHeaderCopy header_;
  // For each kind of free-space request, a sector below which the map
  // holds no fit for it (0: none known), kept in memory only; forgotten
  // whenever the cached map may no longer be what they were learnt from.
  uint32_t fitFloor_[kFitFloorKinds] = {};
  void dropFitFloors() { std::memset(fitFloor_, 0, sizeof fitFloor_); }
};

// The process-wide use clock: each stamp is the current value, and the
// clock moves on by one.
uint32_t UseClockStamp();

// Sets inUseAtOpen_ from the in-use bit of header byte 252 as it is on
// disk, read directly from the file (0 when the file is too short). Called
// once when a block file is opened.
Status ReadInUseAtOpen(BlockFile& file);

// The file's length in whole or partial sectors, measured from the OS
// file's logical length when not known.
Status BlockSectorCount(BlockFile& file, uint32_t* count);

// Reads count sectors from first into buffer; remaining = requested bytes
// that lay beyond the end of the file (3 when any did). Deciphers what was
// read (offsets below 512 stay plain) and shows the in-use bit of header
// byte 252 as inUseAtOpen_.
Status ReadSectors(BlockFile& file, uint32_t first, uint8_t* buffer, uint32_t count,
                   uint32_t* remaining);
// Writes count sectors from buffer; handles (may be null) are the cache
// entries whose buffers these are. copyFlag keeps buffer plain when the file
// is enciphered. 4 read-only, 5 write failure, 6 disk full.
Status WriteSectors(BlockFile& file, uint32_t first, uint8_t* buffer, uint32_t count,
                    CacheEntry* const* handles, int copyFlag);
// Reads count sectors straight from the file and lays every dirty cached
// sector of the file in the range over them; the cache is not changed.
// Sectors beyond the end of the file read as 0.
Status ReadSectorsThrough(BlockFile& file, uint8_t* buffer, uint32_t first, uint32_t count);

// Loads every sector of the file from sector 2 on into the cache and marks
// it dirty, so that the next flush writes it again: what a new file whose
// first sectors reached the disk plain does before it takes a cipher.
// REQUIRES: no current cipher yet. 16 when the file has more sectors than
// half the cache (it is no new file); a read failure is passed on.
Status MarkSectorsForRewrite(BlockFile& file);

// Makes the file's logical length at least 256 * sectors bytes.
Status ExtendFile(BlockFile& file, uint64_t sectors);
// Sets the physical length ahead of need (16 MB, 1 MB or 64 KB beyond
// length) and the logical length to length. 0, or -1 when no attempt
// succeeded.
int GrowFile(OsFile* osFile, uint64_t length);

// Sets the in-use bit on disk to value (ORed with inUseAtOpen_). value, or
// the byte count (0, -1) of a failed one-byte read or write.
int SetInUseMark(BlockFile& file, uint32_t value);
// 1 while unsaved state remains; the pending-index state when not 0;
// otherwise clears the in-use mark.
int ClearInUseMarkIfClean(BlockFile& file);
void FlushIdle(BlockFile& file);
// Clears the in-use mark when clean (unless the file is to be deleted),
// releases the OS file and deletes the file by name when asked.
Status CloseBlockFile(BlockFile& file);

}  // namespace norvane
