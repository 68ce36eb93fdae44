#pragma once
// The page cache interface of the block layer, with one implementation per
// program: the engine's (cache/PageCache.cpp), sector buffers in one region
// of megabytes shared by every block file of the process (its size is a
// setting, read before first use), with entries kept in one recency list
// (most recent first); and the client's
// (Client/Program/Source/services/localfiles/LocalPageCache.h), 20 blocks of two
// sectors. Each program links one (see CMakeLists.txt). Callers reach a
// cached sector through a BlockHandle from CBRead; they mark it dirty, and
// hold it (HoldBlock) while they fetch other sectors, since an unheld entry
// may be replaced by any later read.
//
// With memory protection on (engine), the region is read-only except inside
// a write bracket (CacheWriteBracket); every store into a cached buffer
// must be made inside one. The client's cache checks its shadow copy
// around the same brackets instead.
//
// REQUIRES: one thread uses the cache; nothing here is reentrant.

#include <cstdint>

#include "Engine/storage/shared/Status.h"

namespace norvane {

class BlockFile;

// The number of entries listInOrder fills, and the smallest engine cache.
inline constexpr int kCacheEntries = 400;
// The engine cache's size when no setting says otherwise: 16 MB.
inline constexpr uint32_t kDefaultCacheSectors = 65536;

// Sectors below this one (the free-space map's root and the header) point
// to the rest of a file: they are written after it and evicted last.
inline constexpr uint32_t kFirstOrdinarySector = 2;

// CBRead modes.
inline constexpr int CBR_LOAD = 0x80;   // read the sector when not cached
inline constexpr int CBR_PROBE = 0x20;  // only look; null when not cached
inline constexpr int CBR_FRESH = 0x08;  // byte 0 = 0xFF, the rest 0, dirty

// CacheEntry::flags_ bits.
inline constexpr uint8_t kEntryLoaded = 1;
inline constexpr uint8_t kEntryDirty = 2;
inline constexpr uint8_t kEntryHoldUnit = 8;  // bits 3 to 7: the hold count
inline constexpr uint8_t kEntryHoldMask = 0xF8;

struct CacheEntry {
  CacheEntry* next_ = nullptr;  // recency list, most recent first
  BlockFile* file_ = nullptr;
  uint32_t sector_ = 0;
  uint8_t valid_ = 0;  // 1: assigned to (file_, sector_)
  uint8_t* data_ = nullptr;
  uint8_t flags_ = 0;
  // Kept beside the list so that hits and moves cost no walk.
  CacheEntry* prev_ = nullptr;
  CacheEntry* hashNext_ = nullptr;
};

using BlockHandle = CacheEntry*;

inline uint8_t* BlockData(BlockHandle handle) { return handle->data_; }
// Tells the cache that an entry turned dirty, so that flushes and dirty
// checks find it without a walk over every entry.
void NoteBlockDirty(BlockHandle handle);
inline void MarkBlockDirty(BlockHandle handle) {
  if ((handle->flags_ & kEntryDirty) != 0) return;
  handle->flags_ |= kEntryDirty;
  NoteBlockDirty(handle);
}
inline void ClearBlockDirty(BlockHandle handle) {
  handle->flags_ &= static_cast<uint8_t>(~kEntryDirty);
}
inline void HoldBlock(BlockHandle handle) { handle->flags_ += kEntryHoldUnit; }
inline void ReleaseBlock(BlockHandle handle) { handle->flags_ -= kEntryHoldUnit; }
inline bool BlockHeld(BlockHandle handle) { return (handle->flags_ & kEntryHoldMask) != 0; }

// Gets (file, sector) into the cache. 245 null file; 16 every entry held;
// a dirty header sector (below kFirstOrdinarySector) is the victim only when
// no other unheld entry is left;
// 3 with CBR_LOAD for a sector wholly beyond the end of the file (the entry
// stays assigned, not loaded); a failed write-back of the victim or a
// failed read is returned. With CBR_PROBE an uncached sector gives 0 and a
// null handle.
Status CBRead(BlockFile* file, uint32_t sector, int mode, BlockHandle* handle);
// Writes a valid, loaded, dirty entry to its file; 0 for any other. The
// dirty bit stays set.
Status CBWrite(BlockHandle entry, int copyFlag);
// Writes the dirty sectors of file (of every file for null), each file's in
// ascending order, a run of consecutive dirty sectors in one write. 0 when
// all were written, 600 when none was dirty, else the first failure; the
// entries of a run whose write failed stay dirty.
Status CBFlush(BlockFile* file);
// CBFlush of the dirty sectors numbered first or above only. With limit,
// the runs stop once about that many sectors are written, and *more says
// whether dirty sectors are left (a cache that writes blocks whole may
// write them all).
Status CBFlushFrom(BlockFile* file, uint32_t first, uint32_t limit = UINT32_MAX,
                   bool* more = nullptr);
// Drops every cached sector of file, dirty or not.
void CBDiscardFile(BlockFile* file);
// True when a cached sector of file is loaded and dirty.
bool CBHasDirty(BlockFile* file);
// Lays every valid, loaded, dirty cached sector of file in
// [first, first + count) over buffer (sector first at buffer's start).
void CBOverlayDirty(BlockFile* file, uint32_t first, uint32_t count, uint8_t* buffer);

// Completes, from the file, every handle that is not loaded yet (handle i
// holds sector first + i); a failure other than 3 is returned.
Status FillUnloaded(BlockFile& file, uint32_t first, CacheEntry* const* handles, uint32_t count);

// Opens and closes a store into cached buffers. Brackets nest; with memory
// protection the region is writable only while one is open.
void BeginCacheWrite();
void EndCacheWrite();

class CacheWriteBracket {
 public:
  CacheWriteBracket() { BeginCacheWrite(); }
  ~CacheWriteBracket() { EndCacheWrite(); }
  CacheWriteBracket(const CacheWriteBracket&) = delete;
  CacheWriteBracket& operator=(const CacheWriteBracket&) = delete;
};

class PageCache {
 public:
  // The engine's cache lists its kCacheEntries most recent entries; the
  // client's cache lists its 40 sectors and fills the rest with null.
  // The "Memory Protection" engine setting. Takes effect when the cache is
  // created, and at once when it already exists.
  static void setMemoryProtection(bool on);
  static bool memoryProtection();
  // Creates the cache when it does not exist yet; a failed allocation ends
  // the process with exit code 3.
  static void ensureCreated();
  // The entries from most to least recently used (for tests and dumps):
  // fills up to kCacheEntries pointers.
  static void listInOrder(CacheEntry* out[kCacheEntries]);
  // The engine's cache only: the number of sectors it holds. setCapacity
  // takes effect when the cache is created (values below kCacheEntries
  // count as kCacheEntries); capacity gives the size in force.
  static void setCapacity(uint32_t sectors);
  static uint32_t capacity();
  // The engine's cache only: the most sectors it grows to, doubling, where
  // a miss would otherwise write a dirty sector back to make room (a bulk
  // load); at most 256 MB. Takes effect when the cache is created; none
  // (the capacity stays as set) unless given.
  static void setLargestCapacity(uint32_t sectors);
};

}  // namespace norvane
