#include "Engine/storage/shared/FreeSpaceMap.h"

#include <algorithm>
#include <cstring>

#include "Engine/storage/shared/BlockFile.h"
#include "Engine/storage/shared/EngineLogSink.h"
#include "Engine/storage/shared/FileHeader.h"

namespace norvane {

namespace {

constexpr uint32_t kEntriesPerMapSector = 128;

uint32_t entryOffset(uint32_t level, uint32_t sector) { return (sector >> (7 * level)) & 0xFE; }

// The first sector this file's disk addresses cannot reach (0: no limit
// below the 32-bit sector number).
Status sectorLimit(BlockFile& file, uint64_t* limit) {
  Status status = LoadHeaderAndLayout(file);
  if (status != kStatusOk) return status;
  *limit = SectorLimitOfWidth(file.header_.values.diskAddressWidth);
  return kStatusOk;
}

bool beyondLimit(uint64_t limit, uint64_t sector) { return limit != 0 && sector >= limit; }

void storeEntry(BlockHandle mapSector, uint32_t offset, MapSummary summary) {
  CacheWriteBracket bracket;
  BlockData(mapSector)[offset] = summary.minFill;
  BlockData(mapSector)[offset + 1] = summary.maxRun;
  MarkBlockDirty(mapSector);
}

// Sector 1 and the map sectors at the start of a group must read as in
// use; a map byte that says otherwise is damaged and is set back to 255.
void repairGroupStart(BlockHandle mapSector, uint32_t groupStart) {
  uint8_t* bytes = BlockData(mapSector);
  for (uint32_t k = groupStart; k - groupStart < kSectorsPerGroup; ++k) {
    if (k == 0) continue;
    if (k != kHeaderSector && !IsMapSector(k)) break;
    uint8_t& byte = bytes[k & 0xFF];
    if (byte == kMapByteInUse) continue;
    // Prints as "%02.2X" would (zero flag and precision 2 give the same).
    EngineLogPrintf(1, 0, "FindSpaceP: repairing sec %X = %02X", k, byte);
    CacheWriteBracket bracket;
    byte = kMapByteInUse;
    MarkBlockDirty(mapSector);
  }
}

}  // namespace

namespace {

// Whether any of the eight bytes of the word is below the bound (1 to
// 256), exactly: the usual test for a byte below a bound up to 128, and
// above that a byte below 128, or among bytes of 128 and above one whose
// low seven bits lie below the bound's.
bool anyByteBelow(uint64_t word, uint32_t bound) {
  constexpr uint64_t kOnes = 0x0101010101010101ull;
  constexpr uint64_t kHigh = 0x8080808080808080ull;
  if (bound <= 128) return ((word - bound * kOnes) & ~word & kHigh) != 0;
  if ((~word & kHigh) != 0) return true;
  const uint64_t low = word & ~kHigh;
  return ((low - (bound - 128) * kOnes) & ~low & kHigh) != 0;
}

// The first of a level-0 map sector's bytes from `from` on that is at
// most maxFill, or -1.
int firstMapByteAtMostFrom(const uint8_t* bytes, uint32_t i, uint8_t maxFill) {
  for (; i % 8 != 0; ++i) {
    if (bytes[i] <= maxFill) return static_cast<int>(i);
  }
  for (; i < kSectorsPerGroup; i += 8) {
    uint64_t word;
    std::memcpy(&word, bytes + i, sizeof word);
    if (anyByteBelow(word, uint32_t{maxFill} + 1)) break;
  }
  for (; i < kSectorsPerGroup; ++i) {
    if (bytes[i] <= maxFill) return static_cast<int>(i);
  }
  return -1;
}

// The first fit in a level-0 map sector starting at byte `from` or above,
// or -1: with count 0 a byte at most maxFill, else the first of count free
// bytes in a row.
int firstFitInGroup(const uint8_t* bytes, uint32_t from, uint8_t maxFill, uint32_t count) {
  if (count == 0) return firstMapByteAtMostFrom(bytes, from, maxFill);
  uint32_t run = 0;
  for (uint32_t i = from; i < kSectorsPerGroup; ++i) {
    run = bytes[i] == 0 ? run + 1 : 0;
    if (run == count) return static_cast<int>(i - count + 1);
  }
  return -1;
}

}  // namespace

// Eight bytes at a time where none of them is at most maxFill: a map
// sector of a growing file is mostly full, and every new item looks at
// one.
int FirstMapByteAtMost(const uint8_t* bytes, uint8_t maxFill) {
  return firstMapByteAtMostFrom(bytes, 1, maxFill);
}

namespace {

// The byte offset of the first fit in a map sector, or -1.
int firstFit(uint32_t level, const uint8_t* bytes, uint8_t maxFill, uint32_t count) {
  if (level == 0) return firstFitInGroup(bytes, 1, maxFill, count);
  uint32_t i = 0;
  if (count == 0) {
    // Four entries a step whose lowest fills are all above maxFill: the
    // words read with the first byte lowest, each entry's run becomes 255,
    // which is never below the bound but where every fill is.
    for (; i < 2 * kEntriesPerMapSector; i += 8) {
      uint64_t word;
      std::memcpy(&word, bytes + i, sizeof word);
      if (anyByteBelow(word | 0xFF00FF00FF00FF00ull, uint32_t{maxFill} + 1)) break;
    }
  }
  for (; i < 2 * kEntriesPerMapSector; i += 2) {
    uint8_t minFill = bytes[i];
    uint8_t maxRun = bytes[i + 1];
    if (count == 0 ? minFill <= maxFill : (maxRun >= count || (minFill == 0 && maxRun == 0))) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

}  // namespace

uint32_t FreeMapAddress(uint32_t level, uint32_t sector) {
  if (level == 0) return sector & kRegionMask[0];
  uint32_t m = sector & kRegionMask[level];
  return m != 0 ? m + level : kFirstRegionMapSector[level];
}

bool IsMapSector(uint32_t sector) {
  // A map sector of level n lies n sectors into its region, as do the
  // first regions' own: its low byte is at most 3. Every read of an item
  // asks, and most sectors are answered here.
  if ((sector & 0xFFu) >= kMapLevels) return false;
  for (uint32_t level = 0; level < kMapLevels; ++level) {
    uint32_t m = sector & kRegionMask[level];
    if (m == 0) break;
    if (m + level == sector) return true;
  }
  // The first regions keep their map sectors elsewhere (their sector 1 is
  // the header); those are map sectors just the same.
  for (uint32_t level = 1; level < kMapLevels; ++level) {
    if (sector == kFirstRegionMapSector[level]) return true;
  }
  return false;
}

MapSummary SummariseMapSector(uint32_t level, const uint8_t* bytes) {
  if (level == 0) {
    // Byte 0 is the map sector itself. The lowest fill in one pass without
    // branches; the longest free run only where a byte is free, eight bytes
    // at a time where they are all free or all in use: a map sector is
    // mostly one or the other, and every save looks at one.
    uint8_t minFill = 255;
    for (uint32_t i = 1; i < kSectorsPerGroup; ++i) minFill = std::min(minFill, bytes[i]);
    if (minFill != 0) return {minFill, 0};
    uint32_t maxRun = 0;
    uint32_t run = 0;
    auto step = [&](uint8_t b) {
      run = b == 0 ? run + 1 : 0;
      if (run > maxRun) maxRun = run;
    };
    for (uint32_t i = 1; i < 8; ++i) step(bytes[i]);
    for (uint32_t i = 8; i < kSectorsPerGroup; i += 8) {
      uint64_t word;
      std::memcpy(&word, bytes + i, sizeof word);
      if (word == 0) {
        run += 8;
        if (run > maxRun) maxRun = run;
        continue;
      }
      // No zero byte among the eight (the usual test for one).
      if (((word - 0x0101010101010101ull) & ~word & 0x8080808080808080ull) == 0) {
        run = 0;
        continue;
      }
      for (uint32_t j = i; j < i + 8; ++j) step(bytes[j]);
    }
    return {0, static_cast<uint8_t>(maxRun)};
  }
  if (bytes[254] == 0 && bytes[255] == 0) return {0, 255};
  // Entries are (lowest fill, longest run) pairs: sixteen bytes a step, the
  // fills' lanes taking minima and the runs' maxima, without branches.
  constexpr uint32_t kLanes = 16;
  uint8_t fills[kLanes];
  uint8_t runs[kLanes];
  std::memset(fills, 255, sizeof fills);
  std::memset(runs, 0, sizeof runs);
  for (uint32_t i = 0; i < 2 * kEntriesPerMapSector; i += kLanes) {
    for (uint32_t j = 0; j < kLanes; ++j) {
      const uint8_t b = bytes[i + j];
      fills[j] = std::min(fills[j], static_cast<uint8_t>(j % 2 == 0 ? b : 255));
      runs[j] = std::max(runs[j], static_cast<uint8_t>(j % 2 == 1 ? b : 0));
    }
  }
  MapSummary summary = {255, 0};
  for (uint32_t j = 0; j < kLanes; ++j) {
    summary.minFill = std::min(summary.minFill, fills[j]);
    summary.maxRun = std::max(summary.maxRun, runs[j]);
  }
  return summary;
}

Status LoadMapDepth(BlockFile& file) {
  FileHeaderCopy& h = file.header_;
  if (h.mapDepthLoaded) return kStatusOk;
  BlockHandle sector = nullptr;
  Status status = CBRead(&file, kMapSector, CBR_LOAD, &sector);
  if (status != kStatusOk) return status;
  uint8_t depth = BlockData(sector)[kMapDepthOffset];
  if (depth > kHighestMapDepth) return kStatusBadHeader;
  h.mapDepth = depth;
  h.mapDepthLoaded = true;
  return kStatusOk;
}

Status AddMapRegion(BlockFile& file, uint32_t level, uint32_t sector) {
  Status depthStatus = LoadMapDepth(file);
  if (depthStatus != kStatusOk) return depthStatus;
  // New map sectors, and with a new level a new top: every walk may go
  // another way.
  file.dropFitFloors();
  FileHeaderCopy& h = file.header_;
  if (level > h.mapDepth) return kStatusBadDiskAddress;
  uint32_t top = level;
  const uint8_t oldDepth = h.mapDepth;
  const bool oldDepthDirty = h.mapDepthDirty;
  if (level == h.mapDepth) {
    if (h.mapDepth >= kHighestMapDepth) return kStatusFileFull;
    top = level + 1;
    h.mapDepth = static_cast<uint8_t>(top);
    h.mapDepthDirty = true;
  }
  for (uint32_t i = 0; i <= level + 1; ++i) {
    BlockHandle map = nullptr;
    Status status = CBRead(&file, FreeMapAddress(i, sector), i <= top ? CBR_FRESH : CBR_LOAD, &map);
    if (status != kStatusOk) {
      h.mapDepth = oldDepth;
      h.mapDepthDirty = oldDepthDirty;
      return status;
    }
    MarkBlockDirty(map);
    CacheWriteBracket bracket;
    uint8_t* bytes = BlockData(map);
    if (i == 0) {
      // The region's own map sectors are its first top + 1 sectors.
      std::memset(bytes, kMapByteInUse, top + 1);
    } else {
      uint32_t offset = entryOffset(i, sector);
      bytes[offset] = 0;
      bytes[offset + 1] = static_cast<uint8_t>(i == 1 ? kMaxRunSectors - top : kMaxRunSectors);
    }
  }
  return kStatusOk;
}

Status FindSpaceP(BlockFile& file, uint32_t level, uint32_t* sector, uint8_t maxFill,
                  uint32_t count, BlockHandle* mapSector) {
  if (mapSector != nullptr) *mapSector = nullptr;
  if (level >= kMapLevels) return kStatusFileFull;
  Status status = LoadMapDepth(file);
  if (status != kStatusOk) return status;
  uint64_t limit = 0;
  status = sectorLimit(file, &limit);
  if (status != kStatusOk) return status;

  if (*sector == kNoSector) {
    if (level < file.header_.mapDepth) {
      status = FindSpaceP(file, level + 1, sector, maxFill, count, nullptr);
      if (status != kStatusOk) return status;
    } else {
      *sector = 0;
    }
  } else {
    *sector &= kRegionMask[level];
  }
  if (beyondLimit(limit, *sector)) return kStatusFileFull;

  for (;;) {
    BlockHandle map = nullptr;
    status = CBRead(&file, FreeMapAddress(level, *sector), CBR_LOAD, &map);
    if (status != kStatusOk) return status;
    if (level == 0) repairGroupStart(map, *sector);
    int found = firstFit(level, BlockData(map), maxFill, count);
    if (found >= 0) {
      *sector += static_cast<uint32_t>(found) << (7 * level);
      if (beyondLimit(limit, *sector)) return kStatusFileFull;
      const uint8_t* entry = BlockData(map) + found;
      if (level >= 1 && entry[0] == 0 && entry[1] == 0) {
        HoldBlock(map);
        status = AddMapRegion(file, level - 1, *sector);
        ReleaseBlock(map);
        if (status != kStatusOk) return status;
      }
      if (mapSector != nullptr) *mapSector = map;
      return kStatusOk;
    }

    // Nothing here: at the top, the map grows by the next region; then the
    // entry that promised space here is corrected, and the level above
    // picks another region.
    if (level == file.header_.mapDepth) {
      uint64_t next = uint64_t{*sector} + (uint64_t{kSectorsPerGroup} << (7 * level));
      if (next > 0xFFFFFFFFu || beyondLimit(limit, next)) return kStatusFileFull;
      status = AddMapRegion(file, level, static_cast<uint32_t>(next));
      if (status != kStatusOk) return status;
      status = CBRead(&file, FreeMapAddress(level, *sector), CBR_LOAD, &map);
      if (status != kStatusOk) return status;
    }
    MapSummary summary = SummariseMapSector(level, BlockData(map));
    BlockHandle above = nullptr;
    status = CBRead(&file, FreeMapAddress(level + 1, *sector), CBR_LOAD, &above);
    if (status != kStatusOk) return status;
    storeEntry(above, entryOffset(level + 1, *sector), summary);
    status = FindSpaceP(file, level + 1, sector, maxFill, count, nullptr);
    if (status != kStatusOk) return status;
    if (beyondLimit(limit, *sector)) return kStatusFileFull;
  }
}

namespace {

uint32_t& fitFloor(BlockFile& file, uint8_t maxFill, uint32_t count) {
  return file.fitFloor_[count == 0 ? maxFill : kSectorsPerGroup + count];
}

// A map byte went down to value: a request it may now suit finds no fit
// below the sector for a shared fill, nor below its group for a run.
void lowerFitFloors(BlockFile& file, uint32_t sector, uint8_t value) {
  for (uint32_t fill = value; fill < kSectorsPerGroup; ++fill) {
    uint32_t& floor = file.fitFloor_[fill];
    floor = std::min(floor, sector);
  }
  if (value != kMapByteFree) return;
  const uint32_t group = sector & kRegionMask[0];
  for (uint32_t count = 1; count <= kMaxRunSectors; ++count) {
    uint32_t& floor = file.fitFloor_[kSectorsPerGroup + count];
    floor = std::min(floor, group);
  }
}

// The first fit from the request's floor on, when the floor's group holds
// one: nothing below the floor fits, and the summaries on the way down to
// that group promise it, so the walk from the top would end there too,
// correcting nothing. Otherwise false, and the walk decides.
bool fitFromFloor(BlockFile& file, uint8_t maxFill, uint32_t count, uint32_t* sector,
                  BlockHandle* mapSector) {
  const uint32_t floor = fitFloor(file, maxFill, count);
  if (floor == 0) return false;
  BlockHandle map = nullptr;
  if (CBRead(&file, FreeMapAddress(0, floor), CBR_LOAD, &map) != kStatusOk) return false;
  const uint32_t group = floor & kRegionMask[0];
  repairGroupStart(map, group);
  const int found = firstFitInGroup(BlockData(map), std::max(floor & 0xFFu, 1u), maxFill, count);
  if (found < 0) return false;
  uint64_t limit = 0;
  if (sectorLimit(file, &limit) != kStatusOk) return false;
  if (beyondLimit(limit, group + static_cast<uint32_t>(found))) return false;
  *sector = group + static_cast<uint32_t>(found);
  *mapSector = map;
  return true;
}

}  // namespace

Status AllocateSectors(BlockFile& file, uint32_t* first, uint8_t maxFill, uint32_t count,
                       bool markUsed, uint8_t** mapByte) {
  if (count > kMaxRunSectors) return kStatusRunTooLong;
  *first = kNoSector;
  BlockHandle map = nullptr;
  if (!fitFromFloor(file, maxFill, count, first, &map)) {
    *first = kNoSector;
    Status status = FindSpaceP(file, 0, first, maxFill, count, &map);
    if (status != kStatusOk) return status;
  }
  fitFloor(file, maxFill, count) = *first;
  uint8_t* byte = BlockData(map) + (*first & 0xFF);
  if (mapByte != nullptr) *mapByte = byte;
  if (markUsed && count > 0) {
    CacheWriteBracket bracket;
    std::memset(byte, kMapByteInUse, count);
    MarkBlockDirty(map);
  }
  uint64_t end = uint64_t{*first} + (count > 0 ? count : 1);
  uint32_t sectors = 0;
  Status status = BlockSectorCount(file, &sectors);
  if (status != kStatusOk) return status;
  if (end >= sectors) return ExtendFile(file, end);
  return kStatusOk;
}

Status SetMapByte(BlockFile& file, uint32_t sector, uint8_t value) {
  if (sector < kInitialSectors || IsMapSector(sector)) return kStatusBadDiskAddress;
  // A small-item sector holding only its end marker is free.
  if (value == 1) value = kMapByteFree;
  BlockHandle map = nullptr;
  Status status = CBRead(&file, FreeMapAddress(0, sector), CBR_LOAD, &map);
  if (status != kStatusOk) return status;
  uint8_t& byte = BlockData(map)[sector & 0xFF];
  uint8_t old = byte;
  if (old == value) return kStatusOk;
  {
    CacheWriteBracket bracket;
    byte = value;
  }
  MarkBlockDirty(map);
  if (value < old) lowerFitFloors(file, sector, value);
  // A sector in use that became fuller changes no summary that matters:
  // summaries may promise too much, never too little.
  if (old != kMapByteFree && value > old) return kStatusOk;
  status = LoadMapDepth(file);
  if (status != kStatusOk) return status;
  for (uint32_t level = 1; level <= file.header_.mapDepth; ++level) {
    BlockHandle below = nullptr;
    status = CBRead(&file, FreeMapAddress(level - 1, sector), CBR_LOAD, &below);
    if (status != kStatusOk) return status;
    MapSummary summary = SummariseMapSector(level - 1, BlockData(below));
    BlockHandle above = nullptr;
    status = CBRead(&file, FreeMapAddress(level, sector), CBR_LOAD, &above);
    if (status != kStatusOk) return status;
    uint32_t offset = entryOffset(level, sector);
    const uint8_t* entry = BlockData(above) + offset;
    if (entry[0] == summary.minFill && entry[1] == summary.maxRun) break;
    storeEntry(above, offset, summary);
  }
  return kStatusOk;
}

Status FreeSectors(BlockFile& file, uint32_t first, uint32_t count) {
  if (count == 0) return kStatusOk;
  if (count == 1) return SetMapByte(file, first, kMapByteFree);
  if ((first & 0xFF) + count - 1 >= kSectorsPerGroup) return kStatusBadDiskAddress;
  for (uint32_t i = 0; i < count; ++i) {
    if (first + i < kInitialSectors || IsMapSector(first + i)) return kStatusBadDiskAddress;
  }
  BlockHandle map = nullptr;
  Status status = CBRead(&file, FreeMapAddress(0, first), CBR_LOAD, &map);
  if (status != kStatusOk) return status;
  uint8_t* bytes = BlockData(map) + (first & 0xFF);
  bool anyUsed = false;
  for (uint32_t i = 0; i < count; ++i) anyUsed = anyUsed || bytes[i] != kMapByteFree;
  if (!anyUsed) return kStatusOk;
  {
    CacheWriteBracket bracket;
    std::memset(bytes, kMapByteFree, count);
    // SetMapByte of the first sector then carries the change upwards.
    bytes[0] = kMapByteInUse;
  }
  MarkBlockDirty(map);
  return SetMapByte(file, first, kMapByteFree);
}

bool IsItemSector(BlockFile& file, uint32_t sector) {
  uint32_t sectors = 0;
  if (BlockSectorCount(file, &sectors) != kStatusOk || sector >= sectors) return false;
  return sector >= kInitialSectors && !IsMapSector(sector);
}

Status MapByteOf(BlockFile& file, uint32_t sector, uint8_t** mapByte, BlockHandle* mapSector) {
  BlockHandle map = nullptr;
  Status status = CBRead(&file, FreeMapAddress(0, sector), CBR_LOAD, &map);
  if (mapSector != nullptr) *mapSector = map;
  if (status != kStatusOk) return status;
  *mapByte = BlockData(map) + (sector & 0xFF);
  return kStatusOk;
}

}  // namespace norvane
