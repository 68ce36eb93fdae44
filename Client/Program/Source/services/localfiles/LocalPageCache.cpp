// The client's build of the page cache interface (PageCache.h); see
// LocalPageCache.h for its shape.

#include "Client/Program/Source/services/localfiles/LocalPageCache.h"

#include <cstring>

#include "Client/Program/Source/services/diagnostics/TraceLog.h"
#include "Client/Program/Source/services/settings/PrivateIniFile.h"
#include "Engine/storage/shared/BlockFile.h"
#include "Engine/storage/shared/EngineLogSink.h"
#include "Engine/storage/shared/PageCache.h"
#include "Platform/core/IniFile.h"

namespace norvane {

// The shadow check (LocalBufferCheck.cpp).
void ShadowBeforeChange();
void ShadowAfterChange();
void ShadowCreateIfAsked(bool asked);

namespace {

constexpr uint8_t kLoadedDirty = kEntryLoaded | kEntryDirty;

// One entry: a 512-byte block, its two sector descriptors and its place in
// the ring. A descriptor's file_, sector_ and valid_ follow the block's.
struct Block {
  Block* next = nullptr;
  BlockFile* file = nullptr;
  uint32_t first = 0;  // even sector
  bool valid = false;
  CacheEntry sector[2];
};

struct Cache {
  bool created = false;
  alignas(16) uint8_t region[kLocalCacheBytes];
  Block blocks[kLocalCacheBlocks];
  Block* head = nullptr;  // most recently used
};

Cache cache;
bool protectionSetting = false;
int bracketDepth = 0;

Block* blockOf(const CacheEntry* entry) {
  for (Block& b : cache.blocks) {
    if (entry == &b.sector[0] || entry == &b.sector[1]) return &b;
  }
  return nullptr;
}

bool held(const Block& b) {
  return ((b.sector[0].flags_ | b.sector[1].flags_) & kEntryHoldMask) != 0;
}

void assign(Block& b, BlockFile* file, uint32_t first) {
  b.file = file;
  b.first = first;
  b.valid = file != nullptr;
  for (int i = 0; i < 2; ++i) {
    b.sector[i].file_ = file;
    b.sector[i].sector_ = first + static_cast<uint32_t>(i);
    b.sector[i].valid_ = b.valid ? 1 : 0;
  }
}

void moveToHead(Block* b) {
  if (cache.head == b) return;
  for (Block** link = &cache.head; *link != nullptr; link = &(*link)->next) {
    if (*link == b) {
      *link = b->next;
      break;
    }
  }
  b->next = cache.head;
  cache.head = b;
}

// Reads the block of a miss; sectors within what was read become valid, the
// rest of the block is cleared.
Status loadBlock(Block& b) {
  uint32_t remaining = 0;
  Status status;
  {
    CacheWriteBracket bracket;
    uint8_t* data = b.sector[0].data_;
    status = ReadSectors(*b.file, b.first, data, 2, &remaining);
    if (status == kStatusOk || status == kStatusReadBeyondEnd) {
      const uint32_t got = kLocalCacheBlockBytes - remaining;
      std::memset(data + got, 0, remaining);
      for (uint32_t i = 0; i < 2; ++i)
        b.sector[i].flags_ = got > i * kSectorBytes ? kEntryLoaded : 0;
    }
  }
  if (status != kStatusOk && status != kStatusReadBeyondEnd) {
    EngineLogPrintf(1, 0, "CBRead(%X,%lX,%X)=%d", TraceAddress(b.file),
                    static_cast<unsigned long>(b.first), TraceAddress(b.sector[0].data_),
                    StatusCode(status));
    return status;
  }
  return kStatusOk;
}

}  // namespace

void PageCache::ensureCreated() {
  if (cache.created) return;
  Block* previous = nullptr;
  for (int i = 0; i < kLocalCacheBlocks; ++i) {
    Block& b = cache.blocks[i];
    for (int s = 0; s < 2; ++s)
      b.sector[s].data_ = cache.region + kLocalCacheBlockBytes * i + kSectorBytes * s;
    if (previous != nullptr) {
      previous->next = &b;
    } else {
      cache.head = &b;
    }
    previous = &b;
  }
  cache.created = true;
  ShadowCreateIfAsked(ReadIniInt("Norvane", "DebugBuffers", 0, GetPrivateIniPath()) != 0);
}

// The client has no memory protection; the setting is only kept.
void PageCache::setMemoryProtection(bool on) { protectionSetting = on; }
bool PageCache::memoryProtection() { return protectionSetting; }

void PageCache::listInOrder(CacheEntry* out[kCacheEntries]) {
  ensureCreated();
  int i = 0;
  for (Block* b = cache.head; b != nullptr; b = b->next) {
    out[i++] = &b->sector[0];
    out[i++] = &b->sector[1];
  }
  while (i < kCacheEntries) out[i++] = nullptr;
}

std::vector<LocalCacheBlockView> LocalCacheBlocksInOrder() {
  PageCache::ensureCreated();
  std::vector<LocalCacheBlockView> views;
  for (Block* b = cache.head; b != nullptr; b = b->next) {
    views.push_back({b->file, b->first, b->valid, {b->sector[0].flags_, b->sector[1].flags_}});
  }
  return views;
}

// The region and its size, for the shadow check.
uint8_t* LocalCacheRegion() { return cache.region; }
// The file and first sector of the block holding region offset, or null.
BlockFile* LocalCacheBlockAt(uint32_t offset, uint32_t* firstSector) {
  const Block& b = cache.blocks[offset / kLocalCacheBlockBytes];
  *firstSector = b.first;
  return b.valid ? b.file : nullptr;
}
bool LocalCacheChangeOpen() { return bracketDepth > 0; }

// Forty sectors are walked whole when dirty ones are looked for.
void NoteBlockDirty(BlockHandle) {}

void BeginCacheWrite() {
  if (bracketDepth++ == 0) ShadowBeforeChange();
}

void EndCacheWrite() {
  if (--bracketDepth == 0) ShadowAfterChange();
}

Status FillUnloaded(BlockFile& file, uint32_t first, CacheEntry* const* handles, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) {
    CacheEntry* entry = handles[i];
    if (entry == nullptr || (entry->flags_ & kEntryLoaded) != 0) continue;
    uint8_t scratch[kSectorBytes];
    uint32_t remaining = 0;
    Status status = ReadSectors(file, first + i, scratch, 1, &remaining);
    if (status != kStatusOk && status != kStatusReadBeyondEnd) return status;
    if (remaining >= kSectorBytes) continue;
    std::memset(scratch + kSectorBytes - remaining, 0, remaining);
    CacheWriteBracket bracket;
    std::memcpy(entry->data_, scratch, kSectorBytes);
    entry->flags_ |= kEntryLoaded;
  }
  return kStatusOk;
}

Status CBRead(BlockFile* file, uint32_t sector, int mode, BlockHandle* handle) {
  *handle = nullptr;
  if (file == nullptr) return kStatusObjectMissing;
  PageCache::ensureCreated();
  const uint32_t first = sector & ~1u;
  Block* found = nullptr;
  Block* invalid = nullptr;
  Block* unheld = nullptr;
  for (Block* b = cache.head; b != nullptr; b = b->next) {
    if (b->valid && b->file == file && b->first == first) {
      found = b;
      break;
    }
    if (held(*b)) continue;
    if (!b->valid) invalid = b;
    unheld = b;
  }
  bool justRead = false;
  if (found == nullptr) {
    if (mode & CBR_PROBE) return kStatusOk;
    Block* victim = invalid != nullptr ? invalid : unheld;
    if (victim == nullptr) return kStatusCacheExhausted;
    // A victim that cannot be written back keeps its block and data.
    Status status = CBWrite(&victim->sector[0], 0);
    if (status != kStatusOk) return status;
    assign(*victim, file, first);
    victim->sector[0].flags_ = 0;
    victim->sector[1].flags_ = 0;
    found = victim;
    if (mode & CBR_LOAD) {
      status = loadBlock(*found);
      if (status != kStatusOk) return status;
      justRead = true;
    } else {
      // The block is written back whole: a sector that is never read (it
      // lies beyond the end of the file) goes out as zeros, not as what
      // the entry held for another block.
      CacheWriteBracket bracket;
      std::memset(found->sector[0].data_, 0, kLocalCacheBlockBytes);
    }
  }
  CacheEntry* entry = &found->sector[sector & 1];
  *handle = entry;
  if ((entry->flags_ & kEntryLoaded) == 0) {
    if (mode & CBR_LOAD) {
      if (!justRead) {
        Status status = FillUnloaded(*file, sector, &entry, 1);
        if (status != kStatusOk) return status;
      }
      if ((entry->flags_ & kEntryLoaded) == 0) return kStatusReadBeyondEnd;
    } else if ((mode & CBR_PROBE) == 0) {
      // The caller writes the whole sector.
      entry->flags_ |= kEntryLoaded;
    }
  }
  moveToHead(found);
  if (mode & CBR_FRESH) {
    CacheWriteBracket bracket;
    entry->data_[0] = 0xFF;
    std::memset(entry->data_ + 1, 0, kSectorBytes - 1);
    entry->flags_ |= kEntryDirty;
  }
  return kStatusOk;
}

Status CBWrite(BlockHandle entry, int copyFlag) {
  Block* b = entry != nullptr ? blockOf(entry) : nullptr;
  if (b == nullptr || !b->valid) return kStatusOk;
  if (((b->sector[0].flags_ | b->sector[1].flags_) & kLoadedDirty) != kLoadedDirty)
    return kStatusOk;
  // The block goes out in one piece: a sector not read yet is read first.
  CacheEntry* handles[2] = {&b->sector[0], &b->sector[1]};
  Status status;
  {
    CacheWriteBracket bracket;
    status = WriteSectors(*b->file, b->first, b->sector[0].data_, 2, handles, copyFlag);
  }
  if (status != kStatusOk) {
    EngineLogPrintf(1, 0, "CBWrite(%X,%lX,%X)=%d", TraceAddress(b->file),
                    static_cast<unsigned long>(b->first), TraceAddress(b->sector[0].data_),
                    StatusCode(status));
  }
  return status;
}

Status CBFlush(BlockFile* file) { return CBFlushFrom(file, 0); }

// A block goes out whole: one that holds a sector below first is left.
Status CBFlushFrom(BlockFile* file, uint32_t first, uint32_t /*limit*/, bool* more) {
  if (more != nullptr) *more = false;
  PageCache::ensureCreated();
  bool any = false;
  Status firstFailure = kStatusOk;
  for (Block* b = cache.head; b != nullptr; b = b->next) {
    if (!b->valid || (file != nullptr && b->file != file) || b->first < first) continue;
    if (((b->sector[0].flags_ | b->sector[1].flags_) & kEntryDirty) == 0) continue;
    any = true;
    Status status = CBWrite(&b->sector[0], 1);
    if (status == kStatusOk) {
      ClearBlockDirty(&b->sector[0]);
      ClearBlockDirty(&b->sector[1]);
    } else if (firstFailure == kStatusOk) {
      firstFailure = status;
    }
  }
  return any ? firstFailure : kStatusNothingToDo;
}

void CBDiscardFile(BlockFile* file) {
  PageCache::ensureCreated();
  for (Block& b : cache.blocks) {
    if (!b.valid || b.file != file) continue;
    assign(b, nullptr, 0);
    for (CacheEntry& s : b.sector) s.flags_ &= kEntryHoldMask;
  }
}

bool CBHasDirty(BlockFile* file) {
  if (!cache.created) return false;
  for (const Block& b : cache.blocks) {
    if (!b.valid || b.file != file) continue;
    for (const CacheEntry& s : b.sector) {
      if ((s.flags_ & kLoadedDirty) == kLoadedDirty) return true;
    }
  }
  return false;
}

void CBOverlayDirty(BlockFile* file, uint32_t first, uint32_t count, uint8_t* buffer) {
  if (!cache.created) return;
  for (const Block& b : cache.blocks) {
    if (!b.valid || b.file != file) continue;
    for (const CacheEntry& s : b.sector) {
      if ((s.flags_ & kLoadedDirty) != kLoadedDirty) continue;
      if (s.sector_ < first || s.sector_ - first >= count) continue;
      std::memcpy(buffer + uint64_t{s.sector_ - first} * kSectorBytes, s.data_, kSectorBytes);
    }
  }
}

}  // namespace norvane
