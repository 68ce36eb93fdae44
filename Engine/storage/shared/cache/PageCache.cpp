#include "Engine/storage/shared/PageCache.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

#include "Engine/storage/shared/BlockFile.h"
#include "Engine/storage/shared/EngineLogSink.h"
#include "Engine/storage/shared/ReservedMemory.h"

namespace norvane {

namespace {

constexpr uint8_t kLoadedDirty = kEntryLoaded | kEntryDirty;
// 256 MB of buffers at most, so that the entries stay within ~60 MB.
constexpr uint32_t kMaxCacheSectors = 1u << 20;
// The longest run of dirty sectors a flush writes at once (64 KB).
constexpr uint32_t kMaxRunSectors = 256;
constexpr uint32_t kRecentSlots = 256;
// A cache that may grow grows at a dirty victim once this many dirty
// victims in a row began no long run (writeOldRun).
constexpr uint32_t kGrowAfterShortRuns = 8;
// A miss that loads reads the uncached sectors beside it, within the
// aligned window of this many sectors around it (8 KB), in the same read:
// a scan over records then makes one read a window, not one a sector.
constexpr uint32_t kReadAheadSectors = 32;

// The cache proper. Besides the recency list of the entries (next_, with
// prev_ so that an entry moves to the front without a walk), a hash over
// (file, sector) finds a cached sector without walking the list; only
// valid entries are in it. Replacement still follows the recency list.
//
// Dirty entries are found through touched: every entry that turned dirty
// (NoteBlockDirty) since it was last seen clean, each once (inTouched). The
// walks over it drop what they find clean, so they cost in proportion to
// the sectors changed since, not to the size of the cache.
struct Cache {
  bool created = false;
  uint32_t capacity = kDefaultCacheSectors;
  // The most sectors the cache grows to (grow); at most capacity: never.
  uint32_t largest = 0;
  // The region is reserved for the largest size and its entries' vector
  // for as many entries, so that growing moves neither buffers nor entries;
  // the entries of a large cache take large pages, as the region does.
  uint64_t regionBytes = 0;
  uint8_t* region = nullptr;
  std::vector<CacheEntry, LargePageAllocator<CacheEntry>> entries;
  CacheEntry* head = nullptr;
  CacheEntry* tail = nullptr;
  int bucketBits = 0;
  std::vector<CacheEntry*> buckets;
  uint32_t invalidCount = 0;
  // The entries found last, by a small hash of their sector: most reads
  // come back to a sector read a moment ago (a tree's upper blocks, the
  // free-space map, the leaf in hand), and are answered here without
  // reading a bucket of the large hash, which a bulk load's cache holds
  // out of the processor's caches. A slot is only a hint: its entry
  // counts when it is valid and still holds that sector.
  CacheEntry* recent[kRecentSlots] = {};
  std::vector<CacheEntry*> touched;
  std::vector<uint8_t> inTouched;  // by entry index
  // The dirty victims since the last that began a long run (writeOldRun).
  uint32_t shortVictimRuns = kGrowAfterShortRuns;
};

Cache cache;
bool protectionSetting = false;
int bracketDepth = 0;

unsigned logId(const void* p) { return static_cast<unsigned>(reinterpret_cast<uintptr_t>(p)); }

// A file's sectors lie in consecutive buckets from a place the file's
// address gives: the sectors a bulk load writes one after another then
// share the lines of the bucket array that a moment ago were read, where
// scattered buckets took a miss of the processor's caches for each.
uint32_t bucketOf(const BlockFile* file, uint32_t sector) {
  const uint64_t f =
      (static_cast<uint64_t>(reinterpret_cast<uintptr_t>(file)) >> 3) * 0x9E3779B97F4A7C15ULL;
  const uint32_t mask = (uint32_t{1} << cache.bucketBits) - 1;
  return (static_cast<uint32_t>(f >> 32) + sector) & mask;
}

void protectRegion(bool writable) {
  mprotect(cache.region, cache.regionBytes, writable ? (PROT_READ | PROT_WRITE) : PROT_READ);
}

bool loadedDirty(const CacheEntry& e) {
  return e.valid_ != 0 && (e.flags_ & kLoadedDirty) == kLoadedDirty;
}

}  // namespace

void NoteBlockDirty(BlockHandle entry) {
  // Only entries of the cache are listed (tests also mark stand-alone ones).
  if (cache.entries.empty() || entry < cache.entries.data() ||
      entry >= cache.entries.data() + cache.entries.size()) {
    return;
  }
  uint8_t& listed = cache.inTouched[static_cast<size_t>(entry - cache.entries.data())];
  if (listed != 0) return;
  listed = 1;
  cache.touched.push_back(entry);
}

namespace {

// Drops the clean entries from touched and calls visit(entry) for each
// loaded dirty one; a visit that returns true ends the walk early. A dirty
// entry that is not loaded yet stays listed for when it is.
template <typename Visit>
void walkDirty(Visit visit) {
  std::vector<CacheEntry*>& touched = cache.touched;
  size_t kept = 0;
  size_t i = 0;
  bool stopped = false;
  for (; i < touched.size() && !stopped; ++i) {
    CacheEntry* e = touched[i];
    if (e->valid_ == 0 || (e->flags_ & kEntryDirty) == 0) {
      cache.inTouched[static_cast<size_t>(e - cache.entries.data())] = 0;
      continue;
    }
    touched[kept++] = e;
    if (loadedDirty(*e)) stopped = visit(e);
  }
  for (; i < touched.size(); ++i) touched[kept++] = touched[i];
  touched.resize(kept);
}

void hashInsert(CacheEntry* entry) {
  CacheEntry*& bucket = cache.buckets[bucketOf(entry->file_, entry->sector_)];
  entry->hashNext_ = bucket;
  bucket = entry;
}

void hashRemove(CacheEntry* entry) {
  for (CacheEntry** link = &cache.buckets[bucketOf(entry->file_, entry->sector_)]; *link != nullptr;
       link = &(*link)->hashNext_) {
    if (*link == entry) {
      *link = entry->hashNext_;
      entry->hashNext_ = nullptr;
      return;
    }
  }
}

CacheEntry*& recentSlot(const BlockFile* file, uint32_t sector) {
  const uint32_t f = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(file) >> 4);
  return cache.recent[(sector ^ (f * 0x9E3779B1u >> 24)) % kRecentSlots];
}

CacheEntry* hashFind(const BlockFile* file, uint32_t sector) {
  for (CacheEntry* e = cache.buckets[bucketOf(file, sector)]; e != nullptr; e = e->hashNext_) {
    if (e->file_ == file && e->sector_ == sector) return e;
  }
  return nullptr;
}

CacheEntry* findCached(const BlockFile* file, uint32_t sector) {
  CacheEntry*& slot = recentSlot(file, sector);
  if (CacheEntry* e = slot;
      e != nullptr && e->valid_ != 0 && e->file_ == file && e->sector_ == sector)
    return e;
  CacheEntry* e = hashFind(file, sector);
  if (e != nullptr) slot = e;
  return e;
}

void moveToHead(CacheEntry* entry) {
  if (cache.head == entry) return;
  entry->prev_->next_ = entry->next_;
  if (entry->next_ != nullptr) {
    entry->next_->prev_ = entry->prev_;
  } else {
    cache.tail = entry->prev_;
  }
  entry->prev_ = nullptr;
  entry->next_ = cache.head;
  cache.head->prev_ = entry;
  cache.head = entry;
}

// A file's first two sectors (the map's root and the header, whose slot
// range root points to the slot table) are written last by a flush, after
// what they point to; written alone by an eviction they could point into
// sectors that never reached the file.
bool headerDirty(const CacheEntry& e) {
  return e.sector_ < kFirstOrdinarySector && (e.flags_ & kEntryDirty) != 0;
}

// The entry a miss takes: the least recently used invalid entry, else the
// least recently used valid entry that nobody holds, a dirty header sector
// only when nothing else is free; null when all are held.
CacheEntry* chooseVictim() {
  if (cache.invalidCount != 0) {
    for (CacheEntry* e = cache.tail; e != nullptr; e = e->prev_) {
      if (e->valid_ == 0 && (e->flags_ & kEntryHoldMask) == 0) return e;
    }
  }
  CacheEntry* header = nullptr;
  for (CacheEntry* e = cache.tail; e != nullptr; e = e->prev_) {
    if (e->valid_ == 0 || (e->flags_ & kEntryHoldMask) != 0) continue;
    if (!headerDirty(*e)) return e;
    if (header == nullptr) header = e;
  }
  return header;
}

void makeFresh(CacheEntry* entry) {
  CacheWriteBracket bracket;
  entry->data_[0] = 0xFF;
  std::memset(entry->data_ + 1, 0, 255);
  MarkBlockDirty(entry);
}

// Reads the sector of the entry that a miss has just assigned.
Status loadAssigned(BlockFile* file, uint32_t sector, CacheEntry* entry) {
  uint32_t remaining = 0;
  Status status;
  {
    CacheWriteBracket bracket;
    status = ReadSectors(*file, sector, entry->data_, 1, &remaining);
    if (status == kStatusReadBeyondEnd && remaining <= 256) {
      std::memset(entry->data_ + 256 - remaining, 0, remaining);
    }
  }
  if (status != kStatusOk) {
    EngineLogPrintf(1, 0, "CBRead(%X,%X,%X)=%d", logId(file), sector, logId(entry->data_),
                    StatusCode(status));
  }
  if (status != kStatusOk && status != kStatusReadBeyondEnd) return status;
  entry->flags_ = remaining != 256 ? kEntryLoaded : 0;
  return kStatusOk;
}

// Up to want entries that a read ahead may take, least recently used
// first: unheld and clean (a read ahead writes nothing back), never keep.
// Looks at a few times want entries from the end of the recency list only,
// so that a miss never walks the whole list for them.
uint32_t readAheadVictims(const CacheEntry* keep, uint32_t want, CacheEntry** out) {
  uint32_t found = 0;
  uint32_t looked = 0;
  for (CacheEntry* e = cache.tail; e != nullptr && found < want && looked < 4 * want;
       e = e->prev_, ++looked) {
    if (e == keep || (e->flags_ & (kEntryHoldMask | kEntryDirty)) != 0) continue;
    out[found++] = e;
  }
  return found;
}

// Reads the sector of the entry that a miss has just assigned together
// with the uncached sectors of its window (those after it first), as many
// as clean entries can be taken for, in one read over them; the cached
// sectors that read passes over keep their entries and bytes. Only
// sectors read whole are cached beside it: one partly or wholly beyond the
// end of the file is read again when asked for, so that it shows what the
// file has grown to by then. The sector itself ends as loadAssigned leaves
// it; a failed read falls back to reading it alone.
//
// The first sectors are read alone, and a read ahead never reaches them:
// an opening reads them before it knows the file's cipher, which the rest
// is deciphered with.
Status loadAround(BlockFile* file, uint32_t sector, CacheEntry* entry) {
  if (sector < kFirstOrdinarySector) return loadAssigned(file, sector, entry);
  const uint32_t span = std::min(kReadAheadSectors, cache.capacity / 16);
  CacheEntry* victims[kReadAheadSectors];
  const uint32_t spare = span < 2 ? 0 : readAheadVictims(entry, span - 1, victims);
  const uint64_t aligned = sector - sector % kReadAheadSectors;
  const uint64_t windowFirst = std::max<uint64_t>(aligned, kFirstOrdinarySector);
  const uint64_t windowEnd = std::min<uint64_t>(aligned + kReadAheadSectors, UINT32_MAX);
  uint32_t budget = spare;
  uint64_t first = sector;
  uint64_t end = uint64_t{sector} + 1;
  for (uint64_t s = end; s < windowEnd && budget != 0; ++s) {
    if (findCached(file, static_cast<uint32_t>(s)) != nullptr) continue;
    --budget;
    end = s + 1;
  }
  for (uint64_t s = sector; s > windowFirst && budget != 0; --s) {
    if (findCached(file, static_cast<uint32_t>(s - 1)) != nullptr) continue;
    --budget;
    first = s - 1;
  }
  const uint32_t count = static_cast<uint32_t>(end - first);
  if (count == 1) return loadAssigned(file, sector, entry);

  static std::vector<uint8_t> staging(uint64_t{kReadAheadSectors} * 256);
  uint32_t remaining = 0;
  Status status =
      ReadSectors(*file, static_cast<uint32_t>(first), staging.data(), count, &remaining);
  if (status != kStatusOk && status != kStatusReadBeyondEnd) {
    return loadAssigned(file, sector, entry);
  }
  const uint64_t got = uint64_t{count} * 256 - remaining;
  CacheWriteBracket bracket;
  uint32_t used = 0;
  for (uint64_t s = first; s < end; ++s) {
    const uint64_t at = (s - first) * 256;
    const uint32_t bytes = got <= at ? 0 : static_cast<uint32_t>(std::min<uint64_t>(got - at, 256));
    if (s == sector) {
      // A sector the file does not hold reads as zeros, never as what the
      // entry held for another sector.
      if (bytes != 0) std::memcpy(entry->data_, staging.data() + at, bytes);
      if (bytes < 256) std::memset(entry->data_ + bytes, 0, 256 - bytes);
      entry->flags_ = bytes != 0 ? kEntryLoaded : 0;
      if (bytes != 256) {
        EngineLogPrintf(1, 0, "CBRead(%X,%X,%X)=%d", logId(file), sector, logId(entry->data_),
                        StatusCode(kStatusReadBeyondEnd));
      }
      continue;
    }
    // A sector cached before the read keeps its entry and bytes (a victim
    // may also have been one: then one fewer is left for the rest).
    if (bytes != 256 || used == spare || findCached(file, static_cast<uint32_t>(s)) != nullptr)
      continue;
    CacheEntry* e = victims[used++];
    if (e->valid_ != 0) {
      hashRemove(e);
    } else {
      --cache.invalidCount;
    }
    e->file_ = file;
    e->sector_ = static_cast<uint32_t>(s);
    e->valid_ = 1;
    e->flags_ = kEntryLoaded;
    hashInsert(e);
    std::memcpy(e->data_, staging.data() + at, 256);
    // Behind the sector asked for, which the miss moves to the front.
    moveToHead(e);
  }
  return kStatusOk;
}

}  // namespace

void PageCache::ensureCreated() {
  if (cache.created) return;
  const uint32_t reserved = std::max(cache.capacity, cache.largest);
  cache.regionBytes = uint64_t{reserved} * 256;
  // Large pages where the region is large enough: a cache filled for the
  // first time (a bulk load) then takes a few page faults instead of one
  // per 16 sectors.
  void* region = MapLargeBlock(cache.regionBytes);
  if (region == nullptr) {
    static const char kMessage[] = "page cache: no memory (STATUS_NO_MEMORY 0xc0000017)\n";
    (void)!write(2, kMessage, sizeof kMessage - 1);
    _exit(3);
  }
  cache.region = static_cast<uint8_t*>(region);
  cache.entries.reserve(reserved);
  cache.inTouched.reserve(reserved);
  cache.entries.resize(cache.capacity);
  cache.inTouched.assign(cache.capacity, 0);
  cache.touched.reserve(cache.capacity);
  // About one entry a bucket: a lookup then mostly reads only the entry it
  // finds, which a cache filled by a bulk load holds out of the processor's
  // caches.
  cache.bucketBits = 1;
  while ((uint32_t{1} << cache.bucketBits) < cache.capacity) ++cache.bucketBits;
  cache.buckets.assign(size_t{1} << cache.bucketBits, nullptr);
  CacheEntry* previous = nullptr;
  for (uint32_t i = 0; i < cache.capacity; ++i) {
    CacheEntry& e = cache.entries[i];
    e.data_ = cache.region + uint64_t{256} * i;
    e.prev_ = previous;
    if (previous != nullptr) previous->next_ = &e;
    previous = &e;
  }
  cache.head = &cache.entries[0];
  cache.tail = previous;
  cache.invalidCount = cache.capacity;
  cache.created = true;
  if (protectionSetting && bracketDepth == 0) protectRegion(false);
}

namespace {

// Twice the entries (up to the largest size), the new ones invalid at the
// tail of the recency list, where the next misses take them; the hash gets
// about one bucket an entry again. False when the cache is at its largest.
bool grow() {
  if (!cache.created || cache.capacity >= cache.largest) return false;
  const uint32_t before = cache.capacity;
  const uint32_t after = std::min(cache.largest, 2 * before);
  cache.entries.resize(after);
  cache.inTouched.resize(after, 0);
  for (uint32_t i = before; i < after; ++i) {
    CacheEntry& e = cache.entries[i];
    e.data_ = cache.region + uint64_t{256} * i;
    e.prev_ = cache.tail;
    cache.tail->next_ = &e;
    cache.tail = &e;
  }
  cache.invalidCount += after - before;
  cache.capacity = after;
  while ((uint32_t{1} << cache.bucketBits) < cache.capacity) ++cache.bucketBits;
  cache.buckets.assign(size_t{1} << cache.bucketBits, nullptr);
  for (CacheEntry& e : cache.entries) {
    e.hashNext_ = nullptr;
    if (e.valid_ != 0) hashInsert(&e);
  }
  EngineLogPrintf(2, 0, "page cache: %u sectors", after);
  return true;
}

}  // namespace

void PageCache::setLargestCapacity(uint32_t sectors) {
  if (cache.created) return;
  cache.largest = std::min(sectors, kMaxCacheSectors);
}

void PageCache::setMemoryProtection(bool on) {
  protectionSetting = on;
  if (cache.created && bracketDepth == 0) protectRegion(!on);
}

bool PageCache::memoryProtection() { return protectionSetting; }

void PageCache::setCapacity(uint32_t sectors) {
  if (cache.created) return;
  cache.capacity = std::clamp<uint32_t>(sectors, kCacheEntries, kMaxCacheSectors);
}

uint32_t PageCache::capacity() { return cache.capacity; }

void PageCache::listInOrder(CacheEntry* out[kCacheEntries]) {
  ensureCreated();
  int i = 0;
  for (CacheEntry* e = cache.head; e != nullptr && i < kCacheEntries; e = e->next_) out[i++] = e;
}

void BeginCacheWrite() {
  if (++bracketDepth == 1 && protectionSetting && cache.created) protectRegion(true);
}

void EndCacheWrite() {
  if (--bracketDepth == 0 && protectionSetting && cache.created) protectRegion(false);
}

Status FillUnloaded(BlockFile& file, uint32_t first, CacheEntry* const* handles, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) {
    CacheEntry* entry = handles[i];
    if (entry == nullptr || (entry->flags_ & kEntryLoaded) != 0) continue;
    uint8_t scratch[256];
    uint32_t remaining = 0;
    Status status = ReadSectors(file, first + i, scratch, 1, &remaining);
    if (status != kStatusOk && status != kStatusReadBeyondEnd) return status;
    if (remaining >= 256) continue;
    std::memset(scratch + 256 - remaining, 0, remaining);
    CacheWriteBracket bracket;
    std::memcpy(entry->data_, scratch, 256);
    entry->flags_ |= kEntryLoaded;
  }
  return kStatusOk;
}

Status writeRun(CacheEntry* const* run, uint32_t count);

namespace {

// The fewest sectors of a run writeOldRun writes.
constexpr uint32_t kLeastVictimRun = 8;

// Writes a dirty victim together with the dirty sectors of its file that
// follow it, when they are at least kLeastVictimRun (a bulk load's records,
// written once in order and not read again): as many clean entries are
// then left for the misses after it, where growing the cache would take
// fresh memory for each of them. False, with nothing written, for a shorter
// run or a failed write. A held entry or a dirty header sector ends the
// run; unheld entries may be replaced by any read anyway.
bool writeOldRun(CacheEntry* victim) {
  if (victim == nullptr || victim->valid_ == 0 || (victim->flags_ & kLoadedDirty) != kLoadedDirty ||
      headerDirty(*victim))
    return false;
  CacheEntry* run[kMaxRunSectors];
  uint32_t count = 0;
  run[count++] = victim;
  for (; count < kMaxRunSectors; ++count) {
    CacheEntry* e = hashFind(victim->file_, victim->sector_ + count);
    if (e == nullptr || e->valid_ == 0 || (e->flags_ & kLoadedDirty) != kLoadedDirty ||
        (e->flags_ & kEntryHoldMask) != 0 || headerDirty(*e))
      break;
    run[count] = e;
  }
  if (count < kLeastVictimRun || writeRun(run, count) != kStatusOk) return false;
  for (uint32_t i = 0; i < count; ++i) ClearBlockDirty(run[i]);
  return true;
}

}  // namespace

Status CBRead(BlockFile* file, uint32_t sector, int mode, BlockHandle* handle) {
  *handle = nullptr;
  if (file == nullptr) return kStatusObjectMissing;
  PageCache::ensureCreated();
  CacheEntry* entry = findCached(file, sector);
  bool justRead = false;
  if (entry == nullptr) {
    if (mode & CBR_PROBE) return kStatusOk;
    CacheEntry* victim = chooseVictim();
    // Rather than write a dirty sector back (or fail) to make room, a cache
    // that may grow does, unless the victim begins a run of dirty sectors,
    // written together (writeOldRun): the sectors a bulk load reads and
    // changes again then stay in memory until they are flushed in runs,
    // without the records it has done with taking memory of their own. A
    // few victims after such a run that begin none are mostly sectors
    // changed again beside the records, and are written alone: the cache
    // grows where dirty victims come scattered.
    const bool wouldWrite =
        victim == nullptr || (victim->valid_ != 0 && (victim->flags_ & kEntryDirty) != 0);
    if (wouldWrite) {
      if (writeOldRun(victim)) {
        cache.shortVictimRuns = 0;
      } else {
        if (cache.shortVictimRuns < kGrowAfterShortRuns) ++cache.shortVictimRuns;
        if ((victim == nullptr || cache.shortVictimRuns == kGrowAfterShortRuns) && grow())
          victim = chooseVictim();
      }
    }
    if (victim == nullptr) return kStatusCacheExhausted;
    // A victim that cannot be written back keeps its sector and data.
    Status status = CBWrite(victim, 0);
    if (status != kStatusOk) return status;
    if (victim->valid_ != 0) {
      hashRemove(victim);
    } else {
      --cache.invalidCount;
    }
    victim->file_ = file;
    victim->sector_ = sector;
    victim->valid_ = 1;
    victim->flags_ = 0;
    hashInsert(victim);
    recentSlot(file, sector) = victim;
    entry = victim;
    if ((mode & CBR_FRESH) == 0) {
      // Whatever the read leaves, or the caller who is to write the sector
      // does not write, shows zeros, never the bytes of the sector the
      // entry held before (another file's, deciphered).
      CacheWriteBracket bracket;
      std::memset(entry->data_, 0, 256);
    }
    if (mode & CBR_LOAD) {
      status = loadAround(file, sector, entry);
      if (status != kStatusOk) return status;
      justRead = true;
    }
  }
  *handle = entry;
  if ((entry->flags_ & kEntryLoaded) == 0) {
    if (mode & CBR_LOAD) {
      if (!justRead) {
        Status status = FillUnloaded(*file, sector, &entry, 1);
        if (status != kStatusOk && status != kStatusReadBeyondEnd) return status;
      }
      if ((entry->flags_ & kEntryLoaded) == 0) return kStatusReadBeyondEnd;
    } else if ((mode & CBR_PROBE) == 0) {
      // The caller writes the whole sector.
      entry->flags_ |= kEntryLoaded;
    }
  }
  moveToHead(entry);
  if (mode & CBR_FRESH) makeFresh(entry);
  return kStatusOk;
}

Status CBWrite(BlockHandle entry, int copyFlag) {
  if (entry == nullptr || entry->valid_ == 0 || (entry->flags_ & kLoadedDirty) != kLoadedDirty) {
    return kStatusOk;
  }
  Status status;
  {
    CacheWriteBracket bracket;
    status = WriteSectors(*entry->file_, entry->sector_, entry->data_, 1, &entry, copyFlag);
  }
  if (status != kStatusOk) {
    EngineLogPrintf(1, 0, "CBWrite(%X,%X,%X)=%d", logId(entry->file_), entry->sector_,
                    logId(entry->data_), StatusCode(status));
  }
  return status;
}

// Writes entries [0, count), consecutive sectors of one file, in one write
// through a plain copy, so that the cached buffers stay as they are.
Status writeRun(CacheEntry* const* run, uint32_t count) {
  if (count == 1) return CBWrite(run[0], 1);
  static std::vector<uint8_t> staging(uint64_t{kMaxRunSectors} * 256);
  for (uint32_t i = 0; i < count; ++i) {
    std::memcpy(staging.data() + uint64_t{i} * 256, run[i]->data_, 256);
  }
  Status status = WriteSectors(*run[0]->file_, run[0]->sector_, staging.data(), count, run, 0);
  if (status != kStatusOk) {
    EngineLogPrintf(1, 0, "CBWrite(%X,%X,%X)=%d", logId(run[0]->file_), run[0]->sector_,
                    logId(run[0]->data_), StatusCode(status));
  }
  return status;
}

namespace {

// Orders the first `ordered` places of dirty as a sort of the whole would:
// all sectors of one file together, the files in address order, each
// file's sectors ascending. Each entry is sorted by a key of its file's
// rank and its sector kept beside it: comparing keys in one array costs no
// visit to the entries, which a bulk load's cache holds scattered over
// hundreds of megabytes.
void sortByFileAndSector(std::vector<CacheEntry*>& dirty, size_t ordered) {
  std::vector<const BlockFile*> files;
  for (const CacheEntry* e : dirty) {
    if ((files.empty() || files.back() != e->file_) &&
        std::find(files.begin(), files.end(), e->file_) == files.end()) {
      files.push_back(e->file_);
    }
  }
  std::sort(files.begin(), files.end(), std::less<const BlockFile*>());
  struct Keyed {
    uint64_t key;
    CacheEntry* entry;
  };
  static std::vector<Keyed> keyed;
  keyed.clear();
  keyed.reserve(dirty.size());
  for (CacheEntry* e : dirty) {
    const auto rank = static_cast<uint64_t>(
        std::lower_bound(files.begin(), files.end(), e->file_, std::less<const BlockFile*>()) -
        files.begin());
    keyed.push_back({rank << 32 | e->sector_, e});
  }
  const auto byKey = [](const Keyed& a, const Keyed& b) { return a.key < b.key; };
  const auto orderedEnd = keyed.begin() + static_cast<std::ptrdiff_t>(ordered);
  if (orderedEnd != keyed.end()) std::nth_element(keyed.begin(), orderedEnd, keyed.end(), byKey);
  std::sort(keyed.begin(), orderedEnd, byKey);
  for (size_t i = 0; i < keyed.size(); ++i) dirty[i] = keyed[i].entry;
}

}  // namespace

Status CBFlush(BlockFile* file) { return CBFlushFrom(file, 0); }

Status CBFlushFrom(BlockFile* file, uint32_t first, uint32_t limit, bool* more) {
  if (more != nullptr) *more = false;
  PageCache::ensureCreated();
  static std::vector<CacheEntry*> dirty;
  dirty.clear();
  walkDirty([file, first](CacheEntry* e) {
    if ((file == nullptr || e->file_ == file) && e->sector_ >= first) dirty.push_back(e);
    return false;
  });
  if (dirty.empty()) return kStatusNothingToDo;
  // A flush with a limit writes runs that start below it: only that many
  // entries and a run's length more need to be in order.
  const size_t ordered = limit >= dirty.size()
                             ? dirty.size()
                             : std::min<size_t>(dirty.size(), size_t{limit} + kMaxRunSectors);
  sortByFileAndSector(dirty, ordered);
  Status firstFailure = kStatusOk;
  uint32_t written = 0;
  for (size_t i = 0; i < dirty.size();) {
    if (written >= limit || i >= ordered) {
      if (more != nullptr) *more = true;
      break;
    }
    uint32_t count = 1;
    while (i + count < ordered && count < kMaxRunSectors &&
           dirty[i + count]->file_ == dirty[i]->file_ &&
           dirty[i + count]->sector_ == dirty[i]->sector_ + count) {
      ++count;
    }
    Status status = writeRun(&dirty[i], count);
    for (uint32_t k = 0; k < count; ++k) {
      if (status == kStatusOk) ClearBlockDirty(dirty[i + k]);
    }
    // Entries of a failed run stay dirty: their data has not reached the file.
    if (status != kStatusOk && firstFailure == kStatusOk) firstFailure = status;
    i += count;
    written += count;
  }
  return firstFailure;
}

void CBDiscardFile(BlockFile* file) {
  // The map sectors the floors were learnt from may go unwritten.
  if (file != nullptr) file->dropFitFloors();
  if (!cache.created) return;
  for (CacheEntry& e : cache.entries) {
    if (e.valid_ == 0 || e.file_ != file) continue;
    hashRemove(&e);
    e.valid_ = 0;
    e.file_ = nullptr;
    e.flags_ &= kEntryHoldMask;
    ++cache.invalidCount;
  }
}

bool CBHasDirty(BlockFile* file) {
  if (!cache.created) return false;
  bool found = false;
  walkDirty([file, &found](CacheEntry* e) { return found = e->file_ == file; });
  return found;
}

void CBOverlayDirty(BlockFile* file, uint32_t first, uint32_t count, uint8_t* buffer) {
  if (!cache.created) return;
  auto layOver = [file, first, buffer](const CacheEntry* e) {
    if (e->file_ == file && e->sector_ >= first) {
      std::memcpy(buffer + uint64_t{e->sector_ - first} * 256, e->data_, 256);
    }
  };
  // A short range looks its sectors up; a long one walks the dirty entries.
  if (count <= 64) {
    for (uint32_t i = 0; i < count && first + i >= first; ++i) {
      const CacheEntry* e = findCached(file, first + i);
      if (e != nullptr && loadedDirty(*e)) layOver(e);
    }
    return;
  }
  walkDirty([&](CacheEntry* e) {
    if (e->sector_ - first < count) layOver(e);
    return false;
  });
}

}  // namespace norvane
